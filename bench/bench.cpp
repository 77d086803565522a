// Side-by-side cost of Fernlow2, in each of its editions, and the free equalisers a Linux user
// would load instead.
//
// Every plug-in is loaded through its entry point and driven as a host drives it. Only the
// process calls are timed (TSC around each call, the timer's own cost subtracted), all plug-ins
// interleaved round by round on one pinned CPU, with one pseudo-random stereo signal. Medians over
// the rounds; ratios are taken within a round, so a slow patch of the machine cancels out.
// With --callgrind every row is also run once under callgrind for its instructions per frame.
#include "ClapHost.h"
#include "Fernlow2Meta.h"
#include "LineFit.h"
#include "Lv2Host.h"
#include "TestKit.h"
#include "Plugin.h"
#include "Vst3Host.h"

#include <valgrind/callgrind.h>
#include <x86intrin.h>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using bench::Plugin;

constexpr int kBlocks[] = {16, 32, 64, 512, 4096};
constexpr int kNumBlocks = sizeof kBlocks / sizeof kBlocks[0];
// Indices into kBlocks.
enum BlockIndex { b16, b32, b64, b512, b4096 };
constexpr int kMaxBlock = 4096;
constexpr float kSampleRate = 44100.0f;
// The mode a host runs in: round to nearest, every exception masked, gradual underflow.
constexpr unsigned kHostMxcsr = 0x1f80;
constexpr unsigned kMxcsrStatusBits = 0x3f;

enum class Path { f32, f64 };
// How the row's library is loaded: the entry point of its format.
enum class Format { vst2, vst3, clap, lv2 };
enum Input { noise, silence, denormal, kInputs };
const char* const kInputNames[kInputs] = {"noise", "silence", "denormal"};

struct ParamSetting {
    const char* name;
    int occurrence;  // which of several parameters with this name (Fernlow2 has two "x")
    float value;
};

struct RowSetup {
    std::string key;
    std::string plugin;    // shown in the table
    std::string settings;  // shown in the table
    std::string library;
    Path path;
    bool mono;        // one instance per channel
    bool mustChange;  // refuse to time it if the output is a copy of the input
    bool fernlow2;
    std::vector<ParamSetting> params;
    const char* frameLoop = nullptr;  // FERNLOW2_FRAME_LOOP for this row's library; null: the one chosen at load
    Format format = Format::vst2;
};

struct Options {
    std::string fernlow2 = "build/native/plugin/Fernlow264.so";
    std::string vst3 = "build/native/lib/vst3/Fernlow2.vst3";
    std::string clap = "build/native/lib/clap/Fernlow2.clap";
    std::string lv2 = "build/native/lib/lv2/fernlow2.lv2";
    std::string threeBand = "/usr/lib/vst/3BandEQ-vst.so";
    std::string zamEq2 = "/usr/lib/vst/ZamEQ2-vst.so";
    std::string lspEq = "/usr/lib/vst/lsp-plugins/para-equalizer-x16-stereo.so";
    int rounds = 601;
    int frames = 16384;  // per cell and round: a whole number of blocks of every size
    int cpu = -1;
    bool callgrind = false;
    bool assertInstructions = false;  // exit 1 if the (deterministic) instruction target is missed
    std::string childKey;  // run one row under callgrind (internal)
    int childBlock = 512;
    Input childInput = noise;
    int childFrames = 65536;
};

std::vector<RowSetup> rowSetups(const Options& o)
{
    // Fernlow2 at its defaults is a plain delay of its input, so it is the one row exempt from the
    // "changes the signal" check; it is timed because the targets are stated there.
    using fernlow2::kParameters;
    const std::vector<ParamSetting> gains = {{kParameters[fernlow2::kTreble].name, 0, 0.65f},
                                             {kParameters[fernlow2::kMid].name, 0, 0.45f},
                                             {kParameters[fernlow2::kBass].name, 0, 0.6f}};
    std::vector<ParamSetting> longSegments = gains;
    // Both stages at segmentLength 4096; the two crossovers share a name, so they go by occurrence.
    longSegments.push_back({kParameters[fernlow2::kTrebleCrossover].name, 0, 0.0f});
    longSegments.push_back({kParameters[fernlow2::kBassCrossover].name, 1, 0.0f});

    std::vector<RowSetup> rows;
    for (Path p : {Path::f64, Path::f32}) {
        const char* bits = p == Path::f64 ? "f64" : "f32";
        rows.push_back({std::string("fernlow2-") + bits + "-default", fernlow2::kEffectName, "defaults", o.fernlow2, p,
                        false, false, true, {}});
        rows.push_back({std::string("fernlow2-") + bits + "-gains", fernlow2::kEffectName, "gains 0.65/0.45/0.6", o.fernlow2,
                        p, false, true, true, gains});
        rows.push_back({std::string("fernlow2-") + bits + "-seg4096", fernlow2::kEffectName, "gains, segmentLength 4096",
                        o.fernlow2, p, false, true, true, longSegments});
    }
    // The other editions at their defaults, each path its format has, to be held to the VST 2.4 one.
    struct Edition {
        const char* key;
        const char* label;
        Format format;
        std::string library;
        bool f64;
    };
    for (const Edition& e : {Edition{"vst3", "VST3", Format::vst3, o.vst3, true},
                             Edition{"clap", "CLAP", Format::clap, o.clap, true},
                             Edition{"lv2", "LV2", Format::lv2, o.lv2, false}}) {
        for (Path p : {Path::f64, Path::f32}) {
            if (p == Path::f64 && !e.f64) continue;
            rows.push_back({std::string("fernlow2-") + e.key + (p == Path::f64 ? "-f64" : "-f32") + "-default",
                            std::string(fernlow2::kEffectName) + " " + e.label, "defaults", e.library, p, false, false,
                            true, {}, nullptr, e.format});
        }
    }
    // The loop of processors without AVX, forced on this one, beside the chosen loop.
    const std::string sse2Name = std::string(fernlow2::kEffectName) + " SSE2 loop";
    for (Path p : {Path::f64, Path::f32}) {
        const char* bits = p == Path::f64 ? "f64" : "f32";
        rows.push_back({std::string("fernlow2-sse2-") + bits + "-default", sse2Name, "defaults", o.fernlow2, p, false,
                        false, true, {}, "sse2"});
        rows.push_back({std::string("fernlow2-sse2-") + bits + "-seg4096", sse2Name, "gains, segmentLength 4096",
                        o.fernlow2, p, false, true, true, longSegments, "sse2"});
    }
    rows.push_back({"3bandeq", "3 Band EQ", "low +4.8, mid -4.8, high +4.8 dB", o.threeBand, Path::f32, false, true,
                    false, {{"Low", 0, 0.6f}, {"Mid", 0, 0.4f}, {"High", 0, 0.6f}}});
    rows.push_back({"zameq2", "ZamEQ2 (2 mono)", "4 bands -4.5..+6 dB", o.zamEq2, Path::f32, true, true, false,
                    {{"Boost/Cut L", 0, 0.8f},
                     {"Boost/Cut 1", 0, 0.65f},
                     {"Boost/Cut 2", 0, 0.8f},
                     {"Boost/Cut H", 0, 0.8f}}});
    rows.push_back({"lsp-para-x16", "LSP Para EQ x16 St", "lo-shelf, bell, hi-shelf (IIR)", o.lspEq, Path::f32, false,
                    true, false,
                    {{"ft_0", 0, 0.675f},  // Lo-shelf
                     {"f_0", 0, 0.4f},     // 225 Hz
                     {"g_0", 0, 0.6f},     // +7.2 dB
                     {"ft_1", 0, 0.175f},  // Bell
                     {"f_1", 0, 0.6f},     // 1067 Hz
                     {"g_1", 0, 0.4f},     // -7.2 dB
                     {"ft_2", 0, 0.425f},  // Hi-shelf
                     {"f_2", 0, 0.75f},    // 3429 Hz
                     {"g_2", 0, 0.6f}}});
    return rows;
}

