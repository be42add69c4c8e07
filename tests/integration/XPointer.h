#pragma once

#include <cstdint>
#include <vector>

// A pointer and a camera for tests that use a plug-in's window under an X server (Xvfb): real
// clicks through the XTEST extension, and the screen's pixels, as a user would see them. The X
// libraries are loaded at run time, so nothing links against them.
namespace xpointer
{
// True when an X display can be opened and it offers XTEST.
bool available();

// Moves the pointer to (x, y) of the native window and clicks the left button there.
bool clickAt(unsigned long window, int x, int y);

// Presses and releases a key given by its X key symbol (for example 0xff1b, Escape).
bool pressKey(unsigned long keySymbol);

struct Pixels
{
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb; // row by row
};

// What the screen shows of the native window's area (its children included).
Pixels grab(unsigned long window, int width, int height);
} // namespace xpointer
