// The renderer's command line. One table of options drives both the parsing and --help.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace render {

// A parameter setting as the user wrote it; resolved against the plug-in's own parameter
// list once the library is loaded, since names are only known then.
struct ParamSetting {
    std::string key;        // a parameter name as typed, or an index in decimal
    std::string valueText;  // checked with the name, so a mistyped option is named as such
    std::string origin;     // the option as written, for messages
    bool byOption;          // --NAME VALUE rather than --param NAME=VALUE
};

enum class Precision { Auto, Single, Double };
enum class DelayMode { Auto, Fixed };
// Integer outputs: TPDF dither on the samples that fall between the output's steps (Auto), on
// all of them, or plain rounding.
enum class Dither { Auto, None, Tpdf };

// The file name that stands for standard input or output.
constexpr const char* kStdStream = "-";

struct Options {
    std::string pluginPath;  // empty: the installed Fernlow2 library, else the one this build made
    std::string input, output;  // an input without an output: --info or --response at its rate
    std::vector<ParamSetting> params;
    std::string loadState, saveState;
    std::string responsePath;
    Precision precision = Precision::Auto;
    int blockSize = 1024;
    std::optional<double> sampleRate;  // for --response and --info without an input file
    std::string encoding;              // output sample format; empty keeps the input's
    std::string container;             // output container; empty: by the output's extension
    DelayMode delayMode = DelayMode::Auto;
    long delayFrames = 0;              // with DelayMode::Fixed
    Dither dither = Dither::Auto;
    bool force = false;
    bool info = false;
    bool quiet = false;
    bool timing = false;
    bool help = false;
    bool version = false;
    std::optional<unsigned> srandSeed;  // tests only: makes the plug-in's noise seeds known
    std::set<std::string> given;        // the options used, by long name, for checking
    std::vector<std::string> warnings;  // options that do nothing in this run
};

// Throws Failure(kExitUsage) naming the offending argument or a contradiction; an option that
// does nothing in this run is only warned of.
Options parseOptions(int argc, char** argv);

// Strict decimal number: the whole text must be a finite number.
bool parseNumber(const std::string& text, double& value);

std::string usageText();

}  // namespace render
