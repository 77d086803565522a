// A render is the audio a host gets from the library, bit for bit.
#include "RenderKit.h"

namespace {

struct RenderCase {
    const char* name;
    int precision;
    int block;
    int channels;
    int rate;
    std::vector<std::string> options;
    std::vector<Setting> settings;  // the same settings for the direct run
};

const RenderCase kCases[] = {
    {"defaults 64", 64, 1024, 2, 44100, {}, {}},
    {"defaults 32", 32, 1024, 2, 44100, {}, {}},
    {"bass boost 64, block 1", 64, 1, 2, 44100, {"--bass", "0.8"}, {{4, 0.8f}}},
    {"bass boost 32, block 7", 32, 7, 2, 44100, {"--bass", "0.8"}, {{4, 0.8f}}},
    {"all by name 64, block 333", 64, 333, 2, 44100,
     {"--treble", "0.6", "--treble-crossover", "0.7", "--mid", "0.4", "--bass-crossover", "0.3", "--bass", "0.9"},
     {{0, 0.6f}, {1, 0.7f}, {2, 0.4f}, {3, 0.3f}, {4, 0.9f}}},
    {"by index 32, block 4097", 32, 4097, 2, 44100, {"--param", "3=0.1", "--param", "0=0.2"}, {{3, 0.1f}, {0, 0.2f}}},
    {"mono 64, block 5", 64, 5, 1, 44100, {"--mid", "0.3"}, {{2, 0.3f}}},
    {"mono 32, block 1000", 32, 1000, 1, 44100, {"--treble", "0.9"}, {{0, 0.9f}}},
    {"48 kHz 64", 64, 512, 2, 48000, {"--bass", "0.7"}, {{4, 0.7f}}},
    {"96 kHz mono 32", 32, 129, 1, 96000, {"--bass", "0.7"}, {{4, 0.7f}}},
};

TEST(RenderFiles, EqualsDirectProcessingBitForBit)
{
    Scratch scratch;
    unsigned seed = 100;
    for (const RenderCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ++seed;
        const int format = SF_FORMAT_WAV | (c.precision == 64 ? SF_FORMAT_DOUBLE : SF_FORMAT_FLOAT);
        const Audio in = testSignal(c.channels, 30011, c.rate, format);
        const std::string inPath = scratch.path("in.wav"), outPath = scratch.path("out.wav");
        ASSERT_TRUE(writeAudio(inPath, in));

        std::vector<std::string> args = {"--srand", std::to_string(seed), "--precision", std::to_string(c.precision),
                                         "--block", std::to_string(c.block)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(inPath);
        args.push_back(outPath);
        std::vector<std::string> uncompensated = args;
        uncompensated.insert(uncompensated.begin(), {"--delay", "0"});
        CommandResult r = runRender(uncompensated, scratch);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "") << "quiet when standard error is no terminal";

        const Audio out = readAudio(outPath);
        EXPECT_EQ(out.channels, c.channels);
        EXPECT_EQ(out.rate, c.rate);
        EXPECT_EQ(out.format, format);
        const std::vector<double> direct = c.precision == 64
                                               ? processDirectly<double>(in, seed, c.block, c.settings)
                                               : processDirectly<float>(in, seed, c.block, c.settings);
        EXPECT_EQ(firstDifference(out.samples, direct), -1);

        // By default the plug-in's delay is taken off: the output is the direct run of the
        // input and as much silence, less its first frames.
        const long delay = reportedDelay(c.options, c.rate, scratch);
        if (c.options.empty()) {
            EXPECT_EQ(delay, 7) << "the defaults' compensating delays";
        }
        r = runRender(args, scratch);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<double> aligned =
            c.precision == 64 ? processCompensated<double>(in, seed, c.block, c.settings, size_t(delay))
                              : processCompensated<float>(in, seed, c.block, c.settings, size_t(delay));
        EXPECT_EQ(firstDifference(readAudio(outPath).samples, aligned), -1);
    }
}

// The seeds matter on the 32-bit path (dither) and wherever the input is silent; a render with
// other seeds must differ there, or the comparison above would prove nothing about them.
TEST(RenderFiles, OtherNoiseSeedsGiveOtherDither)
{
    Scratch scratch;
    const Audio in = testSignal(2, 5000, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    ASSERT_TRUE(writeAudio(scratch.path("in.wav"), in));
    const CommandResult r =
        runRender({"--delay", "0", "--srand", "7", "--precision", "32", scratch.path("in.wav"), scratch.path("out.wav")}, scratch);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(firstDifference(readAudio(scratch.path("out.wav")).samples, processDirectly<float>(in, 7, 1024, {})), -1);
    EXPECT_NE(firstDifference(readAudio(scratch.path("out.wav")).samples, processDirectly<float>(in, 8, 1024, {})), -1);
}

// The requests a workstation makes, in its order: the rate before switching on, the blocks as
// asked, the last one shorter, and the audio through unchanged but for what the plug-in does.
TEST(RenderFiles, HostsAPlugInAsAWorkstationDoes)
{
    Scratch scratch;
    const std::string log = scratch.dir + ".log";
    setenv("FAKE_PLUGIN_LOG", log.c_str(), 1);
    struct Case {
        int precision, channels, rate, format;
    };
    for (const Case& c : {Case{32, 2, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT}, Case{64, 1, 96000, SF_FORMAT_AIFF | SF_FORMAT_DOUBLE}}) {
        SCOPED_TRACE(c.precision);
        std::remove(log.c_str());
        const Audio in = testSignal(c.channels, 30011, c.rate, c.format);
        ASSERT_TRUE(writeAudio(scratch.path("in"), in));
        const CommandResult r = runRender({"--delay", "0", "--plugin", FAKE_RECORDER_PLUGIN, "--precision", std::to_string(c.precision),
                                           "--block", "1000", scratch.path("in"), scratch.path("out")},
                                          scratch);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::string expected = "open\nrate " + std::to_string(c.rate) + "\nblock size 1000\nprecision " +
                               (c.precision == 64 ? "1" : "0") + "\nmains 1\nstart\n";
        const std::string call = "process" + std::to_string(c.precision) + " ";
        for (int i = 0; i < 30; ++i)
            expected += call + "1000\n";
        expected += call + "11\nstop\nmains 0\nclose\n";
        EXPECT_EQ(slurp(log), expected);

        Audio halved = in;
        for (double& v : halved.samples)
            v *= 0.5;
        const Audio out = readAudio(scratch.path("out"));
        EXPECT_EQ(out.format, c.format);
        EXPECT_EQ(firstDifference(out.samples, halved.samples), -1);
    }
    unsetenv("FAKE_PLUGIN_LOG");
    std::remove(log.c_str());
}

struct FormatCase {
    const char* output;
    int inputFormat;
    std::vector<std::string> options;
    int expectedFormat;
};

const FormatCase kFormatCases[] = {
    {"out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, {}, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {"out.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, {}, SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
    {"out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {"out.flac", SF_FORMAT_WAV | SF_FORMAT_FLOAT, {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
    {"out.wav", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, {"--encoding", "float"}, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
    {"out.aif", SF_FORMAT_WAV | SF_FORMAT_FLOAT, {}, SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
    {"out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, {}, SF_FORMAT_WAV | SF_FORMAT_PCM_32},
    {"out.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, {"--encoding", "pcm24"}, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
    {"out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, {"--precision", "32"}, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {"out-no-extension", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, {}, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
};

// Formats: the output keeps the input's rate and samples unless its name or --encoding says
// otherwise. At unity gains the plug-in passes the audio on delayed, and the renderer takes the
// delay off, so integer samples come back as they went in, where they went in.
TEST(RenderFiles, KeepsRateAndFormat)
{
    Scratch scratch;
    for (const FormatCase& c : kFormatCases) {
        SCOPED_TRACE(std::string(c.output) + " from " + render::formatName(c.inputFormat));
        const int inputContainer = c.inputFormat & SF_FORMAT_TYPEMASK;
        const std::string inPath =
            scratch.path(inputContainer == SF_FORMAT_FLAC ? "in.flac" : inputContainer == SF_FORMAT_AIFF ? "in.aiff" : "in.wav");
        Audio in = testSignal(2, 4000, 44100, c.inputFormat);
        for (double& v : in.samples)
            v = std::round(v * 32767) / 32768;  // exact in every integer format
        ASSERT_TRUE(writeAudio(inPath, in));
        std::vector<std::string> args = c.options;
        args.push_back(inPath);
        args.push_back(scratch.path(c.output));
        const CommandResult r = runRender(args, scratch);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Audio out = readAudio(scratch.path(c.output));
        EXPECT_EQ(out.format, c.expectedFormat);
        EXPECT_EQ(out.rate, 44100);
        ASSERT_EQ(out.frames(), in.frames());
        // 16 and 24-bit samples come back exactly; finer ones carry the tiny noise that
        // replaces silent input.
        const int subtype = c.expectedFormat & SF_FORMAT_SUBMASK;
        const double tolerance = subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_PCM_24 ? 0.0 : 1e-7;
        size_t off = 0;
        for (size_t n = 1; n < in.frames(); ++n)
            for (int ch = 0; ch < 2; ++ch)
                off += std::fabs(out.samples[2 * n + size_t(ch)] - in.samples[2 * n + size_t(ch)]) > tolerance;
        EXPECT_EQ(off, 0u);
        std::remove(inPath.c_str());
        std::remove(scratch.path(c.output).c_str());
    }
}

// Messages name formats as users know them, not by the library's labels.
TEST(RenderFiles, FormatsAreNamedInPlainWords)
{
    const std::pair<int, const char*> names[] = {
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "WAV, 16-bit"},     {SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, "WAV, 32-bit float"},
        {SF_FORMAT_AIFF | SF_FORMAT_PCM_24, "AIFF, 24-bit"},  {SF_FORMAT_OGG | SF_FORMAT_OPUS, "Ogg Opus"},
        {SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "MP3"},  {SF_FORMAT_FLAC, "FLAC"},
    };
    for (const auto& [format, name] : names)
        EXPECT_EQ(render::formatName(format), name);
}

// Integer outputs hold full scale at most: louder samples are clipped, the nearest step is
// taken below that, and the user is told. Float outputs keep the level as it is.
TEST(RenderFiles, ClipsIntegerOutputAndSaysSo)
{
    Scratch scratch;
    Audio in;
    in.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    for (int n = 0; n < 20000; ++n)
        for (int ch = 0; ch < 2; ++ch)
            in.samples.push_back(double(float(0.9 * std::sin(2 * M_PI * 40 * n / 44100.0))));
    ASSERT_TRUE(writeAudio(scratch.path("in.wav"), in));

    CommandResult r = runRender({"--delay", "0", "--srand", "1", "--bass", "1", "--encoding", "pcm16", "--dither", "none",
                                 scratch.path("in.wav"), scratch.path("out.wav")}, scratch);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("warning:"), std::string::npos);
    EXPECT_NE(r.err.find("beyond full scale were clipped"), std::string::npos) << r.err;
    const Audio clipped = readAudio(scratch.path("out.wav"));
    const std::vector<double> direct = processDirectly<double>(in, 1, 1024, {{4, 1.0f}});
    ASSERT_EQ(clipped.samples.size(), direct.size());
    size_t wrong = 0, atTop = 0;
    for (size_t i = 0; i < direct.size(); ++i) {
        const double expected = std::max(-32768.0, std::min(32767.0, std::nearbyint(direct[i] * 32768))) / 32768;
        wrong += clipped.samples[i] != expected;
        atTop += clipped.samples[i] == 32767.0 / 32768;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(atTop, 100u);

    r = runRender({"--bass", "1", scratch.path("in.wav"), scratch.path("loud.wav")}, scratch);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    double peak = 0;
    for (double v : readAudio(scratch.path("loud.wav")).samples)
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 1.2);
}

// Integer outputs of samples between their steps get TPDF dither: an error of under 1.5 steps
// with no bias and the variance of rounding plus triangular noise (1/12 + 1/6 of a step squared),
// the same on every run. Samples on a step are kept unless --dither tpdf asks for all.
TEST(RenderFiles, DithersIntegerOutputs)
{
    Scratch scratch;
    const Audio in = testSignal(2, 20000, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ASSERT_TRUE(writeAudio(scratch.path("in.wav"), in));
    const Audio exact = readAudio(scratch.path("in.wav"));
    const std::vector<std::string> boost = {"--delay", "0", "--srand", "5", "--bass", "0.7"};
    auto render = [&](std::vector<std::string> args, const char* out) {
        args.insert(args.end(), {scratch.path("in.wav"), scratch.path(out)});
        const CommandResult r = runRender(args, scratch);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return readAudio(scratch.path(out));
    };
    const std::vector<double> direct = processDirectly<double>(exact, 5, 1024, {{4, 0.7f}});
    const Audio dithered = render(boost, "dithered.wav");
    ASSERT_EQ(dithered.samples.size(), direct.size());
    double sum = 0, squares = 0, worst = 0;
    size_t unlikeRounding = 0;
    for (size_t i = 0; i < direct.size(); ++i) {
        const double error = dithered.samples[i] * 32768 - direct[i] * 32768;
        sum += error;
        squares += error * error;
        worst = std::max(worst, std::fabs(error));
        unlikeRounding += dithered.samples[i] * 32768 != std::nearbyint(direct[i] * 32768);
    }
    const double n = double(direct.size());
    EXPECT_LT(worst, 1.5);
    EXPECT_LT(std::fabs(sum / n), 0.02);
    EXPECT_GT(squares / n, 0.22);
    EXPECT_LT(squares / n, 0.28);
    EXPECT_GT(unlikeRounding, direct.size() / 5);
    EXPECT_EQ(firstDifference(render(boost, "again.wav").samples, dithered.samples), -1) << "not reproducible";

    std::vector<std::string> none = boost;
    none.insert(none.end(), {"--dither", "none"});
    const Audio rounded = render(none, "rounded.wav");
    for (size_t i = 0; i < direct.size(); ++i)
        ASSERT_EQ(rounded.samples[i] * 32768, std::nearbyint(direct[i] * 32768)) << i;

    // At unity gains every sample is on a step: kept, unless dither is asked for everywhere.
    EXPECT_TRUE(std::equal(exact.samples.begin() + 2, exact.samples.end(), render({}, "unity.wav").samples.begin() + 2));
    const Audio forced = render({"--dither", "tpdf"}, "forced.wav");
    EXPECT_FALSE(std::equal(exact.samples.begin() + 2, exact.samples.end(), forced.samples.begin() + 2));
}

TEST(RenderFiles, ReplacesTheInputOnlyWithForce)
{
    Scratch scratch;
    const Audio in = testSignal(2, 3000, 44100, SF_FORMAT_WAV | SF_FORMAT_DOUBLE);
    const std::string path = scratch.path("song.wav");
    ASSERT_TRUE(writeAudio(path, in));
    const std::string before = slurp(path);

    CommandResult r = runRender({"--bass", "0.9", path, path}, scratch);
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_NE(r.err.find("is the input file; add --force"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(path), before);

    r = runRender({"--delay", "0", "--srand", "3", "--bass", "0.9", "--force", path, path}, scratch);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(firstDifference(readAudio(path).samples, processDirectly<double>(in, 3, 1024, {{4, 0.9f}})), -1);
    EXPECT_EQ(scratch.names(), std::vector<std::string>{"song.wav"});
}

TEST(RenderFiles, InfoShowsWhatAHostSees)
{
    Scratch scratch;
    const CommandResult r = runRender({"--info", "--bass", "0.75"}, scratch);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* expected :
         {"effect name:    Fernlow2\n", "vendor:         mossgrove\n", "product:        mossgrove Fernlow2\n",
          "vendor version: 1000\n", "unique ID:      'fnlw' (0x666E6C77)\n", "inputs:         2\n",
          "outputs:        2\n", "processing:     32-bit and 64-bit\n", "\"Treble\"   0.500000", "\"x\"        0.750000",
          "\"Mid\"      0.500000", "\"x\"        0.250000", "\"Bass\"     0.750000", "(--bass-crossover)"})
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
}

// With an input and no output, --info describes the plug-in at the input's rate and channels:
// the delay it measures is the one at that rate.
TEST(RenderFiles, InfoAtAnInputsRate)
{
    Scratch scratch;
    ASSERT_TRUE(writeAudio(scratch.path("in.wav"), testSignal(1, 2000, 96000, SF_FORMAT_WAV | SF_FORMAT_FLOAT)));
    const CommandResult r = runRender({"--bass", "0.9", "--info", scratch.path("in.wav")}, scratch);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("described for:  " + scratch.path("in.wav") + " (96000 Hz, 1 channel)\n"), std::string::npos) << r.out;
    const long delay = reportedDelay({"--bass", "0.9"}, 96000, scratch);
    EXPECT_NE(r.out.find("delay:          " + std::to_string(delay) + " frames"), std::string::npos) << r.out;
    EXPECT_NE(reportedDelay({"--bass", "0.9"}, 44100, scratch), delay) << "the rate makes no difference to the delay";
    EXPECT_NE(r.out.find("   #  name       display    label      value  (option)\n"), std::string::npos) << r.out;
    EXPECT_EQ(scratch.names(), std::vector<std::string>{"in.wav"});
}

// Describing takes any plug-in; only running audio through one needs stereo in and out.
TEST(RenderFiles, InfoDescribesAPlugInThatIsNotStereo)
{
    Scratch scratch;
    const CommandResult r = runRender({"--plugin", FAKE_MONO_PLUGIN, "--info"}, scratch);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* expected : {"inputs:         1\n", "outputs:        1\n", "delay:          not measured"})
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
    EXPECT_EQ(scratch.names(), std::vector<std::string>{});
    // Its long names widen the columns: each starts where its heading does.
    const size_t table = r.out.find("   #  name");
    ASSERT_NE(table, std::string::npos) << r.out;
    std::vector<std::string> lines;
    std::istringstream rows(r.out.substr(table));
    for (std::string line; std::getline(rows, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    for (const char* heading : {"display", "label", "value", "(option)"}) {
        const size_t column = lines[0].find(heading);
        EXPECT_EQ(lines[1].find_first_not_of(' ', column - 1), column) << heading << "\n" << r.out;
        EXPECT_EQ(lines[2].find_first_not_of(' ', column - 1), column) << heading << "\n" << r.out;
    }
    EXPECT_NE(lines[1].find("\"Input Trim Level\" -12.5 (soft) decibels"), std::string::npos) << r.out;
}

}  // namespace
