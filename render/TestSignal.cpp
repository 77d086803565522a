// fernlow2-test-signal: writes a short stereo test signal for demonstrations: a bass line with
// chords and noise bursts, then a slow logarithmic sweep, all well below full scale.
#include "TestKit.h"

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Builds the whole signal in memory and writes it in one call. The first half of the frames is
// music, the second half the sweep. Wrong arguments end with 2, a file that cannot be written with
// 5.
int main(int argc, char** argv)
{
    double seconds = 6, rate = 44100;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--rate") == 0 && i + 1 < argc)
            rate = std::atof(argv[++i]);
        else if (argv[i][0] != '-' && !path)
            path = argv[i];
        else {
            std::fprintf(stderr, "usage: fernlow2-test-signal OUTPUT.wav [--seconds S] [--rate HZ]\n");
            return 2;
        }
    }
    // The ranges are negated as a whole so that NaN fails too. Text that atof cannot read gives 0,
    // which both ranges refuse.
    if (!path || !(seconds > 0 && seconds <= 3600) || !(rate >= 8000 && rate <= 384000)) {
        std::fprintf(stderr, "usage: fernlow2-test-signal OUTPUT.wav [--seconds S] [--rate HZ]\n");
        return 2;
    }

    const sf_count_t frames = sf_count_t(seconds * rate);
    const sf_count_t musicFrames = frames / 2;
    std::vector<float> out(size_t(frames) * 2);
    testkit::Xorshift32 noise{22222};
    const double twoPi = 2 * M_PI;
    const double bassNotes[] = {55.0, 55.0, 73.42, 65.41};  // A1 A1 D2 C2
    for (sf_count_t n = 0; n < frames; ++n) {
        const double t = double(n) / rate;
        double l = 0, r = 0;
        if (n < musicFrames) {
            const double beat = 0.5;
            // Which of the four notes sounds: at t = 1.2 s, 1.2 / 0.5 = 2.4 gives index 2, so
            // 73.42 Hz. The pattern repeats after 2 s.
            const int bar = int(t / beat) % 4;
            const double inBeat = std::fmod(t, beat);
            const double f = bassNotes[bar];
            const double env = std::exp(-inBeat * 4);
            double bass = 0;
            // Six harmonics, each weaker by its number, sum to at most 2.45. With the factors
            // below the left channel stays under 0.16 * 2.45 + 0.05 * 2.2 + 0.08 = 0.582.
            for (int h = 1; h <= 6; ++h)
                bass += std::sin(twoPi * f * h * t) / h;
            const double chord = std::sin(twoPi * 440 * t) + 0.7 * std::sin(twoPi * 554.37 * t) +
                                 0.5 * std::sin(twoPi * 659.25 * t);
            const double white = noise.unit() * 2.0 - 1.0;
            // A burst in the first 30 ms of each quarter second, which has decayed to about 3 %
            // when it is cut off.
            const double hat = std::fmod(t, beat / 2) < 0.03 ? white * std::exp(-std::fmod(t, beat / 2) * 120) : 0;
            l = 0.16 * bass * env + 0.05 * chord + 0.08 * hat;
            r = 0.16 * bass * env + 0.05 * std::sin(twoPi * 3 * f * t + 0.3) + 0.08 * hat;
        } else {
            // Logarithmic sweep from 20 Hz to 20 kHz (or near the Nyquist frequency).
            const double length = double(frames - musicFrames) / rate, ts = t - double(musicFrames) / rate;
            const double f0 = 20, f1 = std::min(20000.0, rate * 0.45), k = std::log(f1 / f0);
            // The integral of the frequency f0 * exp(k * ts / length), so the phase runs on
            // smoothly while the pitch rises. At 44100 Hz the end is 19845 Hz and the midpoint is
            // sqrt(20 * 19845) = 630 Hz.
            const double phase = twoPi * f0 * length / k * (std::exp(ts / length * k) - 1);
            // Ramps of 50 ms at both ends of the sweep prevent clicks.
            const double fade = std::min(1.0, std::min(ts, length - ts) * 20);
            l = 0.25 * fade * std::sin(phase);
            r = 0.25 * fade * std::cos(phase);
        }
        out[size_t(2 * n)] = float(l);
        out[size_t(2 * n + 1)] = float(r);
    }

    SF_INFO info{};
    info.samplerate = int(rate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path, SFM_WRITE, &info);
    if (!f) {
        std::fprintf(stderr, "fernlow2-test-signal: cannot write '%s': %s\n", path, sf_strerror(nullptr));
        return 5;
    }
    // sf_writef_float counts frames, not samples, so the result is compared with frames although
    // out holds twice as many values.
    const bool ok = sf_writef_float(f, out.data(), frames) == frames;
    sf_close(f);
    if (!ok) {
        std::fprintf(stderr, "fernlow2-test-signal: cannot write '%s'\n", path);
        // A partly written file is removed after it has been closed, so that it cannot pass for a
        // whole one.
        std::remove(path);
        return 5;
    }
    return 0;
}
