#include "Response.h"

#include "Errors.h"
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
constexpr VstInt32 kFernlow2Id = fourCharCode('f', 'n', 'l', 'w');
constexpr int kTreble = 0, kTrebleCrossover = 1, kMid = 2, kBassCrossover = 3, kBass = 4;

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

template <typename Sample>
std::vector<double> impulseResponse(PluginInstance& p, int blockSize, double amplitude)
{
    const size_t total = kPreRoll + kFftSize;
    std::vector<Sample> inL(total, 0), inR(total, 0), outL(total), outR(total);
    inL[kPreRoll] = inR[kPreRoll] = Sample(amplitude);
    p.start(sizeof(Sample) == sizeof(double));
    for (size_t at = 0; at < total; at += size_t(blockSize)) {
        const int frames = int(std::min<size_t>(size_t(blockSize), total - at));
        Sample* ins[2] = {inL.data() + at, inR.data() + at};
        Sample* outs[2] = {outL.data() + at, outR.data() + at};
        p.process(ins, outs, frames);
    }
    p.stop();
    std::vector<double> h(kFftSize);
    for (size_t i = 0; i < kFftSize; ++i)
        h[i] = double(outL[kPreRoll + i]) / amplitude;
    return h;
}

// The spectrum of the left channel's impulse response of a fresh instance that has the
// settings of `current`, with some parameters changed.
Spectrum measure(const std::shared_ptr<PluginLibrary>& library, const PluginInstance& current, double rate,
                 int blockSize, const std::map<int, float>& changes, FftPlan& fft)
{
    PluginInstance p(library, rate, blockSize);
    if (current.programsAreChunks()) {
        const std::vector<uint8_t> chunk = current.getChunk();
        if (!chunk.empty())
            p.setChunk(chunk);
    }
    for (int i = 0; i < current.numParams(); ++i)
        p.setParam(i, current.getParam(i));
    for (const auto& c : changes)
        p.setParam(c.first, c.second);

    // Fernlow2's signal path is linear, and a large impulse keeps the tiny noise that replaces
    // silent input (about 5e-8) far below the last bit of the result. Other plug-ins may
    // saturate, so they get a full-scale impulse.
    const bool linear = current.effect()->uniqueID == kFernlow2Id;
    const double amplitude = linear ? std::ldexp(1.0, 50) : 1.0;
    const std::vector<double> h = p.canDouble() ? impulseResponse<double>(p, blockSize, amplitude)
                                                : impulseResponse<float>(p, blockSize, amplitude);
    std::copy(h.begin(), h.end(), fft.in);
    fftw_execute(fft.plan);
    Spectrum s(kFftSize / 2 + 1);
    for (size_t k = 0; k < s.size(); ++k)
        s[k] = {fft.out[k][0], fft.out[k][1]};
    return s;
}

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

// The lowest frequency above which `upper` is at least as strong as `lower`, interpolated
// between bins on the dB scale; 0 when they do not cross.
double crossing(const Response& r, const std::vector<double>& lower, const std::vector<double>& upper)
{
    auto diff = [&](size_t k) {
        return 20 * std::log10(std::max(upper[k], 1e-30)) - 20 * std::log10(std::max(lower[k], 1e-30));
    };
    for (size_t k = 2; k < lower.size(); ++k) {
        if (diff(k) >= 0 && diff(k - 1) < 0) {
            const double a = diff(k - 1), b = diff(k);
            const double t = a / (a - b);
            return r.binFrequency(k - 1) + t * (r.binFrequency(k) - r.binFrequency(k - 1));
        }
    }
    return 0;
}

std::string gainText(float value)
{
    char s[64];
    const double gain = 2.0 * value;
    if (gain <= 0)
        std::snprintf(s, sizeof s, "%.3f (off)", value);
    else
        std::snprintf(s, sizeof s, "%.3f (%+.1f dB)", value, 20 * std::log10(gain));
    return s;
}

