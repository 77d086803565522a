#include "Lv2Core.h"

#include <cstdlib>

#include "FpMode.h"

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
    signal.noiseStateL = seedL;
    signal.noiseStateR = seedR;
}

int32_t Lv2Core::process(float sampleRate, const Parameters& p, const float* inL, const float* inR, float* outL,
                         float* outR, uint32_t frames)
{
    FpModeGuard ieee;
    const BlockSettings& k = settingsCache.get(sampleRate, p);
    // The settings hold for the whole call, so splitting it changes no bit.
    const uint32_t kMostFrames = 0x7FFFFFFF;
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = frames - done < kMostFrames ? frames - done : kMostFrames;
        processBlock(k, signal, inL + done, inR + done, outL + done, outR + done, static_cast<int32_t>(n));
        done += n;
    }
    return k.trebleStage.delayLength + k.bassStage.delayLength;
}
