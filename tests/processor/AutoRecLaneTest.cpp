/*
 * Pins down how a lane turns its points and a position into a value, how that value is rounded to
 * a parameter's steps, and how a point lies in memory. The evalLane tests work on plain point
 * lists and need no processor. The quantiseValue tests need a recorder built over a processor,
 * either the real one or StepsProcessor, and find their lanes by parameter ID through laneOf.
 */
#include "processor/AutoRec.h"
#include "processor/KorvaneProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
using Points = std::vector<AutoRec::Point>;

// Rises from 0 to 1 over one beat, so the result is the curve itself at that position. Only the
// left point's shape bends the segment.
Points segment(float shape)
{
    return {{0.0, 0.0f, shape}, {1.0, 1.0f, 0.0f}};
}

// A processor whose parameters differ only in how many steps they have.
class StepsProcessor : public juce::AudioProcessor
{
public:
    StepsProcessor()
    {
        using Parameter = juce::AudioProcessorValueTreeState::Parameter;
        const juce::AudioProcessorValueTreeStateParameterAttributes discrete =
            juce::AudioProcessorValueTreeStateParameterAttributes().withDiscrete(true);
        addParameter(new Parameter({"one", 1}, "one", {0.0f, 0.5f, 1.0f}, 0.0f, discrete)); // 1 step
        addParameter(new Parameter({"five", 1}, "five", {0.0f, 4.0f, 1.0f}, 0.0f, discrete));
        // With an interval of 1 the step count is the end of the range plus one: 5 for five, 4095
        // here and 4096 for many, the first count that is no longer rounded. The processor owns
        // the parameters once they are added.
        addParameter(new Parameter({"most", 1}, "most", {0.0f, 4094.0f, 1.0f}, 0.0f, discrete));
        addParameter(new Parameter({"many", 1}, "many", {0.0f, 4095.0f, 1.0f}, 0.0f, discrete));
        addParameter(new Parameter({"stepped", 1}, "stepped", {0.0f, 4.0f, 1.0f}, 0.0f)); // not discrete
    }

    const juce::String getName() const override { return "steps"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
};

// Returns -1 for an ID without a lane. quantiseValue accepts -1 and merely clamps, so a mistyped
// ID can go unnoticed unless the caller checks the index first.
int laneOf(const AutoRec& rec, const juce::String& id)
{
    for (int index = 0; index < rec.getNumLanes(); ++index)
        if (rec.lanes[static_cast<size_t>(index)].param->paramID == id)
            return index;
    return -1;
}
} // namespace

TEST(AutoRecLanes, EvaluatesShapesStepsAndEdges)
{
    struct Case
    {
        const char* what;
        Points points;
        // Holds each point's value until the next one and ignores the shapes, as a switch or a
        // choice needs.
        bool steps;
        double at;
        float expected;
    };
    // Two points at beat 2 make a jump. The line runs from 0.0 to 0.2 before it and from 0.8 to
    // 1.0 after it, which gives 0.15 at 1.5 and 0.9 at 3.
    const Points jump{{0.0, 0.0f, 0.0f}, {2.0, 0.2f, 0.0f}, {2.0, 0.8f, 0.0f}, {4.0, 1.0f, 0.0f}};
    // Here the jump is at the very start. Up to and including beat 1 the first point counts; after
    // it the line runs from 0.6 to 1.0, so 1.5 gives 0.8.
    const Points leadingPair{{1.0, 0.3f, 0.0f}, {1.0, 0.6f, 0.0f}, {2.0, 1.0f, 0.0f}};
    // The first segment is too short to divide by its length, so halfway through it the value is
    // still 0 and not 0.5.
    const Points tiny{{0.0, 0.0f, 0.0f}, {1e-10, 1.0f, 0.0f}, {1.0, 1.0f, 0.0f}};
    const Points stepped{{0.0, 0.2f, 0.0f}, {1.0, 0.8f, 0.0f}};
    const Points peak{{0.0, 0.0f, 0.0f}, {1.0, 1.0f, 0.0f}, {2.0, 0.0f, 0.0f}};
    const Points single{{1.0, 0.7f, 0.0f}};

    // Shapes below 1.5 are bends: 0.5 gives t^3, and 1 or more gives t^5, so 0.5 becomes 0.03125.
    // Negative bends mirror the curve. Shapes from 1.5 to below 4.5 act as the nearest of 2, 3 and
    // 4, S-curves with exponents 0.5, 2 and 8. Their first half is 0.5 * (2t)^e: at t = 0.25,
    // shape 3 gives 0.5 * 0.5^2 = 0.125 and shape 4 gives 0.5 * 0.5^8 = 0.001953125. The second
    // half mirrors the first. From 4.5 on, the left value holds.
    const std::vector<Case> cases{
        {"no point gives 0", {}, false, 1.0, 0.0f},
        {"one point before it", single, false, 0.0, 0.7f},
        {"one point after it", single, false, 9.0, 0.7f},
        {"straight line", segment(0.0f), false, 0.25, 0.25f},
        {"tiny bend is straight", segment(0.00005f), false, 0.25, 0.25f},
        {"bend 0.5 is t^3", segment(0.5f), false, 0.5, 0.125f},
        {"bend -0.5 is 1-(1-t)^3", segment(-0.5f), false, 0.5, 0.875f},
        {"bend above 1 acts as 1", segment(1.2f), false, 0.5, 0.03125f},
        {"just below 1.5 is still a curve", segment(1.49f), false, 0.5, 0.03125f},
        {"1.5 starts the S-curves (exponent 0.5)", segment(1.5f), false, 0.25, 0.35355339f},
        {"plain S first half", segment(3.0f), false, 0.25, 0.125f},
        {"plain S second half", segment(3.0f), false, 0.75, 0.875f},
        {"shape 2 has exponent 0.5", segment(2.0f), false, 0.25, 0.35355339f},
        {"shape 4.4 acts as 4", segment(4.4f), false, 0.25, 0.001953125f},
        {"4.49 is still an S", segment(4.49f), false, 0.25, 0.001953125f},
        {"4.5 holds", segment(4.5f), false, 0.9, 0.0f},
        {"5 holds", segment(5.0f), false, 0.99, 0.0f},
        {"on a point starts its segment", peak, false, 1.0, 1.0f},
        {"before a jump ends on the first", jump, false, 1.5, 0.15f},
        {"at the jump takes the second", jump, false, 2.0, 0.8f},
        {"after the jump runs from the second", jump, false, 3.0, 0.9f},
        {"leading pair gives the first up to its time", leadingPair, false, 1.0, 0.3f},
        {"leading pair runs from the second after it", leadingPair, false, 1.5, 0.8f},
        {"segment shorter than 1e-9 keeps its left value", tiny, false, 5e-11, 0.0f},
        {"steps keep the left value", stepped, true, 0.99, 0.2f},
        {"steps before the first point", stepped, true, -1.0, 0.2f},
        {"steps after the last point", stepped, true, 3.0, 0.8f},
    };

    for (const auto& c : cases)
        EXPECT_NEAR(evalLane(c.points, c.steps, c.at), c.expected, 1e-6f) << c.what;
}

