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
// context's thread; the workers never run code of that thread, nor hold
// what that code holds (ContextCalls).

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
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

// Functions that wait on the thread of a main context for what a worker
// makes. keep() takes the function and gives a ticket, which owns nothing
// of it; a worker calls the ticket with its values, and the function runs
// with them on its context's thread and is freed there. Whatever a worker
// holds or drops is then never the last of what the function holds (a
// request, a message, a widget of that thread): a worker hands back only
// values.
//
// Tickets may be called from any thread, once each, until the owner of
// this goes: it must outlive the workers that have tickets (a pool's own,
// or a member declared before the pools whose jobs hold them). Functions
// whose tickets never come (jobs dropped) are freed with it, on the thread
// that frees it, which must then be the only one left of the contexts'.
class ContextCalls {
public:
    template <class... Args>
    class Ticket {
    public:
        // Runs the kept function with `args` on its context, at a later
        // turn of that context, unless the owner of this went first.
        void operator()(Args... args) const {
            calls_->call(id_, std::make_shared<std::tuple<Args...>>(std::move(args)...));
        }

    private:
        friend class ContextCalls;
        Ticket(ContextCalls* calls, std::uint64_t id) : calls_(calls), id_(id) {}
        ContextCalls* calls_;
        std::uint64_t id_;
    };

    ContextCalls() = default;
    ~ContextCalls();
    ContextCalls(const ContextCalls&) = delete;
    ContextCalls& operator=(const ContextCalls&) = delete;

    // Keeps `fn` for `context` (null: the global default context). Called
    // on any thread; the function is called and freed on the context's.
    template <class... Args>
    Ticket<Args...> keep(GMainContext* context, std::function<void(Args...)> fn) {
        return Ticket<Args...>(this, store(context, [fn = std::move(fn)](void* values) {
                                   std::apply(fn, std::move(*static_cast<std::tuple<Args...>*>(values)));
                               }));
    }

private:
    struct Kept {
        // Held while the function waits: a context whose thread went stays
        // until the function is freed, so that a worker's late hand-back
        // finds it.
        std::unique_ptr<GMainContext, decltype(&g_main_context_unref)> context;
        std::function<void(void*)> fn;
    };
    std::uint64_t store(GMainContext* context, std::function<void(void*)> fn);
    void call(std::uint64_t id, std::shared_ptr<void> values);
    // On the context's thread.
    void run(std::uint64_t id, void* values);

    std::mutex mutex_;
    std::uint64_t next_id_ = 0;
    std::unordered_map<std::uint64_t, Kept> kept_;
    // Calls on their way to contexts; dropped when this went first.
    std::shared_ptr<ContextOutbox> outbox_ = std::make_shared<ContextOutbox>();
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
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
    // The same for a job wanted only while `wanted` lives: one whose
    // `wanted` went before a worker took it is dropped (its future reports
    // a broken promise), so that work nobody waits for any more (a search
    // cancelled) does not hold up the jobs behind it.
    template <class F>
    std::future<std::invoke_result_t<F>> submit(F fn, std::weak_ptr<const void> wanted) {
        using R = std::invoke_result_t<F>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
        std::future<R> future = task->get_future();
        push([task, wanted = std::move(wanted)] {
            if (!wanted.expired()) (*task)();
        });
        return future;
    }

    // Runs `fn` on a worker, then `done` with its outcome (a ready future:
    // get() gives the value or throws the failure) on `context` (null: the
    // global default context). `done` does not run once the pool is gone,
    // nor for jobs dropped when it went. `done` never reaches the worker:
    // it stays with the context, and is freed there or with the pool.
    template <class F, class Done>
    void submit_then(F fn, GMainContext* context, Done done) {
        using R = std::invoke_result_t<F>;
        auto ticket = calls_.keep(context, std::function<void(std::future<R>)>(std::move(done)));
        push([fn = std::move(fn), ticket]() mutable {
            std::future<R> future;
            {
                std::packaged_task<R()> task(std::move(fn));
                future = task.get_future();
                task();
            }
            // The task let go of the outcome (and of a failure, whose
            // exception the context may read as the task would free it):
            // what is handed over is held by the context alone.
            ticket(std::move(future));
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
    // What takes the outcomes on their contexts; outcomes handed back after
    // the pool went find it gone.
    ContextCalls calls_;
    std::vector<std::thread> threads_;
};

// The outcome of a job, as the future's get() gives it. While it is not
// there, `meanwhile` (when given) is called every `slice`: a waiter that is
// told to stop throws from it rather than wait for a job queued behind many
// others.
template <class Future>
decltype(auto) get_meanwhile(Future& future, const std::function<void()>& meanwhile,
                             std::chrono::milliseconds slice = std::chrono::milliseconds(20)) {
    if (meanwhile)
        while (future.wait_for(slice) != std::future_status::ready) meanwhile();
    return future.get();
}

// Jobs whose outcomes are taken in the order they were handed in, with a
// bound on how many wait: the loop that hands them in keeps the workers
// busy without reading all of its input first. When it goes, jobs not
// started yet are dropped and those under way run to their end unseen, so
// they must own what they use.
template <class R>
class OrderedJobs {
public:
    OrderedJobs(WorkerPool& pool, std::size_t max_waiting) : pool_(pool), max_waiting_(max_waiting) {}

    bool full() const { return waiting_.size() >= max_waiting_; }
    bool empty() const { return waiting_.empty(); }

    template <class F>
    void submit(F fn) {
        waiting_.push_back(pool_.submit(std::move(fn), wanted_));
    }
    // The outcome of the oldest job, once it is done; its failure is thrown.
    // `meanwhile` as for get_meanwhile().
    R take(const std::function<void()>& meanwhile = {}) {
        std::future<R> oldest = std::move(waiting_.front());
        waiting_.pop_front();
        return get_meanwhile(oldest, meanwhile);
    }

private:
    WorkerPool& pool_;
    std::size_t max_waiting_;
    std::deque<std::future<R>> waiting_;
    std::shared_ptr<const void> wanted_ = std::make_shared<bool>();
};

}  // namespace quenzo
