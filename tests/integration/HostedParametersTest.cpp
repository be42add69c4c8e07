// The 41 host parameters as a VST3 host sees them: order, names, defaults and texts.

#include "integration/HostedSession.h"

#include <cmath>

namespace
{
// Checks the hosted instance's parameter list against one fixed table, row by row. A row holds the
// plain range, the default, an optional centre and the exact texts; expectedNormalised turns the
// plain default into the host's 0..1 value, and the kind decides which extra checks a row gets.
// The first test walks the table and the host's list with one shared index, so moving a row
// changes what is tested. The second test opens its own instance and reads the texts of the one
// choice parameter.
enum class Kind
{
    // The only kind that can be skewed, and the only one whose default text is parsed back into a
    // value.
    range,
    pct,
    toggle,
    // The plain value is an index counted from 0, so a max of 8 means nine entries.
    choice
};

// Row n is compared with the host's parameter n, so the position in the table is part of the
// expectation.
struct ParameterCase
{
    const char* id;
    const char* name;
    Kind kind;
    // Plain units, not the host's 0..1. For a choice they are indices: the default 3 of dly_time
    // is its fourth entry, "1/4".
    float min, max, defaultValue;
    float centre;            // skewed ranges: the value at normalised 0.5 (0 = none)
    const char* defaultText; // exactly what the host reads, trailing spaces included
    const char* centreText;  // the text at normalised 0.5 for skewed or symmetric ranges, else ""
};

// clang-format off
const ParameterCase parameterCases[] = {
    { "voix_hz",     "Voice (Hz)",             Kind::range,  60,    800,   196.6f, 200,  "196.6 Hz", "200.0 Hz" },
    { "bypass",      "Bypass",                 Kind::toggle, 0,     1,     0,      0,    "Off",      "" },
    { "duck",        "Duck",                   Kind::toggle, 0,     1,     0,      0,    "Off",      "" },
    { "duck_depth",  "Duck depth",             Kind::pct,    0,     1,     0.6f,   0,    "60 %",     "" },
    { "rev_on",      "Reverb on",              Kind::toggle, 0,     1,     1,      0,    "On",       "" },
    { "rev_mix",     "Reverb",                 Kind::pct,    0,     1,     0.31f,  0,    "31 %",     "" },
    { "rev_time",    "Reverb time",            Kind::range,  0.3f,  6,     1.8f,   1.8f, "1.80 s",   "1.80 s" },
    { "rev_hf",      "Reverb tone",            Kind::range,  2000,  16000, 9460,   0,    "9460 Hz",  "" },
    { "rev_pre",     "Pre-delay",              Kind::range,  0,     120,   40,     0,    "40 ms",    "" },
    { "rev_duck",    "Reverb duck",            Kind::range,  0,     18,    10.5f,  0,    "10.5 dB",  "" },
    { "rev_size",    "Reverb size",            Kind::range,  0.3f,  1.6f,  0.55f,  0,    "0.55 ",    "" },
    { "rev_lowcut",  "Reverb low cut",         Kind::range,  60,    800,   150,    300,  "150 Hz",   "300 Hz" },
    { "rev_mod",     "Reverb movement",        Kind::pct,    0,     1,     0.4f,   0,    "40 %",     "" },
    { "rev_clear",   "Reverb clarity",         Kind::pct,    0,     1,     0.64f,  0,    "64 %",     "" },
    { "rev_l1",      "Reverb short",           Kind::pct,    0,     1,     0,      0,    "0 %",      "" },
    { "rev_l2",      "Reverb plate",           Kind::pct,    0,     1,     0,      0,    "0 %",      "" },
    { "rev_l3",      "Reverb hall",            Kind::pct,    0,     1,     0.02f,  0,    "2 %",      "" },
    { "rev_l4",      "Reverb lush",            Kind::pct,    0,     1,     0.06f,  0,    "6 %",      "" },
    { "rev_front",   "Reverb layers up front", Kind::toggle, 0,     1,     1,      0,    "On",       "" },
    { "rev_soft",    "Reverb natural tone",    Kind::toggle, 0,     1,     1,      0,    "On",       "" },
    { "dly_on",      "Echo on",                Kind::toggle, 0,     1,     1,      0,    "On",       "" },
    { "dly_mix",     "Echo",                   Kind::pct,    0,     1,     0.27f,  0,    "27 %",     "" },
    { "dly_time",    "Echo time",              Kind::choice, 0,     8,     3,      0,    "1/4",      "" },
    { "dly_fb",      "Echo repeats",           Kind::pct,    0,     1,     0.3f,   0,    "30 %",     "" },
    { "dly_tone",    "Echo tone",              Kind::range,  1500,  12000, 4200,   4200, "4200 Hz",  "4200 Hz" },
    { "dly_lowcut",  "Echo low cut",           Kind::range,  20,    800,   280,    250,  "280 Hz",   "250 Hz" },
    { "dly_duck",    "Echo duck",              Kind::range,  0,     18,    13,     0,    "13.0 dB",  "" },
    { "dly_width",   "Echo width",             Kind::pct,    0,     1,     0,      0,    "0 %",      "" },
    { "dly_spread",  "Echo ping-pong",         Kind::pct,    0,     1,     0,      0,    "0 %",      "" },
    { "space_on",    "Space on",               Kind::toggle, 0,     1,     1,      0,    "On",       "" },
    { "space_level", "Space level",            Kind::range,  -30,   6,     -6.7f,  0,    "-6.7 dB",  "0.0 dB" },
    { "space_duck",  "Space duck",             Kind::pct,    0,     1,     1,      0,    "100 %",    "" },
    { "space_time",  "Space time",             Kind::range,  0.5f,  8,     2.6f,   2.5f, "2.60 s",   "2.50 s" },
    { "space_size",  "Space size",             Kind::range,  0.3f,  1.6f,  0.9f,   0,    "0.90 ",    "" },
    { "space_hp",    "Space low cut",          Kind::range,  60,    800,   250,    250,  "250 Hz",   "250 Hz" },
    { "space_lp",    "Space high cut",         Kind::range,  2000,  16000, 5500,   0,    "5500 Hz",  "" },
    { "space_pre",   "Space pre-delay",        Kind::range,  0,     150,   20,     0,    "20 ms",    "" },
    { "space_mod",   "Space movement",         Kind::pct,    0,     1,     0.6f,   0,    "60 %",     "" },
    { "space_width", "Space width",            Kind::range,  0,     150,   100,    0,    "100 %",    "" },
    { "mix",         "Mix",                    Kind::pct,    0,     1,     1,      0,    "100 %",    "" },
    { "sortie",      "Output",                 Kind::range,  -12,   12,    0,      0,    "0.0 dB",   "0.0 dB" },
};
// clang-format on

// Where a plain value sits on the host's 0..1 scale: the range skewed so that a centre strictly
// inside it lands on 0.5, linear otherwise.
double expectedNormalised(const ParameterCase& row)
{
    // The linear position comes first: dly_time gives (3 - 0) / (8 - 0) = 0.375. The division
    // needs max above min, which holds in every row.
    const double proportion = (row.defaultValue - row.min) / (row.max - row.min);
    // A centre of 0 counts as none only where 0 is not strictly inside the range, as in 0..120. In
    // space_level, -30..6, it is inside, so 0 dB is a real centre. The strict comparisons also
    // keep the line below from taking the logarithm of 0, or of 1, which would divide by zero.
    if (row.kind != Kind::range || !(row.min < row.centre && row.centre < row.max))
        return proportion;
    // Solves c^skew = 0.5, where c is the centre's linear position. For voix_hz c is 140 / 740,
    // about 0.189, so the skew is about 0.416 and the default's 0.185 becomes about 0.495. For
    // sortie c is 0.5 and the skew 1, which leaves the range linear.
    const double skew = std::log(0.5) / std::log((row.centre - row.min) / (row.max - row.min));
    return std::pow(proportion, skew);
}
} // namespace

