#include "Lv2Core.h"

#include <cstdlib>

#include "FpMode.h"
#include "Noise.h"

Lv2Core::Lv2Core()
{
    seedL = seedNoise(std::rand);
    seedR = seedNoise(std::rand);
    reset();
}

void Lv2Core::reset()
{
    clearStage(trebleStage);
    clearStage(bassStage);
    noiseStateL = seedL;
    noiseStateR = seedR;
}

int32_t Lv2Core::process(float sampleRate, const Parameters& p, const float* inL, const float* inR, float* outL,
                         float* outR, uint32_t frames)
{
    FpModeGuard ieee;
    const BlockSettings& k = settingsCache.get(sampleRate, p);
    const EqualiserState st = {trebleStage, bassStage, noiseStateL, noiseStateR};
    // The settings hold for the whole call, so splitting it changes no bit.
    const uint32_t kMostFrames = 0x7FFFFFFF;
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = frames - done < kMostFrames ? frames - done : kMostFrames;
        processBlock(k, st, inL + done, inR + done, outL + done, outR + done, static_cast<int32_t>(n));
        done += n;
    }
    return k.trebleStage.delayLength + k.bassStage.delayLength;
}
