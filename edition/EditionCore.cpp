#include "EditionCore.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The 256-bit moves where the equaliser has its 256-bit loop (see Equaliser.cpp): the build
// then assembles every aligned vector move as an unaligned one on Windows, whose stacks the
// compiler cannot trust.
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && \
    (!defined(_WIN32) || defined(FERNLOW2_UNALIGNED_VECTOR_MOVES))
#define FERNLOW2_WIDE_MOVES 1
#include <immintrin.h>
#else
#define FERNLOW2_WIDE_MOVES 0
#endif

namespace {

#define FERNLOW2_INLINE inline __attribute__((always_inline))
// Out of line and in few registers: a short block pays for little more than the moves it makes.
#define FERNLOW2_MOVES __attribute__((noinline))

// One run of frames into the line, widened exactly: four frames a step (eight in 256-bit
// registers), the rest in halves. No loop is left for the compiler to vectorise again, which
// would cost a short block more registers than its moves.
#if defined(__SSE2__)
FERNLOW2_INLINE void moveTwo(const double* inL, const double* inR, double* lineL, double* lineR)
{
    _mm_storeu_pd(lineL, _mm_loadu_pd(inL));
    _mm_storeu_pd(lineR, _mm_loadu_pd(inR));
}

FERNLOW2_INLINE void moveTwo(const float* inL, const float* inR, double* lineL, double* lineR)
{
    _mm_storeu_pd(lineL, _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(inL)))));
    _mm_storeu_pd(lineR, _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(inR)))));
}

FERNLOW2_INLINE void moveFour(const double* inL, const double* inR, double* lineL, double* lineR)
{
    moveTwo(inL, inR, lineL, lineR);
    moveTwo(inL + 2, inR + 2, lineL + 2, lineR + 2);
}

FERNLOW2_INLINE void moveFour(const float* inL, const float* inR, double* lineL, double* lineR)
{
    moveTwo(inL, inR, lineL, lineR);
    moveTwo(inL + 2, inR + 2, lineL + 2, lineR + 2);
}

// The frames a run leaves after its whole steps, n of them in all.
template <typename Sample>
FERNLOW2_INLINE void moveLastThree(const Sample* inL, const Sample* inR, double* lineL, double* lineR, int32_t n)
{
    if (n & 2) moveTwo(inL, inR, lineL, lineR);
    if (n & 1) {
        const int32_t i = n & 2;
        lineL[i] = static_cast<double>(inL[i]);
        lineR[i] = static_cast<double>(inR[i]);
    }
}

template <typename Sample>
FERNLOW2_MOVES void moveRun(const Sample* inL, const Sample* inR, double* lineL, double* lineR, int32_t n)
{
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) moveFour(inL + i, inR + i, lineL + i, lineR + i);
    if (n & 3) moveLastThree(inL + i, inR + i, lineL + i, lineR + i, n);
}
#else
template <typename Sample>
FERNLOW2_MOVES void moveRun(const Sample* inL, const Sample* inR, double* lineL, double* lineR, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        lineL[i] = static_cast<double>(inL[i]);
        lineR[i] = static_cast<double>(inR[i]);
    }
}
#endif

#if FERNLOW2_WIDE_MOVES
#define FERNLOW2_WIDE __attribute__((target("avx")))
FERNLOW2_WIDE FERNLOW2_INLINE void moveFourWide(const double* inL, const double* inR, double* lineL, double* lineR)
{
    _mm256_storeu_pd(lineL, _mm256_loadu_pd(inL));
    _mm256_storeu_pd(lineR, _mm256_loadu_pd(inR));
}

FERNLOW2_WIDE FERNLOW2_INLINE void moveFourWide(const float* inL, const float* inR, double* lineL, double* lineR)
{
    _mm256_storeu_pd(lineL, _mm256_cvtps_pd(_mm_loadu_ps(inL)));
    _mm256_storeu_pd(lineR, _mm256_cvtps_pd(_mm_loadu_ps(inR)));
}

template <typename Sample>
FERNLOW2_WIDE FERNLOW2_MOVES void moveRunWide(const Sample* inL, const Sample* inR, double* lineL, double* lineR,
                                               int32_t n)
{
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        moveFourWide(inL + i, inR + i, lineL + i, lineR + i);
        moveFourWide(inL + i + 4, inR + i + 4, lineL + i + 4, lineR + i + 4);
    }
    if ((n & 7) == 0) return;  // blocks mostly come in whole steps
    if (n & 4) {
        moveFourWide(inL + i, inR + i, lineL + i, lineR + i);
        i += 4;
    }
    moveLastThree(inL + i, inR + i, lineL + i, lineR + i, n);
}
#endif

}  // namespace

EditionCore::EditionCore()
{
    reset();
}

void EditionCore::reset()
{
    instance.restart();
    for (double& slot : dryL) slot = 0.0;
    for (double& slot : dryR) slot = 0.0;
    dryWrite = 0;
    wideMoves = FERNLOW2_WIDE_MOVES && fastestFrameLoop() == FrameLoop::avx;
    fadePosition = 0;
    fadeFromNextBlock = false;
}

int32_t EditionCore::latency(float sampleRate, const Parameters& p)
{
    return InstanceSignal::latencyOf(blockSettings(sampleRate, p));
}

