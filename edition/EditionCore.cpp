#include "EditionCore.h"

EditionCore::EditionCore()
{
    reset();
}

void EditionCore::reset()
{
    instance.restart();
    for (Pair& slot : dry) slot = {0.0, 0.0};
    dryWrite = 0;
    fadePosition = 0;
    fadeFromNextBlock = false;
}

int32_t EditionCore::latency(float sampleRate, const Parameters& p)
{
    return InstanceSignal::latencyOf(blockSettings(sampleRate, p));
}

int32_t EditionCore::fadeFrames(float sampleRate)
{
    // A rate that is not a number, or below 100 Hz, still fades over one frame at least.
    const double frames = static_cast<double>(sampleRate) * kFadeSeconds;
    if (!(frames >= 1.0)) return 1;
    return frames > 1e6 ? 1000000 : static_cast<int32_t>(frames + 0.5);
}

int32_t EditionCore::process(float sampleRate, const Parameters& p, bool bypassed, const float* inL,
                             const float* inR, float* outL, float* outR, int32_t frames)
{
    return run(sampleRate, p, bypassed, inL, inR, outL, outR, frames);
}

int32_t EditionCore::process(float sampleRate, const Parameters& p, bool bypassed, const double* inL,
                             const double* inR, double* outL, double* outR, int32_t frames)
{
    return run(sampleRate, p, bypassed, inL, inR, outL, outR, frames);
}

template <typename Sample>
int32_t EditionCore::run(float sampleRate, const Parameters& p, bool bypassed, const Sample* inL, const Sample* inR,
                         Sample* outL, Sample* outR, int32_t frames)
{
    const int32_t fade = fadeFrames(sampleRate);
    if (!fadeFromNextBlock) {
        fadePosition = bypassed ? fade : 0;
        fadeFromNextBlock = true;
    }
    if (fadePosition > fade) fadePosition = fade;  // the rate went down mid-fade
    // An empty block still derives the settings, for the latency.
    const BlockSettings* k = nullptr;
    int32_t done = 0;
    do {
        const int32_t left = frames > done ? frames - done : 0;
        const int32_t n = left < kLongestPart ? left : kLongestPart;
        // Widened exactly; kept before processing, which may write over the input.
        for (int32_t i = 0; i < n; ++i) {
            const int32_t slot = (dryWrite + i) & (kDrySlots - 1);
            dry[slot] = {static_cast<double>(inL[done + i]), static_cast<double>(inR[done + i])};
        }
        k = &instance.process(sampleRate, p, inL + done, inR + done, outL + done, outR + done, n);
        mix(InstanceSignal::latencyOf(*k), fade, bypassed, outL + done, outR + done, n);
        dryWrite = (dryWrite + n) & (kDrySlots - 1);
        done += n;
    } while (done < frames);
    return InstanceSignal::latencyOf(*k);
}

template <typename Sample>
void EditionCore::mix(int32_t latency, int32_t fade, bool bypassed, Sample* outL, Sample* outR, int32_t frames)
{
    // Untouched while processed only, so those bits are the equaliser's own.
    if (!bypassed && fadePosition == 0) return;
    const double step = 1.0 / static_cast<double>(fade);
    for (int32_t i = 0; i < frames; ++i) {
        if (bypassed ? fadePosition < fade : fadePosition > 0) fadePosition += bypassed ? 1 : -1;
        const Pair x = dry[(dryWrite + i - latency) & (kDrySlots - 1)];
        if (fadePosition == fade) {
            outL[i] = static_cast<Sample>(x.l);
            outR[i] = static_cast<Sample>(x.r);
        } else if (fadePosition > 0) {
            const double g = static_cast<double>(fadePosition) * step;
            const double yl = outL[i], yr = outR[i];
            outL[i] = static_cast<Sample>(yl + (x.l - yl) * g);
            outR[i] = static_cast<Sample>(yr + (x.r - yr) * g);
        }
    }
}
