// Companion of the Ardour checks: writes the test signal, and renders the same signal directly
// through the plug-in library to compare with what Ardour exported.
//
//   ardour_tool generate <left.wav> <right.wav> <rate> <frames>
//   ardour_tool compare <plugin> <left.wav> <right.wav> <export.wav> <block> <p0> .. <p4> [<latency>]
//   ardour_tool delay <rate> <p0> .. <p4>      prints the processing delay a plug-in should report
//
// compare exits 0 when every exported sample lies within the reach of two differently seeded
// dithers of the direct render, 1 when one does not, 2 when it cannot run.
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Equaliser.h"
#include "PluginHost.h"

namespace {

constexpr int kParams = 5;
using Params = std::array<float, kParams>;
const Params kDefaults = fernlow2::defaultsAs<Params>();
const char* const kParamNames[kParams] = {"treble", "treble crossover", "mid", "bass crossover", "bass"};

// Ardour runs the plug-in on this many silent blocks before the range at the least (its export
// preroll alone is 2 s); the direct render runs as many, so both start with the stages filled
// with the guard's tiny noise rather than one with zeros.
constexpr int kLeadInBlocks = 32;

struct Stereo {
    std::vector<float> l, r;
    size_t frames() const { return l.size(); }
};

bool readWav(const std::string& path, int& rate, int& channels, std::vector<float>& interleaved)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    rate = info.samplerate;
    channels = info.channels;
    interleaved.assign(size_t(info.frames) * size_t(info.channels), 0.0f);
    const sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    if (got != info.frames) {
        std::fprintf(stderr, "short read from %s\n", path.c_str());
        return false;
    }
    return true;
}

bool writeMonoWav(const std::string& path, int rate, const std::vector<float>& samples)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    const sf_count_t put = sf_writef_float(file, samples.data(), sf_count_t(samples.size()));
    sf_close(file);
    return put == sf_count_t(samples.size());
}

// Tones in all three bands plus a little noise, different per channel. No sample comes near
// zero, so the plug-in's guard against denormals never replaces an input of the signal.
int generate(const std::string& left, const std::string& right, int rate, int frames)
{
    const double kPi = 3.14159265358979323846;
    Stereo s;
    s.l.resize(size_t(frames));
    s.r.resize(size_t(frames));
    uint32_t noise = 12345;
    auto nextNoise = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return double(noise >> 8) / double(1 << 24) - 0.5;
    };
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        double l = 0.35 * std::sin(2 * kPi * 55.0 * t) + 0.2 * std::sin(2 * kPi * 700.0 * t + 0.4) +
                   0.15 * std::sin(2 * kPi * 7500.0 * t) + 0.1 * nextNoise();
        double r = 0.3 * std::sin(2 * kPi * 90.0 * t + 1.0) + 0.25 * std::sin(2 * kPi * 1300.0 * t) +
                   0.15 * std::sin(2 * kPi * 11000.0 * t + 2.0) + 0.1 * nextNoise();
        if (std::fabs(l) < 1e-4) l = 1e-4;
        if (std::fabs(r) < 1e-4) r = -1e-4;
        s.l[size_t(i)] = float(l);
        s.r[size_t(i)] = float(r);
    }
    return writeMonoWav(left, rate, s.l) && writeMonoWav(right, rate, s.r) ? 0 : 2;
}

