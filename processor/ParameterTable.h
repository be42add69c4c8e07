#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// The product's 41 host parameters, in host order: the one table that the layout, the audio
// thread's look-ups, the engine settings' change rule, the automation recorder and the preset,
// undo and A/B rules all read. Ids, names, order, ranges and texts are what hosts and saved
// projects know the plug-in by: they never change.

// A parameter, by its place in the table (and so in the host's parameter list).
enum class ParamId : std::uint8_t
{
    voixHz,
    bypass,
    duck,
    duckDepth,
    revOn,
    revMix,
    revTime,
    revHf,
    revPre,
    revDuck,
    revSize,
    revLowCut,
    revMod,
    revClear,
    revL1,
    revL2,
    revL3,
    revL4,
    revFront,
    revSoft,
    dlyOn,
    dlyMix,
    dlyTime,
    dlyFb,
    dlyTone,
    dlyLowCut,
    dlyDuck,
    dlyWidth,
    dlySpread,
    spaceOn,
    spaceLevel,
    spaceDuck,
    spaceTime,
    spaceSize,
    spaceHp,
    spaceLp,
    spacePre,
    spaceMod,
    spaceWidth,
    mix,
    sortie
};

enum class ParamKind : std::uint8_t
{
    range,     // skewed around a centre, shown with its unit
    pct,       // 0..1 shown as a whole percentage
    toggle,    // a switch that starts on
    offSwitch, // a switch that starts off
    division   // the echo's note division, a choice
};

// What the rules of the rest of the product say about a parameter.
namespace ParamFlag
{
enum : std::uint32_t
{
    watched = 1u << 0,              // a change recomputes the engine settings
    recordable = 1u << 1,           // the automation recorder records and plays it
    keptByFactoryPresets = 1u << 2, // selecting a factory preset leaves it alone
    ignoredByUndo = 1u << 3,        // bound to the project: no step of the undo history on its own
    leftOutOfUserPresets = 1u << 4, // not written into a saved or exported user preset
    keptByAbSwitch = 1u << 5,       // switching between A and B leaves it alone
    common = 1u << 6                // one of the maker's processor base, built by the base
};
}

struct ParamSpec
{
    ParamId param;
    const char* id;
    const char* name;
    ParamKind kind;
    float min, max, defaultValue;
    const char* unit;
    int decimals;
    float centre;
    std::uint32_t flags;

    constexpr bool has(std::uint32_t flag) const noexcept { return (flags & flag) != 0; }
};

