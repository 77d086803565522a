/*
 * Moves settings between a plug-in instance and the bytes of a state file. The path's extension
 * picks the form: .fxp goes through decodeFxp or encodeFxp, and anything else is the raw chunk.
 * loadState makes its checks before the first setChunk or setParam, so a file it rejects leaves
 * the instance's settings alone. stateBytes only reads the instance and hands the bytes back to
 * its caller.
 */
#include "Preset.h"

#include "Errors.h"
#include "Files.h"
#include "Params.h"
#include "Plugin.h"

#include <cstring>

namespace render {

namespace {

// 64 << 20 is 67,108,864 bytes, the limit given to readWholeFile for presets and raw chunks alike.
constexpr size_t kMaxStateSize = 64u << 20;

}  // namespace

// loadState and stateBytes both decide by this, so a file is read back in the form it was saved in
// as long as its extension stays the same.
bool isFxpPath(const std::string& path) { return extensionOf(path) == "fxp"; }

// Fernlow2 ignores a chunk of the wrong size and keeps its settings, so a render would run
// with settings other than the file's; other plug-ins' chunks may be of any size.
void checkChunkSize(const PluginInstance& plugin, const std::vector<uint8_t>& chunk, const std::string& what)
{
    if (!isFernlow2(plugin))
        return;
    // The expected size is taken from the instance's own current chunk, so no size needs to be
    // kept here.
    const size_t expected = plugin.getChunk().size();
    if (chunk.size() != expected)
        throw Failure(kExitInput, what + " holds " + std::to_string(chunk.size()) + " bytes of state; " +
                                      plugin.effectName() + "'s state chunk is " + std::to_string(expected));
}

namespace {

// The command line's rule: a number from 0 to 1, checked before any is applied.
void checkValues(const std::vector<float>& values, const std::string& what)
{
    // The range test is written as a negation because comparisons with NaN are false: NaN fails
    // both halves and is rejected, where "below 0 or above 1" would let it pass.
    for (size_t i = 0; i < values.size(); ++i)
        if (!(values[i] >= 0.0f && values[i] <= 1.0f))
            throw Failure(kExitInput, what + ": parameter " + std::to_string(i) + " is " + std::to_string(values[i]) +
                                          "; parameter values go from 0 to 1");
}

// Fernlow2's chunk is its parameter values as floats; a value that is not a number or out of
// range would reach the audio unchecked.
void checkChunk(const PluginInstance& plugin, const std::vector<uint8_t>& chunk, const std::string& what)
{
    checkChunkSize(plugin, chunk, what);
    if (!isFernlow2(plugin))
        return;
    std::vector<float> values(chunk.size() / sizeof(float));
    // Copied in the machine's own byte order, unlike the values in a .fxp, which decodeFxp reads
    // highest byte first.
    std::memcpy(values.data(), chunk.data(), values.size() * sizeof(float));
    checkValues(values, what);
}

}  // namespace

void loadState(PluginInstance& plugin, const std::string& path)
{
    const std::vector<uint8_t> bytes = readWholeFile(path, "state file", kMaxStateSize);
    const std::string what = "state file '" + path + "'";
    if (!isFxpPath(path)) {
        if (bytes.empty())
            throw Failure(kExitInput, what + " is empty");
        if (!plugin.programsAreChunks())
            throw Failure(kExitInput, what + ": this plug-in takes no state chunks; use a .fxp preset");
        // A raw chunk carries no plug-in ID, so for plug-ins other than Fernlow2 nothing here can
        // tell that it belongs to another one.
        checkChunk(plugin, bytes, what);
        plugin.setChunk(bytes);
        return;
    }
    const Program p = decodeFxp(bytes, what);
    const AEffect* e = plugin.effect();
    if (p.pluginId != e->uniqueID)
        throw Failure(kExitInput, what + " is for the plug-in '" + fourCharText(p.pluginId) + "', not '" +
                                      fourCharText(e->uniqueID) + "'");
    if (p.isChunk) {
        if (!plugin.programsAreChunks())
            throw Failure(kExitInput, what + " holds a state chunk, which this plug-in does not take");
        checkChunk(plugin, p.chunk, what);
        plugin.setChunk(p.chunk);
    } else {
        // The count must match exactly: fewer values would leave some parameters at their old
        // settings, and more would run past the last index.
        if (static_cast<int>(p.values.size()) != e->numParams)
            throw Failure(kExitInput, what + " has " + std::to_string(p.values.size()) +
                                          " parameter values; the plug-in has " + std::to_string(e->numParams));
        checkValues(p.values, what);
        for (size_t i = 0; i < p.values.size(); ++i)
            plugin.setParam(static_cast<int>(i), p.values[i]);
    }
    // Done after the settings, for both preset forms; a raw chunk has returned by now and sets no
    // name here.
    plugin.setProgramName(p.name);
}

std::vector<uint8_t> stateBytes(const PluginInstance& plugin, const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (isFxpPath(path)) {
        Program p;
        const AEffect* e = plugin.effect();
        p.pluginId = e->uniqueID;
        p.pluginVersion = e->version;
        // Recorded for chunk presets too, where encodeFxp has no values to count.
        p.numParams = e->numParams;
        p.name = plugin.programName();
        p.isChunk = plugin.programsAreChunks();
        if (p.isChunk) {
            p.chunk = plugin.getChunk();
        } else {
            for (int i = 0; i < e->numParams; ++i)
                p.values.push_back(plugin.getParam(i));
        }
        bytes = encodeFxp(p);
    } else {
        // A usage error rather than an input error, since it is the chosen file name that asks for
        // a chunk.
        if (!plugin.programsAreChunks())
            throw Failure(kExitUsage, "this plug-in has no state chunk; save a .fxp preset instead");
        bytes = plugin.getChunk();
    }
    return bytes;
}

}  // namespace render
