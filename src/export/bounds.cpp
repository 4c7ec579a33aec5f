/*
 * Decides whether a path may be handed out by comparing resolved paths with a list of resolved
 * roots. The constructor fixes the roots: the notebook folder and, when allowed_document_root
 * grants it, the document root. After that, contains judges a link by its target and other paths
 * by their folders, whose answers are kept in folders_. That cache is filled from const methods
 * without a lock, so each thread needs its own instance, as fresh() provides.
 */
#include "export/bounds.h"

#include <sys/stat.h>

#include <mutex>
#include <set>

#include "base/log.h"
#include "base/strings.h"
#include "config/manager.h"
#include "newfs/realpath.h"
#include "notebook/layout.h"
#include "notebook/notebook.h"

namespace quenzo {

namespace {

const Logger bounds_log("quenzo.export");

bool is_or_below(const std::string& resolved, const std::string& root) {
    return resolved == root || resolved_path_is_below(resolved, root);
}

std::string parent_of(const std::string& path) {
    // "/a/b" gives "/a"; "/a", "/" and a text without a slash all give "/", so climbing by parents
    // ends there.
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

bool user_allows_document_root(const std::string& resolved_root) {
    for (const std::string& line : ConfigManager().get_config_file(ALLOWED_DOCUMENT_ROOTS_LIST)->readlines(false)) {
        const std::string text = strip(line);
        if (text.empty() || text.starts_with("#")) continue;
        try {
            // Both sides are resolved, so a line may name the root through a symbolic link. Only
            // the exact folder matches: one below a listed folder needs its own line.
            if (resolved_path(FilePath(text).path()) == resolved_root) return true;
        } catch (const std::invalid_argument&) {
            // not a path: names nothing
        }
    }
    return false;
}

}  // namespace

std::shared_ptr<LocalFolder> allowed_document_root(const Notebook& notebook) {
    const LocalFolderPtr& root = notebook.document_root();
    if (!root) return nullptr;
    const std::optional<std::string> resolved = resolved_path(root->path());
    const std::optional<std::string> folder = resolved_path(notebook.folder()->path());
    if (!resolved || !folder) return nullptr;  // nothing there to hand out
    if (is_or_below(*resolved, *folder) || user_allows_document_root(*resolved)) return root;
    // Said once per folder: every export and every request asks.
    static std::mutex mutex;
    static std::set<std::string> refused;
    const std::lock_guard lock(mutex);
    // The set only silences repeated warnings; permission is worked out again on each call, so an
    // earlier refusal does not stick.
    if (!refused.insert(*resolved).second) return nullptr;
    bounds_log.warning(
        "The document root %s lies outside the notebook folder: its files are not served or exported. To allow it, "
        "add the folder as a line of %s",
        root->path(), ConfigManager().get_config_file(ALLOWED_DOCUMENT_ROOTS_LIST)->file()->path());
    return nullptr;
}

NotebookBounds::NotebookBounds(const Notebook& notebook) : notebook_(notebook) {
    // A notebook folder that does not resolve leaves roots_ empty, since allowed_document_root
    // then returns null too, and nothing counts as inside.
    if (auto folder = resolved_path(notebook.folder()->path())) roots_.push_back(*folder);
    if (const LocalFolderPtr root = allowed_document_root(notebook))
        if (auto resolved = resolved_path(root->path())) roots_.push_back(*resolved);
}

bool NotebookBounds::resolves_inside(const std::string& resolved) const {
    for (const std::string& root : roots_)
        if (is_or_below(resolved, root)) return true;
    return false;
}

bool NotebookBounds::folder_inside(const std::string& folder) const {
    auto known = folders_.find(folder);
    if (known != folders_.end()) return known->second;
    const std::optional<std::string> resolved = resolved_path(folder);
    // A folder that does not resolve takes its parent's answer: with "/nb/a" present and "/nb/a/b"
    // missing, "/nb/a/b/c" climbs two steps, and each level passed is remembered.
    const bool inside = resolved ? resolves_inside(*resolved) : folder_inside(parent_of(folder));
    folders_.emplace(folder, inside);
    return inside;
}

bool NotebookBounds::real_folder_inside(const std::string& folder) const {
    if (auto known = folders_.find(folder); known != folders_.end()) return known->second;
    // It lies where the resolved path of its parent and its name put it: in
    // a folder inside, it is inside too, with no look at the folders above.
    if (const std::string parent = parent_of(folder); parent != folder && folder_inside(parent)) {
        folders_.emplace(folder, true);
        return true;
    }
    // A parent outside does not settle it: the notebook folder itself is inside even when the
    // folder above it is not.
    return folder_inside(folder);
}

bool NotebookBounds::contains(const FilePath& path) const {
    const std::string& text = path.path();
    // Through the thread's read memo, if any: the page walk has looked at
    // the same name a moment before.
    const std::optional<struct stat> status = local_link_status(text);
    if (!status) return folder_inside(parent_of(text));
    const struct stat& info = *status;
    if (S_ISLNK(info.st_mode)) {
        const std::optional<std::string> resolved = resolved_path(text);
        return resolved && resolves_inside(*resolved);  // a dangling link leads nowhere to hand out
    }
    // A regular file needs no resolving of its own: not being a link, it lies where its folder
    // does.
    return S_ISDIR(info.st_mode) ? real_folder_inside(text) : folder_inside(parent_of(text));
}

bool NotebookBounds::contains_page(const Path& page) const {
    const auto [file, folder] = notebook_.layout()->map_page(page);
    // Both are asked because either one can be a link leading outside while the other stays
    // inside.
    return contains(*file) && contains(*folder);
}

}  // namespace quenzo
