#pragma once
// Where a path leads on disk once every symbolic link in it is followed:
// for checks that a file really lies inside a folder, whatever links a
// folder holds.

#include <optional>
#include <string>

namespace quenzo {

// realpath(3): the absolute path without symbolic links, "." or "..";
// nullopt when the path does not exist or cannot be resolved.
std::optional<std::string> resolved_path(const std::string& path);

// Whether `path` lies strictly below `folder`, both as resolved_path()
// gives them (no links, no trailing separator).
bool resolved_path_is_below(const std::string& path, const std::string& folder);

}  // namespace quenzo