std::string frequencyText(double hz)
{
    char s[32];
    if (hz <= 0)
        return "none";
    if (hz >= 1000)
        std::snprintf(s, sizeof s, "%.2f kHz", hz / 1000);
    else
        std::snprintf(s, sizeof s, "%.0f Hz", hz);
    return s;
}

}  // namespace

Response measureResponse(const std::shared_ptr<PluginLibrary>& library, const PluginInstance& current,
                         double sampleRate, int blockSize)
{
    FftPlan fft;
    Response r;
    r.sampleRate = sampleRate;
    r.fftSize = kFftSize;
    char rateText[32];
    std::snprintf(rateText, sizeof rateText, "%g", sampleRate);
    r.title = current.effectName() + ": magnitude response at " + rateText + " Hz";

    const Spectrum whole = measure(library, current, sampleRate, blockSize, {}, fft);
    r.curves.push_back({"whole", magnitudes(whole), true});

    if (current.effect()->uniqueID != kFernlow2Id || current.numParams() != 5) {
        for (int i = 0; i < current.numParams(); ++i) {
            const ParamInfo p = current.param(i);
            r.notes.push_back(p.name + " " + p.display + (p.label.empty() ? "" : " " + p.label));
        }
        return r;
    }

    // Each band alone: the other two gains at 0. With the mid gain at 0 the equaliser drops
    // its treble band too, so treble alone is what remains of the whole after mid and bass.
    const float off = 0.0f, unity = 0.5f;
    const Spectrum mid = measure(library, current, sampleRate, blockSize, {{kTreble, off}, {kBass, off}}, fft);
    const Spectrum bass = measure(library, current, sampleRate, blockSize, {{kTreble, off}, {kMid, off}}, fft);
    const Spectrum treble = minus(minus(whole, mid), bass);
    r.curves.push_back({"treble alone", magnitudes(treble), false});
    r.curves.push_back({"mid alone", magnitudes(mid), false});
    r.curves.push_back({"bass alone", magnitudes(bass), false});

    // Where the bands cross depends on the crossovers only: measure them at unity gain.
    const std::map<int, float> unityGains = {{kTreble, unity}, {kMid, unity}, {kBass, unity}};
    std::map<int, float> midOnly = unityGains, bassOnly = unityGains;
    midOnly[kTreble] = midOnly[kBass] = off;
    bassOnly[kTreble] = bassOnly[kMid] = off;
    const Spectrum flat = measure(library, current, sampleRate, blockSize, unityGains, fft);
    const Spectrum mid1 = measure(library, current, sampleRate, blockSize, midOnly, fft);
    const Spectrum bass1 = measure(library, current, sampleRate, blockSize, bassOnly, fft);
    const std::vector<double> t1 = magnitudes(minus(minus(flat, mid1), bass1)), m1 = magnitudes(mid1),
                              b1 = magnitudes(bass1);
    r.crossovers = {crossing(r, m1, t1), crossing(r, b1, m1)};
    r.crossoverLabels = {"treble/mid", "mid/bass"};

    char line[160];
    r.notes.push_back("Treble " + gainText(current.getParam(kTreble)) + "    Mid " +
                      gainText(current.getParam(kMid)) + "    Bass " + gainText(current.getParam(kBass)));
    std::snprintf(line, sizeof line, "Treble crossover %.3f: treble and mid cross at %s", current.getParam(kTrebleCrossover),
                  frequencyText(r.crossovers[0]).c_str());
    r.notes.push_back(line);
    std::snprintf(line, sizeof line, "Bass crossover %.3f: mid and bass cross at %s", current.getParam(kBassCrossover),
                  frequencyText(r.crossovers[1]).c_str());
    r.notes.push_back(line);
    return r;
}

double magnitudeAt(const Response& r, const ResponseCurve& c, double frequency)
{
    const double pos = frequency * double(r.fftSize) / r.sampleRate;
    const size_t k = std::min(size_t(pos), c.magnitude.size() - 2);
    const double t = std::min(1.0, pos - double(k));
    return c.magnitude[k] + t * (c.magnitude[k + 1] - c.magnitude[k]);
}

}  // namespace render
