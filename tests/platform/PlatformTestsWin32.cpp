#include "platform/Platform.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <vector>

namespace
{
// A count of zero or less gives an empty string.
juce::String repeated(const juce::String& piece, int count)
{
    juce::String text;
    for (int i = 0; i < count; ++i)
        text << piece;
    return text;
}

// Restores the test folder root when a test has looked at the real shell folders.
struct ShellFoldersForThisTest
{
    // An empty root sends folder lookups to the real shell. The destructor puts the isolated home
    // back even when an ASSERT leaves the test early, so later tests don't touch the user's
    // folders.
    ShellFoldersForThisTest() { platform::setUserFolderRootForTests({}); }
    ~ShellFoldersForThisTest() { platform::setUserFolderRootForTests(testenv::isolatedHome()); }
};

// Owns one registered window class and the windows made from it. The class name is fixed, so keep
// one instance alive at a time, and destroy it on the thread that created it, since Windows lets
// only that thread destroy its windows.
class TopLevelWindows
{
public:
    TopLevelWindows()
    {
        WNDCLASSW windowClass{};
        // The default procedure is enough, because the tests take key messages out of the queue
        // and never dispatch them.
        windowClass.lpfnWndProc = ::DefWindowProcW;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = className;
        ::RegisterClassW(&windowClass);
    }

    ~TopLevelWindows()
    {
        // Children go before their parents. Destroying a parent first would destroy its children
        // with it and leave dead handles in the list. The class can be unregistered only after its
        // last window is gone.
        for (auto it = windows.rbegin(); it != windows.rend(); ++it)
            ::DestroyWindow(*it);
        ::UnregisterClassW(className, ::GetModuleHandleW(nullptr));
    }

    HWND create(HWND parent)
    {
        // WS_CHILD is what makes the parent chain visible to GetParent. Without a parent the
        // window must be top-level, since Windows refuses a child window that has none.
        const DWORD style = parent != nullptr ? WS_CHILD : WS_OVERLAPPEDWINDOW;
        HWND window = ::CreateWindowExW(0, className, L"", style, 0, 0, 100, 100, parent, nullptr,
                                        ::GetModuleHandleW(nullptr), nullptr);
        windows.push_back(window);
        return window;
    }

private:
    static constexpr const wchar_t* className = L"KorvaneSpaceForwardingTest";
    std::vector<HWND> windows;
};

// Holds the parts of MSG that the tests compare. The flags are the raw lParam: repeat count, scan
// code and key state bits.
struct KeyMessage
{
    UINT message;
    WPARAM key;
    LPARAM flags;
};

// Removes the waiting key messages in the order they were posted, so a second call finds nothing.
// The key range leaves out other traffic such as paint messages.
std::vector<KeyMessage> takeKeyMessages(HWND window)
{
    std::vector<KeyMessage> found;
    MSG msg{};
    while (::PeekMessageW(&msg, window, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE))
        found.push_back({msg.message, msg.wParam, msg.lParam});
    return found;
}
} // namespace

TEST(PlatformWin32, FoldersFollowTheTestRoot)
{
    const auto home = testenv::isolatedHome();
    EXPECT_EQ(platform::appDataFolder(), home.getChildFile("AppData").getChildFile("Roaming"));
    EXPECT_EQ(platform::makerFolder(), platform::appDataFolder().getChildFile("Quarn"));
    EXPECT_EQ(platform::desktopFolder(), home.getChildFile("Desktop"));
    EXPECT_EQ(platform::diagnosticsFolder(), home.getChildFile("ZEBOL"));
}

TEST(PlatformWin32, DiagnosticsFolderIsZebolAtTheRootOfDriveC)
{
    ShellFoldersForThisTest shell;
    // Only the path is compared, so the folder need not exist on the machine.
    EXPECT_EQ(platform::diagnosticsFolder().getFullPathName(), "C:\\ZEBOL");
}

