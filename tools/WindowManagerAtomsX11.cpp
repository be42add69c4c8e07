#include "WindowManagerAtoms.h"

#include <X11/Xlib.h>

namespace korvanehost
{
namespace
{
// The atoms JUCE's X11 layer takes as given when it opens its display and makes a window.
const char* const windowManagerAtoms[] = {
    "WM_PROTOCOLS",
    "WM_TAKE_FOCUS",
    "WM_DELETE_WINDOW",
    "_NET_WM_PING",
    "WM_CHANGE_STATE",
    "WM_STATE",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_SKIP_TASKBAR",
    "_NET_WM_STATE_ABOVE",
    "_NET_FRAME_EXTENTS",
    "_MOTIF_WM_HINTS",
    "_NET_WM_ALLOWED_ACTIONS",
};
} // namespace

WindowManagerAtoms::WindowManagerAtoms()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    for (const char* name : windowManagerAtoms)
        XInternAtom(display, name, False);
    // The atoms exist on the server before anyone else asks for them.
    XSync(display, False);
    connection = display;
}

WindowManagerAtoms::~WindowManagerAtoms()
{
    if (connection != nullptr)
        XCloseDisplay(static_cast<Display*>(connection));
}
} // namespace korvanehost