// The callgrind runs' folder while it exists, so that a failure does not leave it behind.
std::filesystem::path scratchFolder;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "bench: %s\n", what.c_str());
    if (!scratchFolder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(scratchFolder, ignored);
    }
    std::exit(1);
}

// A library already loaded is not loaded again, and its loop was chosen when it loaded: a row
// with a loop of its own loads a copy of the library, kept in a temporary folder only while it
// loads, with FERNLOW2_FRAME_LOOP set for the moment.
std::unique_ptr<Plugin> loadPlugin(const RowSetup& setup)
{
    if (setup.frameLoop == nullptr) return std::make_unique<Plugin>(setup.library);
    std::error_code error;
    std::string dirTemplate = (std::filesystem::temp_directory_path(error) / "fernlow2-bench-XXXXXX").string();
    if (error || mkdtemp(dirTemplate.data()) == nullptr) fail("cannot make a temporary folder");
    scratchFolder = dirTemplate;
    const std::filesystem::path copy = scratchFolder / std::filesystem::path(setup.library).filename();
    if (!std::filesystem::copy_file(setup.library, copy, error)) fail("cannot copy " + setup.library + ": " + error.message());
    const char* const variable = "FERNLOW2_FRAME_LOOP";
    const char* const before = std::getenv(variable);
    const std::string saved = before != nullptr ? before : "";
    setenv(variable, setup.frameLoop, 1);
    auto plugin = std::make_unique<Plugin>(copy.string());
    if (before != nullptr)
        setenv(variable, saved.c_str(), 1);
    else
        unsetenv(variable);
    std::filesystem::remove_all(scratchFolder, error);
    scratchFolder.clear();
    return plugin;
}

// One input signal in both sample formats; the same for every plug-in.
struct Signal {
    std::vector<float> f32[2];
    std::vector<double> f64[2];
};

Signal makeSignal(Input kind, int frames)
{
    Signal s;
    testkit::Xorshift32 random{0x2545f491u};
    for (int c = 0; c < 2; ++c) {
        s.f32[c].resize(frames);
        s.f64[c].resize(frames);
        for (int i = 0; i < frames; ++i) {
            const double white = (random.unit() - 0.5) * 0.5;  // within +-0.25
            switch (kind) {
            case noise:
                s.f32[c][i] = static_cast<float>(white);
                s.f64[c][i] = static_cast<float>(white);  // same values on both paths
                break;
            case silence:
                s.f32[c][i] = 0.0f;
                s.f64[c][i] = 0.0;
                break;
            case denormal:
                // Subnormal in each format: below 2^-126 as float, below 2^-1022 as double.
                s.f32[c][i] = static_cast<float>(std::ldexp(white, -128));
                s.f64[c][i] = std::ldexp(white, -1024);
                break;
            default:
                break;
            }
        }
    }
    return s;
}

inline uint64_t ticks()
{
    _mm_lfence();
    const uint64_t t = __rdtsc();
    _mm_lfence();
    return t;
}

void VSTCALLBACK nullProcess(AEffect*, float**, float**, VstInt32) {}

// Set in a callgrind run: only the timed calls are counted, not what the host does between them.
bool countingCalls = false;

// The ticks around one call, made in the host's floating-point mode.
template <typename Call>
inline uint64_t timed(Call&& call)
{
    _mm_setcsr(kHostMxcsr);
    if (countingCalls) CALLGRIND_TOGGLE_COLLECT;
    const uint64_t t0 = ticks();
    call();
    const uint64_t t1 = ticks();
    if (countingCalls) CALLGRIND_TOGGLE_COLLECT;
    return t1 - t0;
}

// An instance of one of Fernlow2's other editions, loaded through its format's entry point and
// started as a host starts it. Each times its process call alone: what the call reads is filled
// in before the clock starts.
class EditionInstance {
public:
    virtual ~EditionInstance() = default;
    virtual uint64_t process(float** in, float** out, int frames) = 0;
    virtual uint64_t process(double** in, double** out, int frames) = 0;
};

class Vst3Instance final : public EditionInstance {
public:
    Vst3Instance(const std::string& bundle, Path path) : module_(bundle)
    {
        if (!module_.loaded()) fail(bundle + ": " + module_.error());
        vst3::TUID cid;
        if (!module_.findEffect(cid)) fail(bundle + ": its factory has no audio effect");
        effect_ = std::make_unique<host::Vst3Effect>(module_.factory(), cid);
        const int32_t size = path == Path::f64 ? vst3::kSample64 : vst3::kSample32;
        if (!effect_->ok() || !effect_->start(kSampleRate, kMaxBlock, size)) fail(bundle + ": the effect would not start");
    }
    uint64_t process(float** in, float** out, int frames) override { return run(in, out, frames); }
    uint64_t process(double** in, double** out, int frames) override { return run(in, out, frames); }

private:
    template <typename Sample>
    uint64_t run(Sample** in, Sample** out, int frames)
    {
        block_.set(in, out, frames, nullptr);
        vst3::IAudioProcessor* const processor = effect_->processor;
        vst3::ProcessData* const data = &block_.data;
        vst3::tresult result = vst3::kResultOk;
        const uint64_t spent = timed([&] { result = processor->process(data); });
        if (result != vst3::kResultOk) fail("the VST3 edition's process call failed");
        return spent;
    }
    host::Vst3Module module_;  // first, so that it outlives the effect
    std::unique_ptr<host::Vst3Effect> effect_;
    host::StereoBlock block_;
};

