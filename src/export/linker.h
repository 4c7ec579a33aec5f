#pragma once
// Linkers of export: they turn the links, image sources, template resources,
// page names and files met while writing a page into what the output needs:
// a relative path inside the export, a URL below the document root, or a
// file URI.
//
// ExportLinker serves exports to files, where pages and attachments are
// found through an export layout. StaticExportLinker serves output without
// a file of its own (page text copied as another format, print views): it
// points at the notebook's own files.
//
// A link arrives only where the export puts something: a page the export
// does not write is no link target (its text stays), and a file of the
// notebook that a page shows or links to, but that the export does not
// copy as the attachment of a page it writes, is carried into the output
// (CarriedFiles) and linked there.
//
// Relative paths are percent-encoded for formats whose readers take URLs
// (HTML and Markdown), so attachment names with "#", "?", "%" or blanks
// keep working; LaTeX and reStructuredText get plain paths, which their
// writers escape in their own syntax.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "export/layouts.h"
#include "formats/dumper.h"
#include "newfs/base.h"
#include "notebook/path.h"

namespace quenzo {

class Notebook;

// Whether a format's output takes percent-encoded URLs ("html",
// "markdown") rather than plain paths.
bool format_uses_url_encoding(std::string_view format_id);

// The anchor of a page inside an output that holds several pages: its full
// name with blanks as "_", so that it can serve as an HTML id (page names
// hold no "_" of their own).
std::string page_anchor(const Path& page);

// The pages written to one output file (a single-file export), which its
// linkers name the places of that file after. Shared by the linkers of
// the file, read only.
class PagesInOutput {
public:
    explicit PagesInOutput(const std::vector<Path>& pages);

    bool contains(const Path& page) const { return keys_.contains(page.name()); }
    // More than one page: every place of the file is then named after its
    // page, since two pages may have headings of one name.
    bool several() const { return keys_.size() > 1; }
    // The page's anchor in the file: page_anchor, unique also where the
    // reader compares names without case (docutils): of names that differ
    // only in case, the first in byte order keeps it and each further one
    // gets "*" and its number ("b*2"; page names hold no "*"). A page the
    // file does not hold keeps page_anchor.
    std::string key(const Path& page) const;

private:
    std::unordered_map<std::string, std::string> keys_;  // by page name
};

// Whether an export writes a page (its linkers link to no other pages).
// Any thread.
using ExportedPages = std::function<bool(const Path& page)>;

// Files an export carries beyond the attachments of its pages: each is
// copied once, whichever page met it first, keeping its modification
// time. Shared by the linkers of one export run; any thread.
class CarriedFiles {
public:
    // Copies `file` to `copy` unless an earlier call made that copy. A
    // file gone meanwhile is skipped; other failures reach the caller.
    void carry(const File& file, const File& copy);

private:
    std::mutex mutex_;
    std::unordered_set<std::string> copies_;  // paths
};

// Copies a file of the notebook into an export, replacing what lies
// there; a file gone since it was found is skipped.
void copy_into_export(const File& file, const File& copy);

class ExportLinker : public BaseLinker {
public:
    // `source`: the page being written (links are then resolved from it),
    // else links resolve from the notebook's top level. `output`: the file
    // being written. `usebase`: relative paths are allowed. `encode_urls`:
    // see format_uses_url_encoding. `exported`: the pages the export
    // writes; without it those of `pages_in_output`, else every page.
    // `carried`: where files the export does not copy otherwise are
    // copied; without it such files are linked where they lie.
    ExportLinker(std::shared_ptr<Notebook> notebook, std::shared_ptr<const ExportLayout> layout,
                 std::optional<Path> source = std::nullopt, FilePtr output = nullptr, bool usebase = false,
                 std::optional<std::string> document_root_url = std::nullopt, bool encode_urls = false,
                 std::shared_ptr<const PagesInOutput> pages_in_output = nullptr, ExportedPages exported = nullptr,
                 std::shared_ptr<CarriedFiles> carried = nullptr);

    const std::shared_ptr<Notebook>& notebook() const { return notebook_; }
    const std::shared_ptr<const ExportLayout>& layout() const { return layout_; }
    const std::optional<Path>& source() const { return source_; }
    const FilePtr& output() const { return output_; }
    // The folder holding the output; null without output.
    const FolderPtr& base() const { return base_; }
    bool usebase() const { return usebase_; }
    const std::optional<std::string>& document_root_url() const { return document_root_url_; }
    bool encode_urls() const { return encode_urls_; }
    // What the output holds when it holds the pages of a single-file
    // export; null otherwise.
    const std::shared_ptr<const PagesInOutput>& pages_in_output() const { return pages_in_output_; }
    // The anchor of a page in this output (PagesInOutput::key), which
    // page_object, place_in_output and templates give.
    std::string page_key(const Path& page) const;

