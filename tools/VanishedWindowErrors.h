#pragma once

namespace korvanehost
{
// While it lives, an X error about a window that no longer exists leaves the process running. The
// keyboard focus of an X server is shared by every client on the display, and JUCE 7.0.5, on each
// focus change, asks the server about the window that has the focus: a window of another program,
// which that program may destroy between the two requests. Xlib's default handler then prints the
// error and ends the process. JUCE installs a handler that ignores X errors only in a
// JUCEApplication; this host and the test programs are plain programs, so they keep this one while
// JUCE and the module are loaded, as a DAW keeps its own. Every other error goes on to the handler
// that was current (by default: the message and the exit), so a real fault still shows. Made and
// ended on the main thread, instances nested; Linux only.
class VanishedWindowErrors
{
public:
    VanishedWindowErrors();
    ~VanishedWindowErrors();

    VanishedWindowErrors(const VanishedWindowErrors&) = delete;
    VanishedWindowErrors& operator=(const VanishedWindowErrors&) = delete;

private:
    using AnyFunction = void (*)();     // an X error handler, kept without Xlib's header
    AnyFunction previous = nullptr;     // the handler current when this one was made
    AnyFunction previousNext = nullptr; // where other errors went before
};
} // namespace korvanehost
