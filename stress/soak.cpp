// An hour of audio at 44.1 kHz through one instance of the built library, with a random schedule of
// parameter values (within 0..1), sample rates, block sizes, inputs and 32/64-bit blocks: every
// output sample must be finite. Then the cost per frame of silence against noise, measured in the
// same run: the denormal guard must keep silence from being slower.
//   soak [seconds of audio, default 3600] [seed, default 1]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "TestKit.h"
#include "PluginHost.h"

namespace {

using Random = testkit::Xorshift64;

// The thread's own CPU time, which std::chrono has no clock for: other load does not count.
double cpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

constexpr int kMaxBlock = 4096;
constexpr int kSignalFrames = 1 << 16;
constexpr int kSignals = 6;

// Precomputed inputs that blocks are cut from: noise, a sine, silence, clicks, values in the
// denormal range and a full-scale square wave.
struct Signals {
    std::vector<double> d[kSignals][2];
    std::vector<float> f[kSignals][2];
    explicit Signals(Random& r)
    {
        for (int s = 0; s < kSignals; ++s)
            for (int c = 0; c < 2; ++c) {
                d[s][c].resize(kSignalFrames + kMaxBlock);
                for (size_t i = 0; i < d[s][c].size(); ++i) {
                    double x = 0.0;
                    switch (s) {
                    case 0: x = r.unit() * 2.0 - 1.0; break;
                    case 1: x = std::sin(static_cast<double>(i) * (0.01 + 0.02 * c)); break;
                    case 2: x = 0.0; break;
                    case 3: x = r.below(500) == 0 ? 1.0 : 0.0; break;
                    case 4: x = (r.unit() - 0.5) * 1e-30; break;
                    default: x = (i / 50) % 2 ? 1.0 : -1.0; break;
                    }
                    d[s][c][i] = x;
                }
                f[s][c].assign(d[s][c].begin(), d[s][c].end());
            }
    }
};

int blockSize(Random& r)
{
    switch (r.below(10)) {
    case 0: return 1 << (5 + r.below(8));  // 32..4096
    case 1: return 1 + static_cast<int>(r.below(8));
    case 2: return r.below(20) == 0 ? 0 : 64;
    default: return 1 + static_cast<int>(r.below(kMaxBlock));
    }
}

float parameterValue(Random& r)
{
    switch (r.below(20)) {
    case 0: return 0.f;
    case 1: return 1.f;
    case 2: return 0.00005f;
    default: return static_cast<float>(r.unit());
    }
}

float sampleRate(Random& r)
{
    static const float kRates[] = {8000, 11025, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 384000};
    if (r.below(4) == 0) return static_cast<float>(4000 + r.below(396000));
    return kRates[r.below(sizeof kRates / sizeof kRates[0])];
}

template <typename Sample>
bool allFinite(const std::vector<Sample>& v, int frames, double& peak)
{
    for (int i = 0; i < frames; ++i) {
        if (!std::isfinite(v[i])) return false;
        const double a = std::fabs(static_cast<double>(v[i]));
        if (a > peak) peak = a;
    }
    return true;
}

// CPU seconds per frame of one kind of input, the least of several runs so that other load on
// the machine does not count.
template <typename Sample>
double costPerFrame(Instance& fx, const std::vector<Sample>& in, std::vector<Sample>& out, int runs)
{
    const int frames = static_cast<int>(in.size()) / 2;
    const int block = 512;
    double best = 1e30;
    for (int run = 0; run < runs; ++run) {
        const double start = cpuSeconds();
        for (int at = 0; at + block <= frames; at += block) {
            Sample* inputs[2] = {const_cast<Sample*>(in.data()) + at, const_cast<Sample*>(in.data()) + frames + at};
            Sample* outputs[2] = {out.data() + at, out.data() + frames + at};
            fx.process(inputs, outputs, block);
        }
        const double spent = cpuSeconds() - start;
        if (spent < best) best = spent;
    }
    return best / frames;
}

template <typename Sample>
double silenceOverNoise(Instance& fx, Random& r)
{
    const int frames = 1 << 18;  // about 6 s of audio per run
    std::vector<Sample> silence(2 * frames, Sample(0)), noise(2 * frames), out(2 * frames);
    for (Sample& x : noise) x = static_cast<Sample>(r.unit() * 2.0 - 1.0);
    costPerFrame(fx, noise, out, 1);  // warm up
    double silent = 1e30, noisy = 1e30;
    for (int round = 0; round < 3; ++round) {
        silent = std::min(silent, costPerFrame(fx, silence, out, 2));
        noisy = std::min(noisy, costPerFrame(fx, noise, out, 2));
    }
    std::printf("  %d-bit path: silence %.2f ns/frame, noise %.2f ns/frame, ratio %.3f\n",
                static_cast<int>(sizeof(Sample) * 8), silent * 1e9, noisy * 1e9, silent / noisy);
    return silent / noisy;
}

}  // namespace

