#include "support/TestEnvironment.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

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
juce::StringArray threadsStillRunning(int limitMs)
{
    const auto self = juce::String(static_cast<long>(::syscall(SYS_gettid)));
    auto others = [&self]
    {
        juce::StringArray names;
        if (auto* tasks = ::opendir("/proc/self/task"))
        {
            while (const auto* entry = ::readdir(tasks))
            {
                const juce::String id(entry->d_name);
                if (id.containsOnly("0123456789") && id != self)
                    names.add(juce::File("/proc/self/task/" + id + "/comm").loadFileAsString().trim() + " (" + id +
                              ")");
            }
            ::closedir(tasks);
        }
        return names;
    };
    // A thread that was told to stop still has to be given the processor once to end: on a busy
    // machine that can take a while, so this waits for it to go, up to a generous limit.
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    auto left = others();
    while (!left.isEmpty() && std::chrono::steady_clock::now() < giveUpAt)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        left = others();
    }
    return left;
}

int resultWithNoThreadLeft(int result)
{
    const auto left = threadsStillRunning(60000);
    if (left.isEmpty())
        return result;
    std::cerr << "Threads still running at exit: " << left.joinIntoString(", ") << std::endl;
    return 1;
}
} // namespace testenv
