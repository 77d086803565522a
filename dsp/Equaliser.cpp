#include "dsp/Equaliser.h"

#include <cmath>

BlockSettings blockSettings(float sampleRate, const Parameters& p)
{
    BlockSettings k;
    k.rateScale = static_cast<double>(sampleRate) * 2.2675736961451248e-05;
    const double treble = p.treble, mid = p.mid, bass = p.bass;
    k.trebleGain = treble + treble;
    k.midGain = mid + mid;
    k.bassGain = bass + bass;
    k.foldBack = k.midGain > 0.0001;
    k.foldRatio = k.foldBack ? k.trebleGain / k.midGain : 0.0;
    const double trebleCrossover = p.trebleCrossover, bassCrossover = p.bassCrossover;
    k.trebleStage = stageSettings(trebleCrossover / k.rateScale);
    k.bassStage = stageSettings((bassCrossover * bassCrossover) / k.rateScale);
    return k;
}

#if defined(__SSE2__)

// Both channels side by side in one SSE2 register pair, left in the low lane. Every lane operation
// is the same IEEE double operation, in the same order, as the scalar functions of BezierStage.h
// and Noise.h, so the output bits are theirs.
#include <emmintrin.h>

namespace {

// One stage's state and block settings in registers for the duration of a block.
struct PairStage {
    __m128d newest, middle, oldest, sum;
    __m128d position;  // both lanes the same
    __m128d increment, scale;
    double* lineL;
    double* lineR;
    int32_t index, length;

    PairStage(BezierStage& s, const StageSettings& k)
        : newest(_mm_set_pd(s.newestR, s.newestL)),
          middle(_mm_set_pd(s.middleR, s.middleL)),
          oldest(_mm_set_pd(s.oldestR, s.oldestL)),
          sum(_mm_set_pd(s.sumR, s.sumL)),
          position(_mm_set1_pd(s.cyclePosition)),
          increment(_mm_set1_pd(k.cycleIncrement)),
          scale(_mm_set1_pd(k.curveScale)),
          lineL(s.delayL),
          lineR(s.delayR),
          index(s.delayIndex),
          length(k.delayLength)
    {
    }

    void storeTo(BezierStage& s) const
    {
        _mm_storel_pd(&s.newestL, newest);
        _mm_storeh_pd(&s.newestR, newest);
        _mm_storel_pd(&s.middleL, middle);
        _mm_storeh_pd(&s.middleR, middle);
        _mm_storel_pd(&s.oldestL, oldest);
        _mm_storeh_pd(&s.oldestR, oldest);
        _mm_storel_pd(&s.sumL, sum);
        _mm_storeh_pd(&s.sumR, sum);
        _mm_storel_pd(&s.cyclePosition, position);
        s.delayIndex = index;
    }

    inline void accumulate(__m128d v)
    {
        sum = _mm_add_pd(_mm_mul_pd(v, increment), sum);
        position = _mm_add_pd(increment, position);
        if (_mm_comigt_sd(position, _mm_set1_pd(1.0))) {
            oldest = middle;
            middle = newest;
            newest = sum;
            position = _mm_setzero_pd();
            sum = _mm_setzero_pd();
        }
    }

    inline __m128d curve() const
    {
        const __m128d t = _mm_mul_pd(scale, position);
        const __m128d u = _mm_sub_pd(_mm_set1_pd(1.0), t);
        const __m128d a = _mm_add_pd(_mm_mul_pd(u, oldest), _mm_mul_pd(t, middle));
        const __m128d b = _mm_add_pd(_mm_mul_pd(t, newest), _mm_mul_pd(u, middle));
        return _mm_mul_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(a, u), middle), _mm_mul_pd(b, t)), _mm_set1_pd(0.25));
    }

    inline __m128d delay(__m128d v)
    {
        _mm_storel_pd(lineL + index, v);
        _mm_storeh_pd(lineR + index, v);
        const int32_t next = index + 1;
        index = next > length ? 0 : next;
        return _mm_loadh_pd(_mm_load_sd(lineL + index), lineR + index);
    }
};

// The two generators, left in lane 0 and right in lane 1.
struct PairNoise {
    __m128i state;

    PairNoise(uint32_t l, uint32_t r) : state(_mm_set_epi32(0, 0, static_cast<int32_t>(r), static_cast<int32_t>(l))) {}

    inline void step()
    {
        state = _mm_xor_si128(state, _mm_slli_epi32(state, 13));
        state = _mm_xor_si128(state, _mm_srli_epi32(state, 17));
        state = _mm_xor_si128(state, _mm_slli_epi32(state, 5));
    }

    // Each state as an unsigned value, exactly, less `offset`: the signed conversion of the state
    // with its top bit flipped is the state less 2^31.
    inline __m128d asDouble(double offset) const
    {
        const __m128d shifted = _mm_cvtepi32_pd(_mm_xor_si128(state, _mm_set1_epi32(INT32_MIN)));
        return _mm_add_pd(shifted, _mm_set1_pd(2147483648.0 - offset));
    }

    uint32_t l() const { return static_cast<uint32_t>(_mm_cvtsi128_si32(state)); }
    uint32_t r() const { return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(state, 4))); }
};

// Branch-free, so that silence costs what noise costs.
inline __m128d guarded(__m128d x, const PairNoise& noise)
{
    const __m128d magnitude = _mm_and_pd(x, _mm_castsi128_pd(_mm_set1_epi64x(INT64_MAX)));
    const __m128d tiny = _mm_cmplt_pd(magnitude, _mm_set1_pd(1.18e-23));
    const __m128d replacement = _mm_mul_pd(noise.asDouble(0.0), _mm_set1_pd(1.18e-17));
    return _mm_xor_pd(x, _mm_and_pd(_mm_xor_pd(x, replacement), tiny));
}

