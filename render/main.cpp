// fernlow2-render: runs audio files through a VST 2.4 plug-in from the command line and draws
// its magnitude response.
#include "DefaultPlugin.h"
#include "Errors.h"
#include "Files.h"
#include "Options.h"
#include "Params.h"
#include "Plugin.h"
#include "Preset.h"
#include "Render.h"
#include "Response.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#ifndef FERNLOW2_VERSION
// Used when the build does not define a version of its own.
#define FERNLOW2_VERSION "1.0"
#endif

namespace render {
namespace {

const char* categoryName(int category)
{
    static const char* const names[] = {"unknown", "effect", "instrument", "meter", "mastering",
                                        "spatialiser", "room effect", "surround", "restoration",
                                        "offline", "shell", "generator"};
    // The table follows the order of the VST 2.4 category numbers, 0 to 11. A number outside it
    // gives "other" instead of reading past the end.
    return category >= 0 && category < int(sizeof names / sizeof names[0]) ? names[category] : "other";
}

// input may be null when a plug-in is described without audio, and the rate is then printed by
// itself. delay is worked out by the caller and shown as measured for a stereo plug-in alone.
void printInfo(const PluginInstance& p, const std::string& path, long delay, const AudioReader* input, double rate)
{
    const AEffect* e = p.effect();
    std::printf("library:        %s\n", path.c_str());
    if (input)
        std::printf("described for:  %s (%g Hz, %d channel%s)\n", input->path().c_str(), rate,
                    input->info().channels, input->info().channels == 1 ? "" : "s");
    else
        std::printf("described at:   %g Hz\n", rate);
    std::printf("effect name:    %s\n", p.effectName().c_str());
    std::printf("vendor:         %s\n", p.vendor().c_str());
    std::printf("product:        %s\n", p.product().c_str());
    std::printf("vendor version: %d\n", p.vendorVersion());
    std::printf("unique ID:      '%s' (0x%08X)\n", fourCharText(e->uniqueID).c_str(), unsigned(e->uniqueID));
    std::printf("VST version:    %d\n", p.vstVersion());
    std::printf("category:       %s (%d)\n", categoryName(p.category()), p.category());
    std::printf("inputs:         %d\noutputs:        %d\n", e->numInputs, e->numOutputs);
    std::printf("processing:     %s%s%s\n", p.canSingle() ? "32-bit" : "",
                p.canSingle() && p.canDouble() ? " and " : "", p.canDouble() ? "64-bit" : "");
    std::printf("state:          %s\n", p.programsAreChunks() ? "chunk" : "parameters");
    std::printf("programs:       %d (current: \"%s\")\n", e->numPrograms, p.programName().c_str());
    std::printf("initial delay:  %d (reported)\n", e->initialDelay);
    if (p.isStereo())
        std::printf("delay:          %ld frames at these settings\n", delay);
    else
        std::printf("delay:          not measured (%d in, %d out: impulses are measured in stereo)\n", e->numInputs,
                    e->numOutputs);
    std::printf("parameters:     %d\n", e->numParams);
    if (e->numParams <= 0)
        return;
    // Columns at least as wide as Fernlow2's and as wide as the longest entry of any plug-in.
    const std::vector<std::string> options = parameterOptionNames(p);
    // The headings are an ordinary first row, so they count towards the column widths like the
    // entries below them.
    std::vector<std::vector<std::string>> rows = {{"#", "name", "display", "label", "value", "(option)"}};
    for (int i = 0; i < e->numParams; ++i) {
        const ParamInfo info = p.param(i);
        char value[32];
        std::snprintf(value, sizeof value, "%.6g", double(info.value));
        // parameterOptionNames has to return one name per parameter, in index order, for this
        // lookup to hold.
        rows.push_back({std::to_string(i), "\"" + info.name + "\"", info.display, info.label, value,
                        "(--" + options[size_t(i)] + ")"});
    }
    // Smallest widths, raised below to the longest entry. No width ends up smaller than an entry,
    // so the subtractions in the padding cannot wrap round.
    std::vector<size_t> width = {2, 10, 10, 10, 0, 0};
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c)
            width[c] = std::max(width[c], row[c].size());
    for (const auto& row : rows) {
        // The number column is padded on the left and so right-aligned, the others on the right.
        // The last column gets no padding, which avoids trailing spaces.
        const std::string line = "  " + std::string(width[0] - row[0].size(), ' ') + row[0] + "  " + row[1] +
                                 std::string(width[1] - row[1].size() + 1, ' ') + row[2] +
                                 std::string(width[2] - row[2].size() + 1, ' ') + row[3] +
                                 std::string(width[3] - row[3].size() + 1, ' ') + row[4] +
                                 std::string(width[4] - row[4].size() + 2, ' ') + row[5];
        std::printf("%s\n", line.c_str());
    }
}

// Throws instead of returning an empty path, so the caller can use the result as it is.
std::string defaultPlugin()
{
    const std::string found = defaultPluginPath();
    if (found.empty())
        throw Failure(kExitPlugin, "no Fernlow2 library next to this renderer (../lib/vst) nor where this build "
                                   "makes it; install or build it first, or name a plug-in with --plugin");
    return found;
}

// The files a run reads and writes, checked against each other before any work: no output
// may be an input, the plug-in or another output, by any name.
struct NamedFile {
    std::string name;
    const char* role;
};

// Compares files by identity and not by spelling, and throws on the first clash. Two overlaps are
// let through: the input audio as the output under --force, and the loaded state file as the saved
// one.
void checkDistinct(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs, bool force)
{
    for (size_t i = 0; i < outputs.size(); ++i) {
        const NamedFile& out = outputs[i];
        const bool stdOut = out.name == kStdStream;
        const FileIdentity id = stdOut ? FileIdentity{} : identityOf(out.name);
        // Looking back at earlier outputs alone compares each pair once. Standard output has no
        // file identity, so it is matched by name.
        for (size_t j = 0; j < i; ++j)
            if (stdOut ? outputs[j].name == kStdStream : outputs[j].name != kStdStream && identityOf(outputs[j].name) == id)
                throw Failure(kExitOutput, "'" + out.name + "' is both the " + outputs[j].role + " and the " + out.role +
                                               "; give them different names");
        // Standard output cannot be one of the input files, so the second check is skipped.
        if (stdOut)
            continue;
        for (const NamedFile& in : inputs) {
            // Inputs that were not given have an empty name, and standard input is not a file to
            // compare.
            if (in.name.empty() || in.name == kStdStream || !(identityOf(in.name) == id))
                continue;
            if (force && std::string(in.role) == "input audio file" && std::string(out.role) == "output")
                continue;
            // Read whole before anything is written, then replaced in one step.
            if (std::string(in.role) == "state file to load" && std::string(out.role) == "state file")
                continue;
            // This clash has its own message because it is the one --force can lift.
            if (std::string(in.role) == "input audio file" && std::string(out.role) == "output")
                throw Failure(kExitOutput, "output '" + out.name + "' is the input file; add --force to replace it");
            throw Failure(kExitOutput, "'" + out.name + "' is the " + in.role + " and cannot be the " + out.role +
                                           " too; give it another name");
        }
    }
}

// Goes to standard error, since standard output may be carrying the audio.
void warn(const std::string& message) { std::fprintf(stderr, "fernlow2-render: warning: %s\n", message.c_str()); }

// Carries out one whole run: checks the options and files, loads and sets up the plug-in, produces
// the requested outputs and commits them together at the end. A failure leaves by exception,
// before commitAll unless the commit itself fails, and main turns it into an exit code.
int run(int argc, char** argv)
{
    const Options o = parseOptions(argc, argv);
    for (const std::string& w : o.warnings)
        warn(w);
    if (o.help) {
        std::fputs(usageText().c_str(), stdout);
        return kExitOk;
    }
    if (o.version) {
        std::printf("fernlow2-render %s\n", FERNLOW2_VERSION);
        return kExitOk;
    }
    // drawResponse tests this as well, but there the error would come after the plug-in had been
    // loaded and measured.
    if (!o.responsePath.empty() && !isPngPath(o.responsePath) && !isSvgPath(o.responsePath))
        throw Failure(kExitUsage, "--response wants a file name ending in .png or .svg, not '" + o.responsePath + "'");
    // Has to be in place before the first pending output is created further down.
    installCleanupOnSignals();
    // The total printed for timing counts from here, so it includes loading the plug-in and any
    // measurements.
    const auto started = std::chrono::steady_clock::now();

    // Everything that can be checked is checked before any work, and files only appear, all
    // together, when the whole run has succeeded.
    const std::string path = o.pluginPath.empty() ? defaultPlugin() : o.pluginPath;
    // The order audio, state, picture carries through targets, pending and all. The pointers
    // picked out with next further down depend on it.
    std::vector<NamedFile> outputs;
    if (!o.output.empty())
        outputs.push_back({o.output, "output"});
    if (!o.saveState.empty())
        outputs.push_back({o.saveState, "state file"});
    if (!o.responsePath.empty())
        outputs.push_back({o.responsePath, "picture"});
    // Audio is the one output that may go to standard output.
    for (const NamedFile& f : outputs)
        if (f.name == kStdStream && std::string(f.role) != "output")
            throw Failure(kExitUsage, std::string("the ") + f.role + " cannot go to standard output; give it a file name");
    checkDistinct({{o.input, "input audio file"}, {o.loadState, "state file to load"}, {path, "plug-in library"}},
                  outputs, o.force);
    std::vector<OutputTarget> targets;
    for (const NamedFile& f : outputs)
        targets.push_back(planOutput(f.name));
    // An output needs an input: reader is used without a test wherever rendering is true, a rule
    // parseOptions has to keep.
    const bool rendering = !o.output.empty();
    if (o.force && rendering && !sameFile(o.input, o.output))
        warn("--force does nothing here: the output is not the input");

    std::unique_ptr<AudioReader> reader;
    int format = 0;
    if (!o.input.empty())
        reader = std::make_unique<AudioReader>(o.input);
    if (rendering) {
        const SF_INFO& in = reader->info();
        format = outputFormat(o.output, o.container, in.format, in.channels, in.samplerate,
                              o.encoding);
        // The chosen format is passed through once more with the length of the input, so the
        // checks below must use this result and not the first one.
        format = formatForLength(format, in.channels, in.frames);
        // libsndfile packs the container and the sample encoding into one number, and the masks
        // separate them.
        const int container = format & SF_FORMAT_TYPEMASK, subtype = format & SF_FORMAT_SUBMASK;
        // Refused here, before the plug-in is loaded, because an MP3 or Opus file without audio
        // cannot be written.
        if (in.frames == 0 && (container == SF_FORMAT_MPEG || subtype == SF_FORMAT_OPUS))
            throw Failure(kExitOutput, "input '" + reader->path() + "' is empty, and " + formatName(format) +
                                           " has no empty form; choose another container for '" + o.output + "'");
        // Tests whether the option was typed, so its default does not cause a warning.
        if (o.given.count("dither") && !integerSamples(format))
            warn("--dither does nothing here: " + formatName(format) + " takes no integer samples");
    }
    // Finds an unreadable file early. The state itself can be loaded only once the plug-in exists.
    if (!o.loadState.empty())
        checkReadable(o.loadState, "state file");
    // The input's own rate wins. The option, or 44100 without one, counts when there is no input.
    const double rate = reader ? double(reader->info().samplerate) : o.sampleRate.value_or(44100.0);
    const std::shared_ptr<PluginLibrary> library = PluginLibrary::open(path);
    // Seeded before the instance is created, so that a plug-in drawing from rand() while it starts
    // up gets a repeatable sequence.
    if (o.srandSeed)
        std::srand(*o.srandSeed);
    // Describing a plug-in takes any channel count; running audio through it takes stereo.
    PluginInstance plugin(library, rate, o.blockSize, rendering || !o.responsePath.empty());

    // Without a request the widest processing on offer is used: 64-bit if the plug-in has it,
    // otherwise 32-bit. An explicit request is met or refused, not replaced by the other.
    bool doublePrecision = plugin.canDouble();
    if (o.precision == Precision::Double && !plugin.canDouble())
        throw Failure(kExitPlugin, "plug-in '" + path + "' has no 64-bit processing; use --precision 32");
    if (o.precision == Precision::Single) {
        if (!plugin.canSingle())
            throw Failure(kExitPlugin, "plug-in '" + path + "' has no 32-bit processing; use --precision 64");
        doublePrecision = false;
    }
    if (!plugin.canSingle() && !plugin.canDouble())
        throw Failure(kExitPlugin, "plug-in '" + path + "' offers no replacing process call");

    if (!o.loadState.empty())
        loadState(plugin, o.loadState);
    // Applied after the state, so values from the command line override those in the loaded file.
    applyParameters(plugin, o.params);

    std::vector<std::unique_ptr<PendingOutput>> pending;
    for (const OutputTarget& t : targets)
        pending.push_back(std::make_unique<PendingOutput>(t));
    std::vector<PendingOutput*> all;
    for (const auto& p : pending)
        all.push_back(p.get());
    // Takes the outputs in the order in which they were listed above, stepping on only for those
    // requested. With a state file and a picture but no audio, they are entries 0 and 1.
    size_t next = 0;
    PendingOutput* audioOut = o.output.empty() ? nullptr : all[next++];
    PendingOutput* stateOut = o.saveState.empty() ? nullptr : all[next++];
    PendingOutput* pictureOut = o.responsePath.empty() ? nullptr : all[next++];

    // Measuring takes extra processing, so it is done just for the description or when the render
    // is to compensate the delay by itself.
    const bool needDelay = o.info || (rendering && o.delayMode == DelayMode::Auto);
    // The impulse runs in stereo: of another plug-in only what it reports is known.
    const long delay = !needDelay ? 0
                       : plugin.isStereo() ? measureDelay(library, plugin, rate, o.blockSize)
                                           : long(plugin.effect()->initialDelay);
    // Comes after the state and the parameters, so the table shows the values this run uses.
    if (o.info)
        printInfo(plugin, path, delay, reader.get(), rate);
    if (stateOut) {
        // Taken before the render, so the file holds the settings as requested and not what the
        // plug-in makes of them while the audio runs.
        const std::vector<uint8_t> bytes = stateBytes(plugin, o.saveState);
        stateOut->write(bytes.data(), bytes.size());
    }
    if (pictureOut) {
        const std::vector<uint8_t> bytes = drawResponse(measureResponse(library, plugin, rate, o.blockSize), o.responsePath);
        pictureOut->write(bytes.data(), bytes.size());
    }

    RenderStats stats;
    if (rendering) {
        // The writer lives in this block alone, so it is finished and gone before commitAll puts
        // the files in place.
        AudioWriter writer(*audioOut, format, reader->info().channels, reader->info().samplerate);
        writer.copyStrings(reader->handle());
        RenderSettings settings;
        settings.doublePrecision = doublePrecision;
        settings.blockSize = o.blockSize;
        // Progress is meant for a person watching, so it is left out when standard error is not a
        // terminal.
        settings.progress = !o.quiet && isatty(STDERR_FILENO);
        // In automatic mode the measured or reported delay is used, otherwise the number of frames
        // from the options.
        settings.delay = o.delayMode == DelayMode::Auto ? delay : o.delayFrames;
        settings.dither = o.dither;
        stats = renderFile(plugin, *reader, writer, settings);
        const sf_count_t promised = reader->promisedFrames();
        // SF_COUNT_MAX stands for a length the header does not give. If it promises 100000 frames
        // and 90000 arrive, the run fails here, before the commit, so no shortened output appears.
        if (promised != SF_COUNT_MAX && stats.inputFrames < promised)
            throw Failure(kExitInput, "input '" + reader->path() + "' ends early: its header promises " +
                                          std::to_string(promised) + " frames, it holds " +
                                          std::to_string(stats.inputFrames));
        writer.finish();
    }
    // The one point where outputs take their final names. Work that can fail belongs above it.
    commitAll(all);

    if (rendering) {
        const int subtype = format & SF_FORMAT_SUBMASK;
        // Floating-point encodings can hold values beyond full scale, so the warning is left to
        // the other formats.
        if (stats.clipped > 0 && subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE)
            std::fprintf(stderr, "fernlow2-render: warning: %lld samples beyond full scale were clipped "
                                 "(peak %.2f); lower the gains or use --encoding float\n",
                         static_cast<long long>(stats.clipped), stats.peak);
        if (o.timing) {
            const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            // What is not spent in the plug-in counts as the renderer's: of 2.0 s in total with
            // 1.6 s in the plug-in, 0.4 s remain, shown as 25%. The test below avoids dividing by
            // zero when no plug-in time was counted.
            const double other = total - stats.pluginSeconds;
            std::fprintf(stderr,
                         "fernlow2-render: %lld frames (%.1f s of audio) in %.3f s, writing and committing the "
                         "outputs included: plug-in %.3f s, renderer %.3f s (%.0f%% of the plug-in's time)\n",
                         static_cast<long long>(stats.frames), double(stats.frames) / rate, total,
                         stats.pluginSeconds, other, stats.pluginSeconds > 0 ? 100 * other / stats.pluginSeconds : 0.0);
        }
    }
    return kExitOk;
}

}  // namespace
}  // namespace render

