#pragma once
// One status call for the two questions a scan of many files asks of each
// one: is it there (as the kind of object it is), and since when.

#include <optional>

#include "newfs/base.h"

namespace quenzo {

// The modification time of a file that is there as a file, or of a folder
// that is there as a folder (symbolic links followed); nullopt when it is
// missing or of the other kind. Local objects cost one status call, where
// exists() and mtime() cost two; other file systems answer through those.
std::optional<double> mtime_if_exists(const FSObjectBase& object);

}  // namespace quenzo
