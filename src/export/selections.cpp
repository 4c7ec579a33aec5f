#include "export/selections.h"

#include <exception>
#include <system_error>
#include <vector>

#include "base/errors_report.h"
#include "base/log.h"
#include "base/strings.h"

#include "export/bounds.h"
#include "export/index_views.h"
#include "newfs/local.h"
#include "notebook/index/base.h"
#include "notebook/index/pages.h"
#include "notebook/layout.h"
#include "notebook/notebook.h"

namespace quenzo {

namespace {

// The pages below `path` in walk order; nothing when the index does not
// hold the page (it has no sub-pages then).
Generator<Path> walk_below(std::shared_ptr<const PagesView> pages, Path path) {
    Generator<PageIndexRecord> walk;
    try {
        walk = pages->walk(path);
    } catch (const IndexNotFoundError&) {
        co_return;
    }
    for (;;) {
        std::optional<PageIndexRecord> record;
        try {
            record = walk.next();
        } catch (const IndexNotFoundError&) {
            co_return;
        }
        if (!record) co_return;
        co_yield Path(record->name());
    }
}

const Logger selections_log("quenzo.export");

// A walk of the index meets the page.
bool indexed(const Notebook& notebook, const Path& page) {
    try {
        pages_of(notebook)->internal().get_page_id(page);
        return true;
    } catch (const IndexNotFoundError&) {
        return false;
    }
}

// A page whose file or folder leads out of the notebook's bounds is not
// exported: a notebook from someone else may link anywhere.
bool inside_or_skipped(const NotebookBounds& bounds, const Path& page) {
    if (bounds.contains_page(page)) return true;
    selections_log.warning("Skipped page %s: it leads out of the notebook folder", page.name());
    return false;
}

// Telling a page file from another text file read a small one whole: its
// text stays with the page for the parse, so that the file is read once.
// A large file is read where it is parsed, not here one after another. A
// page without a file (one only linked to) carries that instead, so that
// its parse does not look for the file again.
void keep_text_read(Page& page) {
    if (page.peek_has_parsetree() || !page.source_file()) return;
    if (!page.source_file()->known_missing() && !local_bytes_kept(page.source_file()->path())) return;
    try {
        page.peek_get_source();
    } catch (const std::exception&) {
        // the parse reads the file again and meets the failure itself
    }
    // The bounds check looked for the page's folder: most pages have none,
    // and their render need not look again for attachments.
    if (const FolderPtr& folder = page.attachments_folder(); folder && folder->known_missing())
        page.peek_note_no_folder();
}

// Pages taken from `pages` a batch at a time inside one read transaction:
// finding a page asks the index, and outside a transaction each question
// takes and drops the database's file locks. The page files found are
// remembered for the batch, which asks for each page more than once. The transaction ends before
// the pages are handed on, since the caller may return to the main loop
// between them, where the index may want to write.
Generator<PagePtr> in_read_batches(std::shared_ptr<Notebook> notebook, Generator<PagePtr> pages) {
    // Fewer pages than an export renders ahead: its worker threads go on
    // with the pages queued while the next batch is found.
    constexpr std::size_t BATCH = 16;
    std::vector<PagePtr> batch;
    for (bool more = true; more;) {
        batch.clear();
        // A failure comes after the pages found before it, as it would
        // one by one.
        std::exception_ptr failure;
        try {
            IndexReadTransaction reading(*notebook);
            const FilesLayout::ProbeMemo probes;
            const LocalReadMemo reads;
            while (batch.size() < BATCH) {
                std::optional<PagePtr> page = pages.next();
                if (!page) {
                    more = false;
                    break;
                }
                keep_text_read(**page);
                batch.push_back(std::move(*page));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        for (PagePtr& page : batch) co_yield std::move(page);
        if (failure) std::rethrow_exception(failure);
    }
}

}  // namespace

PageSelection::PageSelection(std::shared_ptr<Notebook> notebook, std::optional<Path> prefix, std::string name,
                             std::string title)
    : notebook_(std::move(notebook)), prefix_(std::move(prefix)), name_(std::move(name)), title_(std::move(title)) {}

// --- AllPages --------------------------------------------------------------------

AllPages::AllPages(std::shared_ptr<Notebook> notebook)
    : PageSelection(notebook, std::nullopt, notebook->name(), notebook->name()) {}

Generator<PagePtr> AllPages::pages() const { return in_read_batches(notebook(), each_page()); }

Generator<PagePtr> AllPages::each_page() const {
    const NotebookBounds bounds(*notebook());
    for (const PageIndexRecord& record : pages_of(*notebook())->walk()) {
        if (!inside_or_skipped(bounds, Path(record.name()))) continue;
        PagePtr page;
        try {
            page = notebook()->get_page(record);
        } catch (const PageNotFoundError&) {
            continue;  // a file that is no page source holds its name
        } catch (const std::system_error&) {
            // A file that cannot be read: the others go out, the export
            // fails at its end.
            report_skipped_failure(std::current_exception(), format("Could not read page %s", record.name()));
            continue;
        }
        co_yield page;
    }
}

Generator<Path> AllPages::index(std::optional<Path> namespace_) const {
    const NotebookBounds bounds(*notebook());
    for (const PageIndexRecord& record : pages_of(*notebook())->walk(namespace_))
        if (Path path(record.name()); bounds.contains_page(path)) co_yield path;
}

// Every page of the index is written, placeholders too (as empty pages).
bool AllPages::holds(const Path& page) const { return !page.isroot() && indexed(*notebook(), page); }

// --- SinglePage --------------------------------------------------------------------

SinglePage::SinglePage(std::shared_ptr<Notebook> notebook, const Path& page)
    : PageSelection(std::move(notebook), page, page.name(), page.name()) {}

Generator<PagePtr> SinglePage::pages() const {
    if (!inside_or_skipped(NotebookBounds(*notebook()), this->page())) co_return;
    PagePtr page;
    try {
        page = notebook()->get_page(this->page());
    } catch (const PageNotFoundError&) {
        co_return;
    }
    co_yield page;
}

Generator<Path> SinglePage::index(std::optional<Path> namespace_) const {
    if ((!namespace_ || page().ischild(*namespace_)) && NotebookBounds(*notebook()).contains_page(page()))
        co_yield page();
}

bool SinglePage::holds(const Path& page) const { return page == this->page(); }

// --- SubPages ---------------------------------------------------------------------

Generator<PagePtr> SubPages::pages() const { return in_read_batches(notebook(), each_page()); }

Generator<PagePtr> SubPages::each_page() const {
    const NotebookBounds bounds(*notebook());
    if (inside_or_skipped(bounds, page())) co_yield notebook()->get_page(page());
    for (Path path : walk_below(pages_of(*notebook()), page()))
        if (inside_or_skipped(bounds, path)) co_yield notebook()->get_page(path);
}

Generator<Path> SubPages::index(std::optional<Path> namespace_) const {
    const NotebookBounds bounds(*notebook());
    if (!namespace_ || *namespace_ == page()) {
        if (bounds.contains_page(page())) co_yield page();
        for (Path path : walk_below(pages_of(*notebook()), page()))
            if (bounds.contains_page(path)) co_yield path;
    } else if (namespace_->ischild(page())) {
        for (Path path : walk_below(pages_of(*notebook()), *namespace_))
            if (bounds.contains_page(path)) co_yield path;
    }
}

bool SubPages::holds(const Path& page) const {
    return page == this->page() || (page.ischild(this->page()) && indexed(*notebook(), page));
}

}  // namespace quenzo
