// Preloaded into the renderer to play a hostile system, as FERNLOW2_SHIM asks:
//   threads     no thread can be started (as under an address-space or process limit)
//   no-tmpfile  the file systems have no unnamed files (O_TMPFILE fails as on some of them)
// and FERNLOW2_SHIM_FSIZE=N limits the files written to N bytes (SIGXFSZ beyond), without core files.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

namespace {

// The match is by substring, so one variable can ask for several faults: "threads,no-tmpfile"
// turns on both. With the variable unset every answer is false and the wrappers below just pass
// calls through.
bool asked(const char* what)
{
    const char* shim = getenv("FERNLOW2_SHIM");
    return shim && strstr(shim, what);
}

// Sets errno itself on refusal, since the open wrappers then only return -1.
bool refusedTmpfile(int flags)
{
#ifdef O_TMPFILE
    // On Linux O_TMPFILE contains the O_DIRECTORY bit, so the whole mask has to match. A plain
    // non-zero test would also refuse the opening of ordinary folders.
    if ((flags & O_TMPFILE) == O_TMPFILE && asked("no-tmpfile")) {
        errno = EOPNOTSUPP;
        return true;
    }
#endif
    return false;
}

// Finds the definition that comes after this library in the search order. Calling the function by
// its own name from a wrapper would come straight back to the wrapper and recurse without end.
template <typename Real>
Real next(const char* name)
{
    return reinterpret_cast<Real>(dlsym(RTLD_NEXT, name));
}

// Runs while the library is loaded, before the renderer's main, so the limits hold from its first
// write.
__attribute__((constructor)) void limitFiles()
{
    if (const char* size = getenv("FERNLOW2_SHIM_FSIZE")) {
        // The default action of SIGXFSZ dumps core, hence the zero limit before the file size is
        // capped.
        const rlimit none = {0, 0};
        setrlimit(RLIMIT_CORE, &none);
        const rlimit files = {rlim_t(atol(size)), RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &files);
    }
}

}  // namespace

extern "C" {

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg)
{
    // Thread functions return the error number and leave errno alone, unlike the open family
    // below.
    if (asked("threads"))
        return EAGAIN;
    using Real = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    return next<Real>("pthread_create")(thread, attr, start, arg);
}

// The name is also turned into a string, so each wrapper looks up its own namesake. Refusal comes
// before the real call, so nothing is created.
#define FERNLOW2_SHIM_OPEN(name)                                                     \
    int name(const char* path, int flags, ...)                                       \
    {                                                                                \
        va_list list;                                                                \
        va_start(list, flags);                                                       \
        const mode_t mode = va_arg(list, mode_t);                                    \
        va_end(list);                                                                \
        if (refusedTmpfile(flags))                                                   \
            return -1;                                                               \
        return next<int (*)(const char*, int, ...)>(#name)(path, flags, mode);       \
    }
// The same with a folder descriptor in front, for callers that open relative to one.
#define FERNLOW2_SHIM_OPENAT(name)                                                   \
    int name(int folder, const char* path, int flags, ...)                           \
    {                                                                                \
        va_list list;                                                                \
        va_start(list, flags);                                                       \
        const mode_t mode = va_arg(list, mode_t);                                    \
        va_end(list);                                                                \
        if (refusedTmpfile(flags))                                                   \
            return -1;                                                               \
        return next<int (*)(int, const char*, int, ...)>(#name)(folder, path, flags, mode); \
    }
FERNLOW2_SHIM_OPEN(open)
FERNLOW2_SHIM_OPEN(open64)
FERNLOW2_SHIM_OPENAT(openat)
FERNLOW2_SHIM_OPENAT(openat64)

}  // extern "C"