// A fresh instance driven as Ardour drives it: processReplacing only, separate buffers, blocks of
// the engine's size, silent blocks first. A host that compensates a reported latency feeds the
// input that many frames early and exports from that many frames into the output.
bool render(PluginLibrary& library, float rate, int block, const Params& params, int latency, const Stereo& in,
            Stereo& out)
{
    Instance plugin(library.entry());
    if (plugin.effect() == nullptr) {
        std::fprintf(stderr, "the entry point gave no plug-in\n");
        return false;
    }
    plugin.dispatch(effOpen);
    plugin.setSampleRate(rate);
    plugin.dispatch(effSetBlockSize, 0, block);
    for (int i = 0; i < kParams; ++i) plugin.setParameter(i, params[size_t(i)]);
    plugin.dispatch(effMainsChanged, 0, 1);

    const size_t lead = size_t(kLeadInBlocks) * size_t(block) - size_t(latency);
    Stereo stream;
    stream.l.assign(lead, 0.0f);
    stream.r.assign(lead, 0.0f);
    stream.l.insert(stream.l.end(), in.l.begin(), in.l.end());
    stream.r.insert(stream.r.end(), in.r.begin(), in.r.end());
    stream.l.resize(stream.l.size() + size_t(latency), 0.0f);
    stream.r.resize(stream.r.size() + size_t(latency), 0.0f);

    const size_t n = size_t(block);
    std::vector<float> inL(n), inR(n), outL(n), outR(n);
    Stereo all;
    for (size_t at = 0; at < stream.frames(); at += n) {
        const size_t count = std::min(n, stream.frames() - at);
        std::copy_n(stream.l.begin() + long(at), count, inL.begin());
        std::copy_n(stream.r.begin() + long(at), count, inR.begin());
        plugin.process(inL.data(), inR.data(), outL.data(), outR.data(), VstInt32(count));
        all.l.insert(all.l.end(), outL.begin(), outL.begin() + long(count));
        all.r.insert(all.r.end(), outR.begin(), outR.begin() + long(count));
    }
    plugin.dispatch(effMainsChanged, 0, 0);
    const long from = long(lead) + latency;
    out.l.assign(all.l.begin() + from, all.l.begin() + from + long(in.frames()));
    out.r.assign(all.r.begin() + from, all.r.begin() + from + long(in.frames()));
    return true;
}

// Frames from one segment end to the next in a stage that runs with this increment.
int segmentPeriod(double cycleIncrement)
{
    double position = 0.0;
    int frames = 0;
    do {
        position = cycleIncrement + position;
        ++frames;
    } while (!(position > 1.0));
    return frames;
}

// Ardour runs an unknown number of silent blocks before the range. Only when every segment
// period divides the block do the segments then line up as they do in a fresh instance.
bool segmentsAlign(float rate, int block, const Params& p)
{
    const BlockSettings k = blockSettings(rate, {p[0], p[1], p[2], p[3], p[4]});
    const int treble = segmentPeriod(k.trebleStage.cycleIncrement);
    const int bass = segmentPeriod(k.bassStage.cycleIncrement);
    std::printf("segments end every %d (treble) and %d (bass) frames; the block is %d\n", treble, bass, block);
    return block % treble == 0 && block % bass == 0;
}

// How far two dithers of ours can lie apart at this sample: both offsets and both roundings.
double reach(double sample) { return 4e-7 * std::max(1.0, std::fabs(sample)); }

struct Distance {
    double worst = 0;  // largest |difference| / reach
    double worstDiff = 0;
    size_t worstFrame = 0;
    size_t beyond = 0;  // samples beyond the reach
};

Distance distance(const Stereo& got, const Stereo& want)
{
    Distance d;
    for (size_t i = 0; i < want.frames(); ++i) {
        for (int c = 0; c < 2; ++c) {
            const double w = c ? want.r[i] : want.l[i];
            const double g = c ? got.r[i] : got.l[i];
            const double diff = std::fabs(g - w);
            const double ratio = diff / reach(w);
            if (!(ratio <= 1)) ++d.beyond;
            if (!(ratio <= d.worst)) {
                d.worst = ratio;
                d.worstDiff = diff;
                d.worstFrame = i;
            }
        }
    }
    return d;
}

