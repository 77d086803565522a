// Shared by the fuzz targets: a host that drives one instance through its AEffect record, and
// pickers that turn fuzz bytes into the values hosts and files can send.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>

#include "TestKit.h"
#include "Vst2Host.h"
#include "aeffect.h"
#include "Probe.h"

extern "C" AEffect* VSTPluginMain(audioMasterCallback audioMaster);

// A broken invariant is a crash to libFuzzer: it keeps the input that caused it.
[[noreturn]] inline void fuzzFault(const char* what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// The plug-in is linked in, so its entry point is called directly rather than looked up.
class FuzzInstance : public host::Instance {
public:
    FuzzInstance() : host::Instance(VSTPluginMain, host::minimalCallback)
    {
        if (effect() == nullptr) fuzzFault("VSTPluginMain gave no instance");
    }

    void checkStages() const
    {
        if (const char* fault = stageInvariantFault(effect())) fuzzFault(fault);
    }
};

template <typename T, size_t N>
T pick(FuzzedDataProvider& in, const T (&table)[N])
{
    return table[in.ConsumeIntegralInRange<size_t>(0, N - 1)];
}

// Any 32-bit float, with the troublesome ones (NaN, infinities, huge, tiny, negative) often.
inline float anyFloat(FuzzedDataProvider& in)
{
    static const float kEdges[] = {
        0.f, -0.f, 1.f, 0.5f, 0.25f, 0.75f, 0.00005f, 2.f, -1.f, -0.2f, 1.5f,
        NAN, -NAN, INFINITY, -INFINITY, FLT_MAX, -FLT_MAX, FLT_MIN, -FLT_MIN,
        FLT_TRUE_MIN, -FLT_TRUE_MIN, 1e-30f, 1e30f, 44100.f, 48000.f, 96000.f, 192000.f,
        8000.f, -44100.f, 1e9f, 99999999.f, 100000000.f, -9999999.f, -10000000.f,
    };
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: return pick(in, kEdges);
    case 1: return in.ConsumeFloatingPointInRange<float>(-2.f, 2.f);
    default: return testkit::floatOfBits(in.ConsumeIntegral<uint32_t>());
    }
}

// A parameter value within 0..1, the edges and the fold-back threshold often.
inline float unitFloat(FuzzedDataProvider& in)
{
    static const float kEdges[] = {0.f, 1.f, 0.5f, 0.00005f, 0.00004f, 0.00006f, FLT_TRUE_MIN, 0.01f, 0.05f};
    if (in.ConsumeBool())
        return pick(in, kEdges);
    return in.ConsumeProbability<float>();
}

inline VstInt32 anyIndex(FuzzedDataProvider& in)
{
    static const VstInt32 kEdges[] = {0, 1, 2, 3, 4, 5, 6, -1, INT32_MIN, INT32_MAX, 255, 256};
    if (in.ConsumeBool())
        return pick(in, kEdges);
    return in.ConsumeIntegral<VstInt32>();
}

// Frame counts: none, negative, one, the usual block sizes and beyond.
inline VstInt32 anyFrameCount(FuzzedDataProvider& in)
{
    static const VstInt32 kEdges[] = {0, -1, -64, INT32_MIN, 1, 2, 3, 7, 16, 64, 511, 512, 4095, 4096, 4097, 8192};
    if (in.ConsumeBool())
        return pick(in, kEdges);
    return in.ConsumeIntegralInRange<VstInt32>(-8, 6000);
}

enum class InputKind { Silence, Tiny, Noise, Loud, Specials, Bits, Mixed, kCount };

// One input sample of the given kind. tame keeps it finite and within +-1000.
inline double inputSample(InputKind kind, testkit::Xorshift64& noise, bool tame)
{
    static const double kWild[] = {NAN, -NAN, INFINITY, -INFINITY, 1e300, -1e300, DBL_MAX, FLT_MAX, 1e30};
    static const double kTame[] = {0.0, -0.0, 1.18e-23, -1.18e-23, 1.17e-23, DBL_TRUE_MIN, FLT_TRUE_MIN,
                                   1000.0, -1000.0, 1.0, -1.0};
    if (kind == InputKind::Mixed) kind = static_cast<InputKind>(noise.next() % static_cast<int>(InputKind::Mixed));
    switch (kind) {
    case InputKind::Silence: return 0.0;
    case InputKind::Tiny: return noise.signedUnit() * 1.18e-23 * std::ldexp(1.0, -static_cast<int>(noise.next() % 1000));
    case InputKind::Noise: return noise.signedUnit();
    case InputKind::Loud: return noise.signedUnit() * 1000.0;
    case InputKind::Specials:
        if (!tame && noise.next() % 2 == 0) return kWild[noise.next() % (sizeof kWild / sizeof kWild[0])];
        return kTame[noise.next() % (sizeof kTame / sizeof kTame[0])];
    default: {
        double x = testkit::doubleOfBits(noise.next());
        if (tame && !(std::fabs(x) <= 1000.0)) x = noise.signedUnit();
        return x;
    }
    }
}
