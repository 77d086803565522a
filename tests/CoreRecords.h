// What the tests, the fuzzers and the stress programs share about the core's records: a parameter
// set by its index, and the one comparison of signal states.
#pragma once

#include <cstdint>
#include <string>

#include "Equaliser.h"
#include "Fernlow2Meta.h"
#include "TestKit.h"

struct NoiseSeeds {
    uint32_t l, r;
};

// As the VST 2.4 edition takes a value: unclamped, and an index outside the parameters changes nothing.
inline void setParameterOf(Parameters& p, int32_t index, float value)
{
    float* fields[] = {&p.treble, &p.trebleCrossover, &p.mid, &p.bassCrossover, &p.bass};
    static_assert(sizeof fields / sizeof fields[0] == fernlow2::kNumParams, "one field per parameter");
    if (index >= 0 && index < fernlow2::kNumParams) *fields[index] = value;
}

// Bit for bit, except that any NaN matches any NaN (see testkit::sameSample).
// Empty when the states match; otherwise what differs first.
inline std::string signalDifference(const SignalState& got, const SignalState& want)
{
    if (got.noiseStateL != want.noiseStateL || got.noiseStateR != want.noiseStateR) return "noise states differ";
    const struct {
        const char* name;
        const BezierStage& a;
        const BezierStage& b;
    } stages[] = {{"treble", got.trebleStage, want.trebleStage}, {"bass", got.bassStage, want.bassStage}};
    for (const auto& stage : stages) {
        const BezierStage& a = stage.a;
        const BezierStage& b = stage.b;
        const std::string which = stage.name;
        if (a.delayIndex != b.delayIndex) return which + " delay index differs";
        const double fieldsA[] = {a.newestL, a.newestR, a.middleL, a.middleR, a.oldestL, a.oldestR, a.sumL, a.sumR,
                                  a.cyclePosition};
        const double fieldsB[] = {b.newestL, b.newestR, b.middleL, b.middleR, b.oldestL, b.oldestR, b.sumL, b.sumR,
                                  b.cyclePosition};
        for (int i = 0; i < 9; ++i)
            if (!testkit::sameSample(fieldsA[i], fieldsB[i])) return which + " field " + std::to_string(i) + " differs";
        for (int i = 0; i < kDelaySlots; ++i)
            if (!testkit::sameSample(a.delayLine[i].l, b.delayLine[i].l) ||
                !testkit::sameSample(a.delayLine[i].r, b.delayLine[i].r))
                return which + " delay slot " + std::to_string(i) + " differs";
    }
    return {};
}
