#include "export/linker.h"

#include <map>
#include <stdexcept>
#include <typeinfo>

#include "base/log.h"
#include "base/strings.h"
#include "export/bounds.h"
#include "export/index_views.h"
#include "notebook/index/base.h"
#include "notebook/index/pages.h"
#include "notebook/info.h"
#include "notebook/layout.h"
#include "notebook/notebook.h"
#include "notebook/page.h"
#include "notebook/page_format.h"
#include "parse/encode.h"
#include "parse/links.h"
#include "parse/parsetree.h"

namespace quenzo {

namespace {

Logger linker_log("quenzo.export.linker");

constexpr std::string_view NOTEBOOK_URI_PREFIX = "quenzo+";

// A page's text as its file holds it. Pages are written on worker threads,
// which must not touch the notebook's page cache (Notebook::get_page): the
// page is read through an object of its own.
ParseTreePtr stored_tree(const Notebook& notebook, const Path& path) {
    const FilesLayout& layout = *notebook.layout();
    const FilePtr file = layout.map_page(path).first;
    if (!layout.is_source_file(*file)) return nullptr;
    Page page(path, false, file, layout.get_attachments_folder(path), get_page_format(layout.get_format(*file)));
    return page.get_parsetree();
}

// Link texts that name the same file in the export as in the notebook:
// home, file URIs, absolute and Windows drive paths. Everything else is
// relative to the page, whose attachments the export copies elsewhere.
bool is_absolute_file_link(std::string_view text) {
    std::string link = replace_all(text, "\\", "/");
    return link.starts_with("~") || link.starts_with("file:/") || link.starts_with("/") ||
           is_win32_path_re().match(link).has_value();
}

// An object for an absolute path of the same kind and store as `near`.
FSObjectPtr object_near(const Folder& near, const FilePath& path, bool folder) {
    FolderPtr ancestor = std::dynamic_pointer_cast<Folder>(near.clone());
    while (ancestor && !path.ischild(*ancestor)) ancestor = ancestor->parent();
    if (!ancestor) throw std::invalid_argument("No common folder for: " + path.path());
    std::string relpath = path.relpath(*ancestor);
    if (folder) return ancestor->folder(relpath);
    FSObjectPtr file = ancestor->file(relpath);
    return file;
}

// A relative link text ("./" and "../" allowed) from a folder: a folder
// when the text ends in a separator or a folder is there, else a file.
FSObjectPtr resolve_relative(const Folder& start, std::string_view text) {
    std::string relpath = replace_all(text, "\\", "/");
    FilePath path = start.get_abspath(relpath);
    FSObjectPtr object = object_near(start, path, true);
    bool folder = relpath.ends_with("/") || std::static_pointer_cast<Folder>(object)->exists();
    return folder ? object : object_near(start, path, false);
}

// The page whose attachments folder holds a file of the notebook, or that
// a folder of the notebook is the attachments folder of; `listed` when an
// export copies the file with that page's attachments.
struct FolderOwner {
    std::optional<Path> page;
    bool listed = false;
};

FolderOwner folder_owner(const Notebook& notebook, const FSObjectBase& object) {
    FolderOwner owner;
    try {
        if (const auto* file = dynamic_cast<const File*>(&object)) {
            auto [page, kind] = notebook.layout()->map_file(*file);
            owner.page = std::move(page);
            const std::string name = file->basename();
            owner.listed = kind == FILE_TYPE_ATTACHMENT && !newfs::is_hidden_name(name) && !name.ends_with(".quenzo");
        } else {
            owner.page = Path(decode_filename(object.relpath(*notebook.folder())));
        }
    } catch (const std::exception&) {
        // a name no page has
    }
    return owner;
}

}  // namespace

bool format_uses_url_encoding(std::string_view format_id) { return format_id == "html" || format_id == "markdown"; }

std::string page_anchor(const Path& page) { return replace_all(page.name(), " ", "_"); }

PagesInOutput::PagesInOutput(const std::vector<Path>& pages) {
    std::map<std::string, std::set<std::string>> by_folded;  // names in byte order
    for (const Path& page : pages) by_folded[utf8_lower(page_anchor(page))].insert(page.name());
    for (const auto& [folded, names] : by_folded) {
        long long n = 0;
        for (const std::string& name : names) {
            std::string key = page_anchor(Path(name));
            if (++n > 1) key += format("*%i", n);
            keys_.emplace(name, std::move(key));
        }
    }
}

std::string PagesInOutput::key(const Path& page) const {
    auto known = keys_.find(page.name());
    return known == keys_.end() ? page_anchor(page) : known->second;
}

void copy_into_export(const File& file, const File& copy) {
    if (copy.exists()) copy.remove(false);
    try {
        file.copyto(copy);
    } catch (const FileNotFoundError&) {
        // gone since it was found
    }
}

void CarriedFiles::carry(const File& file, const File& copy) {
    {
        const std::lock_guard lock(mutex_);
        if (!copies_.insert(copy.path()).second) return;
    }
    copy_into_export(file, copy);
}

// --- ExportLinker -------------------------------------------------------------------

ExportLinker::ExportLinker(std::shared_ptr<Notebook> notebook, std::shared_ptr<const ExportLayout> layout,
                           std::optional<Path> source, FilePtr output, bool usebase,
                           std::optional<std::string> document_root_url, bool encode_urls,
                           std::shared_ptr<const PagesInOutput> pages_in_output, ExportedPages exported,
                           std::shared_ptr<CarriedFiles> carried)
    : notebook_(std::move(notebook)),
      layout_(std::move(layout)),
      source_(std::move(source)),
      output_(std::move(output)),
      base_(output_ ? output_->parent() : nullptr),
      usebase_(usebase),
      document_root_url_(std::move(document_root_url)),
      encode_urls_(encode_urls),
      pages_in_output_(std::move(pages_in_output)),
      exported_(std::move(exported)),
      carried_(std::move(carried)) {
    if (document_root_url_ && document_root_url_->empty()) document_root_url_.reset();
}

bool ExportLinker::exports(const Path& page) const {
    if (page == source_) return true;  // being written
    if (exported_) return exported_(page);
    return !pages_in_output_ || pages_in_output_->contains(page);
}

std::string ExportLinker::page_key(const Path& page) const {
    return pages_in_output_ ? pages_in_output_->key(page) : page_anchor(page);
}

std::string ExportLinker::encode_path(const std::string& path) const {
    return encode_urls_ ? url_encode(path, URL_ENCODE_PATH) : path;
}

std::string ExportLinker::encode_fragment(const std::string& fragment) const {
    return encode_urls_ ? url_encode(fragment, URL_ENCODE_READABLE) : fragment;
}

std::string ExportLinker::link(std::string_view link) {
    // A page links to the same page many times over; each resolution asks
    // the index several questions, whose answers cannot change while one
    // output is written. A text met before was a page link then (the kind
    // comes from the text alone), so it is not classified again either.
    std::string text(link);
    if (auto known = page_links_.find(text); known != page_links_.end()) return known->second;
    std::string kind = link_type(link);
    if (kind == "page") {
        std::string url = link_page(link);
        page_links_.emplace(std::move(text), url);
        return url;
    }
    if (kind == "file") return link_file(link);
    std::string url;
    if (kind == "mailto")
        url = link_mailto(link);
    else if (kind == "interwiki")
        url = link_interwiki(link);
    else if (kind == "notebook")
        url = link_notebook(link);
    else
        // A bare "www." address would be a relative link in the output; the
        // editor opens it on the web, and so does every output.
        url = web_address_url(link);
    // A link that would run script where the output is read (a page's own
    // text, or a notebook's interwiki list from someone else) leads nowhere
    // in any format: its label remains.
    if (is_script_url(url)) return {};
    // URLs as written in pages may hold blanks; encoding them is safe on
    // what is encoded already.
    return encode_urls_ ? url_encode(url, URL_ENCODE_READABLE) : url;
}

std::string ExportLinker::img(std::string_view src) { return link_file(src); }

std::string ExportLinker::resource(std::string_view path) {
    FolderPtr resources = layout_->resources_dir();
    if (!resources) return {};
    try {
        return fs_object(*resources->file(path));
    } catch (const std::invalid_argument&) {
        return {};  // a path that leaves the resources folder
    }
}

std::shared_ptr<File> ExportLinker::resolve_source_file(std::string_view link) {
    if (link.empty()) return nullptr;
    auto file = std::dynamic_pointer_cast<File>(notebook_->resolve_file(link, source_));
    // What is read goes into the output: a page must not pull in files
    // from outside its notebook ("../../../.ssh/x.tex", a link out).
    if (file && !NotebookBounds(*notebook_).contains(*file)) {
        linker_log.warning("Not reading a file outside the notebook: %s", file->userpath());
        return nullptr;
    }
    return file;
}

std::string ExportLinker::link_page(std::string_view link) {
    std::optional<HRef> href;
    try {
        href = HRef::new_from_wiki_link(link);
    } catch (const Error&) {
        return {};  // no valid page name
    }
    if (href->names.empty() && !href->anchor) return {};
    std::optional<Path> target = href->names.empty() ? source_ : resolve_page(*href);
    if (!target) return href->names.empty() ? "#" + encode_fragment(*href->anchor) : std::string();
    std::string url = page_object(*target);
    // Within a file of several pages the place is named after its page.
    if (names_places_by_page() && url.starts_with('#'))
        if (auto place = place_in_output(link)) return "#" + encode_fragment(place->name());
    // A link to an anchor the page lacks arrives at the page, as it does in
    // the editor: an output has no element of that id.
    if (output_ && !url.empty() && href->anchor && !page_anchors(*target).contains(*href->anchor)) return url;
    if (href->names.empty()) return "#" + encode_fragment(*href->anchor);
    if (url.empty() || !href->anchor) return url;
    // The page's own output: its anchors are reached by their names alone.
    if (url.starts_with("#")) return "#" + encode_fragment(*href->anchor);
    return url + "#" + encode_fragment(*href->anchor);
}

std::optional<Path> ExportLinker::resolve_page(const HRef& href) {
    try {
        auto pages = pages_of(*notebook_);
        if (source_) return pages->resolve_link(*source_, href);
        return pages->lookup_from_user_input(HRef(href.rel, href.names).to_wiki_link());
    } catch (const Error&) {
        return std::nullopt;  // the source page is not indexed, or the name is invalid
    }
}

std::optional<BaseLinker::PlaceInOutput> ExportLinker::place_in_output(std::string_view link) {
    // Asked for every link within a file of several pages; as with link(),
    // the answers cannot change while one output is written.
    auto [known, added] = places_.try_emplace(std::string(link));
    if (added) known->second = find_place_in_output(link);
    return known->second;
}

std::optional<BaseLinker::PlaceInOutput> ExportLinker::find_place_in_output(std::string_view link) {
    std::optional<HRef> href;
    if (!link.empty()) {
        if (link_type(link) != "page") return std::nullopt;
        try {
            href = HRef::new_from_wiki_link(link);
        } catch (const Error&) {
            return std::nullopt;
        }
    }
    std::optional<Path> target = !href || href->names.empty() ? source_ : resolve_page(*href);
    if (!target) return std::nullopt;
    std::string url = page_object(*target);
    if (!url.starts_with('#')) return std::nullopt;
    PlaceInOutput place{page_key(*target), {}};
    if (href && href->anchor && page_anchors(*target).contains(*href->anchor)) place.anchor = *href->anchor;
    return place;
}

std::string ExportLinker::anchor_name(std::string_view anchor) {
    std::string name = BaseLinker::anchor_name(anchor);
    if (!names_places_by_page() || !source_ || name.empty()) return name;
    return PlaceInOutput{page_key(*source_), name}.name();
}

const std::set<std::string>& ExportLinker::page_anchors(const Path& page) {
    const auto emplaced = page_anchors_.try_emplace(page.name());
    auto& anchors = emplaced.first->second;
    if (!emplaced.second) return anchors;
    ParseTreePtr tree;
    try {
        tree = stored_tree(*notebook_, page);
    } catch (const Error&) {
        return anchors;  // no page to look into: links arrive at its start
    }
    if (!tree || !tree->root()) return anchors;
    tree->root()->iter(HEADING, [&](const Element& heading) { anchors.insert(heading_to_anchor(heading.itertext())); });
    tree->root()->iter(ANCHOR, [&](const Element& anchor) { anchors.insert(heading_to_anchor(anchor.get("name"))); });
    return anchors;
}

const std::optional<ExportLinker::OutputPlace>& ExportLinker::output_place() {
    if (output_place_) return *output_place_;
    output_place_.emplace();
    FolderPtr root = layout_->relative_root();
    // A subclass that maps files elsewhere (fs_object) addresses pages
    // there too; the root "/" names its children unlike other folders.
    if (typeid(*this) != typeid(ExportLinker) || !output_ || !usebase_ || !root || !root->islocal() ||
        root->path() == "/")
        return *output_place_;
    OutputPlace place;
    if (base_->path() != root->path()) {
        if (!base_->ischild(*root)) return *output_place_;
        place.folders = split(base_->relpath(*root), "/");
    }
    place.file = output_->basename();
    output_place_->emplace(std::move(place));
    return *output_place_;
}

std::optional<std::string> ExportLinker::page_address(const Path& path) {
    const std::optional<OutputPlace>& place = output_place();
    if (!place) return std::nullopt;
    std::optional<std::string> relpath = layout_->page_relpath(path);
    if (!relpath) return std::nullopt;

    std::vector<std::string_view> names;
    for (std::size_t start = 0;;) {
        std::size_t end = relpath->find('/', start);
        names.push_back(std::string_view(*relpath).substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    const std::vector<std::string>& folders = place->folders;
    std::size_t common = 0;
    while (common < folders.size() && common < names.size() && folders[common] == names[common]) ++common;
    if (common == folders.size() && names.size() == common + 1 && names.back() == place->file)
        return "#" + encode_fragment(page_key(path));
    // As FilePath::relpath from the output's folder: up to the common
    // folder, then down to the page.
    std::string address;
    for (std::size_t i = common; i < folders.size(); ++i) address += "../";
    for (std::size_t i = common; i < names.size(); ++i) {
        if (i > common) address += '/';
        address += names[i];
    }
    if (!address.starts_with(".")) address.insert(0, "./");
    return encode_path(address);
}

std::string ExportLinker::page_object(const Path& path) {
    if (!exports(path)) return {};
    FilePtr file;
    try {
        if (std::optional<std::string> address = page_address(path)) return std::move(*address);
        file = layout_->page_file(path);
    } catch (const ExportLayoutError&) {
        return {};
    } catch (const std::invalid_argument&) {
        return {};
    }
    if (!file) return {};
    if (output_ && file->path() == output_->path()) return "#" + encode_fragment(page_key(path));
    return file_object(*file);
}

std::string ExportLinker::file_object(const File& file) { return fs_object(file); }

std::string ExportLinker::fs_object(const FSObjectBase& object) const {
    FolderPtr root = layout_->relative_root();
    if (output_ && usebase_ && root && object.ischild(*root)) {
        std::string relpath = object.relpath(*base_, true);
        if (!relpath.starts_with(".")) relpath = "./" + relpath;
        return encode_path(relpath);
    }
    const FolderPtr& document_root = notebook_->document_root();
    if (document_root && document_root_url_ && object.ischild(*document_root))
        return *document_root_url_ + encode_path(object.relpath(*document_root));
    return object.uri();
}

FSObjectPtr ExportLinker::resolve_file(std::string_view link) const {
    if (link.empty()) throw std::invalid_argument("Empty file link");
    if (is_absolute_file_link(link)) return notebook_->resolve_file(link);

    FolderPtr start = source_ ? layout_->attachments_dir(*source_) : layout_->relative_root();
    if (!start) throw std::invalid_argument(format("No folder to resolve relative link: %s", link));
    return resolve_relative(*start, link);
}

FSObjectPtr ExportLinker::resolve_dest_file(std::string_view link) const {
    try {
        return resolve_file(link);
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::string ExportLinker::link_file(std::string_view link) {
    // The page's own links name what the page shows: the notebook's files.
    if (source_) {
        FSObjectPtr object;
        try {
            object = notebook_->resolve_file(link, source_);
        } catch (const std::exception&) {
            // no file name: as below
        }
        if (object) {
            if (FSObjectPtr copy = object_in_output(*object)) return fs_object(*copy);
            return fs_object(*object);
        }
    }
    FSObjectPtr object = resolve_dest_file(link);
    if (!object) {
        linker_log.info("Could not resolve file: %s", link);
        return std::string(link);
    }
    return fs_object(*object);
}

FSObjectPtr ExportLinker::object_in_output(const FSObjectBase& object) {
    const FolderPtr& notebook_folder = notebook_->folder();
    if (!object.ischild(*notebook_folder)) return nullptr;
    // The user chose to link these by the URL they gave.
    const auto& document_root = notebook_->document_root();
    if (document_root_url_ && document_root && object.ischild(*document_root)) return nullptr;

    const auto* file = dynamic_cast<const File*>(&object);
    const FolderOwner owner = folder_owner(*notebook_, object);
    FolderPtr folder;
    if (owner.page) {
        try {
            folder = layout_->attachments_dir(*owner.page);
        } catch (const ExportLayoutError&) {
            // a page outside the layout's top page, or the root
        } catch (const std::invalid_argument&) {
            // a name the output's folder refuses
        }
    }
    const bool exported = folder && exports(*owner.page);
    if (!file) return exported ? folder : nullptr;
    if (exported && owner.listed) return folder->file(file->basename());

    // Carried: to the page's folder in the output, else below the notebook's
    // path. Only a regular file inside the notebook's bounds is read.
    FilePtr copy;
    if (folder)
        copy = folder->file(file->basename());
    else if (FolderPtr carried_dir = layout_->carried_dir())
        copy = carried_dir->file(file->relpath(*notebook_folder));
    if (!copy || !carried_ || !file->exists() || !NotebookBounds(*notebook_).contains(*file)) return nullptr;
    carried_->carry(*file, *copy);
    return copy;
}

std::string ExportLinker::link_mailto(std::string_view link) {
    if (link.starts_with("mailto:")) return std::string(link);
    return "mailto:" + std::string(link);
}

std::string ExportLinker::link_interwiki(std::string_view link) {
    std::optional<std::string> url = interwiki_link(link);
    // A template that gives another interwiki link would send us round in
    // circles; it names no place to link to.
    if (!url || link_type(*url) == "interwiki") {
        linker_log.warning("No URL found for interwiki link \"%s\"", link);
        return {};
    }
    return this->link(*url);
}

std::string ExportLinker::link_notebook(std::string_view link) {
    std::string_view rest = link;
    if (rest.starts_with(NOTEBOOK_URI_PREFIX)) rest.remove_prefix(NOTEBOOK_URI_PREFIX.size());
    auto question = rest.find('?');
    if (question == std::string_view::npos) return std::string(rest);
    std::string location(rest.substr(0, question));
    std::string page = url_decode(rest.substr(question + 1));
    std::string filename;
    try {
        filename = encode_filename(page);
    } catch (const std::invalid_argument&) {
        filename = replace_all(replace_all(page, ":", "/"), " ", "_");  // a "%" left after decoding
    }
    return location + "/" + url_encode(filename, URL_ENCODE_PATH) + ".txt";
}

// --- StubLayout and StaticExportLinker -----------------------------------------------

StubLayout::StubLayout(std::shared_ptr<Notebook> notebook, FolderPtr resources_dir)
    : notebook_(std::move(notebook)), resources_dir_(std::move(resources_dir)) {}

FilePtr StubLayout::page_file(const Path& page) const {
    if (page.isroot()) throw ExportLayoutError(format("Can not export: %s", page.name()));
    return notebook_->layout()->map_page(page).first;
}

FolderPtr StubLayout::attachments_dir(const Path& page) const {
    return notebook_->layout()->get_attachments_folder(page);
}

StaticExportLinker::StaticExportLinker(std::shared_ptr<Notebook> notebook, FolderPtr resources_dir,
                                       std::optional<Path> source)
    : ExportLinker(notebook, std::make_shared<StubLayout>(notebook, std::move(resources_dir)), std::move(source)) {}

}  // namespace quenzo
