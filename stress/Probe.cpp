#include "Probe.h"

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

void saveSignalState(AEffect* effect, SignalState& into)
{
    into = signalStateOf(effect);
}

const char* stageInvariantFault(AEffect* effect)
{
    const SignalState& st = signalStateOf(effect);
    if (const char* fault = stageFault(st.trebleStage)) return fault;
    return stageFault(st.bassStage);
}
