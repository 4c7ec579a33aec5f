#include "newfs/realpath.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "newfs/errors.h"

namespace quenzo {

std::optional<std::string> resolved_path(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

bool resolved_path_is_below(const std::string& path, const std::string& folder) {
    if (folder == "/") return path.size() > 1 && path.front() == '/';
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

namespace {

// Where the path leads: the nearest name on it that exists, resolved, and
// the missing names below it as written (nothing below a missing name can
// be a link). FilePath has taken ".." out by the names as written, and the
// program opens that path: only its links remain to be followed. Nullopt
// for a link that leads nowhere (dangling, a loop) and for a path that is
// not local.
std::optional<std::string> leads_to(const FilePath& path) {
    if (!path.islocal()) return std::nullopt;
    std::string missing;
    for (std::optional<FilePath> place = path; place; place = place->parent()) {
        struct stat info {};
        if (::lstat(place->path().c_str(), &info) == 0) {
            std::optional<std::string> resolved = resolved_path(place->path());
            if (resolved) *resolved += missing;
            return resolved;
        }
        missing = "/" + place->basename() + missing;
    }
    return std::nullopt;
}

bool is_at_or_below(const std::optional<std::string>& path, const std::string& folder) {
    return path && (*path == folder || resolved_path_is_below(*path, folder));
}

// Where the name lies: the folder holding it resolved, the name as it is.
std::optional<std::string> name_leads_to(const FilePath& path) {
    const std::optional<FilePath> parent = path.parent();
    if (!parent) return std::nullopt;
    std::optional<std::string> folder = leads_to(*parent);
    if (folder) *folder += (*folder == "/" ? "" : "/") + path.basename();
    return folder;
}

}  // namespace

bool lies_within(const FilePath& path, const FilePath& folder) {
    const std::optional<std::string> root = resolved_path(folder.path());
    return root && is_at_or_below(leads_to(path), *root);
}

WriteJail::WriteJail(const FilePath& folder)
    : real_folder_(resolved_path(folder.path()).value_or(folder.path())) {}

bool WriteJail::holds(const FilePath& path) const { return is_at_or_below(leads_to(path), real_folder_); }

bool WriteJail::holds_name(const FilePath& path) const {
    const std::optional<std::string> name = name_leads_to(path);
    return name && *name != real_folder_ && resolved_path_is_below(*name, real_folder_);
}

void WriteJail::check(const FilePath& path) const {
    if (!holds(path)) throw OutsideNotebookError(path, leads_to(path).value_or(path.path()));
}

void WriteJail::check_name(const FilePath& path) const {
    if (!holds_name(path)) throw OutsideNotebookError(path, name_leads_to(path).value_or(path.path()));
}

bool is_symbolic_link(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace quenzo
