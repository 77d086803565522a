#include "Probe.h"

#include <cstring>

#include "Fernlow2.h"

namespace {

const Fernlow2& instanceOf(AEffect* effect)
{
    return *static_cast<Fernlow2*>(static_cast<AudioEffect*>(effect->object));
}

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
    const Fernlow2& fx = instanceOf(effect);
    std::memcpy(&into.trebleStage, &fx.getTrebleStage(), sizeof(BezierStage));
    std::memcpy(&into.bassStage, &fx.getBassStage(), sizeof(BezierStage));
    into.noiseStateL = fx.getNoiseStateL();
    into.noiseStateR = fx.getNoiseStateR();
}

bool sameSignalState(const SignalState& a, const SignalState& b)
{
    return std::memcmp(&a.trebleStage, &b.trebleStage, sizeof(BezierStage)) == 0 &&
           std::memcmp(&a.bassStage, &b.bassStage, sizeof(BezierStage)) == 0 &&
           a.noiseStateL == b.noiseStateL && a.noiseStateR == b.noiseStateR;
}

const char* stageInvariantFault(AEffect* effect)
{
    const Fernlow2& fx = instanceOf(effect);
    if (const char* fault = stageFault(fx.getTrebleStage())) return fault;
    return stageFault(fx.getBassStage());
}
