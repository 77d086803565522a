/*
 * Turns the command line into an Options record and builds the --help text, both from the table
 * kOptions. parseOptions walks the arguments once: a name found in the table runs that row's apply
 * function, which checks the value and stores it, while an unknown name with a number after it is
 * kept as a plug-in parameter. File names are gathered by position and assigned after the loop,
 * and checkUseful then weighs the options against each other, so it has to run last. Bad input
 * ends in a thrown Failure, whereas options without effect only add to the warnings. usageText
 * walks the same table, split by kGroups.
 */
#include "Options.h"

#include "Errors.h"
#include "Fernlow2Meta.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>

namespace render {

// Accepts text only when the whole of it is one finite number, so "0.5" passes while "0.5x", "inf"
// and "nan" do not. On false, value keeps what it held. parseOptions also uses this to tell a
// parameter's value from a file name.
bool parseNumber(const std::string& text, double& value)
{
    // strtod skips leading white space and accepts an empty string without an error, so both are
    // turned away beforehand.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    // strtod sets errno on a range error but does not clear it on success, so a leftover ERANGE
    // would refuse a good number.
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // When nothing could be converted, end still points at the first character, so this one test
    // covers both "abc" and trailing text.
    if (*end != '\0' || errno == ERANGE || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

namespace {

// Being noreturn, it lets callers use a value straight after their check without an else branch.
[[noreturn]] void usageError(const std::string& message)
{
    throw Failure(kExitUsage, message + " (see --help)");
}

// The limits are inclusive and are named in the message. Callers narrow the result to int or
// unsigned, so the limits they pass must fit those types.
long parseWhole(const std::string& option, const std::string& text, long low, long high)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The empty test is needed: strtol gives 0 for "" with end on the terminator, which would pass
    // wherever low is 0.
    if (text.empty() || *end != '\0' || errno == ERANGE || v < low || v > high)
        usageError(option + " wants a whole number from " + std::to_string(low) + " to " +
                   std::to_string(high) + ", not '" + text + "'");
    return v;
}

// What each option needs to have an effect, so one given in vain is refused.
enum Needs { kAlways, kAudio, kAudioOrLooking, kLookingWithoutInput };

// One row of the option table, serving parsing, the checks for usefulness, spelling suggestions
// and --help alike. A null value makes the option a flag; a null help keeps it out of both --help
// and the suggestions.
struct OptionSpec {
    const char* name;  // long name, without the dashes
    char shortName;    // 0 when there is none
    const char* value; // what the value is called in --help; nullptr for a flag
    const char* help;  // lines after the first are indented under it
    Needs needs;
    // Called once for each time the option is given, in command-line order, so for a plain setting
    // the last one wins. A flag's function gets an empty string; one that takes a value gets
    // non-empty text and throws through usageError when it is unsuitable.
    void (*apply)(Options&, const std::string& value);
};

// The text is compared as it stands, not as a number, so "64.0" is refused. Without the option,
// o.precision keeps its initial value.
void setPrecision(Options& o, const std::string& v)
{
    if (v == "32")
        o.precision = Precision::Single;
    else if (v == "64")
        o.precision = Precision::Double;
    else
        usageError("--precision wants 32 or 64, not '" + v + "'");
}

// The range test comes after parseNumber in the same condition, so it sees only a finite number. A
// fractional rate such as 44100.5 is accepted.
void setRate(Options& o, const std::string& v)
{
    double rate = 0;
    if (!parseNumber(v, rate) || rate < 1000 || rate > 1536000)
        usageError("--rate wants a sample rate from 1000 to 1536000 Hz, not '" + v + "'");
    o.sampleRate = rate;
}

// Sets the mode and, for a number, the frame count. A later "auto" changes only the mode and
// leaves an earlier count in delayFrames, so the count has to be read together with the mode.
void setDelay(Options& o, const std::string& v)
{
    if (v == "auto") {
        o.delayMode = DelayMode::Auto;
        return;
    }
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(v.c_str(), &end, 10);
    // 1L << 24 is the 16777216 of the message; the two must change together.
    if (v.empty() || *end != '\0' || errno == ERANGE || n < 0 || n > (1L << 24))
        usageError("--delay wants auto or a number of frames from 0 to 16777216, not '" + v + "'");
    o.delayMode = DelayMode::Fixed;
    o.delayFrames = n;
}

// Splits at the first '=': "3=0.3" gives the name "3", the value "0.3" and the label "--param
// 3=0.3" for messages. The final false tells this form from --NAME VALUE, which stores true.
// Entries are appended, so repeats stay in the order given, and the value is not parsed here.
void addParam(Options& o, const std::string& v)
{
    const size_t sep = v.find('=');
    if (sep == std::string::npos || sep == 0)
        usageError("--param wants NAME=VALUE or INDEX=VALUE, not '" + v + "'");
    o.params.push_back({v.substr(0, sep), v.substr(sep + 1), "--param " + v, false});
}

void setDither(Options& o, const std::string& v)
{
    if (v == "none")
        o.dither = Dither::None;
    else if (v == "tpdf")
        o.dither = Dither::Tpdf;
    else
        usageError("--dither wants none or tpdf, not '" + v + "'");
}

// Groups in --help, in this order; each option belongs to the group above it.
struct Group {
    const char* title;
    // Index in kOptions of the group's first option; the group runs up to the next group's first,
    // or to the end of the table.
    size_t first;
};

// The order matters: --help prints the rows as they stand and kGroups points into them by index,
// so adding, removing or moving a row means adjusting the indices there. A new row needs no change
// in the parser, which reaches it through findLong or findShort.
const OptionSpec kOptions[] = {
    // Plug-in and settings
    {"plugin", 0, "LIB", "the plug-in to load: a VST 2.4 library, a .vst3 bundle or a .clap\n(default: Fernlow2 from ../lib/vst beside the renderer, else the one\nits build made)", kAlways,
     [](Options& o, const std::string& v) { o.pluginPath = v; }},
    {"param", 0, "NAME=VALUE", "set a parameter by name or index, 0 to 1 (--param 3=0.3)", kAlways, addParam},
    {"load-state", 0, "FILE",
     "load settings first: a .fxp preset, or any other file as the\nplug-in's raw state chunk; a preset value outside 0..1 is refused",
     kAlways, [](Options& o, const std::string& v) { o.loadState = v; }},
    {"save-state", 0, "FILE", "save the settings used, the same way (by extension)", kAlways,
     [](Options& o, const std::string& v) { o.saveState = v; }},
    // Processing
    {"precision", 0, "32|64", "processReplacing or processDoubleReplacing (default: 64 when the\nplug-in offers it)",
     kAudio, setPrecision},
    {"block", 0, "N", "frames per process call (default 1024)", kAudioOrLooking,
     [](Options& o, const std::string& v) { o.blockSize = int(parseWhole("--block", v, 1, 1 << 20)); }},
    {"delay", 0, "auto|N",
     "compensate the plug-in's delay: drop its first N output frames and\nflush N frames of silence, so the output lines up with the input;\nauto (the default) finds it, 0 keeps the output as the plug-in gives it",
     kAudio, setDelay},
    {"encoding", 0, "E",
     "output samples: pcm16, pcm24, pcm32, float or double (default: the\ninput's, or the nearest the output's container takes)",
     kAudio, [](Options& o, const std::string& v) { o.encoding = v; }},
    {"container", 0, "EXT",
     "the output's container when its name does not choose it (needed\nfor '-'): wav, flac, au, ogg, ...",
     kAudio, [](Options& o, const std::string& v) { o.container = v; }},
    {"dither", 0, "none|tpdf",
     "integer outputs (pcm16, pcm24, ...): tpdf dithers every sample, none\nrounds; by default the samples that fall between the output's steps\nare dithered and those on a step kept as they are",
     kAudio, setDither},
    {"force", 'f', nullptr, "allow the audio output to replace the input file", kAudio,
     [](Options& o, const std::string&) { o.force = true; }},
    {"quiet", 'q', nullptr, "no progress bar", kAudio, [](Options& o, const std::string&) { o.quiet = true; }},
    {"timing", 0, nullptr, "report the time spent in the plug-in and in the renderer", kAudio,
     [](Options& o, const std::string&) { o.timing = true; }},
    // Looking
    {"info", 0, nullptr,
     "print what a host sees: names, vendor, unique ID, channels, the delay\nat the given settings and each parameter with its display text",
     kAlways, [](Options& o, const std::string&) { o.info = true; }},
    {"response", 0, "FILE",
     "draw the magnitude response at the current settings (PNG or SVG\nby extension), the whole plug-in and, for Fernlow2, each band",
     kAlways, [](Options& o, const std::string& v) { o.responsePath = v; }},
    {"rate", 0, "HZ", "sample rate for --response and --info without an input (44100)", kLookingWithoutInput, setRate},
    {"help", 'h', nullptr, "this text", kAlways, [](Options& o, const std::string&) { o.help = true; }},
    {"version", 0, nullptr, "the renderer's version", kAlways, [](Options& o, const std::string&) { o.version = true; }},
    {"srand", 0, "N", nullptr, kAlways,  // tests only, not in --help
     [](Options& o, const std::string& v) { o.srandSeed = unsigned(parseWhole("--srand", v, 0, INT_MAX)); }},
};

// Index 4 is "precision" and 13 is "info". A row added under "Plug-in and settings" would shift
// them to 5 and 14.
const Group kGroups[] = {{"Plug-in and settings", 0}, {"Processing", 4}, {"Looking", 13}};

// Matches the whole name, without dashes; abbreviations are not recognised. Null means the name is
// not the renderer's own, which parseOptions takes as a possible plug-in parameter. The pointer
// leads into the static table and stays valid.
const OptionSpec* findLong(const std::string& name)
{
    for (const OptionSpec& s : kOptions)
        if (name == s.name)
            return &s;
    return nullptr;
}

// Rows without a short name hold 0, so c must not be 0. The caller passes the second character of
// a two-character argument, which cannot be the terminator.
const OptionSpec* findShort(char c)
{
    for (const OptionSpec& s : kOptions)
        if (s.shortName == c)
            return &s;
    return nullptr;
}

bool takesValue(const OptionSpec& s) { return s.value != nullptr; }

// Options given in vain are warned of; a rate other than the input's would be a contradiction.
void checkUseful(Options& o)
{
    // An empty string stands for "not given" here, which is why parseOptions refuses empty file
    // names before calling this.
    const bool audio = !o.output.empty();
    const bool looking = o.info || !o.responsePath.empty();
    for (const std::string& name : o.given) {
        // Cannot be null: parseOptions adds a name to given only after finding its row, and stores
        // the long name even when the short form was typed.
        const OptionSpec& spec = *findLong(name);
        const std::string shown = spec.shortName ? std::string("-") + spec.shortName + "/--" + name : "--" + name;
        if (spec.needs == kAudio && !audio)
            o.warnings.push_back(shown + " does nothing without INPUT OUTPUT");
        if (spec.needs == kAudioOrLooking && !audio && !looking)
            o.warnings.push_back(shown + " does nothing without INPUT OUTPUT, --response or --info");
        // This one throws instead of warning. With an input present there are two rates to choose
        // from, and ignoring the requested one would give a result at another rate than asked for.
        if (spec.needs == kLookingWithoutInput && !o.input.empty())
            usageError("--rate does not apply with an input file: its own rate is used, and the renderer does not "
                       "resample");
        if (spec.needs == kLookingWithoutInput && !looking)
            o.warnings.push_back("--rate does nothing without --response or --info");
    }
    // Saving settings is work enough on its own, but --load-state or --param alone is not, since
    // nothing would come of them.
    if (!audio && !looking && o.saveState.empty())
        usageError("nothing to do: give INPUT OUTPUT, --response, --save-state or --info");
    if (o.info && o.output == kStdStream)
        usageError("--info prints to standard output, which is the audio output '-' here");
}

// Counts the single-character insertions, deletions and substitutions that turn a into b, keeping
// one row of the usual table. For "rat" and "rate" the row goes from 0 1 2 3 4 through 1 0 1 2 3
// and 2 1 0 1 2 to 3 2 1 0 1, so the result is 1. With one string empty it is the other's length.
size_t editDistance(const std::string& a, const std::string& b)
{
    std::vector<size_t> row(b.size() + 1);
    // Reaching the first j characters of b from nothing takes j insertions.
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // Saved before the cell is overwritten, because the next column needs the previous
            // row's value as its diagonal.
            const size_t above = row[j];
            // The three choices are dropping a character of a, inserting one of b, and pairing the
            // two, which costs nothing when they are equal.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Looks at Fernlow2's own table whichever plug-in was chosen, since --plugin may come later on the
// command line than the name being judged.
bool isFernlow2Option(const std::string& name)
{
    for (const fernlow2::ParameterInfo& p : fernlow2::kParameters)
        if (name == p.option)
            return true;
    return false;
}

// The known option closest to a misspelt one: the renderer's own and Fernlow2's parameters.
std::string nearestOption(const std::string& name)
{
    std::string best;
    size_t distance = SIZE_MAX;
    auto consider = [&](const char* candidate) {
        const size_t d = editDistance(name, candidate);
        // The strict comparison keeps the first of equally near names, so the renderer's options
        // win ties over Fernlow2's parameters.
        if (d < distance) {
            distance = d;
            best = candidate;
        }
    };
    for (const OptionSpec& s : kOptions)
        if (s.help)
            consider(s.name);
    for (const fernlow2::ParameterInfo& p : fernlow2::kParameters)
        consider(p.option);
    return "--" + best;
}

}  // namespace

// Throws Failure on a bad command line. Most errors are raised where they are met, but a misspelt
// name is only noted and reported after the loop, when it is known whether --plugin was given.
Options parseOptions(int argc, char** argv)
{
    Options o;
    std::vector<std::string> positional;
    std::string misspelt;  // the first --NAME that is neither an option nor followed by a number
    bool endOfOptions = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone "-" is a file name here, meaning a standard stream, and an empty argument lands
        // here too, to be refused below. After "--" even names that begin with a dash are files.
        if (endOfOptions || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            endOfOptions = true;
            continue;
        }
        std::string name, value;
        bool hasValue = false;
        const OptionSpec* spec = nullptr;
        if (arg[1] != '-') {
            // Short options stand alone: "-fq" has three characters and is refused as unknown, not
            // read as -f and -q.
            spec = arg.size() == 2 ? findShort(arg[1]) : nullptr;
            if (!spec)
                usageError("unknown option '" + arg + "'");
            name = spec->name;
        } else {
            name = arg.substr(2);
            // Only the first '=' splits, so "--param=3=0.3" gives the name "param" and the value
            // "3=0.3", which addParam splits again.
            const size_t eq = name.find('=');
            if (eq != std::string::npos) {
                value = name.substr(eq + 1);
                name.erase(eq);
                hasValue = true;
            }
            if (name.empty())
                usageError("unknown option '" + arg + "'");
            spec = findLong(name);
        }
        const std::string option = "--" + name;
        if (spec && !takesValue(*spec)) {
            if (hasValue)
                usageError(option + " takes no value");
            spec->apply(o, "");
            o.given.insert(name);
            continue;
        }
        // A name that is neither an option nor one of Fernlow2's parameters, followed by
        // something other than a number, is a misspelt option, not a parameter wanting a value.
        const bool maybeParameter = spec || isFernlow2Option(name);
        // A look ahead that consumes nothing. At the end of the arguments it is empty, which
        // parseNumber refuses, so an unknown name in last place counts as misspelt.
        const std::string next = hasValue ? value : i + 1 < argc ? argv[i + 1] : "";
        double number = 0;
        if (!maybeParameter && !parseNumber(next, number)) {
            if (misspelt.empty())
                misspelt = name;
            continue;  // its value, if any, is left where it is: most likely a file name
        }
        if (!hasValue) {
            if (i + 1 >= argc)
                usageError(option + " needs a value");
            // Taken even when it begins with a dash, so a negative number or "-" can be a value.
            // Advancing i keeps it from being read again as an argument of its own.
            value = argv[++i];
        }
        if (spec) {
            if (value.empty())
                usageError(option + " needs a value");
            spec->apply(o, value);
            o.given.insert(name);
            continue;
        }
        // Any other option is a parameter by name. Its value must be a number, or the value
        // was left out and a file name taken in its place.
        if (!parseNumber(value, number))
            usageError(option + " needs a value, a number from 0 to 1; '" + value + "' is not one");
        // The value stays text and the name is not looked up in a plug-in here, because the
        // plug-in is not loaded during parsing.
        o.params.push_back({name, value, option + " " + value, true});
    }

    // Comes before the return for --help and --version, so a misspelt option is reported even
    // beside one of those.
    if (!misspelt.empty()) {
        // File names are positional, so the nearest option by spelling would be a misleading
        // answer to these guesses.
        if (misspelt == "input" || misspelt == "output" || misspelt == "in" || misspelt == "out")
            usageError("unknown option '--" + misspelt + "': the input and output are given by position, "
                       "fernlow2-render [options] INPUT OUTPUT");
        usageError("unknown option '--" + misspelt + "'; the nearest is " + nearestOption(misspelt) +
                   (o.pluginPath.empty() ? std::string()
                                         : "; a parameter of '" + o.pluginPath + "' takes a number: --" + misspelt + " VALUE"));
    }
    // Returns before the file names are stored or checked, so --help works with no files given;
    // input and output are left unset.
    if (o.help || o.version)
        return o;
    if (positional.size() > 2)
        usageError("too many file names: '" + positional[2] + "'");
    const bool looking = o.info || !o.responsePath.empty();
    // A single file is enough for --info and --response, which take it as the input. With
    // --save-state alone it is refused, as an input without an output has no use there.
    if (positional.size() == 1 && !looking)
        usageError("no output file given after the input '" + positional[0] + "'");
    for (const std::string& name : positional)
        if (name.empty())
            usageError("an empty file name");
    if (!positional.empty())
        o.input = positional[0];
    if (positional.size() == 2)
        o.output = positional[1];
    checkUseful(o);
    return o;
}

std::string usageText()
{
    std::string s =
        "Usage: fernlow2-render [options] INPUT OUTPUT\n"
        "       fernlow2-render [options] --save-state FILE\n"
        "       fernlow2-render [options] --response PICTURE.png|.svg [INPUT]\n"
        "       fernlow2-render [options] --info [INPUT]\n\n"
        "Runs an audio file (WAV, AIFF, FLAC, ...) through a VST 2.4 plug-in, by default the\n"
        "Fernlow2 equaliser installed with it. The output keeps the input's sample rate; its\n"
        "extension chooses the container. '-' as INPUT reads standard input, as OUTPUT writes\n"
        "standard output (give --container). With an INPUT and no OUTPUT, --info and --response\n"
        "describe the plug-in at the input's rate and channels. --save-state alone saves the\n"
        "settings given, after any --load-state, which may be the same file.\n";
    const size_t column = 25;
    for (size_t g = 0; g < sizeof kGroups / sizeof kGroups[0]; ++g) {
        s += std::string("\n") + kGroups[g].title + ":\n";
        // The last group has no successor, so it runs to the end of the table and includes the row
        // without help text, which the loop skips.
        const size_t end = g + 1 < sizeof kGroups / sizeof kGroups[0] ? kGroups[g + 1].first
                                                                       : sizeof kOptions / sizeof kOptions[0];
        for (size_t i = kGroups[g].first; i < end; ++i) {
            const OptionSpec& spec = kOptions[i];
            if (!spec.help)
                continue;
            std::string head = std::string("  --") + spec.name;
            if (spec.value)
                head += std::string(" ") + spec.value;
            if (spec.shortName)
                head += std::string(", -") + spec.shortName;
            // Pads the head to the help column, or adds one space when it is already that wide: "
            // --block N" grows from 11 to 25 characters, while a head of 25 would become 26.
            head.resize(std::max(column, head.size() + 1), ' ');
            s += head;
            // A line break in the help text is followed by 25 spaces, which keeps further lines
            // under the first.
            for (const char* c = spec.help; *c; ++c)
                s += *c == '\n' ? "\n" + std::string(column, ' ') : std::string(1, *c);
            s += "\n";
            // Fernlow2's parameters are not rows of kOptions, so they are listed here, right after
            // the --param entry they are a shorthand for.
            if (std::string(spec.name) == "param") {
                s += "  --NAME VALUE           the same by the parameter's option name; for Fernlow2\n"
                     "                         (defaults in brackets):\n";
                std::string line(column, ' ');
                for (const fernlow2::ParameterInfo& p : fernlow2::kParameters) {
                    char part[64];
                    // The separator is left out after the highest index, so the list ends cleanly
                    // as long as the table is in index order. snprintf cuts a part at 63
                    // characters.
                    std::snprintf(part, sizeof part, "--%s (%g)%s", p.option, double(p.defaultValue),
                                  p.index + 1 < fernlow2::kNumParams ? ", " : "");
                    // Starts a new line when the part would pass 92 characters. The indent and the
                    // longest possible part make 25 + 63 = 88, so a line holds at least one part
                    // before it is written out.
                    if (line.size() + std::string(part).size() > 92) {
                        // Drops the space after the last comma, so wrapped lines have no trailing
                        // blanks.
                        s += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
                        line = std::string(column, ' ');
                    }
                    line += part;
                }
                s += line + "\n";
            }
        }
    }
    s += "\nOutputs: every output (audio, state file, picture) is checked before any work and\n"
         "written whole at the end, or not at all. An existing file is replaced only when its\n"
         "permission bits let you write it, and the input only with --force; through a symbolic\n"
         "link the file it points to is replaced. FIFOs, character devices and '-' are streams:\n"
         "the render waits whole in the temporary folder and is then copied to them, so every\n"
         "container streams with a complete header (a WAV past 4 GiB as RF64).\n"
         "\nExamples:\n"
         "  Render with a bass boost, and play a render as it is made:\n\n"
         "    $ fernlow2-render --bass 0.8 song.wav song-warm.wav\n"
         "    $ fernlow2-render --container wav --treble 0.6 song.flac - | aplay\n\n"
         "  Change one setting of a preset and save it back:\n\n"
         "    $ fernlow2-render --load-state warm.fxp --mid 0.4 --save-state warm.fxp\n\n"
         "  Draw the preset's response at a song's sample rate:\n\n"
         "    $ fernlow2-render --load-state warm.fxp --response warm.png song.wav\n\n"
         "  Another plug-in's parameters and the options that set them:\n\n"
         "    $ fernlow2-render --plugin other.so --info\n"
         "\nExit status:\n"
         "  0 done, 2 bad command line, 3 bad input or state file, 4 unusable plug-in,\n"
         "  5 output not writable, 1 anything else (no thread, standard output not\n"
         "  writable, out of memory). A failed run leaves no output file behind.\n"
         "\nEnvironment:\n"
         "  TMPDIR                 where a streamed output and a piped input wait (/tmp)\n"
         "  FERNLOW2_FRAME_LOOP    plain, sse2 or avx: the processing loop Fernlow2 uses\n"
         "                         (by default the fastest the processor has)\n"
         "\nSee also:\n"
         "  sox(1), aplay(1), flac(1)\n";
    return s;
}

}  // namespace render
