// A look at the state of an instance behind its AEffect record, for the checks that the binary
// interface cannot show (delay index, segment position, the signal state before a block). The
// instance itself is driven only through the record's entries, as a host drives it.
#pragma once

#include <cstdint>

#include "BezierStage.h"
#include "aeffect.h"

// Everything processing reads and writes besides the parameters and the sample rate.
struct SignalState {
    BezierStage trebleStage, bassStage;
    uint32_t noiseStateL, noiseStateR;
};

void saveSignalState(AEffect* effect, SignalState& into);
bool sameSignalState(const SignalState& a, const SignalState& b);

// Between blocks: delay index within 0..2047 and segment position within 0..1 in both stages.
// Null when they hold, else what is wrong.
const char* stageInvariantFault(AEffect* effect);
