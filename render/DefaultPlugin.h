// Where the renderer finds the Fernlow2 library when no --plugin is given.
#pragma once

#include <string>

namespace render {

// The installed library, lib/vst/Fernlow2<bits>.so under the prefix the executable runs from
// (/usr/bin/fernlow2-render finds /usr/lib/vst/Fernlow264.so), else the one the build tree made.
// Empty when neither is there.
std::string defaultPluginPath();

}  // namespace render
