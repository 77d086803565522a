// Prints where the renderer would look for the plug-in, for check_default_plugin.sh.
#include "DefaultPlugin.h"

#include <cstdio>

int main()
{
    std::printf("%s\n", render::defaultPluginPath().c_str());
    return 0;
}
