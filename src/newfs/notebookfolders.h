#pragma once
// The folders of the notebooks open in this process, which the file layer
// guards whatever file object it is asked to change. A received notebook
// may bring a link that leads out of its folder; a file object may come
// from the notebook's folder, but also from a path the user typed or
// dropped, a file link resolved, a dialog or a plugin. So every local
// operation that creates, writes, replaces, renames (both ends), copies
// into or removes asks here by the path, not by how the object was made.
//
// A path governed by an open notebook is one that lies, as written, in or
// below its folder as it was given or as it lies on disk (a notebook that
// itself lives behind a link, "~/Notes -> elsewhere", is reached either
// way). Such a path must lead, its links followed, into the folder's real
// path; anything else is refused with OutsideNotebookError. Paths that no
// open notebook governs are not looked at.
//
// Thread-safe: notebooks open and close on any thread, workers write.

#include <cstdint>

#include "newfs/filepath.h"

namespace quenzo {

// While one lives, its folder counts as an open notebook's. A notebook
// holds one for as long as it is open; two notebooks of one folder hold
// one each.
class OpenNotebookFolder {
public:
    // The real path is taken now; a folder not there yet is taken as written.
    explicit OpenNotebookFolder(const FilePath& folder);
    ~OpenNotebookFolder();
    OpenNotebookFolder(const OpenNotebookFolder&) = delete;
    OpenNotebookFolder& operator=(const OpenNotebookFolder&) = delete;

private:
    std::uint64_t id_;
};

namespace open_notebook_folders {

// OutsideNotebookError when an open notebook governs the path and the path,
// every link on it followed, leads out of that notebook's real folder: for
// what is written, made, copied or moved there, or entered to be emptied.
void check(const FilePath& path);
// The same for the name itself, a link at the name not followed: for what
// is removed or moved away, which changes the link and not what it leads
// to. A notebook's own folder is governed by no notebook here: removing or
// renaming it is the user's affair, as before.
void check_name(const FilePath& path);
// Whether clean-up may remove the emptied folder: it is not the folder of
// an open notebook, and check_name() passes.
bool may_clean_up(const FilePath& folder);

}  // namespace open_notebook_folders

}  // namespace quenzo
