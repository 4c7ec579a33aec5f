#pragma once
// The index views export asks: on a worker thread with a reader bound to
// the notebook's index (notebook/index/reader.h) those of the reader, else
// the notebook's own when it has them, else views made over its index.

#include <memory>

namespace quenzo {

namespace sqlite {
class Database;
}

class Notebook;
class PagesView;
class LinksView;

// std::logic_error for a notebook opened without index.
std::shared_ptr<const PagesView> pages_of(const Notebook& notebook);
std::shared_ptr<const LinksView> links_of(const Notebook& notebook);

// Holds one read transaction on the notebook's index while it lives, unless
// one is open already. Rendering a page asks the index dozens of times, and
// outside a transaction every query takes and drops the database's file
// locks. Keep it to work that does not return to the main loop, where the
// index may want to write.
class IndexReadTransaction {
public:
    explicit IndexReadTransaction(const Notebook& notebook);
    ~IndexReadTransaction();
    IndexReadTransaction(const IndexReadTransaction&) = delete;
    IndexReadTransaction& operator=(const IndexReadTransaction&) = delete;

private:
    sqlite::Database* opened_ = nullptr;
};

}  // namespace quenzo