TEST(AutoRecLanes, PositionThatIsNoNumberReadsTheLastPoint)
{
    // A point left just past the end (still in the vector's storage) makes a read beyond the last
    // point show up as a value between the two.
    Points points{{0.0, 0.0f, 0.0f}, {1.0, 1.0f, 0.0f}, {3.0, 0.5f, 0.0f}};
    points.pop_back();
    // Each ordered comparison with NaN is false, so a search for the position can run to the end
    // of the list. Both modes must then give the last point's 1.0.
    for (const bool steps : {false, true})
        EXPECT_EQ(evalLane(points, steps, std::nan("")), 1.0f) << steps;
}

TEST(AutoRecLanes, QuantisesBooleansAndEchoDivisions)
{
    KorvaneProcessor processor;
    auto& rec = *processor.getAutoRec();
    const int toggle = laneOf(rec, "rev_on");
    const int division = laneOf(rec, "dly_time"); // nine choices: steps of 1/8
    const int level = laneOf(rec, "rev_mix");
    // A lane of -1 would only clamp, and some cases below would pass without testing any rounding.
    ASSERT_GE(toggle, 0);
    ASSERT_GE(division, 0);
    ASSERT_GE(level, 0);

    struct Case
    {
        int lane;
        float value;
        float expected;
    };
    // Values are clamped first and then rounded to the nearest step, with halves going up: 0.1875
    // is 1.5 eighths and becomes 2/8, and 0.3125 is 2.5 eighths and becomes 3/8. A continuous
    // parameter, or an index outside the lanes, is only clamped.
    const std::vector<Case> cases{
        {toggle, 0.4999f, 0.0f}, {toggle, 0.5f, 1.0f},       {toggle, -3.0f, 0.0f},
        {division, 0.3f, 0.25f}, {division, 0.1875f, 0.25f}, {division, 0.3125f, 0.375f},
        {division, 1.4f, 1.0f},  {level, 0.37f, 0.37f},      {level, -0.2f, 0.0f},
        {level, 1.3f, 1.0f},     {-1, 1.7f, 1.0f},           {rec.getNumLanes(), 0.42f, 0.42f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(rec.quantiseValue(c.lane, c.value), c.expected) << c.lane << " @ " << c.value;
}

TEST(AutoRecLanes, QuantisesDiscreteParametersOfTwoTo4095Steps)
{
    StepsProcessor processor;
    // The recorder is declared after the processor it refers to, so it is destroyed first. The
    // callback answers true for each ID, so no parameter is turned down.
    AutoRec rec(processor, [](const juce::String&) { return true; });
    struct Case
    {
        const char* id;
        float value;
        float expected;
    };
    // Rounding uses steps minus one: 0.3 * 4 = 1.2 gives 1/4, 0.375 * 4 = 1.5 gives 2/4, and 0.3 *
    // 4094 = 1228.2 gives 1228/4094. The other three stay at 0.3: many has too many steps, one
    // would have to divide by zero, and stepped is not marked as discrete.
    const std::vector<Case> cases{
        {"five", 0.3f, 0.25f}, {"five", 0.375f, 0.5f}, {"most", 0.3f, 1228.0f / 4094.0f},
        {"many", 0.3f, 0.3f},  {"one", 0.3f, 0.3f},    {"stepped", 0.3f, 0.3f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(rec.quantiseValue(laneOf(rec, c.id), c.value), c.expected) << c.id << " @ " << c.value;
}

TEST(AutoRecLanes, PointIsOneSixteenByteRecord)
{
    AutoRec::Point point{1.5, 0.25f, 3.0f};
    unsigned char bytes[sizeof(point)];
    std::memcpy(bytes, &point, sizeof(point));
    double time = 0.0;
    float value = 0.0f, shape = 0.0f;
    // Time takes bytes 0 to 7, value 8 to 11 and shape 12 to 15, with no padding. Reordering the
    // fields or changing a type breaks this layout.
    std::memcpy(&time, bytes, 8);
    std::memcpy(&value, bytes + 8, 4);
    std::memcpy(&shape, bytes + 12, 4);
    EXPECT_EQ(sizeof(point), 16u);
    EXPECT_EQ(time, 1.5);
    EXPECT_EQ(value, 0.25f);
    EXPECT_EQ(shape, 3.0f);
}
