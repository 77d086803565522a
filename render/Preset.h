// Saved settings: the plug-in's raw state chunk, or a program preset file (.fxp) that
// workstations import and export.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace render {

class PluginInstance;

// A program as a preset file holds it: either an opaque chunk or plain parameter values.
struct Program {
    int32_t pluginId = 0;
    int32_t pluginVersion = 0;
    int32_t numParams = 0;
    std::string name;
    bool isChunk = true;
    std::vector<uint8_t> chunk;  // when isChunk
    std::vector<float> values;   // otherwise
};

std::vector<uint8_t> encodeFxp(const Program& program);
// Throws Failure(kExitInput) naming what is wrong with the file; `what` names it in messages.
Program decodeFxp(const std::vector<uint8_t>& bytes, const std::string& what);

bool isFxpPath(const std::string& path);

// Loads a state file into the instance (a .fxp by extension, else a raw chunk).
void loadState(PluginInstance& plugin, const std::string& path);
// The instance's settings as saved the same way, by the path's extension.
std::vector<uint8_t> stateBytes(const PluginInstance& plugin, const std::string& path);

}  // namespace render
