// The renderer's way into a VST3 bundle: the bundle's audio effect behind an AEffect record, so
// that everything the renderer does with a VST 2.4 library (parameters, chunks, precision,
// blocks) reaches the VST3 edition unchanged. Parameters go to the controller and, as a host
// sends them, in the next block's queues; the chunk is the component state.
#pragma once

#include <string>

#include "Vst2Host.h"

namespace render {

// A bundle folder, or a binary with the .vst3 extension.
bool isVst3Path(const std::string& path);

// Loads the bundle for this process and returns the entry point of its records; null, with the
// reason in *error, when it holds no audio effect this host can load.
host::EntryProc openVst3(const std::string& path, std::string* error);

}  // namespace render
