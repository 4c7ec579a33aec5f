#pragma once
// The generated index page: the pages below a section of a notebook in the
// index's order, each a link with its base name, the sub-pages of a page
// in a list of their own below it, under the heading "Index of" and the
// section's full name (the notebook's name for the whole notebook). Export
// writes it beside the pages; the web server answers "/" with it.
//
// A tree of the list of 100,000 pages takes a gigabyte and seconds to
// make, and would be made again for every change of a served notebook: an
// IndexPage writes its content through the output's writer as it walks
// the index (dump_content), and makes its tree only for a template that
// asks for the parts of the page (its heading, body or sections). It has
// no notebook of its own and no file: its source is an in-memory file
// named "/index". Made and used on one thread, with the index the
// notebook reads there.

#include <memory>
#include <optional>
#include <string>

#include "formats/dumper.h"
#include "notebook/page.h"
#include "notebook/path.h"
#include "parse/parsetree.h"

namespace quenzo {

class Notebook;

class IndexPage : public Page {
public:
    // The index of the pages below `section`, or of the whole notebook.
    IndexPage(std::shared_ptr<Notebook> notebook, const Path& path, std::optional<Path> section = std::nullopt);

    // The page's title: its heading's text, "Index of" and the section's
    // name, as a page's title is read from its tree.
    const std::string& title() const { return title_; }
    // The content as `dumper` writes it, the same as a dump of
    // content_tree(), made while the index is walked.
    std::string dump_content(DumperClass& dumper) const;
    // The content as a tree.
    ParseTree content_tree() const;

private:
    // The heading and the list; in token form (lists outside paragraphs)
    // for a writer, else as a tree holds them.
    void write(Builder& builder, bool token_form) const;

    std::shared_ptr<Notebook> notebook_;
    std::optional<Path> section_;
    std::string heading_;
    std::string title_;
};

// The index page with its tree made and set, as a page of the notebook
// holds its content.
PagePtr createIndexPage(const std::shared_ptr<Notebook>& notebook, const Path& path,
                        const std::optional<Path>& section = std::nullopt);

}  // namespace quenzo
