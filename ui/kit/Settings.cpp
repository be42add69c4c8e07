#include "ui/kit/Settings.h"

#include "core/JsonFile.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cstdlib>

namespace ombry
{
std::atomic<std::int32_t> cachedFrench{-1};
std::atomic<std::uint32_t> languageCheckTime{0};
std::atomic<std::int64_t> settingsWriteTime{0};

namespace
{
// Another plug-in window may change the file at any time; looking at its attributes more often
// than this would cost a file-system call in every paint.
constexpr std::uint32_t fileLookIntervalMs = 250;

juce::File settingsFile()
{
    return userFolder().getChildFile("settings.json");
}

// A missing, unreadable or hostile file (nested deep enough to exhaust the stack) parses as nothing.
juce::var parseSettingsFile()
{
    return readJsonFile(settingsFile());
}

juce::var rootProperty(const juce::var& root, const char* name)
{
    if (auto* object = root.getDynamicObject())
        if (object->hasProperty(name))
            return object->getProperty(name);
    return {};
}

bool fileSaysFrench()
{
    const auto lang = rootProperty(parseSettingsFile(), "lang");
    return lang.isString() && lang.toString() == "fr";
}

int clampTheme(long long value)
{
    return static_cast<int>(std::clamp<long long>(value, 0, 4));
}
} // namespace

juce::String Txt::get(bool french) const
{
    if (french && fr != nullptr)
        return juce::String::fromUTF8(fr);
    if (en != nullptr)
        return juce::String::fromUTF8(en);
    return {};
}

juce::File userFolder()
{
    return platform::makerFolder();
}

bool isFrench()
{
    const auto overrideLang = platform::envOrEmpty("QUARN_LANG");
    if (overrideLang.isNotEmpty())
        return overrideLang == "fr";

    const auto now = juce::Time::getMillisecondCounter();
    const auto cached = cachedFrench.load();
    bool answer = cached == 1;

    if (cached < 0 || now - languageCheckTime.load() >= fileLookIntervalMs)
    {
        languageCheckTime.exchange(now);
        const auto writeTime = platform::fileWriteTimeMs(settingsFile());

        if (cached < 0 || writeTime != settingsWriteTime.load())
        {
            answer = fileSaysFrench();
            settingsWriteTime.exchange(writeTime);
            cachedFrench.exchange(answer ? 1 : 0);
        }
    }
    return answer;
}

int themeIndex()
{
    const auto overrideTheme = platform::envOrEmpty("QUARN_THEME");
    if (overrideTheme.isNotEmpty())
        return clampTheme(std::atol(overrideTheme.toRawUTF8()));

    const auto theme = rootProperty(parseSettingsFile(), "theme");
    // Clamp a huge number before it is truncated, so that it can neither overflow nor wrap an int.
    if (theme.isDouble() || theme.isInt64())
        return clampTheme(static_cast<long long>(std::clamp(static_cast<double>(theme), -1.0, 5.0)));
    return clampTheme(theme.isVoid() ? 0 : static_cast<int>(theme));
}

void writeSetting(const char* name, const juce::var& value)
{
    const auto folder = userFolder();
    if (!folder.isDirectory())
        folder.createDirectory();

    // A file that is not a JSON object is replaced by an object holding only the new key.
    juce::DynamicObject::Ptr object = new juce::DynamicObject();
    const auto previous = parseSettingsFile();
    if (auto* existing = previous.getDynamicObject())
        for (const auto& property : existing->getProperties())
            object->setProperty(property.name, property.value);

    object->setProperty(name, value);

    const auto text = juce::JSON::toString(juce::var(object.get()), false);
    settingsFile().replaceWithText(text, false, false, "\r\n");

    // Our own write must not make isFrench() parse the file again.
    settingsWriteTime.exchange(platform::fileWriteTimeMs(settingsFile()));
}
} // namespace ombry
