// The whole plug-in's sound, kept to the bit: a render through the processor with every module
// and layer on, settings and levels moving, the bypass crossing over and back.

#include "SoundTestSupport.h"

#include <cstdint>
#include <cstring>

using namespace soundtest;

namespace
{
std::uint64_t processorHash()
{
    Rig rig;
    for (const char* id : {"rev_l1", "rev_l2"})
        rig.set(id, 0.25f);
    rig.set("dly_spread", 0.6f);
    rig.prepare(48000.0, 512);
    const auto input = noise(48000 * 3, 0.4f);
    const auto output = rig.render(input, 512,
                                   [&rig](int start)
                                   {
                                       switch (start / 512)
                                       {
                                       case 20:
                                           rig.set("rev_time", 3.5f);
                                           break;
                                       case 30:
                                           rig.set("rev_front", 0.0f);
                                           break;
                                       case 40:
                                           rig.set("space_width", 130.0f);
                                           break;
                                       case 50:
                                           rig.set("bypass", 1.0f);
                                           break;
                                       case 60:
                                           rig.set("bypass", 0.0f);
                                           break;
                                       case 70:
                                           rig.set("dly_time", 6.0f);
                                           break;
                                       case 80:
                                           rig.set("rev_on", 0.0f);
                                           break;
                                       case 100:
                                           rig.set("mix", 0.5f);
                                           break;
                                       case 110:
                                           rig.set("sortie", -3.0f);
                                           break;
                                       default:
                                           break;
                                       }
                                   });
    std::uint64_t hash = 14695981039346656037ull;
    for (int i = 0; i < output.getNumSamples(); ++i)
        for (int channel = 0; channel < 2; ++channel)
        {
            const float value = output.getSample(channel, i);
            std::uint32_t bits;
            std::memcpy(&bits, &value, sizeof(bits));
            for (int byte = 0; byte < 4; ++byte)
            {
                hash ^= (bits >> (8 * byte)) & 0xFFu;
                hash *= 1099511628211ull;
            }
        }
    return hash;
}
} // namespace

TEST(SoundRenderHash, TheProcessorRendersBitForBitAsBefore)
{
    EXPECT_EQ(processorHash(), 2513091179987246051ull);
}
