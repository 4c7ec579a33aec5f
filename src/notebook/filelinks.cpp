// File links of pages: link text in page content names files relative to
// something that travels with the notebook where possible (the page's
// attachments folder, the document root, the home folder).

#include <algorithm>
#include <stdexcept>

#include "base/errors_report.h"
#include "base/log.h"
#include "base/strings.h"
#include "newfs/local.h"
#include "notebook/notebook.h"
#include "parse/links.h"

namespace quenzo {

namespace {

const Logger filelinks_log("quenzo.notebook");

// The path of the absolute forms of link text; nullopt for relative text.
std::optional<FilePath> absolute_form(std::string_view filename, const LocalFolderPtr& document_root) {
    const std::string text = replace_all(filename, "\\", "/");
    if (text.starts_with('~') || text.starts_with("file:/")) return FilePath(text);
    if (text.starts_with('/')) {
        if (!document_root) return FilePath(text);
        const std::string below = lstrip(text, "/");
        if (below.empty()) return FilePath(*document_root);
        return document_root->get_childpath(below);
    }
    if (is_win32_path_re().match(text)) return FilePath("/" + text);
    return std::nullopt;
}

bool ends_with_separator(std::string_view text) { return text.ends_with('/') || text.ends_with('\\'); }

std::string repeated(const std::string& piece, long times) {
    std::string out;
    for (long i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace

FSObjectPtr Notebook::resolve_file(std::string_view filename, const std::optional<Path>& path) const {
    if (filename.empty()) throw std::invalid_argument("resolve_file needs a file name");

    std::optional<FilePath> resolved;
    try {
        resolved = absolute_form(filename, document_root_);
    } catch (const std::exception&) {
        log_error(std::current_exception(), format("Could not resolve filename as absolute path: %s", filename));
    }
    if (!resolved) {
        const FilePath base = path ? FilePath(*layout_->map_page(*path).second) : FilePath(*folder_);
        resolved = base.get_abspath(filename);
    }

    const bool is_folder = ends_with_separator(filename) || LocalFolder(*resolved).exists();
    // Objects inside the notebook come from its folder, so that the
    // notebook's watcher hears about changes made through them.
    if (resolved->ischild(*folder_)) {
        const std::string relpath = resolved->relpath(*folder_);
        if (is_folder) return folder_->folder(relpath);
        return folder_->file(relpath);
    }
    if (is_folder) return std::make_shared<LocalFolder>(*resolved);
    return std::make_shared<LocalFile>(*resolved);
}

std::optional<std::string> Notebook::relative_filepath(const FSObjectBase& file, const std::optional<Path>& path) const {
    if (!file.islocal()) return std::nullopt;
    const std::string sep(SEP);
    const std::string suffix = fs_isinstance<Folder>(file) ? sep : std::string();
    const FilePath& notebook = *folder_;
    const bool root_in_notebook = document_root_ && document_root_->ischild(notebook);
    auto from_document_root = [&] { return "/" + replace_all(file.relpath(*document_root_), sep, "/") + suffix; };

    if (path) {
        const FilePath attachments = *layout_->map_page(*path).second;
        if (file.ischild(attachments)) return "." + sep + file.relpath(attachments) + suffix;
        if (root_in_notebook && file.ischild(*document_root_) && !attachments.ischild(*document_root_))
            return from_document_root();
        if (file.ischild(notebook)) {
            if (auto parent = file.commonparent(attachments)) {
                // The file may be the attachments folder or one of its
                // parents: then nothing follows the steps up.
                const std::string down = attachments.relpath(*parent);
                const long up = down.empty() ? 0 : 1 + static_cast<long>(std::count(down.begin(), down.end(), SEP.front()));
                const std::string rest = file.relpath(*parent);
                const std::string steps = up == 0 ? "." + sep : repeated(".." + sep, up);
                return rest.empty() ? steps : steps + rest + suffix;
            }
        }
    } else {
        if (root_in_notebook && file.ischild(*document_root_)) return from_document_root();
        if (file.ischild(notebook)) return "." + sep + file.relpath(notebook) + suffix;
    }

    if (document_root_ && file.ischild(*document_root_)) return from_document_root();
    const std::string userpath = file.userpath();
    if (userpath.starts_with('~')) return userpath + suffix;
    return std::nullopt;
}

std::shared_ptr<FilesAttachmentFolder> Notebook::get_attachments_dir(const Path& path) const {
    return layout_->get_attachments_folder(path);
}

}  // namespace quenzo
