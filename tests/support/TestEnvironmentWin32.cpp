#include "support/TestEnvironment.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <vector>

namespace testenv
{
namespace
{
juce::File& homeSlot()
{
    static juce::File home;
    return home;
}

bool readVariable(const juce::String& name, juce::String& value)
{
    // The first call returns the size with the terminator, the second the length without it: 3,
    // then 2, for "fr". An existing but empty variable therefore reports 1, which keeps it apart
    // from an absent one at 0.
    const DWORD needed = ::GetEnvironmentVariableW(name.toWideCharPointer(), nullptr, 0);
    if (needed == 0)
        return false;

    std::vector<WCHAR> text(needed, 0);
    const DWORD written = ::GetEnvironmentVariableW(name.toWideCharPointer(), text.data(), needed);
    value = juce::String(text.data(), static_cast<size_t>(written));
    return true;
}

// Windows deletes the variable when the value pointer is null, so callers pass null for absent and
// a pointer to an empty string for empty.
void writeVariable(const juce::String& name, const juce::String* value)
{
    ::SetEnvironmentVariableW(name.toWideCharPointer(), value != nullptr ? value->toWideCharPointer() : nullptr);
}

void setVariable(const char* name, const juce::File& folder)
{
    const juce::String path = folder.getFullPathName();
    writeVariable(name, &path);
}
} // namespace

// The shell answers its folders without looking at the environment: the unit tests' main also
// points the OS layer's test hook at this folder. A module loaded by the integration tests asks
// the shell, whose folders lie inside the throw-away wine prefix of the test run.
void isolateUserFolders()
{
    auto home =
        juce::File::getSpecialLocation(juce::File::tempDirectory)
            .getChildFile("korvane-tests-" + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()));
    home.createDirectory();
    home.getChildFile("Desktop").createDirectory();
    homeSlot() = home;

    setVariable("USERPROFILE", home);
    setVariable("HOME", home);
    setVariable("APPDATA", home.getChildFile("AppData").getChildFile("Roaming"));
    setVariable("LOCALAPPDATA", home.getChildFile("AppData").getChildFile("Local"));
    writeVariable("QUARN_LANG", nullptr);
    writeVariable("QUARN_THEME", nullptr);
}

void removeIsolatedFolders()
{
    if (homeSlot() != juce::File())
        homeSlot().deleteRecursively();
}

juce::File isolatedHome()
{
    return homeSlot();
}

ScopedEnv::ScopedEnv(const char* variable, const char* value) : name(variable)
{
    hadValue = readVariable(name, previous);
    // For a null value the empty string is a mere placeholder; the next line passes null on and
    // the variable is removed.
    const juce::String newValue = juce::String::fromUTF8(value != nullptr ? value : "");
    writeVariable(name, value != nullptr ? &newValue : nullptr);
}

ScopedEnv::~ScopedEnv()
{
    writeVariable(name, hadValue ? &previous : nullptr);
}

ScratchFolder::ScratchFolder()
{
    folder = isolatedHome().getChildFile("scratch-" +
                                         juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()));
    folder.createDirectory();
}

ScratchFolder::~ScratchFolder()
{
    folder.deleteRecursively();
}
// Not checked on Windows, where this build leaves JUCE's threads to the system.
juce::StringArray threadsStillRunning(int)
{
    return {};
}

int resultWithNoThreadLeft(int result)
{
    return result;
}
} // namespace testenv
