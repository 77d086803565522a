// Processing under any parameters, sample rates, block sizes and inputs, switching between the
// 32-bit and 64-bit paths. The first byte picks a tame run (parameters within 0..1, inputs finite
// and within +-1000), whose output must stay finite: the filter has no feedback path. A twin
// instance with the same noise seeds gets the same requests, but always in the default
// floating-point mode; the host's mode must make no difference to a single bit. Beside them the
// scalar loop runs on a copy of the instance's signal state with the values the instance was
// given: whichever loop the instance runs, its output and state must be the scalar loop's.
#include <xmmintrin.h>

#include <string>
#include <vector>

#include "Fernlow2Meta.h"
#include "FuzzSupport.h"
#include "InstanceState.h"
#include "CoreRecords.h"

namespace {

// The host's floating-point mode on entry: flush-to-zero, denormals-are-zero and any rounding,
// exceptions masked as hosts keep them. Processing must hand it back unchanged.
unsigned hostMode(FuzzedDataProvider& in)
{
    static const unsigned kModes[] = {0x1F80, 0x9FC0, 0x1FC0, 0x9F80, 0x3F80, 0x5F80, 0x7F80, 0xFFC0};
    return pick(in, kModes);
}

float narrowed(double x)
{
    if (std::isfinite(x) && std::fabs(x) > FLT_MAX) return x > 0 ? INFINITY : -INFINITY;
    return static_cast<float>(x);
}

// The scalar loop with the parameters and rate the instance was given, as it takes them.
struct ScalarReference {
    SignalState signal;
    LoopWorkspace workspace;
    Parameters parameters;
    float rate;

