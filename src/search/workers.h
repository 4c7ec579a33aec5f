#pragma once
// Worker threads for the file work of content searches: reading page files
// and matching their text runs beside the main thread, which hands out the
// work and collects the outcomes in order. Jobs touch no notebook, page or
// index object.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace quenzo::search {

class WorkerPool {
public:
    explicit WorkerPool(unsigned n_threads);
    // Jobs not started yet are dropped (their futures report a broken
    // promise); running ones finish first.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // One thread per processor, made on first use.
    static WorkerPool& shared();

    unsigned size() const { return static_cast<unsigned>(threads_.size()); }

    template <class F>
    std::future<std::invoke_result_t<F>> submit(F fn) {
        using R = std::invoke_result_t<F>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
        std::future<R> future = task->get_future();
        push([task] { (*task)(); });
        return future;
    }

private:
    void push(std::function<void()> job);
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace quenzo::search