int32_t EditionCore::fadeFrames(float sampleRate)
{
    // A rate that is not a number, or below 100 Hz, still fades over one frame at least.
    const double frames = static_cast<double>(sampleRate) * kFadeSeconds;
    if (!(frames >= 1.0)) return 1;
    return frames > 1e6 ? 1000000 : static_cast<int32_t>(frames + 0.5);
}

int32_t EditionCore::process(float sampleRate, const Parameters& p, bool bypassed, const float* inL,
                             const float* inR, float* outL, float* outR, int32_t frames)
{
    return run(sampleRate, p, bypassed, inL, inR, outL, outR, frames);
}

int32_t EditionCore::process(float sampleRate, const Parameters& p, bool bypassed, const double* inL,
                             const double* inR, double* outL, double* outR, int32_t frames)
{
    return run(sampleRate, p, bypassed, inL, inR, outL, outR, frames);
}

template <typename Sample>
inline __attribute__((always_inline)) void EditionCore::move(int32_t slot, const Sample* inL, const Sample* inR,
                                                             int32_t frames)
{
#if FERNLOW2_WIDE_MOVES
    if (wideMoves) return moveRunWide(inL, inR, dryL + slot, dryR + slot, frames);
#endif
    moveRun(inL, inR, dryL + slot, dryR + slot, frames);
}

template <typename Sample>
void EditionCore::keep(int32_t slot, const Sample* inL, const Sample* inR, int32_t frames)
{
    // Before and after the wrap.
    const int32_t first = frames < kDrySlots - slot ? frames : kDrySlots - slot;
    move(slot, inL, inR, first);
    if (first < frames) move(0, inL + first, inR + first, frames - first);
}

template <typename Sample>
int32_t EditionCore::run(float sampleRate, const Parameters& p, bool bypassed, const Sample* inL, const Sample* inR,
                         Sample* outL, Sample* outR, int32_t frames)
{
    // Processed only: the output is the equaliser's own, and the settings hold for the whole
    // block, so it runs in one part. Kept before processing, which may write over the input: only
    // what a fade from a later block can read, the last kMaxLatency frames.
    if (!bypassed && fadePosition == 0 && frames > 0) {
        fadeFromNextBlock = true;
        if (frames <= kDrySlots - dryWrite && frames <= kMaxLatency) {
            move(dryWrite, inL, inR, frames);
        } else {
            const int32_t skipped = frames > kMaxLatency ? frames - kMaxLatency : 0;
            keep((dryWrite + skipped) & (kDrySlots - 1), inL + skipped, inR + skipped, frames - skipped);
        }
        const BlockSettings& k = instance.process(sampleRate, p, inL, inR, outL, outR, frames);
        dryWrite = (dryWrite + frames) & (kDrySlots - 1);
        return InstanceSignal::latencyOf(k);
    }
    return runParts(sampleRate, p, bypassed, inL, inR, outL, outR, frames);
}

template <typename Sample>
__attribute__((noinline)) int32_t EditionCore::runParts(float sampleRate, const Parameters& p, bool bypassed,
                                                        const Sample* inL, const Sample* inR, Sample* outL,
                                                        Sample* outR, int32_t frames)
{
    const int32_t fade = fadeFrames(sampleRate);
    if (!fadeFromNextBlock) {
        fadePosition = bypassed ? fade : 0;
        fadeFromNextBlock = true;
    }
    if (fadePosition > fade) fadePosition = fade;  // the rate went down mid-fade
    // An empty block still derives the settings, for the latency.
    int32_t done = 0;
    for (;;) {
        const int32_t left = frames > done ? frames - done : 0;
        const int32_t n = left < kLongestPart ? left : kLongestPart;
        const bool mixes = bypassed || fadePosition != 0;
        keep(dryWrite, inL + done, inR + done, n);
        const BlockSettings& k = instance.process(sampleRate, p, inL + done, inR + done, outL + done, outR + done, n);
        const int32_t latency = InstanceSignal::latencyOf(k);
        if (mixes) mix(latency, fade, bypassed, outL + done, outR + done, n);
        dryWrite = (dryWrite + n) & (kDrySlots - 1);
        done += n;
        if (done >= frames) return latency;
    }
}

template <typename Sample>
void EditionCore::mix(int32_t latency, int32_t fade, bool bypassed, Sample* outL, Sample* outR, int32_t frames)
{
    const double step = 1.0 / static_cast<double>(fade);
    for (int32_t i = 0; i < frames; ++i) {
        if (bypassed ? fadePosition < fade : fadePosition > 0) fadePosition += bypassed ? 1 : -1;
        const int32_t slot = (dryWrite + i - latency) & (kDrySlots - 1);
        const double xl = dryL[slot], xr = dryR[slot];
        if (fadePosition == fade) {
            outL[i] = static_cast<Sample>(xl);
            outR[i] = static_cast<Sample>(xr);
        } else if (fadePosition > 0) {
            const double g = static_cast<double>(fadePosition) * step;
            const double yl = outL[i], yr = outR[i];
            outL[i] = static_cast<Sample>(yl + (xl - yl) * g);
            outR[i] = static_cast<Sample>(yr + (xr - yr) * g);
        }
    }
}
