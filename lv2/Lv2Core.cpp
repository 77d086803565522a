#include "Lv2Core.h"

#include <cstdlib>

#include "Fernlow2Meta.h"

static_assert(fernlow2::kMaxLatency == 2 * kMaxDelayLength, "the latency port's range");

Lv2Core::Lv2Core()
{
    seedState(signal, std::rand);
    seedL = signal.noiseStateL;
    seedR = signal.noiseStateR;
    reset();
}

void Lv2Core::reset()
{
    clearState(signal);
    workspace.reset();
    signal.noiseStateL = seedL;
    signal.noiseStateR = seedR;
}

int32_t Lv2Core::process(float sampleRate, const Parameters& p, const float* inL, const float* inR, float* outL,
                         float* outR, uint32_t frames)
{
    // The settings hold for the whole call, so splitting it changes no bit; an empty call still
    // derives them for the latency.
    const uint32_t kMostFrames = 0x7FFFFFFF;
    const BlockSettings* k = nullptr;
    uint32_t done = 0;
    do {
        const uint32_t n = frames - done < kMostFrames ? frames - done : kMostFrames;
        k = &processHostBlock(settingsCache, signal, workspace, sampleRate, p, inL + done, inR + done, outL + done, outR + done,
                              static_cast<int32_t>(n));
        done += n;
    } while (done < frames);
    return k->trebleStage.delayLength + k->bassStage.delayLength;
}
