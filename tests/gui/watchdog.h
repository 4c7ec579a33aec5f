#pragma once
// A hang inside the toolkit never returns to the main loop, so a main-loop
// timeout cannot end it. This watchdog runs on a thread of its own: when
// the guarded scope outlives its time, it names what hung and ends the test
// program with a failure, so the test fails instead of blocking the run.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace quenzo::gui::testing {

class HangWatchdog {
public:
    HangWatchdog(std::string what, std::chrono::seconds limit = std::chrono::seconds(20))
        : thread_([this, what = std::move(what), limit] {
              std::unique_lock lock(mutex_);
              if (cv_.wait_for(lock, limit, [this] { return done_; })) return;
              std::fprintf(stderr, "FAILED: hung for %lld s: %s\n", static_cast<long long>(limit.count()),
                           what.c_str());
              std::fflush(stderr);
              std::_Exit(1);
          }) {}
    ~HangWatchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }
    HangWatchdog(const HangWatchdog&) = delete;
    HangWatchdog& operator=(const HangWatchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace quenzo::gui::testing
