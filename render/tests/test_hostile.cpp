// Hostile uses: odd targets, outputs that are other files of the run, failures midway, signals.
// Each case says what the command must exit with and what the folder holds afterwards.
#include "Preset.h"
#include "RenderKit.h"

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <climits>
#include <map>
#include <thread>

namespace {

constexpr size_t kFrames = 2000;

// A folder entry as `ls -F` marks it: '@' link, '|' FIFO, '%' character and '#' block device.
std::string entry(const std::string& dir, const std::string& name)
{
    struct stat st{};
    lstat((dir + "/" + name).c_str(), &st);
    switch (st.st_mode & S_IFMT) {
    case S_IFLNK:
        return name + "@";
    case S_IFIFO:
        return name + "|";
    case S_IFCHR:
        return name + "%";
    case S_IFBLK:
        return name + "#";
    case S_IFDIR:
        return name + "/";
    default:
        return name;
    }
}

std::vector<std::string> listing(const Scratch& scratch)
{
    std::vector<std::string> names;
    for (const std::string& n : scratch.names())
        names.push_back(entry(scratch.dir, n));
    std::sort(names.begin(), names.end());
    return names;
}

// A Fernlow2 preset of these values, as plain values (FxCk) or as its chunk (FPCh).
std::string fxpOf(const std::vector<float>& values, bool asChunk)
{
    render::Program p;
    p.pluginId = fourCharCode('f', 'n', 'l', 'w');
    p.pluginVersion = 1;
    p.numParams = int32_t(values.size());
    p.isChunk = asChunk;
    if (asChunk) {
        p.chunk.resize(values.size() * 4);
        std::memcpy(p.chunk.data(), values.data(), p.chunk.size());
    } else {
        p.values = values;
    }
    p.name = "odd";
    const std::vector<uint8_t> bytes = render::encodeFxp(p);
    return std::string(bytes.begin(), bytes.end());
}

std::string fxpOfValues(const std::vector<float>& values) { return fxpOf(values, false); }
std::string fxpOfChunk(const std::vector<float>& values) { return fxpOf(values, true); }

SNDFILE* openStereoFlac(const std::string& path)
{
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    return sf_open(path.c_str(), SFM_WRITE, &info);
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The WAV with the little-endian 32-bit size at `at` (4: the RIFF chunk's) and the data chunk's
// set as a writer to a pipe leaves them.
std::string withSizes(std::string wav, uint32_t riff, uint32_t data)
{
    const size_t at = wav.find("data");
    for (int i = 0; i < 4; ++i) {
        wav[4 + size_t(i)] = char(riff >> (8 * i));
        wav[at + 4 + size_t(i)] = char(data >> (8 * i));
    }
    return wav;
}

// The preload shim for the renders that follow (its "fsize" cases with a 4 KiB file-size
// limit), until dropShim.
void useShim(const char* shim)
{
    setenv("LD_PRELOAD", RENDER_SHIM, 1);
    setenv("FERNLOW2_SHIM", shim, 1);
    if (std::strstr(shim, "fsize"))
        setenv("FERNLOW2_SHIM_FSIZE", "4096", 1);
}

void dropShim()
{
    for (const char* name : {"LD_PRELOAD", "FERNLOW2_SHIM", "FERNLOW2_SHIM_FSIZE"})
        unsetenv(name);
}

// The longest names a file may have.
const std::string kLongName = std::string(251, 'n') + ".wav";
const std::string kLongState = std::string(251, 's') + ".bin";

// What every case starts from.
void setUp(const Scratch& s)
{
    const Audio in = testSignal(2, kFrames, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ASSERT_TRUE(writeAudio(s.path("in.wav"), in));
    Audio mp3 = in;
    mp3.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    ASSERT_TRUE(writeAudio(s.path("in.mp3"), mp3));
    SNDFILE* empty = openStereoFlac(s.path("empty.flac"));
    ASSERT_NE(empty, nullptr);
    sf_command(empty, SFC_UPDATE_HEADER_NOW, nullptr, 0);  // else an empty FLAC has no header
    sf_close(empty);
    // Cut in their data: the headers promise more than is there.
    Audio longer = testSignal(2, 20000, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ASSERT_TRUE(writeAudio(s.path("cut.wav"), longer));
    ASSERT_EQ(truncate(s.path("cut.wav").c_str(), 44 + 4 * 10000), 0);
    longer.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    ASSERT_TRUE(writeAudio(s.path("cut.flac"), longer));
    struct stat st{};
    ASSERT_EQ(stat(s.path("cut.flac").c_str(), &st), 0);
    ASSERT_EQ(truncate(s.path("cut.flac").c_str(), st.st_size / 2), 0);

    // The data size left at 0, and at the placeholder of a writer to a pipe.
    const std::string wav = slurp(s.path("in.wav"));
    writeText(s.path("zero.wav"), withSizes(wav, 36, 0));
    writeText(s.path("piped.wav"), withSizes(wav, 0x7ffff000 + 36, 0x7ffff000));
    writeText(s.path("p.fxp"), fxpOfValues({0.5f, 0.75f, 0.5f, 0.25f, 0.8f}));
    writeText(s.path("nan.bin"), bytesOf({0.5f, 0.75f, NAN, 0.25f, 0.5f}));
    writeText(s.path("inf.fxp"), fxpOfChunk({0.5f, 0.75f, 0.5f, INFINITY, 0.5f}));
    writeText(s.path("nan.fxp"), fxpOfValues({0.5f, 0.75f, NAN, 0.25f, 0.5f}));
    writeText(s.path("big.fxp"), fxpOfValues({0.5f, 0.75f, 0.5f, 0.25f, 1e13f}));
    ASSERT_EQ(std::system(("cp '" FERNLOW2_PLUGIN_PATH "' '" + s.path("lib.so") + "'").c_str()), 0);
    writeText(s.path("real.wav"), "earlier render");
    writeText(s.path("ro.wav"), "read-only render");
    ASSERT_EQ(chmod(s.path("ro.wav").c_str(), 0444), 0);
    ASSERT_EQ(symlink("real.wav", s.path("link.wav").c_str()), 0);
    ASSERT_EQ(symlink("made.wav", s.path("dangling.wav").c_str()), 0);
    ASSERT_EQ(mkfifo(s.path("pipe.au").c_str(), 0644), 0);
    // Copies of the null, full and loop devices, never the system's own nodes.
    ASSERT_EQ(mknod(s.path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(mknod(s.path("full.au").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    ASSERT_EQ(mknod(s.path("disk").c_str(), S_IFBLK | 0600, makedev(7, 0)), 0);
    ASSERT_EQ(mknod(s.path("zero").c_str(), S_IFCHR | 0666, makedev(1, 5)), 0);
}

struct HostileCase {
    const char* name;
    std::vector<std::string> args;      // "@" stands for the scratch folder
    int exitCode;
    const char* message;                // in standard error; "" when it must be empty
    std::vector<std::string> created;   // entries the run adds to the folder
    std::vector<std::string> replaced;  // existing files it may change; every other stays as it was
    std::vector<std::string> audio;     // files that must then hold the input's audio, "-" standard output
    const char* input = "/dev/null";    // standard input
    const char* shim = "";              // what the preloaded shim plays (Shim.cpp), "" for none
};

const HostileCase kCases[] = {
    {"through a link the file it points to is replaced", {"@/in.wav", "@/link.wav"}, 0, "", {}, {"real.wav"}, {"real.wav"}},
    {"a dangling link gets its file", {"@/in.wav", "@/dangling.wav"}, 0, "", {"made.wav"}, {}, {"made.wav"}},
    {"a character device is written in place", {"--container", "au", "@/in.wav", "@/null"}, 0, "", {}, {}, {}},
    {"a character device takes WAV too", {"@/in.wav", "@/null"}, 0, "", {}, {}, {}},
    {"a block device is refused", {"@/in.wav", "@/disk"}, 5, "is a block device", {}, {}, {}},
    {"standard output takes WAV", {"@/in.wav", "-"}, 0, "", {}, {}, {"-"}},
    {"standard output takes AIFF", {"--container", "aiff", "@/in.wav", "-"}, 0, "", {}, {}, {"-"}},
    {"standard output takes CAF", {"--container", "caf", "@/in.wav", "-"}, 0, "", {}, {}, {"-"}},
    {"standard output takes W64", {"--container", "w64", "@/in.wav", "-"}, 0, "", {}, {}, {"-"}},
    {"standard output takes FLAC", {"--container", "flac", "@/in.wav", "-"}, 0, "", {}, {}, {"-"}},
    {"standard input is read", {"-", "@/out.wav"}, 0, "", {"out.wav"}, {}, {"out.wav"}, "@/in.wav"},
    {"the preset cannot be the output", {"--load-state", "@/p.fxp", "@/in.wav", "@/p.fxp"}, 5,
     "is the state file to load and cannot be the output", {}, {}, {}},
    {"a preset is loaded, changed and saved back", {"--load-state", "@/p.fxp", "--bass", "0.3", "--save-state", "@/p.fxp"},
     0, "", {}, {"p.fxp"}, {}},
    {"the library cannot be the output", {"--plugin", "@/lib.so", "@/in.wav", "@/lib.so"}, 5,
     "is the plug-in library and cannot be the output", {}, {}, {}},
    {"the state file cannot be the output by a link", {"--save-state", "@/link.wav", "@/in.wav", "@/real.wav"}, 5,
     "is both the output and the state file", {}, {}, {}},
    {"a picture that cannot be written stops the run first",
     {"--response", "@/none/r.png", "@/in.wav", "@/out.wav"}, 5, "cannot write '@/none/r.png'", {}, {}, {}},
    {"a picture at an input's rate", {"--response", "@/r.png", "@/in.wav"}, 0, "", {"r.png"}, {}, {}},
    {"a full disk leaves no state file", {"--save-state", "@/s.fxp", "@/in.wav", "@/full.au"}, 5,
     "No space left on device", {}, {}, {}},
    {"a full disk as a WAV stream leaves no state file",
     {"--container", "wav", "--save-state", "@/s.fxp", "@/in.wav", "@/full.au"}, 5,
     "cannot write '@/full.au': No space left on device", {}, {}, {}},
    {"a read-only output is kept, even for root", {"@/in.wav", "@/ro.wav"}, 5, "it is read-only", {}, {}, {}},
    {"a preset value that is not a number is refused", {"--load-state", "@/nan.fxp", "@/in.wav", "@/out.wav"}, 3,
     "parameter 2 is nan; parameter values go from 0 to 1", {}, {}, {}},
    {"a preset value beyond 1 is refused", {"--load-state", "@/big.fxp", "--save-state", "@/s.bin"}, 3,
     "parameter 4 is 9999999827968.000000; parameter values go from 0 to 1", {}, {}, {}},
    {"a raw state chunk that is not a number is refused", {"--load-state", "@/nan.bin", "@/in.wav", "@/out.wav"}, 3,
     "state file '@/nan.bin': parameter 2 is nan", {}, {}, {}},
    {"an infinite value in a preset's chunk is refused", {"--load-state", "@/inf.fxp", "--save-state", "@/s.fxp"}, 3,
     "state file '@/inf.fxp': parameter 3 is inf", {}, {}, {}},
    {"a WAV cut short is reported", {"@/cut.wav", "@/out.wav"}, 3,
     "ends early: its header promises 20000 frames, it holds 10000", {}, {}, {}},
    {"a FLAC cut short is reported", {"@/cut.flac", "@/out.wav"}, 3, "ends early: its header promises 20000 frames", {}, {}, {}},
    {"a WAV whose data size is 0 is read whole", {"@/zero.wav", "@/out.wav"}, 0,
     "warning: input '@/zero.wav' says its audio is 0 bytes long, yet it holds 8000 bytes", {"out.wav"}, {}, {"out.wav"}},
    {"a WAV written to a pipe is read to its end", {"@/piped.wav", "@/out.wav"}, 0, "", {"out.wav"}, {}, {"out.wav"}},
    {"a piped WAV from standard input too", {"-", "@/out.wav"}, 0, "", {"out.wav"}, {}, {"out.wav"}, "@/piped.wav"},
    {"an endless device is refused unread", {"@/zero", "@/out.wav"}, 3,
     "input '@/zero' is a character device that does not start like an audio file", {}, {}, {}},
    {"a missing value names its option", {"--bass", "@/in.wav", "@/out.wav"}, 2, "--bass needs a value", {}, {}, {}},
    {"a misspelt option is named with the nearest", {"--quite", "@/in.wav", "@/out.wav"}, 2,
     "unknown option '--quite'; the nearest is --quiet", {}, {}, {}},
    {"the output is no option", {"--output", "@/o.wav"}, 2, "the input and output are given by position", {}, {}, {}},
    {"--rate with an input is a contradiction", {"--rate", "48000", "@/in.wav", "@/out.wav"}, 2,
     "--rate does not apply with an input file", {}, {}, {}},
    {"--timing without a render is warned of", {"--timing", "--save-state", "@/s.bin"}, 0,
     "warning: --timing does nothing without INPUT OUTPUT", {"s.bin"}, {}, {}},
    {"-q without a render is warned of", {"-q", "--save-state", "@/s.bin"}, 0,
     "warning: -q/--quiet does nothing without INPUT OUTPUT", {"s.bin"}, {}, {}},
    {"--dither on a float output is warned of", {"--dither", "tpdf", "--encoding", "float", "@/in.wav", "@/out.wav"}, 0,
     "warning: --dither does nothing here: WAV, 32-bit float takes no integer samples", {"out.wav"}, {}, {}},
    {"an unknown extension is named", {"@/in.wav", "@/out.xyz"}, 2, "unknown extension '.xyz'", {}, {}, {}},
    {"the extension chooses Ogg Vorbis", {"@/in.wav", "@/out.ogg"}, 0, "", {"out.ogg"}, {}, {}},
    {"Opus says which rates it takes", {"@/in.wav", "@/out.opus"}, 5,
     "Opus takes 8000, 12000, 16000, 24000 or 48000 Hz, and the input is at 44100 Hz", {}, {}, {}},
    {"MP3 input into WAV just works", {"@/in.mp3", "@/out.wav"}, 0, "", {"out.wav"}, {}, {}},
    {"an empty FLAC gives an empty FLAC", {"@/empty.flac", "@/out.flac"}, 0, "", {"out.flac"}, {}, {}},
    {"the longest name an output may have", {"@/in.wav", "@/" + kLongName}, 0, "", {kLongName}, {}, {kLongName}},
    {"the longest name a state file may have", {"--save-state", "@/" + kLongState}, 0, "", {kLongState}, {}, {}},
    {"a thread that cannot start is reported", {"@/in.wav", "@/out.wav"}, 1,
     "cannot start a thread: Resource temporarily unavailable", {}, {}, {}, "/dev/null", "threads"},
    {"without unnamed files the outputs still appear", {"--save-state", "@/s.fxp", "@/in.wav", "@/out.wav"}, 0, "",
     {"out.wav", "s.fxp"}, {}, {"out.wav"}, "/dev/null", "no-tmpfile"},
    {"without unnamed files a stream still gets its WAV", {"-", "-"}, 0, "", {}, {}, {"-"}, "@/in.wav", "no-tmpfile"},
    {"without unnamed files the longest name still works", {"@/in.wav", "@/" + kLongName}, 0, "", {kLongName}, {},
     {kLongName}, "/dev/null", "no-tmpfile"},
    {"without unnamed files a file size limit leaves nothing", {"@/in.wav", "@/out.wav"}, 128 + SIGXFSZ, "", {}, {}, {},
     "/dev/null", "no-tmpfile fsize"},
};

// At unity gains the plug-in gives back its input but for the first frame.
bool sameAfterFirstFrame(const Audio& a, const Audio& b)
{
    return a.channels == b.channels && a.frames() == b.frames() && a.frames() > 1 &&
           std::equal(a.samples.begin() + a.channels, a.samples.end(), b.samples.begin() + b.channels);
}

TEST(RenderHostile, EachCaseExitsAsItShouldAndLeavesTheFolderAsItShould)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "device nodes need root";
    for (const HostileCase& c : kCases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        setUp(scratch);
        const std::vector<std::string> before = listing(scratch);
        const Audio expected = readAudio(scratch.path("in.wav"));
        std::map<std::string, std::string> contents;
        for (const std::string& n : scratch.names())
            if (entry(scratch.dir, n) == n)
                contents[n] = slurp(scratch.path(n));
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(expand(a, scratch));
        if (*c.shim) {
#ifdef RENDER_SANITIZED
            continue;  // the sanitizers' runtime owns these calls
#endif
            useShim(c.shim);
        }
        const CommandResult r = runRender(args, scratch, expand(c.input, scratch));
        dropShim();
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (*c.message) {
            EXPECT_NE(r.err.find(expand(c.message, scratch)), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }

        std::vector<std::string> after = before;
        after.insert(after.end(), c.created.begin(), c.created.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(listing(scratch), after);
        for (const auto& [name, bytes] : contents)
            if (std::find(c.replaced.begin(), c.replaced.end(), name) == c.replaced.end()) {
                EXPECT_EQ(slurp(scratch.path(name)), bytes) << name << " changed";
            }
        const std::string streamed = scratch.dir + ".streamed";
        writeText(streamed, r.out);
        for (const std::string& name : c.audio) {
            const Audio out = readAudio(name == "-" ? streamed : scratch.path(name));
            EXPECT_TRUE(sameAfterFirstFrame(out, expected)) << name << ": unity gains, delay taken off";
        }
        std::remove(streamed.c_str());
        for (const std::string& name : c.created) {
            const std::string ext = render::extensionOf(name);
            if (ext != "fxp" && ext != "bin" && ext != "png") {
                EXPECT_EQ(readAudio(scratch.path(name)).channels, 2) << name << " is no audio file a reader takes";
            }
        }
    }
}

bool haveFlacTool() { return std::system("flac --version >/dev/null 2>&1") == 0; }

// Streams: a FIFO with a reader, standard output and /dev/stdout on a pipe get the whole
// render, which decodes, in any container.
TEST(RenderHostile, StreamsCarryTheWholeRender)
{
    Scratch scratch;
    ASSERT_TRUE(writeAudio(scratch.path("in.wav"), testSignal(2, kFrames, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16)));
    const Audio in = readAudio(scratch.path("in.wav"));
    ASSERT_EQ(mkfifo(scratch.path("pipe.wav").c_str(), 0644), 0);
    const std::string captured = scratch.dir + ".captured";
    std::thread reader([&] { std::system(("cat '" + scratch.path("pipe.wav") + "' > '" + captured + "'").c_str()); });
    CommandResult r = runRender({scratch.path("in.wav"), scratch.path("pipe.wav")}, scratch);
    reader.join();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(sameAfterFirstFrame(readAudio(captured), in));

    // /dev/stdout, and a link of our own to it, while standard output is a pipe.
    ASSERT_EQ(symlink("/proc/self/fd/1", scratch.path("out-link").c_str()), 0);
    for (const std::string& to : {std::string("/dev/stdout"), scratch.path("out-link")}) {
        for (const char* container : {"wav", "aiff", "caf", "w64", "flac"}) {
            SCOPED_TRACE(to + " as " + container);
            const std::string cmd = "'" RENDER_COMMAND "' --container " + std::string(container) + " '" +
                                    scratch.path("in.wav") + "' '" + to + "' | cat > '" + captured + "'";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
            EXPECT_TRUE(sameAfterFirstFrame(readAudio(captured), in));
            if (std::string(container) == "flac" && haveFlacTool()) {
                EXPECT_EQ(std::system(("flac -t -s '" + captured + "'").c_str()), 0) << "the FLAC stream does not decode";
            }
        }
    }
    std::remove(captured.c_str());

    // A pipe as input is read whole, whatever the format needs.
    const std::string cmd = "cat '" + scratch.path("in.wav") + "' | '" RENDER_COMMAND "' - '" + scratch.path("out.flac") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_TRUE(sameAfterFirstFrame(readAudio(scratch.path("out.flac")), in));
    std::vector<std::string> names = scratch.names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"in.wav", "out-link", "out.flac", "pipe.wav"}));
}

// A path near PATH_MAX: the temporary name beside the target must not make it too long.
TEST(RenderHostile, PathsNearTheLongestWork)
{
    Scratch scratch;
    ASSERT_TRUE(writeAudio(scratch.path("in.wav"), testSignal(2, kFrames, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16)));
    std::string folder = scratch.dir;
    while (folder.size() + 1 + kLongName.size() + 256 < PATH_MAX) {
        folder += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    }
    const std::string out = folder + "/" + kLongName;
    ASSERT_LT(out.size(), size_t(PATH_MAX));
    ASSERT_GT(out.size() + 20, size_t(PATH_MAX) - 256);
    for (const char* shim : {"", "no-tmpfile"}) {
        SCOPED_TRACE(*shim ? shim : "unnamed files");
#ifdef RENDER_SANITIZED
        if (*shim)
            continue;
#endif
        if (*shim)
            useShim(shim);
        const CommandResult r = runRender({"--save-state", folder + "/" + kLongState, scratch.path("in.wav"), out}, scratch);
        dropShim();
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // libsndfile keeps names in a shorter buffer: copied out to read it.
        const std::string copy = scratch.dir + ".copy.wav";
        writeText(copy, slurp(out));
        EXPECT_TRUE(sameAfterFirstFrame(readAudio(copy), readAudio(scratch.path("in.wav"))));
        std::remove(copy.c_str());
        DIR* d = opendir(folder.c_str());
        ASSERT_NE(d, nullptr);
        std::vector<std::string> names;
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.' || (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0))
                names.push_back(e->d_name);
        closedir(d);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{kLongName, kLongState}));
        std::remove(out.c_str());
    }
}

// A small file system of our own that fills up: a stream waiting in TMPDIR, a piped input
// copied there and a file in a full folder fail with the reason, and leave nothing behind, there
// or on standard output, and the file that was there as it was.
TEST(RenderHostile, FullFileSystemsLeaveNothing)
{
    Scratch scratch;
    ASSERT_TRUE(writeAudio(scratch.path("in.wav"), testSignal(2, 40000, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16)));
    const std::string small = scratch.path("small");
    ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
    if (geteuid() != 0 || mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    struct Unmount {
        const std::string& at;
        ~Unmount() { umount(at.c_str()); }
    } unmount{small};
    writeText(small + "/out.wav", "earlier render");
    struct Case {
        const char* name;
        const char* command;  // after TMPDIR=@/small and the renderer; "@" stands for the scratch folder
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {"a stream waiting in a full TMPDIR", "'@/in.wav' -", 5,
         "cannot write '-': No space left on device (while it waits whole in the temporary folder, TMPDIR)"},
        {"a file in a full folder", "'@/in.wav' '@/small/out.wav'", 5,
         "cannot write '@/small/out.wav': No space left on device\n"},
        {"a piped input copied into a full TMPDIR", "- '@/out.wav' < '@/in.wav'", 3,
         "cannot keep a copy of input 'standard input' in the temporary folder: No space left on device"},
    };
    const std::string out = scratch.dir + ".out", err = scratch.dir + ".err";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // cat makes standard input a pipe where the case reads it.
        const std::string command = expand(c.command, scratch);
        const std::string input = command.find(" < ") != std::string::npos ? command.substr(command.find(" < ") + 3) : "/dev/null";
        const std::string cmd = "cat " + input + " | TMPDIR='" + small + "' '" RENDER_COMMAND "' " +
                                command.substr(0, command.find(" < ")) + " >'" + out + "' 2>'" + err + "'";
        const int status = std::system(cmd.c_str());
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.exitCode);
        EXPECT_NE(slurp(err).find(expand(c.message, scratch)), std::string::npos) << slurp(err);
        EXPECT_EQ(slurp(out), "");
        DIR* d = opendir(small.c_str());
        ASSERT_NE(d, nullptr);
        std::vector<std::string> names;
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
        EXPECT_EQ(names, std::vector<std::string>{"out.wav"});
        EXPECT_EQ(slurp(small + "/out.wav"), "earlier render");
        std::vector<std::string> top = scratch.names();
        std::sort(top.begin(), top.end());
        EXPECT_EQ(top, (std::vector<std::string>{"in.wav", "small"}));
    }
    std::remove(out.c_str());
    std::remove(err.c_str());
}

struct SignalCase {
    const char* name;
    int signal;
    bool ignoredAtStart;  // as nohup leaves SIGHUP
    int status;           // exit status, or 128 + the signal
    std::vector<std::string> after;
};

const SignalCase kSignals[] = {
    {"SIGINT", SIGINT, false, 130, {"long.wav"}},
    {"SIGTERM", SIGTERM, false, 143, {"long.wav"}},
    {"SIGHUP", SIGHUP, false, 129, {"long.wav"}},
    {"SIGQUIT", SIGQUIT, false, 131, {"long.wav"}},
    {"SIGPIPE", SIGPIPE, false, 141, {"long.wav"}},
    {"SIGXFSZ", SIGXFSZ, false, 128 + SIGXFSZ, {"long.wav"}},
    {"SIGXCPU", SIGXCPU, false, 128 + SIGXCPU, {"long.wav"}},
    {"SIGKILL", SIGKILL, false, 137, {"long.wav"}},
    {"SIGHUP ignored at start", SIGHUP, true, 0, {"long.wav", "out.wav", "state.fxp"}},
};

// The render is under way once it holds an output in the folder: a file without a name there,
// or one of a hidden name where the file system has no unnamed files.
bool holdsOutputIn(pid_t pid, const std::string& dir)
{
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    bool found = false;
    if (DIR* d = opendir(fds.c_str())) {
        while (dirent* e = readdir(d)) {
            char target[4096];
            const ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
            const std::string t = n > 0 ? std::string(target, size_t(n)) : "";
            found = found || (t.compare(0, dir.size() + 1, dir + "/") == 0 && t != dir + "/long.wav");
        }
        closedir(d);
    }
    return found;
}

// A real signal mid-render, once the outputs are being written: nothing of the run remains,
// with unnamed files and without.
TEST(RenderHostile, SignalsMidRenderLeaveNothing)
{
    Scratch scratch;
    // Still running when the signal comes: the recording fake writes a line per call, at
    // block size 1. Its log is beside the folder.
    ASSERT_TRUE(writeAudio(scratch.path("long.wav"), testSignal(1, 400000, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT)));
    const std::string log = scratch.dir + ".log";
    setenv("FAKE_PLUGIN_LOG", log.c_str(), 1);
    // SIGQUIT, SIGXFSZ and SIGXCPU would leave a core file.
    struct rlimit core{}, noCore{};
    getrlimit(RLIMIT_CORE, &core);
    noCore.rlim_max = core.rlim_max;
    setrlimit(RLIMIT_CORE, &noCore);
    std::vector<std::string> args = {RENDER_COMMAND, "--plugin", FAKE_RECORDER_PLUGIN, "--block", "1", "--save-state",
                                     scratch.path("state.fxp"), scratch.path("long.wav"), scratch.path("out.wav")};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    for (const char* shim : {"", "no-tmpfile"}) {
#ifdef RENDER_SANITIZED
        if (*shim)
            continue;
#endif
        if (*shim)
            useShim(shim);
        for (const SignalCase& c : kSignals) {
            if (*shim && c.signal == SIGKILL)
                continue;  // no process can clean up after it: only unnamed files leave nothing then
            SCOPED_TRACE(std::string(c.name) + (*shim ? " without unnamed files" : ""));
            // What nohup does: the signal ignored across exec.
            struct sigaction ignore{}, old{};
            ignore.sa_handler = SIG_IGN;
            if (c.ignoredAtStart)
                sigaction(c.signal, &ignore, &old);
            pid_t pid = 0;
            ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
            if (c.ignoredAtStart)
                sigaction(c.signal, &old, nullptr);
            for (int i = 0; i < 1000 && !holdsOutputIn(pid, scratch.dir); ++i)
                usleep(5000);
            EXPECT_TRUE(holdsOutputIn(pid, scratch.dir)) << "the render ended before the signal";
            kill(pid, c.signal);
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), c.status);
            std::vector<std::string> names = scratch.names();
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, c.after);
            for (const char* made : {"out.wav", "state.fxp"})
                std::remove(scratch.path(made).c_str());
            std::remove(log.c_str());
        }
        dropShim();
    }
    setrlimit(RLIMIT_CORE, &core);
    unsetenv("FAKE_PLUGIN_LOG");
}

// Beyond 4 GiB a WAV becomes RF64, which readers take whole. Run by the long stage
// (FERNLOW2_BIG_RENDER=1) where the disk has room.
TEST(RenderBig, WavBeyond4GiBBecomesRF64)
{
    if (!std::getenv("FERNLOW2_BIG_RENDER"))
        GTEST_SKIP() << "the long stage runs it";
    Scratch scratch;
    struct statvfs fsInfo{};
    ASSERT_EQ(statvfs(scratch.dir.c_str(), &fsInfo), 0);
    if (double(fsInfo.f_bavail) * double(fsInfo.f_frsize) < 10e9)
        GTEST_SKIP() << "less than 10 GB free";
    // Silence compresses to almost nothing; as 64-bit samples it is 16 bytes a frame.
    const sf_count_t frames = (sf_count_t(1) << 28) + 1000003;
    SNDFILE* f = openStereoFlac(scratch.path("long.flac"));
    ASSERT_NE(f, nullptr);
    std::vector<short> zeros(size_t(1) << 21);
    for (sf_count_t done = 0; done < frames;) {
        const sf_count_t n = std::min<sf_count_t>(sf_count_t(zeros.size() / 2), frames - done);
        ASSERT_EQ(sf_writef_short(f, zeros.data(), n), n);
        done += n;
    }
    sf_close(f);
    const CommandResult r = runRender({"--encoding", "double", scratch.path("long.flac"), scratch.path("out.wav")}, scratch);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    SF_INFO got{};
    SNDFILE* out = sf_open(scratch.path("out.wav").c_str(), SFM_READ, &got);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(got.format, SF_FORMAT_RF64 | SF_FORMAT_DOUBLE);
    EXPECT_EQ(got.frames, frames);
    double last[2] = {1, 1};
    EXPECT_EQ(sf_seek(out, frames - 1, SEEK_SET), frames - 1);
    EXPECT_EQ(sf_readf_double(out, last, 1), 1);
    EXPECT_LT(std::fabs(last[0]), 1e-6) << "silence, but for the noise that replaces it";
    sf_close(out);
}

}  // namespace
