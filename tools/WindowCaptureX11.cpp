/*
 * Opens its own connection to the default X display, copies the window's pixels out of an XImage
 * and closes the connection again before returning.
 */
#include "WindowCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace korvanehost
{
bool captureX11Window(unsigned long window, int& width, int& height, std::vector<std::uint32_t>& pixels)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;

    bool captured = false;
    XWindowAttributes attributes{};
    // XGetImage raises a BadMatch error for a window that is not viewable, so the map state is
    // tested first.
    if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable &&
        attributes.width > 0 && attributes.height > 0)
    {
        if (XImage* image = XGetImage(display, window, 0, 0, (unsigned int)attributes.width,
                                      (unsigned int)attributes.height, AllPlanes, ZPixmap))
        {
            // The outputs are first written here, so a failed call leaves the caller's size and
            // pixels as they were.
            width = attributes.width;
            height = attributes.height;
            pixels.assign((size_t)width * (size_t)height, 0);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    pixels[(size_t)y * (size_t)width + (size_t)x] =
                        0xff000000u | (std::uint32_t)(XGetPixel(image, x, y) & 0xffffffu);
            XDestroyImage(image);
            captured = true;
        }
    }
    XCloseDisplay(display);
    return captured;
}
} // namespace korvanehost