class ClapInstance final : public EditionInstance {
public:
    ClapInstance(const std::string& path, Path precision) : library_(path)
    {
        const clap_plugin_factory_t* factory = library_.factory;
        if (factory == nullptr) fail(path + ": no clap_entry or no plug-in factory");
        const clap_plugin_descriptor_t* d = factory->get_plugin_count(factory) > 0 ? factory->get_plugin_descriptor(factory, 0)
                                                                                : nullptr;
        if (d == nullptr) fail(path + ": its factory has no plug-in");
        instance_ = std::make_unique<claphost::Instance>(library_, host_, d->id);
        if (instance_->plugin == nullptr || instance_->ports == nullptr) fail(path + ": the plug-in would not initialise");
        clap_audio_port_info_t port{};
        if (precision == Path::f64 &&
            (!instance_->ports->get(instance_->plugin, 0, true, &port) || !(port.flags & CLAP_AUDIO_PORT_SUPPORTS_64BITS)))
            fail(path + ": no 64-bit processing");
        if (!instance_->start(kSampleRate, kMaxBlock)) fail(path + ": the plug-in would not start");
    }
    uint64_t process(float** in, float** out, int frames) override { return run(in, out, frames); }
    uint64_t process(double** in, double** out, int frames) override { return run(in, out, frames); }

private:
    template <typename Sample>
    uint64_t run(Sample** in, Sample** out, int frames)
    {
        block_.set(in, out, static_cast<uint32_t>(frames), steadyTime_);
        steadyTime_ += frames;
        const clap_plugin_t* const plugin = instance_->plugin;
        const clap_process_t* const data = &block_.process;
        clap_process_status status = CLAP_PROCESS_CONTINUE;
        const uint64_t spent = timed([&] { status = plugin->process(plugin, data); });
        if (status == CLAP_PROCESS_ERROR) fail("the CLAP edition's process call failed");
        return spent;
    }
    claphost::Library library_;  // first, so that it outlives the instance
    claphost::Host host_;
    std::unique_ptr<claphost::Instance> instance_;
    claphost::StereoBlock block_;
    int64_t steadyTime_ = 0;
};

class Lv2Instance final : public EditionInstance {
public:
    Lv2Instance(const std::string& bundle, Path path) : instance_(bundle, fernlow2::kLv2Uri, kSampleRate)
    {
        if (!instance_.ok()) fail(bundle + ": " + instance_.error());
        if (path == Path::f64) fail(bundle + ": LV2 has no 64-bit path");
        if (instance_.audioInputs().size() != 2 || instance_.audioOutputs().size() != 2)
            fail(bundle + ": not two audio inputs and two audio outputs");
    }
    uint64_t process(float** in, float** out, int frames) override
    {
        for (int c = 0; c < 2; ++c) {
            instance_.connect(instance_.audioInputs()[c], in[c]);
            instance_.connect(instance_.audioOutputs()[c], out[c]);
        }
        const LV2_Descriptor* const descriptor = instance_.descriptor();
        const LV2_Handle handle = instance_.handle();
        const uint32_t count = static_cast<uint32_t>(frames);
        return timed([&] { descriptor->run(handle, count); });
    }
    uint64_t process(double**, double**, int) override { fail("LV2 has no 64-bit path"); }

private:
    host::Lv2Instance instance_;
};

std::unique_ptr<EditionInstance> loadEdition(const RowSetup& setup)
{
    switch (setup.format) {
    case Format::vst3: return std::make_unique<Vst3Instance>(setup.library, setup.path);
    case Format::clap: return std::make_unique<ClapInstance>(setup.library, setup.path);
    case Format::lv2: return std::make_unique<Lv2Instance>(setup.library, setup.path);
    default: fail("not an edition row: " + setup.key);
    }
}

// One row of the table: its instances and its output buffers.
class Row {
public:
    explicit Row(const RowSetup& setup) : setup_(setup)
    {
        for (int c = 0; c < 2; ++c) {
            out32_[c].assign(kMaxBlock, 0.0f);
            out64_[c].assign(kMaxBlock, 0.0);
        }
        if (setup.format != Format::vst2) {
            std::srand(1);
            const unsigned before = _mm_getcsr();
            edition_ = loadEdition(setup);
            const unsigned after = _mm_getcsr();
            if ((after & ~kMxcsrStatusBits) != (before & ~kMxcsrStatusBits)) loadMxcsr_ = after;
            _mm_setcsr(kHostMxcsr);
            return;
        }
        const int count = setup.mono ? 2 : 1;
        for (int i = 0; i < count; ++i) {
            // The same C library draws for every run, so Fernlow2's noise seeds are repeatable.
            std::srand(1);
            const unsigned before = _mm_getcsr();
            auto p = loadPlugin(setup);
            const unsigned after = _mm_getcsr();
            if (!p->ok()) fail(setup.library + ": " + p->error());
            if ((after & ~kMxcsrStatusBits) != (before & ~kMxcsrStatusBits)) loadMxcsr_ = after;
            _mm_setcsr(kHostMxcsr);
            AEffect* e = p->effect();
            const int channels = setup.mono ? 1 : 2;
            if (e->numInputs < channels || e->numOutputs < channels)
                fail(setup.library + ": has " + std::to_string(e->numInputs) + " inputs and " +
                     std::to_string(e->numOutputs) + " outputs");
            if (setup.path == Path::f64) {
                if (!(e->flags & effFlagsCanDoubleReplacing) || !e->processDoubleReplacing)
                    fail(setup.library + ": no 64-bit processing");
                p->dispatch(effSetProcessPrecision, 0, kVstProcessPrecision64);
            } else {
                p->dispatch(effSetProcessPrecision, 0, kVstProcessPrecision32);
            }
            p->start(kSampleRate, kMaxBlock);
            for (const ParamSetting& s : setup.params) {
                const VstInt32 index = findParam(*p, s);
                if (index < 0) fail(setup.library + ": no parameter '" + s.name + "'");
                e->setParameter(e, index, s.value);
            }
            _mm_setcsr(kHostMxcsr);
            plugins_.push_back(std::move(p));
        }
    }

