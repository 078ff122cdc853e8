// A pthread_create that refuses (EAGAIN, as near `ulimit -u` or under a tight
// `ulimit -v`) once it has granted a given number of threads: preloaded into
// a program with QUARNEL_SHIM_THREADS=N in its environment, or linked into a
// test that calls ShimGrantThreads. Every other call goes to the real one.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

std::atomic<long> granted{-1};   // threads still granted; -1: no limit

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

}  // namespace

extern "C" void ShimGrantThreads(long n) { granted = n; }

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*run)(void*), void* arg)
{
    static const bool fromEnvironment = [] {
        if (const char* n = std::getenv("QUARNEL_SHIM_THREADS"))
            granted = std::atol(n);
        return true;
    }();
    (void)fromEnvironment;
    for (long left = granted.load(); left >= 0;) {
        if (left == 0)
            return EAGAIN;
        if (granted.compare_exchange_weak(left, left - 1))
            break;
    }
    static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    return real(thread, attr, run, arg);
}
