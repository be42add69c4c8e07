/*
 * Feeds a NaN to seven audio units and checks that preparing a unit again brings it back to finite
 * output. Each table row wraps one unit's own calls in lambdas, so a single loop can treat them
 * alike. The loop prepares a unit, poisons it, runs 8000 clean steps to see whether the damage
 * lasts, then prepares the same object again and repeats the steps.
 */
#include "engine/Ducker.h"
#include "engine/EchoUnit.h"
#include "engine/EqChain.h"
#include "engine/MultibandUnit.h"
#include "engine/ReverbEngine.h"
#include "engine/SaturatorUnit.h"
#include "engine/SpaceCompressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
// A unit under test: prepare it, push one sample through it, report whether the result is finite.
// `sticks`: a NaN input stays in the unit's state (the oversampler flushes its own states, and the
// compressor's held peak ignores a NaN).
struct Unit
{
    std::string name;
    bool sticks;
    std::function<void()> prepare;
    std::function<bool(float)> step;
};
} // namespace

TEST(EngineUnits, PreparingAgainClearsAPoisonedState)
{
    constexpr double fs = 48000.0;
    ReverbEngine reverb;
    EchoUnit echo;
    Ducker ducker;
    SaturatorUnit saturator;
    MultibandUnit multiband;
    SpaceCompressor compressor;
    EqChain eq;

    // The lambdas hold references to the units above, so prepare and step act on the same object
    // and its state carries over between calls.
    const std::vector<Unit> units{
        {"reverb", true, [&] { reverb.prepare(fs); },
         [&](float x)
         {
             float l, r;
             reverb.processSample(x, l, r);
             return std::isfinite(l) && std::isfinite(r);
         }},
        {"echo", true,
         [&]
         {
             echo.prepare(fs);
             echo.setTime(0.0f, 120.0, fs);
         },
         [&](float x)
         {
             float l, r;
             echo.processSample(x, 1.0f, l, r);
             return std::isfinite(l) && std::isfinite(r);
         }},
        {"ducker", true, [&] { ducker.prepare(fs); },
         [&](float x)
         {
             // A NaN envelope still gives a finite gain (stuck at full depth), so look at both.
             const float gain = ducker.process(x);
             return std::isfinite(gain) && std::isfinite(ducker.envelope);
         }},
        {"saturator", false, [&] { saturator.prepare(fs, 64); },
         [&](float x)
         {
             // The first element is x and the other 63 are zero, so one step here is a whole block
             // holding a single pulse.
             float block[64] = {x};
             saturator.process(block, 64);
             return std::isfinite(block[0]) && std::isfinite(block[63]);
         }},
        {"multiband", true, [&] { multiband.prepare(fs); },
         [&](float x)
         {
             multiband.process(&x, 1);
             return (bool)std::isfinite(x);
         }},
        {"compressor", false, [&] { compressor.prepare(fs); },
         [&](float x)
         {
             float l = x, r = x;
             compressor.process(l, r);
             return std::isfinite(l) && std::isfinite(r);
         }},
        {"eq", true, [&] { eq.prepare(fs); }, [&](float x) { return (bool)std::isfinite(eq.processSample(x)); }},
    };

    for (const auto& unit : units)
    {
        unit.prepare();
        unit.step(std::numeric_limits<float>::quiet_NaN());
        bool finiteAtTheEnd = true;
        // Each step overwrites the flag, so only the last one counts and a unit may recover along
        // the way.
        for (int i = 0; i < 8000; ++i)
            finiteAtTheEnd = unit.step(0.1f);
        const bool stillPoisoned = !finiteAtTheEnd;
        // A unit marked as sticking must still be broken here, or the second half would prove
        // nothing for it.
        EXPECT_EQ(stillPoisoned, unit.sticks) << unit.name;

        unit.prepare();
        bool finite = true;
        // Now one bad output is enough to fail; step stands first in the && so the unit keeps
        // running after it.
        for (int i = 0; i < 8000; ++i)
            finite = unit.step(0.1f) && finite;
        EXPECT_TRUE(finite) << unit.name << ": preparation clears every state";
    }
}
