// Settings saved and loaded: the raw 20-byte chunk and the .fxp program preset.
#include "Preset.h"
#include "RenderKit.h"

namespace {

// Puts the byte at `at` on top, so bytes 0, 0, 0, 0x48 give 72. Each char passes through uint8_t
// first: where char is signed, a byte of 0x80 or more would otherwise widen to a negative number
// and set the upper bits. Nothing checks the range, so the caller must know that four bytes follow
// `at`.
uint32_t bigEndianAt(const std::string& s, size_t at)
{
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint8_t(s[at + 3]);
}

const std::vector<std::string> kBoost = {"--treble", "0.25", "--treble-crossover", "0.5", "--mid", "0.625",
                                         "--bass-crossover", "0.125", "--bass", "1"};
// The values of kBoost in parameter index order, 0 for treble up to 4 for bass. All five are exact
// binary fractions and differ from each other, so the tests can compare bytes without rounding,
// and two swapped parameters would show.
const std::vector<float> kBoostValues = {0.25f, 0.5f, 0.625f, 0.125f, 1.0f};

TEST(RenderState, RawChunkIsTheFiveFloats)
{
    Scratch scratch;
    std::vector<std::string> args = kBoost;
    args.insert(args.end(), {"--save-state", scratch.path("boost.bin")});
    const CommandResult r = runRender(args, scratch);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Five floats of 4 bytes each make the 20 bytes, with no header or name around them.
    EXPECT_EQ(slurp(scratch.path("boost.bin")), bytesOf(kBoostValues));
}

TEST(RenderState, FxpHasTheStandardHeaderAndTheChunk)
{
    Scratch scratch;
    std::vector<std::string> args = kBoost;
    args.insert(args.end(), {"--save-state", scratch.path("boost.fxp")});
    const CommandResult r = runRender(args, scratch);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string fxp = slurp(scratch.path("boost.fxp"));
    // An ASSERT, since the reads below use fixed offsets up to byte 59 and need the full length:
    // 60 bytes of header and 20 of chunk.
    ASSERT_EQ(fxp.size(), 80u);
    EXPECT_EQ(fxp.substr(0, 4), "CcnK");
    // The size field counts neither itself nor the 4-byte magic before it: 80 - 8 = 72.
    EXPECT_EQ(bigEndianAt(fxp, 4), 72u) << "bytes after the size field";
    EXPECT_EQ(fxp.substr(8, 4), "FPCh");
    EXPECT_EQ(bigEndianAt(fxp, 12), 1u) << "format version";
    EXPECT_EQ(fxp.substr(16, 4), "fnlw");
    EXPECT_EQ(bigEndianAt(fxp, 20), 1u) << "plug-in version";
    EXPECT_EQ(bigEndianAt(fxp, 24), 5u) << "parameters";
    // The name field is 28 bytes wide, here 7 letters and 21 zeros, so the zero padding is checked
    // too.
    EXPECT_EQ(fxp.substr(28, 28), std::string("Default") + std::string(21, '\0'));
    EXPECT_EQ(bigEndianAt(fxp, 56), 20u) << "chunk size";
    EXPECT_EQ(fxp.substr(60), bytesOf(kBoostValues));
}

// Saved, loaded and saved again in both forms, the settings stay the same, and a render from
// a loaded preset equals one with the settings given by name.
TEST(RenderState, RoundTripsAndDrivesTheRender)
{
    Scratch scratch;
    std::vector<std::string> args = kBoost;
    args.insert(args.end(), {"--save-state", scratch.path("a.fxp")});
    ASSERT_EQ(runRender(args, scratch).exitCode, 0);
    // No setting is named in this run or the next, so the values can only come from the loaded
    // file. The path is .fxp to raw to .fxp.
    ASSERT_EQ(runRender({"--load-state", scratch.path("a.fxp"), "--save-state", scratch.path("b.bin")}, scratch).exitCode, 0);
    ASSERT_EQ(runRender({"--load-state", scratch.path("b.bin"), "--save-state", scratch.path("c.fxp")}, scratch).exitCode, 0);
    EXPECT_EQ(slurp(scratch.path("b.bin")), bytesOf(kBoostValues));
    // The raw form between the two holds only the floats, so equal files also mean that the header
    // and the name come out the same after passing through it.
    EXPECT_EQ(slurp(scratch.path("c.fxp")), slurp(scratch.path("a.fxp")));

    const Audio in = testSignal(2, 6000, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    ASSERT_TRUE(writeAudio(scratch.path("in.wav"), in));
    CommandResult r = runRender({"--delay", "0", "--srand", "5", "--precision", "32", "--load-state", scratch.path("c.fxp"),
                                 scratch.path("in.wav"), scratch.path("loaded.wav")},
                                scratch);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<Setting> settings = {{0, 0.25f}, {1, 0.5f}, {2, 0.625f}, {3, 0.125f}, {4, 1.0f}};
    // The 5 given to --srand is passed here too, and float matches --precision 32, so the two
    // renders can agree sample for sample; -1 means no difference was found.
    EXPECT_EQ(firstDifference(readAudio(scratch.path("loaded.wav")).samples, processDirectly<float>(in, 5, 1024, settings)), -1);

    // Parameters given with a preset override it.
    r = runRender({"--load-state", scratch.path("c.fxp"), "--bass", "0.5", "--save-state", scratch.path("d.bin")}, scratch);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Only index 4, the bass, moves from 1 to 0.5; the other four stay as the preset had them.
    EXPECT_EQ(slurp(scratch.path("d.bin")), bytesOf({0.25f, 0.5f, 0.625f, 0.125f, 0.5f}));
}

TEST(RenderState, FxpOfParameterValuesLoadsToo)
{
    render::Program p;
    p.pluginId = fourCharCode('f', 'n', 'l', 'w');
    p.pluginVersion = 1;
    // Stores the parameters as separate values instead of one opaque chunk, the other form a
    // program preset can take.
    p.isChunk = false;
    p.values = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    p.name = "Plain values";
    const std::vector<uint8_t> bytes = render::encodeFxp(p);
    const render::Program back = render::decodeFxp(bytes, "test");
    // 0.1f and its neighbours are not exact decimals, but the comparison is exact, so encoding and
    // decoding must keep every bit of the floats.
    EXPECT_EQ(back.values, p.values);
    EXPECT_EQ(back.name, p.name);

    Scratch scratch;
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the command below reads it.
    std::ofstream(scratch.path("plain.fxp"), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    const CommandResult r = runRender({"--load-state", scratch.path("plain.fxp"), "--info"}, scratch);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\"Mid\"      0.300000"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(current: \"Plain values\")"), std::string::npos) << r.out;
}

// A preset loaded, changed and saved back to the same file, in both forms: the change is
// there, the rest as loaded.
TEST(RenderState, PresetChangedInPlace)
{
    Scratch scratch;
    for (const char* name : {"warm.fxp", "warm.bin"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> args = kBoost;
        args.insert(args.end(), {"--save-state", scratch.path(name)});
        ASSERT_EQ(runRender(args, scratch).exitCode, 0);
        // Input and output are the same path, so the preset has to be read completely before the
        // file is overwritten.
        const CommandResult r = runRender({"--load-state", scratch.path(name), "--mid", "0.375", "--save-state", scratch.path(name)}, scratch);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::vector<float> changed = kBoostValues;
        changed[2] = 0.375f;
        // Both names have 8 characters, so the letter at index 5 decides: 'f' in warm.fxp skips
        // the 60-byte header, 'b' in warm.bin compares from the start.
        EXPECT_EQ(slurp(scratch.path(name)).substr(std::string(name).size() == 8 && name[5] == 'f' ? 60 : 0), bytesOf(changed));
    }
    std::vector<std::string> names = scratch.names();
    // Sorted so that the check doesn't depend on the order in which names are listed. The exact
    // list also shows that saving in place leaves no extra file behind.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"warm.bin", "warm.fxp"}));
}

// One refused file: a label for the trace, the full contents, and a piece of text the error output
// must contain.
struct BadPreset {
    const char* name;
    std::string bytes;
    const char* message;
};

// Builds a valid preset with a chunk of 20 zero bytes, overwrites bytes from `at` without changing
// the length, then drops `cut` bytes from the end. Sizes in the header aren't adjusted, so
// fxpWith(0, "", 10) leaves 70 bytes under a header that still describes 80.
std::string fxpWith(size_t at, const std::string& replacement, size_t cut = 0)
{
    render::Program p;
    p.pluginId = fourCharCode('f', 'n', 'l', 'w');
    p.pluginVersion = 1;
    p.numParams = 5;
    p.chunk = std::vector<uint8_t>(20, 0);
    const std::vector<uint8_t> bytes = render::encodeFxp(p);
    std::string s(bytes.begin(), bytes.end());
    s.replace(at, replacement.size(), replacement);
    return s.substr(0, s.size() - cut);
}

TEST(RenderState, BadPresetsAreRefused)
{
    // Each case breaks one thing. At offset 56, the chunk size, the bytes 0 0 1 0 claim 256 bytes
    // where 20 follow, while 0 0 0 0x10 claim 16, which fit in the file but are too few for five
    // floats. These strings need the explicit length 4, as a literal that begins with a zero byte
    // would otherwise become an empty string.
    const BadPreset cases[] = {
        {"not a preset", "hello, world, this is text", "does not start with 'CcnK'"},
        {"other plug-in", fxpWith(16, "D3EQ"), "is for the plug-in 'D3EQ', not 'fnlw'"},
        {"bank", fxpWith(8, "FBCh"), "is a bank of programs"},
        {"cut short", fxpWith(0, "", 10), "cut short"},
        {"chunk past the end", fxpWith(56, std::string("\0\0\1\0", 4)), "runs past the end"},
        {"chunk too short", fxpWith(56, std::string("\0\0\0\x10", 4)), "holds 16 bytes of state; Fernlow2's state chunk is 20"},
    };
    Scratch scratch;
    for (const BadPreset& c : cases) {
        SCOPED_TRACE(c.name);
        // Opening for output truncates, so nothing of a longer earlier case remains in the file.
        std::ofstream(scratch.path("bad.fxp"), std::ios::binary) << c.bytes;
        const CommandResult r = runRender({"--load-state", scratch.path("bad.fxp"), "--save-state", scratch.path("out.bin")}, scratch);
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // A refused preset must stop the run before anything is saved. The scratch directory is
        // shared by all cases, so a file written by one would also fail those after it.
        EXPECT_FALSE(exists(scratch.path("out.bin")));
    }

    // Raw chunks of the wrong size would leave the settings as they were.
    for (size_t size : {size_t(0), size_t(3), size_t(24)}) {
        SCOPED_TRACE(size);
        std::ofstream(scratch.path("raw.bin"), std::ios::binary) << std::string(size, '\0');
        const CommandResult r = runRender({"--load-state", scratch.path("raw.bin"), "--save-state", scratch.path("out.bin")}, scratch);
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_NE(r.err.find(size == 0 ? "is empty" : "holds " + std::to_string(size) + " bytes of state"), std::string::npos) << r.err;
        EXPECT_FALSE(exists(scratch.path("out.bin")));
    }
}

}  // namespace
