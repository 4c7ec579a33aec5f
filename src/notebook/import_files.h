#pragma once
// Importing text files as pages: files in the notebook's own page format
// are taken over byte for byte, any other text file is read with the given
// format and stored as a page.

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "newfs/base.h"
#include "notebook/page.h"
#include "notebook/path.h"

namespace quenzo {

class Notebook;

// "Not a text file: %s" and the like: the file cannot become a page.
QUENZO_DECLARE_ERROR(ImportError, Error, "");

// The page name a file gets: its name without the last extension, made
// valid (InvalidPageNameError when nothing valid is left).
std::string page_name_from_file(const File& file);

// Imports `file` as page `path`, or as the first free "<path> 1", ...;
// `format` is a format name such as "wiki" or "markdown". A file inside
// the notebook folder is first moved aside to "<name>~" (or a free variant)
// so that the page's own file can take its place; it stays there.
PagePtr import_file(const File& file, Notebook& notebook, const Path& path, const std::string& format = "wiki");

// With `path` (a page name as typed, resolved from the top level) the file
// becomes that page, else a top-level page named after the file.
PagePtr import_file_from_user_input(const File& file, Notebook& notebook, const std::optional<std::string>& path,
                                    const std::string& format = "wiki");

// Each file becomes a sub-page of `path` (the top level when absent) named
// after it, in order; a folder stops the import (ImportError).
void import_files_from_user_input(const std::vector<FSObjectPtr>& files, Notebook& notebook,
                                  const std::optional<std::string>& path, const std::string& format = "wiki");

// Importing folders is not available: ImportError.
void import_folder(const Folder& folder, Notebook& notebook, const Path& path, const std::string& format = "wiki");

}  // namespace quenzo
