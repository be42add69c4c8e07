#pragma once

#include <cstdint>
#include <vector>

namespace korvanehost
{
// What the X server shows of a window and the windows inside it, as 0xAARRGGBB pixels row by
// row (opaque). Returns false when the window cannot be read. Linux only: JUCE 7.0.5's own
// capture there frees the image it makes as if it were shared memory and kills the process.
bool captureX11Window(unsigned long window, int& width, int& height, std::vector<std::uint32_t>& pixels);
} // namespace korvanehost
