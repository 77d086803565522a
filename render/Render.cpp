#include "Render.h"

#include "Errors.h"
#include "Files.h"
#include "Plugin.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <cmath>
#include <cstdio>
#include <vector>

namespace render {

double secondsNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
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

// How samples travel between a file and the plug-in's buffers. libsndfile converts between
// any file format and float, double or int, but its conversions to double and with clipping
// cost more than the plug-in itself; these are exact (or round once, to nearest) and cheap.
sf_count_t readFrames(SNDFILE* f, float* p, sf_count_t n) { return sf_readf_float(f, p, n); }
sf_count_t readFrames(SNDFILE* f, double* p, sf_count_t n) { return sf_readf_double(f, p, n); }

// Float or double files, taken as they are.
template <typename T>
struct PlainSamples {
    using Type = T;
    static sf_count_t read(SNDFILE* f, T* p, sf_count_t n) { return readFrames(f, p, n); }
    template <typename Sample>
    static Sample decode(T v) { return Sample(v); }
    template <typename Sample>
    T encode(Sample v) const { return T(v); }
};
using FloatSamples = PlainSamples<float>;
using DoubleSamples = PlainSamples<double>;

// Integer files as libsndfile's left-aligned 32-bit ints, full scale at 1.0 as it reads them.
struct IntSamples {
    using Type = int32_t;
    explicit IntSamples(int bits = 32, Dither dither = Dither::None)
        : shift(32 - bits), top(std::ldexp(1.0, bits - 1)), dither(dither)
    {
    }
    int shift;   // from the output file's resolution to 32 bits
    double top;  // full scale in steps of the output file
    Dither dither;
    uint32_t noise = 0x2545F491u;  // the same dither on every run
    static sf_count_t read(SNDFILE* f, int32_t* p, sf_count_t n) { return sf_readf_int(f, p, n); }
    template <typename Sample>
    static Sample decode(int32_t v) { return Sample(double(v) * 0x1p-31); }

    // Within this part of a step a sample counts as on it, so that the plug-in's 32-bit dither
    // leaves a 16-bit input as it was; the rounding error stays far below the dither's noise.
    static constexpr double kOnStep = 0x1p-8;
    // Below half a 24-bit step is silence: where the input is silent the plug-in puts out its
    // own tiny noise (under 5.1e-8), which is no signal to dither.
    static constexpr double kSilence = 0x1p-24;

    double uniform()
    {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        return double(noise >> 8) * 0x1p-24;
    }
    double clamp(double x) const { return x >= top - 1 ? top - 1 : (x <= -top ? -top : (x == x ? x : 0.0)); }

    // Rounded to the nearest step of the file's resolution, with TPDF dither of one step either
    // way where it applies, and clipped to its range.
    template <typename Sample>
    int32_t encode(Sample v)
    {
        // Adding and taking away 1.5 * 2^52 rounds to the nearest integer, ties to even,
        // without a library call; the clamp keeps every value far below 2^51.
        double y = clamp(double(v) * top);
        if (dither != Dither::None) {
            const double off = y - ((y + 0x1.8p52) - 0x1.8p52);
            const bool silent = double(v) < kSilence && double(v) > -kSilence;
            if (dither == Dither::Tpdf || (!silent && (off > kOnStep || off < -kOnStep))) {
                const double a = uniform();
                const double b = uniform();
                y = clamp(y + (a - b));
            }
        }
        const double rounded = (y + 0x1.8p52) - 0x1.8p52;
        return int32_t(uint32_t(int64_t(rounded)) << shift);
    }
};

// Hands pieces of audio from one thread to the next.
class PieceQueue {
public:
    void push(int piece)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pieces_.push_back(piece);
        ready_.notify_one();
    }
    // False once the queue is closed and empty.
    bool pop(int& piece)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return !pieces_.empty() || closed_; });
        if (pieces_.empty())
            return false;
        piece = pieces_.front();
        pieces_.pop_front();
        return true;
    }
    void close()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        ready_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<int> pieces_;
    bool closed_ = false;
};

