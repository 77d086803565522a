// The saved state of every edition: the five parameter values as little-endian 32-bit floats, in
// index order, the VST 2.4 edition's chunk byte for byte.
#pragma once

#include <cstdint>
#include <cstring>

#include "Equaliser.h"
#include "Fernlow2Meta.h"

namespace edition {

static_assert(sizeof(Parameters) == fernlow2::kChunkSize, "the chunk is the parameters' floats in order");

inline void writeChunk(const Parameters& p, uint8_t (&chunk)[fernlow2::kChunkSize]) noexcept
{
    std::memcpy(chunk, &p, sizeof chunk);  // every target is little-endian
}

// As the VST 2.4 edition's setChunk, values outside [0, 1] are clamped; unlike it (and as the
// VST3 edition), a chunk with a value that is not a finite number is refused: false, p untouched.
inline bool readChunk(const uint8_t (&chunk)[fernlow2::kChunkSize], Parameters& p) noexcept
{
    float values[fernlow2::kNumParams];
    std::memcpy(values, chunk, sizeof values);
    for (float& v : values) {
        if (!(v == v && v - v == 0.f)) return false;
        v = v < 0.f ? 0.f : v > 1.f ? 1.f : v;
    }
    p = {values[0], values[1], values[2], values[3], values[4]};
    return true;
}

}  // namespace edition
