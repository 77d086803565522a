// Writes the bundle's manifest.ttl, plug-in description and factory presets from the metadata
// headers, so that the URI, names, symbols, defaults and presets are written down once, in C++.
//   fernlow2-lv2-ttl <bundle-folder> <binary-file-name>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FactoryPresets.h"
#include "Fernlow2Meta.h"
#include "Lv2Ports.h"

namespace {

using namespace fernlow2;
using namespace fernlow2::lv2;

// Quotes text as a Turtle string, putting a backslash before each quote and backslash: a"b becomes
// "a\"b". Line breaks pass through as they are, and a string in single quote marks cannot hold
// them, so names must stay on one line.
std::string literal(const char* text)
{
    std::string out = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '"' || *c == '\\') out += '\\';
        out += *c;
    }
    return out + "\"";
}

// The text goes in unescaped and must already be a valid URI. A bare file name is a relative one,
// which resolves against the folder of the Turtle file it stands in.
std::string uri(const std::string& text)
{
    return "<" + text + ">";
}

// The shortest decimal that reads back as the same float, with a point so Turtle takes it as a
// number with a fraction rather than an integer.
std::string decimal(float value)
{
    char text[32];
    // Nine significant digits are enough to bring back any finite float, so the loop needs no
    // failure case. For 0.1f the first pass prints 0.1, which already reads back equal.
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    std::string out = text;
    // 1.0f prints as 1 and becomes 1.0, while 0.5 stays as it is. Text with an exponent, such as
    // 1e-05, is already a Turtle double.
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

// The manifest points at this name and main writes under it, so both must use the constant.
constexpr const char* kPresetsFile = "presets.ttl";

// The manifest and the presets file must name a preset by the same URI, or its values would not
// belong to the preset that is listed.
std::string presetUri(const FactoryPreset& preset)
{
    return std::string(kLv2Uri) + kLv2PresetInfix + preset.slug;
}

std::string manifest(const std::string& binary)
{
    std::string t = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                    "\n" +
                    uri(kLv2Uri) + "\n    a lv2:Plugin ;\n    lv2:binary " + uri(binary) + " ;\n    rdfs:seeAlso " +
                    uri(kDescriptionFile) + " .\n";
    // Hosts list a plug-in's presets from the manifest alone; their values are read on loading.
    for (const FactoryPreset& preset : kFactoryPresets)
        t += "\n" + uri(presetUri(preset)) + "\n    a pset:Preset ;\n    lv2:appliesTo " + uri(kLv2Uri) +
             " ;\n    rdfs:seeAlso " + uri(kPresetsFile) + " .\n";
    return t;
}

std::string presets()
{
    std::string t = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
    for (const FactoryPreset& preset : kFactoryPresets) {
        t += "\n" + uri(presetUri(preset)) + "\n    a pset:Preset ;\n    lv2:appliesTo " + uri(kLv2Uri) +
             " ;\n    rdfs:label " + literal(preset.name) + " ;\n    lv2:port ";
        // The entry with index 0 opens the port list and the others continue it after a comma, so
        // that entry must come first in kParameters. The same index picks the value out of the
        // preset.
        for (const ParameterInfo& p : kParameters)
            t += std::string(p.index == 0 ? "[\n" : " , [\n") + "        lv2:symbol " + literal(p.symbol) +
                 " ;\n        pset:value " + decimal(preset.values[p.index]) + "\n    ]";
        t += " .\n";
    }
    return t;
}

// The group definitions, the plug-in's main input and output, and the audio ports all refer to a
// group through this URI, so it is built in one place.
std::string group(bool input)
{
    return std::string(kLv2Uri) + (input ? ":in" : ":out");
}

std::string description()
{
    std::string t =
        "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
        "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
        "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
        "\n";
    for (bool input : {true, false}) {
        t += uri(group(input)) + "\n    a pg:StereoGroup , " + (input ? "pg:InputGroup" : "pg:OutputGroup") +
             " ;\n    lv2:name " + literal(input ? "Input" : "Output") + " ;\n    lv2:symbol " +
             literal(input ? "in" : "out");
        // The output group names the input group as the one its signal comes from.
        if (!input) t += " ;\n    pg:source " + uri(group(true));
        t += " .\n\n";
    }
    t += uri(kLv2Uri) + "\n    a lv2:Plugin , lv2:EQPlugin , doap:Project ;\n    doap:name " + literal(kEffectName) +
         " ;\n    doap:license <http://opensource.org/licenses/MIT> ;\n    doap:maintainer [\n        foaf:name " +
         literal(kVendor) +
         "\n    ] ;\n    lv2:optionalFeature lv2:hardRTCapable ;\n    pg:mainInput " + uri(group(true)) +
         " ;\n    pg:mainOutput " + uri(group(false)) + " ;\n    lv2:port ";
    std::string ports;
    // The first port opens the list and later ones follow a comma. Each body ends with a semicolon
    // and a line break, which Turtle accepts before the closing bracket.
    auto add = [&ports](const std::string& port) { ports += (ports.empty() ? "[\n" : " , [\n") + port + "    ]"; };
    for (const ParameterInfo& p : kParameters) {
        add("        a lv2:InputPort , lv2:ControlPort ;\n        lv2:index " + std::to_string(p.index) +
            " ;\n        lv2:symbol " + literal(p.symbol) + " ;\n        lv2:name " + literal(p.title) +
            " ;\n        lv2:default " + decimal(p.defaultValue) +
            " ;\n        lv2:minimum 0.0 ;\n        lv2:maximum 1.0 ;\n");
    }
    for (const AudioPortInfo& a : kAudioPorts) {
        add(std::string("        a ") + (a.input ? "lv2:InputPort" : "lv2:OutputPort") +
            " , lv2:AudioPort ;\n        lv2:index " + std::to_string(a.index) + " ;\n        lv2:symbol " +
            literal(a.symbol) + " ;\n        lv2:name " + literal(a.name) + " ;\n        pg:group " +
            uri(group(a.input)) + " ;\n        lv2:designation " + (a.left ? "pg:left" : "pg:right") + " ;\n");
    }
    // The limits here are written as plain integers, to go with the lv2:integer property; the
    // controls' limits carry a decimal point.
    add("        a lv2:OutputPort , lv2:ControlPort ;\n        lv2:index " + std::to_string(kLatency) +
        " ;\n        lv2:symbol " + literal(kLatencySymbol) + " ;\n        lv2:name " + literal(kLatencyName) +
        " ;\n        lv2:designation lv2:latency ;\n        lv2:portProperty lv2:reportsLatency , lv2:integer ;\n"
        "        units:unit units:frame ;\n        lv2:minimum 0 ;\n        lv2:maximum " +
        std::to_string(kMaxLatency) + " ;\n");
    return t + ports + " .\n";
}

bool writeFile(const std::string& path, const std::string& text)
{
    // Binary mode keeps the line ends as written on every platform.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // own result counts too, because buffered text may reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    // Exit status 2 means wrong usage, and 1 means that a file could not be written.
    if (argc != 3) {
        std::fprintf(stderr, "usage: fernlow2-lv2-ttl <bundle-folder> <binary-file-name>\n");
        return 2;
    }
    const std::string folder = argv[1];
    // The first failure stops the chain and leaves the files already written in place. The folder
    // must exist, since fopen does not create it.
    return writeFile(folder + "/manifest.ttl", manifest(argv[2])) &&
                   writeFile(folder + "/" + kDescriptionFile, description()) &&
                   writeFile(folder + "/" + kPresetsFile, presets())
               ? 0
               : 1;
}