    const RowSetup& setup() const { return setup_; }
    unsigned loadMxcsr() const { return loadMxcsr_; }
    unsigned leftMxcsr() const { return leftMxcsr_; }
    std::string describeParams()
    {
        std::string text;
        for (const ParamSetting& s : setup_.params) {
            const VstInt32 index = findParam(*plugins_[0], s);
            if (!text.empty()) text += ", ";
            text += s.name + std::string("=") + plugins_[0]->paramDisplay(index);
        }
        return text.empty() ? "(defaults)" : text;
    }

    // Runs frames [first, first + count) of the signal through as one process call (per instance)
    // and returns the ticks spent inside the call(s).
    uint64_t process(const Signal& s, int first, int count, bool useNull = false)
    {
        uint64_t spent = 0;
        const int instances = edition_ ? 1 : static_cast<int>(plugins_.size());
        for (int i = 0; i < instances; ++i) {
            double* in64[2];
            double* out64[2];
            float* in32[2];
            float* out32[2];
            for (int c = 0; c < 2; ++c) {
                const int channel = setup_.mono ? i : c;
                in64[c] = const_cast<double*>(s.f64[channel].data()) + first;
                out64[c] = out64_[channel].data();
                in32[c] = const_cast<float*>(s.f32[channel].data()) + first;
                out32[c] = out32_[channel].data();
            }
            if (edition_) {
                spent += setup_.path == Path::f64 ? edition_->process(in64, out64, count)
                                                  : edition_->process(in32, out32, count);
            } else {
                AEffect* e = plugins_[i]->effect();
                if (setup_.path == Path::f64) {
                    spent += timed([&] { e->processDoubleReplacing(e, in64, out64, count); });
                } else {
                    AEffectProcessProc proc = useNull ? nullProcess : e->processReplacing;
                    spent += timed([&] { proc(e, in32, out32, count); });
                }
            }
            const unsigned after = _mm_getcsr();
            if ((after & ~kMxcsrStatusBits) != kHostMxcsr) leftMxcsr_ = after;
        }
        _mm_setcsr(kHostMxcsr);
        return spent;
    }

    // The whole signal in blocks of `block` frames.
    uint64_t processAll(const Signal& s, int block, bool useNull = false)
    {
        const int frames = static_cast<int>(s.f32[0].size());
        uint64_t spent = 0;
        for (int first = 0; first + block <= frames; first += block) spent += process(s, first, block, useNull);
        return spent;
    }

    // How far the output of the last block of `s` is from the input, allowing for any delay up to
    // 64 frames: relative RMS of the difference at the best-matching delay.
    double distanceFromInput(const Signal& s, int block)
    {
        const int frames = static_cast<int>(s.f32[0].size());
        const int first = frames - block;
        process(s, first, block);
        double best = INFINITY;
        for (int lag = 0; lag <= 64; ++lag) {
            double diff = 0.0, energy = 0.0;
            for (int c = 0; c < 2; ++c) {
                for (int i = lag; i < block; ++i) {
                    const double x = setup_.path == Path::f64 ? s.f64[c][first + i - lag] : s.f32[c][first + i - lag];
                    const double y = setup_.path == Path::f64 ? out64_[c][i] : out32_[c][i];
                    diff += (y - x) * (y - x);
                    energy += x * x;
                }
            }
            best = std::min(best, std::sqrt(diff / energy));
        }
        return best;
    }

    // Whether the last block's output has the same bits as `other`'s, both on this row's path.
    bool sameOutput(const Row& other, int block) const
    {
        for (int c = 0; c < 2; ++c) {
            const bool same = setup_.path == Path::f64
                                  ? std::memcmp(out64_[c].data(), other.out64_[c].data(), block * sizeof(double)) == 0
                                  : std::memcmp(out32_[c].data(), other.out32_[c].data(), block * sizeof(float)) == 0;
            if (!same) return false;
        }
        return true;
    }

private:
    static VstInt32 findParam(Plugin& p, const ParamSetting& s)
    {
        int seen = 0;
        for (VstInt32 i = 0; i < p.effect()->numParams; ++i)
            if (p.paramName(i) == s.name && seen++ == s.occurrence) return i;
        return -1;
    }

    RowSetup setup_;
    std::vector<std::unique_ptr<Plugin>> plugins_;  // VST 2.4 rows
    std::unique_ptr<EditionInstance> edition_;      // the other editions' rows
    std::vector<float> out32_[2];
    std::vector<double> out64_[2];
    unsigned loadMxcsr_ = 0;
    unsigned leftMxcsr_ = 0;
};

double median(std::vector<double> v)
{
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The CPUs we were given, restored for the callgrind runs so that they can run side by side.
cpu_set_t allowedCpus;

void pinToOneCpu(int& cpu)
{
    cpu_set_t& allowed = allowedCpus;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) fail("sched_getaffinity failed");
    if (cpu < 0) {
        // The last CPU we may use: the one least likely to carry the system's interrupts.
        for (int i = CPU_SETSIZE - 1; i >= 0; --i)
            if (CPU_ISSET(i, &allowed)) {
                cpu = i;
                break;
            }
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) fail("cannot pin to CPU " + std::to_string(cpu));
}

double ticksPerNanosecond()
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point s0 = Clock::now();
    const uint64_t t0 = ticks();
    while (Clock::now() - s0 < std::chrono::milliseconds(200)) {
    }
    const uint64_t t1 = ticks();
    const std::chrono::duration<double, std::nano> spent = Clock::now() - s0;
    return static_cast<double>(t1 - t0) / spent.count();
}

// Median cost of the two timer reads around an empty call, subtracted from every timed call.
uint64_t timerOverhead()
{
    std::vector<double> v;
    for (int i = 0; i < 10001; ++i) {
        const uint64_t t0 = ticks();
        const uint64_t t1 = ticks();
        v.push_back(static_cast<double>(t1 - t0));
    }
    return static_cast<uint64_t>(median(v));
}

std::string cpuModel()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown";
}

std::string hex(unsigned v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", v);
    return buf;
}

