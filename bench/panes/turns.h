#pragma once
// The figure the pane benchmarks print for a step: the whole time until it
// is done and the longest main-loop turn on the way (what the user waits
// for with the window unresponsive).

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "bench/common/loop_figures.h"

namespace quenzo::bench {

// The action's own turn apart as well: making a window is one long turn
// of its own, whatever its panes then do.
struct Turns {
    double total_ms = 0;
    double longest_ms = 0;
    double action_ms = 0;
    double longest_after_ms = 0;
};

// `action` counts as the first turn; gives up after `limit_ms`.
inline Turns run_turns(const std::function<void()>& action, const std::function<bool()>& done,
                       double limit_ms = 60000) {
    Turns turns;
    const double start = now_ms();
    action();
    turns.action_ms = now_ms() - start;
    const double end = start + limit_ms;
    while (!done() && now_ms() < end) {
        const double before = now_ms();
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(200);
        turns.longest_after_ms = std::max(turns.longest_after_ms, now_ms() - before);
    }
    turns.longest_ms = std::max(turns.action_ms, turns.longest_after_ms);
    turns.total_ms = now_ms() - start;
    return turns;
}

inline void print_turns(const char* what, const Turns& turns) {
    std::printf("%s: %.0f ms in all, longest main-loop turn %.1f ms (the action %.1f ms, longest turn after it %.1f ms)\n",
                what, turns.total_ms, turns.longest_ms, turns.action_ms, turns.longest_after_ms);
    std::fflush(stdout);
}

}  // namespace quenzo::bench
