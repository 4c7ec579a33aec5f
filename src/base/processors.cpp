/*
 * Counts the processors in the calling thread's affinity mask, falling back to the machine's
 * count, then to 1.
 */
#include "base/processors.h"

#include <sched.h>

#include <thread>

namespace quenzo {

unsigned usable_processors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return static_cast<unsigned>(CPU_COUNT(&allowed));
    const unsigned machine = std::thread::hardware_concurrency();
    return machine ? machine : 1;
}

}  // namespace quenzo
