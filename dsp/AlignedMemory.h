// Zero-filled memory at an alignment calloc does not promise (the loop workspace's 32 bytes), for
// the editions' instances. Only calloc and free are called, which the Windows runtime supplies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Null when calloc fails. The address calloc gave is kept just below the block, for freeAligned.
inline void* callocAligned(size_t size, size_t alignment) noexcept
{
    const size_t room = alignment + sizeof(void*);
    if (size > SIZE_MAX - room) return nullptr;
    void* raw = std::calloc(1, size + room);
    if (raw == nullptr) return nullptr;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(raw) + room) & ~(uintptr_t{alignment} - 1);
    static_cast<void**>(reinterpret_cast<void*>(start))[-1] = raw;
    return reinterpret_cast<void*>(start);
}

// Memory from callocAligned, or null.
inline void freeAligned(void* block) noexcept
{
    if (block != nullptr) std::free(static_cast<void**>(block)[-1]);
}
