#pragma once
// Timing for the format benchmarks. Other processes share the machine, so
// each figure is the fastest of a few rounds, the round least disturbed, and
// time is the CPU time of the thread: time spent waiting for a processor
// does not count.

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <vector>

namespace quenzo::bench {

inline double megabytes(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

inline double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs `make(out)` `rounds` times into a fresh result vector each time; the
// results of the fastest round are kept in `kept` (earlier results are
// released outside the timed part). Returns the fastest time in seconds.
template <class Result, class Make>
double fastest_round(int rounds, std::size_t size, std::vector<Result>& kept, Make&& make) {
    double best = 0;
    for (int round = 0; round < rounds; ++round) {
        std::vector<Result> out;
        out.reserve(size);
        double start = thread_seconds();
        make(out);
        double seconds = thread_seconds() - start;
        if (round == 0 || seconds < best) {
            best = seconds;
            kept = std::move(out);
        }
    }
    return best;
}

inline void print_rate(const char* what, double seconds, int count, std::size_t bytes) {
    std::printf("%s %.3f s, %.0f pages/s, %.1f MB/s\n", what, seconds, count / seconds,
                megabytes(bytes) / seconds);
}

}  // namespace quenzo::bench
