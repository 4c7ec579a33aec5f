/*
 * Picks which index views a caller reads through, and groups reads into one transaction. Both view
 * functions try the reader bound to the index first, then the notebook's own view, and last build
 * a new one.
 */
#include "export/index_views.h"

#include <stdexcept>

#include "notebook/index/index.h"
#include "notebook/index/links.h"
#include "notebook/index/pages.h"
#include "notebook/index/reader.h"
#include "notebook/index/sqlite.h"
#include "notebook/notebook.h"

namespace quenzo {

namespace {

const Index& index_of(const Notebook& notebook) {
    if (!notebook.index()) throw std::logic_error("Notebook without index: " + notebook.folder()->path());
    return *notebook.index();
}

}  // namespace

std::shared_ptr<const PagesView> pages_of(const Notebook& notebook) {
    // The bound reader must be tried first, or a worker thread would get the notebook's own view
    // instead of its reader's.
    if (notebook.index())
        if (IndexReader* reader = bound_index_reader(*notebook.index())) return reader->pages();
    if (notebook.pages()) return notebook.pages();
    return std::make_shared<PagesView>(new_from_index<PagesView>(index_of(notebook)));
}

std::shared_ptr<const LinksView> links_of(const Notebook& notebook) {
    if (notebook.index())
        if (IndexReader* reader = bound_index_reader(*notebook.index())) return reader->links();
    if (notebook.links()) return notebook.links();
    return std::make_shared<LinksView>(new_from_index<LinksView>(index_of(notebook)));
}

IndexReadTransaction::IndexReadTransaction(const Notebook& notebook) {
    if (!notebook.index()) return;
    sqlite::Database& db = reading_db(*notebook.index());
    // With a transaction already open, opened_ stays null, so the destructor leaves ending it to
    // whoever began it.
    if (db.in_transaction()) return;
    db.begin();
    opened_ = &db;
}

IndexReadTransaction::~IndexReadTransaction() {
    if (!opened_) return;
    // Nothing was written: ending the transaction either way only lets go
    // of the locks.
    try {
        opened_->commit();
    } catch (const std::exception&) {
        // A destructor must not throw, so a failed commit falls back to a rollback, and a failure
        // of that is dropped too.
        try {
            opened_->rollback();
        } catch (const std::exception&) {
        }
    }
}

}  // namespace quenzo