std::string fixed(double v, int decimals)
{
    if (std::isnan(v)) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// ---- callgrind ----------------------------------------------------------------------------------

// Child side: set the row up exactly as the timed run does, warm up, and count only the calls.
int runCallgrindChild(const Options& o)
{
    const bool baseline = o.childKey == "null";
    RowSetup setup;
    bool found = false;
    for (const RowSetup& r : rowSetups(o))
        if (r.key == o.childKey || (baseline && r.key == "fernlow2-f32-default")) {
            setup = r;
            found = true;
            break;
        }
    if (!found) fail("no row '" + o.childKey + "'");
    Row row(setup);
    const Signal warm = makeSignal(noise, kMaxBlock * 2);
    row.processAll(warm, o.childBlock, baseline);
    const Signal s = makeSignal(o.childInput, o.childFrames);
    countingCalls = true;
    CALLGRIND_START_INSTRUMENTATION;
    row.processAll(s, o.childBlock, baseline);
    CALLGRIND_STOP_INSTRUMENTATION;
    return 0;
}

struct CallgrindJob {
    std::string key;
    int block;
    Input input;
    std::string outFile;
    std::string logFile;
    pid_t pid = 0;
    double instructions = NAN;
};

double readCallgrindTotal(const std::string& file)
{
    std::ifstream in(file);
    std::string line;
    double total = NAN;
    while (std::getline(in, line))
        if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0) {
            std::istringstream fields(line.substr(line.find(':') + 1));
            fields >> total;
        }
    return total;
}

void spawnCallgrind(const std::string& self, const Options& o, CallgrindJob& job)
{
    std::vector<std::string> args = {"valgrind",
                                     "--tool=callgrind",
                                     "--instr-atstart=no",
                                     "--collect-atstart=no",
                                     "--callgrind-out-file=" + job.outFile,
                                     self,
                                     "--callgrind-child",
                                     job.key,
                                     "--block",
                                     std::to_string(job.block),
                                     "--input",
                                     kInputNames[job.input],
                                     "--frames",
                                     std::to_string(o.childFrames),
                                     "--fernlow2",
                                     o.fernlow2,
                                     "--3bandeq",
                                     o.threeBand,
                                     "--zameq2",
                                     o.zamEq2,
                                     "--lsp",
                                     o.lspEq,
                                     "--vst3",
                                     o.vst3,
                                     "--clap",
                                     o.clap,
                                     "--lv2",
                                     o.lv2};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, job.logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawnp(&job.pid, "valgrind", &actions, nullptr, argv.data(), environ) != 0)
        fail("cannot start valgrind");
    posix_spawn_file_actions_destroy(&actions);
}

// Instructions per stereo frame for each job, less those of the host's call (a run with an
// empty process routine).
void runCallgrind(const std::string& self, const Options& o, std::vector<CallgrindJob>& jobs)
{
    std::error_code error;
    std::string dirTemplate = (std::filesystem::temp_directory_path(error) / "fernlow2-bench-XXXXXX").string();
    if (error || mkdtemp(dirTemplate.data()) == nullptr) fail("cannot make a temporary folder");
    const std::filesystem::path dir = dirTemplate;
    scratchFolder = dir;
    std::map<int, size_t> baselineOfBlock;
    for (int block : kBlocks) {
        baselineOfBlock[block] = jobs.size();
        jobs.push_back({"null", block, noise, "", "", 0, NAN});
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
        jobs[i].outFile = (dir / ("callgrind." + std::to_string(i))).string();
        jobs[i].logFile = (dir / ("log." + std::to_string(i))).string();
    }
    sched_setaffinity(0, sizeof allowedCpus, &allowedCpus);
    const long cores = std::max(1, CPU_COUNT(&allowedCpus));
    size_t next = 0, running = 0;
    std::map<pid_t, size_t> byPid;
    while (next < jobs.size() || running > 0) {
        while (next < jobs.size() && static_cast<long>(running) < cores) {
            spawnCallgrind(self, o, jobs[next]);
            byPid[jobs[next].pid] = next;
            ++next;
            ++running;
        }
        int status = 0;
        const pid_t pid = wait(&status);
        if (pid < 0) fail("wait failed");
        --running;
        CallgrindJob& job = jobs[byPid[pid]];
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::ifstream log(job.logFile);
            std::fprintf(stderr, "%s", std::string(std::istreambuf_iterator<char>(log), {}).c_str());
            fail("callgrind run of " + job.key + " failed");
        }
        job.instructions = readCallgrindTotal(job.outFile);
    }
    std::filesystem::remove_all(dir, error);
    scratchFolder.clear();
    for (CallgrindJob& job : jobs)
        if (job.key != "null")
            job.instructions = (job.instructions - jobs[baselineOfBlock[job.block]].instructions) / o.childFrames;
}

// ---- timed run ----------------------------------------------------------------------------------

struct Results {
    // [row][input][block index][round] nanoseconds per stereo frame; silence and subnormal input
    // at block 512 only
    std::vector<std::vector<std::vector<std::vector<double>>>> ns;
};