// A thread the system will not give (address space, process limit) is the user's to hear of.
template <typename Body>
std::thread startThread(Body&& body)
{
    try {
        return std::thread(std::forward<Body>(body));
    } catch (const std::system_error& e) {
        throw Failure(kExitInternal, std::string("cannot start a thread: ") + e.code().message());
    }
}

// Reading (and decoding), processing and writing (and encoding) run on three threads, so a
// file codec's work overlaps the plug-in's instead of adding to it. The plug-in itself is only
// ever called from this thread, one block after the other.
template <typename Sample, typename In, typename Out>
RenderStats run(PluginInstance& plugin, AudioReader& in, AudioWriter& out, const RenderSettings& s, Out encode)
{
    const double start = secondsNow();
    const int channels = in.info().channels;
    const int block = s.blockSize;
    // Read and write in large pieces whatever the block size: small blocks must not mean
    // small file operations.
    const sf_count_t length = std::max<sf_count_t>(block, (65536 / block) * block);
    struct Piece {
        std::vector<typename In::Type> fromFile;
        std::vector<typename Out::Type> toFile;
        sf_count_t frames = 0;
    };
    constexpr int kPieces = 4;
    std::vector<Piece> pieces(kPieces);
    PieceQueue empty, read, processed;
    for (int i = 0; i < kPieces; ++i) {
        pieces[size_t(i)].fromFile.resize(size_t(length) * size_t(channels));
        pieces[size_t(i)].toFile.resize(size_t(length) * size_t(channels));
        empty.push(i);
    }
    std::vector<Sample> inL(length), inR(length), outL(length), outR(length);

    std::exception_ptr readFailure, writeFailure;
    // Whatever happens here, both threads end before the buffers go.
    std::thread reader, writer;
    struct Join {
        std::thread &reader, &writer;
        PieceQueue &empty, &processed;
        ~Join()
        {
            processed.close();
            empty.close();
            if (reader.joinable())
                reader.join();
            if (writer.joinable())
                writer.join();
        }
    } join{reader, writer, empty, processed};
    reader = startThread([&] {
        try {
            int i;
            while (empty.pop(i)) {
                Piece& p = pieces[size_t(i)];
                p.frames = In::read(in.handle(), p.fromFile.data(), length);
                if (p.frames <= 0)
                    break;
                read.push(i);
            }
            const int err = sf_error(in.handle());
            if (err != SF_ERR_NO_ERROR)
                throw Failure(kExitInput, "cannot read input '" + in.path() + "': " + sf_error_number(err));
        } catch (...) {
            readFailure = std::current_exception();
        }
        read.close();
    });
    writer = startThread([&] {
        try {
            int i;
            while (processed.pop(i)) {
                out.write(pieces[size_t(i)].toFile.data(), pieces[size_t(i)].frames);
                empty.push(i);
            }
        } catch (...) {
            writeFailure = std::current_exception();
        }
        empty.close();  // stops the reader when writing failed
    });

    RenderStats stats;
    ProgressBar bar(s.progress, in.info().frames, in.info().samplerate);
    sf_count_t toSkip = s.delay;
    auto process = [&](sf_count_t got) {
        const double before = secondsNow();
        for (sf_count_t at = 0; at < got; at += block) {
            const int frames = int(std::min<sf_count_t>(block, got - at));
            Sample* ins[2] = {inL.data() + at, inR.data() + at};
            Sample* outs[2] = {outL.data() + at, outR.data() + at};
            plugin.process(ins, outs, frames);
        }
        stats.pluginSeconds += secondsNow() - before;
    };
    // Hands the processed frames on, less those still to be dropped for the plug-in's delay.
    auto emit = [&](int i, sf_count_t got) {
        Piece& p = pieces[size_t(i)];
        const sf_count_t skip = std::min(toSkip, got);
        toSkip -= skip;
        double peak = stats.peak;
        sf_count_t clipped = 0;
        Out encoder = encode;  // a local: stores to the file buffer cannot change it
        typename Out::Type* toFile = p.toFile.data();
        if (channels == 1) {
            for (sf_count_t n = skip; n < got; ++n) {
                toFile[n - skip] = encoder.encode(outL[n]);
                const double v = std::fabs(double(outL[n]));
                peak = v > peak ? v : peak;
                clipped += v > 1.0;
            }
        } else {
            for (sf_count_t n = skip; n < got; ++n) {
                toFile[2 * (n - skip)] = encoder.encode(outL[n]);
                toFile[2 * (n - skip) + 1] = encoder.encode(outR[n]);
                const double l = std::fabs(double(outL[n])), r = std::fabs(double(outR[n]));
                const double m = l > r ? l : r;
                peak = m > peak ? m : peak;
                clipped += (l > 1.0) + (r > 1.0);
            }
        }
        encode = encoder;
        p.frames = got - skip;
        if (p.frames > 0)
            processed.push(i);
        else
            empty.push(i);
        stats.peak = peak;
        stats.clipped += clipped;
        stats.frames += got - skip;
    };
    int i;
    while (read.pop(i)) {
        Piece& p = pieces[size_t(i)];
        const sf_count_t got = p.frames;
        if (channels == 1) {
            for (sf_count_t n = 0; n < got; ++n)
                inL[n] = inR[n] = In::template decode<Sample>(p.fromFile[n]);
        } else {
            for (sf_count_t n = 0; n < got; ++n) {
                inL[n] = In::template decode<Sample>(p.fromFile[2 * n]);
                inR[n] = In::template decode<Sample>(p.fromFile[2 * n + 1]);
            }
        }
        process(got);
        emit(i, got);
        stats.inputFrames += got;
        bar.update(stats.inputFrames);
    }
    // The end of the input is still in the plug-in: silence brings it out.
    for (sf_count_t tail = readFailure ? 0 : s.delay; tail > 0 && empty.pop(i);) {
        const sf_count_t got = std::min(length, tail);
        std::fill(inL.begin(), inL.begin() + got, Sample(0));
        std::fill(inR.begin(), inR.begin() + got, Sample(0));
        process(got);
        emit(i, got);
        tail -= got;
    }
    processed.close();
    writer.join();
    reader.join();
    if (readFailure)
        std::rethrow_exception(readFailure);
    if (writeFailure)
        std::rethrow_exception(writeFailure);
    stats.totalSeconds = secondsNow() - start;
    return stats;
}

