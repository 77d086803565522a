#include "Response.h"

#include "Errors.h"
#include "Fernlow2Meta.h"
#include "Params.h"
#include "Plugin.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace render {

namespace {

constexpr size_t kFftSize = 65536;  // longer than the plug-in's memory at any setting
constexpr int kPreRoll = 8192;      // the first frames after creation are no steady state
using fernlow2::kBass;
using fernlow2::kBassCrossover;
using fernlow2::kMid;
using fernlow2::kTreble;
using fernlow2::kTrebleCrossover;

using Spectrum = std::vector<std::complex<double>>;

struct FftPlan {
    double* in;
    fftw_complex* out;
    fftw_plan plan;
    FftPlan()
    {
        in = fftw_alloc_real(kFftSize);
        out = fftw_alloc_complex(kFftSize / 2 + 1);
        if (!in || !out)
            throw Failure(kExitInternal, "out of memory for the response measurement");
        plan = fftw_plan_dft_r2c_1d(int(kFftSize), in, out, FFTW_ESTIMATE);
    }
    ~FftPlan()
    {
        fftw_destroy_plan(plan);
        fftw_free(out);
        fftw_free(in);
    }
};

// The impulse response averaged over `count` impulses `spacing` frames apart, each response
// taken from its own impulse on. The equaliser's segments make its response depend a little
// on where in a segment the impulse falls; the average over many positions is the response a
// steady sine sees. A prime spacing longer than the response meets every position alike.
template <typename Sample>
std::vector<double> averagedImpulseResponse(PluginInstance& p, int blockSize, double amplitude, size_t spacing,
                                            int count)
{
    const size_t total = kPreRoll + spacing * size_t(count);
    const size_t block = size_t(blockSize);
    std::vector<Sample> inL(block), inR(block), outL(block), outR(block);
    std::vector<double> h(spacing, 0.0);
    p.start(sizeof(Sample) == sizeof(double));
    for (size_t at = 0; at < total; at += block) {
        const size_t frames = std::min(block, total - at);
        for (size_t i = 0; i < frames; ++i) {
            const size_t t = at + i;
            const bool impulse = t >= size_t(kPreRoll) && (t - kPreRoll) % spacing == 0;
            inL[i] = inR[i] = impulse ? Sample(amplitude) : Sample(0);
        }
        Sample* ins[2] = {inL.data(), inR.data()};
        Sample* outs[2] = {outL.data(), outR.data()};
        p.process(ins, outs, int(frames));
        for (size_t i = 0; i < frames; ++i) {
            const size_t t = at + i;
            if (t >= size_t(kPreRoll))
                h[(t - kPreRoll) % spacing] += double(outL[i]);
        }
    }
    p.stop();
    for (double& v : h)
        v /= amplitude * count;
    return h;
}

bool isPrime(size_t n)
{
    if (n < 2)
        return false;
    for (size_t d = 2; d * d <= n; ++d)
        if (n % d == 0)
            return false;
    return true;
}

// Measurements share the settings of `current` with some parameters changed. Every one runs
// on fresh instances, so all of them see their impulses at the same positions and their
// responses can be added and subtracted.
class Measurement {
public:
    Measurement(const std::shared_ptr<PluginLibrary>& library, const PluginInstance& current, double rate,
                int blockSize)
        : library_(library), current_(current), rate_(rate), blockSize_(blockSize)
    {
        // Fernlow2's signal path is linear, and a large impulse keeps the tiny noise that
        // replaces silent input (about 5e-8) far below the last bit of the result. Other
        // plug-ins may saturate, so they get a full-scale impulse.
        linear_ = isFernlow2(current);
        amplitude_ = linear_ ? std::ldexp(1.0, 50) : 1.0;
    }

    // One spectrum for each set of changes, all measured with the same impulse spacing.
    std::vector<Spectrum> spectra(const std::vector<std::map<int, float>>& settings)
    {
        // Single impulses first, to find how long the longest response lasts.
        size_t length = 1;
        for (const auto& changes : settings) {
            const std::vector<double> h = impulseResponse(changes, kFftSize, 1);
            double peak = 0;
            for (double v : h)
                peak = std::max(peak, std::fabs(v));
            for (size_t i = 0; i < h.size(); ++i)
                if (std::fabs(h[i]) > peak * 1e-15)
                    length = std::max(length, i + 1);
        }
        size_t spacing = length + 1;
        while (spacing < kFftSize && !isPrime(spacing))
            ++spacing;
        spacing = std::min(spacing, kFftSize);

        std::vector<Spectrum> result;
        for (const auto& changes : settings) {
            const std::vector<double> h = impulseResponse(changes, spacing, kImpulses);
            std::fill(fft_.in, fft_.in + kFftSize, 0.0);
            std::copy(h.begin(), h.end(), fft_.in);
            fftw_execute(fft_.plan);
            Spectrum s(kFftSize / 2 + 1);
            for (size_t k = 0; k < s.size(); ++k)
                s[k] = {fft_.out[k][0], fft_.out[k][1]};
            result.push_back(std::move(s));
        }
        return result;
    }