    void startFrom(AEffect* effect)
    {
        signal = signalStateOf(effect);
        parameters = fernlow2::defaultsAs<Parameters>();
        rate = 44100.f;
    }
};

ScalarReference& scalarReference()
{
    static ScalarReference reference;  // too large for the stack
    return reference;
}

template <typename Sample>
void checkAgainstScalarLoop(FuzzInstance& fx, const std::vector<Sample>& inL, const std::vector<Sample>& inR,
                            Sample* const* outputs, VstInt32 frames)
{
    ScalarReference& reference = scalarReference();
    const size_t length = frames > 0 ? static_cast<size_t>(frames) : 1;
    std::vector<Sample> outL(length), outR(length);
    processBlock(blockSettings(reference.rate, reference.parameters), reference.signal, reference.workspace,
                 inL.data(), inR.data(), outL.data(), outR.data(), frames, FrameLoop::scalar);
    for (VstInt32 i = 0; i < frames; ++i)
        if (!testkit::sameSample(outputs[0][i], outL[i]) || !testkit::sameSample(outputs[1][i], outR[i]))
            fuzzFault("the output differs from the scalar loop's");
    if (!signalDifference(signalStateOf(fx.effect()), reference.signal).empty())
        fuzzFault("the signal state differs from the scalar loop's");
}

template <typename Sample>
void fuzzBlock(FuzzInstance& fx, FuzzInstance& twin, FuzzedDataProvider& in, bool tame)
{
    const VstInt32 frames = anyFrameCount(in);
    const InputKind kind = static_cast<InputKind>(in.ConsumeIntegralInRange<int>(0, static_cast<int>(InputKind::kCount) - 1));
    const bool inPlace = in.ConsumeBool();
    testkit::Xorshift64 noise{in.ConsumeIntegral<uint64_t>() | 1};

    // Exactly as long as the block, so a read or write past it is a sanitizer report; a block of
    // no frames still gets valid buffers, which must stay untouched.
    const size_t length = frames > 0 ? static_cast<size_t>(frames) : 1;
    std::vector<Sample> inL(length), inR(length), outL(length, Sample(7)), outR(length, Sample(7));
    for (size_t i = 0; i < length; ++i) {
        inL[i] = static_cast<Sample>(sizeof(Sample) == 4 ? narrowed(inputSample(kind, noise, tame))
                                                         : inputSample(kind, noise, tame));
        inR[i] = static_cast<Sample>(sizeof(Sample) == 4 ? narrowed(inputSample(kind, noise, tame))
                                                         : inputSample(kind, noise, tame));
    }
    const std::vector<Sample> keptL = inL, keptR = inR;
    Sample* inputs[2] = {inL.data(), inR.data()};
    Sample* outputs[2] = {inPlace ? inL.data() : outL.data(), inPlace ? inR.data() : outR.data()};

    static SignalState before, after;
    if (frames <= 0) saveSignalState(fx.effect(), before);
    const unsigned mode = hostMode(in);
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(mode);
    fx.process(inputs, outputs, frames);
    const unsigned left = _mm_getcsr();
    _mm_setcsr(saved);
    // Flags the block raised may stay; the mode bits may not.
    if ((left & ~0x3Fu) != (mode & ~0x3Fu)) fuzzFault("processing changed the host's floating-point mode");
    fx.checkStages();
    checkAgainstScalarLoop(fx, keptL, keptR, outputs, frames);

    std::vector<Sample> twinL = keptL, twinR = keptR, twinOutL(length), twinOutR(length);
    Sample* twinInputs[2] = {twinL.data(), twinR.data()};
    Sample* twinOutputs[2] = {inPlace ? twinL.data() : twinOutL.data(), inPlace ? twinR.data() : twinOutR.data()};
    twin.process(twinInputs, twinOutputs, frames);
    if (frames > 0 && (std::memcmp(outputs[0], twinOutputs[0], length * sizeof(Sample)) != 0 ||
                       std::memcmp(outputs[1], twinOutputs[1], length * sizeof(Sample)) != 0))
        fuzzFault("the host's floating-point mode changed the output");

    if (frames <= 0) {
        saveSignalState(fx.effect(), after);
        if (!signalDifference(before, after).empty()) fuzzFault("a block of no frames changed the state");
        if (std::memcmp(&inL[0], &keptL[0], sizeof(Sample)) != 0 || std::memcmp(&inR[0], &keptR[0], sizeof(Sample)) != 0 ||
            outL[0] != Sample(7) || outR[0] != Sample(7))
            fuzzFault("a block of no frames wrote samples");
        return;
    }
    if (!tame) return;
    for (size_t i = 0; i < length; ++i)
        if (!std::isfinite(outputs[0][i]) || !std::isfinite(outputs[1][i]))
            fuzzFault("output not finite for parameters within 0..1 and inputs within +-1000");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const bool tame = in.ConsumeBool();
    // The same draws from rand give both instances the same noise seeds.
    std::srand(1);
    FuzzInstance fx;
    std::srand(1);
    FuzzInstance twin;
    scalarReference().startFrom(fx.effect());
    for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
        switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0: {
            const VstInt32 index = tame ? in.ConsumeIntegralInRange<VstInt32>(0, 4) : anyIndex(in);
            const float value = tame ? unitFloat(in) : anyFloat(in);
            fx.setParameter(index, value);
            twin.setParameter(index, value);
            setParameterOf(scalarReference().parameters, index, value);
            break;
        }
        case 1: {
            // The sample rate is any float in either run: it cannot make the output infinite.
            const float rate = anyFloat(in);
            fx.dispatch(effSetSampleRate, 0, 0, nullptr, rate);
            twin.dispatch(effSetSampleRate, 0, 0, nullptr, rate);
            scalarReference().rate = rate;
            break;
        }
        case 2:
            fx.dispatch(in.ConsumeBool() ? effSetBlockSize : effMainsChanged, 0, in.ConsumeIntegral<VstInt32>());
            break;
        case 3:
        case 4:
            fuzzBlock<float>(fx, twin, in, tame);
            break;
        default:
            fuzzBlock<double>(fx, twin, in, tame);
            break;
        }
        fx.checkStages();
    }
    return 0;
}
