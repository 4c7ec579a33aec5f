#include "base/workers.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/context_door.h"
#include "base/errors_report.h"
#include "base/idle_hand_over.h"
#include "base/processors.h"
#include "base/tsan.h"

namespace quenzo {

namespace {

thread_local const std::shared_ptr<void>* current_state = nullptr;

}  // namespace

const std::shared_ptr<void>& WorkerPool::thread_state() {
    static const std::shared_ptr<void> none;
    return current_state ? *current_state : none;
}

struct ContextOutbox::Call {
    std::shared_ptr<ContextOutbox> outbox;
    GMainContext* context;
    bool taken = false;

    Call(std::shared_ptr<ContextOutbox> outbox, GMainContext* context) : outbox(std::move(outbox)), context(context) {}
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    // A context that went before its turn takes nothing more: what waits
    // for it is dropped, and a new context where it was is called anew.
    ~Call() {
        if (taken) return;
        std::vector<std::function<void()>> dropped;
        std::lock_guard lock(outbox->mutex_);
        dropped.swap(outbox->waiting_[context].calls);
        outbox->waiting_.erase(context);
    }
};

void ContextOutbox::hand_back(GMainContext* context, std::weak_ptr<bool> alive, std::function<void()> fn) {
    if (!context) context = g_main_context_default();
    std::function<void()> call = [alive = std::move(alive), fn = std::move(fn)] {
        if (alive.lock()) fn();
    };
    if (ContextDoor::pass(context, call)) return;
    {
        std::lock_guard lock(mutex_);
        Waiting& waiting = waiting_[context];
        waiting.calls.push_back(std::move(call));
        if (std::exchange(waiting.called, true)) return;
    }
    // The first of a batch calls the context, which takes all that came
    // meanwhile when it gets to them.
    // The source owns the call from here; it reaches its context through
    // GLib's own queue.
    idle_hand_over(context, G_PRIORITY_DEFAULT, &ContextOutbox::take, new Call(shared_from_this(), context),
                   [](gpointer data) {
                       tsan::taking_over(data);
                       std::unique_ptr<Call>(static_cast<Call*>(data));
                   });
}

// On the context's thread: the calls of an owner that went are dropped
// there, with what they hold.
gboolean ContextOutbox::take(gpointer data) {
    tsan::taking_over(data);
    auto* call = static_cast<Call*>(data);
    call->taken = true;
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard lock(call->outbox->mutex_);
        Waiting& waiting = call->outbox->waiting_[call->context];
        calls.swap(waiting.calls);
        waiting.called = false;
    }
    for (auto& waiting_call : calls) guard_callback("Exception in a hand-back", waiting_call);
    return G_SOURCE_REMOVE;
}

ContextCalls::~ContextCalls() {
    alive_.reset();
    std::unordered_map<std::uint64_t, Kept> never_called;
    std::lock_guard lock(mutex_);
    never_called.swap(kept_);
}

std::uint64_t ContextCalls::store(GMainContext* context, std::function<void(void*)> fn) {
    if (!context) context = g_main_context_default();
    std::lock_guard lock(mutex_);
    const std::uint64_t id = ++next_id_;
    kept_.emplace(id, Kept{{g_main_context_ref(context), &g_main_context_unref}, std::move(fn)});
    return id;
}

void ContextCalls::call(std::uint64_t id, std::shared_ptr<void> values) {
    // Locked until the call is on its way: the function, and the context
    // it holds, go only once the call came.
    std::lock_guard lock(mutex_);
    auto kept = kept_.find(id);
    if (kept == kept_.end()) return;
    outbox_->hand_back(kept->second.context.get(), alive_, [this, id, values = std::move(values)] { run(id, values.get()); });
}

void ContextCalls::run(std::uint64_t id, void* values) {
    std::optional<Kept> kept;
    {
        std::lock_guard lock(mutex_);
        auto found = kept_.find(id);
        if (found == kept_.end()) return;
        kept.emplace(std::move(found->second));
        kept_.erase(found);
    }
    kept->fn(values);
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
    static WorkerPool pool(usable_processors());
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
