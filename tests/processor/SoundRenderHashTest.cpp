// The whole plug-in's sound, kept to the bit: a render through the processor with every module
// and layer on, settings and levels moving, the bypass crossing over and back.

#include "../engine/RenderHash.h"
#include "SoundTestSupport.h"

#include <cstdint>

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
    enginetest::RenderHash hash;
    for (int i = 0; i < output.getNumSamples(); ++i)
        for (int channel = 0; channel < 2; ++channel)
            hash.add(output.getSample(channel, i));
    return hash.value;
}
} // namespace

TEST(SoundRenderHash, TheProcessorRendersBitForBitAsBefore)
{
    // The render starts with the voice on the first sample, so its first echoes land on the beat
    // since the echo takes its first delay straight from the first block's tempo.
    EXPECT_EQ(processorHash(), 16080887104301560577ull);
}
