#pragma once
// The cold start of the program as the user sees it: from the spawn of
// `quenzo --non-unique NOTEBOOK` to the first drawing into its window.
// Watched from outside, so the program needs no hook: an X client watches
// the root window for the first mapped top-level window, asks the X server
// for damage reports on it (the Damage extension) and takes the first
// report after which the window holds a picture (more than a few colours
// in a sample of its pixels; a cleared background does not count).

#include <map>
#include <string>

namespace quenzo::bench {

struct ColdStart {
    double wall_ms = 0;    // spawn to first drawn frame
    double map_ms = 0;     // spawn to the window's map
    double cpu_ms = 0;     // processor time of the program until then
    double rss_mb = 0;     // its resident memory then
    std::string title;     // its window title then
};

class ColdStartWatch {
public:
    ColdStartWatch();  // std::runtime_error without a display or Damage
    ~ColdStartWatch();
    ColdStartWatch(const ColdStartWatch&) = delete;
    ColdStartWatch& operator=(const ColdStartWatch&) = delete;

    // Spawns the program with the extra environment, measures, then ends
    // it (SIGTERM, SIGKILL after 10 s).
    ColdStart run(const std::string& program, const std::string& notebook,
                  const std::map<std::string, std::string>& environment);

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace quenzo::bench
