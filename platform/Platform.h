#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// The one place that talks to the operating system. Everything else in the product asks these
// functions for folders, environment values, file times and clocks, so that the Windows and the
// POSIX sides each live in one file and tests can point the folders at a temporary directory.
namespace platform
{
// The per-user application-data folder (Windows: the roaming CSIDL_APPDATA folder; POSIX:
// $XDG_CONFIG_HOME when it is set and absolute, else ~/.config). Not created here.
juce::File appDataFolder();

// The maker's folder shared by all of its plug-ins: appDataFolder() / "Quarn".
juce::File makerFolder();

// The user's desktop (the starting folder of the preset file choosers).
juce::File desktopFolder();

// The fixed folder of the diagnostics marker and log (Windows: ZEBOL at the root of drive C;
// POSIX: "ZEBOL" in the user's home, never a shared folder such as /tmp where another user could
// plant the marker and a link in place of the log). Not created here.
juce::File diagnosticsFolder();

// The value of an environment variable; an empty value counts as unset and gives "".
juce::String envOrEmpty(const char* name);

// True when the path exists as a regular file (not a folder).
bool isExistingFile(const juce::File& file);

// True when the path exists at all (file or folder).
bool pathExists(const juce::File& file);

// Last write time in milliseconds since 1970 (with sub-second precision), 0 when the file is missing.
std::int64_t fileWriteTimeMs(const juce::File& file);

// Wall clock in milliseconds since 1970, the same for every process on the machine.
std::int64_t wallClockMs();

// The same wall clock as of the system's last timer tick (a few milliseconds behind at most):
// several times cheaper to read, for stamps taken in every audio block that only need to tell
// seconds apart.
std::int64_t coarseWallClockMs();

// A monotonic high-resolution clock in milliseconds (QueryPerformanceCounter on Windows).
double highResolutionMs();

// Bytes of heap memory the process holds right now (small and large blocks alike); for
// measurements such as the benchmark's memory per instance.
std::size_t heapBytesInUse();

// Gives up the rest of this thread's time slice (Sleep(0) on Windows).
void yieldThread();

// Installed font families with a wide coverage of symbols (arrows, geometric shapes, check marks,
// box drawing), best first. The interface draws the characters its embedded typefaces lack with
// the first of them that is installed.
juce::StringArray symbolFontFamilies();

// Passes one press and release of the Space key on to the host window that holds the plug-in
// window `nativeWindow` (its grandparent, else its parent), so that the host's transport still
// answers Space while the plug-in window has the keyboard focus (Windows: posted key messages;
// X11: synthetic key events). True when the key was passed on; false when the window has no
// parent or the system offers no way (the caller then leaves the key unconsumed).
bool forwardSpaceToHost(void* nativeWindow);

// The system's alert sound, as a message box makes it. A plug-in has no sound of its own here:
// where the system offers none (POSIX, whose only bell is a byte on standard output, which
// belongs to the host) nothing happens.
void playAlertSound();

// True unless the Space key is physically held down right now (read when a key is released, to
// tell the end of a held Space from the release of another key).
bool isSpaceKeyUp();

// Test hook, for tests only: when `root` is not empty, appDataFolder(), desktopFolder() and
// diagnosticsFolder() answer below it ("AppData/Roaming", "Desktop" and "ZEBOL") instead of the
// system's folders. The Windows shell ignores environment variables, so tests cannot redirect its
// folders any other way. On POSIX the folders already follow HOME and XDG_CONFIG_HOME, which the
// tests set; there it does nothing.
void setUserFolderRootForTests(const juce::File& root);
} // namespace platform
