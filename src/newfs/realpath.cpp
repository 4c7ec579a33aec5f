/*
 * Resolves paths through realpath(3) and decides by string comparison whether one lies inside
 * another. path_leads_to does the main work, name_leads_to applies it to the parent folder, and
 * lies_within and WriteJail compare the results with a folder's real path. A path that leads
 * nowhere is nullopt, which counts as outside.
 */
#include "newfs/realpath.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "newfs/errors.h"

namespace quenzo {

std::optional<std::string> resolved_path(const std::string& path) {
    // Given a null buffer, realpath allocates the result with malloc, hence the deleter std::free.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

bool resolved_path_is_below(const std::string& path, const std::string& folder) {
    if (folder == "/") return path.size() > 1 && path.front() == '/';
    // The separator test keeps "/a/notes2" from counting as below "/a/notes".
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

std::optional<std::string> path_leads_to(const FilePath& path) {
    if (!path.islocal()) return std::nullopt;
    std::string missing;
    for (std::optional<FilePath> place = path; place; place = place->parent()) {
        struct stat info {};
        // lstat also succeeds for a dangling link, so the climb stops there and yields nullopt
        // instead of treating the link as a missing name.
        if (::lstat(place->path().c_str(), &info) == 0) {
            std::optional<std::string> resolved = resolved_path(place->path());
            if (resolved) *resolved += missing;
            return resolved;
        }
        // With only "/n" existing, "/n/a/b.txt" collects "/b.txt", then "/a/b.txt", which is
        // appended to the real path of "/n".
        missing = "/" + place->basename() + missing;
    }
    return std::nullopt;
}

std::optional<std::string> name_leads_to(const FilePath& path) {
    const std::optional<FilePath> parent = path.parent();
    if (!parent) return std::nullopt;
    std::optional<std::string> folder = path_leads_to(*parent);
    if (folder) *folder += (*folder == "/" ? "" : "/") + path.basename();
    return folder;
}

bool resolved_path_is_within(const std::optional<std::string>& path, const std::string& folder) {
    return path && (*path == folder || resolved_path_is_below(*path, folder));
}

bool lies_within(const FilePath& path, const FilePath& folder) {
    const std::optional<std::string> root = resolved_path(folder.path());
    return root && resolved_path_is_within(path_leads_to(path), *root);
}

WriteJail::WriteJail(const FilePath& folder)
    : real_folder_(resolved_path(folder.path()).value_or(folder.path())) {}

bool WriteJail::holds(const FilePath& path) const { return resolved_path_is_within(path_leads_to(path), real_folder_); }

// For a link "/n/x" to "/etc" in the real folder "/n", this is true while holds() is false.
bool WriteJail::holds_name(const FilePath& path) const {
    const std::optional<std::string> name = name_leads_to(path);
    return name && *name != real_folder_ && resolved_path_is_below(*name, real_folder_);
}

void WriteJail::check(const FilePath& path) const {
    if (!holds(path)) throw OutsideNotebookError(path, path_leads_to(path).value_or(path.path()));
}

void WriteJail::check_name(const FilePath& path) const {
    if (!holds_name(path)) throw OutsideNotebookError(path, name_leads_to(path).value_or(path.path()));
}

bool is_symbolic_link(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace quenzo