enum class Kind { Float, Double, Int, Other };

Kind kindOf(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT:
        return Kind::Float;
    case SF_FORMAT_DOUBLE:
        return Kind::Double;
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
        return Kind::Int;
    default:
        return Kind::Other;  // companded and compressed: libsndfile's own conversion
    }
}

int bitsOf(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 8;
    case SF_FORMAT_PCM_16:
        return 16;
    case SF_FORMAT_PCM_24:
        return 24;
    default:
        return 32;
    }
}

template <typename Sample, typename In>
RenderStats withOutput(PluginInstance& plugin, AudioReader& in, AudioWriter& out, const RenderSettings& s)
{
    switch (kindOf(out.format())) {
    case Kind::Float:
        return run<Sample, In>(plugin, in, out, s, FloatSamples{});
    case Kind::Int:
        return run<Sample, In>(plugin, in, out, s, IntSamples(bitsOf(out.format()), s.dither));
    default:
        return run<Sample, In>(plugin, in, out, s, DoubleSamples{});
    }
}

template <typename Sample>
RenderStats withInput(PluginInstance& plugin, AudioReader& in, AudioWriter& out, const RenderSettings& s)
{
    switch (kindOf(in.info().format)) {
    case Kind::Float:
        return withOutput<Sample, FloatSamples>(plugin, in, out, s);
    case Kind::Int:
        return withOutput<Sample, IntSamples>(plugin, in, out, s);
    default:
        return withOutput<Sample, DoubleSamples>(plugin, in, out, s);
    }
}

}  // namespace

bool integerSamples(int format) { return kindOf(format) == Kind::Int; }

RenderStats renderFile(PluginInstance& plugin, AudioReader& in, AudioWriter& out, const RenderSettings& s)
{
    plugin.start(s.doublePrecision);
    const RenderStats stats = s.doublePrecision ? withInput<double>(plugin, in, out, s) : withInput<float>(plugin, in, out, s);
    plugin.stop();
    return stats;
}

}  // namespace render
