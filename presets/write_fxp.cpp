// Writes the factory presets as .fxp files, the form VST 2.4 hosts import, with the renderer's
// own preset writer.
//   fernlow2-fxp-presets <folder>    writes <slug>.fxp for each preset
//   fernlow2-fxp-presets --list      prints "<slug> <value>..." for each, for the tests
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FactoryPresets.h"
#include "Preset.h"

namespace {

using namespace fernlow2;

// The plug-in's state chunk: the five values as little-endian 32-bit floats.
std::vector<uint8_t> chunkOf(const FactoryPreset& preset)
{
    std::vector<uint8_t> chunk;
    for (float v : preset.values) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        for (int shift = 0; shift < 32; shift += 8) chunk.push_back(static_cast<uint8_t>(bits >> shift));
    }
    return chunk;
}

bool write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fernlow2-fxp-presets <folder> | --list\n");
        return 2;
    }
    const bool list = std::strcmp(argv[1], "--list") == 0;
    for (const FactoryPreset& preset : kFactoryPresets) {
        if (list) {
            std::printf("%s", preset.slug);
            for (float v : preset.values) std::printf(" %.9g", static_cast<double>(v));
            std::printf("\n");
            continue;
        }
        render::Program program;
        program.pluginId = kUniqueID;
        program.pluginVersion = kVendorVersion;
        program.numParams = kNumParams;
        program.name = preset.name;
        program.chunk = chunkOf(preset);
        if (!write(std::string(argv[1]) + "/" + preset.slug + ".fxp", render::encodeFxp(program))) return 1;
    }
    return 0;
}