int main(int argc, char** argv)
{
    double seconds = 3600.0;
    uint64_t seed = 1;
    if (argc > 3 || (argc > 1 && (!testkit::parseNumber(argv[1], seconds) || seconds < 0.0)) ||
        (argc > 2 && !testkit::parseNumber(argv[2], seed))) {
        std::fprintf(stderr, "usage: soak [seconds of audio, default 3600] [seed, default 1]\n");
        return 2;
    }
    Random r{seed != 0 ? seed : 1};
    if (!sharedLibrary().loaded()) {
        std::fprintf(stderr, "soak: cannot load %s: %s\n", pluginPath().c_str(), sharedLibrary().error().c_str());
        return 2;
    }
    Instance fx;
    if (fx.effect() == nullptr) return 2;

    const Signals signals(r);
    std::vector<double> outD[2] = {std::vector<double>(kMaxBlock), std::vector<double>(kMaxBlock)};
    std::vector<float> outF[2] = {std::vector<float>(kMaxBlock), std::vector<float>(kMaxBlock)};
    const long long total = static_cast<long long>(seconds * 44100.0);
    long long done = 0, blocks = 0, parameterChanges = 0, rateChanges = 0, blocks64 = 0;
    double peak = 0.0;
    const double start = cpuSeconds();
    while (done < total) {
        while (r.below(4) == 0) {
            fx.setParameter(static_cast<VstInt32>(r.below(5)), parameterValue(r));
            ++parameterChanges;
        }
        if (r.below(500) == 0) {
            fx.setSampleRate(sampleRate(r));
            ++rateChanges;
        }
        int frames = blockSize(r);
        if (frames > total - done) frames = static_cast<int>(total - done);
        const int signal = static_cast<int>(r.below(kSignals));
        const int at = static_cast<int>(r.below(kSignalFrames));
        bool finite;
        if (r.below(2) == 0) {
            double* in[2] = {const_cast<double*>(signals.d[signal][0].data()) + at,
                             const_cast<double*>(signals.d[signal][1].data()) + at};
            double* out[2] = {outD[0].data(), outD[1].data()};
            fx.process(in, out, frames);
            finite = allFinite(outD[0], frames, peak) && allFinite(outD[1], frames, peak);
            ++blocks64;
        } else {
            float* in[2] = {const_cast<float*>(signals.f[signal][0].data()) + at,
                            const_cast<float*>(signals.f[signal][1].data()) + at};
            float* out[2] = {outF[0].data(), outF[1].data()};
            fx.process(in, out, frames);
            finite = allFinite(outF[0], frames, peak) && allFinite(outF[1], frames, peak);
        }
        if (!finite) {
            std::fprintf(stderr, "soak: output not finite in block %lld (frame %lld)\n", blocks, done);
            return 1;
        }
        done += frames;
        ++blocks;
    }
    const double spent = cpuSeconds() - start;
    std::printf("soak: %.0f s of audio at 44.1 kHz (%lld frames) in %lld blocks (%lld on the 64-bit path), "
                "%lld parameter changes, %lld sample-rate changes; all output finite, peak %.3f; "
                "%.2f s CPU, %.2f ns per frame\n",
                static_cast<double>(done) / 44100.0, done, blocks, blocks64, parameterChanges, rateChanges, peak,
                spent, spent / static_cast<double>(done) * 1e9);

    // A fresh instance at the defaults, so the schedule above does not colour the figures.
    Instance timed;
    if (timed.effect() == nullptr) return 2;
    std::printf("silence/noise cost per frame:\n");
    // A denormal slow path costs many times the normal one; the margin only absorbs timing noise.
    // Work beside the soak (a loaded sibling core) can still tilt one measurement, so a path that
    // misses is measured again before it counts as slow: a real slow path misses every time.
    const double limit = 1.25;
    double ratio32 = silenceOverNoise<float>(timed, r);
    double ratio64 = silenceOverNoise<double>(timed, r);
    for (int again = 0; again < 2 && (ratio32 > limit || ratio64 > limit); ++again) {
        std::printf("measuring again:\n");
        if (ratio32 > limit) ratio32 = std::min(ratio32, silenceOverNoise<float>(timed, r));
        if (ratio64 > limit) ratio64 = std::min(ratio64, silenceOverNoise<double>(timed, r));
    }
    if (ratio32 > limit || ratio64 > limit) {
        std::fprintf(stderr, "soak: silence costs more than noise (limit %.2f)\n", limit);
        return 1;
    }
    return 0;
}
