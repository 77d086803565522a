// The preset reader on bytes from anywhere: it refuses with a message or decodes, and what it
// decodes encodes back to a preset that decodes the same.
#include "Errors.h"
#include "Preset.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    render::Program p;
    try {
        p = render::decodeFxp(bytes, "preset");
    } catch (const render::Failure& f) {
        if (f.code() != render::kExitInput)
            std::abort();
        return 0;
    }
    const render::Program again = render::decodeFxp(render::encodeFxp(p), "preset");
    const bool same = again.pluginId == p.pluginId && again.pluginVersion == p.pluginVersion &&
                      again.isChunk == p.isChunk && again.chunk == p.chunk &&
                      again.values.size() == p.values.size() &&
                      (p.values.empty() || std::memcmp(again.values.data(), p.values.data(), 4 * p.values.size()) == 0) &&
                      p.name.compare(0, 27, again.name) == 0;
    if (!same)
        std::abort();
    return 0;
}
