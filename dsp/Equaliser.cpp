#include "dsp/Equaliser.h"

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

inline Pair guarded(const EqualiserState& st, double l, double r)
{
    return {denormalGuard(l, st.noiseStateL), denormalGuard(r, st.noiseStateR)};
}

}  // namespace

void processBlock(const BlockSettings& k, EqualiserState st, const float* inL, const float* inR,
                  float* outL, float* outR, int32_t frames)
{
    for (int32_t i = 0; i < frames; ++i) {
        const Pair y = frame(k, st.trebleStage, st.bassStage, guarded(st, inL[i], inR[i]));
        outL[i] = static_cast<float>(dither(y.l, st.noiseStateL));
        outR[i] = static_cast<float>(dither(y.r, st.noiseStateR));
    }
}

void processBlock(const BlockSettings& k, EqualiserState st, const double* inL, const double* inR,
                  double* outL, double* outR, int32_t frames)
{
    for (int32_t i = 0; i < frames; ++i) {
        const Pair y = frame(k, st.trebleStage, st.bassStage, guarded(st, inL[i], inR[i]));
        noiseStep(st.noiseStateL);
        noiseStep(st.noiseStateR);
        outL[i] = y.l;
        outR[i] = y.r;
    }
}
