// The typed parameter table against what the host sees: the layout is the table, row for row,
// and a parameter reached by its typed id is the one reached by its string id.

#include "processor/ParameterTable.h"
#include "processor/KorvaneProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(ParameterTable, TheHostSeesTheTableRowForRow)
{
    KorvaneProcessor processor;
    const auto& hostParameters = processor.getParameters();
    ASSERT_EQ(static_cast<size_t>(hostParameters.size()), params::table.size());
    for (size_t i = 0; i < params::table.size(); ++i)
    {
        const auto& row = params::table[i];
        SCOPED_TRACE(row.id);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(hostParameters[static_cast<int>(i)]);
        ASSERT_NE(ranged, nullptr);
        EXPECT_EQ(ranged->paramID, juce::String(row.id));
        EXPECT_EQ(ranged->getName(100), juce::String(row.name));
        EXPECT_EQ(&processor.parameter(row.param), ranged);
        EXPECT_EQ(params::find(row.id), row.param);

        const auto& range = ranged->getNormalisableRange();
        if (row.kind == ParamKind::range || row.kind == ParamKind::pct || row.kind == ParamKind::division)
        {
            EXPECT_EQ(range.start, row.min);
            EXPECT_EQ(range.end, row.max);
        }
        if (row.param != ParamId::voixHz) // its default comes from the voice profile
        {
            EXPECT_NEAR(processor.value(row.param), row.defaultValue, 1.0e-5f * (1.0f + std::abs(row.defaultValue)));
        }
        EXPECT_EQ(processor.value(row.param), processor.paramValue(row.id));
    }
}

TEST(ParameterTable, IdsTheProductDoesNotHaveCarryNoRule)
{
    // Names of the maker's other products' parameters, and near misses of this one's.
    for (const char* id : {"role", "link_amt", "fl_fader", "out_pan", "key", "", "Rev_mix", "duck_"})
    {
        SCOPED_TRACE(id);
        EXPECT_FALSE(params::find(id).has_value());
        EXPECT_FALSE(KorvaneProcessor::isRecordableParameter(id));
        EXPECT_FALSE(ombry::ProcessorBase::isSessionParameter(id));
    }
}
