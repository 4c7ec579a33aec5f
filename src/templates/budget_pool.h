#pragma once
// What the template runs of one export hold at once, shared by the threads
// that render its pages: every run charges what it builds and writes here
// as well as to its own budget, and gives it back when it ends, so that
// eight runs on eight threads together stay within what one run may hold.
// The first run that fails stops the others at their next step: an export
// ends with its first failure, not when the pages ahead have failed too.
// Any thread.

#include <atomic>
#include <cstddef>

namespace quenzo {

class TemplateBudgetPool {
public:
    explicit TemplateBudgetPool(std::size_t limit) : limit_(limit) {}
    TemplateBudgetPool(const TemplateBudgetPool&) = delete;
    TemplateBudgetPool& operator=(const TemplateBudgetPool&) = delete;

    std::size_t limit() const { return limit_; }
    std::size_t used() const { return used_.load(std::memory_order_relaxed); }

    // Fails with "Values built too large: more than %i MB" when the runs
    // would hold more than the limit, charging nothing then; fails with
    // "Stopped after another failure" once stopped.
    void charge(std::size_t bytes);
    void refund(std::size_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }

    // Every run charging here fails at its next step.
    void stop() { stopped_.store(true, std::memory_order_relaxed); }
    bool stopped() const { return stopped_.load(std::memory_order_relaxed); }
    // Fails as charge() does once stopped.
    void check_stopped() const;

private:
    const std::size_t limit_;
    std::atomic<std::size_t> used_{0};
    std::atomic<bool> stopped_{false};
};

}  // namespace quenzo
