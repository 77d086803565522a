// The ways the tests drive the equaliser, behind one interface: the built library through its
// AEffect record, as a host drives it, and each build of the frame loop on a state of its own. One
// differential harness runs a driver beside the scalar loop, the in-tree reference, bit for bit.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "TestKit.h"
#include "Equaliser.h"
#include "InstanceState.h"
#include "PluginHost.h"

enum class DriverKind { host, plain, sse2, avx };

inline const char* driverName(DriverKind kind)
{
    switch (kind) {
    case DriverKind::host: return "host interface";
    case DriverKind::plain: return "scalar loop";
    case DriverKind::sse2: return "SSE2 loop";
    case DriverKind::avx: return "256-bit loop";
    }
    return "?";
}

const DriverKind kAllDrivers[] = {DriverKind::host, DriverKind::plain, DriverKind::sse2, DriverKind::avx};
// What is compared with the scalar loop.
const DriverKind kComparedDrivers[] = {DriverKind::host, DriverKind::sse2, DriverKind::avx};

class Driver {
public:
    virtual ~Driver() = default;
    virtual void setParameter(VstInt32 index, float value) = 0;
    virtual void setSampleRate(float rate) = 0;
    // Frames of 0 or less, with any pointers, process nothing.
    virtual void process(float* inL, float* inR, float* outL, float* outR, int32_t frames) = 0;
    virtual void process(double* inL, double* inR, double* outL, double* outR, int32_t frames) = 0;
    virtual const EqualiserState& state() const = 0;
};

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
    const EqualiserState& state() const override { return signalStateOf(instance->effect()); }

    std::unique_ptr<Instance> instance;
};

// A state of its own, processed by one build of the frame loop with the block settings a host
// would get from these parameters and this rate.
class LoopDriver : public Driver {
public:
    LoopDriver(FrameLoop loop, NoiseSeeds seeds) : loop(loop), st(std::make_unique<EqualiserState>())
    {
        clearState(*st);
        st->noiseStateL = seeds.l;
        st->noiseStateR = seeds.r;
    }
    void setParameter(VstInt32 index, float value) override
    {
        float* fields[] = {&parameters.treble, &parameters.trebleCrossover, &parameters.mid, &parameters.bassCrossover,
                           &parameters.bass};
        if (index >= 0 && index < 5) *fields[index] = value;
    }
    void setSampleRate(float r) override { rate = r; }
    void process(float* inL, float* inR, float* outL, float* outR, int32_t frames) override
    {
        processBlock(blockSettings(rate, parameters), *st, inL, inR, outL, outR, frames, loop);
    }
    void process(double* inL, double* inR, double* outL, double* outR, int32_t frames) override
    {
        processBlock(blockSettings(rate, parameters), *st, inL, inR, outL, outR, frames, loop);
    }
    const EqualiserState& state() const override { return *st; }

private:
    FrameLoop loop;
    std::unique_ptr<EqualiserState> st;  // too large for a thread's stack on some targets
    Parameters parameters = {0.5f, 0.75f, 0.5f, 0.25f, 0.5f};
    float rate = 44100.f;
};