// dither() of Noise.h for both lanes, branch-free; steps the generators. The power of two
// 2^(e + 62) is the float's exponent field alone times 2^63, where a zero float counts as 0.5
// (e = 0) and a float that is not finite gets no offset (y + 0 is y for those).
inline __m128d dithered(__m128d y, PairNoise& noise)
{
    const __m128d f = _mm_cvtps_pd(_mm_cvtpd_ps(y));
    const __m128d zero = _mm_cmpeq_pd(f, _mm_setzero_pd());
    const __m128d nonZero = _mm_or_pd(f, _mm_and_pd(zero, _mm_set1_pd(0.5)));
    const __m128d field = _mm_and_pd(nonZero, _mm_castsi128_pd(_mm_set1_epi64x(0x7FF0000000000000)));
    const __m128d finite = _mm_cmplt_pd(field, _mm_set1_pd(INFINITY));
    const __m128d scale = _mm_and_pd(_mm_mul_pd(field, _mm_set1_pd(9223372036854775808.0)), finite);
    noise.step();
    const __m128d d = _mm_mul_pd(noise.asDouble(2147483647.0), _mm_set1_pd(5.5e-36));
    return _mm_add_pd(y, _mm_mul_pd(scale, d));
}

inline __m128d load(const float* l, const float* r, int32_t i)
{
    return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(l + i), _mm_load_ss(r + i)));
}
inline __m128d load(const double* l, const double* r, int32_t i)
{
    return _mm_loadh_pd(_mm_load_sd(l + i), r + i);
}

inline void store(__m128d y, PairNoise& noise, float* l, float* r, int32_t i)
{
    const __m128 f = _mm_cvtpd_ps(dithered(y, noise));
    _mm_store_ss(l + i, f);
    _mm_store_ss(r + i, _mm_shuffle_ps(f, f, 1));
}
inline void store(__m128d y, PairNoise& noise, double* l, double* r, int32_t i)
{
    noise.step();
    _mm_storel_pd(l + i, y);
    _mm_storeh_pd(r + i, y);
}

template <bool FoldBack, typename Sample>
void frameLoop(const BlockSettings& k, EqualiserState st, const Sample* inL, const Sample* inR, Sample* outL,
               Sample* outR, int32_t frames)
{
    PairStage ts(st.trebleStage, k.trebleStage);
    PairStage bs(st.bassStage, k.bassStage);
    PairNoise noise(st.noiseStateL, st.noiseStateR);
    const __m128d ratio = _mm_set1_pd(k.foldRatio);
    const __m128d midGain = _mm_set1_pd(k.midGain);
    const __m128d bassGain = _mm_set1_pd(k.bassGain);
    for (int32_t i = 0; i < frames; ++i) {
        const __m128d x = guarded(load(inL, inR, i), noise);  // both read before writing
        ts.accumulate(x);
        __m128d c = ts.curve();
        const __m128d h = _mm_sub_pd(ts.delay(x), c);
        bs.accumulate(c);
        const __m128d b = bs.curve();
        if (FoldBack) c = _mm_add_pd(c, _mm_mul_pd(ratio, h));
        const __m128d e = bs.delay(c);
        const __m128d y = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(e, b), midGain), _mm_mul_pd(b, bassGain));
        store(y, noise, outL, outR, i);
    }
    ts.storeTo(st.trebleStage);
    bs.storeTo(st.bassStage);
    st.noiseStateL = noise.l();
    st.noiseStateR = noise.r();
}

template <typename Sample>
void run(const BlockSettings& k, EqualiserState st, const Sample* inL, const Sample* inR, Sample* outL,
         Sample* outR, int32_t frames)
{
    if (frames <= 0) return;
    if (k.foldBack)
        frameLoop<true>(k, st, inL, inR, outL, outR, frames);
    else
        frameLoop<false>(k, st, inL, inR, outL, outR, frames);
}

}  // namespace

#else

namespace {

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

inline void finish(EqualiserState& st, Pair y, float* outL, float* outR, int32_t i)
{
    outL[i] = static_cast<float>(dither(y.l, st.noiseStateL));
    outR[i] = static_cast<float>(dither(y.r, st.noiseStateR));
}
inline void finish(EqualiserState& st, Pair y, double* outL, double* outR, int32_t i)
{
    noiseStep(st.noiseStateL);
    noiseStep(st.noiseStateR);
    outL[i] = y.l;
    outR[i] = y.r;
}

template <typename Sample>
void run(const BlockSettings& k, EqualiserState st, const Sample* inL, const Sample* inR, Sample* outL,
         Sample* outR, int32_t frames)
{
    for (int32_t i = 0; i < frames; ++i) {
        const Pair x = {denormalGuard(inL[i], st.noiseStateL), denormalGuard(inR[i], st.noiseStateR)};
        finish(st, frame(k, st.trebleStage, st.bassStage, x), outL, outR, i);
    }
}

}  // namespace

#endif

void processBlock(const BlockSettings& k, EqualiserState st, const float* inL, const float* inR,
                  float* outL, float* outR, int32_t frames)
{
    run(k, st, inL, inR, outL, outR, frames);
}

void processBlock(const BlockSettings& k, EqualiserState st, const double* inL, const double* inR,
                  double* outL, double* outR, int32_t frames)
{
    run(k, st, inL, inR, outL, outR, frames);
}
