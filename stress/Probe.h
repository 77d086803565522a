// A look at the state of an instance behind its AEffect record, for the checks that the binary
// interface cannot show (delay index, segment position, the signal state before a block). The
// instance itself is driven only through the record's entries, as a host drives it.
#pragma once

#include <cstdint>

#include "Equaliser.h"
#include "aeffect.h"

void saveSignalState(AEffect* effect, SignalState& into);

// Between blocks: delay index within 0..2047 and segment position within 0..1 in both stages.
// Null when they hold, else what is wrong.
const char* stageInvariantFault(AEffect* effect);
