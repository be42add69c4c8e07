#include "processor/VoiceProfile.h"

#include "platform/Platform.h"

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

    auto parsed = juce::JSON::parse(file.loadFileAsString());
    auto* object = parsed.getDynamicObject();
    if (object == nullptr || !object->hasProperty("voix_hz"))
        return defaultHz;

    const auto& value = object->getProperty("voix_hz");
    if (!(value.isDouble() || value.isInt() || value.isInt64()))
        return defaultHz;
    auto hz = static_cast<float>(static_cast<double>(value));
    return (hz > 50.0f && hz < 1000.0f) ? hz : defaultHz;
}