int run(const std::string& self, Options o)
{
    pinToOneCpu(o.cpu);
    _mm_setcsr(kHostMxcsr);

    std::vector<RowSetup> setups = rowSetups(o);
    std::vector<std::unique_ptr<Row>> rows;
    for (const RowSetup& s : setups) rows.push_back(std::make_unique<Row>(s));

    Signal signals[kInputs];
    for (int k = 0; k < kInputs; ++k) signals[k] = makeSignal(static_cast<Input>(k), o.frames);

    // Warm-up, then the bypass check on the settled output.
    for (auto& r : rows) r->processAll(signals[noise], 512);
    std::vector<double> distance;
    for (auto& r : rows) {
        const double d = r->distanceFromInput(signals[noise], 4096);
        distance.push_back(d);
        if (r->setup().mustChange && !(d > 1e-3))
            fail(r->setup().plugin + " (" + r->setup().settings + ") leaves the signal unchanged (relative difference " +
                 fixed(d, 6) + "): refusing to time a bypass");
    }
    // Every other edition has had the VST 2.4 library's blocks, and its seeds: the same bits out,
    // or it is not the same work that would be timed.
    for (auto& r : rows) {
        const RowSetup& s = r->setup();
        if (s.format == Format::vst2) continue;
        const std::string key = std::string("fernlow2-") + (s.path == Path::f64 ? "f64" : "f32") + "-default";
        for (auto& vst2 : rows)
            if (vst2->setup().key == key && !r->sameOutput(*vst2, 4096))
                fail(s.plugin + " (" + (s.path == Path::f64 ? "64-bit" : "32-bit") +
                     ") gives other bits than the VST 2.4 library: refusing to time it");
    }

    const double tpns = ticksPerNanosecond();
    const uint64_t overhead = timerOverhead();
    const size_t nRows = rows.size();
    Results res;
    res.ns.assign(nRows, std::vector<std::vector<std::vector<double>>>(
                             kInputs, std::vector<std::vector<double>>(kNumBlocks)));
    for (int round = 0; round < o.rounds; ++round) {
        for (size_t n = 0; n < nRows; ++n) {
            // A different row goes first each round, so no plug-in always follows the same one.
            const size_t r = (n + round) % nRows;
            for (int k = 0; k < kInputs; ++k) {
                for (int b = 0; b < kNumBlocks; ++b) {
                    // Silence and subnormal input are held to noise at block 512; other blocks of
                    // them would only lengthen the run.
                    if (k != noise && b != b512) continue;
                    const int block = kBlocks[b];
                    uint64_t spent = 0;
                    for (int first = 0; first + block <= o.frames; first += block) {
                        const uint64_t t = rows[r]->process(signals[k], first, block);
                        const uint64_t perInstance = overhead * (rows[r]->setup().mono ? 2 : 1);
                        spent += t > perInstance ? t - perInstance : 0;
                    }
                    res.ns[r][k][b].push_back(static_cast<double>(spent) / tpns / o.frames);
                }
            }
        }
    }

    auto rowOf = [&](const std::string& key) {
        for (size_t r = 0; r < nRows; ++r)
            if (setups[r].key == key) return r;
        fail("no row " + key);
    };
    // Fernlow2's VST 2.4 rows at the chosen loop, and 3 Band EQ, are counted at every block, so
    // that their fixed cost per call shows in instructions too; the other editions likewise.
    auto everyBlock = [](const RowSetup& s) {
        return (s.fernlow2 && s.frameLoop == nullptr) || s.key == "3bandeq";
    };
    std::vector<CallgrindJob> jobs;
    if (o.callgrind) {
        for (const RowSetup& s : setups) {
            jobs.push_back({s.key, 512, noise, "", "", 0, NAN});
            if (everyBlock(s))
                for (int block : kBlocks)
                    if (block != 512) jobs.push_back({s.key, block, noise, "", "", 0, NAN});
            if (s.fernlow2 && s.frameLoop == nullptr && s.format == Format::vst2) {
                jobs.push_back({s.key, 512, silence, "", "", 0, NAN});
                jobs.push_back({s.key, 512, denormal, "", "", 0, NAN});
            }
        }
        runCallgrind(self, o, jobs);
    }
    auto instructions = [&](const std::string& key, int block, Input input) {
        for (const CallgrindJob& j : jobs)
            if (j.key == key && j.block == block && j.input == input) return j.instructions;
        return static_cast<double>(NAN);
    };
    // The same line through the instructions per call (the host's call subtracted) at the five blocks.
    auto instructionLine = [&](const std::string& key) {
        double x[kNumBlocks], y[kNumBlocks];
        for (int b = 0; b < kNumBlocks; ++b) {
            x[b] = kBlocks[b];
            y[b] = instructions(key, kBlocks[b], noise) * kBlocks[b];
        }
        return bench::fitLine(x, y, kNumBlocks);
    };

    // Medians of per-round values.
    auto med = [&](size_t r, Input k, int b) { return median(res.ns[r][k][b]); };
    auto ratioMedian = [&](size_t r1, Input k1, int b1, size_t r2, Input k2, int b2) {
        std::vector<double> v;
        for (int i = 0; i < o.rounds; ++i) v.push_back(res.ns[r1][k1][b1][i] / res.ns[r2][k2][b2][i]);
        return median(v);
    };
    // The fixed cost per call (intercept, ns) and the cost per frame (slope, ns): the least-squares
    // line through the time per call at the five blocks, fitted in each round; medians of the rounds.
    auto timeLine = [&](size_t r) {
        std::vector<double> intercepts, slopes;
        for (int i = 0; i < o.rounds; ++i) {
            double x[kNumBlocks], y[kNumBlocks];
            for (int b = 0; b < kNumBlocks; ++b) {
                x[b] = kBlocks[b];
                y[b] = res.ns[r][noise][b][i] * kBlocks[b];
            }
            const bench::Line line = bench::fitLine(x, y, kNumBlocks);
            intercepts.push_back(line.intercept);
            slopes.push_back(line.slope);
        }
        return bench::Line{median(intercepts), median(slopes)};
    };
    const size_t reference = rowOf("fernlow2-f64-default");

    std::printf("## Benchmark: ns per stereo frame (median of %d rounds)\n\n", o.rounds);
    std::printf("CPU: %s, pinned to CPU %d; TSC %.3f GHz, timer overhead %llu ticks per call subtracted.\n",
                cpuModel().c_str(), o.cpu, tpns, static_cast<unsigned long long>(overhead));
    std::printf("44.1 kHz; %d frames of the same pseudo-random stereo signal per plug-in, block size and input in "
                "each round; all plug-ins interleaved within every round.\n",
                o.frames);
    std::printf("The floating-point mode (MXCSR) is set to the host's %s (no flush-to-zero, no "
                "denormals-are-zero) before every timed call.\n",
                hex(kHostMxcsr).c_str());
    for (auto& r : rows) {
        if (r->loadMxcsr())
            std::printf("- %s switched MXCSR to %s on load.\n", r->setup().plugin.c_str(), hex(r->loadMxcsr()).c_str());
        if (r->leftMxcsr())
            std::printf("- %s (%s) leaves MXCSR at %s after a process call.\n", r->setup().plugin.c_str(),
                        r->setup().settings.c_str(), hex(r->leftMxcsr()).c_str());
    }
    std::printf("\nColumns 16 to 4096: ns per frame at that block size, noise input. ns/call and ns/frame: the "
                "least-squares line through the time per process call at the five block sizes, fitted in each "
                "round; its intercept, the fixed cost of a call, and its slope, the cost of a frame; medians over "
                "the rounds (ZamEQ2's call is its two instances' calls). x Fernlow2: time over Fernlow2's 64-bit "
                "path at its defaults, block 512. 64/4096: per frame, block 64 over block 4096. silence/noise, "
                "denormal/noise: block 512. All ratios are medians of per-round ratios. Fernlow2 is the VST 2.4 "
                "edition; Fernlow2 VST3, CLAP and LV2 are the other editions, loaded through their own entry "
                "points.\n");
    std::printf("\n| plug-in | path | settings | 16 | 32 | 64 | 512 | 4096 | ns/call | ns/frame | x Fernlow2 | 64/4096 | "
                "silence/noise | denormal/noise |%s\n",
                o.callgrind ? " Ir/frame @512 |" : "");
    std::printf("|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|%s\n", o.callgrind ? "---:|" : "");
    for (size_t r = 0; r < nRows; ++r) {
        const RowSetup& s = setups[r];
        const bench::Line line = timeLine(r);
        std::printf("| %s | %s | %s |", s.plugin.c_str(), s.path == Path::f64 ? "64-bit" : "32-bit", s.settings.c_str());
        for (int b = 0; b < kNumBlocks; ++b) std::printf(" %s |", fixed(med(r, noise, b), 2).c_str());
        std::printf(" %s | %s | %s | %s | %s | %s |", fixed(line.intercept, 1).c_str(), fixed(line.slope, 2).c_str(),
                    fixed(ratioMedian(r, noise, b512, reference, noise, b512), 2).c_str(),
                    fixed(ratioMedian(r, noise, b64, r, noise, b4096), 3).c_str(),
                    fixed(ratioMedian(r, silence, b512, r, noise, b512), 3).c_str(),
                    fixed(ratioMedian(r, denormal, b512, r, noise, b512), 3).c_str());
        if (o.callgrind) std::printf(" %s |", fixed(instructions(s.key, 512, noise), 1).c_str());
        std::printf("\n");
    }

    // Each other edition against the VST 2.4 edition's row of the same path.
    auto vst2Of = [&](const RowSetup& s) {
        return rowOf(std::string("fernlow2-") + (s.path == Path::f64 ? "f64" : "f32") + "-default");
    };
    std::printf("\nThe other editions over the VST 2.4 edition, the same path at the same block, noise input (medians "
                "of per-round ratios):\n\n");
    std::printf("| edition | path | 16 | 32 | 64 | 512 | 4096 |\n|---|---|---:|---:|---:|---:|---:|\n");
    for (size_t r = 0; r < nRows; ++r) {
        if (setups[r].format == Format::vst2) continue;
        std::printf("| %s | %s |", setups[r].plugin.c_str(), setups[r].path == Path::f64 ? "64-bit" : "32-bit");
        for (int b = 0; b < kNumBlocks; ++b)
            std::printf(" %s |", fixed(ratioMedian(r, noise, b, vst2Of(setups[r]), noise, b), 3).c_str());
        std::printf("\n");
    }

    std::printf("\nSettings as the plug-ins display them:\n");
    for (size_t r = 0; r < nRows; ++r) {
        if (r > 0 && setups[r].library == setups[r - 1].library && setups[r].params.size() == 0) continue;
        std::printf("- %s, %s: %s; output differs from the input by %s (relative RMS, best delay)\n",
                    setups[r].plugin.c_str(), setups[r].key.c_str(), rows[r]->describeParams().c_str(),
                    fixed(distance[r], 6).c_str());
    }

    if (o.callgrind) {
        std::printf("\nCallgrind, instructions per stereo frame (%d frames after warm-up; only the process calls "
                    "counted, less an empty process routine's call); "
                    "Ir/call and Ir/frame: the least-squares line through the instructions per call at the five "
                    "blocks, its intercept and slope:\n\n",
                    o.childFrames);
        std::printf("| row | block 16 | block 32 | block 64 | block 512 | block 4096 | Ir/call | Ir/frame | silence @512 | "
                    "denormal @512 |\n");
        std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
        for (const RowSetup& s : setups) {
            if (!s.fernlow2 && !everyBlock(s)) continue;
            std::printf("| %s |", s.key.c_str());
            for (int block : kBlocks) std::printf(" %s |", fixed(instructions(s.key, block, noise), 2).c_str());
            const bench::Line line = instructionLine(s.key);
            std::printf(" %s | %s | %s | %s |\n", fixed(line.intercept, 1).c_str(), fixed(line.slope, 2).c_str(),
                        fixed(instructions(s.key, 512, silence), 2).c_str(),
                        fixed(instructions(s.key, 512, denormal), 2).c_str());
        }
    }

    // The targets, each a median of per-round ratios at block 512 unless said otherwise.
    std::printf("\nTargets (medians of per-round ratios, block 512 where no other block is named):\n\n");
    bool allMet = true, instructionsMet = true;
    auto target = [&](const std::string& what, double value, double limit) {
        const bool met = value <= limit;
        allMet = allMet && met;
        if (what.find("instructions") != std::string::npos) instructionsMet = instructionsMet && met;
        std::printf("- %-58s %8s <= %-6s %s\n", what.c_str(), fixed(value, 3).c_str(), fixed(limit, 2).c_str(),
                    met ? "met" : "MISSED");
    };
    const size_t threeBand = rowOf("3bandeq");
    // The loop chosen here, then the SSE2 loop: time over 3 Band EQ on each path, and the
    // instructions per frame stage 70 holds the loops to (counts are the same on every machine,
    // but not from every compiler), the measured counts and a margin of about 1 %. Both loops'
    // rose when their noise moved to general registers (the SSE2 loop's also when the 32-bit
    // dither went to a pass of its own, the 256-bit loop's when it stopped reading segment
    // tables): more instructions, less time.
    // Measured with g++ 12.2.0 (Debian 12.2.0-14); new counts, each to be raised by about 1 %:
    //   bash bench/run.sh --rounds 3 | grep 'instructions per frame'
    constexpr int kLimitsCompilerMajor = 12;
#if defined(__GNUC__) && !defined(__clang__)
    const bool limitsCompiler = __GNUC__ == kLimitsCompilerMajor;
#else
    const bool limitsCompiler = false;
#endif
    if (o.assertInstructions && !limitsCompiler)
        std::printf("\nThis build's compiler is not g++ %d, which the instruction limits were measured with: their "
                    "counts are printed, not asserted.\n",
                    kLimitsCompilerMajor);
    struct LoopTargets {
        const char* prefix;
        const char* name;
        double f64, f32, f64Instructions, f32Instructions;
    };
    const LoopTargets loops[] = {{"fernlow2-", "", 0.75, 0.9, 70.5, 88.3},
                                 {"fernlow2-sse2-", "SSE2 ", 1.0, 1.2, 103.0, 125.0}};
    for (const LoopTargets& loop : loops) {
        for (const char* cfg : {"default", "seg4096"}) {
            const size_t f64 = rowOf(std::string(loop.prefix) + "f64-" + cfg);
            const size_t f32 = rowOf(std::string(loop.prefix) + "f32-" + cfg);
            const std::string name64 = std::string(loop.name) + "64-bit " + cfg, name32 = std::string(loop.name) + "32-bit " + cfg;
            target(name64 + " / 3 Band EQ 32-bit", ratioMedian(f64, noise, b512, threeBand, noise, b512), loop.f64);
            target(name32 + " / 3 Band EQ 32-bit", ratioMedian(f32, noise, b512, threeBand, noise, b512), loop.f32);
            for (size_t r : {f64, f32}) {
                const std::string name = setups[r].path == Path::f64 ? name64 : name32;
                target(name + " block 64 / block 4096 per frame", ratioMedian(r, noise, b64, r, noise, b4096), 1.3);
                target(name + " silence / noise", ratioMedian(r, silence, b512, r, noise, b512), 1.05);
                target(name + " denormal / noise", ratioMedian(r, denormal, b512, r, noise, b512), 1.05);
            }
            if (o.callgrind) {
                target(name64 + " instructions per frame", instructions(setups[f64].key, 512, noise), loop.f64Instructions);
                target(name32 + " instructions per frame", instructions(setups[f32].key, 512, noise), loop.f32Instructions);
            }
        }
    }
    // Against 3 Band EQ at the same block, where a small block shows what a call costs besides its
    // frames; and that cost itself, at the defaults on the 64-bit path.
    struct BlockTargets {
        BlockIndex block;
        double f64, f32;
    };
    const size_t f64Default = rowOf("fernlow2-f64-default"), f32Default = rowOf("fernlow2-f32-default");
    for (const BlockTargets& t : {BlockTargets{b512, 0.6, 0.85}, BlockTargets{b32, 0.75, 0.9}, BlockTargets{b16, 0.9, 1.0}}) {
        const std::string at = ", block " + std::to_string(kBlocks[t.block]);
        target("64-bit default / 3 Band EQ 32-bit" + at, ratioMedian(f64Default, noise, t.block, threeBand, noise, t.block),
               t.f64);
        target("32-bit default / 3 Band EQ 32-bit" + at, ratioMedian(f32Default, noise, t.block, threeBand, noise, t.block),
               t.f32);
    }
    target("64-bit default fixed cost per call, ns", timeLine(f64Default).intercept, 15.0);
    // The other editions no dearer per frame than the VST 2.4 one at any block: the worst block.
    for (size_t r = 0; r < nRows; ++r) {
        const RowSetup& s = setups[r];
        if (s.format == Format::vst2) continue;
        double worst = -INFINITY;
        int worstBlock = kBlocks[0];
        for (int b = 0; b < kNumBlocks; ++b) {
            const double ratio = ratioMedian(r, noise, b, vst2Of(s), noise, b);
            if (!(ratio <= worst)) {
                worst = ratio;
                worstBlock = kBlocks[b];
            }
        }
        const std::string edition = s.plugin.substr(s.plugin.rfind(' ') + 1);
        target(edition + (s.path == Path::f64 ? " 64-bit" : " 32-bit") + " default / VST 2.4, worst block (" +
                   std::to_string(worstBlock) + ")",
               worst, 1.03);
    }
    std::printf("\n%s\n", allMet ? "All targets met." : "Some targets missed.");
    return o.assertInstructions && limitsCompiler && !instructionsMet ? 1 : 0;
}

