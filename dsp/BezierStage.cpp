#include "BezierStage.h"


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
