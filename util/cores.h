// How many processors this process may run on.
#pragma once

#include <sched.h>

// The processors the process's affinity allows, at least 1.
inline int CoresAvailable()
{
#if defined(__EMSCRIPTEN__)
    // WebAssembly without shared memory runs one thread.
    return 1;
#else
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
#endif
}
