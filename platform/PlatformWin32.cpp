#include "platform/Platform.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
// windows.h first: the other Win32 headers build on it.
#include <windows.h>

#include <malloc.h>
#include <shlobj.h>

#include <vector>

namespace platform
{
namespace
{
// FILETIME counts 100-ns steps since 1601-01-01; this is 1970-01-01 on that scale.
constexpr std::int64_t unixEpochAsFileTime = 116444736000000000LL;
constexpr std::int64_t fileTimeStepsPerMs = 10000;

juce::File& testFolderRoot()
{
    // Written once by the test set-up before anything asks for a folder.
    static juce::File root;
    return root;
}

std::int64_t fileTimeToUnixMs(const FILETIME& time)
{
    ULARGE_INTEGER steps{};
    steps.LowPart = time.dwLowDateTime;
    steps.HighPart = time.dwHighDateTime;
    return (static_cast<std::int64_t>(steps.QuadPart) - unixEpochAsFileTime) / fileTimeStepsPerMs;
}

// Without the shell's answer the path stays empty: a child of it then lands in the root of the
// current drive, and every read or write there fails quietly.
juce::File shellFolder(int csidl)
{
    WCHAR path[MAX_PATH + 1] = {};
    if (!::SHGetSpecialFolderPathW(nullptr, path, csidl, FALSE))
        return {};
    return juce::File(juce::String(path));
}

DWORD attributesOf(const juce::File& file)
{
    auto path = file.getFullPathName();
    if (path.isEmpty())
        return INVALID_FILE_ATTRIBUTES;
    return ::GetFileAttributesW(path.toWideCharPointer());
}

double performanceCounterMsPerTick()
{
    LARGE_INTEGER frequency{};
    ::QueryPerformanceFrequency(&frequency);
    return 1000.0 / static_cast<double>(frequency.QuadPart);
}
} // namespace

juce::File appDataFolder()
{
    if (testFolderRoot() != juce::File())
        return testFolderRoot().getChildFile("AppData").getChildFile("Roaming");
    return shellFolder(CSIDL_APPDATA);
}

juce::File makerFolder()
{
    return appDataFolder().getChildFile("Quarn");
}

juce::File desktopFolder()
{
    if (testFolderRoot() != juce::File())
        return testFolderRoot().getChildFile("Desktop");
    return shellFolder(CSIDL_DESKTOP);
}

juce::File diagnosticsFolder()
{
    if (testFolderRoot() != juce::File())
        return testFolderRoot().getChildFile("ZEBOL");
    return juce::File("C:\\ZEBOL");
}

juce::String envOrEmpty(const char* name)
{
    const juce::String variable(name);
    DWORD needed = ::GetEnvironmentVariableW(variable.toWideCharPointer(), nullptr, 0);
    // Another thread may grow the value between the two calls: then ask again with its new size.
    for (int attempt = 0; attempt < 4 && needed > 1; ++attempt)
    {
        std::vector<WCHAR> value(needed, 0);
        const DWORD written = ::GetEnvironmentVariableW(variable.toWideCharPointer(), value.data(), needed);
        if (written < needed)
            return juce::String(value.data(), static_cast<size_t>(written));
        needed = written;
    }
    return {};
}

bool isExistingFile(const juce::File& file)
{
    const DWORD attributes = attributesOf(file);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool pathExists(const juce::File& file)
{
    return attributesOf(file) != INVALID_FILE_ATTRIBUTES;
}

std::int64_t fileWriteTimeMs(const juce::File& file)
{
    auto path = file.getFullPathName();
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (path.isEmpty() || !::GetFileAttributesExW(path.toWideCharPointer(), GetFileExInfoStandard, &data))
        return 0;
    return fileTimeToUnixMs(data.ftLastWriteTime);
}

std::int64_t wallClockMs()
{
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    return fileTimeToUnixMs(now);
}

std::int64_t coarseWallClockMs()
{
    // The system time is kept at the timer's tick already.
    return wallClockMs();
}

std::size_t heapBytesInUse()
{
    // The C runtime's heap holds every allocation of the process's own code, large ones too.
    _HEAPINFO entry{};
    entry._pentry = nullptr;
    std::size_t used = 0;
    while (_heapwalk(&entry) == _HEAPOK)
        if (entry._useflag == _USEDENTRY)
            used += entry._size;
    return used;
}

double highResolutionMs()
{
    static const double msPerTick = performanceCounterMsPerTick();
    LARGE_INTEGER ticks{};
    ::QueryPerformanceCounter(&ticks);
    return static_cast<double>(ticks.QuadPart) * msPerTick;
}

void yieldThread()
{
    ::Sleep(0);
}

juce::StringArray symbolFontFamilies()
{
    return {"Segoe UI Symbol", "Segoe UI", "Arial Unicode MS", "Lucida Sans Unicode"};
}

bool forwardSpaceToHost(void* nativeWindow)
{
    const HWND parent = nativeWindow != nullptr ? ::GetParent(static_cast<HWND>(nativeWindow)) : nullptr;
    if (parent == nullptr)
        return false;

    const HWND grandParent = ::GetParent(parent);
    const HWND target = grandParent != nullptr ? grandParent : parent;
    const LPARAM scanCode = static_cast<LPARAM>(::MapVirtualKeyW(VK_SPACE, MAPVK_VK_TO_VSC)) << 16;
    // Repeat count 1; the release also carries "was down" and "being released".
    const bool pressed = ::PostMessageW(target, WM_KEYDOWN, VK_SPACE, scanCode | 1) != 0;
    const bool released = ::PostMessageW(target, WM_KEYUP, VK_SPACE, scanCode | static_cast<LPARAM>(0xC0000001u)) != 0;
    return pressed && released;
}

void playAlertSound()
{
    ::MessageBeep(MB_OK);
}

bool isSpaceKeyUp()
{
    const SHORT key = ::VkKeyScanW(L' ');
    const int virtualKey = key == -1 ? VK_SPACE : (key & 0xff);
    return ::GetAsyncKeyState(virtualKey) >= 0;
}

void setUserFolderRootForTests(const juce::File& root)
{
    testFolderRoot() = root;
}
} // namespace platform