inline bool driverAvailable(DriverKind kind)
{
    switch (kind) {
    case DriverKind::host: return true;
    case DriverKind::plain: return frameLoopAvailable(FrameLoop::plain);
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
    const FrameLoop loop = kind == DriverKind::plain ? FrameLoop::plain
                           : kind == DriverKind::sse2 ? FrameLoop::sse2
                                                      : FrameLoop::avx;
    return std::make_unique<LoopDriver>(loop, seedNextInstance(srandSeed));
}

// Bit for bit, NaN matching NaN (see sameSample).
inline ::testing::AssertionResult sameState(const EqualiserState& got, const EqualiserState& want)
{
    if (got.noiseStateL != want.noiseStateL || got.noiseStateR != want.noiseStateR)
        return ::testing::AssertionFailure() << "noise states differ";
    const BezierStage* stages[2][2] = {{&got.trebleStage, &want.trebleStage}, {&got.bassStage, &want.bassStage}};
    for (const auto& pair : stages) {
        const BezierStage& a = *pair[0];
        const BezierStage& b = *pair[1];
        const char* which = pair[0] == &got.trebleStage ? "treble" : "bass";
        if (a.delayIndex != b.delayIndex) return ::testing::AssertionFailure() << which << " delay index differs";
        const double fieldsA[] = {a.newestL, a.newestR, a.middleL, a.middleR, a.oldestL, a.oldestR, a.sumL, a.sumR,
                                  a.cyclePosition};
        const double fieldsB[] = {b.newestL, b.newestR, b.middleL, b.middleR, b.oldestL, b.oldestR, b.sumL, b.sumR,
                                  b.cyclePosition};
        for (int i = 0; i < 9; ++i)
            if (!testkit::sameSample(fieldsA[i], fieldsB[i]))
                return ::testing::AssertionFailure() << which << " field " << i << " differs";
        for (int i = 0; i < kDelaySlots; ++i)
            if (!testkit::sameSample(a.delayLine[i].l, b.delayLine[i].l) ||
                !testkit::sameSample(a.delayLine[i].r, b.delayLine[i].r))
                return ::testing::AssertionFailure() << which << " delay slot " << i << " differs";
    }
    return ::testing::AssertionSuccess();
}

// A driver beside the scalar loop started from the same state: every block goes through both,
// and the outputs and the states after it must match bit for bit.
class Differential {
public:
    Differential(DriverKind kind, unsigned srandSeed) : subject(makeDriver(kind, srandSeed))
    {
        if (subject != nullptr) {
            const EqualiserState& start = subject->state();
            reference = std::make_unique<LoopDriver>(FrameLoop::plain, NoiseSeeds{start.noiseStateL, start.noiseStateR});
        }
    }
    bool available() const { return subject != nullptr; }

    void setParameter(VstInt32 index, float value)
    {
        subject->setParameter(index, value);
        reference->setParameter(index, value);
    }
    void setSampleRate(float rate)
    {
        subject->setSampleRate(rate);
        reference->setSampleRate(rate);
    }

    // The subject in place when asked; the reference always into buffers of its own.
    template <typename Sample>
    ::testing::AssertionResult block(const std::vector<Sample>& l, const std::vector<Sample>& r, bool inPlace)
    {
        const int32_t frames = static_cast<int32_t>(l.size());
        std::vector<Sample> inL = l, inR = r, outL(frames, Sample(-77)), outR(frames, Sample(-77));
        std::vector<Sample> refInL = l, refInR = r, refL(frames), refR(frames);
        Sample* const gotL = inPlace ? inL.data() : outL.data();
        Sample* const gotR = inPlace ? inR.data() : outR.data();
        subject->process(inL.data(), inR.data(), gotL, gotR, frames);
        reference->process(refInL.data(), refInR.data(), refL.data(), refR.data(), frames);
        for (int32_t i = 0; i < frames; ++i)
            if (!testkit::sameSample(gotL[i], refL[i]) || !testkit::sameSample(gotR[i], refR[i]))
                return ::testing::AssertionFailure() << "frame " << i << " of " << frames << ": got " << gotL[i]
                                                     << ", " << gotR[i] << " expected " << refL[i] << ", " << refR[i];
        return sameState(subject->state(), reference->state()) << " after " << frames << " frames";
    }

    // A block of no frames (or fewer) through both, with null buffers.
    template <typename Sample>
    ::testing::AssertionResult emptyBlock(int32_t frames)
    {
        subject->process(static_cast<Sample*>(nullptr), nullptr, nullptr, nullptr, frames);
        reference->process(static_cast<Sample*>(nullptr), nullptr, nullptr, nullptr, frames);
        return sameState(subject->state(), reference->state());
    }

    std::unique_ptr<Driver> subject;
    std::unique_ptr<LoopDriver> reference;
};

// Inputs of every kind: noise, silence, values below, at and around the guard's threshold,
// subnormal, loud (past the float range), noise with silence mixed in, and, when asked, values
// that are infinite or not a number.
template <typename Sample>
void fillInput(std::mt19937& random, std::vector<Sample>& l, std::vector<Sample>& r, bool nonFinite)
{
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const int kind = static_cast<int>(random() % (nonFinite ? 10 : 9));
    for (size_t i = 0; i < l.size(); ++i) {
        double a = unit(random), b = unit(random);
        switch (kind) {
        case 1: a = b = 0.0; break;
        case 2: a *= 1e-30; b *= 4.9e-324; break;
        case 3: a = std::copysign(kGuardThreshold, a) * (1.0 + a * 1e-15); b = -a; break;
        case 4: a = std::copysign(kGuardThreshold, a) * (1.0 + a * 1e-15); b = a * 0.999999; break;
        case 5: a *= 3e38; b *= 1e300; break;
        case 6: a *= 1000.0; b *= 1000.0; break;
        case 7: a = std::ldexp(a, -70); break;
        case 8: if (i % 5 == 0) a = b = 0.0; break;
        case 9:
            if (unit(random) > 0.98) a = b > 0 ? std::numeric_limits<double>::infinity() : std::nan("");
            break;
        default: break;
        }
        l[i] = static_cast<Sample>(a);
        r[i] = static_cast<Sample>(b);
    }
}