int compare(const std::string& library, const std::string& left, const std::string& right,
            const std::string& exported, int block, const Params& params, int latency)
{
    int rateL = 0, rateR = 0, rate = 0, channelsL = 0, channelsR = 0, channels = 0;
    Stereo in;
    std::vector<float> mixed;
    if (!readWav(left, rateL, channelsL, in.l) || !readWav(right, rateR, channelsR, in.r) ||
        !readWav(exported, rate, channels, mixed))
        return 2;
    if (channelsL != 1 || channelsR != 1 || rateL != rateR || in.l.size() != in.r.size()) {
        std::fprintf(stderr, "the inputs must be two mono files of one rate and length\n");
        return 2;
    }
    std::printf("export: %d channels, %d Hz, %zu frames\n", channels, rate, channels ? mixed.size() / size_t(channels) : 0);
    if (channels != 2 || rate != rateL || mixed.size() != 2 * in.frames()) {
        std::printf("FAIL: the export should be stereo, %d Hz, %zu frames\n", rateL, in.frames());
        return 1;
    }
    Stereo ardour;
    for (size_t i = 0; i < in.frames(); ++i) {
        ardour.l.push_back(mixed[2 * i]);
        ardour.r.push_back(mixed[2 * i + 1]);
    }

    if (!segmentsAlign(float(rate), block, params)) {
        std::printf("FAIL: choose crossovers whose segment periods divide the block\n");
        return 1;
    }

    PluginLibrary plugin(library);
    if (!plugin.loaded() || plugin.entry() == nullptr) {
        std::fprintf(stderr, "%s: %s\n", library.c_str(), plugin.error().c_str());
        return 2;
    }
    if (latency < 0 || latency > kLeadInBlocks * block) {
        std::fprintf(stderr, "a latency of %d frames is out of reach\n", latency);
        return 2;
    }
    Stereo direct;
    if (!render(plugin, float(rate), block, params, latency, in, direct)) return 2;

    // The test is only worth something if wrong processing lands far outside the reach: the
    // unprocessed input, each parameter left at its default, and another sample rate.
    struct Wrong {
        std::string what;
        Stereo audio;
    };
    std::vector<Wrong> wrongs;
    wrongs.push_back({"unprocessed input", in});
    for (int i = 0; i < kParams; ++i) {
        Params p = params;
        p[size_t(i)] = kDefaults[size_t(i)];
        wrongs.push_back({std::string(kParamNames[i]) + " at its default", {}});
        if (!render(plugin, float(rate), block, p, latency, in, wrongs.back().audio)) return 2;
    }
    if (latency != 0) {
        wrongs.push_back({"latency not compensated", {}});
        if (!render(plugin, float(rate), block, params, 0, in, wrongs.back().audio)) return 2;
    }
    const int otherRate = rate == 44100 ? 48000 : 44100;
    wrongs.push_back({"processed at " + std::to_string(otherRate) + " Hz", {}});
    if (!render(plugin, float(otherRate), block, params, latency, in, wrongs.back().audio)) return 2;

    bool designOk = true;
    for (const Wrong& w : wrongs) {
        const Distance d = distance(w.audio, direct);
        std::printf("  %-32s would be off by up to %.3g (%.0f times the reach)\n", w.what.c_str(), d.worstDiff, d.worst);
        if (d.worst < 100) designOk = false;
    }
    if (!designOk) {
        std::printf("FAIL: the settings do not tell wrong processing from right by far enough\n");
        return 1;
    }

    const Distance d = distance(ardour, direct);
    std::printf("Ardour vs direct: largest difference %.3g at frame %zu, %.3f of the reach; %zu samples beyond it\n",
                d.worstDiff, d.worstFrame, d.worst, d.beyond);
    return d.beyond ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "generate" && argc == 6) return generate(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
    if (command == "compare" && (argc == 7 + kParams || argc == 8 + kParams)) {
        Params params;
        for (int i = 0; i < kParams; ++i) params[size_t(i)] = std::strtof(argv[7 + i], nullptr);
        const int latency = argc == 8 + kParams ? std::atoi(argv[7 + kParams]) : 0;
        return compare(argv[2], argv[3], argv[4], argv[5], std::atoi(argv[6]), params, latency);
    }
    if (command == "delay" && argc == 3 + kParams) {
        float p[kParams];
        for (int i = 0; i < kParams; ++i) p[i] = std::strtof(argv[3 + i], nullptr);
        const BlockSettings k = blockSettings(std::strtof(argv[2], nullptr), {p[0], p[1], p[2], p[3], p[4]});
        std::printf("%d\n", k.trebleStage.delayLength + k.bassStage.delayLength);
        return 0;
    }
    std::fprintf(stderr,
                 "usage: ardour_tool generate <left.wav> <right.wav> <rate> <frames>\n"
                 "       ardour_tool compare <plugin> <left.wav> <right.wav> <export.wav> <block> <p0> .. <p4> [<latency>]\n"
                 "       ardour_tool delay <rate> <p0> .. <p4>\n");
    return 2;
}
