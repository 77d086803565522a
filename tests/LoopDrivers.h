// Each build of the frame loop on a state and workspace of its own, behind the interface the tests
// drive the equaliser through, and the differential harness that runs a driver beside the scalar
// loop, the in-tree reference, bit for bit. Nothing here loads or sees the plug-in library.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CoreRecords.h"
#include "Equaliser.h"
#include "Fernlow2Meta.h"
#include "TestKit.h"
#include "aeffect.h"

enum class DriverKind { host, scalar, sse2, avx };

class Driver {
public:
    virtual ~Driver() = default;
    virtual void setParameter(VstInt32 index, float value) = 0;
    virtual void setSampleRate(float rate) = 0;
    // Frames of 0 or less, with any pointers, process nothing.
    virtual void process(float* inL, float* inR, float* outL, float* outR, int32_t frames) = 0;
    virtual void process(double* inL, double* inR, double* outL, double* outR, int32_t frames) = 0;
    virtual const SignalState& state() const = 0;
};

// A state of its own, processed by one build of the frame loop with the block settings a host
// would get from these parameters and this rate. With a fresh workspace, the workspace is reset
// before every block, as if made anew.
class LoopDriver : public Driver {
public:
    LoopDriver(FrameLoop loop, NoiseSeeds seeds, bool freshWorkspace = false)
        : loop(loop), freshWorkspace(freshWorkspace), st(std::make_unique<SignalState>()),
          ws(std::make_unique<LoopWorkspace>())
    {
        clearState(*st);
        st->noiseStateL = seeds.l;
        st->noiseStateR = seeds.r;
    }
    void setParameter(VstInt32 index, float value) override { setParameterOf(parameters, index, value); }
    void setSampleRate(float r) override { rate = r; }
    void process(float* inL, float* inR, float* outL, float* outR, int32_t frames) override { run(inL, inR, outL, outR, frames); }
    void process(double* inL, double* inR, double* outL, double* outR, int32_t frames) override
    {
        run(inL, inR, outL, outR, frames);
    }
    const SignalState& state() const override { return *st; }
    const LoopWorkspace& workspace() const { return *ws; }

private:
    template <typename Sample>
    void run(Sample* inL, Sample* inR, Sample* outL, Sample* outR, int32_t frames)
    {
        if (freshWorkspace) ws->reset();
        processBlock(blockSettings(rate, parameters), *st, *ws, inL, inR, outL, outR, frames, loop);
    }

    FrameLoop loop;
    bool freshWorkspace;
    // Too large for a thread's stack on some targets.
    std::unique_ptr<SignalState> st;
    std::unique_ptr<LoopWorkspace> ws;
    Parameters parameters = fernlow2::defaultsAs<Parameters>();
    float rate = 44100.f;
};

// Bit for bit, NaN matching NaN (see sameSample).
inline ::testing::AssertionResult sameState(const SignalState& got, const SignalState& want)
{
    const std::string difference = signalDifference(got, want);
    if (difference.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << difference;
}

// A driver beside the scalar loop started from the same state: every block goes through both,
// and the outputs and the states after it must match bit for bit.
class Differential {
public:
    // Defined in Drivers.h, which knows every kind of driver.
    Differential(DriverKind kind, unsigned srandSeed);
    explicit Differential(std::unique_ptr<Driver> driver) : subject(std::move(driver))
    {
        if (subject != nullptr) {
            const SignalState& start = subject->state();
            reference = std::make_unique<LoopDriver>(FrameLoop::scalar, NoiseSeeds{start.noiseStateL, start.noiseStateR});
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
