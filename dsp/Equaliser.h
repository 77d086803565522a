// The three-band equaliser: block settings from parameters and sample rate, and the frame loop.
#pragma once

#include <cstdint>
#include <type_traits>

#include "BezierStage.h"
#include "LoopWorkspace.h"
#include "Noise.h"

// Sample rate times this (the double nearest 1/44100) is the rate relative to 44100 Hz; a
// division by 44100 would differ in the last bit for some rates.
constexpr double kRateScalePerHertz = 2.2675736961451248e-05;

// Below this midGain (mid 0.00005) the treble band is dropped: its ratio to midGain would explode.
constexpr double kFoldBackMinMidGain = 0.0001;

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

// The settings of the last block, derived again only when the rate or a parameter changed (bit
// for bit): their divisions cost more than the frames of a short block.
class BlockSettingsCache {
public:
    const BlockSettings& get(float sampleRate, const Parameters& p);

private:
    void derive(float sampleRate, const Parameters& p);

    bool valid = false;
    float rate = 0.f;
    Parameters parameters = {};
    BlockSettings settings = {};
};

// Everything a block reads and writes besides the samples: the signal state an instance carries
// from block to block, in this order. A plain value: a copy, anywhere and by any means (memcpy
// too), carries on exactly as the original would.
struct SignalState {
    BezierStage trebleStage;
    BezierStage bassStage;
    uint32_t noiseStateL;
    uint32_t noiseStateR;
};
static_assert(std::is_trivially_copyable<SignalState>::value, "the signal state is copied as bytes");

// Each entry below is called by one thread at a time per state (the edition's processing thread,
// or whichever thread owns the state between blocks) and is not re-entrant for the same state or
// workspace; different states may run on different threads at once.

// Any thread: pure, reads only its arguments.
BlockSettings blockSettings(float sampleRate, const Parameters& p);

// The owner of the state, between blocks: both stages as at creation; the noise states are left alone.
void clearState(SignalState& st);

// The owner, at creation: draws the seeds, the left generator first.
template <typename Draw>
void seedState(SignalState& st, Draw drawRandom)
{
    st.noiseStateL = seedNoise(drawRandom);
    st.noiseStateR = seedNoise(drawRandom);
}

// Builds of the frame loop for different instruction sets. All give the same bits; they differ
// only in speed. `scalar` is the operations of BezierStage.h and Noise.h one after another: every
// build has it, and the others are checked against it.
enum class FrameLoop { scalar, sse2, avx };

bool frameLoopAvailable(FrameLoop loop);
const char* frameLoopName(FrameLoop loop);  // as FERNLOW2_FRAME_LOOP names it
// Fixed when the library loads: the fastest available, or the one FERNLOW2_FRAME_LOOP names.
FrameLoop fastestFrameLoop();

// The processing thread: runs a block in the caller's floating-point mode (the tests' entry).
// Changes the state, the workspace and the outputs only. Each frame reads both inputs before
// writing its outputs, so in and out may be one buffer. frames <= 0 processes nothing and changes
// nothing.
void processBlock(const BlockSettings& k, SignalState& st, LoopWorkspace& ws, const float* inL, const float* inR,
                  float* outL, float* outR, int32_t frames, FrameLoop loop = fastestFrameLoop());
void processBlock(const BlockSettings& k, SignalState& st, LoopWorkspace& ws, const double* inL, const double* inR,
                  double* outL, double* outR, int32_t frames, FrameLoop loop = fastestFrameLoop());

// The processing thread, in a host's process call, for every edition: the block runs in IEEE
// round-to-nearest with gradual underflow (the caller gets its own mode back) with the settings
// of this rate and these parameters, which the cache keeps between blocks. Changes the cache, the
// state, the workspace and the outputs. Returns those settings.
const BlockSettings& processHostBlock(BlockSettingsCache& cache, SignalState& st, LoopWorkspace& ws, float sampleRate,
                                      const Parameters& p, const float* inL, const float* inR, float* outL,
                                      float* outR, int32_t frames, FrameLoop loop = fastestFrameLoop());
const BlockSettings& processHostBlock(BlockSettingsCache& cache, SignalState& st, LoopWorkspace& ws, float sampleRate,
                                      const Parameters& p, const double* inL, const double* inR, double* outL,
                                      double* outR, int32_t frames, FrameLoop loop = fastestFrameLoop());
