/*
 * Checks the parameter table at compile time, finds its rows by string id and turns them into host
 * parameters. createParameterLayout lets the processor base add the common rows, then passes each
 * remaining row to makeParameter, which picks the parameter type from the row's kind. The checks
 * on row order are what let the typed look-ups index the table directly and keep the host order
 * equal to the table order.
 */
#include "processor/KorvaneProcessor.h"
#include "processor/ParameterFactories.h"
#include "processor/ParameterTable.h"

namespace
{
// Every row is where its typed id says, so a look-up by id is a look-up by position.
constexpr bool rowsAreInIdOrder()
{
    for (std::size_t i = 0; i < params::table.size(); ++i)
        if (params::indexOf(params::table[i].param) != i)
            return false;
    return true;
}
static_assert(rowsAreInIdOrder(), "the parameter table's rows must follow the ParamId order");
static_assert(params::countWith(ParamFlag::watched) == 20, "twenty parameters recompute the engine settings");
static_assert(params::countWith(ParamFlag::common) == 4, "the processor base brings four parameters");

// The common rows come first: the base builds them, the product the rest.
constexpr bool commonRowsLead()
{
    // Both sides must agree for each row: with four common rows, indices 0 to 3 must carry the
    // flag and index 4 onwards must not.
    for (std::size_t i = 0; i < params::table.size(); ++i)
        if (params::table[i].has(ParamFlag::common) != (i < params::countWith(ParamFlag::common)))
            return false;
    return true;
}
static_assert(commonRowsLead(), "the processor base's parameters lead the table");
} // namespace

namespace params
{
std::optional<ParamId> find(const juce::String& id) noexcept
{
    for (const auto& row : table)
        if (id == row.id)
            return row.param;
    return std::nullopt;
}

bool has(const juce::String& id, std::uint32_t flag) noexcept
{
    // An unknown id stops at has_value, so the empty optional is never dereferenced.
    const auto param = find(id);
    return param.has_value() && spec(*param).has(flag);
}

// The position in this list is the parameter's value, so the order must hold: the table's default
// of 3 selects "1/4", and its maximum of 8 the last entry.
const juce::StringArray& echoDivisions()
{
    // Their lengths in beats belong to the echo unit.
    static const juce::StringArray divisions{"1/16", "1/8",         "1/8 dotted",  "1/4",         "1/4 dotted",
                                             "1/2",  "1/8 triplet", "1/4 triplet", "1/16 triplet"};
    return divisions;
}
} // namespace params

namespace ombry
{
std::unique_ptr<juce::RangedAudioParameter> makeParameter(const ParamSpec& row, float defaultValue)
{
    switch (row.kind)
    {
    case ParamKind::division:
        return std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{row.id, 1}, row.name,
                                                            params::echoDivisions(), static_cast<int>(defaultValue));
    // Both switch kinds ignore defaultValue; the kind alone decides whether the switch starts on
    // or off.
    case ParamKind::toggle:
        return makeToggleParameter(row.id, row.name);
    case ParamKind::offSwitch:
        return std::make_unique<juce::AudioParameterBool>(juce::ParameterID{row.id, 1}, row.name, false);
    case ParamKind::pct:
        return pct(row.id, row.name, defaultValue);
    case ParamKind::range:
        break;
    }
    return range(row.id, row.name, row.min, row.max, defaultValue, row.unit, row.decimals, row.centre);
}
} // namespace ombry

juce::AudioProcessorValueTreeState::ParameterLayout KorvaneProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    ombry::ProcessorBase::addCommonParameters(layout);
    // Common rows are skipped because the base has just added them; adding them again would
    // duplicate their ids.
    for (const auto& row : params::table)
        if (!row.has(ParamFlag::common))
            layout.add(ombry::makeParameter(row, row.defaultValue));
    return layout;
}