TEST(PlatformWin32, ShellAnswersAppDataAndDesktopOutsideTests)
{
    ShellFoldersForThisTest shell;
    const auto appData = platform::appDataFolder();
    const auto desktop = platform::desktopFolder();
    EXPECT_TRUE(appData.isDirectory()) << appData.getFullPathName();
    EXPECT_TRUE(desktop.isDirectory()) << desktop.getFullPathName();
    EXPECT_NE(appData, desktop);
    // Shows that the answer came from the shell and not from a test root still in force.
    EXPECT_FALSE(appData.isAChildOf(testenv::isolatedHome()));
    EXPECT_EQ(platform::makerFolder(), appData.getChildFile("Quarn"));
}

TEST(PlatformWin32, EnvironmentValuesCountOnlyWhenNotEmpty)
{
    struct Case
    {
        const char* value;
        juce::String expected;
    };
    // 7000 characters, far beyond a MAX_PATH buffer, so the value has to come back at its full
    // length.
    const juce::String longValue = repeated("0123456789", 700);
    // A null value stands for an unset variable, which must read the same as an empty one. The
    // escaped UTF-8 case checks that text outside ASCII survives the round trip. The last entry
    // points into longValue, which therefore has to outlive this table.
    const std::vector<Case> cases = {
        {"fr", "fr"},
        {"", ""},
        {nullptr, ""},
        {"\xc3\x89t\xc3\xa9 \xe2\x82\xac", juce::String::fromUTF8("\xc3\x89t\xc3\xa9 \xe2\x82\xac")},
        {longValue.toRawUTF8(), longValue},
    };
    for (const auto& c : cases)
    {
        testenv::ScopedEnv env("KORVANE_WIN_TEST_VALUE", c.value);
        EXPECT_EQ(platform::envOrEmpty("KORVANE_WIN_TEST_VALUE"), c.expected)
            << (c.value != nullptr ? c.value : "(unset)");
    }
    // The last ScopedEnv has ended by now, so the variable must be gone again.
    EXPECT_EQ(platform::envOrEmpty("KORVANE_WIN_TEST_VALUE"), "");
}

