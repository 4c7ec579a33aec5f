// Handing out pages through the weak page cache, and storing them in the
// foreground or through a worker thread.

#include <algorithm>
#include <stdexcept>

#include "base/errors_report.h"
#include "base/i18n.h"
#include "base/log.h"
#include "newfs/realpath.h"
#include "notebook/index/index.h"
#include "notebook/move.h"
#include "notebook/notebook.h"
#include "notebook/store_page.h"

namespace quenzo {

namespace {

const Logger notebook_pages_log("quenzo.notebook");

// The page file is written, and it is the truth: the index only caches
// it. A failure of the index after the write (another program holding
// it) is no failed save; it is logged, and the next check of the index
// finds the file newer than its row. Damage the index mends itself.
void log_index_failure(const Page& page) {
    notebook_pages_log.warning("Page stored, but the index did not follow: %s", page.name());
    log_error(std::current_exception());
}

// The main loop's part of a background store. The index's update runs in
// steps, so that the editor goes on between the page's rows and the
// resolution of its links.
Steps hand_back_stored_page(Notebook& notebook, PagePtr page, bool failed,
                            std::shared_ptr<const PageIndexContent> indexed, int modified_at_start) {
    if (failed) co_return;
    page->emit("storage-changed", false);
    if (auto index = notebook.index()) {
        auto steps = index->update_file_iter(notebook.layout()->map_page(*page).first, std::move(indexed));
        for (;;) {
            std::optional<StepProgress> step;
            try {
                step = steps.next();
            } catch (...) {
                log_index_failure(*page);
            }
            if (!step) break;
            co_yield std::move(*step);
        }
    }
    // An edit made while the file was written keeps the page modified.
    if (page->modified() == modified_at_start) {
        page->set_modified(false);
        notebook.emit("stored-page", *page);
    }
}

}  // namespace

StorePageOperation::StorePageOperation(NotebookOperationSlot& notebook, std::shared_ptr<std::atomic<bool>> error_event,
                                       std::function<void()> work, std::function<Steps()> hand_back)
    : SimpleAsyncOperation(notebook, tr("Store page in progress"), std::move(work)),
      error_event_(std::move(error_event)) {
    set_post_steps(std::move(hand_back));
}

// --- Index and cache ---------------------------------------------------------------

void Notebook::attach_index() {
    pages_ = std::make_shared<PagesView>(index_->db());
    links_ = std::make_shared<LinksView>(index_->db());
    tags_ = std::make_shared<TagsView>(index_->db());
    connect_page_rows();
    // A rebuilt index has a new chain of indexers.
    connectto(*index_, "new-update-iter", [this] { connect_page_rows(); });
}

void Notebook::connect_page_rows() {
    if (!index_->update_iter()) return;
    PagesIndexer& indexer = index_->update_iter()->pages();
    connectto(indexer, "page-row-changed",
              [this](const PageRow& row, const PageRow&) { on_page_row(row.name, row.n_children > 0); });
    connectto(indexer, "page-row-deleted", [this](const PageRow& row) { on_page_row(row.name, false); });
}

void Notebook::on_page_row(const std::string& name, bool haschildren) {
    auto found = page_cache_.find(Path(name));
    if (found == page_cache_.end()) return;
    if (PagePtr page = found->second.lock()) {
        page->set_haschildren(haschildren);
        emit("page-info-changed", *page);
    }
}

void Notebook::reload_cached_pages(const Path& path) {
    for (auto& [name, weak] : page_cache_) {
        PagePtr page = weak.lock();
        if (!page || !at_or_below(name, path)) continue;
        if (page->modified()) {
            notebook_pages_log.error("Page with unsaved changes in cache while modifying notebook");
            continue;
        }
        try {
            page->reload_textbuffer();
        } catch (const Error&) {
            log_error(std::current_exception());
        }
    }
}

// Edits that wait in cached pages (the editor's buffer, its autosave still
// pending) are written now, each to the page it belongs to, before a page
// operation moves or removes any file: the moved files then hold every
// character typed, the links typed count for the link updates, and no save
// comes after the operation to write a file whose page has moved or gone
// (a page left modified would be saved under its old name when the window
// leaves it). The edits of pages that a deletion destroys go with them
// instead. A store that fails ends the operation before anything changed.
void Notebook::settle_unsaved_pages(const Path& dropped, bool drop) {
    std::vector<PagePtr> unsaved;
    for (const auto& [name, weak] : page_cache_)
        if (PagePtr page = weak.lock(); page && page->modified() && !page->readonly()) unsaved.push_back(page);
    for (const PagePtr& page : unsaved) {
        if (drop && at_or_below(*page, dropped)) {
            notebook_pages_log.info("Unsaved changes of deleted page dropped: %s", page->name());
            page->set_modified(false);
        } else {
            store_page(*page);
        }
    }
}

void Notebook::check_index_uptodate() const {
    if (!index_ || !pages() || !links()) throw std::logic_error("Notebook without index: " + folder_->path());
    if (!index_->is_uptodate()) throw IndexNotUptodateError(tr("Index not up to date"));
}

// --- Handing out pages -----------------------------------------------------------

PagePtr Notebook::get_page(const Path& path) { return get_page(path, std::nullopt); }

PagePtr Notebook::get_page(const PageIndexRecord& record) { return get_page(record, record.haschildren()); }

PagePtr Notebook::get_page(const Path& path, std::optional<bool> haschildren) {
    if (auto found = page_cache_.find(path); found != page_cache_.end()) {
        if (PagePtr page = found->second.lock()) {
            page->check_source_changed();
            return page;
        }
    }

    auto [file, folder] = layout_->map_page(path);
    // The source test reads the file when it must and so learns whether it
    // is there: most files are sources and need no status call of their own.
    if (!layout_->is_source_file(*file) && file->exists()) throw PageNotAvailableError(path, file);
    auto page = std::make_shared<Page>(path, false, file, layout_->get_attachments_folder(path),
                                       get_page_format(layout_->get_format(*file)));
    if (readonly_) page->set_readonly(true);
    if (haschildren) {
        page->set_haschildren(*haschildren);
    } else if (pages()) {
        try {
            page->set_haschildren(pages()->lookup_by_pagename(path).haschildren());
        } catch (const IndexNotFoundError&) {
        }
    }

    std::erase_if(page_cache_, [](const auto& entry) { return entry.second.expired(); });
    page_cache_[path] = page;
    return page;
}

PagePtr Notebook::get_new_page(const Path& path) {
    for (long counter = 0;; ++counter) {
        const Path candidate = counter == 0 ? path : Path(path.name() + " " + std::to_string(counter));
        PagePtr page;
        try {
            page = get_page(candidate);
        } catch (const PageNotAvailableError&) {
            continue;
        }
        if (!page->exists()) return page;
    }
}

PagePtr Notebook::get_home_page() { return get_page(config_->home()); }

std::optional<Path> Notebook::suggest_link(const Path& source, const std::string& word) {
    return emit_return_first<Path>("suggest-link", source, word);
}

// --- Storing -------------------------------------------------------------------------

bool Notebook::writes_inside(const FSObjectBase& target) const {
    return !target.islocal() || (!is_symbolic_link(target.path()) && lies_within(target, *folder_));
}

void Notebook::check_write_target(const FSObjectBase& target) const {
    if (writes_inside(target)) return;
    // Its message tells where the link leads, also for a name not there yet.
    if (folder_->jail()) folder_->jail()->check(target);
    throw OutsideNotebookError(target, resolved_path(target.path()).value_or(target.path()));
}

void Notebook::store_page(Page& page) {
    // An atomic write replaces even a file it may not write to.
    if (page.readonly()) throw PageReadOnlyError(page);
    check_write_target(*page.source_file());
    NotebookState guard(*this);
    notebook_pages_log.debug("Store page: %s", page.name());
    emit("store-page", page);
    page.store();
    if (index_) {
        try {
            index_->update_file(*layout_->map_page(page).first);
        } catch (...) {
            log_index_failure(page);
        }
    }
    page.set_modified(false);
    emit("stored-page", page);
}

std::shared_ptr<StorePageOperation> Notebook::store_page_async(const PagePtr& page, ParseTree tree) {
    auto content = std::make_shared<const ParseTree>(std::move(tree));
    return store_page_async(page, [content] { return content; });
}

std::shared_ptr<StorePageOperation> Notebook::store_page_async(const PagePtr& page,
                                                               std::function<ParseTreePtr()> content) {
    if (page->readonly()) throw PageReadOnlyError(*page);
    check_write_target(*page->source_file());
    NotebookState guard(*this);
    notebook_pages_log.debug("Store page in background: %s", page->name());
    emit("store-page", *page);

    auto error_event = std::make_shared<std::atomic<bool>>(false);
    // What the index takes from the file written, made by the worker.
    auto indexed = std::make_shared<std::shared_ptr<const PageIndexContent>>();
    // The worker makes the tree, writes the file and reads back and parses
    // what it wrote for the index, nothing else: no signals, no database.
    auto work = [page, content = std::move(content), error_event, indexed, with_index = index_ != nullptr] {
        try {
            const ParseTreePtr tree = content();
            const ParseTree empty;
            page->store_tree(tree ? tree.get() : &empty, false);
        } catch (...) {
            *error_event = true;
            log_error(std::current_exception(), std::string("Error in background save"));
            return;
        }
        if (with_index) *indexed = PageIndexContent::read(*page->source_file(), *page->format());
    };
    const int modified_at_start = page->modified();
    auto hand_back = [this, page, error_event, indexed, modified_at_start] {
        return hand_back_stored_page(*this, page, *error_event, *indexed, modified_at_start);
    };

    auto operation = std::make_shared<StorePageOperation>(*this, error_event, std::move(work), std::move(hand_back));
    operation->run_on_idle();
    return operation;
}

void Notebook::wait_for_store_page_async() {
    if (auto operation = std::dynamic_pointer_cast<StorePageOperation>(current_operation())) operation->wait();
}

}  // namespace quenzo
