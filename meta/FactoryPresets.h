// The factory presets, the settings users reach for first: the LV2 bundle's presets.ttl and the
// .fxp files are both written from this table.
#pragma once

#include "Fernlow2Meta.h"

namespace fernlow2 {

struct FactoryPreset {
    const char* name;  // what hosts show (a .fxp holds at most 27 characters)
    const char* slug;  // the file name without .fxp, and the end of the LV2 preset's URI
    float values[kNumParams];
};

// Gains: 0 silences a band, 0.5 leaves it, 1 doubles it. The crossovers stay at their defaults.
constexpr FactoryPreset kFactoryPresets[] = {
    {"Flat", "flat", {0.5f, 0.75f, 0.5f, 0.25f, 0.5f}},
    {"Bass boost", "bass-boost", {0.5f, 0.75f, 0.5f, 0.25f, 0.8f}},
    {"Treble cut", "treble-cut", {0.25f, 0.75f, 0.5f, 0.25f, 0.5f}},
    {"Mid scoop", "mid-scoop", {0.5f, 0.75f, 0.3f, 0.25f, 0.5f}},
    {"Bass kill", "bass-kill", {0.5f, 0.75f, 0.5f, 0.25f, 0.0f}},
    {"Mid kill", "mid-kill", {0.5f, 0.75f, 0.0f, 0.25f, 0.5f}},
    {"Treble kill", "treble-kill", {0.0f, 0.75f, 0.5f, 0.25f, 0.5f}},
};

// A preset's LV2 URI: the plug-in's with ":preset:<slug>" added.
constexpr const char* kLv2PresetInfix = ":preset:";

}  // namespace fernlow2
