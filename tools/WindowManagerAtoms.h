#pragma once

namespace korvanehost
{
// Makes sure the X server knows the window manager's atoms before the host's windows (and the
// plug-in's) are made. JUCE 7.0.5's X11 layer only looks these up, and on a bare server (Xvfb with
// no window manager) it then sets a window property under a null atom and the server kills the
// process with BadAtom. Creating an atom that exists already changes nothing. Holds its own
// connection to the server for the object's life, so the atoms outlive any other client's. Does
// nothing without a display. Linux only.
class WindowManagerAtoms
{
public:
    WindowManagerAtoms();
    ~WindowManagerAtoms();

    WindowManagerAtoms(const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator=(const WindowManagerAtoms&) = delete;

    // Whether the server could be reached and the atoms exist.
    bool ready() const { return connection != nullptr; }

private:
    void* connection = nullptr;
};
} // namespace korvanehost
