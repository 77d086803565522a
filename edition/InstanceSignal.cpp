/*
 * Draws two noise seeds once and puts them back at each restart, so the generators begin again
 * from the same states.
 */
#include "InstanceSignal.h"

#include <cstdlib>

#include "Fernlow2Meta.h"

static_assert(fernlow2::kMaxLatency == 2 * kMaxDelayLength, "the longest latency the editions report");

InstanceSignal::InstanceSignal() : frameLoop(fastestFrameLoop())
{
    seedState(signal, std::rand);
    // Saved before restart() reads them.
    seedL = signal.noiseStateL;
    seedR = signal.noiseStateR;
    restart();
}

void InstanceSignal::restart()
{
    clearState(signal);
    workspace.reset();
    signal.noiseStateL = seedL;
    signal.noiseStateR = seedR;
}
