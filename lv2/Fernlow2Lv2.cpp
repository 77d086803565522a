// The LV2 edition: the descriptor and the port glue around Lv2Core.
#include <lv2/core/lv2.h>

#include <cstdlib>
#include <new>

#include "AlignedMemory.h"
#include "Fernlow2Meta.h"
#include "Lv2Core.h"
#include "Lv2Ports.h"

namespace {

using namespace fernlow2::lv2;

// Every LV2_Handle here points at one of these. connectPort stores the host's buffer addresses and
// run reads through them, so the host has to connect all the ports before it calls run.
struct Instance {
    float sampleRate;  // as a VST host hands it over
    const float* control[fernlow2::kNumParams];
    const float* inL;
    const float* inR;
    float* outL;
    float* outR;
    float* latency;
    Lv2Core core;
};

LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const*)
{
    // Storage and construction are separate steps, so cleanup undoes them separately: first the
    // destructor, then freeAligned.
    void* memory = callocAligned(sizeof(Instance), alignof(Instance));
    if (memory == nullptr) return nullptr;
    // The empty parentheses zero the port pointers before core is constructed, so a port is null
    // until connectPort sets it.
    Instance* self = new (memory) Instance();
    self->sampleRate = static_cast<float>(sampleRate);
    return self;
}

void connectPort(LV2_Handle handle, uint32_t port, void* data)
{
    Instance* self = static_cast<Instance*>(handle);
    // Port 4 is the last control and port 5 is kInLeft, so this test also keeps the array index in
    // range.
    if (port < static_cast<uint32_t>(fernlow2::kNumParams)) {
        self->control[port] = static_cast<const float*>(data);
        return;
    }
    switch (port) {
    case kInLeft: self->inL = static_cast<const float*>(data); break;
    case kInRight: self->inR = static_cast<const float*>(data); break;
    case kOutLeft: self->outL = static_cast<float*>(data); break;
    case kOutRight: self->outR = static_cast<float*>(data); break;
    case kLatency: self->latency = static_cast<float*>(data); break;
    default: break;
    }
}

void activate(LV2_Handle handle)
{
    static_cast<Instance*>(handle)->core.reset();
}

// Port values are taken as setParameter takes them: unclamped; the stage settings clamp.
void run(LV2_Handle handle, uint32_t frames)
{
    Instance* self = static_cast<Instance*>(handle);
    // The braces fill Parameters by position, so this order must follow its members.
    const Parameters p = {*self->control[fernlow2::kTreble], *self->control[fernlow2::kTrebleCrossover],
                          *self->control[fernlow2::kMid], *self->control[fernlow2::kBassCrossover],
                          *self->control[fernlow2::kBass]};
    // With zero frames the latency still comes back and reaches the port.
    const int32_t latency = self->core.process(self->sampleRate, p, self->inL, self->inR, self->outL, self->outR, frames);
    *self->latency = static_cast<float>(latency);
}

void cleanup(LV2_Handle handle)
{
    Instance* self = static_cast<Instance*>(handle);
    self->~Instance();
    freeAligned(self);
}

// The two nulls are deactivate and extension_data, both optional in LV2.
const LV2_Descriptor kDescriptor = {
    fernlow2::kLv2Uri, instantiate, connectPort, activate, run, nullptr, cleanup, nullptr,
};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    // Hosts count up from 0 until they get null.
    return index == 0 ? &kDescriptor : nullptr;
}
