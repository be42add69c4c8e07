#include "processor/FactoryPresets.h"

const std::vector<FactoryPreset>& korvaneFactoryPresets()
{
    // clang-format off
    static const std::vector<FactoryPreset> table {
        { "Signature",     "Signature",      {} },
        { "Close Mic",     "Micro Proche",   { { "rev_mix", 0.06f }, { "space_on", 0.0f }, { "dly_mix", 0.12f } } },
        { "Slapback",      "Slapback",       { { "rev_mix", 0.16f }, { "rev_time", 1.1f }, { "rev_pre", 10.0f },
                                               { "dly_time", 6.0f }, { "dly_mix", 0.26f }, { "dly_fb", 0.1f } } },
        { "Garage Slap",   "Écho de Garage", { { "dly_time", 0.0f }, { "dly_mix", 0.22f }, { "dly_fb", 0.12f },
                                               { "rev_time", 2.8f } } },
        { "Drill Lead",    "Lead Drill",     { { "rev_mix", 0.2f }, { "rev_time", 1.9f }, { "rev_pre", 50.0f },
                                               { "rev_duck", 16.0f }, { "rev_lowcut", 400.0f }, { "dly_time", 1.0f },
                                               { "dly_fb", 0.3f }, { "dly_mix", 0.16f } } },
        { "Live Stage",    "Scène Live",     { { "rev_time", 1.0f }, { "rev_mix", 0.2f } } },
        { "Dark Echo",     "Écho Sombre",    { { "dly_time", 1.0f }, { "dly_mix", 0.22f }, { "dly_fb", 0.22f },
                                               { "dly_spread", 0.4f }, { "dly_tone", 2600.0f } } },
        { "Ping-Pong",     "Ping-Pong",      { { "dly_time", 2.0f }, { "dly_mix", 0.3f }, { "dly_fb", 0.36f },
                                               { "dly_spread", 0.85f }, { "dly_width", 0.3f } } },
        { "Canyon",        "Canyon",         { { "dly_mix", 0.26f }, { "dly_fb", 0.38f }, { "rev_time", 5.0f },
                                               { "rev_mix", 0.36f } } },
        { "Ambient Float", "Nappe Aérienne", { { "rev_mix", 0.26f }, { "rev_time", 4.5f }, { "rev_pre", 100.0f },
                                               { "rev_duck", 12.0f }, { "dly_mix", 0.2f }, { "dly_fb", 0.35f },
                                               { "space_time", 3.5f } } },
        { "Reverb Only",   "Réverbe Seule",  { { "dly_on", 0.0f }, { "space_on", 0.0f } } },
    };
    // clang-format on
    return table;
}
