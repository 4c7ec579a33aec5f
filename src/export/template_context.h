#pragma once
// The values an export template sees while it writes one output (a file of
// an export, a web page of the server, a print view). Its keys and the
// fields of its objects are the vocabulary of every export template:
//
//   generator   {name: "Quenzo <version>", user: $USER}
//   title       the title text
//   navigation  {home, up, prev, next}: link values or None
//   links       ordered mapping of link values ("index" in exports)
//   pages       the pages of this output, as page proxies
//   options     template options: what a template assigns here before a
//               page's content is written reaches that page's writer
//   index / pageindex (namespace, collapse, ignore_empty)
//   uri (link), anchor (page), resource (path)
//               anchor gives a page's anchor as the output's writer names
//               the anchors its links lead to (a LaTeX label key), for
//               templates that put several pages in one file
//
// Pages, page names, files and links reach templates as proxy objects that
// show chosen fields; a page's content is turned into the output format
// only when the template reads it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/value.h"
#include "export/bounds.h"
#include "export/linker.h"
#include "export/selections.h"
#include "formats/dumper.h"
#include "notebook/page.h"
#include "notebook/path.h"
#include "templates/context.h"

namespace quenzo {

class Notebook;

// A linker for an optional source page.
using ExportLinkerFactory = std::function<std::shared_ptr<ExportLinker>(const std::optional<Path>& source)>;
// A format's writer for a linker and the template options.
using ExportDumperFactory =
    std::function<std::unique_ptr<DumperClass>(std::shared_ptr<BaseLinker> linker, const ValueMap& options)>;
// The page names to list in the page index below an optional namespace,
// depth first.
using IndexGenerator = std::function<Generator<Path>(std::optional<Path> namespace_)>;
// A navigation or link target: none, a URL text, or a page.
using ExportLinkTarget = std::variant<std::monostate, std::string, Path>;

// The content of one output: a list of pages, or a selection.
struct ExportContent {
    std::vector<PagePtr> pages;
    PageSelectionPtr selection;

    ExportContent() = default;
    ExportContent(std::vector<PagePtr> pages) : pages(std::move(pages)) {}           // NOLINT
    ExportContent(PageSelectionPtr selection) : selection(std::move(selection)) {}  // NOLINT

    Generator<PagePtr> iter() const;
};

struct ExportTemplateContextArgs {
    std::shared_ptr<Notebook> notebook;
    ExportLinkerFactory linker_factory;
    ExportDumperFactory dumper_factory;
    std::string title;
    ExportContent content;
    std::vector<PagePtr> special;
    ExportLinkTarget home, up, prevpage, nextpage;
    std::vector<std::pair<std::string, ExportLinkTarget>> links;
    // Without one, the content pages are listed.
    IndexGenerator index_generator;
    // The current page: the index opens its branch and shows it in strong
    // text.
    std::optional<Path> index_page;
    // Attachments of content pages that the caller has listed already (see
    // page_attachments), so that a page's folder is read once per export;
    // other pages' are listed when the template asks.
    std::unordered_map<Path, std::vector<FilePtr>> listed_attachments;
};

class ExportTemplateContext {
public:
    explicit ExportTemplateContext(ExportTemplateContextArgs args);
    ~ExportTemplateContext();

    // The values to run the template with.
    const ValueMap& values() const { return values_; }
    // The template options as the template has set them so far.
    const std::shared_ptr<TemplateContextDict>& options() const;

    // A writer made now with the options of this moment, with a linker for
    // that source page (none: from the notebook's top level).
    std::unique_ptr<DumperClass> get_dumper(const std::optional<Path>& page) const;

    struct State;

private:
    std::shared_ptr<State> state_;
    ValueMap values_;
};

// The files of a page's attachments folder (no page sources, no hidden
// names), in name order; empty when the page has no such folder. Links
// that lead out of the notebook's bounds are left out, with a warning.
std::vector<FilePtr> page_attachments(const Page& page, const NotebookBounds& bounds);

// The heading sections of a tree: a new section starts at each heading of
// at most `max_level` (0 for every level) once the current section holds
// something; text before the first heading makes the first section.
std::vector<ParseTree> splitParseTreeByHeadings(const ParseTree& tree, int max_level = 0);

}  // namespace quenzo
