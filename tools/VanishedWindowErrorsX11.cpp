#include "VanishedWindowErrors.h"

#include <X11/Xlib.h>

#include <atomic>

namespace korvanehost
{
namespace
{
// Where every error but a vanished window's goes: the handler that was current before ours.
std::atomic<XErrorHandler> next{nullptr};

int onError(Display* display, XErrorEvent* event)
{
    if (event->error_code == BadWindow)
        return 0; // its owner destroyed the window before the server read the request about it
    const auto handler = next.load();
    return handler != nullptr ? handler(display, event) : 0;
}
} // namespace

VanishedWindowErrors::VanishedWindowErrors()
{
    previousNext = reinterpret_cast<AnyFunction>(next.load());
    const XErrorHandler found = XSetErrorHandler(onError);
    previous = reinterpret_cast<AnyFunction>(found);
    if (found != onError)
        next = found;
}

VanishedWindowErrors::~VanishedWindowErrors()
{
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(previous));
    next = reinterpret_cast<XErrorHandler>(previousNext);
}
} // namespace korvanehost
