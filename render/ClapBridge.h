// The renderer drives every plug-in through an AEffect record. A CLAP library gets one too: this
// bridge puts the library's first plug-in behind a VST 2.4 entry point, so that the rest of the
// renderer needs no second way of hosting.
#pragma once

#include <string>

#include "Vst2Host.h"

namespace render {

// The entry point for the first plug-in of the CLAP library at this path, which stays loaded for
// the process's life; null (with the reason in `error`) when the file is no CLAP library.
host::EntryProc clapBridgeEntry(const std::string& path, std::string& error);

}  // namespace render
