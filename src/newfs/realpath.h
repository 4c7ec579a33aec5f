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

// Whether `path`, every symbolic link on it followed, is `folder` (links
// followed too) or lies below it. A path that does not exist yet counts by
// the nearest name on it that does (nothing below a missing name can be a
// link); a link that leads nowhere (dangling, a loop) is never inside.
bool lies_within(const FilePath& path, const FilePath& folder);

// Whether the name itself is a symbolic link (the link not followed).
bool is_symbolic_link(const std::string& path);

}  // namespace quenzo
