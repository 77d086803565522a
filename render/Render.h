// Running a file through a plug-in instance.
#pragma once

#include "Options.h"

#include <sndfile.h>

namespace render {

class AudioReader;
class AudioWriter;
class PluginInstance;

struct RenderStats {
    sf_count_t frames = 0;       // written
    sf_count_t inputFrames = 0;  // read
    double pluginSeconds = 0;  // inside the process calls
    double totalSeconds = 0;   // the whole loop, reading and writing included
    double peak = 0;           // largest output magnitude
    sf_count_t clipped = 0;    // output samples beyond full scale (clipped when written as integers)
};

struct RenderSettings {
    bool doublePrecision = true;
    int blockSize = 1024;
    bool progress = false;
    long delay = 0;  // leading output frames dropped, and frames of silence flushed after the input
    Dither dither = Dither::Auto;
};

// Whether the format's samples are integers, which are dithered.
bool integerSamples(int format);

// Mono input goes to both plug-in inputs and the left output is written.
RenderStats renderFile(PluginInstance& plugin, AudioReader& in, AudioWriter& out, const RenderSettings& settings);

// Seconds on a monotonic clock.
double secondsNow();

}  // namespace render
