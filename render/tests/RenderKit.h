// Shared by the renderer's tests: running the command, a scratch folder, audio files, and the
// same audio processed directly through the plug-in library for comparison.
#pragma once

#include "Files.h"
#include "TestKit.h"
#include "PluginHost.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

struct CommandResult {
    int exitCode = -1;
    std::string out, err;
};

inline std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A fresh folder per test, removed afterwards.
class Scratch {
public:
    Scratch()
    {
        char pattern[] = "/tmp/fernlow2-render-test.XXXXXX";
        dir = mkdtemp(pattern);
    }
    ~Scratch()
    {
        const std::string cmd = "chmod -R u+rwx '" + dir + "' && rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0)
            std::fprintf(stderr, "could not remove %s\n", dir.c_str());
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    std::vector<std::string> names() const
    {
        std::vector<std::string> list;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    list.push_back(e->d_name);
            closedir(d);
        }
        return list;
    }
    std::string dir;
};

// Test tables write "@" for the scratch folder.
inline std::string expand(const std::string& s, const Scratch& scratch)
{
    std::string out;
    for (char c : s)
        out += c == '@' ? scratch.dir : std::string(1, c);
    return out;
}

// Standard input comes from `input` (nothing by default).
inline CommandResult runRender(const std::vector<std::string>& args, const Scratch& scratch,
                               const std::string& input = "/dev/null")
{
    std::vector<std::string> all = {RENDER_COMMAND};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    // Beside the folder, not in it: tests look for stray files in there.
    const std::string outPath = scratch.dir + ".stdout";
    const std::string errPath = scratch.dir + ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    CommandResult r;
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return r;
}

struct Audio {
    int channels = 2;
    int rate = 44100;
    int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    std::vector<double> samples;  // interleaved
    size_t frames() const { return samples.size() / size_t(channels); }
};

inline bool writeAudio(const std::string& path, const Audio& a)
{
    SF_INFO info{};
    info.channels = a.channels;
    info.samplerate = a.rate;
    info.format = a.format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return false;
    const bool ok = sf_writef_double(f, a.samples.data(), sf_count_t(a.frames())) == sf_count_t(a.frames());
    sf_close(f);
    return ok;
}

inline Audio readAudio(const std::string& path)
{
    SF_INFO info{};
    Audio a;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) {
        a.channels = 0;
        return a;
    }
    a.channels = info.channels;
    a.rate = info.samplerate;
    a.format = info.format;
    // Streams may not say how long they are.
    std::vector<double> piece(size_t(65536) * size_t(info.channels));
    for (sf_count_t got; (got = sf_readf_double(f, piece.data(), 65536)) > 0;)
        a.samples.insert(a.samples.end(), piece.begin(), piece.begin() + long(got * info.channels));
    sf_close(f);
    return a;
}

// A test signal with music-like level changes, a stretch of digital silence (where the
// plug-in's noise replaces the input) and values that are exact in 32-bit floats.
inline Audio testSignal(int channels, size_t frames, int rate, int format)
{
    Audio a;
    a.channels = channels;
    a.rate = rate;
    a.format = format;
    testkit::Xorshift32 noise{12345};
    for (size_t n = 0; n < frames; ++n)
        for (int c = 0; c < channels; ++c) {
            const double white = noise.unit();
            const double t = double(n) / rate;
            double v = 0.4 * std::sin(2 * M_PI * (c ? 97.0 : 61.0) * t) + 0.1 * (white - 0.5);
            if (n > frames / 3 && n < frames / 3 + 600)
                v = 0;
            a.samples.push_back(double(float(v)));
        }
    return a;
}

struct Setting {
    int index;
    float value;
};

// What a host gets from the library for the same audio: a fresh instance with the noise seeds
// the renderer's --srand gives, mono fed to both inputs and the left output kept.
template <typename Sample>
std::vector<double> processDirectly(const Audio& in, unsigned srandSeed, int blockSize,
                                    const std::vector<Setting>& settings)
{
    seedNextInstance(srandSeed);
    Instance plugin;
    plugin.setSampleRate(float(in.rate));
    for (const Setting& s : settings)
        plugin.setParameter(s.index, s.value);
    const size_t frames = in.frames();
    std::vector<Sample> l(frames), r(frames), outL(frames), outR(frames);
    for (size_t n = 0; n < frames; ++n) {
        l[n] = Sample(in.samples[n * size_t(in.channels)]);
        r[n] = Sample(in.samples[n * size_t(in.channels) + size_t(in.channels - 1)]);
    }
    for (size_t at = 0; at < frames; at += size_t(blockSize)) {
        const int count = int(std::min(size_t(blockSize), frames - at));
        plugin.process(&l[at], &r[at], &outL[at], &outR[at], count);
    }
    std::vector<double> out;
    for (size_t n = 0; n < frames; ++n) {
        out.push_back(double(outL[n]));
        if (in.channels == 2)
            out.push_back(double(outR[n]));
    }
    return out;
}

// The direct run with the plug-in's delay taken off as the renderer does: `delay` frames of
// silence after the input, and as many dropped from the start.
template <typename Sample>
std::vector<double> processCompensated(const Audio& in, unsigned srandSeed, int blockSize,
                                       const std::vector<Setting>& settings, size_t delay)
{
    Audio padded = in;
    padded.samples.resize(padded.samples.size() + delay * size_t(in.channels), 0.0);
    std::vector<double> out = processDirectly<Sample>(padded, srandSeed, blockSize, settings);
    out.erase(out.begin(), out.begin() + long(delay * size_t(in.channels)));
    return out;
}

// The delay the renderer's --info measures at these settings.
inline long reportedDelay(const std::vector<std::string>& settings, int rate, const Scratch& scratch)
{
    std::vector<std::string> args = settings;
    args.insert(args.end(), {"--info", "--rate", std::to_string(rate)});
    const CommandResult r = runRender(args, scratch);
    const size_t at = r.out.find("\ndelay:");
    return at == std::string::npos ? -1 : std::atol(r.out.c_str() + at + 8);
}

// Index of the first sample whose bits differ, or -1.
inline long firstDifference(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
        return long(std::min(a.size(), b.size()));
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0)
            return long(i);
    return -1;
}

inline bool exists(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0;
}

inline std::string bytesOf(const std::vector<float>& values)
{
    std::string s(values.size() * 4, '\0');
    std::memcpy(&s[0], values.data(), s.size());
    return s;
}
