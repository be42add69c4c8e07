#include "processor/VoiceProfile.h"

#include "core/JsonFile.h"
#include "platform/Platform.h"
#include "processor/VoiceFeed.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int minimumPitchCount = 25;

const char* const noteNames[12]{"Do", "Do#", "Re", "Re#", "Mi", "Fa", "Fa#", "Sol", "Sol#", "La", "La#", "Si"};

// Files that the maker's plug-ins share are written in full beside the target and then moved
// over it, so that a reader in another instance never finds half a file.
bool replaceFileWithText(const juce::File& target, const juce::String& text)
{
    juce::TemporaryFile temporary(target);
    {
        juce::FileOutputStream stream(temporary.getFile());
        if (!stream.openedOk())
            return false;
        const auto crlf = text.replace("\r\n", "\n").replace("\n", "\r\n");
        if (!stream.write(crlf.toRawUTF8(), crlf.getNumBytesAsUTF8()))
            return false;
        stream.flush();
        if (stream.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace

juce::File voiceProfileFile()
{
    return platform::makerFolder().getChildFile("voice_profile.json");
}

juce::File olderVoiceProfileFile()
{
    return platform::appDataFolder().getChildFile("Ombry").getChildFile("profil_voix.json");
}

float loadVoiceHz(float defaultHz)
{
    auto file = voiceProfileFile();
    if (!platform::isExistingFile(file))
        file = olderVoiceProfileFile();
    if (!platform::isExistingFile(file))
        return defaultHz;

    // The shared reader refuses text that is not UTF-8, which JUCE's parser would read past.
    auto parsed = ombry::readJsonFile(file);
    auto* object = parsed.getDynamicObject();
    if (object == nullptr || !object->hasProperty("voix_hz"))
        return defaultHz;

    // Whatever JSON type holds the pitch, it is read as a number and the range decides.
    auto hz = static_cast<float>(static_cast<double>(object->getProperty("voix_hz")));
    return (hz > 50.0f && hz < 1000.0f) ? hz : defaultHz;
}

void writeVoiceProfile(float hz, int voicedFrames)
{
    const auto file = voiceProfileFile();
    // Without a per-user folder there is nowhere that belongs to this user: nothing is written.
    if (file == juce::File() || !file.getParentDirectory().createDirectory().wasOk())
        return;

    auto* object = new juce::DynamicObject();
    juce::var profile(object);
    object->setProperty("voix_hz", static_cast<double>(hz));
    object->setProperty("note", noteNameForHz(hz));
    object->setProperty("trames_voisees", voicedFrames);
    object->setProperty("date", juce::Time::getCurrentTime().toISO8601(true));
    replaceFileWithText(file, juce::JSON::toString(profile, false));
}

juce::String noteNameForHz(float hz)
{
    // A value that is not a finite positive frequency has no note.
    if (!(hz > 0.0f) || !std::isfinite(hz))
        return "-";

    const float midi = 12.0f * std::log2(hz / 440.0f) + 69.0f;
    const long note = std::lround(midi);
    const long pitchClass = ((note % 12) + 12) % 12;
    juce::String name = juce::String(noteNames[pitchClass]) + juce::String(static_cast<juce::int64>(note / 12 - 1));

    const long cents = std::lround((midi - static_cast<float>(note)) * 100.0f);
    if (cents > 0)
        name << " +" << juce::String(static_cast<juce::int64>(cents)) << "c";
    else if (cents < 0)
        name << " " << juce::String(static_cast<juce::int64>(cents)) << "c";
    return name;
}

float medianPitch(ombry::VoiceFeed& feed)
{
    feed.enabled.store(false);
    if (feed.pitchList.size() < static_cast<size_t>(minimumPitchCount))
        return 0.0f;

    auto values = feed.pitchList;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}
