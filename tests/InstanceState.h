// The signal state behind an AEffect record, for checks the binary interface cannot make (noise
// seeds, delay index, segment position, a block that must change nothing). The instance itself is
// still driven only through the record's entries, as a host drives it.
#pragma once

#include "Equaliser.h"
#include "Fernlow2.h"
#include "aeffect.h"

inline const SignalState& signalStateOf(const Fernlow2& instance)
{
    return instance.signal;
}

inline const LoopWorkspace& workspaceOf(const Fernlow2& instance)
{
    return instance.workspace;
}

inline FrameLoop frameLoopOf(const Fernlow2& instance)
{
    return instance.frameLoop;
}

inline const SignalState& signalStateOf(const AEffect* effect)
{
    return signalStateOf(*static_cast<const Fernlow2*>(static_cast<const AudioEffect*>(effect->object)));
}
