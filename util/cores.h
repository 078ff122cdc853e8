// How many processors this process may run on.
#pragma once

#include <sched.h>

// The processors the process's affinity allows, at least 1.
inline int CoresAvailable()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
}