namespace params
{
constexpr std::uint32_t W = ParamFlag::watched, R = ParamFlag::recordable;
// The four that belong to the session rather than to a sound.
constexpr std::uint32_t session =
    ParamFlag::keptByFactoryPresets | ParamFlag::ignoredByUndo | ParamFlag::leftOutOfUserPresets | ParamFlag::common;

using K = ParamKind;
using P = ParamId;

// clang-format off
inline constexpr std::array<ParamSpec, 41> table{{
    { P::voixHz,     "voix_hz",     "Voice (Hz)",             K::range,     60.0f,   800.0f,   196.6f,  "Hz", 1, 200.0f,  session },
    { P::bypass,     "bypass",      "Bypass",                 K::offSwitch, 0.0f,    1.0f,     0.0f,    "",   0, 0.0f,    session | ParamFlag::keptByAbSwitch },
    { P::duck,       "duck",        "Duck",                   K::offSwitch, 0.0f,    1.0f,     0.0f,    "",   0, 0.0f,    session },
    { P::duckDepth,  "duck_depth",  "Duck depth",             K::pct,       0.0f,    1.0f,     0.6f,    "",   0, 0.0f,    session },
    { P::revOn,      "rev_on",      "Reverb on",              K::toggle,    0.0f,    1.0f,     1.0f,    "",   0, 0.0f,    R },
    { P::revMix,     "rev_mix",     "Reverb",                 K::pct,       0.0f,    1.0f,     0.31f,   "",   0, 0.0f,    R },
    { P::revTime,    "rev_time",    "Reverb time",            K::range,     0.3f,    6.0f,     1.8f,    "s",  2, 1.8f,    R | W },
    { P::revHf,      "rev_hf",      "Reverb tone",            K::range,     2000.0f, 16000.0f, 9460.0f, "Hz", 0, 0.0f,    R | W },
    { P::revPre,     "rev_pre",     "Pre-delay",              K::range,     0.0f,    120.0f,   40.0f,   "ms", 0, 0.0f,    R | W },
    { P::revDuck,    "rev_duck",    "Reverb duck",            K::range,     0.0f,    18.0f,    10.5f,   "dB", 1, 0.0f,    R },
    { P::revSize,    "rev_size",    "Reverb size",            K::range,     0.3f,    1.6f,     0.55f,   "",   2, 0.0f,    R | W },
    { P::revLowCut,  "rev_lowcut",  "Reverb low cut",         K::range,     60.0f,   800.0f,   150.0f,  "Hz", 0, 300.0f,  R | W },
    { P::revMod,     "rev_mod",     "Reverb movement",        K::pct,       0.0f,    1.0f,     0.4f,    "",   0, 0.0f,    R | W },
    { P::revClear,   "rev_clear",   "Reverb clarity",         K::pct,       0.0f,    1.0f,     0.64f,   "",   0, 0.0f,    R },
    { P::revL1,      "rev_l1",      "Reverb short",           K::pct,       0.0f,    1.0f,     0.0f,    "",   0, 0.0f,    R },
    { P::revL2,      "rev_l2",      "Reverb plate",           K::pct,       0.0f,    1.0f,     0.0f,    "",   0, 0.0f,    R },
    { P::revL3,      "rev_l3",      "Reverb hall",            K::pct,       0.0f,    1.0f,     0.02f,   "",   0, 0.0f,    R },
    { P::revL4,      "rev_l4",      "Reverb lush",            K::pct,       0.0f,    1.0f,     0.06f,   "",   0, 0.0f,    R },
    { P::revFront,   "rev_front",   "Reverb layers up front", K::toggle,    0.0f,    1.0f,     1.0f,    "",   0, 0.0f,    R | W },
    { P::revSoft,    "rev_soft",    "Reverb natural tone",    K::toggle,    0.0f,    1.0f,     1.0f,    "",   0, 0.0f,    R | W },
    { P::dlyOn,      "dly_on",      "Echo on",                K::toggle,    0.0f,    1.0f,     1.0f,    "",   0, 0.0f,    R },
    { P::dlyMix,     "dly_mix",     "Echo",                   K::pct,       0.0f,    1.0f,     0.27f,   "",   0, 0.0f,    R },
    { P::dlyTime,    "dly_time",    "Echo time",              K::division,  0.0f,    8.0f,     3.0f,    "",   0, 0.0f,    R },
    { P::dlyFb,      "dly_fb",      "Echo repeats",           K::pct,       0.0f,    1.0f,     0.3f,    "",   0, 0.0f,    R },
    { P::dlyTone,    "dly_tone",    "Echo tone",              K::range,     1500.0f, 12000.0f, 4200.0f, "Hz", 0, 4200.0f, R | W },
    { P::dlyLowCut,  "dly_lowcut",  "Echo low cut",           K::range,     20.0f,   800.0f,   280.0f,  "Hz", 0, 250.0f,  R | W },
    { P::dlyDuck,    "dly_duck",    "Echo duck",              K::range,     0.0f,    18.0f,    13.0f,   "dB", 1, 0.0f,    R | W },
    { P::dlyWidth,   "dly_width",   "Echo width",             K::pct,       0.0f,    1.0f,     0.0f,    "",   0, 0.0f,    R | W },
    { P::dlySpread,  "dly_spread",  "Echo ping-pong",         K::pct,       0.0f,    1.0f,     0.0f,    "",   0, 0.0f,    R | W },
    { P::spaceOn,    "space_on",    "Space on",               K::toggle,    0.0f,    1.0f,     1.0f,    "",   0, 0.0f,    R },
    { P::spaceLevel, "space_level", "Space level",            K::range,     -30.0f,  6.0f,     -6.7f,   "dB", 1, 0.0f,    R },
    { P::spaceDuck,  "space_duck",  "Space duck",             K::pct,       0.0f,    1.0f,     1.0f,    "",   0, 0.0f,    R | W },
    { P::spaceTime,  "space_time",  "Space time",             K::range,     0.5f,    8.0f,     2.6f,    "s",  2, 2.5f,    R | W },
    { P::spaceSize,  "space_size",  "Space size",             K::range,     0.3f,    1.6f,     0.9f,    "",   2, 0.0f,    R | W },
    { P::spaceHp,    "space_hp",    "Space low cut",          K::range,     60.0f,   800.0f,   250.0f,  "Hz", 0, 250.0f,  R | W },
    { P::spaceLp,    "space_lp",    "Space high cut",         K::range,     2000.0f, 16000.0f, 5500.0f, "Hz", 0, 0.0f,    R | W },
    { P::spacePre,   "space_pre",   "Space pre-delay",        K::range,     0.0f,    150.0f,   20.0f,   "ms", 0, 0.0f,    R | W },
    { P::spaceMod,   "space_mod",   "Space movement",         K::pct,       0.0f,    1.0f,     0.6f,    "",   0, 0.0f,    R | W },
    { P::spaceWidth, "space_width", "Space width",            K::range,     0.0f,    150.0f,   100.0f,  "%",  0, 0.0f,    R },
    { P::mix,        "mix",         "Mix",                    K::pct,       0.0f,    1.0f,     1.0f,    "",   0, 0.0f,    R },
    { P::sortie,     "sortie",      "Output",                 K::range,     -12.0f,  12.0f,    0.0f,    "dB", 1, 0.0f,    R },
}};
// clang-format on

constexpr std::size_t count = table.size();

constexpr std::size_t indexOf(ParamId param) noexcept
{
    return static_cast<std::size_t>(param);
}

constexpr const ParamSpec& spec(ParamId param) noexcept
{
    return table[indexOf(param)];
}

constexpr const char* id(ParamId param) noexcept
{
    return spec(param).id;
}

// How many parameters carry a flag.
constexpr std::size_t countWith(std::uint32_t flag) noexcept
{
    std::size_t n = 0;
    for (const auto& row : table)
        n += row.has(flag) ? 1 : 0;
    return n;
}

// The parameters that carry a flag, in table order.
template <std::uint32_t flag> constexpr std::array<ParamId, countWith(flag)> allWith() noexcept
{
    std::array<ParamId, countWith(flag)> result{};
    std::size_t n = 0;
    for (const auto& row : table)
        if (row.has(flag))
            result[n++] = row.param;
    return result;
}

// The parameter with this string id, if the product has one.
std::optional<ParamId> find(const juce::String& id) noexcept;

// Whether the parameter with this string id carries the flag; false for an id the product does
// not have.
bool has(const juce::String& id, std::uint32_t flag) noexcept;

// The choices of "dly_time", in index order.
const juce::StringArray& echoDivisions();
} // namespace params
