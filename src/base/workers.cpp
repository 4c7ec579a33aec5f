#include "base/workers.h"

#include <algorithm>

namespace quenzo {

WorkerPool::WorkerPool(unsigned n_threads, ThreadSetup setup) {
    n_threads = std::max(1u, n_threads);
    threads_.reserve(n_threads);
    for (unsigned i = 0; i < n_threads; ++i) threads_.emplace_back([this, setup] { run(setup); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

WorkerPool& WorkerPool::shared() {
    static WorkerPool pool(std::thread::hardware_concurrency());
    return pool;
}

void WorkerPool::push(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void WorkerPool::run(const ThreadSetup& setup) {
    std::shared_ptr<void> context;
    if (setup) {
        try {
            context = setup();
        } catch (...) {
            // The jobs run without what the setup would have given them,
            // and find that out themselves.
        }
    }
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();  // a packaged task keeps its failure for the future
    }
}

}  // namespace quenzo