namespace {

// A closed standard stream gets a descriptor that fails every use: else the first file the run
// opens would take its number and receive what was meant for the stream.
void guardStandardStreams()
{
    // Goes upwards because open returns the lowest free number, so the gaps fill in order and held
    // is normally fd itself.
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            // The access mode is the opposite of the stream's use: reading descriptor 0 fails, and
            // so does writing to 1 or 2.
            const int held = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
            if (held >= 0 && held != fd) {
                dup2(held, fd);
                close(held);
            }
        }
}

// What --info, --help and --version printed must have arrived.
int checkedStandardOutput(int code)
{
    // Cleared so that a reason printed below belongs to this flush. If an earlier write failed,
    // ferror still reports it, but errno may be 0 by now and the general text is used.
    errno = 0;
    const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout);
    // An error code from the run itself is kept. A failed flush changes the result only of a run
    // that otherwise succeeded.
    if (code != render::kExitOk || !failed)
        return code;
    std::fprintf(stderr, "fernlow2-render: cannot write standard output: %s\n",
                 errno ? std::strerror(errno) : "write error");
    return render::kExitInternal;
}

}  // namespace

// Sets up the standard streams, runs the program and turns what it throws into a message and an
// exit code. The streams must be guarded before anything opens a file, and the buffer must be set
// before anything is printed.
int main(int argc, char** argv)
{
    guardStandardStreams();
    // Whole, so that a failed write is seen, with its reason, at the one flush at the end.
    static char printed[1 << 16];
    // The buffer is static because the C library may still flush stdout after main has returned.
    // Output beyond its 65536 bytes is written earlier, and a failure there is still seen through
    // ferror.
    std::setvbuf(stdout, printed, _IOFBF, sizeof printed);
    try {
        return checkedStandardOutput(render::run(argc, argv));
    } catch (const render::Failure& f) {
        // A Failure brings its own exit code. It and bad_alloc are caught ahead of std::exception,
        // which would otherwise take them and lose the specific code or message.
        std::fprintf(stderr, "fernlow2-render: %s\n", f.what());
        return f.code();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "fernlow2-render: out of memory\n");
        return render::kExitInternal;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fernlow2-render: %s\n", e.what());
        return render::kExitInternal;
    }
}
