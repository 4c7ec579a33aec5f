#include "base/workers.h"

#include <algorithm>
#include <utility>

namespace quenzo {

namespace {

thread_local const std::shared_ptr<void>* current_state = nullptr;

struct HandedBack {
    std::weak_ptr<bool> alive;
    std::function<void()> fn;
};

gboolean run_handed_back(gpointer data) {
    auto* handed = static_cast<HandedBack*>(data);
    if (handed->alive.lock()) handed->fn();
    return G_SOURCE_REMOVE;
}

}  // namespace

const std::shared_ptr<void>& WorkerPool::thread_state() {
    static const std::shared_ptr<void> none;
    return current_state ? *current_state : none;
}

void WorkerPool::hand_back(GMainContext* context, std::weak_ptr<bool> alive, std::function<void()> fn) {
    auto handed = std::make_unique<HandedBack>(HandedBack{std::move(alive), std::move(fn)});
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    // The source owns it from here and drops it on the context's thread,
    // with what the outcome holds.
    g_source_set_callback(source, &run_handed_back, handed.release(),
                          [](gpointer data) { std::unique_ptr<HandedBack>(static_cast<HandedBack*>(data)); });
    g_source_attach(source, context);
    g_source_unref(source);
}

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
    current_state = &context;
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) break;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();  // a packaged task keeps its failure for the future
    }
    current_state = nullptr;
}

}  // namespace quenzo
