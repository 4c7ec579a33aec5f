#pragma once
// Waiting in GUI tests: the main loop turns until the awaited condition
// holds, with a bound, never for a fixed time.

#include <glib.h>

#include <chrono>
#include <functional>

namespace quenzo::testing {

// Turns the main loop until `done` holds or `limit` has passed; returns
// whether it holds.
inline bool run_until(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

}  // namespace quenzo::testing
