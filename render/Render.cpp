#include "Render.h"

#include "Errors.h"
#include "Files.h"
#include "Plugin.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace render {

double secondsNow()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

namespace {

class ProgressBar {
public:
    ProgressBar(bool enabled, sf_count_t total, int rate) : enabled_(enabled), total_(total), rate_(rate) {}
    ~ProgressBar()
    {
        if (shown_)
            std::fputs("\r\033[K", stderr);
    }

    void update(sf_count_t done)
    {
        if (!enabled_)
            return;
        const double now = secondsNow();
        // Short renders finish before a bar would be worth reading.
        if (now - start_ < 0.3 || now - last_ < 0.1)
            return;
        last_ = now;
        shown_ = true;
        const double seconds = double(done) / rate_;
        if (total_ <= 0 || total_ == SF_COUNT_MAX) {
            std::fprintf(stderr, "\rrendering: %.1f s of audio", seconds);
        } else {
            const double part = std::min(1.0, double(done) / double(total_));
            const int width = 40, filled = int(part * width);
            std::fprintf(stderr, "\r[%.*s%*s] %3d%%  %.1f of %.1f s", filled,
                         "########################################", width - filled, "", int(part * 100),
                         seconds, double(total_) / rate_);
        }
        std::fflush(stderr);
    }

private:
    bool enabled_;
    sf_count_t total_;
    int rate_;
    double start_ = secondsNow(), last_ = 0;
    bool shown_ = false;
};

sf_count_t readFrames(SNDFILE* f, float* p, sf_count_t n) { return sf_readf_float(f, p, n); }
sf_count_t readFrames(SNDFILE* f, double* p, sf_count_t n) { return sf_readf_double(f, p, n); }

template <typename Sample>
RenderStats run(PluginInstance& plugin, AudioReader& in, AudioWriter& out, const RenderSettings& s)
{
    const double start = secondsNow();
    const int channels = in.info().channels;
    const int block = s.blockSize;
    // Read and write in large pieces whatever the block size: small blocks must not mean
    // small file operations.
    const sf_count_t piece = std::max<sf_count_t>(block, (65536 / block) * block);
    std::vector<Sample> interleaved(size_t(piece) * channels);
    std::vector<Sample> inL(piece), inR(piece), outL(piece), outR(piece);

    RenderStats stats;
    ProgressBar bar(s.progress, in.info().frames, in.info().samplerate);
    for (;;) {
        const sf_count_t got = readFrames(in.handle(), interleaved.data(), piece);
        if (got <= 0)
            break;
        if (channels == 1) {
            std::copy(interleaved.begin(), interleaved.begin() + got, inL.begin());
            std::copy(interleaved.begin(), interleaved.begin() + got, inR.begin());
        } else {
            for (sf_count_t i = 0; i < got; ++i) {
                inL[i] = interleaved[2 * i];
                inR[i] = interleaved[2 * i + 1];
            }
        }

        const double before = secondsNow();
        for (sf_count_t at = 0; at < got; at += block) {
            const int frames = int(std::min<sf_count_t>(block, got - at));
            Sample* ins[2] = {inL.data() + at, inR.data() + at};
            Sample* outs[2] = {outL.data() + at, outR.data() + at};
            plugin.process(ins, outs, frames);
        }
        stats.pluginSeconds += secondsNow() - before;

        double peak = stats.peak;
        sf_count_t clipped = 0;
        if (channels == 1) {
            for (sf_count_t i = 0; i < got; ++i) {
                const double v = std::fabs(double(outL[i]));
                peak = std::max(peak, v);
                clipped += v > 1.0;
            }
            out.write(outL.data(), got);
        } else {
            for (sf_count_t i = 0; i < got; ++i) {
                interleaved[2 * i] = outL[i];
                interleaved[2 * i + 1] = outR[i];
                const double l = std::fabs(double(outL[i])), r = std::fabs(double(outR[i]));
                peak = std::max(peak, std::max(l, r));
                clipped += (l > 1.0) + (r > 1.0);
            }
            out.write(interleaved.data(), got);
        }
        stats.peak = peak;
        stats.clipped += clipped;
        stats.frames += got;
        bar.update(stats.frames);
    }
    const int err = sf_error(in.handle());
    if (err != SF_ERR_NO_ERROR)
        throw Failure(kExitInput, "cannot read input '" + in.path() + "': " + sf_error_number(err));
    stats.totalSeconds = secondsNow() - start;
    return stats;
}

}  // namespace

RenderStats renderFile(PluginInstance& plugin, AudioReader& in, AudioWriter& out, const RenderSettings& s)
{
    plugin.start(s.doublePrecision);
    RenderStats stats = s.doublePrecision ? run<double>(plugin, in, out, s) : run<float>(plugin, in, out, s);
    plugin.stop();
    return stats;
}

}  // namespace render
