// Measuring a plug-in's magnitude response: an impulse through the real process call of fresh
// instances that carry the current settings, and its spectrum.
#pragma once

#include <complex>
#include <memory>
#include <string>
#include <vector>

namespace render {

class PluginLibrary;
class PluginInstance;

struct ResponseCurve {
    std::string label;
    std::vector<double> magnitude;  // linear, one value per FFT bin from 0 to fftSize / 2
    bool primary = false;           // the whole plug-in, drawn boldest
};

struct Response {
    std::string title;
    double sampleRate = 0;
    size_t fftSize = 0;
    std::vector<ResponseCurve> curves;
    std::vector<double> crossovers;      // measured band crossings in Hz, 0 when none found
    std::vector<std::string> crossoverLabels;
    std::vector<std::string> notes;      // settings written on the picture

    double binFrequency(size_t bin) const { return double(bin) * sampleRate / double(fftSize); }
};

// Measures at `current`'s settings; the instance itself is not touched. For Fernlow2 the curves
// are the whole equaliser and each band alone.
Response measureResponse(const std::shared_ptr<PluginLibrary>& library, const PluginInstance& current,
                         double sampleRate, int blockSize);

// Magnitude at any frequency, interpolated between bins.
double magnitudeAt(const Response& r, const ResponseCurve& c, double frequency);

// The response drawn as PNG or SVG, chosen by the file's extension.
std::vector<uint8_t> drawResponse(const Response& r, const std::string& path);

// The plug-in's delay in frames at `current`'s settings: its initialDelay when it reports one,
// else where its impulse response peaks.
long measureDelay(const std::shared_ptr<PluginLibrary>& library, const PluginInstance& current, double sampleRate,
                  int blockSize);

bool isSvgPath(const std::string& path);
bool isPngPath(const std::string& path);

}  // namespace render
