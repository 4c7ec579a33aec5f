#pragma once
// Wall and CPU time of a piece of work: on a busy machine the CPU time
// tells what one core needs.

#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace quenzo::bench {

inline double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

struct Timing {
    double wall;
    double cpu;
    std::string text() const {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.3f s (cpu %.3f s)", wall, cpu);
        return buffer;
    }
};

// The time of one run, or the mean of several.
template <class F>
Timing timed(F&& run, int rounds = 1) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds();
    for (int i = 0; i < rounds; ++i) run();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds,
            (cpu_seconds() - cpu_start) / rounds};
}

}  // namespace quenzo::bench
