#include "Equaliser.h"

#include "FpMode.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

BlockSettings blockSettings(float sampleRate, const Parameters& p)
{
    BlockSettings k;
    k.rateScale = static_cast<double>(sampleRate) * kRateScalePerHertz;
    const double treble = p.treble, mid = p.mid, bass = p.bass;
    k.trebleGain = treble + treble;
    k.midGain = mid + mid;
    k.bassGain = bass + bass;
    k.foldBack = k.midGain > kFoldBackMinMidGain;
    k.foldRatio = k.foldBack ? k.trebleGain / k.midGain : 0.0;
    const double trebleCrossover = p.trebleCrossover, bassCrossover = p.bassCrossover;
    k.trebleStage = stageSettings(trebleCrossover / k.rateScale);
    k.bassStage = stageSettings((bassCrossover * bassCrossover) / k.rateScale);
    return k;
}

namespace {

// Field by field, as the caller stored them: one wide load over values just stored one by one
// would wait for all of them to reach the cache.
bool sameParameterBits(const Parameters& a, const Parameters& b)
{
    return sameBits(a.treble, b.treble) && sameBits(a.trebleCrossover, b.trebleCrossover) && sameBits(a.mid, b.mid) &&
           sameBits(a.bassCrossover, b.bassCrossover) && sameBits(a.bass, b.bass);
}

}  // namespace

// Out of line: the divisions would otherwise make every block's entry pay for a rare case.
__attribute__((noinline)) void BlockSettingsCache::derive(float sampleRate, const Parameters& p)
{
    settings = blockSettings(sampleRate, p);
    rate = sampleRate;
    parameters = p;
    valid = true;
}

const BlockSettings& BlockSettingsCache::get(float sampleRate, const Parameters& p)
{
    if (!valid || !sameBits(rate, sampleRate) || !sameParameterBits(parameters, p)) derive(sampleRate, p);
    return settings;
}

void clearState(SignalState& st)
{
    clearStage(st.trebleStage);
    clearStage(st.bassStage);
}

namespace {
namespace scalar {

// One stereo frame after the denormal guard; the noise step or dither follows in the caller.
inline Pair frame(const BlockSettings& k, BezierStage& ts, BezierStage& bs, Pair x)
{
    accumulate(ts, k.trebleStage, x);
    Pair c = curve(ts, k.trebleStage);
    const Pair d = delay(ts, k.trebleStage, x);
    const Pair h = {d.l - c.l, d.r - c.r};
    accumulate(bs, k.bassStage, c);
    const Pair b = curve(bs, k.bassStage);
    if (k.foldBack) {
        c.l = c.l + k.foldRatio * h.l;
        c.r = c.r + k.foldRatio * h.r;
    }
    const Pair e = delay(bs, k.bassStage, c);
    return {(e.l - b.l) * k.midGain + b.l * k.bassGain, (e.r - b.r) * k.midGain + b.r * k.bassGain};
}

inline void finish(SignalState& st, Pair y, float* outL, float* outR, int32_t i)
{
    outL[i] = static_cast<float>(dither(y.l, st.noiseStateL));
    outR[i] = static_cast<float>(dither(y.r, st.noiseStateR));
}
inline void finish(SignalState& st, Pair y, double* outL, double* outR, int32_t i)
{
    noiseStep(st.noiseStateL);
    noiseStep(st.noiseStateR);
    outL[i] = y.l;
    outR[i] = y.r;
}

template <typename Sample>
__attribute__((noinline)) void processFrames(const BlockSettings& k, SignalState& st, const Sample* inL,
                                             const Sample* inR, Sample* outL, Sample* outR, int32_t frames)
{
    for (int32_t i = 0; i < frames; ++i) {
        const Pair x = {denormalGuard(inL[i], st.noiseStateL), denormalGuard(inR[i], st.noiseStateR)};
        finish(st, frame(k, st.trebleStage, st.bassStage, x), outL, outR, i);
    }
}

}  // namespace scalar
}  // namespace

#if defined(__SSE2__)

// On Windows the compiler cannot promise the 32-byte stack alignment of its spills; the build
// then has every aligned vector move assembled as an unaligned one, which runs at any alignment.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && \
    (!defined(_WIN32) || defined(FERNLOW2_UNALIGNED_VECTOR_MOVES))
#define FERNLOW2_AVX_VARIANT 1
#else
#define FERNLOW2_AVX_VARIANT 0
#endif

#include <emmintrin.h>
#if FERNLOW2_AVX_VARIANT
#include <cpuid.h>
#include <immintrin.h>
#endif

#include <cstddef>
#include <type_traits>

#define FERNLOW2_ALWAYS_INLINE inline __attribute__((always_inline))
// A loop's function called with a constant length must not get a copy of its own for it: the copy's
// registers fall out differently (1 to 3 % a frame either way), and the text grows.
#if defined(__clang__)
#define FERNLOW2_OUT_OF_LINE __attribute__((noinline))
#else
#define FERNLOW2_OUT_OF_LINE __attribute__((noinline, noclone))
#endif

