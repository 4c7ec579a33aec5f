#pragma once
// What export and the web server hand out of a notebook must really lie in
// it: inside the notebook folder, or inside its document root when the
// user allowed that one, once every symbolic link is followed. A notebook
// received from someone else may hold links to any file of the user's
// (/etc/passwd, a folder of documents) and may name any folder as its
// document root; such files are skipped, never copied, listed or served.

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "newfs/filepath.h"
#include "newfs/local.h"

namespace quenzo {

class Notebook;
class Path;

// The user's own list of folders that may serve as the document root of a
// notebook although they lie outside its folder: one path per line, in the
// user's configuration folder.
inline constexpr const char* ALLOWED_DOCUMENT_ROOTS_LIST = "document_roots.list";

// The notebook's document root when it lies inside the notebook folder or
// the user's list names it; else null (with a warning that says how to
// allow it, when there is one).
std::shared_ptr<LocalFolder> allowed_document_root(const Notebook& notebook);

// Answers for one notebook and one pass (an export, a listing): the folders
// it looked at are remembered, so that a notebook of many pages costs one
// look per folder.
class NotebookBounds {
public:
    explicit NotebookBounds(const Notebook& notebook);

    // Bounds of the same roots with nothing remembered yet: a pass made of
    // many small ones (a page each, on several threads) finds the roots
    // once, not once for every page.
    NotebookBounds fresh() const { return NotebookBounds(notebook_, roots_); }

    // The file or folder lies inside; one that does not exist counts by the
    // nearest folder above it that does.
    bool contains(const FilePath& path) const;
    // The page's source file and its folder both lie inside.
    bool contains_page(const Path& page) const;

private:
    NotebookBounds(const Notebook& notebook, std::vector<std::string> roots)
        : notebook_(notebook), roots_(std::move(roots)) {}
    bool resolves_inside(const std::string& resolved) const;
    bool folder_inside(const std::string& folder) const;
    // folder_inside for a folder that is no symbolic link.
    bool real_folder_inside(const std::string& folder) const;

    const Notebook& notebook_;
    std::vector<std::string> roots_;  // resolved
    mutable std::unordered_map<std::string, bool> folders_;
};

}  // namespace quenzo
