// Bounded text copies into host buffers. With a limit N, at most N characters are copied, the
// rest of the first N bytes are zeroed and byte N is a terminating zero: N + 1 bytes are written.
#pragma once

#include <cstddef>

inline char* vst_strncpy(char* dst, const char* src, size_t maxLen)
{
    size_t i = 0;
    for (; i < maxLen && src[i] != 0; ++i) dst[i] = src[i];
    for (; i <= maxLen; ++i) dst[i] = 0;
    return dst;
}

// Appends src while the text is shorter than maxLen; byte maxLen is always a terminating zero.
inline char* vst_strncat(char* dst, const char* src, size_t maxLen)
{
    size_t length = 0;
    while (length < maxLen && dst[length] != 0) ++length;
    for (size_t i = 0; length < maxLen && src[i] != 0; ++i) dst[length++] = src[i];
    dst[length] = 0;
    dst[maxLen] = 0;
    return dst;
}

// Whole strings, byte by byte: case matters, nothing is trimmed.
inline bool vst_strequal(const char* a, const char* b)
{
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}
