// The engine starts from its own defaults before the first settings reach it; they must be what
// the parameter table's defaults give, or a fresh engine and a fresh plug-in would differ. The
// processor reads its values back through the parameters' normalised range, which may move the
// last bits of a skewed default.

#include "engine/KorvaneEngine.h"
#include "processor/KorvaneProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// The tolerance is relative above a magnitude of 1 and absolute below it: a value of 200 may
// differ by 0.002, while 0.3 may still differ by 0.00001. The name is printed on failure because a
// member pointer cannot say which field it stands for.
void expectAlike(float engine, float fromTable, const char* name)
{
    EXPECT_NEAR(engine, fromTable, 1.0e-5f * std::max(1.0f, std::abs(engine))) << name;
}
} // namespace

TEST(EngineDefaults, AreWhatTheParameterTableGives)
{
    // Nothing is set, restored or prepared before the two reads in this test, so they show the
    // processor as constructed.
    KorvaneProcessor processor;
    const EngineSettings fromTable = processor.readSettings();
    const EngineSettings engine;

    struct Field
    {
        const char* name;
        // A pointer to member lets one loop read the same field from both structs. It fits float
        // members alone; the rest are compared by hand after each loop. A field that is not listed
        // is not checked, so a new one has to be added here.
        float EngineSettings::*member;
    };
    const std::vector<Field> settings{
        {"reverbTime", &EngineSettings::reverbTime},
        {"reverbSize", &EngineSettings::reverbSize},
        {"reverbTone", &EngineSettings::reverbTone},
        {"reverbPreDelayMs", &EngineSettings::reverbPreDelayMs},
        {"reverbLowCut", &EngineSettings::reverbLowCut},
        {"reverbMovement", &EngineSettings::reverbMovement},
        {"echoTone", &EngineSettings::echoTone},
        {"echoLowCut", &EngineSettings::echoLowCut},
        {"echoWidth", &EngineSettings::echoWidth},
        {"echoSpread", &EngineSettings::echoSpread},
        {"echoDuckDb", &EngineSettings::echoDuckDb},
        {"spaceTime", &EngineSettings::spaceTime},
        {"spaceSize", &EngineSettings::spaceSize},
        {"spaceHighCut", &EngineSettings::spaceHighCut},
        {"spacePreDelayMs", &EngineSettings::spacePreDelayMs},
        {"spaceLowCut", &EngineSettings::spaceLowCut},
        {"spaceMovement", &EngineSettings::spaceMovement},
        {"spaceDuck", &EngineSettings::spaceDuck},
    };
    for (const auto& field : settings)
        expectAlike(engine.*field.member, fromTable.*field.member, field.name);
    // These two must match exactly, with no tolerance. layersUpFront is present in both structs,
    // so it is compared here and again among the targets.
    EXPECT_EQ(engine.naturalTone, fromTable.naturalTone);
    EXPECT_EQ(engine.layersUpFront, fromTable.layersUpFront);

    const EngineTargets targetsFromTable = processor.readTargets();
    const EngineTargets targets;
    struct TargetField
    {
        const char* name;
        float EngineTargets::*member;
    };
    const std::vector<TargetField> levels{
        {"reverbSend", &EngineTargets::reverbSend},
        {"clarity", &EngineTargets::clarity},
        {"reverbDuckDb", &EngineTargets::reverbDuckDb},
        {"echoTimeChoice", &EngineTargets::echoTimeChoice},
        {"echoRepeats", &EngineTargets::echoRepeats},
        {"echoMix", &EngineTargets::echoMix},
        {"spaceLevelDb", &EngineTargets::spaceLevelDb},
        {"spaceWidthPercent", &EngineTargets::spaceWidthPercent},
        {"mix", &EngineTargets::mix},
        {"outputDb", &EngineTargets::outputDb},
    };
    for (const auto& field : levels)
        expectAlike(targets.*field.member, targetsFromTable.*field.member, field.name);
    // layerLevels is an array, which a pointer to a float member cannot name, so its four entries
    // are compared by index.
    for (int k = 0; k < 4; ++k)
        expectAlike(targets.layerLevels[k], targetsFromTable.layerLevels[k], "layerLevels");
    EXPECT_EQ(targets.reverbOn, targetsFromTable.reverbOn);
    EXPECT_EQ(targets.echoOn, targetsFromTable.echoOn);
    EXPECT_EQ(targets.spaceOn, targetsFromTable.spaceOn);
    EXPECT_EQ(targets.layersUpFront, targetsFromTable.layersUpFront);
    EXPECT_EQ(targets.tempo, targetsFromTable.tempo);
}
