// Bad input: a message naming the problem, its exit code, and nothing written or lost.
#include "RenderKit.h"

namespace {

// Both args and message are expanded before use, so a message can quote the full path that the
// renderer was given.
struct BadCase {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the scratch folder
    int exitCode;
    const char* message;
};

// The exit code tells which stage failed: 2 for the command line, 3 for an input or state file, 4
// for the plug-in library, 5 for something to be written. Messages are fragments found anywhere in
// the error text, so a row holds just the part that names the problem. Parameter rows run against
// the default plug-in, and the index row relies on its having five parameters: 5 is the first
// index past the end.
const BadCase kCases[] = {
    {"missing input", {"@/nothing.wav", "@/out.wav"}, 3, "input '@/nothing.wav' does not exist"},
    {"folder as input", {"@/folder", "@/out.wav"}, 3, "is a folder"},
    {"not audio", {"@/text.wav", "@/out.wav"}, 3, "is not an audio file"},
    {"three channels", {"@/three.wav", "@/out.wav"}, 3, "has 3 channels; the renderer takes mono or stereo"},
    {"missing state", {"--load-state", "@/none.fxp", "@/in.wav", "@/out.wav"}, 3, "state file '@/none.fxp' does not exist"},
    {"library missing", {"--plugin", "@/none.so", "@/in.wav", "@/out.wav"}, 4, "cannot load plug-in library"},
    {"library not a library", {"--plugin", "@/text.wav", "@/in.wav", "@/out.wav"}, 4, "cannot load plug-in library"},
    {"no entry point", {"--plugin", "@/noentry.so", "@/in.wav", "@/out.wav"}, 4, "has no VSTPluginMain entry point"},
    {"no effect record", {"--plugin", FAKE_NOMAGIC_PLUGIN, "@/in.wav", "@/out.wav"}, 4, "gave no effect record"},
    {"mono plug-in", {"--plugin", FAKE_MONO_PLUGIN, "@/in.wav", "@/out.wav"}, 4,
     "has 1 inputs and 1 outputs; the renderer needs stereo in and out"},
    {"unknown parameter", {"--treb", "0.5", "@/in.wav", "@/out.wav"}, 2, "unknown option or parameter '--treb'"},
    {"unknown parameter by --param", {"--param", "loud=0.5", "@/in.wav", "@/out.wav"}, 2, "unknown parameter 'loud'"},
    {"index out of range", {"--param", "5=0.5", "@/in.wav", "@/out.wav"}, 2, "no parameter 5; the plug-in has 5 (0 to 4)"},
    {"ambiguous name", {"--x", "0.5", "@/in.wav", "@/out.wav"}, 2, "unknown option or parameter '--x'"},
    {"not a number", {"--bass", "loud", "@/in.wav", "@/out.wav"}, 2, "--bass needs a value, a number from 0 to 1; 'loud' is not one"},
    {"number with junk", {"--param", "2=0.5dB", "@/in.wav", "@/out.wav"}, 2, "'0.5dB' is not a number"},
    {"not finite", {"--bass", "nan", "@/in.wav", "@/out.wav"}, 2, "'nan' is not one"},
    {"out of range", {"--bass", "1.5", "@/in.wav", "@/out.wav"}, 2, "parameter values go from 0 to 1"},
    {"bad precision", {"--precision", "16", "@/in.wav", "@/out.wav"}, 2, "--precision wants 32 or 64"},
    {"bad block", {"--block", "0", "@/in.wav", "@/out.wav"}, 2, "--block wants a whole number from 1"},
    {"bad encoding", {"--encoding", "pcm12", "@/in.wav", "@/out.wav"}, 2, "--encoding wants pcm16"},
    {"no output name", {"@/in.wav"}, 2, "no output file given"},
    {"bad picture name", {"--response", "@/r.jpg"}, 2, "--response wants a file name ending in .png or .svg"},
    {"output folder missing", {"@/in.wav", "@/none/out.wav"}, 5, "cannot write '@/none/out.wav'"},
    {"output is a folder", {"@/in.wav", "@/folder"}, 5, "output '@/folder' is a folder"},
    {"state into missing folder", {"--save-state", "@/none/s.fxp"}, 5, "cannot write '@/none/s.fxp'"},
    {"picture into missing folder", {"--response", "@/none/r.png"}, 5, "cannot write '@/none/r.png'"},
    {"output is the input", {"@/in.wav", "@/in.wav"}, 5, "is the input file; add --force"},
    {"output is the input, by another name", {"@/in.wav", "@/folder/../in.wav"}, 5, "is the input file; add --force"},
    {"state onto the input", {"--save-state", "@/in.wav", "--force", "@/in.wav", "@/out.wav"}, 5,
     "'@/in.wav' is the input audio file and cannot be the state file too"},
    {"picture onto the output", {"--response", "@/out.png", "@/in.wav", "@/out.png"}, 5,
     "'@/out.png' is both the output and the picture"},
};

// All rows share one folder, which works only because each run must leave it as it found it. A row
// that creates a file would make the following rows fail too.
TEST(RenderErrors, EachBadInputIsNamedAndLeavesNoFile)
{
    Scratch scratch;
    ASSERT_TRUE(writeAudio(scratch.path("in.wav"), testSignal(2, 2000, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT)));
    ASSERT_TRUE(writeAudio(scratch.path("three.wav"), testSignal(3, 2000, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT)));
    // Serves two rows: as input that is not audio, and as a plug-in path that is not a library.
    std::ofstream(scratch.path("text.wav")) << "this is not a sound\n";
    ASSERT_EQ(mkdir(scratch.path("folder").c_str(), 0755), 0);
    // A real shared library that is no plug-in.
    ASSERT_EQ(std::system(("cp \"$(gcc -print-file-name=libgcc_s.so.1)\" '" + scratch.path("noentry.so") + "'").c_str()), 0);
    // Some rows name the input as the output or state file, once with --force, so its bytes are
    // kept for comparison after the loop.
    const std::string before = slurp(scratch.path("in.wav"));
    // Taken once every fixture is in place, so any extra name seen later was left by a run.
    const std::vector<std::string> filesBefore = scratch.names();

    for (const BadCase& c : kCases) {
        // Adds the row's name to failures. The checks inside the loop are EXPECTs, so one bad row
        // does not hide the rest.
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(expand(a, scratch));
        const CommandResult r = runRender(args, scratch);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        // The expected text needs the same expansion as the arguments: "input '@/nothing.wav' does
        // not exist" has to match the real folder's path.
        EXPECT_NE(r.err.find(expand(c.message, scratch)), std::string::npos) << r.err;
        // The prefix is 16 characters long with its colon, and it must come first: a warning
        // printed ahead of the message, or an empty error text, fails here.
        EXPECT_EQ(r.err.compare(0, 16, "fernlow2-render:"), 0) << r.err;
        EXPECT_EQ(scratch.names(), filesBefore) << "no output and no temporary file";
    }
    EXPECT_EQ(slurp(scratch.path("in.wav")), before);
}

// What is printed must arrive: standard output closed or on a full device is an error, and a
// closed one never becomes an output file's descriptor.
TEST(RenderErrors, StandardOutputThatCannotBeWritten)
{
    // runRender sends standard output to a file, so these cases go through the shell, which can
    // close it or point it at /dev/full.
    Scratch scratch;
    ASSERT_TRUE(writeAudio(scratch.path("in.wav"), testSignal(2, 2000, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16)));
    // The args are pasted into the command unquoted, so the shell splits them at spaces. An empty
    // message means that the run must print no error at all.
    struct Case {
        const char* args;
        const char* redirect;
        int exitCode;
        const char* message;
    };
    // A closed descriptor gives "Bad file descriptor" and /dev/full gives "No space left on
    // device". Failing to print text is exit code 1, but audio sent to "-" counts as an output
    // file and gives 5. The last row must succeed, as it has nothing it needs to print.
    const Case cases[] = {
        {"--info", ">&-", 1, "cannot write standard output: Bad file descriptor"},
        {"--info", ">/dev/full", 1, "cannot write standard output: No space left on device"},
        {"--help", ">&-", 1, "cannot write standard output: Bad file descriptor"},
        {"--help", ">/dev/full", 1, "cannot write standard output: No space left on device"},
        {"--version", ">/dev/full", 1, "cannot write standard output"},
        {"@/in.wav -", ">&-", 5, "cannot write '-': Bad file descriptor"},
        {"@/in.wav @/out.wav", ">&-", 0, ""},
    };
    // Lies beside the folder, not in it, so that the final listing holds audio files only.
    const std::string err = scratch.dir + ".err";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.args) + " " + c.redirect);
        const std::string cmd = "'" RENDER_COMMAND "' " + expand(c.args, scratch) + " " + c.redirect + " 2>'" + err + "'";
        const int status = std::system(cmd.c_str());
        // system() returns a wait status, not an exit code. A shell that did not exit normally
        // becomes -1, which no row expects.
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.exitCode);
        const std::string said = slurp(err);
        if (*c.message) {
            EXPECT_NE(said.find(c.message), std::string::npos) << said;
        } else {
            EXPECT_EQ(said, "");
        }
    }
    std::remove(err.c_str());
    // Written by the last row. With descriptor 1 closed, the next file opened could receive that
    // number and stray prints would land in it; reading back all 2000 frames shows that the output
    // came through whole.
    EXPECT_EQ(readAudio(scratch.path("out.wav")).frames(), 2000u);
    // Folder listings come in no fixed order, so the names are sorted before they are compared.
    std::vector<std::string> names = scratch.names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"in.wav", "out.wav"}));
}

