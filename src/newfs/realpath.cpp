#include "newfs/realpath.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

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

bool lies_within(const FilePath& path, const FilePath& folder) {
    if (!path.islocal()) return false;
    const std::optional<std::string> root = resolved_path(folder.path());
    if (!root) return false;
    // FilePath has taken ".." out by the names as written, and the program
    // opens that path: only its links remain to be followed.
    std::optional<FilePath> place = path;
    while (place) {
        struct stat info {};
        if (::lstat(place->path().c_str(), &info) == 0) {
            const std::optional<std::string> resolved = resolved_path(place->path());
            return resolved && (*resolved == *root || resolved_path_is_below(*resolved, *root));
        }
        place = place->parent();
    }
    return false;
}

bool is_symbolic_link(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace quenzo
