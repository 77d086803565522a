#include "Options.h"

#include "Errors.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace render {

bool parseNumber(const std::string& text, double& value)
{
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (*end != '\0' || errno == ERANGE || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

namespace {

[[noreturn]] void usageError(const std::string& message)
{
    throw Failure(kExitUsage, message + " (see --help)");
}

int parseInt(const std::string& option, const std::string& text, long low, long high)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno == ERANGE || v < low || v > high)
        usageError(option + " wants a whole number from " + std::to_string(low) + " to " +
                   std::to_string(high) + ", not '" + text + "'");
    return static_cast<int>(v);
}

double parseValue(const std::string& option, const std::string& text)
{
    double v = 0;
    if (!parseNumber(text, v))
        usageError(option + " wants a number, not '" + text + "'");
    return v;
}

// Options taking a value; everything else that starts with "--" and takes a value is a
// parameter name, checked once the plug-in is loaded.
bool takesValue(const std::string& name)
{
    static const char* const names[] = {"plugin",  "param",     "load-state", "save-state",
                                        "response", "precision", "block",      "rate",
                                        "encoding", "srand"};
    for (const char* n : names)
        if (name == n)
            return true;
    return false;
}

}  // namespace

Options parseOptions(int argc, char** argv)
{
    Options o;
    std::vector<std::string> positional;
    bool endOfOptions = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (endOfOptions || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            endOfOptions = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            o.help = true;
            continue;
        }
        if (arg == "-f") {
            o.force = true;
            continue;
        }
        if (arg == "-q") {
            o.quiet = true;
            continue;
        }
        if (arg.compare(0, 2, "--") != 0)
            usageError("unknown option '" + arg + "'");

        std::string name = arg.substr(2), value;
        bool hasValue = false;
        const size_t eq = name.find('=');
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.erase(eq);
            hasValue = true;
        }

        static const std::pair<const char*, bool Options::*> flags[] = {
            {"force", &Options::force}, {"info", &Options::info},     {"quiet", &Options::quiet},
            {"timing", &Options::timing}, {"version", &Options::version},
        };
        bool isFlag = false;
        for (const auto& f : flags)
            if (name == f.first) {
                if (hasValue)
                    usageError("--" + name + " takes no value");
                o.*(f.second) = true;
                isFlag = true;
            }
        if (isFlag)
            continue;

        if (!hasValue) {
            if (i + 1 >= argc)
                usageError(takesValue(name) ? "--" + name + " needs a value"
                                            : "unknown option '--" + name + "', or a parameter without its value");
            value = argv[++i];
        }
        const std::string option = "--" + name;

        if (!takesValue(name)) {
            if (name.empty())
                usageError("unknown option '" + arg + "'");
            o.params.push_back({name, value, option + " " + value, true});
        } else if (name == "plugin") {
            o.pluginPath = value;
        } else if (name == "param") {
            const size_t sep = value.find('=');
            if (sep == std::string::npos || sep == 0)
                usageError("--param wants NAME=VALUE or INDEX=VALUE, not '" + value + "'");
            o.params.push_back({value.substr(0, sep), value.substr(sep + 1), option + " " + value, false});
        } else if (name == "load-state") {
            o.loadState = value;
        } else if (name == "save-state") {
            o.saveState = value;
        } else if (name == "response") {
            o.responsePath = value;
        } else if (name == "precision") {
            if (value == "32")
                o.precision = Precision::Single;
            else if (value == "64")
                o.precision = Precision::Double;
            else
                usageError("--precision wants 32 or 64, not '" + value + "'");
        } else if (name == "block") {
            o.blockSize = parseInt(option, value, 1, 1 << 20);
        } else if (name == "rate") {
            const double rate = parseValue(option, value);
            if (rate < 1000 || rate > 1536000)
                usageError("--rate wants a sample rate from 1000 to 1536000 Hz, not '" + value + "'");
            o.sampleRate = rate;
        } else if (name == "encoding") {
            o.encoding = value;
        } else if (name == "srand") {
            o.srandSeed = static_cast<unsigned>(parseInt(option, value, 0, INT_MAX));
        }
    }

    if (o.help || o.version)
        return o;
    if (positional.size() > 2)
        usageError("too many file names: '" + positional[2] + "'");
    if (positional.size() == 1)
        usageError("no output file given for '" + positional[0] + "'");
    if (positional.size() == 2) {
        o.input = positional[0];
        o.output = positional[1];
    }
    if (o.input.empty() && o.responsePath.empty() && o.saveState.empty() && !o.info)
        usageError("nothing to do: give INPUT OUTPUT, --response, --save-state or --info");
    return o;
}

const char* usageText()
{
    return R"(Usage: fernlow2-render [options] INPUT OUTPUT
       fernlow2-render [options] --response PICTURE.png|.svg
       fernlow2-render [options] --info

Runs an audio file (WAV, AIFF, FLAC, ...) through a VST 2.4 plug-in, by default the
Fernlow2 equaliser this build made. The output keeps the input's sample rate and format.

Plug-in and settings:
  --plugin LIB           the plug-in library to load (default: the built Fernlow2)
  --NAME VALUE           set a parameter by name, 0 to 1; for Fernlow2:
                         --treble, --treble-crossover, --mid, --bass-crossover, --bass
  --param NAME=VALUE     the same; NAME may also be the parameter's index (--param 3=0.3)
  --load-state FILE      load settings first: a .fxp preset, or any other file as the
                         plug-in's raw state chunk
  --save-state FILE      save the settings used, the same way (by extension)

Processing:
  --precision 32|64      processReplacing or processDoubleReplacing (default: 64 when the
                         plug-in offers it)
  --block N              frames per process call (default 1024)
  --encoding E           output samples: pcm16, pcm24, pcm32, float or double (default:
                         the input's, or the nearest the output format allows)
  --force, -f            allow the output to replace the input file
  --quiet, -q            no progress bar
  --timing               report the time spent in the plug-in and in the renderer

Looking:
  --info                 print what a host sees: names, vendor, unique ID, channels and
                         each parameter with its display text
  --response FILE        draw the magnitude response at the current settings (PNG or SVG
                         by extension), the whole plug-in and, for Fernlow2, each band
  --rate HZ              sample rate for --response without an input (default 44100)

Exit codes: 0 done, 2 bad command line, 3 bad input or state file, 4 unusable plug-in,
5 output not writable, 1 anything else. A failed run leaves no output file behind.
)";
}

}  // namespace render
