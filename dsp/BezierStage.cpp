#include "BezierStage.h"

#include "Noise.h"

StageSettings stageSettings(double quotient)
{
    // A quotient that is not a number fails both comparisons and takes the floor 0.00001, as a
    // crossover of 0 would: the longest segment. No NaN or infinity reaches an integer conversion.
    double y = quotient > 0.00001 ? quotient : 0.00001;
    if (!(y < 1.0)) y = 1.0;
    StageSettings k;
    const int length = static_cast<int>(1.0 / y);  // 1..100000
    k.segmentLength = length > kMaxSegmentLength ? kMaxSegmentLength : length;
    const double segment = k.segmentLength;
    k.cycleIncrement = 1.0 / segment;
    k.curveScale = 1.0 - ((segment / (segment + 1.0)) * k.cycleIncrement);
    k.delayLength = static_cast<int>((segment * 0.5) * k.curveScale);
    return k;
}

void clearStage(BezierStage& stage)
{
    stage.newestL = stage.newestR = 0.0;
    stage.middleL = stage.middleR = 0.0;
    stage.oldestL = stage.oldestR = 0.0;
    stage.sumL = stage.sumR = 0.0;
    stage.cyclePosition = 1.0;
    for (Pair& slot : stage.delayLine) slot = {0.0, 0.0};
    stage.delayIndex = 1;
}

namespace {

void makeTable(SegmentTable& table, const StageSettings& k)
{
    double* terms = const_cast<double*>(table.terms());
    double position = 0.0;
    int32_t n = 0;
    for (; n < SegmentTable::kCapacity && !(position > 1.0); ++n) {
        const double t = k.curveScale * position;
        const double u = 1.0 - t;
        table.position[n] = position;
        terms[4 * n] = terms[4 * n + 1] = t;
        terms[4 * n + 2] = terms[4 * n + 3] = u;
        position = k.cycleIncrement + position;
    }
    // Segments up to kLongestSegment always fit; a table that did not would stay empty.
    const bool whole = position > 1.0;
    table.entries = whole ? n : 0;
    table.increment = whole ? k.cycleIncrement : 0.0;
    table.curveScale = k.curveScale;
}

bool sameBits(double a, double b)
{
    return bitsOf(a) == bitsOf(b);
}

}  // namespace

bool settingsLasted(SegmentTable& table, const StageSettings& k)
{
    const bool same = sameBits(table.lastIncrement, k.cycleIncrement) && sameBits(table.lastCurveScale, k.curveScale);
    table.lastIncrement = k.cycleIncrement;
    table.lastCurveScale = k.curveScale;
    return same;
}

int32_t segmentEntry(SegmentTable& table, const BezierStage& stage, const StageSettings& k, bool mayMake)
{
    if (k.segmentLength > SegmentTable::kLongestSegment) return kNoTable;
    const double position = stage.cyclePosition;
    const bool current = table.entries > 0 && sameBits(table.increment, k.cycleIncrement) &&
                         sameBits(table.curveScale, k.curveScale);
    if (!current) {
        if (!mayMake) return kNoTable;
        if (!sameBits(position, 0.0)) return -1;
        makeTable(table, k);
        return table.entries > 0 ? 0 : -1;
    }
    if (table.lastEntry < table.entries && sameBits(table.position[table.lastEntry], position)) return table.lastEntry;
    // Position n is close to n * increment.
    const double guess = position * static_cast<double>(k.segmentLength);
    if (!(guess >= 0.0 && guess < static_cast<double>(table.entries) + 1.0)) return -1;
    const int32_t near = static_cast<int32_t>(guess);
    for (int32_t n = near - 1; n <= near + 1; ++n)
        if (n >= 0 && n < table.entries && sameBits(table.position[n], position)) return n;
    return -1;
}

int32_t framesToSegmentEnd(const BezierStage& stage, const StageSettings& k)
{
    // A position in 0..1 passes 1.0 within the frames of a segment.
    double position = k.cycleIncrement + stage.cyclePosition;
    int32_t frames = 1;
    for (; !(position > 1.0) && frames <= kMaxSegmentLength + 2; ++frames) position = k.cycleIncrement + position;
    return frames;
}
