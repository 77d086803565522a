// A plain, line-by-line model of the equaliser, written for reading rather than speed: every
// step in the documented order, the C library's frexp and pow for the dither. The plug-in's
// output must equal it bit for bit.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace reference {

struct Stage {
    double newestL = 0, newestR = 0, middleL = 0, middleR = 0, oldestL = 0, oldestR = 0;
    double sumL = 0, sumR = 0;
    double cyclePosition = 1.0;
    double delayL[4101] = {}, delayR[4101] = {};
    int delayIndex = 1;
};

struct Settings {
    int segmentLength;
    double cycleIncrement, curveScale;
    int delayLength;
};

inline Settings settingsFor(double q)
{
    // Not a number: the same as the smallest quotient (a crossover of 0).
    double y = std::isnan(q) ? 0.00001 : std::min(1.0, std::max(0.00001, q));
    Settings s;
    s.segmentLength = std::min(4096, static_cast<int>(1.0 / y));
    s.cycleIncrement = 1.0 / s.segmentLength;
    s.curveScale = 1.0 - ((s.segmentLength / (s.segmentLength + 1.0)) * s.cycleIncrement);
    s.delayLength = static_cast<int>((s.segmentLength * 0.5) * s.curveScale);
    return s;
}

class Model {
public:
    Model(uint32_t seedL, uint32_t seedR) : noiseL(seedL), noiseR(seedR) {}

    float treble = 0.5f, trebleCrossover = 0.75f, mid = 0.5f, bassCrossover = 0.25f, bass = 0.5f;
    float sampleRate = 44100.f;
    Stage trebleStage, bassStage;
    uint32_t noiseL, noiseR;

    template <typename Sample>
    void process(const Sample* inL, const Sample* inR, Sample* outL, Sample* outR, int frames)
    {
        const bool dithered = sizeof(Sample) == sizeof(float);
        const double rateScale = static_cast<double>(sampleRate) * 2.2675736961451248e-05;
        const double trebleGain = static_cast<double>(treble) + static_cast<double>(treble);
        const double midGain = static_cast<double>(mid) + static_cast<double>(mid);
        const double bassGain = static_cast<double>(bass) + static_cast<double>(bass);
        const Settings ts = settingsFor(static_cast<double>(trebleCrossover) / rateScale);
        const Settings bs = settingsFor((static_cast<double>(bassCrossover) * static_cast<double>(bassCrossover)) / rateScale);
        for (int i = 0; i < frames; ++i) {
            double xL = inL[i];
            double xR = inR[i];
            xL = guard(xL, noiseL);
            xR = guard(xR, noiseR);

            accumulate(trebleStage, ts, xL, xR);
            double cL, cR;
            curve(trebleStage, ts, cL, cR);
            double dL, dR;
            delay(trebleStage, ts, xL, xR, dL, dR);
            const double hL = dL - cL;
            const double hR = dR - cR;

            accumulate(bassStage, bs, cL, cR);
            double bL, bR;
            curve(bassStage, bs, bL, bR);
            if (midGain > 0.0001) {
                const double ratio = trebleGain / midGain;
                cL = cL + ratio * hL;
                cR = cR + ratio * hR;
            }
            double eL, eR;
            delay(bassStage, bs, cL, cR, eL, eR);

            double yL = (eL - bL) * midGain + bL * bassGain;
            double yR = (eR - bR) * midGain + bR * bassGain;
            if (dithered) {
                yL = dither(yL, noiseL);
                yR = dither(yR, noiseR);
            } else {
                step(noiseL);
                step(noiseR);
            }
            outL[i] = static_cast<Sample>(yL);
            outR[i] = static_cast<Sample>(yR);
        }
    }

    static uint32_t step(uint32_t& s)
    {
        s = s ^ (s << 13);
        s = s ^ (s >> 17);
        s = s ^ (s << 5);
        return s;
    }

    static double dither(double y, uint32_t& state)
    {
        const double f = static_cast<double>(static_cast<float>(y));
        int e = 0;
        if (std::isfinite(f)) std::frexp(f, &e);
        const uint32_t s = step(state);
        if (!std::isfinite(f)) return y;
        const double d = (static_cast<double>(s) - 2147483647.0) * 5.5e-36;
        return y + std::pow(2.0, e + 62) * d;
    }

private:
    static double guard(double x, uint32_t state)
    {
        if (std::fabs(x) < 1.18e-23) return static_cast<double>(state) * 1.18e-17;
        return x;
    }

    static void accumulate(Stage& st, const Settings& k, double vL, double vR)
    {
        st.sumL = vL * k.cycleIncrement + st.sumL;
        st.sumR = vR * k.cycleIncrement + st.sumR;
        st.cyclePosition = k.cycleIncrement + st.cyclePosition;
        if (st.cyclePosition > 1.0) {
            st.oldestL = st.middleL;
            st.middleL = st.newestL;
            st.newestL = st.sumL;
            st.oldestR = st.middleR;
            st.middleR = st.newestR;
            st.newestR = st.sumR;
            st.cyclePosition = 0.0;
            st.sumL = 0.0;
            st.sumR = 0.0;
        }
    }

    static void curve(const Stage& st, const Settings& k, double& outL, double& outR)
    {
        const double t = k.curveScale * st.cyclePosition;
        const double u = 1.0 - t;
        double a = u * st.oldestL + t * st.middleL;
        double b = t * st.newestL + u * st.middleL;
        outL = ((a * u + st.middleL) + b * t) * 0.25;
        a = u * st.oldestR + t * st.middleR;
        b = t * st.newestR + u * st.middleR;
        outR = ((a * u + st.middleR) + b * t) * 0.25;
    }

    static void delay(Stage& st, const Settings& k, double vL, double vR, double& outL, double& outR)
    {
        st.delayL[st.delayIndex] = vL;
        st.delayR[st.delayIndex] = vR;
        st.delayIndex = st.delayIndex + 1;
        if (st.delayIndex > k.delayLength) st.delayIndex = 0;
        outL = st.delayL[st.delayIndex];
        outR = st.delayR[st.delayIndex];
    }
};

}  // namespace reference
