// Nanoseconds per stereo frame of the equaliser's block loop, both paths, at the default settings
// and with the longest segments on both stages.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "Equaliser.h"
#include "Fernlow2Meta.h"

namespace {

// Seeded as the first instance of a library is, by draws 41 and 18467.
std::unique_ptr<SignalState> freshState()
{
    auto st = std::make_unique<SignalState>();
    clearState(*st);
    st->noiseStateL = 4294967255u;
    st->noiseStateR = 4294948829u;
    return st;
}

template <typename Sample>
void frameLoop(benchmark::State& state, Parameters parameters, FrameLoop loop = fastestFrameLoop())
{
    const int frames = static_cast<int>(state.range(0));
    const std::unique_ptr<SignalState> st = freshState();
    const auto workspace = std::make_unique<LoopWorkspace>();
    std::mt19937 random(1);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<Sample> inL(frames), inR(frames), outL(frames), outR(frames);
    for (int i = 0; i < frames; ++i) {
        inL[i] = static_cast<Sample>(unit(random));
        inR[i] = static_cast<Sample>(unit(random));
    }
    for (auto _ : state) {
        const BlockSettings k = blockSettings(44100.f, parameters);
        processBlock(k, *st, *workspace, inL.data(), inR.data(), outL.data(), outR.data(), frames, loop);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["ns/frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * frames,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const Parameters kDefaults = fernlow2::defaultsAs<Parameters>();
const Parameters kLongest = {0.6f, 0.0f, 0.4f, 0.0f, 0.7f};

void Double_Defaults(benchmark::State& s) { frameLoop<double>(s, kDefaults); }
void Float_Defaults(benchmark::State& s) { frameLoop<float>(s, kDefaults); }
void Double_Segment4096(benchmark::State& s) { frameLoop<double>(s, kLongest); }
void Float_Segment4096(benchmark::State& s) { frameLoop<float>(s, kLongest); }

// The loop every x86 processor can run, for comparison with the one chosen on this machine.
void Double_Defaults_Sse2(benchmark::State& s) { frameLoop<double>(s, kDefaults, FrameLoop::sse2); }
void Float_Defaults_Sse2(benchmark::State& s) { frameLoop<float>(s, kDefaults, FrameLoop::sse2); }
// The scalar reference, for what the vector loops gain.
void Double_Defaults_Scalar(benchmark::State& s) { frameLoop<double>(s, kDefaults, FrameLoop::scalar); }
void Float_Defaults_Scalar(benchmark::State& s) { frameLoop<float>(s, kDefaults, FrameLoop::scalar); }

BENCHMARK(Double_Defaults)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(Float_Defaults)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(Double_Segment4096)->Arg(512);
BENCHMARK(Float_Segment4096)->Arg(512);
#if defined(__SSE2__)
BENCHMARK(Double_Defaults_Sse2)->Arg(512);
BENCHMARK(Float_Defaults_Sse2)->Arg(512);
#endif
BENCHMARK(Double_Defaults_Scalar)->Arg(512);
BENCHMARK(Float_Defaults_Scalar)->Arg(512);

}  // namespace

BENCHMARK_MAIN();
