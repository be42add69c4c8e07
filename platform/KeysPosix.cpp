#include "platform/Platform.h"

#include <atomic>
#include <cstdint>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <dlfcn.h>

// The Space key handed to the host on X11. A plug-in window that holds the keyboard focus gets
// every key straight from the X server, so the host never sees Space unless it is passed on: a
// synthetic press and release are sent to the host's window above the plug-in's, which a toolkit
// such as GTK treats like a key typed in it. libX11 is looked up at run time, as JUCE itself does,
// so the module loads without it and simply forwards nothing there.
namespace platform
{
namespace
{
struct X11
{
    using OpenDisplay = Display* (*)(const char*);
    using CloseDisplay = int (*)(Display*);
    using QueryTree = Status (*)(Display*, Window, Window*, Window*, Window**, unsigned int*);
    using Free = int (*)(void*);
    using KeysymToKeycode = KeyCode (*)(Display*, KeySym);
    using SendEvent = Status (*)(Display*, Window, Bool, long, XEvent*);
    using Sync = int (*)(Display*, Bool);
    using QueryKeymap = int (*)(Display*, char[32]);
    using SetErrorHandler = XErrorHandler (*)(XErrorHandler);

    OpenDisplay openDisplay = nullptr;
    CloseDisplay closeDisplay = nullptr;
    QueryTree queryTree = nullptr;
    Free free = nullptr;
    KeysymToKeycode keysymToKeycode = nullptr;
    SendEvent sendEvent = nullptr;
    Sync sync = nullptr;
    QueryKeymap queryKeymap = nullptr;
    SetErrorHandler setErrorHandler = nullptr;

    bool usable() const
    {
        return openDisplay != nullptr && closeDisplay != nullptr && queryTree != nullptr && free != nullptr &&
               keysymToKeycode != nullptr && sendEvent != nullptr && sync != nullptr && queryKeymap != nullptr &&
               setErrorHandler != nullptr;
    }
};

template <typename F> void lookUp(void* library, const char* name, F& f)
{
    f = reinterpret_cast<F>(dlsym(library, name));
}

const X11& x11()
{
    static const X11 functions = []
    {
        X11 f;
        void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (library == nullptr)
            return f;
        lookUp(library, "XOpenDisplay", f.openDisplay);
        lookUp(library, "XCloseDisplay", f.closeDisplay);
        lookUp(library, "XQueryTree", f.queryTree);
        lookUp(library, "XFree", f.free);
        lookUp(library, "XKeysymToKeycode", f.keysymToKeycode);
        lookUp(library, "XSendEvent", f.sendEvent);
        lookUp(library, "XSync", f.sync);
        lookUp(library, "XQueryKeymap", f.queryKeymap);
        lookUp(library, "XSetErrorHandler", f.setErrorHandler);
        return f; // the library stays loaded for the life of the process
    }();
    return functions;
}

// The errors of our own requests are ours: the windows we ask about are the host's, which the host
// may destroy on its own connection at any moment, and the process's X error handler is the host's
// (Xlib's default one ends the process). Errors of every other connection go on to that handler.
std::atomic<Display*> trappingDisplay{nullptr};
std::atomic<bool> trappedAnError{false};
std::atomic<XErrorHandler> hostHandler{nullptr};

int trapError(Display* display, XErrorEvent* event)
{
    if (display == trappingDisplay.load())
    {
        trappedAnError = true;
        return 0;
    }
    const auto handler = hostHandler.load();
    return handler != nullptr ? handler(display, event) : 0;
}

// A connection of our own for one request (window ids are the same on every connection), whose
// errors are trapped from its opening to its closing, which delivers the last of them. One at a
// time, on the message thread.
class Connection
{
public:
    Connection() : display(x11().usable() ? x11().openDisplay(nullptr) : nullptr)
    {
        if (display == nullptr)
            return;
        trappedAnError = false;
        trappingDisplay = display;
        hostHandler = x11().setErrorHandler(trapError);
    }
    ~Connection()
    {
        if (display == nullptr)
            return;
        x11().closeDisplay(display);
        x11().setErrorHandler(hostHandler.exchange(nullptr));
        trappingDisplay = nullptr;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Whether any request sent so far has failed (waits for the server's answer to all of them).
    bool failed() const
    {
        x11().sync(display, False);
        return trappedAnError;
    }

    Display* const display;
};

// The parent of a window, or 0 at the top (the root has no parent).
Window parentOf(Display* display, Window window)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (x11().queryTree(display, window, &root, &parent, &children, &count) == 0)
        return 0;
    if (children != nullptr)
        x11().free(children);
    return parent == root ? 0 : parent;
}

XEvent spaceEvent(Display* display, Window target, Window root, int type, KeyCode code)
{
    XEvent event{};
    auto& key = event.xkey;
    key.type = type;
    key.display = display;
    key.window = target;
    key.root = root;
    key.subwindow = None;
    key.time = CurrentTime;
    key.x = key.y = key.x_root = key.y_root = 1;
    key.state = 0;
    key.keycode = code;
    key.same_screen = True;
    return event;
}
} // namespace

bool forwardSpaceToHost(void* nativeWindow)
{
    if (nativeWindow == nullptr)
        return false;
    Connection connection;
    auto* display = connection.display;
    if (display == nullptr)
        return false;

    const auto window = static_cast<Window>(reinterpret_cast<std::uintptr_t>(nativeWindow));
    const Window parent = parentOf(display, window);
    if (parent == 0)
        return false; // a window of its own: no host around it
    const Window grandParent = parentOf(display, parent);
    const Window target = grandParent != 0 ? grandParent : parent;

    Window root = 0, unusedParent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (x11().queryTree(display, target, &root, &unusedParent, &children, &count) == 0)
        return false;
    if (children != nullptr)
        x11().free(children);

    const KeyCode code = x11().keysymToKeycode(display, XK_space);
    if (code == 0)
        return false;
    auto press = spaceEvent(display, target, root, KeyPress, code);
    auto release = spaceEvent(display, target, root, KeyRelease, code);
    // Propagated: the event goes to the first window from the target upwards that listens to keys.
    const bool sent = x11().sendEvent(display, target, True, KeyPressMask, &press) != 0 &&
                      x11().sendEvent(display, target, True, KeyReleaseMask, &release) != 0;
    // The target may have gone since it was asked about: then the key was not passed on.
    return sent && !connection.failed();
}

bool isSpaceKeyUp()
{
    Connection connection;
    auto* display = connection.display;
    if (display == nullptr)
        return true;
    const KeyCode code = x11().keysymToKeycode(display, XK_space);
    if (code == 0)
        return true;
    char keys[32] = {};
    x11().queryKeymap(display, keys);
    return (keys[code / 8] & (1 << (code % 8))) == 0;
}
} // namespace platform
