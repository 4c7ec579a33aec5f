#pragma once
// One status call for the two questions a scan of many files asks of each
// one: is it there (as the kind of object it is), and since when.

#include <optional>

#include "newfs/base.h"

struct stat;

namespace quenzo {

// The modification time in a status, as mtime() gives it: a time read
// from an open file compares equal with one stored from mtime().
double mtime_of_status(const struct stat& st);

// The modification time of a file that is there as a file, or of a folder
// that is there as a folder (symbolic links followed); nullopt when it is
// missing or of the other kind. Local objects cost one status call, where
// exists() and mtime() cost two; other file systems answer through those.
std::optional<double> mtime_if_exists(const FSObjectBase& object);

// The same question for many children of one folder, asked by name: a
// local folder answers through its own open handle, which spares each
// status call the look-up of the whole path.
class ChildrenStatus {
public:
    explicit ChildrenStatus(FolderPtr folder);
    ~ChildrenStatus();
    ChildrenStatus(const ChildrenStatus&) = delete;
    ChildrenStatus& operator=(const ChildrenStatus&) = delete;

    const Folder& folder() const { return *folder_; }
    // mtime_if_exists of the child of that name (a plain name, no path).
    std::optional<double> mtime_if_exists(const std::string& name, bool is_folder) const;

private:
    FolderPtr folder_;
    int fd_ = -1;  // the local folder, open; -1 to ask by path
};

}  // namespace quenzo
