// fernlow2-render: runs audio files through a VST 2.4 plug-in from the command line and draws
// its magnitude response.
#include "Errors.h"
#include "Files.h"
#include "Options.h"
#include "Params.h"
#include "Plugin.h"
#include "Preset.h"
#include "Render.h"
#include "Response.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#ifndef FERNLOW2_DEFAULT_PLUGIN
#define FERNLOW2_DEFAULT_PLUGIN ""
#endif
#ifndef FERNLOW2_VERSION
#define FERNLOW2_VERSION "1.0"
#endif

namespace render {
namespace {

const char* categoryName(int category)
{
    static const char* const names[] = {"unknown", "effect", "instrument", "meter", "mastering",
                                        "spatialiser", "room effect", "surround", "restoration",
                                        "offline", "shell", "generator"};
    return category >= 0 && category < int(sizeof names / sizeof names[0]) ? names[category] : "other";
}

void printInfo(const PluginInstance& p, const std::string& path)
{
    const AEffect* e = p.effect();
    std::printf("library:        %s\n", path.c_str());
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
    std::printf("initial delay:  %d\n", e->initialDelay);
    std::printf("parameters:     %d\n", e->numParams);
    const std::vector<std::string> options = parameterOptionNames(p);
    for (int i = 0; i < e->numParams; ++i) {
        const ParamInfo info = p.param(i);
        std::printf("  %2d  %-10s %-10s %-10s %.6g  (--%s)\n", i, ("\"" + info.name + "\"").c_str(),
                    info.display.c_str(), info.label.c_str(), double(info.value), options[size_t(i)].c_str());
    }
}

std::string defaultPlugin()
{
    const std::string built = FERNLOW2_DEFAULT_PLUGIN;
    if (built.empty() || access(built.c_str(), F_OK) != 0)
        throw Failure(kExitPlugin, "the Fernlow2 library this build makes is not at '" + built +
                                       "'; build it first or name a plug-in with --plugin");
    return built;
}

int run(int argc, char** argv)
{
    const Options o = parseOptions(argc, argv);
    if (o.help) {
        std::fputs(usageText().c_str(), stdout);
        return kExitOk;
    }
    if (o.version) {
        std::printf("fernlow2-render %s\n", FERNLOW2_VERSION);
        return kExitOk;
    }
    if (!o.responsePath.empty() && !isPngPath(o.responsePath) && !isSvgPath(o.responsePath))
        throw Failure(kExitUsage, "--response wants a file name ending in .png or .svg, not '" + o.responsePath + "'");
    installCleanupOnSignals();

    // Everything that can be checked is checked before any work, and outputs only appear when
    // complete, so a failed run leaves the file system as it was. A state file or picture
    // must not land on the audio either.
    for (const std::string* other : {&o.saveState, &o.responsePath}) {
        if (other->empty())
            continue;
        for (const std::string* audio : {&o.input, &o.output})
            if (!audio->empty() && (sameFile(*other, *audio) || *other == *audio))
                throw Failure(kExitOutput, "'" + *other + "' is also the " + (audio == &o.input ? "input" : "output") +
                                               " audio file; give it another name");
    }

    std::unique_ptr<AudioReader> reader;
    std::unique_ptr<SafeOutput> output;
    int format = 0;
    if (!o.input.empty()) {
        reader = std::make_unique<AudioReader>(o.input);
        if (sameFile(o.input, o.output) && !o.force)
            throw Failure(kExitOutput, "output '" + o.output + "' is the input file; add --force to replace it");
        const SF_INFO& in = reader->info();
        format = outputFormat(o.output, in.format, in.channels, in.samplerate, o.encoding);
        output = std::make_unique<SafeOutput>(o.output);
    }
    if (!o.loadState.empty())
        checkReadable(o.loadState, "state file");
    const double rate = reader ? double(reader->info().samplerate) : o.sampleRate.value_or(44100.0);
    const std::string path = o.pluginPath.empty() ? defaultPlugin() : o.pluginPath;
    const std::shared_ptr<PluginLibrary> library = PluginLibrary::open(path);
    if (o.srandSeed)
        std::srand(*o.srandSeed);
    PluginInstance plugin(library, rate, o.blockSize);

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
    applyParameters(plugin, o.params);

    if (o.info)
        printInfo(plugin, path);
    if (!o.saveState.empty())
        saveState(plugin, o.saveState);

    if (reader) {
        AudioWriter writer(*output, format, reader->info().channels, reader->info().samplerate);
        writer.copyStrings(reader->handle());
        RenderSettings settings;
        settings.doublePrecision = doublePrecision;
        settings.blockSize = o.blockSize;
        settings.progress = !o.quiet && isatty(STDERR_FILENO);
        const RenderStats stats = renderFile(plugin, *reader, writer, settings);
        const int subtype = format & SF_FORMAT_SUBMASK;
        writer.finish();
        if (stats.clipped > 0 && subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE)
            std::fprintf(stderr, "fernlow2-render: warning: %lld samples beyond full scale were clipped "
                                 "(peak %.2f); lower the gains or use --encoding float\n",
                         static_cast<long long>(stats.clipped), stats.peak);
        if (o.timing) {
            const double other = stats.totalSeconds - stats.pluginSeconds;
            std::fprintf(stderr,
                         "fernlow2-render: %lld frames (%.1f s of audio) in %.3f s: plug-in %.3f s, "
                         "renderer %.3f s (%.0f%% of the plug-in's time)\n",
                         static_cast<long long>(stats.frames), double(stats.frames) / rate, stats.totalSeconds,
                         stats.pluginSeconds, other,
                         stats.pluginSeconds > 0 ? 100 * other / stats.pluginSeconds : 0.0);
        }
    }

    if (!o.responsePath.empty())
        drawResponse(measureResponse(library, plugin, rate, o.blockSize), o.responsePath);
    return kExitOk;
}

}  // namespace
}  // namespace render

int main(int argc, char** argv)
{
    try {
        return render::run(argc, argv);
    } catch (const render::Failure& f) {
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