    // By the kind of link (link_type): pages, files, e-mail addresses,
    // interwiki links and links into other notebooks are rewritten, a bare
    // "www." address gets "http://"; other URLs come back unchanged. ""
    // when a page or interwiki link has no target. A link to an anchor the
    // page lacks (see place_in_output) leads to the page.
    std::string link(std::string_view link) override;
    // An image source, as a file link. A file link of the source page that
    // names a file of the notebook leads to its copy in the output: the
    // one made with the attachments of a page the export writes, else one
    // carried (CarriedFiles) to the folder the layout has for that page's
    // attachments, else to its carried_dir(). Folders, files outside the
    // notebook and files below a document root mapped to a URL are linked
    // where they lie.
    std::string img(std::string_view src) override;
    // A file of the template's resources; "" when the layout has no
    // resources folder or the path leaves it.
    std::string resource(std::string_view path) override;
    // The file in the notebook that a file link of the source page names,
    // for reading it; null when it is no file or lies outside the notebook
    // and the document root the user allowed (symbolic links followed).
    std::shared_ptr<File> resolve_source_file(std::string_view link) override;
    // The output of a page: "#" and its anchor when it is written to this
    // linker's own output; "" when the export does not write it or the
    // layout does not map it.
    std::string page_object(const Path& path) override;
    // A page's anchor counts when a heading of the page gives it or an
    // anchor of the page has it (without regard to case); a link to an
    // anchor the page lacks arrives at the page. In a file of several pages
    // link() gives "#" and the name of this place (PlaceInOutput::name),
    // and a link to a page the file does not hold has no target.
    std::optional<PlaceInOutput> place_in_output(std::string_view link) override;
    // In a file of several pages named after the source page as well.
    std::string anchor_name(std::string_view anchor) override;
    // fs_object of the file.
    std::string file_object(const File& file) final;
    // The URL or relative path of a file or folder. Every location this
    // linker gives for a file (links, images, resources, attachments in
    // templates, parts of an archive) comes from here, so a linker that
    // maps files elsewhere overrides this one method. (page_object makes
    // the relative paths of pages from names alone, the way this method
    // makes them, but only for this class itself.)
    virtual std::string fs_object(const FSObjectBase& object) const;

    // The file or folder in the output that a file link names (the copy of
    // an attachment in an export); null when it cannot be resolved.
    FSObjectPtr resolve_dest_file(std::string_view link) const;

    // Whether the export writes the page.
    bool exports(const Path& page) const;

protected:
    virtual std::string link_page(std::string_view link);
    virtual std::string link_file(std::string_view link);
    virtual std::string link_mailto(std::string_view link);
    virtual std::string link_interwiki(std::string_view link);
    virtual std::string link_notebook(std::string_view link);

    // Shared by file links, images and resolve_dest_file. Throws when the
    // text cannot be resolved.
    FSObjectPtr resolve_file(std::string_view link) const;

private:
    std::optional<PlaceInOutput> find_place_in_output(std::string_view link);
    bool names_places_by_page() const { return pages_in_output_ && pages_in_output_->several(); }
    // Where the output has a file or folder of the notebook that a link of
    // the source page names (see img), carrying a file there when needed;
    // null for one linked where it lies.
    FSObjectPtr object_in_output(const FSObjectBase& object);
    // The page a page link leads to; nullopt when it cannot be resolved.
    std::optional<Path> resolve_page(const HRef& href);
    // The anchors of a page, lower case (see place_in_output).
    const std::set<std::string>& page_anchors(const Path& page);

    // Where the output lies below the layout's relative root, by names.
    struct OutputPlace {
        std::vector<std::string> folders;
        std::string file;
    };
    // Computed at first use; absent when page addresses are no relative
    // paths made from names (see page_address).
    const std::optional<OutputPlace>& output_place();
    // page_object from the page's output name below the relative root and
    // the output's place, without file objects or path walks: a page links
    // to many pages, and each page to itself and its neighbours. Absent
    // when fs_object must judge the file.
    std::optional<std::string> page_address(const Path& path);

    // A relative path or URL path as the output wants it.
    std::string encode_path(const std::string& path) const;
    std::string encode_fragment(const std::string& fragment) const;

    std::shared_ptr<Notebook> notebook_;
    std::shared_ptr<const ExportLayout> layout_;
    std::optional<Path> source_;
    FilePtr output_;
    FolderPtr base_;
    bool usebase_;
    std::optional<std::string> document_root_url_;
    bool encode_urls_;
    std::shared_ptr<const PagesInOutput> pages_in_output_;
    ExportedPages exported_;
    std::shared_ptr<CarriedFiles> carried_;
    // Page links met so far, by their text: a linker serves one output,
    // written at one time.
    std::unordered_map<std::string, std::string> page_links_;
    std::optional<std::optional<OutputPlace>> output_place_;
    std::unordered_map<std::string, std::set<std::string>> page_anchors_;  // by page name
    std::unordered_map<std::string, std::optional<PlaceInOutput>> places_;  // by link text
};

// The notebook itself as a layout: a page's "output" is its source file,
// its attachments are the notebook's attachments folder; there is no
// relative root.
class StubLayout : public ExportLayout {
public:
    explicit StubLayout(std::shared_ptr<Notebook> notebook, FolderPtr resources_dir = nullptr);

    FilePtr page_file(const Path& page) const override;
    FolderPtr attachments_dir(const Path& page) const override;
    FolderPtr resources_dir() const override { return resources_dir_; }

private:
    std::shared_ptr<Notebook> notebook_;
    FolderPtr resources_dir_;
};

// Links to the notebook's own files, for output that has no file.
class StaticExportLinker : public ExportLinker {
public:
    explicit StaticExportLinker(std::shared_ptr<Notebook> notebook, FolderPtr resources_dir = nullptr,
                                std::optional<Path> source = std::nullopt);
};

}  // namespace quenzo
