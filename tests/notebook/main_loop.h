#pragma once
// Turning the GLib main loop of the test thread by hand.

#include <glib.h>

#include <chrono>
#include <functional>

namespace quenzo::testing {

// Runs pending main-loop work without blocking; returns the number of
// dispatches.
inline int run_pending_events() {
    int n = 0;
    while (g_main_context_iteration(nullptr, FALSE)) ++n;
    return n;
}

// Turns the main loop until `done` is true or the time is up; returns `done`.
// The default bound is one that a busy machine does not reach: it only
// ends a wait for what never comes.
inline bool run_main_loop_until(const std::function<bool()>& done,
                                std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return true;
}

}  // namespace quenzo::testing
