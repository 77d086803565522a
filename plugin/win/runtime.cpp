// The C and C++ runtime services the plug-in DLL uses, over kernel32 alone, and the DLL entry
// point. Linked only into the Windows plug-in, which is built without any C library so that it
// imports nothing but KERNEL32.dll. Built with -fno-builtin and without loop-to-call rewriting,
// so that memset and memcpy here do not turn into calls of themselves.
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "crt_math.h"

namespace {

uint32_t randState = 1;

typedef void (*Constructor)();
}  // namespace

// Laid out by the linker: a -1 marker, the static constructors, a null terminator.
extern "C" Constructor __CTOR_LIST__[];

extern "C" {

BOOL WINAPI DllMainCRTStartup(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        // Run in reverse, as the usual runtime does: later objects may rely on earlier ones.
        int count = 0;
        while (__CTOR_LIST__[count + 1] != nullptr) ++count;
        for (int i = count; i >= 1; --i) __CTOR_LIST__[i]();
    }
    return TRUE;
}

void* malloc(size_t size)
{
    return HeapAlloc(GetProcessHeap(), 0, size != 0 ? size : 1);
}

void* calloc(size_t count, size_t size)
{
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    const size_t total = count * size;
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, total != 0 ? total : 1);
}

void free(void* p)
{
    if (p != nullptr) HeapFree(GetProcessHeap(), 0, p);
}

void* memset(void* dst, int value, size_t n)
{
    unsigned char* d = static_cast<unsigned char*>(dst);
    for (size_t i = 0; i < n; ++i) d[i] = static_cast<unsigned char>(value);
    return dst;
}

void* memcpy(void* dst, const void* src, size_t n)
{
    unsigned char* d = static_cast<unsigned char*>(dst);
    const unsigned char* s = static_cast<const unsigned char*>(src);
    for (size_t i = 0; i < n; ++i) d[i] = s[i];
    return dst;
}

void* memmove(void* dst, const void* src, size_t n)
{
    unsigned char* d = static_cast<unsigned char*>(dst);
    const unsigned char* s = static_cast<const unsigned char*>(src);
    if (d < s) {
        for (size_t i = 0; i < n; ++i) d[i] = s[i];
    } else {
        for (size_t i = n; i > 0; --i) d[i - 1] = s[i - 1];
    }
    return dst;
}

// One generator for the whole DLL, as in the C library; the plug-in never seeds it. Each draw is
// one atomic step: hosts may create instances on several threads at once.
int rand()
{
    uint32_t before = __atomic_load_n(&randState, __ATOMIC_RELAXED);
    uint32_t after;
    int drawn;
    do {
        after = before;
        drawn = crt::randStep(after);
    } while (!__atomic_compare_exchange_n(&randState, &before, after, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED));
    return drawn;
}

double floor(double x)
{
    return crt::floor(x);
}

double fmod(double x, double y)
{
    return crt::fmod(x, y);
}

// A class with pure virtual methods puts this in its vtable; it is never reached.
void __cxa_pure_virtual()
{
    __builtin_trap();
}

}  // extern "C"

// Virtual destructors refer to the global operator delete even where instances are released by
// other means; memory handed to it comes from malloc or calloc above.
void operator delete(void* p) noexcept
{
    free(p);
}

void operator delete(void* p, size_t) noexcept
{
    free(p);
}
