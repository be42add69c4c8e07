/*
 * Drives the pointer and keyboard and reads the screen through X functions looked up at run time.
 * One shared XCalls object loads the libraries and holds the display connection, and clickAt,
 * pressKey and grab all check usable() before they call through it. Window coordinates are turned
 * into root coordinates first, because both the faked motion and the screen capture work on the
 * root window.
 */
#include "integration/XPointer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>

namespace xpointer
{
namespace
{
// The few entry points of libX11 and libXtst these tests need, looked up once.
struct XCalls
{
    XCalls()
    {
        x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr || xtst == nullptr)
            return;
        look(x11, openDisplay, "XOpenDisplay");
        look(x11, closeDisplay, "XCloseDisplay");
        look(x11, defaultRoot, "XDefaultRootWindow");
        look(x11, translate, "XTranslateCoordinates");
        look(x11, sync, "XSync");
        look(x11, getImage, "XGetImage");
        look(x11, keysymToKeycode, "XKeysymToKeycode");
        look(xtst, queryExtension, "XTestQueryExtension");
        look(xtst, fakeMotion, "XTestFakeMotionEvent");
        look(xtst, fakeButton, "XTestFakeButtonEvent");
        look(xtst, fakeKey, "XTestFakeKeyEvent");
        // The display is opened only once every function has been found, so a non-null display
        // means that all the pointers can be called. usable() and the destructor rely on this. The
        // null argument selects the display named by the DISPLAY variable.
        if (openDisplay != nullptr && closeDisplay != nullptr && defaultRoot != nullptr && translate != nullptr &&
            sync != nullptr && getImage != nullptr && keysymToKeycode != nullptr && queryExtension != nullptr &&
            fakeMotion != nullptr && fakeButton != nullptr && fakeKey != nullptr)
            display = openDisplay(nullptr);
    }

    ~XCalls()
    {
        if (display != nullptr)
            closeDisplay(display);
    }

    template <typename F> static void look(void* library, F& function, const char* name)
    {
        function = reinterpret_cast<F>(dlsym(library, name));
    }

    bool usable()
    {
        int event = 0, error = 0, major = 0, minor = 0;
        // The display test must come first, since queryExtension may be null without it. The four
        // numbers are required by the call but not used.
        return display != nullptr && queryExtension(display, &event, &error, &major, &minor) != 0;
    }

    bool rootPosition(Window window, int x, int y, int& rootX, int& rootY)
    {
        Window child = 0;
        // XTranslateCoordinates answers 0 when the two windows are on different screens, which is
        // reported as false.
        return translate(display, window, defaultRoot(display), x, y, &rootX, &rootY, &child) != 0;
    }

    void* x11 = nullptr;
    void* xtst = nullptr;
    Display* display = nullptr;
    Display* (*openDisplay)(const char*) = nullptr;
    int (*closeDisplay)(Display*) = nullptr;
    Window (*defaultRoot)(Display*) = nullptr;
    int (*translate)(Display*, Window, Window, int, int, int*, int*, Window*) = nullptr;
    int (*sync)(Display*, int) = nullptr;
    XImage* (*getImage)(Display*, Drawable, int, int, unsigned int, unsigned int, unsigned long, int) = nullptr;
    KeyCode (*keysymToKeycode)(Display*, KeySym) = nullptr;
    int (*queryExtension)(Display*, int*, int*, int*, int*) = nullptr;
    int (*fakeMotion)(Display*, int, int, int, unsigned long) = nullptr;
    int (*fakeButton)(Display*, unsigned int, int, unsigned long) = nullptr;
    int (*fakeKey)(Display*, unsigned int, int, unsigned long) = nullptr;
};

XCalls& calls()
{
    // Built on the first call and kept until the process ends, so all the tests share one
    // connection.
    static XCalls instance;
    return instance;
}
} // namespace

bool available()
{
    return calls().usable();
}

bool clickAt(unsigned long window, int x, int y)
{
    auto& x11 = calls();
    int rootX = 0, rootY = 0;
    if (!x11.usable() || !x11.rootPosition(static_cast<Window>(window), x, y, rootX, rootY))
        return false;
    // The pointer has to move first, because a button event carries no position of its own. The -1
    // stands for the screen the pointer is on.
    x11.fakeMotion(x11.display, -1, rootX, rootY, 0);
    // Button 1 is the left one; the third argument is 1 for press and 0 for release, and the last
    // is a delay in milliseconds.
    x11.fakeButton(x11.display, 1, 1, 0);
    x11.fakeButton(x11.display, 1, 0, 0);
    // Sends the buffered requests and waits until the server has processed them. The 0 keeps
    // events that are already queued.
    x11.sync(x11.display, 0);
    return true;
}

bool pressKey(unsigned long keySymbol)
{
    auto& x11 = calls();
    if (!x11.usable())
        return false;
    const auto code = x11.keysymToKeycode(x11.display, static_cast<KeySym>(keySymbol));
    // Key code 0 means that no key of the current layout produces this symbol.
    if (code == 0)
        return false;
    x11.fakeKey(x11.display, code, 1, 0);
    x11.fakeKey(x11.display, code, 0, 0);
    x11.sync(x11.display, 0);
    return true;
}

Pixels grab(unsigned long window, int width, int height)
{
    auto& x11 = calls();
    Pixels out;
    int rootX = 0, rootY = 0;
    if (!x11.usable() || width <= 0 || height <= 0 ||
        !x11.rootPosition(static_cast<Window>(window), 0, 0, rootX, rootY))
        return out;
    x11.sync(x11.display, 0);
    // Captures from the root window, so anything lying over the window appears in the picture too.
    // The area must lie wholly on the screen, as XGetImage requires.
    auto* image = x11.getImage(x11.display, x11.defaultRoot(x11.display), rootX, rootY,
                               static_cast<unsigned int>(width), static_cast<unsigned int>(height), AllPlanes, ZPixmap);
    // The sizes are set only after this check, so a failed capture returns 0 by 0 with no pixels.
    if (image == nullptr)
        return out;
    out.width = width;
    out.height = height;
    out.argb.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    // Keeps the low 24 bits and makes each pixel opaque: 0x336699 becomes 0xff336699.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out.argb.push_back(0xff000000u | static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xffffffu));
    // XDestroyImage and XGetPixel are macros that call through the image's own function table, so
    // they need no lookup in XCalls.
    XDestroyImage(image);
    return out;
}
} // namespace xpointer
