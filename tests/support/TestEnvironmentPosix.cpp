/*
 * Redirects the home and configuration variables of the process to a temporary folder and restores
 * single variables by object lifetime. isolateUserFolders has to run first, because isolatedHome
 * and ScratchFolder read the folder it leaves in one static slot. Scratch folders lie below that
 * home, so removing it also takes away leftovers.
 */
#include "support/TestEnvironment.h"

#include <cstdlib>

namespace testenv
{
namespace
{
juce::File& homeSlot()
{
    static juce::File home;
    return home;
}
} // namespace

void isolateUserFolders()
{
    auto home =
        juce::File::getSpecialLocation(juce::File::tempDirectory)
            .getChildFile("korvane-tests-" + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()));
    home.createDirectory();
    homeSlot() = home;
    ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv("XDG_CONFIG_HOME", home.getChildFile(".config").getFullPathName().toRawUTF8(), 1);
    ::unsetenv("QUARN_LANG");
    ::unsetenv("QUARN_THEME");
    // Any update check that a test sets off goes to a closed port on this machine, never to the
    // maker's real site.
    ::setenv("QUARN_SITE_ROOT", "http://127.0.0.1:9", 1);
}

void removeIsolatedFolders()
{
    // An unset slot equals a default File, so removing without isolating first deletes nothing.
    if (homeSlot() != juce::File())
        homeSlot().deleteRecursively();
}

juce::File isolatedHome()
{
    return homeSlot();
}

ScopedEnv::ScopedEnv(const char* variable, const char* value) : name(variable)
{
    if (const char* old = std::getenv(variable))
    {
        // A variable that exists with an empty text counts as present and comes back empty instead
        // of being removed.
        hadValue = true;
        previous = old;
    }
    if (value != nullptr)
        ::setenv(variable, value, 1);
    else
        ::unsetenv(variable);
}

ScopedEnv::~ScopedEnv()
{
    if (hadValue)
        ::setenv(name.toRawUTF8(), previous.toRawUTF8(), 1);
    else
        ::unsetenv(name.toRawUTF8());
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
} // namespace testenv