    long delay()
    {
        const std::vector<double> h = impulseResponse({}, kFftSize, 1);
        size_t peak = 0;
        for (size_t i = 1; i < h.size(); ++i)
            if (std::fabs(h[i]) > std::fabs(h[peak]))
                peak = i;
        return long(peak);
    }

private:
    std::vector<double> impulseResponse(const std::map<int, float>& changes, size_t spacing, int count)
    {
        PluginInstance p(library_, rate_, blockSize_);
        if (current_.programsAreChunks()) {
            const std::vector<uint8_t> chunk = current_.getChunk();
            if (!chunk.empty())
                p.setChunk(chunk);
        }
        for (int i = 0; i < current_.numParams(); ++i)
            p.setParam(i, current_.getParam(i));
        for (const auto& c : changes)
            p.setParam(c.first, c.second);
        return p.canDouble() ? averagedImpulseResponse<double>(p, blockSize_, amplitude_, spacing, count)
                             : averagedImpulseResponse<float>(p, blockSize_, amplitude_, spacing, count);
    }

    static constexpr int kImpulses = 128;
    std::shared_ptr<PluginLibrary> library_;
    const PluginInstance& current_;
    double rate_;
    int blockSize_;
    bool linear_ = false;
    double amplitude_ = 1.0;
    FftPlan fft_;
};

std::vector<double> magnitudes(const Spectrum& s)
{
    std::vector<double> m(s.size());
    for (size_t k = 0; k < s.size(); ++k)
        m[k] = std::abs(s[k]);
    return m;
}

Spectrum minus(Spectrum a, const Spectrum& b)
{
    for (size_t k = 0; k < a.size(); ++k)
        a[k] -= b[k];
    return a;
}

// The lowest frequency at which `level` (dB) passes `threshold` (dB) in the given direction,
// interpolated between bins; 0 when it never does.
double passes(const Response& r, const std::vector<double>& magnitude, double threshold, bool rising)
{
    auto db = [&](size_t k) { return 20 * std::log10(std::max(magnitude[k], 1e-30)) - threshold; };
    for (size_t k = 2; k < magnitude.size(); ++k) {
        const double a = db(k - 1), b = db(k);
        if (rising ? (a < 0 && b >= 0) : (a > 0 && b <= 0)) {
            const double t = a / (a - b);
            return r.binFrequency(k - 1) + t * (r.binFrequency(k) - r.binFrequency(k - 1));
        }
    }
    return 0;
}

// The factor the band is scaled by; what that does to the whole is in the measured landmarks.
std::string gainText(float value)
{
    char s[64];
    const double gain = 2.0 * value;
    if (gain <= 0)
        std::snprintf(s, sizeof s, "%.3f (off)", value);
    else
        std::snprintf(s, sizeof s, "%.3f (gain x%.2f)", value, gain);
    return s;
}

std::string frequencyText(double hz)
{
    char s[32];
    if (hz <= 0)
        return "none";
    if (hz >= 1000)
        std::snprintf(s, sizeof s, "%.3g kHz", hz / 1000);
    else
        std::snprintf(s, sizeof s, "%.0f Hz", hz);
    return s;
}

// The whole response at a few landmarks, for reading the picture at a glance.
std::string landmarks(const Response& r, const ResponseCurve& whole)
{
    std::string s = "Whole, measured:";
    const char* sep = " ";
    for (double hz : {20.0, 100.0, 1000.0, 10000.0}) {
        if (hz >= r.sampleRate / 2)
            break;
        double db = 20 * std::log10(std::max(magnitudeAt(r, whole, hz), 1e-30));
        if (std::fabs(db) < 0.05)
            db = 0;  // no "-0.0"
        char part[48];
        std::snprintf(part, sizeof part, "%s%+.1f dB at %s", sep, db, frequencyText(hz).c_str());
        s += part;
        sep = ",  ";
    }
    return s;
}

}  // namespace

