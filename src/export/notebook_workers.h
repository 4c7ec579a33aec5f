#pragma once
// Worker threads that render pages of a notebook off the main thread (the
// exporters, and any other code that turns many pages into output): each
// thread reads the notebook's index through a read-only connection of its
// own (notebook/index/reader.h), so export code run there (page selections,
// the linker, the template context) asks the index as it does on the main
// thread. Work handed in comes back in the order it was handed in.
//
// What a job may touch: its own pages (Page::copy_for_worker), the
// notebook's layout and configuration as they are (nothing may change them
// meanwhile), the index through pages_of() and links_of(). Never the
// notebook's page cache, signals or the main thread's connection.
//
// An index that worker threads cannot open (one kept in memory), or one
// with a transaction open on the main thread, leaves the work on the
// calling thread: each job then runs when it is handed in.
// Main thread only (the caller's side).

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "base/workers.h"

namespace quenzo {

class Notebook;

class NotebookWorkers {
public:
    // Runs on each thread after its index connection is bound; what it
    // returns lives as long as the thread.
    using ThreadSetup = WorkerPool::ThreadSetup;

    // Up to `n_threads` threads (0: one per processor). None while the
    // main thread's connection holds a transaction: its writes would be
    // unseen by the workers.
    explicit NotebookWorkers(const Notebook& notebook, unsigned n_threads = 0, ThreadSetup setup = {});
    ~NotebookWorkers();
    NotebookWorkers(const NotebookWorkers&) = delete;
    NotebookWorkers& operator=(const NotebookWorkers&) = delete;

    // Whether jobs run on worker threads (else on the caller's).
    bool threaded() const { return pool_ != nullptr; }
    unsigned size() const { return pool_ ? pool_->size() : 0; }
    WorkerPool* pool() const { return pool_.get(); }

private:
    std::unique_ptr<WorkerPool> pool_;
};

// Jobs on the threads of a pool (NotebookWorkers::pool()), their outcomes
// taken in order; at most `max_waiting` handed in and not yet taken.
// Without a pool a job runs when it is submitted.
template <class R>
class NotebookJobs {
public:
    NotebookJobs(WorkerPool* pool, std::size_t max_waiting)
        : pool_(pool), max_waiting_(std::max<std::size_t>(1, max_waiting)) {}

    bool full() const { return waiting_.size() >= max_waiting_; }
    bool empty() const { return waiting_.empty(); }

    void submit(std::function<R()> job) {
        if (pool_) {
            waiting_.push_back(pool_->submit(std::move(job)));
            return;
        }
        std::promise<R> done;
        try {
            done.set_value(job());
        } catch (...) {
            done.set_exception(std::current_exception());
        }
        waiting_.push_back(done.get_future());
    }
    // The outcome of the oldest job once it is done; its failure is thrown.
    R take() {
        std::future<R> oldest = std::move(waiting_.front());
        waiting_.pop_front();
        return oldest.get();
    }

private:
    WorkerPool* pool_;
    std::size_t max_waiting_;
    std::deque<std::future<R>> waiting_;
};

}  // namespace quenzo