Input parseInput(const std::string& name)
{
    for (int k = 0; k < kInputs; ++k)
        if (name == kInputNames[k]) return static_cast<Input>(k);
    fail("unknown input '" + name + "'");
}

void usage()
{
    std::printf(
        "usage: fernlow2-bench [--tree DIR] [--fernlow2 PATH] [--vst3 BUNDLE] [--clap PATH] [--lv2 BUNDLE]\n"
        "                      [--3bandeq PATH] [--zameq2 PATH] [--lsp PATH]\n"
        "                      [--rounds N] [--frames N] [--cpu N] [--callgrind] [--assert-instructions]\n"
        "  --tree DIR             Fernlow2's four editions from this build tree (default build/native)\n"
        "  --fernlow2, --vst3, --clap, --lv2  one edition: the VST 2.4 library, the .vst3 bundle, the\n"
        "                         .clap, the LV2 bundle\n"
        "  --callgrind            also count instructions per frame of every row under callgrind\n"
        "  --assert-instructions  the same, and exit 1 if a loop of Fernlow2 misses its instruction count\n");
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail(a + " needs a value");
            return argv[++i];
        };
        auto number = [&]() {
            const std::string text = value();
            int n = 0;
            if (!testkit::parseNumber(text, n)) fail(a + " needs a whole number, not '" + text + "'");
            return n;
        };
        if (a == "--fernlow2") o.fernlow2 = value();
        else if (a == "--3bandeq") o.threeBand = value();
        else if (a == "--zameq2") o.zamEq2 = value();
        else if (a == "--lsp") o.lspEq = value();
        else if (a == "--tree") {
            const std::string tree = value();
            o.fernlow2 = tree + "/plugin/Fernlow264.so";
            o.vst3 = tree + "/lib/vst3/Fernlow2.vst3";
            o.clap = tree + "/lib/clap/Fernlow2.clap";
            o.lv2 = tree + "/lib/lv2/fernlow2.lv2";
        } else if (a == "--vst3") o.vst3 = value();
        else if (a == "--clap") o.clap = value();
        else if (a == "--lv2") o.lv2 = value();
        else if (a == "--rounds") o.rounds = std::max(1, number());
        else if (a == "--frames") o.frames = o.childFrames = std::max(kMaxBlock, number() / kMaxBlock * kMaxBlock);
        else if (a == "--cpu") o.cpu = number();
        else if (a == "--callgrind") o.callgrind = true;
        else if (a == "--assert-instructions") o.callgrind = o.assertInstructions = true;
        else if (a == "--callgrind-child") o.childKey = value();
        else if (a == "--block") o.childBlock = number();
        else if (a == "--input") o.childInput = parseInput(value());
        else if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else {
            usage();
            fail("unknown argument " + a);
        }
    }
    if (!o.childKey.empty()) return runCallgrindChild(o);
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) fail("cannot find own executable");
    return run(self.string(), o);
}
