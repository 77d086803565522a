#include "DefaultPlugin.h"

#include <unistd.h>

#include <climits>

#ifndef FERNLOW2_DEFAULT_PLUGIN
#define FERNLOW2_DEFAULT_PLUGIN ""
#endif

namespace render {
namespace {

// lib/vst/Fernlow2<bits>.so under the directory above the one holding the running executable,
// symbolic links resolved; empty when the executable's path cannot be read.
std::string installedPath()
{
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0 || n >= ssize_t(sizeof exe - 1))  // none, or perhaps cut short
        return {};
    const std::string path(exe, size_t(n));
    const size_t name = path.rfind('/');
    if (name == std::string::npos || name == 0)
        return {};
    const size_t bin = path.rfind('/', name - 1);
    if (bin == std::string::npos)
        return {};
    return path.substr(0, bin) + (sizeof(void*) == 8 ? "/lib/vst/Fernlow264.so" : "/lib/vst/Fernlow232.so");
}

}  // namespace

std::string defaultPluginPath()
{
    const std::string installed = installedPath();
    if (!installed.empty() && access(installed.c_str(), F_OK) == 0)
        return installed;
    const std::string built = FERNLOW2_DEFAULT_PLUGIN;
    if (!built.empty() && access(built.c_str(), F_OK) == 0)
        return built;
    return {};
}

}  // namespace render
