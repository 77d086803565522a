// The equaliser as the LV2 edition drives it: the signal state of one instance and the one call
// that runs a block through it, the same way the VST edition's 32-bit processReplacing does.
#pragma once

#include <cstdint>

#include "InstanceSignal.h"

class Lv2Core {
public:
    // The noise seeds come from the C library's rand at construction, as for a VST instance.
    // Back to the state right after construction, seeds included: a host that deactivates and
    // activates again gets a fresh instance's output.
    void reset();
    // Returns the compensating delay, in frames, at this block's settings.
    int32_t process(float sampleRate, const Parameters& p, const float* inL, const float* inR, float* outL,
                    float* outR, uint32_t frames);

private:
    InstanceSignal instance;
};
