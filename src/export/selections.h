#pragma once
// Page selections: which pages one export covers (the whole notebook, one
// page, one page with everything below it). The exporters iterate a
// selection for the pages to write and hand its index() to the template
// context for the page index. A selection can be iterated any number of
// times; every pass asks the notebook and its index afresh.
//
// The sequences are coroutines over the selection object: keep the
// selection alive while one is running. Pages whose file or folder leads
// out of the notebook's bounds (export/bounds.h) are in neither: pages()
// skips them with a warning, index() leaves them out.

#include <memory>
#include <optional>
#include <string>

#include "notebook/page.h"
#include "notebook/path.h"
#include "notebook/steps.h"

namespace quenzo {

class Notebook;

class PageSelection {
public:
    virtual ~PageSelection() = default;

    const std::shared_ptr<Notebook>& notebook() const { return notebook_; }
    // The top page of the selection, if it has one.
    const std::optional<Path>& prefix() const { return prefix_; }
    // Name (for output file names) and title of the export.
    const std::string& name() const { return name_; }
    const std::string& title() const { return title_; }

    // The pages to export, in export order.
    virtual Generator<PagePtr> pages() const = 0;
    // The page names for the template's page index, depth first, limited to
    // the pages below `namespace_` when one is given.
    virtual Generator<Path> index(std::optional<Path> namespace_ = std::nullopt) const = 0;
    // Whether the export of the selection writes the page, so that a link
    // to it can arrive: pages() yields it, judged by its name and the index
    // without reading the page. A page that pages() skips for leading out
    // of the notebook's bounds counts as held: judging that would cost
    // looks at the disk for every link of an export. Any thread.
    virtual bool holds(const Path& page) const = 0;

protected:
    PageSelection(std::shared_ptr<Notebook> notebook, std::optional<Path> prefix, std::string name, std::string title);

private:
    std::shared_ptr<Notebook> notebook_;
    std::optional<Path> prefix_;
    std::string name_;
    std::string title_;
};

using PageSelectionPtr = std::shared_ptr<const PageSelection>;

// Every page of the notebook in the order of a walk of the index; pages
// that cannot be had are skipped. index() fails with IndexNotFoundError for
// a namespace the index lacks.
class AllPages : public PageSelection {
public:
    explicit AllPages(std::shared_ptr<Notebook> notebook);
    Generator<PagePtr> pages() const override;
    Generator<Path> index(std::optional<Path> namespace_ = std::nullopt) const override;
    bool holds(const Path& page) const override;

private:
    // pages() one by one, outside any read transaction.
    Generator<PagePtr> each_page() const;
};

// One page without its sub-pages; skipped when it cannot be had.
class SinglePage : public PageSelection {
public:
    SinglePage(std::shared_ptr<Notebook> notebook, const Path& page);
    const Path& page() const { return *prefix(); }
    Generator<PagePtr> pages() const override;
    Generator<Path> index(std::optional<Path> namespace_ = std::nullopt) const override;
    bool holds(const Path& page) const override;
};

// A page followed by every page below it; a page that cannot be had fails
// the iteration with the notebook's error.
class SubPages : public SinglePage {
public:
    using SinglePage::SinglePage;
    Generator<PagePtr> pages() const override;
    Generator<Path> index(std::optional<Path> namespace_ = std::nullopt) const override;
    bool holds(const Path& page) const override;

private:
    // pages() one by one, outside any read transaction.
    Generator<PagePtr> each_page() const;
};

}  // namespace quenzo
