// One instance's signal state with the workspace beside it and the noise seeds it was made with,
// for the editions that start afresh when a host activates them again (LV2, VST3, CLAP).
#pragma once

#include <cstdint>

#include "Equaliser.h"

class InstanceSignal {
public:
    // Draws the noise seeds from the C library's rand, left then right, as a VST instance does.
    InstanceSignal();
    InstanceSignal(const InstanceSignal&) = delete;
    InstanceSignal& operator=(const InstanceSignal&) = delete;

    // Back to the state right after construction, seeds included. Not while a block runs.
    void restart();

    // Audio thread: a host's process call (processHostBlock); returns the block's settings.
    template <typename Sample>
    const BlockSettings& process(float sampleRate, const Parameters& p, const Sample* inL, const Sample* inR,
                                 Sample* outL, Sample* outR, int32_t frames)
    {
        return processHostBlock(settingsCache, signal, workspace, sampleRate, p, inL, inR, outL, outR, frames, frameLoop);
    }

    // Frames of processing delay at these settings: both stages' delays together.
    static int32_t latencyOf(const BlockSettings& k) { return k.trebleStage.delayLength + k.bassStage.delayLength; }

private:
    SignalState signal;
    LoopWorkspace workspace;
    BlockSettingsCache settingsCache;
    uint32_t seedL, seedR;  // what restart() gives the generators back
    FrameLoop frameLoop;  // the library's choice at load
};
