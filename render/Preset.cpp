#include "Preset.h"

#include "Errors.h"
#include "Files.h"
#include "Params.h"
#include "Plugin.h"

#include <cstring>

namespace render {

namespace {

constexpr int32_t kChunkMagic = fourCharCode('C', 'c', 'n', 'K');
constexpr int32_t kProgramOfChunk = fourCharCode('F', 'P', 'C', 'h');
constexpr int32_t kProgramOfParams = fourCharCode('F', 'x', 'C', 'k');
constexpr int32_t kBankOfChunk = fourCharCode('F', 'B', 'C', 'h');
constexpr int32_t kBankOfParams = fourCharCode('F', 'x', 'B', 'k');
constexpr size_t kNameRoom = 28;
constexpr size_t kHeaderSize = 56;  // up to the program name's end; chunk size or values follow
constexpr size_t kMaxStateSize = 64u << 20;

void putBig(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

uint32_t getBig(const std::vector<uint8_t>& in, size_t at)
{
    return (uint32_t(in[at]) << 24) | (uint32_t(in[at + 1]) << 16) | (uint32_t(in[at + 2]) << 8) | in[at + 3];
}

}  // namespace

bool isFxpPath(const std::string& path) { return extensionOf(path) == "fxp"; }

std::vector<uint8_t> encodeFxp(const Program& p)
{
    std::vector<uint8_t> out;
    const size_t body = p.isChunk ? 4 + p.chunk.size() : 4 * p.values.size();
    putBig(out, static_cast<uint32_t>(kChunkMagic));
    putBig(out, static_cast<uint32_t>(kHeaderSize - 8 + body));  // bytes after this field
    putBig(out, static_cast<uint32_t>(p.isChunk ? kProgramOfChunk : kProgramOfParams));
    putBig(out, 1);  // format version
    putBig(out, static_cast<uint32_t>(p.pluginId));
    putBig(out, static_cast<uint32_t>(p.pluginVersion));
    putBig(out, static_cast<uint32_t>(p.isChunk ? p.numParams : int32_t(p.values.size())));
    char name[kNameRoom] = {};
    std::strncpy(name, p.name.c_str(), kNameRoom - 1);
    out.insert(out.end(), name, name + kNameRoom);
    if (p.isChunk) {
        putBig(out, static_cast<uint32_t>(p.chunk.size()));
        out.insert(out.end(), p.chunk.begin(), p.chunk.end());
    } else {
        for (float v : p.values) {
            uint32_t bits;
            std::memcpy(&bits, &v, 4);
            putBig(out, bits);
        }
    }
    return out;
}

Program decodeFxp(const std::vector<uint8_t>& in, const std::string& what)
{
    auto bad = [&](const std::string& why) { return Failure(kExitInput, what + " is not a usable preset: " + why); };
    if (in.size() < 8 || static_cast<int32_t>(getBig(in, 0)) != kChunkMagic)
        throw bad("it does not start with 'CcnK'");
    if (in.size() < kHeaderSize)
        throw bad("it is cut short");
    const int32_t kind = static_cast<int32_t>(getBig(in, 8));
    if (kind == kBankOfChunk || kind == kBankOfParams)
        throw bad("it is a bank of programs (.fxb), not a single program");
    if (kind != kProgramOfChunk && kind != kProgramOfParams)
        throw bad("unknown preset kind '" + fourCharText(kind) + "'");
    const uint64_t declared = getBig(in, 4);
    if (declared + 8 > in.size())
        throw bad("it is cut short (" + std::to_string(in.size()) + " bytes, header says " +
                  std::to_string(declared + 8) + ")");

    Program p;
    p.pluginId = static_cast<int32_t>(getBig(in, 16));
    p.pluginVersion = static_cast<int32_t>(getBig(in, 20));
    p.numParams = static_cast<int32_t>(getBig(in, 24));
    const char* name = reinterpret_cast<const char*>(&in[28]);
    p.name.assign(name, strnlen(name, kNameRoom));
    p.isChunk = kind == kProgramOfChunk;
    const size_t end = static_cast<size_t>(declared + 8);
    if (p.isChunk) {
        if (end < kHeaderSize + 4)
            throw bad("it is cut short");
        const uint64_t size = getBig(in, kHeaderSize);
        if (kHeaderSize + 4 + size > end)
            throw bad("its chunk runs past the end of the file");
        p.chunk.assign(in.begin() + kHeaderSize + 4, in.begin() + static_cast<long>(kHeaderSize + 4 + size));
    } else {
        if (p.numParams < 0 || kHeaderSize + 4 * uint64_t(p.numParams) > end)
            throw bad("its parameter values run past the end of the file");
        for (int32_t i = 0; i < p.numParams; ++i) {
            const uint32_t bits = getBig(in, kHeaderSize + 4 * size_t(i));
            float v;
            std::memcpy(&v, &bits, 4);
            p.values.push_back(v);
        }
    }
    return p;
}

// Fernlow2 ignores a chunk of the wrong size and keeps its settings, so a render would run
// with settings other than the file's; other plug-ins' chunks may be of any size.
void checkChunkSize(const PluginInstance& plugin, const std::vector<uint8_t>& chunk, const std::string& what)
{
    if (!isFernlow2(plugin))
        return;
    const size_t expected = plugin.getChunk().size();
    if (chunk.size() != expected)
        throw Failure(kExitInput, what + " holds " + std::to_string(chunk.size()) + " bytes of state; " +
                                      plugin.effectName() + "'s state chunk is " + std::to_string(expected));
}

void loadState(PluginInstance& plugin, const std::string& path)
{
    const std::vector<uint8_t> bytes = readWholeFile(path, "state file", kMaxStateSize);
    const std::string what = "state file '" + path + "'";
    if (!isFxpPath(path)) {
        if (bytes.empty())
            throw Failure(kExitInput, what + " is empty");
        if (!plugin.programsAreChunks())
            throw Failure(kExitInput, what + ": this plug-in takes no state chunks; use a .fxp preset");
        checkChunkSize(plugin, bytes, what);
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
        checkChunkSize(plugin, p.chunk, what);
        plugin.setChunk(p.chunk);
    } else {
        if (static_cast<int>(p.values.size()) != e->numParams)
            throw Failure(kExitInput, what + " has " + std::to_string(p.values.size()) +
                                          " parameter values; the plug-in has " + std::to_string(e->numParams));
        // The command line's rule: a number from 0 to 1, checked before any is applied.
        for (size_t i = 0; i < p.values.size(); ++i)
            if (!(p.values[i] >= 0.0f && p.values[i] <= 1.0f))
                throw Failure(kExitInput, what + ": parameter " + std::to_string(i) + " is " +
                                              std::to_string(p.values[i]) + "; parameter values go from 0 to 1");
        for (size_t i = 0; i < p.values.size(); ++i)
            plugin.setParam(static_cast<int>(i), p.values[i]);
    }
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
        if (!plugin.programsAreChunks())
            throw Failure(kExitUsage, "this plug-in has no state chunk; save a .fxp preset instead");
        bytes = plugin.getChunk();
    }
    return bytes;
}

}  // namespace render
