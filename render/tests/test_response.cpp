// The magnitude response, measured through the library's real process call.
#include "Plugin.h"
#include "RenderKit.h"
#include "Response.h"

namespace {

struct Measured {
    render::Response response;
    const render::ResponseCurve& curve(const std::string& label) const
    {
        for (const render::ResponseCurve& c : response.curves)
            if (c.label == label)
                return c;
        throw std::runtime_error("no curve " + label);
    }
};

Measured measure(double rate, const std::vector<Setting>& settings)
{
    const auto library = render::PluginLibrary::open(FERNLOW2_PLUGIN_PATH);
    render::PluginInstance plugin(library, rate, 1024);
    for (const Setting& s : settings)
        plugin.setParam(s.index, s.value);
    return {render::measureResponse(library, plugin, rate, 1024)};
}

struct FlatCase {
    double rate;
    float trebleCrossover, bassCrossover;
};

// With every gain at 0.5 the equaliser only delays: flat within the last bits, whatever the
// crossovers and the rate.
TEST(RenderResponse, UnityGainsAreFlatWithinTheLastBits)
{
    const FlatCase cases[] = {{44100, 0.75f, 0.25f}, {48000, 0.3f, 0.05f}, {96000, 0.9f, 0.6f}, {22050, 0.1f, 0.4f}};
    for (const FlatCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, crossovers " + std::to_string(c.trebleCrossover) + " " +
                     std::to_string(c.bassCrossover));
        const Measured m = measure(c.rate, {{1, c.trebleCrossover}, {3, c.bassCrossover}});
        const render::ResponseCurve& whole = m.curve("whole");
        double worst = 0;
        for (double v : whole.magnitude)
            worst = std::max(worst, std::fabs(v - 1.0));
        EXPECT_LT(worst, 1e-13);
        EXPECT_EQ(whole.magnitude.size(), m.response.fftSize / 2 + 1);
    }
}

// At the default crossovers and 44100 Hz a steady input settles at 15/32 of its level in the
// mid band and 17/32 in the bass band, and the treble band holds none of it.
TEST(RenderResponse, BandsAloneHaveTheirSteadyLevels)
{
    const Measured m = measure(44100, {{0, 1.0f}, {2, 0.25f}, {4, 0.8f}});
    EXPECT_NEAR(m.curve("mid alone").magnitude[0], 0.5 * 15.0 / 32, 1e-12);
    const double bassGain = 2.0 * double(0.8f);
    EXPECT_NEAR(m.curve("bass alone").magnitude[0], bassGain * 17.0 / 32, 1e-12);
    EXPECT_NEAR(m.curve("treble alone").magnitude[0], 0.0, 1e-12);
    EXPECT_NEAR(m.curve("whole").magnitude[0], 0.5 * 15.0 / 32 + bassGain * 17.0 / 32, 1e-12);
    // High up only the treble band is left, at twice its level.
    const render::ResponseCurve& treble = m.curve("treble alone");
    EXPECT_NEAR(render::magnitudeAt(m.response, treble, 20000), 2.0, 0.05);
    EXPECT_NEAR(render::magnitudeAt(m.response, m.curve("whole"), 20000), 2.0, 0.05);
}

// The equaliser drops its treble band when the mid gain is 0; the treble curve shows that.
TEST(RenderResponse, MidAtZeroDropsTheTreble)
{
    const Measured m = measure(44100, {{0, 1.0f}, {2, 0.0f}});
    double worst = 0;
    for (double v : m.curve("treble alone").magnitude)
        worst = std::max(worst, v);
    EXPECT_LT(worst, 1e-12);
    EXPECT_NE(m.response.notes.back().find("drops the treble band"), std::string::npos);
}

TEST(RenderResponse, CommandWritesPngAndSvg)
{
    Scratch scratch;
    CommandResult r = runRender({"--bass", "0.9", "--response", scratch.path("r.png")}, scratch);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string png = slurp(scratch.path("r.png"));
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\x04\xb0\0\0\x02\xf8", 8)) << "1200 by 760 pixels";

    r = runRender({"--rate", "48000", "--response", scratch.path("r.svg")}, scratch);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string svg = slurp(scratch.path("r.svg"));
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    EXPECT_EQ(scratch.names().size(), 2u);
}

}  // namespace
