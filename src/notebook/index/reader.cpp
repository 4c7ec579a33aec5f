/*
 * Routes index reads to the right SQLite connection for the calling thread. Binding a reader links
 * it into a per-thread chain, and reading_db() searches that chain on each call, so code in
 * between needs no connection passed down. A worker must bind before its first read.
 */
#include "notebook/index/reader.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "notebook/index/index.h"
#include "notebook/index/links.h"
#include "notebook/index/pages.h"

namespace quenzo {

namespace {

// Long enough for any write of the main thread (its commits come in small
// steps), short enough that a lock left by a crashed process is noticed.
constexpr std::chrono::milliseconds READER_BUSY_TIMEOUT{10000};

// Head of this thread's chain, linked through outer_; being per thread, it needs no lock.
thread_local IndexReaderBinding* innermost = nullptr;

}  // namespace

IndexReader::IndexReader(const std::string& dbpath) : db_(dbpath, sqlite::Database::Access::ReadOnly) {
    db_.set_busy_timeout(READER_BUSY_TIMEOUT);
}

IndexReader::IndexReader(const Index& index) : IndexReader(index.dbpath()) { index.watch_reader(db_); }

IndexReader::~IndexReader() = default;

const std::shared_ptr<const PagesView>& IndexReader::pages() {
    if (!pages_) pages_ = std::make_shared<PagesView>(db_);
    return pages_;
}

const std::shared_ptr<const LinksView>& IndexReader::links() {
    if (!links_) links_ = std::make_shared<LinksView>(db_);
    return links_;
}

bool worker_readable(const Index& index) { return index.dbpath() != MEMORY_DB; }

IndexReaderBinding::IndexReaderBinding(const Index& index, IndexReader& reader)
    : index_(&index), reader_(&reader), outer_(innermost) {
    innermost = this;
}

// Bindings must end in reverse order of their making, or the head would point at one already gone.
IndexReaderBinding::~IndexReaderBinding() { innermost = outer_; }

IndexReader* IndexReaderBinding::find(const Index& index) {
    // Passes over bindings of other indexes, so one thread can have several indexes bound at once.
    for (IndexReaderBinding* binding = innermost; binding; binding = binding->outer_)
        if (binding->index_ == &index) return binding->reader_;
    return nullptr;
}

std::shared_ptr<void> bind_index_reader(const Index& index) {
    // Member order matters: the binding is destroyed first, so the chain never leads to a closed
    // reader.
    struct Bound {
        IndexReader reader;
        IndexReaderBinding binding;
        explicit Bound(const Index& index) : reader(index), binding(index, reader) {}
    };
    return std::make_shared<Bound>(index);
}

IndexReader* bound_index_reader(const Index& index) { return IndexReaderBinding::find(index); }

sqlite::Database& reading_db(const Index& index) {
    // A bound reader wins even on the owner thread.
    if (IndexReader* reader = bound_index_reader(index)) return reader->db();
    if (std::this_thread::get_id() != index.owner_thread())
        throw std::logic_error("The index is read from a worker thread without a connection of its own");
    return index.db();
}

}  // namespace quenzo
