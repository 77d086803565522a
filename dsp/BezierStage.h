// One smoothing stage for both channels: sums over segments whose length follows a crossover,
// a quadratic Bezier curve through the last three segment sums, and a compensating delay.
#pragma once

#include <cstdint>

constexpr int kMaxSegmentLength = 4096;
constexpr int kMaxDelayLength = 2047;
// The record keeps its 4101-slot line, as its layout is fixed; delays use slots 0..2047 only.
constexpr int kDelaySlots = 4101;
static_assert(kDelaySlots > kMaxDelayLength, "ring needs a spare slot");
static_assert(kMaxSegmentLength / 2 - 1 == kMaxDelayLength, "longest delay is about half the longest segment");

struct Pair {
    double l, r;
};

struct BezierStage {
    // Left and right side by side, so that one vector move serves both channels; first, so
    // that the slots are as aligned as the record.
    Pair delayLine[kDelaySlots];
    double newestL, newestR, middleL, middleR, oldestL, oldestR;
    double sumL, sumR;
    double cyclePosition;  // shared by both channels
    int32_t delayIndex;  // next slot written in both channels
};

// Per-block settings of one stage, derived from its quotient (crossover over rate scale).
struct StageSettings {
    int segmentLength;  // 1..4096
    double cycleIncrement;
    double curveScale;
    int delayLength;  // 0..2047
};

StageSettings stageSettings(double quotient);

// Curve points and sums 0, cyclePosition 1, delay lines 0, delayIndex 1.
void clearStage(BezierStage& stage);

inline void accumulate(BezierStage& s, const StageSettings& k, Pair v)
{
    s.sumL = v.l * k.cycleIncrement + s.sumL;
    s.sumR = v.r * k.cycleIncrement + s.sumR;
    s.cyclePosition = k.cycleIncrement + s.cyclePosition;
    if (s.cyclePosition > 1.0) {
        s.oldestL = s.middleL;
        s.middleL = s.newestL;
        s.newestL = s.sumL;
        s.oldestR = s.middleR;
        s.middleR = s.newestR;
        s.newestR = s.sumR;
        s.cyclePosition = 0.0;
        s.sumL = 0.0;
        s.sumR = 0.0;
    }
}

// A quarter of (the Bezier curve through oldest, middle, newest at t, plus the middle point).
inline Pair curve(const BezierStage& s, const StageSettings& k)
{
    const double t = k.curveScale * s.cyclePosition;
    const double u = 1.0 - t;
    const double aL = u * s.oldestL + t * s.middleL;
    const double bL = t * s.newestL + u * s.middleL;
    const double aR = u * s.oldestR + t * s.middleR;
    const double bR = t * s.newestR + u * s.middleR;
    return {((aL * u + s.middleL) + bL * t) * 0.25, ((aR * u + s.middleR) + bR * t) * 0.25};
}

// The index is compared with the block's delay length only after each write, so a shorter delay
// takes effect by wrapping to slot 0 and a longer one runs on through stale slots.
inline Pair delay(BezierStage& s, const StageSettings& k, Pair v)
{
    s.delayLine[s.delayIndex] = v;
    ++s.delayIndex;
    if (s.delayIndex > k.delayLength) s.delayIndex = 0;
    return s.delayLine[s.delayIndex];
}
