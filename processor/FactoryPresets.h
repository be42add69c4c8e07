#pragma once

#include <vector>

// One factory preset: the values that differ from the defaults, as plain values in each
// parameter's unit (a switch is 0 or 1, "dly_time" the index of its choice).
struct FactoryPreset
{
    struct Value
    {
        const char* id;
        float value;
    };

    const char* englishName;
    const char* frenchName;
    std::vector<Value> values;
    bool hidden = false;
};

// The product's eleven factory presets, built once and shared by every instance.
const std::vector<FactoryPreset>& korvaneFactoryPresets();
