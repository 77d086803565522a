// The three-band equaliser: block settings from parameters and sample rate, and the frame loop.
#pragma once

#include <cstdint>

#include "BezierStage.h"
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

// A 32-bit output of a vector loop before its dither, beside the noise the dither takes.
struct Undithered {
    double y[2], centred[2];  // left, right
};
// The vector loops take 32-bit blocks in runs of this many frames: a common host block in one run
// (1 to 2 % faster than runs of 256 at block 512; runs of 1024 gain nothing more).
constexpr int32_t kUnditheredRun = 512;

// Everything a block reads and writes besides the samples: the signal state an instance carries
// from block to block. A plain value: a copy carries on exactly as the original would.
struct EqualiserState {
    BezierStage trebleStage;
    BezierStage bassStage;
    uint32_t noiseStateL;
    uint32_t noiseStateR;
    // Made from the settings by the vector loops, which read them; none of the signal.
    SegmentTable trebleTable;
    SegmentTable bassTable;
    StaggeredTable staggeredTable;
    // A run's outputs waiting for their dither: here rather than on the stack, where a frame this
    // large would need probing on Windows.
    Undithered pending[kUnditheredRun];
};

// Both stages as at creation; the noise states are left alone.
void clearState(EqualiserState& st);

// The left generator draws first.
template <typename Draw>
void seedState(EqualiserState& st, Draw drawRandom)
{
    st.noiseStateL = seedNoise(drawRandom);
    st.noiseStateR = seedNoise(drawRandom);
}

// Builds of the frame loop for different instruction sets. All give the same bits; they differ
// only in speed. `plain` is the scalar form, the operations of BezierStage.h and Noise.h one
// after another: every build has it, and the others are checked against it.
enum class FrameLoop { plain, sse2, avx };

bool frameLoopAvailable(FrameLoop loop);
const char* frameLoopName(FrameLoop loop);  // as FERNLOW2_FRAME_LOOP names it
// Fixed when the library loads: the fastest available, or the one FERNLOW2_FRAME_LOOP names.
FrameLoop fastestFrameLoop();

// Each frame reads both inputs before writing its outputs, so in and out may be one buffer.
// frames <= 0 processes nothing and changes nothing.
void processBlock(const BlockSettings& k, EqualiserState& st, const float* inL, const float* inR,
                  float* outL, float* outR, int32_t frames, FrameLoop loop = fastestFrameLoop());
void processBlock(const BlockSettings& k, EqualiserState& st, const double* inL, const double* inR,
                  double* outL, double* outR, int32_t frames, FrameLoop loop = fastestFrameLoop());

// A host's process call, for every edition: the block runs in IEEE round-to-nearest with gradual
// underflow (the caller gets its own mode back) with the settings of this rate and these
// parameters, which the cache keeps between blocks. Returns those settings.
const BlockSettings& processHostBlock(BlockSettingsCache& cache, EqualiserState& st, float sampleRate,
                                      const Parameters& p, const float* inL, const float* inR, float* outL,
                                      float* outR, int32_t frames, FrameLoop loop = fastestFrameLoop());
const BlockSettings& processHostBlock(BlockSettingsCache& cache, EqualiserState& st, float sampleRate,
                                      const Parameters& p, const double* inL, const double* inR, double* outL,
                                      double* outR, int32_t frames, FrameLoop loop = fastestFrameLoop());
