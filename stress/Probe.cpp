#include "Probe.h"

#include <cstring>

#include "InstanceState.h"

namespace {

const char* stageFault(const BezierStage& stage)
{
    if (stage.delayIndex < 0 || stage.delayIndex > kMaxDelayLength) return "delay index outside 0..2047";
    // Written so that a position that is not a number fails too.
    if (!(stage.cyclePosition >= 0.0 && stage.cyclePosition <= 1.0)) return "segment position outside 0..1";
    return nullptr;
}

}  // namespace

void saveSignalState(AEffect* effect, EqualiserState& into)
{
    into = signalStateOf(effect);
}

// Byte for byte: a NaN in a sum or a delay slot must match itself.
bool sameSignalState(const EqualiserState& a, const EqualiserState& b)
{
    return std::memcmp(&a.trebleStage, &b.trebleStage, sizeof(BezierStage)) == 0 &&
           std::memcmp(&a.bassStage, &b.bassStage, sizeof(BezierStage)) == 0 &&
           a.noiseStateL == b.noiseStateL && a.noiseStateR == b.noiseStateR;
}

const char* stageInvariantFault(AEffect* effect)
{
    const EqualiserState& st = signalStateOf(effect);
    if (const char* fault = stageFault(st.trebleStage)) return fault;
    return stageFault(st.bassStage);
}
