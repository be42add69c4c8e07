/*
 * Supplies the presets as one constant table of sparse rows. Each row pairs an English and a
 * French name with parameter ids and values, and the ids are looked up through ParamId, so a
 * misspelled parameter does not compile. Nothing here applies a preset to a processor.
 */
#include "processor/FactoryPresets.h"

#include "processor/ParameterTable.h"

// The table is a function-local static: the first call builds it and allocates, concurrent first
// calls wait for that one build, and the reference stays good until static destruction. A
// parameter that a row leaves out counts as being at its default, so the empty Signature row is
// the defaults themselves. Reverb Only just sets dlyOn and spaceOn to 0, which isOn reads as off
// because it tests for more than 0.5. A dlyTime of 0 picks the first choice, not a zero delay.
const std::vector<FactoryPreset>& korvaneFactoryPresets()
{
    using params::id;
    using P = ParamId;
    // clang-format off
    static const std::vector<FactoryPreset> table {
        { "Signature",     "Signature",      {} },
        { "Close Mic",     "Micro Proche",   { { id(P::revMix), 0.06f }, { id(P::spaceOn), 0.0f }, { id(P::dlyMix), 0.12f } } },
        { "Slapback",      "Slapback",       { { id(P::revMix), 0.16f }, { id(P::revTime), 1.1f }, { id(P::revPre), 10.0f },
                                               { id(P::dlyTime), 6.0f }, { id(P::dlyMix), 0.26f }, { id(P::dlyFb), 0.1f } } },
        { "Garage Slap",   "Écho de Garage", { { id(P::dlyTime), 0.0f }, { id(P::dlyMix), 0.22f }, { id(P::dlyFb), 0.12f },
                                               { id(P::revTime), 2.8f } } },
        { "Drill Lead",    "Lead Drill",     { { id(P::revMix), 0.2f }, { id(P::revTime), 1.9f }, { id(P::revPre), 50.0f },
                                               { id(P::revDuck), 16.0f }, { id(P::revLowCut), 400.0f }, { id(P::dlyTime), 1.0f },
                                               { id(P::dlyFb), 0.3f }, { id(P::dlyMix), 0.16f } } },
        { "Live Stage",    "Scène Live",     { { id(P::revTime), 1.0f }, { id(P::revMix), 0.2f } } },
        { "Dark Echo",     "Écho Sombre",    { { id(P::dlyTime), 1.0f }, { id(P::dlyMix), 0.22f }, { id(P::dlyFb), 0.22f },
                                               { id(P::dlySpread), 0.4f }, { id(P::dlyTone), 2600.0f } } },
        { "Ping-Pong",     "Ping-Pong",      { { id(P::dlyTime), 2.0f }, { id(P::dlyMix), 0.3f }, { id(P::dlyFb), 0.36f },
                                               { id(P::dlySpread), 0.85f }, { id(P::dlyWidth), 0.3f } } },
        { "Canyon",        "Canyon",         { { id(P::dlyMix), 0.26f }, { id(P::dlyFb), 0.38f }, { id(P::revTime), 5.0f },
                                               { id(P::revMix), 0.36f } } },
        { "Ambient Float", "Nappe Aérienne", { { id(P::revMix), 0.26f }, { id(P::revTime), 4.5f }, { id(P::revPre), 100.0f },
                                               { id(P::revDuck), 12.0f }, { id(P::dlyMix), 0.2f }, { id(P::dlyFb), 0.35f },
                                               { id(P::spaceTime), 3.5f } } },
        { "Reverb Only",   "Réverbe Seule",  { { id(P::dlyOn), 0.0f }, { id(P::spaceOn), 0.0f } } },
    };
    // clang-format on
    return table;
}
