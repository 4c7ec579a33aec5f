#pragma once
// A stand-in for what a function handed between threads holds of its own
// thread (a widget, a request and its message): every copy of a probe made,
// moved or freed notes the thread it happens on, so that a test can tell
// whether any of it reached a worker.

#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace quenzo::testing {

struct ProbeThreads {
    // Each thread on which a copy was made, moved or freed.
    std::set<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }
    // Copies not freed yet.
    int alive() {
        std::lock_guard lock(mutex_);
        return alive_;
    }
    void note(int born) {
        std::lock_guard lock(mutex_);
        threads_.insert(std::this_thread::get_id());
        alive_ += born;
    }

private:
    std::mutex mutex_;
    std::set<std::thread::id> threads_;
    int alive_ = 0;
};

class ThreadProbe {
public:
    explicit ThreadProbe(std::shared_ptr<ProbeThreads> threads) : threads_(std::move(threads)) { threads_->note(1); }
    ThreadProbe(const ThreadProbe& other) : threads_(other.threads_) { threads_->note(1); }
    // A move is noted too: the thread held it.
    ThreadProbe(ThreadProbe&& other) noexcept : threads_(other.threads_) { threads_->note(1); }
    ThreadProbe& operator=(const ThreadProbe&) = delete;
    ~ThreadProbe() { threads_->note(-1); }

private:
    std::shared_ptr<ProbeThreads> threads_;
};

}  // namespace quenzo::testing
