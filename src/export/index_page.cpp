/*
 * Walks a notebook's page index recursively and sends a heading and nested bullet lists of links
 * to a Builder. The same walk serves two outputs: dump_content streams it through a dumper without
 * building a tree, while content_tree collects it into one. Both go through write, whose
 * token_form flag decides how sub-lists nest and whether a paragraph wraps the list.
 */
#include "export/index_page.h"

#include "base/strings.h"
#include "export/bounds.h"
#include "export/index_views.h"
#include "newfs/mock.h"
#include "notebook/index/pages.h"
#include "notebook/notebook.h"
#include "notebook/page_format.h"

namespace quenzo {

namespace {

// The root counts as no section, so the heading then falls back to the notebook's name and the
// walk starts at the top.
std::optional<Path> listed_section(const std::optional<Path>& section) {
    return section && !section->isroot() ? section : std::nullopt;
}

struct IndexWalk {
    const PagesView& pages;
    const NotebookBounds& bounds;
    // Sub-lists inside their item (token form), else after it (a tree).
    bool token_form;
};

// Pages that lead out of the notebook's bounds are not listed: export
// skips them and the web server refuses them. One level of the index is
// held at a time.
void write_index_list(Builder& builder, const IndexWalk& walk, const std::optional<Path>& section) {
    builder.start(BULLETLIST);
    for (const PageIndexRecord& child : walk.pages.list_pages(section)) {
        // Skipping a page here also skips everything below it, since the recursion is never
        // reached.
        if (!walk.bounds.contains_page(Path(child.name()))) continue;
        builder.start(LISTITEM, Attributes{{"bullet", std::string(BULLET)}});
        builder.append(LINK, Attributes{{"href", child.name()}}, child.basename());
        builder.text("\n");
        // For a page A with child B, the tree form closes A's item before B's list starts, making
        // them siblings; the token form closes it after the recursion, so B's list sits inside A's
        // item.
        if (!walk.token_form) builder.end(LISTITEM);
        if (child.haschildren()) write_index_list(builder, walk, Path(child.name()));
        if (walk.token_form) builder.end(LISTITEM);
    }
    builder.end(BULLETLIST);
}

}  // namespace

// The heading is built from the members, not the parameters: notebook has been moved from by then,
// and section_ is already normalised. This relies on notebook_ and section_ being declared before
// heading_, and heading_ before title_.
IndexPage::IndexPage(std::shared_ptr<Notebook> notebook, const Path& path, std::optional<Path> section)
    : Page(path, false, std::make_shared<MockFile>("/index"), nullptr, get_page_format("wiki")),
      notebook_(std::move(notebook)),
      section_(listed_section(section)),
      heading_(quenzo::format("Index of %s", section_ ? section_->name() : notebook_->name())),
      title_(strip(heading_)) {}

void IndexPage::write(Builder& builder, bool token_form) const {
    builder.start(FORMATTEDTEXT);
    builder.append(HEADING, Attributes{{"level", 1}}, heading_);
    builder.text("\n");
    if (!token_form) builder.start(PARAGRAPH);
    const NotebookBounds bounds(*notebook_);
    // The walk holds only a reference to the view; the temporary shared pointer from pages_of
    // keeps it alive until this full expression, and so the whole recursion, ends.
    write_index_list(builder, IndexWalk{*pages_of(*notebook_), bounds, token_form}, section_);
    if (!token_form) builder.end(PARAGRAPH);
    builder.end(FORMATTEDTEXT);
}

std::string IndexPage::dump_content(DumperClass& dumper) const {
    DumperStream stream(dumper);
    write(stream, true);
    return stream.finish();
}

ParseTree IndexPage::content_tree() const {
    ParseTreeBuilder builder;
    write(builder, false);
    return builder.get_parsetree();
}

PagePtr createIndexPage(const std::shared_ptr<Notebook>& notebook, const Path& path, const std::optional<Path>& section) {
    auto page = std::make_shared<IndexPage>(notebook, path, section);
    page->set_parsetree(page->content_tree());
    return page;
}

}  // namespace quenzo
