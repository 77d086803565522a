// Parameters as the user names them on the command line.
#pragma once

#include "Options.h"

#include <string>
#include <vector>

namespace render {

class PluginInstance;

// Whether the loaded plug-in is Fernlow2, whose parameters the renderer knows by name.
bool isFernlow2(const PluginInstance& plugin);

// The option names of the plug-in's parameters: its own names in lower case with blanks as
// dashes, and for Fernlow2, whose two crossovers are both called "x", the names of its controls.
std::vector<std::string> parameterOptionNames(const PluginInstance& plugin);

// Applies the settings in order. Throws Failure(kExitUsage) for an unknown or ambiguous name,
// an index out of range or a value that is not a number from 0 to 1; nothing is applied then.
void applyParameters(PluginInstance& plugin, const std::vector<ParamSetting>& settings);

}  // namespace render
