#include "processor/KorvaneProcessor.h"
#include "processor/ParameterFactories.h"

namespace
{
enum class Kind
{
    range,
    pct,
    toggle,
    division
};

// The product's own parameters, in host order (after the four common ones of the base).
struct ParameterRow
{
    const char* id;
    const char* name;
    Kind kind;
    float min = 0.0f, max = 1.0f, defaultValue = 1.0f;
    const char* unit = "";
    int decimals = 0;
    float centre = 0.0f;
};

// clang-format off
const ParameterRow productRows[] = {
    { "rev_on",     "Reverb on",              Kind::toggle },
    { "rev_mix",    "Reverb",                 Kind::pct,   0.0f,    1.0f,     0.31f },
    { "rev_time",   "Reverb time",            Kind::range, 0.3f,    6.0f,     1.8f,   "s",  2, 1.8f },
    { "rev_hf",     "Reverb tone",            Kind::range, 2000.0f, 16000.0f, 9460.0f, "Hz", 0, 0.0f },
    { "rev_pre",    "Pre-delay",              Kind::range, 0.0f,    120.0f,   40.0f,  "ms", 0, 0.0f },
    { "rev_duck",   "Reverb duck",            Kind::range, 0.0f,    18.0f,    10.5f,  "dB", 1, 0.0f },
    { "rev_size",   "Reverb size",            Kind::range, 0.3f,    1.6f,     0.55f,  "",   2, 0.0f },
    { "rev_lowcut", "Reverb low cut",         Kind::range, 60.0f,   800.0f,   150.0f, "Hz", 0, 300.0f },
    { "rev_mod",    "Reverb movement",        Kind::pct,   0.0f,    1.0f,     0.4f },
    { "rev_clear",  "Reverb clarity",         Kind::pct,   0.0f,    1.0f,     0.64f },
    { "rev_l1",     "Reverb short",           Kind::pct,   0.0f,    1.0f,     0.0f },
    { "rev_l2",     "Reverb plate",           Kind::pct,   0.0f,    1.0f,     0.0f },
    { "rev_l3",     "Reverb hall",            Kind::pct,   0.0f,    1.0f,     0.02f },
    { "rev_l4",     "Reverb lush",            Kind::pct,   0.0f,    1.0f,     0.06f },
    { "rev_front",  "Reverb layers up front", Kind::toggle },
    { "rev_soft",   "Reverb natural tone",    Kind::toggle },
    { "dly_on",     "Echo on",                Kind::toggle },
    { "dly_mix",    "Echo",                   Kind::pct,   0.0f,    1.0f,     0.27f },
    { "dly_time",   "Echo time",              Kind::division, 0.0f, 8.0f,     3.0f },
    { "dly_fb",      "Echo repeats",    Kind::pct,   0.0f,    1.0f,     0.3f },
    { "dly_tone",    "Echo tone",       Kind::range, 1500.0f, 12000.0f, 4200.0f, "Hz", 0, 4200.0f },
    { "dly_lowcut",  "Echo low cut",    Kind::range, 20.0f,   800.0f,   280.0f,  "Hz", 0, 250.0f },
    { "dly_duck",    "Echo duck",       Kind::range, 0.0f,    18.0f,    13.0f,   "dB", 1, 0.0f },
    { "dly_width",   "Echo width",      Kind::pct,   0.0f,    1.0f,     0.0f },
    { "dly_spread",  "Echo ping-pong",  Kind::pct,   0.0f,    1.0f,     0.0f },
    { "space_on",    "Space on",        Kind::toggle },
    { "space_level", "Space level",     Kind::range, -30.0f,  6.0f,     -6.7f,   "dB", 1, 0.0f },
    { "space_duck",  "Space duck",      Kind::pct,   0.0f,    1.0f,     1.0f },
    { "space_time",  "Space time",      Kind::range, 0.5f,    8.0f,     2.6f,    "s",  2, 2.5f },
    { "space_size",  "Space size",      Kind::range, 0.3f,    1.6f,     0.9f,    "",   2, 0.0f },
    { "space_hp",    "Space low cut",   Kind::range, 60.0f,   800.0f,   250.0f,  "Hz", 0, 250.0f },
    { "space_lp",    "Space high cut",  Kind::range, 2000.0f, 16000.0f, 5500.0f, "Hz", 0, 0.0f },
    { "space_pre",   "Space pre-delay", Kind::range, 0.0f,    150.0f,   20.0f,   "ms", 0, 0.0f },
    { "space_mod",   "Space movement",  Kind::pct,   0.0f,    1.0f,     0.6f },
    { "space_width", "Space width",     Kind::range, 0.0f,    150.0f,   100.0f,  "%",  0, 0.0f },
    { "mix",         "Mix",             Kind::pct,   0.0f,    1.0f,     1.0f },
    { "sortie",      "Output",          Kind::range, -12.0f,  12.0f,    0.0f,    "dB", 1, 0.0f },
};
// clang-format on

// The echo divisions, in index order; their lengths in beats belong to the echo unit.
const juce::StringArray echoDivisions{"1/16", "1/8",         "1/8 dotted",  "1/4",         "1/4 dotted",
                                      "1/2",  "1/8 triplet", "1/4 triplet", "1/16 triplet"};

void addRows(juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    for (const auto& rowRef : productRows)
    {
        const auto* row = &rowRef;
        switch (row->kind)
        {
        case Kind::division:
            layout.add(std::make_unique<juce::AudioParameterChoice>(
                juce::ParameterID{row->id, 1}, row->name, echoDivisions, static_cast<int>(row->defaultValue)));
            break;
        case Kind::toggle:
            layout.add(makeToggleParameter(row->id, row->name));
            break;
        case Kind::pct:
            layout.add(ombry::pct(row->id, row->name, row->defaultValue));
            break;
        case Kind::range:
            layout.add(ombry::range(row->id, row->name, row->min, row->max, row->defaultValue, row->unit, row->decimals,
                                    row->centre));
            break;
        }
    }
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout KorvaneProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    ombry::ProcessorBase::addCommonParameters(layout);
    addRows(layout);
    return layout;
}
