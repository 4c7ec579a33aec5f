#pragma once
// Where a path leads on disk once every symbolic link in it is followed:
// for checks that a file really lies inside a folder, whatever links a
// folder holds.

#include <optional>
#include <string>

#include "newfs/filepath.h"

namespace quenzo {

// realpath(3): the absolute path without symbolic links, "." or "..";
// nullopt when the path does not exist or cannot be resolved.
std::optional<std::string> resolved_path(const std::string& path);

// Whether `path` lies strictly below `folder`, both as resolved_path()
// gives them (no links, no trailing separator).
bool resolved_path_is_below(const std::string& path, const std::string& folder);
// The same, or `path` is `folder` itself; false for nullopt.
bool resolved_path_is_within(const std::optional<std::string>& path, const std::string& folder);

// Where the path leads with every link on it followed: the nearest name on
// it that exists, resolved, and the missing names below it as written
// (nothing below a missing name can be a link). FilePath has taken ".."
// out by the names as written, and the program opens that path: only its
// links remain to be followed. Nullopt for a link that leads nowhere
// (dangling, a loop) and for a path that is not local.
std::optional<std::string> path_leads_to(const FilePath& path);
// Where the name itself lies, a link at the name not followed: the folder
// holding it as path_leads_to() gives it, and the name as it is.
std::optional<std::string> name_leads_to(const FilePath& path);

// Whether `path`, every symbolic link on it followed, is `folder` (links
// followed too) or lies below it. A path that does not exist yet counts by
// the nearest name on it that does (nothing below a missing name can be a
// link); a link that leads nowhere (dangling, a loop) is never inside.
bool lies_within(const FilePath& path, const FilePath& folder);

// Whether the name itself is a symbolic link (the link not followed).
bool is_symbolic_link(const std::string& path);

// The folder that the file objects of a notebook change nothing outside of,
// as it lies on disk: a received notebook may hold links that lead
// anywhere. The objects made from a folder that carries it carry it too
// (FSObjectBase::jail), and every operation of theirs that creates,
// writes, replaces, renames, copies into or removes asks it first.
class WriteJail {
public:
    // The folder's real path is taken now; a folder that cannot be
    // resolved (not there yet) keeps the path as written.
    explicit WriteJail(const FilePath& folder);

    const std::string& real_folder() const noexcept { return real_folder_; }
    // Where the path leads with every link on it followed (as lies_within
    // judges it) is the folder or below it: for what is written or entered.
    bool holds(const FilePath& path) const;
    // The same for the name itself, a link at the name not followed: for
    // what is removed or renamed, which changes the link and not what it
    // leads to. The folder itself is never such a name.
    bool holds_name(const FilePath& path) const;
    // OutsideNotebookError unless holds() or holds_name().
    void check(const FilePath& path) const;
    void check_name(const FilePath& path) const;

private:
    std::string real_folder_;
};

}  // namespace quenzo