TEST(PlatformWin32, FileAndFolderPresence)
{
    testenv::ScratchFolder scratch;
    const auto file = scratch.get().getChildFile("marker.on");
    ASSERT_TRUE(file.replaceWithText("x"));
    const auto folder = scratch.get().getChildFile("folder.on");
    ASSERT_TRUE(folder.createDirectory());

    struct Case
    {
        juce::File path;
        bool isFile;
        bool exists;
    };
    // The folder exists but is not a file, so it separates the two functions. An empty File must
    // answer no to both.
    const std::vector<Case> cases = {
        {file, true, true},
        {folder, false, true},
        {scratch.get().getChildFile("missing.on"), false, false},
        {juce::File(), false, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(platform::isExistingFile(c.path), c.isFile) << c.path.getFullPathName();
        EXPECT_EQ(platform::pathExists(c.path), c.exists) << c.path.getFullPathName();
    }
}

TEST(PlatformWin32, WriteTimeInMillisecondsSince1970)
{
    testenv::ScratchFolder scratch;
    const auto file = scratch.get().getChildFile("settings.json");
    ASSERT_TRUE(file.replaceWithText("{}"));

    // The 890 ms at the end catches a conversion that drops to whole seconds, which would give
    // 1614834367000.
    const std::int64_t written = 1614834367890; // 2021-03-04 05:06:07.890 UTC
    ASSERT_TRUE(file.setLastModificationTime(juce::Time(written)));
    EXPECT_EQ(platform::fileWriteTimeMs(file), written);

    // Zero means that there is no write time, for a missing file and for an empty path alike.
    EXPECT_EQ(platform::fileWriteTimeMs(scratch.get().getChildFile("missing.json")), 0);
    EXPECT_EQ(platform::fileWriteTimeMs(juce::File()), 0);
}

TEST(PlatformWin32, FreshFileTimeMatchesTheWallClock)
{
    testenv::ScratchFolder scratch;
    const auto before = platform::wallClockMs();
    const auto file = scratch.get().getChildFile("fresh.json");
    ASSERT_TRUE(file.replaceWithText("{}"));
    const auto after = platform::wallClockMs();
    // File systems round write times (FAT to 2 s); allow for that much.
    EXPECT_GE(platform::fileWriteTimeMs(file), before - 2000);
    EXPECT_LE(platform::fileWriteTimeMs(file), after + 2000);
}

TEST(PlatformWin32, WallClockIsMillisecondsSince1970)
{
    const auto juceBefore = juce::Time::currentTimeMillis();
    const auto ours = platform::wallClockMs();
    const auto juceAfter = juce::Time::currentTimeMillis();
    // The system clock may advance in ticks of about 16 ms, so two sources can disagree by one
    // tick.
    EXPECT_GE(ours, juceBefore - 20);
    EXPECT_LE(ours, juceAfter + 20);
}

TEST(PlatformWin32, HighResolutionClockIsThePerformanceCounterInMs)
{
    const double juceBefore = juce::Time::getMillisecondCounterHiRes();
    const double ours = platform::highResolutionMs();
    const double juceAfter = juce::Time::getMillisecondCounterHiRes();
    // A tolerance of 1 ms proves the same starting point as JUCE's counter, not just the same
    // unit.
    EXPECT_GE(ours, juceBefore - 1.0);
    EXPECT_LE(ours, juceAfter + 1.0);

    double previous = platform::highResolutionMs();
    for (int i = 0; i < 1000; ++i)
    {
        platform::yieldThread();
        const double now = platform::highResolutionMs();
        // Equal readings are allowed: the clock must not run backwards, but it need not advance
        // between two calls.
        ASSERT_GE(now, previous);
        previous = now;
    }
}

TEST(PlatformWin32, SpaceGoesToTheHostWindowTwoLevelsUp)
{
    TopLevelWindows windows;
    HWND host = windows.create(nullptr);
    HWND wrapper = windows.create(host);
    HWND plugin = windows.create(wrapper);
    ASSERT_NE(plugin, nullptr);

    EXPECT_TRUE(platform::forwardSpaceToHost(plugin));

    const auto atHost = takeKeyMessages(host);
    EXPECT_TRUE(takeKeyMessages(wrapper).empty());
    ASSERT_EQ(atHost.size(), 2u);
    const LPARAM scanCode = static_cast<LPARAM>(::MapVirtualKeyW(VK_SPACE, MAPVK_VK_TO_VSC)) << 16;
    EXPECT_EQ(atHost[0].message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(atHost[0].key, static_cast<WPARAM>(VK_SPACE));
    EXPECT_EQ(atHost[0].flags, scanCode | 1);
    EXPECT_EQ(atHost[1].message, static_cast<UINT>(WM_KEYUP));
    EXPECT_EQ(atHost[1].key, static_cast<WPARAM>(VK_SPACE));
    EXPECT_EQ(atHost[1].flags, scanCode | static_cast<LPARAM>(0xC0000001u));
}

TEST(PlatformWin32, SpaceGoesToTheParentWhenThereIsNoGrandParent)
{
    TopLevelWindows windows;
    HWND host = windows.create(nullptr);
    HWND plugin = windows.create(host);

    EXPECT_TRUE(platform::forwardSpaceToHost(plugin));
    EXPECT_EQ(takeKeyMessages(host).size(), 2u);
}

TEST(PlatformWin32, SpaceIsNotSentWithoutAParent)
{
    TopLevelWindows windows;
    HWND lonely = windows.create(nullptr);

    EXPECT_FALSE(platform::forwardSpaceToHost(lonely));
    EXPECT_FALSE(platform::forwardSpaceToHost(nullptr));
    EXPECT_TRUE(takeKeyMessages(lonely).empty());
    EXPECT_TRUE(takeKeyMessages(nullptr).empty());
}

TEST(PlatformWin32, SpaceIsUpWhenNobodyHoldsIt)
{
    // Depends on the live keyboard: holding the space bar during the run makes this fail.
    EXPECT_TRUE(platform::isSpaceKeyUp());
}