Response measureResponse(const std::shared_ptr<PluginLibrary>& library, const PluginInstance& current,
                         double sampleRate, int blockSize)
{
    Measurement m(library, current, sampleRate, blockSize);
    Response r;
    r.sampleRate = sampleRate;
    r.fftSize = kFftSize;
    char rateText[32];
    std::snprintf(rateText, sizeof rateText, "%g", sampleRate);
    r.title = current.effectName() + ": magnitude response at " + rateText + " Hz";

    if (!isFernlow2(current)) {
        r.curves.push_back({"whole", magnitudes(m.spectra({{}})[0]), true});
        r.notes.push_back(landmarks(r, r.curves[0]));
        for (int i = 0; i < current.numParams(); ++i) {
            const ParamInfo p = current.param(i);
            r.notes.push_back(p.name + " " + p.display + (p.label.empty() ? "" : " " + p.label));
        }
        return r;
    }

    // Each band alone: the other two gains at 0. With the mid gain at 0 the equaliser drops
    // its treble band too, so treble alone is what remains of the whole after mid and bass.
    // The band edges depend on the crossovers only: they are measured at unity gains.
    const float off = 0.0f, unity = 0.5f;
    const std::vector<Spectrum> s = m.spectra({
        {},
        {{kTreble, off}, {kBass, off}},
        {{kTreble, off}, {kMid, off}},
        {{kTreble, unity}, {kMid, unity}, {kBass, unity}},
        {{kTreble, off}, {kMid, unity}, {kBass, off}},
        {{kTreble, off}, {kMid, off}, {kBass, unity}},
    });
    const Spectrum &whole = s[0], &mid = s[1], &bass = s[2], &flat = s[3], &mid1 = s[4], &bass1 = s[5];
    r.curves.push_back({"whole", magnitudes(whole), true});
    r.curves.push_back({"treble alone", magnitudes(minus(minus(whole, mid), bass)), false});
    r.curves.push_back({"mid alone", magnitudes(mid), false});
    r.curves.push_back({"bass alone", magnitudes(bass), false});

    // The bands add up to the whole, so where two meet each is near half the level: the
    // treble band's edge is where it rises to -6 dB, the bass band's where it has fallen 6 dB
    // below its low end (its steady level is not quite the input's).
    const std::vector<double> t1 = magnitudes(minus(minus(flat, mid1), bass1)), b1 = magnitudes(bass1);
    const double bassLowEnd = 20 * std::log10(std::max(b1[1], 1e-30));
    r.crossovers = {passes(r, t1, -6.0, true), passes(r, b1, bassLowEnd - 6.0, false)};
    r.crossoverLabels = {"treble edge", "bass edge"};

    char line[160];
    r.notes.push_back("Treble " + gainText(current.getParam(kTreble)) + "    Mid " +
                      gainText(current.getParam(kMid)) + "    Bass " + gainText(current.getParam(kBass)));
    std::snprintf(line, sizeof line, "Treble crossover %.3f: the treble band rises to -6 dB at %s",
                  double(current.getParam(kTrebleCrossover)), frequencyText(r.crossovers[0]).c_str());
    r.notes.push_back(line);
    std::snprintf(line, sizeof line, "Bass crossover %.3f: the bass band falls 6 dB below its low end at %s",
                  double(current.getParam(kBassCrossover)), frequencyText(r.crossovers[1]).c_str());
    r.notes.push_back(line);
    r.notes.push_back(landmarks(r, r.curves[0]));
    if (current.getParam(kMid) <= 0.00005f)
        r.notes.push_back("With the mid gain at 0 the equaliser drops the treble band as well.");
    return r;
}

long measureDelay(const std::shared_ptr<PluginLibrary>& library, const PluginInstance& current, double sampleRate,
                  int blockSize)
{
    if (current.effect()->initialDelay > 0)
        return current.effect()->initialDelay;
    return Measurement(library, current, sampleRate, blockSize).delay();
}

double magnitudeAt(const Response& r, const ResponseCurve& c, double frequency)
{
    const double pos = frequency * double(r.fftSize) / r.sampleRate;
    const size_t k = std::min(size_t(pos), c.magnitude.size() - 2);
    const double t = std::min(1.0, pos - double(k));
    return c.magnitude[k] + t * (c.magnitude[k + 1] - c.magnitude[k]);
}

}  // namespace render
