#include "../engine/RenderHash.h"
#include "SoundTestSupport.h"

#include <cstdint>
#include <functional>

namespace
{
using soundtest::Rig;

constexpr double rate = 48000.0;

// Phrases of a buzzy tone with breath noise and gaps, so the duckers, the level ramps and every
// module's silent stretches all come into play.
juce::AudioBuffer<float> phrases(int samples)
{
    juce::AudioBuffer<float> buffer(2, samples);
    std::uint32_t state = 97531u;
    for (int i = 0; i < samples; ++i)
    {
        state = state * 1664525u + 1013904223u;
        const float breath = (static_cast<float>(state >> 8) / 8388608.0f - 1.0f) * 0.02f;
        const bool singing = (i / 9000) % 3 != 2;
        const float phase = static_cast<float>(i % 197) / 197.0f;
        const float voice = singing ? 0.4f * (phase - 0.5f) : 0.0f;
        buffer.setSample(0, i, voice + breath);
        buffer.setSample(1, i, voice - breath);
    }
    return buffer;
}

// FNV-1a over the bits of both output channels.
std::uint64_t hashOf(const juce::AudioBuffer<float>& buffer)
{
    enginetest::RenderHash hash;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            hash.add(buffer.getSample(channel, i));
    return hash.value;
}

struct RenderCase
{
    const char* name;
    int block;
    std::function<void(Rig&)> setUp;
    std::function<void(Rig&, int)> beforeBlock; // may be empty
    std::uint64_t expected;
};

void everythingOn(Rig& rig)
{
    for (const char* id : {"rev_on", "dly_on", "space_on", "rev_front", "rev_soft"})
        rig.set(id, 1.0f);
    for (const char* id : {"rev_l1", "rev_l2", "rev_l3", "rev_l4"})
        rig.set(id, 0.5f);
    rig.set("dly_width", 0.5f);
    rig.set("dly_spread", 0.5f);
}
} // namespace

// The whole chain's rounding is part of the sound: a faster build of the same arithmetic, on any
// CPU, must give these renders bit for bit.
TEST(SoundRender, WholeChainRendersBitForBitAsBefore)
{
    const RenderCase cases[] = {
        {"defaults", 512, [](Rig&) {}, {}, 15945292222214212527ull},
        {"everything on", 512, everythingOn, {}, 11666209574843335243ull},
        {"everything on, odd blocks", 333, everythingOn, {}, 11666209574843335243ull},
        {"modules and layers switched on and off mid-song", 480, [](Rig&) {},
         [](Rig& rig, int start)
         {
             const int step = start / 480;
             rig.set("rev_on", step % 37 < 30 ? 1.0f : 0.0f);
             rig.set("space_on", step % 53 < 40 ? 1.0f : 0.0f);
             rig.set("dly_on", step % 29 < 10 ? 1.0f : 0.0f);
             rig.set("rev_l1", step % 23 < 12 ? 0.4f : 0.0f);
             rig.set("rev_l2", step % 19 < 7 ? 0.3f : 0.0f);
             rig.set("rev_mix", step % 41 < 20 ? 0.31f : 0.6f);
         },
         17783602923762598217ull},
    };

    const auto input = phrases(static_cast<int>(rate * 3.0));
    for (const auto& c : cases)
    {
        Rig rig;
        c.setUp(rig);
        rig.prepare(rate, c.block);
        std::function<void(int)> before;
        if (c.beforeBlock)
            before = [&rig, &c](int start) { c.beforeBlock(rig, start); };
        const auto output = rig.render(input, c.block, before);
        EXPECT_EQ(hashOf(output), c.expected) << c.name;
    }
}
