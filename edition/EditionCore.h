// The equaliser as the VST3 and CLAP editions drive it: one instance's signal state and its noise
// seeds, the block settings, and a bypass that crossfades to the input delayed by the latency, so
// that a bypassed track stays in time. Not bypassed (and not fading), every output bit is what
// the VST 2.4 edition's process call gives for the same block.
#pragma once

#include <cstdint>

#include "Equaliser.h"
#include "Fernlow2Meta.h"
#include "InstanceSignal.h"

class EditionCore {
public:
    // Draws the noise seeds from the C library's rand, left then right, as a VST instance does.
    EditionCore();
    EditionCore(const EditionCore&) = delete;
    EditionCore& operator=(const EditionCore&) = delete;

    // Back to the state right after construction, seeds included; the next block takes the bypass
    // as it finds it, without a fade. Not while a block runs.
    void reset();

    // Audio thread, one call at a time. Runs a block at these settings; `bypassed` is where the
    // fade heads from this block on. Returns the latency at these settings, in frames. In and out
    // may be one buffer; frames <= 0 processes nothing.
    int32_t process(float sampleRate, const Parameters& p, bool bypassed, const float* inL, const float* inR,
                    float* outL, float* outR, int32_t frames);
    int32_t process(float sampleRate, const Parameters& p, bool bypassed, const double* inL, const double* inR,
                    double* outL, double* outR, int32_t frames);

    // Any thread: the processing delay, both stages' delays together (7 frames at 44100 Hz at the
    // defaults, at most kMaxLatency).
    static int32_t latency(float sampleRate, const Parameters& p);
    static constexpr int32_t kMaxLatency = fernlow2::kMaxLatency;
    static_assert(kMaxLatency == 2 * kMaxDelayLength, "both stages' longest delays");
    // The crossfade between processed and bypassed output lasts this long.
    static constexpr double kFadeSeconds = 0.01;
    static int32_t fadeFrames(float sampleRate);

private:
    template <typename Sample>
    int32_t run(float sampleRate, const Parameters& p, bool bypassed, const Sample* inL, const Sample* inR,
                Sample* outL, Sample* outR, int32_t frames);
    // Bypassed or fading, or an empty block.
    template <typename Sample>
    int32_t runParts(float sampleRate, const Parameters& p, bool bypassed, const Sample* inL, const Sample* inR,
                     Sample* outL, Sample* outR, int32_t frames);
    // Frames of input into the line from this slot on: keep wraps, move must not.
    template <typename Sample>
    void keep(int32_t slot, const Sample* inL, const Sample* inR, int32_t frames);
    template <typename Sample>
    void move(int32_t slot, const Sample* inL, const Sample* inR, int32_t frames);
    template <typename Sample>
    void mix(int32_t latency, int32_t fade, bool bypassed, Sample* outL, Sample* outR, int32_t frames);

    // The input of the last frames, so that in-place blocks still have it: a block goes in parts
    // short enough that the line holds a part beside the longest latency. One array a channel, so
    // that a part goes in as at most two runs of vector moves.
    static constexpr int32_t kDrySlots = 8192;
    static constexpr int32_t kLongestPart = kDrySlots - kMaxLatency - 2;
    static_assert((kDrySlots & (kDrySlots - 1)) == 0, "the write position wraps by a mask");

    InstanceSignal instance;
    alignas(32) double dryL[kDrySlots];
    alignas(32) double dryR[kDrySlots];
    int32_t dryWrite;
    bool wideMoves;  // 256-bit moves into the line: where the equaliser runs its 256-bit loop
    // Frames of the fade done towards bypass: 0 is processed only, fade frames bypassed only.
    int32_t fadePosition;
    bool fadeFromNextBlock;  // false after reset: the first block starts where its bypass says
};
