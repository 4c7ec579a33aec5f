#pragma once
// A worker thread that reads a notebook's index for a widget of the main
// thread, and the counting by which a widget's newer request supersedes
// its older ones. The widget hands the worker its jobs with submit_then()
// and takes the outcomes back on the main loop; an outcome of a request
// that is no longer the newest is dropped, and a job that finds itself
// superseded before it starts reads nothing.
//
//   WorkerPool* pool = worker_.for_index(index);  // null: read here
//   const std::uint64_t asked = requests_.renew();
//   pool->submit_then([index, ticket = requests_.ticket()] {
//       if (!ticket.current()) return Rows{};
//       return read_rows(reading_db(*index));
//   }, nullptr, [this, asked](std::future<Rows> done) {
//       if (requests_.is_newest(asked)) show(done.get());
//   });

#include <atomic>
#include <cstdint>
#include <memory>

namespace quenzo {

class Index;
class IndexReader;
class WorkerPool;

// Requests made on the main thread, of which only the newest counts.
class NewestRequest {
public:
    // Whether a request is still the newest, for a worker to ask.
    class Ticket {
    public:
        bool current() const { return newest_->load() == request_; }

    private:
        friend class NewestRequest;
        Ticket(std::shared_ptr<const std::atomic<std::uint64_t>> newest, std::uint64_t request)
            : newest_(std::move(newest)), request_(request) {}
        std::shared_ptr<const std::atomic<std::uint64_t>> newest_;
        std::uint64_t request_;
    };

    // A newer request, superseding those before it: its number.
    std::uint64_t renew() {
        newest_->store(++count_);
        return count_;
    }
    std::uint64_t newest() const { return count_; }
    bool is_newest(std::uint64_t request) const { return request == count_; }
    // For the newest request.
    Ticket ticket() const { return Ticket(newest_, count_); }

private:
    std::uint64_t count_ = 0;
    std::shared_ptr<std::atomic<std::uint64_t>> newest_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

// One thread with a read-only connection of its own to an index file. One
// thread, so that the jobs of a widget run in the order handed out. Nothing
// handed back runs once it is gone: the widget holds it last, so that it
// goes first.
class IndexReadingWorker {
public:
    IndexReadingWorker();
    ~IndexReadingWorker();
    IndexReadingWorker(const IndexReadingWorker&) = delete;
    IndexReadingWorker& operator=(const IndexReadingWorker&) = delete;

    // The worker for reading `index`, made on first use and again for
    // another index. What the main thread has written is committed first,
    // for the worker to see. Null for no index or one kept in memory, which
    // another thread cannot open: it is read on the main thread then.
    WorkerPool* for_index(Index* index);
    // The worker last handed out, and its index.
    WorkerPool* pool() const { return pool_.get(); }
    Index* index() const { return index_; }

    // On the worker: the reader its thread bound for the index. Error when
    // the index file could not be opened there.
    static IndexReader& reader(const Index& index);

private:
    Index* index_ = nullptr;
    std::unique_ptr<WorkerPool> pool_;
};

}  // namespace quenzo