namespace {
namespace sse2 {
#define FERNLOW2_TARGET
#include "FrameLoop.h"
#undef FERNLOW2_TARGET
}  // namespace sse2

#if FERNLOW2_AVX_VARIANT
// The staggered loop in 256-bit registers and the three-operand encoding, with the blend,
// insert and extract instructions that come with them; chosen when the processor and the system
// support it.
namespace avx {
#define FERNLOW2_TARGET __attribute__((target("avx")))
#define FERNLOW2_SSE41
#include "FrameLoop.h"
#include "FrameLoop256.h"
#undef FERNLOW2_SSE41
#undef FERNLOW2_TARGET
}  // namespace avx

// The processor must have the instructions and the system must save the 256-bit registers on a
// thread switch: OSXSAVE says XGETBV may be asked, and XCR0 then has the XMM and YMM state.
bool avxUsable()
{
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return false;
    unsigned low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (low & 6u) == 6u;
}
const bool useAvx = avxUsable();
#endif

}  // namespace
#else
#define FERNLOW2_AVX_VARIANT 0
#endif

namespace {

template <typename Sample>
inline __attribute__((always_inline)) void run(const BlockSettings& k, SignalState& st, LoopWorkspace& ws,
                                               const Sample* inL, const Sample* inR, Sample* outL, Sample* outR,
                                               int32_t frames, FrameLoop loop)
{
#if FERNLOW2_AVX_VARIANT
    if (loop == FrameLoop::avx) return avx::processStaggered(k, st, ws, inL, inR, outL, outR, frames);
#endif
#if defined(__SSE2__)
    if (loop != FrameLoop::scalar) return sse2::processFrames(k, st, ws, inL, inR, outL, outR, frames);
#endif
    (void)ws;
    scalar::processFrames(k, st, inL, inR, outL, outR, frames);
}

}  // namespace

bool frameLoopAvailable(FrameLoop loop)
{
    switch (loop) {
    case FrameLoop::scalar: return true;
#if defined(__SSE2__)
    case FrameLoop::sse2: return true;
#endif
#if FERNLOW2_AVX_VARIANT
    case FrameLoop::avx: return useAvx;
#endif
    default: return false;
    }
}

namespace {

FrameLoop automaticFrameLoop()
{
#if FERNLOW2_AVX_VARIANT
    if (useAvx) return FrameLoop::avx;
#endif
#if defined(__SSE2__)
    return FrameLoop::sse2;
#else
    return FrameLoop::scalar;
#endif
}

}  // namespace

const char* frameLoopName(FrameLoop loop)
{
    switch (loop) {
    case FrameLoop::scalar: return "scalar";
    case FrameLoop::sse2: return "sse2";
    case FrameLoop::avx: return "avx";
    }
    return "?";
}

namespace {

// The diagnostic switch's value, or null. The Windows library has no C library to ask.
const char* frameLoopSwitch(char (&buffer)[8])
{
#if defined(_WIN32)
    const DWORD length = GetEnvironmentVariableA("FERNLOW2_FRAME_LOOP", buffer, sizeof buffer);
    return length > 0 && length < sizeof buffer ? buffer : nullptr;
#else
    (void)buffer;
    return std::getenv("FERNLOW2_FRAME_LOOP");
#endif
}

bool sameText(const char* a, const char* b)
{
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// FERNLOW2_FRAME_LOOP=scalar|sse2|avx runs that loop instead of the fastest, for diagnosis; an
// unknown name, or a loop this machine cannot run, leaves the automatic choice.
FrameLoop frameLoopAtLoad()
{
    char buffer[8];
    const char* requested = frameLoopSwitch(buffer);
    if (requested != nullptr)
        for (FrameLoop loop : {FrameLoop::scalar, FrameLoop::sse2, FrameLoop::avx})
            if (sameText(requested, frameLoopName(loop)) && frameLoopAvailable(loop)) return loop;
    return automaticFrameLoop();
}

const FrameLoop loadedFrameLoop = frameLoopAtLoad();

}  // namespace

FrameLoop fastestFrameLoop()
{
    return loadedFrameLoop;
}

void processBlock(const BlockSettings& k, SignalState& st, LoopWorkspace& ws, const float* inL, const float* inR,
                  float* outL, float* outR, int32_t frames, FrameLoop loop)
{
    run(k, st, ws, inL, inR, outL, outR, frames, loop);
}

void processBlock(const BlockSettings& k, SignalState& st, LoopWorkspace& ws, const double* inL, const double* inR,
                  double* outL, double* outR, int32_t frames, FrameLoop loop)
{
    run(k, st, ws, inL, inR, outL, outR, frames, loop);
}

namespace {

template <typename Sample>
const BlockSettings& hostBlock(BlockSettingsCache& cache, SignalState& st, LoopWorkspace& ws, float sampleRate,
                               const Parameters& p, const Sample* inL, const Sample* inR, Sample* outL, Sample* outR,
                               int32_t frames, FrameLoop loop)
{
    FpModeGuard ieee;
    const BlockSettings& k = cache.get(sampleRate, p);
    if (frames > 0) run(k, st, ws, inL, inR, outL, outR, frames, loop);
    return k;
}

}  // namespace

const BlockSettings& processHostBlock(BlockSettingsCache& cache, SignalState& st, LoopWorkspace& ws, float sampleRate,
                                      const Parameters& p, const float* inL, const float* inR, float* outL,
                                      float* outR, int32_t frames, FrameLoop loop)
{
    return hostBlock(cache, st, ws, sampleRate, p, inL, inR, outL, outR, frames, loop);
}

const BlockSettings& processHostBlock(BlockSettingsCache& cache, SignalState& st, LoopWorkspace& ws, float sampleRate,
                                      const Parameters& p, const double* inL, const double* inR, double* outL,
                                      double* outR, int32_t frames, FrameLoop loop)
{
    return hostBlock(cache, st, ws, sampleRate, p, inL, inR, outL, outR, frames, loop);
}
