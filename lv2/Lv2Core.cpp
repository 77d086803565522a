#include "Lv2Core.h"

void Lv2Core::reset()
{
    instance.restart();
}

int32_t Lv2Core::process(float sampleRate, const Parameters& p, const float* inL, const float* inR, float* outL,
                         float* outR, uint32_t frames)
{
    // The settings hold for the whole call, so splitting it changes no bit; an empty call still
    // derives them for the latency.
    const uint32_t kMostFrames = 0x7FFFFFFF;
    if (frames <= kMostFrames)
        return InstanceSignal::latencyOf(
            instance.process(sampleRate, p, inL, inR, outL, outR, static_cast<int32_t>(frames)));
    const BlockSettings* k = nullptr;
    uint32_t done = 0;
    do {
        const uint32_t n = frames - done < kMostFrames ? frames - done : kMostFrames;
        k = &instance.process(sampleRate, p, inL + done, inR + done, outL + done, outR + done, static_cast<int32_t>(n));
        done += n;
    } while (done < frames);
    return InstanceSignal::latencyOf(*k);
}