// Permissions only hold for users other than root.
TEST(RenderErrors, UnreadableInputAndUnwritableFolder)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads and writes regardless of permissions";
    Scratch scratch;
    ASSERT_TRUE(writeAudio(scratch.path("in.wav"), testSignal(2, 2000, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT)));
    ASSERT_TRUE(writeAudio(scratch.path("locked.wav"), testSignal(2, 2000, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT)));
    // Done after writing, since mode 0 shuts out the owner as well.
    ASSERT_EQ(chmod(scratch.path("locked.wav").c_str(), 0), 0);
    // Mode 0555 lets the folder be entered and listed, but no file can be created in it. Scratch
    // gives write permission back before it removes the tree.
    ASSERT_EQ(mkdir(scratch.path("readonly").c_str(), 0555), 0);

    CommandResult r = runRender({scratch.path("locked.wav"), scratch.path("out.wav")}, scratch);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("cannot be read: Permission denied"), std::string::npos) << r.err;
    r = runRender({scratch.path("in.wav"), scratch.path("readonly/out.wav")}, scratch);
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_NE(r.err.find("cannot write '" + scratch.path("readonly/out.wav") + "': Permission denied"), std::string::npos)
        << r.err;
    // The two sound files and the folder itself; a leftover temporary file would make it four.
    EXPECT_EQ(scratch.names().size(), 3u);
}

