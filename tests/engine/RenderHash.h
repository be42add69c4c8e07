#pragma once

#include <cstdint>
#include <cstring>

namespace enginetest
{
// FNV-1a over the bytes of every sample's bits, in the order they are added: two renders hash
// alike only when each of their samples has the same bits.
struct RenderHash
{
    std::uint64_t value = 14695981039346656037ull;

    void add(float sample) noexcept
    {
        std::uint32_t bits;
        std::memcpy(&bits, &sample, sizeof(bits));
        for (int byte = 0; byte < 4; ++byte)
        {
            value ^= (bits >> (8 * byte)) & 0xFFu;
            value *= 1099511628211ull;
        }
    }
};
} // namespace enginetest
