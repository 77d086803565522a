// The three-band equaliser: block settings from parameters and sample rate, and the frame loop.
#pragma once

#include <cstdint>

#include "BezierStage.h"
#include "Noise.h"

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

// The settings of the last block, derived again only when the rate or a parameter changed (bit
// for bit): their divisions cost more than the frames of a short block.
class BlockSettingsCache {
public:
    const BlockSettings& get(float sampleRate, const Parameters& p);

private:
    bool valid = false;
    float rate = 0.f;
    Parameters parameters = {};
    BlockSettings settings = {};
};

// Everything a block reads and writes besides the samples.
struct EqualiserState {
    BezierStage& trebleStage;
    BezierStage& bassStage;
    uint32_t& noiseStateL;
    uint32_t& noiseStateR;
};

// Builds of the frame loop for different instruction sets. All give the same bits; they differ
// only in speed. `plain` is the scalar form for processors without SSE2.
enum class FrameLoop { plain, sse2, avx };

bool frameLoopAvailable(FrameLoop loop);
const char* frameLoopName(FrameLoop loop);  // as FERNLOW2_FRAME_LOOP names it
// Fixed when the library loads: the fastest available, or the one FERNLOW2_FRAME_LOOP names.
FrameLoop fastestFrameLoop();

// Each frame reads both inputs before writing its outputs, so in and out may be one buffer.
// frames <= 0 processes nothing and changes nothing.
void processBlock(const BlockSettings& k, EqualiserState st, const float* inL, const float* inR,
                  float* outL, float* outR, int32_t frames, FrameLoop loop = fastestFrameLoop());
void processBlock(const BlockSettings& k, EqualiserState st, const double* inL, const double* inR,
                  double* outL, double* outR, int32_t frames, FrameLoop loop = fastestFrameLoop());
