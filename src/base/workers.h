#pragma once
// Worker threads for work that can run beside the main thread: reading and
// matching page files for a search, rendering pages of an export. The
// thread that hands out the work collects the outcomes, in order when it
// uses OrderedJobs. Jobs touch no notebook, page or index object of the
// main thread; a pool whose jobs read the index gives each thread a
// connection of its own through its thread setup.
//
// A pool may also serve a main loop (the web server): submit_then() hands
// each outcome back to a GLib main context, where it is taken on that
// context's thread; the workers never run code of that thread.

#include <glib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace quenzo {

// Calls handed from any thread to GLib main contexts, each run on its
// context's thread. Calls that come while others still wait for their
// context's turn go with them, so that a busy context is woken once for
// many.
class ContextOutbox : public std::enable_shared_from_this<ContextOutbox> {
public:
    // Runs `fn` on `context` (null: the global default context) unless
    // `alive` went first. A context that goes before its turn drops what
    // waits for it.
    void hand_back(GMainContext* context, std::weak_ptr<bool> alive, std::function<void()> fn);

private:
    struct Outcome {
        std::weak_ptr<bool> alive;
        std::function<void()> fn;
    };
    struct Waiting {
        std::vector<Outcome> outcomes;
        bool called = false;  // a source on the context will take them
    };
    struct Call;
    static gboolean take(gpointer data);

    std::mutex mutex_;
    std::unordered_map<GMainContext*, Waiting> waiting_;
};

class WorkerPool {
public:
    // Runs first on each thread; what it returns lives as long as the
    // thread (e.g. a database connection of that thread and its binding).
    // When it fails, the thread's jobs run without it.
    using ThreadSetup = std::function<std::shared_ptr<void>()>;

    explicit WorkerPool(unsigned n_threads, ThreadSetup setup = {});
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

    // Runs `fn` on a worker, then `done` with its outcome (a ready future:
    // get() gives the value or throws the failure) on `context` (null: the
    // global default context). `done` does not run once the pool is gone,
    // nor for jobs dropped when it went.
    template <class F, class Done>
    void submit_then(F fn, GMainContext* context, Done done) {
        using R = std::invoke_result_t<F>;
        push([fn = std::move(fn), done = std::move(done), context, alive = std::weak_ptr<bool>(alive_),
              outbox = outbox_]() mutable {
            std::packaged_task<R()> task(std::move(fn));
            auto future = std::make_shared<std::future<R>>(task.get_future());
            task();
            outbox->hand_back(context, alive, [done = std::move(done), future]() mutable { done(std::move(*future)); });
        });
    }

    // On a thread of a pool: what its thread setup returned (null when
    // there was none, or it failed). Null on any other thread.
    static const std::shared_ptr<void>& thread_state();

private:
    void push(std::function<void()> job);
    void run(const ThreadSetup& setup);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    // Outcomes handed back after the pool went find this gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Outcomes on their way to main contexts.
    std::shared_ptr<ContextOutbox> outbox_ = std::make_shared<ContextOutbox>();
    std::vector<std::thread> threads_;
};

// Jobs whose outcomes are taken in the order they were handed in, with a
// bound on how many wait: the loop that hands them in keeps the workers
// busy without reading all of its input first. Jobs still waiting when it
// goes run to their end unseen, so they must own what they use.
template <class R>
class OrderedJobs {
public:
    OrderedJobs(WorkerPool& pool, std::size_t max_waiting) : pool_(pool), max_waiting_(max_waiting) {}

    bool full() const { return waiting_.size() >= max_waiting_; }
    bool empty() const { return waiting_.empty(); }

    template <class F>
    void submit(F fn) {
        waiting_.push_back(pool_.submit(std::move(fn)));
    }
    // The outcome of the oldest job, once it is done; its failure is thrown.
    R take() {
        std::future<R> oldest = std::move(waiting_.front());
        waiting_.pop_front();
        return oldest.get();
    }

private:
    WorkerPool& pool_;
    std::size_t max_waiting_;
    std::deque<std::future<R>> waiting_;
};

}  // namespace quenzo