// A failed run leaves an existing output exactly as it was.
TEST(RenderErrors, ExistingOutputSurvivesAFailedRun)
{
    Scratch scratch;
    ASSERT_TRUE(writeAudio(scratch.path("in.wav"), testSignal(2, 2000, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT)));
    // Plain text is enough here, because the outputs are compared byte for byte and never read as
    // audio.
    std::ofstream(scratch.path("out.wav")) << "earlier render";
    std::ofstream(scratch.path("state.fxp")) << "earlier state";
    // The runs fail at different points: a value that is no number, a plug-in with the wrong
    // channel count, and a value of 2 where parameters end at 1. The last one has a state file as
    // its target instead of audio.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--bass", "x", scratch.path("in.wav"), scratch.path("out.wav")},
          std::vector<std::string>{"--plugin", FAKE_MONO_PLUGIN, scratch.path("in.wav"), scratch.path("out.wav")},
          std::vector<std::string>{"--bass", "2", "--save-state", scratch.path("state.fxp")}}) {
        const CommandResult r = runRender(args, scratch);
        // Any failure will do, as the table above already pins the exact codes for these kinds of
        // error.
        EXPECT_NE(r.exitCode, 0);
        EXPECT_EQ(slurp(scratch.path("out.wav")), "earlier render");
        EXPECT_EQ(slurp(scratch.path("state.fxp")), "earlier state");
        // The input, the output and the state file. A temporary file left beside them would raise
        // the count even with both old contents intact.
        EXPECT_EQ(scratch.names().size(), 3u);
    }
}

}  // namespace
