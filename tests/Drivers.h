// The ways the tests drive the equaliser, behind one interface: the built library through its
// AEffect record, as a host drives it, and each build of the frame loop on a state of its own
// (LoopDrivers.h).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "InstanceState.h"
#include "LoopDrivers.h"
#include "PluginHost.h"

inline const char* driverName(DriverKind kind)
{
    switch (kind) {
    case DriverKind::host: return "host interface";
    case DriverKind::scalar: return "scalar loop";
    case DriverKind::sse2: return "SSE2 loop";
    case DriverKind::avx: return "256-bit loop";
    }
    return "?";
}

const DriverKind kAllDrivers[] = {DriverKind::host, DriverKind::scalar, DriverKind::sse2, DriverKind::avx};
// What is compared with the scalar loop.
const DriverKind kComparedDrivers[] = {DriverKind::host, DriverKind::sse2, DriverKind::avx};

// An instance of the built library; its state is read behind the record.
class HostDriver : public Driver {
public:
    explicit HostDriver(unsigned srandSeed)
    {
        seedNextInstance(srandSeed);
        instance = std::make_unique<Instance>();
        EXPECT_NE(instance->effect(), nullptr) << sharedLibrary().error();
    }
    void setParameter(VstInt32 index, float value) override { instance->setParameter(index, value); }
    void setSampleRate(float rate) override { instance->setSampleRate(rate); }
    void process(float* inL, float* inR, float* outL, float* outR, int32_t frames) override
    {
        instance->process(inL, inR, outL, outR, frames);
    }
    void process(double* inL, double* inR, double* outL, double* outR, int32_t frames) override
    {
        instance->process(inL, inR, outL, outR, frames);
    }
    const SignalState& state() const override { return signalStateOf(instance->effect()); }

    std::unique_ptr<Instance> instance;
};

inline bool driverAvailable(DriverKind kind)
{
    switch (kind) {
    case DriverKind::host: return true;
    case DriverKind::scalar: return frameLoopAvailable(FrameLoop::scalar);
    case DriverKind::sse2: return frameLoopAvailable(FrameLoop::sse2);
    case DriverKind::avx: return frameLoopAvailable(FrameLoop::avx);
    }
    return false;
}

// Runs f(kind) for each driver in the list that this build and processor have, traced by name.
template <typename Kinds, typename F>
void forEachDriver(const Kinds& kinds, F f)
{
    for (DriverKind kind : kinds) {
        if (!driverAvailable(kind)) continue;
        SCOPED_TRACE(driverName(kind));
        f(kind);
    }
}

// Null when this build or processor lacks the loop. Seeds as the host would draw them after
// srand(srandSeed) on Linux.
inline std::unique_ptr<Driver> makeDriver(DriverKind kind, unsigned srandSeed)
{
    if (!driverAvailable(kind)) return nullptr;
    if (kind == DriverKind::host) return std::make_unique<HostDriver>(srandSeed);
    const FrameLoop loop = kind == DriverKind::scalar ? FrameLoop::scalar
                           : kind == DriverKind::sse2 ? FrameLoop::sse2
                                                      : FrameLoop::avx;
    return std::make_unique<LoopDriver>(loop, seedNextInstance(srandSeed));
}

inline Differential::Differential(DriverKind kind, unsigned srandSeed) : Differential(makeDriver(kind, srandSeed)) {}
