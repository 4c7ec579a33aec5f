#pragma once
// Reading a notebook's index from a worker thread. The index's own
// connection belongs to the main thread, which also writes through it. A
// worker opens a read-only connection of its own to the same file
// (IndexReader) and binds it to the index for its thread
// (IndexReaderBinding) while it works; the code it runs asks for the
// connection of the index through reading_db(), and so reads through the
// worker's connection there and through the index's own on the main
// thread, unchanged.
//
//   WorkerPool pool(4, [&index] { return bind_index_reader(index); });
//   pool.submit([&index] { PagesView pages(reading_db(index)); ... });
//
// A worker sees what the main thread has committed: commit before handing
// out work that must see the latest rows. A reader made for the index
// tells it of damage it meets (Index::watch_reader), and follows the file
// that the index makes anew at its path (sqlite::Database). An index kept
// in memory cannot be opened a second time (worker_readable() is false):
// work on such an index stays on the main thread.

#include <memory>
#include <string>

#include "notebook/index/sqlite.h"

namespace quenzo {

class Index;
class PagesView;
class LinksView;
class TagsView;

class IndexReader {
public:
    // Opens the database file for reading, waiting a while for the main
    // thread's writes to end rather than failing as busy.
    explicit IndexReader(const std::string& dbpath);
    // The same for the file of `index`, watched by it: on any thread while
    // the index lives.
    explicit IndexReader(const Index& index);
    ~IndexReader();
    IndexReader(const IndexReader&) = delete;
    IndexReader& operator=(const IndexReader&) = delete;

    sqlite::Database& db() { return db_; }
    // Views on this connection, made once.
    const std::shared_ptr<const PagesView>& pages();
    const std::shared_ptr<const LinksView>& links();

private:
    sqlite::Database db_;
    std::shared_ptr<const PagesView> pages_;
    std::shared_ptr<const LinksView> links_;
};

// Whether worker threads can open the index's database file.
bool worker_readable(const Index& index);

// While it lives, reading_db(index) on this thread gives the reader's
// connection. Bindings nest; each ends on the thread that made it.
class IndexReaderBinding {
public:
    IndexReaderBinding(const Index& index, IndexReader& reader);
    ~IndexReaderBinding();
    IndexReaderBinding(const IndexReaderBinding&) = delete;
    IndexReaderBinding& operator=(const IndexReaderBinding&) = delete;

    // The reader of the innermost binding of the index on this thread.
    static IndexReader* find(const Index& index);

private:
    const Index* index_;
    IndexReader* reader_;
    IndexReaderBinding* outer_;
};

// A reader of the index's file and its binding, for the thread that calls
// this: what a worker pool's thread setup returns.
std::shared_ptr<void> bind_index_reader(const Index& index);

// The reader bound to the index on this thread, or null.
IndexReader* bound_index_reader(const Index& index);

// The connection to read the index through on this thread: the bound
// reader's, else the index's own on the thread that opened it.
// std::logic_error on another thread without a reader: a worker must never
// share the main thread's connection.
sqlite::Database& reading_db(const Index& index);

}  // namespace quenzo
