// The three-band equaliser: block settings from parameters and sample rate, and the frame loop.
#pragma once

#include <cstdint>

#include "dsp/BezierStage.h"
#include "dsp/Noise.h"

struct Parameters {
    float treble, trebleCrossover, mid, bassCrossover, bass;
};

struct BlockSettings {
    double rateScale;
    double trebleGain, midGain, bassGain;
    bool foldBack;      // treble band folded back onto the treble curve (mid above 0.00005)
    double foldRatio;   // trebleGain / midGain, when foldBack
    StageSettings trebleStage, bassStage;
};

BlockSettings blockSettings(float sampleRate, const Parameters& p);

// Everything a block reads and writes besides the samples.
struct EqualiserState {
    BezierStage& trebleStage;
    BezierStage& bassStage;
    uint32_t& noiseStateL;
    uint32_t& noiseStateR;
};

// Each frame reads both inputs before writing its outputs, so in and out may be one buffer.
// frames <= 0 processes nothing and changes nothing.
void processBlock(const BlockSettings& k, EqualiserState st, const float* inL, const float* inR,
                  float* outL, float* outR, int32_t frames);
void processBlock(const BlockSettings& k, EqualiserState st, const double* inL, const double* inR,
                  double* outL, double* outR, int32_t frames);
