#include "platform/Platform.h"

#include <malloc.h>
#include <sched.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdlib>

namespace platform
{
namespace
{
juce::File homeFolder()
{
    auto home = envOrEmpty("HOME");
    if (home.isNotEmpty() && juce::File::isAbsolutePath(home))
        return juce::File(home);
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}

bool statPath(const juce::File& file, struct stat& info)
{
    auto path = file.getFullPathName();
    return path.isNotEmpty() && ::stat(path.toRawUTF8(), &info) == 0;
}

// Milliseconds since 1970 on one of the system's wall clocks.
std::int64_t wallClockMsOf(clockid_t clock)
{
    struct timespec now
    {
    };
    ::clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
} // namespace

juce::File appDataFolder()
{
    auto config = envOrEmpty("XDG_CONFIG_HOME");
    if (config.isNotEmpty() && juce::File::isAbsolutePath(config))
        return juce::File(config);
    return homeFolder().getChildFile(".config");
}

juce::File makerFolder()
{
    return appDataFolder().getChildFile("Quarn");
}

juce::File desktopFolder()
{
    auto desktop = homeFolder().getChildFile("Desktop");
    // Falls back to the home folder when there is no Desktop directory.
    return desktop.isDirectory() ? desktop : homeFolder();
}

juce::File diagnosticsFolder()
{
    return homeFolder().getChildFile("ZEBOL");
}

juce::String envOrEmpty(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? juce::String::fromUTF8(value) : juce::String();
}

bool isExistingFile(const juce::File& file)
{
    struct stat info
    {
    };
    return statPath(file, info) && S_ISREG(info.st_mode);
}

bool pathExists(const juce::File& file)
{
    struct stat info
    {
    };
    return statPath(file, info);
}

std::int64_t fileWriteTimeMs(const juce::File& file)
{
    struct stat info
    {
    };
    if (!statPath(file, info))
        return 0;
    // Widened before multiplying so that the product is 64-bit; nanoseconds are cut to whole
    // milliseconds, so 5 s and 999999999 ns give 5999.
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 +
           static_cast<std::int64_t>(info.st_mtim.tv_nsec / 1000000);
}

std::int64_t wallClockMs()
{
    return wallClockMsOf(CLOCK_REALTIME);
}

std::int64_t coarseWallClockMs()
{
    return wallClockMsOf(CLOCK_REALTIME_COARSE);
}

std::size_t heapBytesInUse()
{
    const auto info = ::mallinfo2();
    // glibc counts blocks it maps separately in hblkhd, outside uordblks, so both are needed.
    return info.uordblks + info.hblkhd;
}

double highResolutionMs()
{
    struct timespec now
    {
    };
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The starting point is arbitrary, so only differences between two readings mean anything.
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) * 1.0e-6;
}

void yieldThread()
{
    ::sched_yield();
}

juce::StringArray symbolFontFamilies()
{
    return {"DejaVu Sans", "Noto Sans", "Noto Sans Symbols2", "FreeSans", "Liberation Sans"};
}
} // namespace platform