TEST(HostedParameters, FortyOneInOrderWithTheirNamesDefaultsAndTexts)
{
    auto session = integration::openHosted();
    ASSERT_NE(session, nullptr);
    const auto& parameters = session->getInstance().getParameters();
    // Must stop the test on a mismatch, because the loop below indexes the table by the host's
    // count.
    ASSERT_EQ(parameters.size(), static_cast<int>(std::size(parameterCases)));

    for (int index = 0; index < parameters.size(); ++index)
    {
        const auto& row = parameterCases[index];
        SCOPED_TRACE(row.id);
        auto* parameter = parameters[index];

        // Compares pointers: looking the id up must lead to the very object that sits at this
        // index.
        EXPECT_EQ(session->findParameter(row.id), parameter) << "host id order";
        EXPECT_EQ(parameter->getName(128), row.name);
        EXPECT_NEAR(parameter->getDefaultValue(), expectedNormalised(row), 1.0e-5);
        EXPECT_EQ(parameter->getText(parameter->getDefaultValue(), 128), juce::String::fromUTF8(row.defaultText));
        EXPECT_NEAR(parameter->getValue(), parameter->getDefaultValue(), 1.0e-6) << "starts at its default";

        // A range reads its own text back as the plain value (JUCE's text-to-value for floats).
        if (row.kind == Kind::range)
        {
            // Works because each range default prints without losing digits, such as 196.6 as
            // "196.6 Hz"; a default finer than its text could land outside the tolerance.
            EXPECT_NEAR(parameter->getValueForText(row.defaultText), expectedNormalised(row), 1.0e-4);
        }

        // An empty text skips the midpoint checks. The first character is read directly, so a row
        // needs "" here and not a null pointer.
        if (*row.centreText != 0)
        {
            EXPECT_EQ(parameter->getText(0.5f, 128), row.centreText);
            EXPECT_NEAR(parameter->getValueForText(row.centreText), 0.5, 1.0e-4);
        }

        const bool discrete = row.kind == Kind::toggle || row.kind == Kind::choice;
        EXPECT_EQ(parameter->isDiscrete(), discrete);
        if (discrete)
        {
            // The plain values run from 0 to max, which makes 2 steps for a toggle and 9 for
            // dly_time.
            EXPECT_EQ(parameter->getNumSteps(), static_cast<int>(row.max) + 1);
        }
    }
}

TEST(HostedParameters, EchoTimeOffersTheNineDivisionsInOrder)
{
    auto session = integration::openHosted();
    ASSERT_NE(session, nullptr);
    auto* echoTime = session->findParameter("dly_time");
    ASSERT_NE(echoTime, nullptr);

    // The position is the plain value of the choice, so "1/2" is 5 and the triplets follow it
    // instead of being sorted by length.
    const char* divisions[] = {"1/16", "1/8",         "1/8 dotted",  "1/4",         "1/4 dotted",
                               "1/2",  "1/8 triplet", "1/4 triplet", "1/16 triplet"};
    // Nine entries leave eight gaps on the 0..1 scale, so index 3 is asked for at 3 / 8 = 0.375
    // and index 8 at exactly 1.
    for (int index = 0; index < 9; ++index)
        EXPECT_EQ(echoTime->getText(static_cast<float>(index) / 8.0f, 128), divisions[index]);
}
