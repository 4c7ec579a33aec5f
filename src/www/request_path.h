#pragma once
// Turning the path of a request into a safe path inside one of the served
// folders. Nothing here touches a file before the path has been checked:
// hidden names (".quenzo", "..") never pass, and a file must resolve,
// symbolic links followed, inside the folder it is served from.

#include <optional>
#include <string>
#include <string_view>

#include "newfs/filepath.h"

namespace quenzo::www {

// The request path as the HTTP server hands it over (percent-decoded once),
// decoded once more, since names of page files may hold percent escapes of
// their own that links encode again. Then normalised: backslashes read as
// "/", empty and "." parts dropped, a final "/" kept; "/favicon.ico" becomes
// "/+resources/favicon.ico". WebPathNotValidError for a part beginning with
// ".", for text that is no UTF-8 and for control characters.
std::string normalize_request_path(std::string_view path_info);

// The existing regular file at `relpath` (names joined by "/", as
// normalize_request_path leaves them) inside `root`, with every symbolic
// link resolved; nullopt when there is no such file. WebPathNotValidError
// when the path resolves to a place outside `root`.
std::optional<FilePath> find_file_inside(const FilePath& root, std::string_view relpath);
// The same where the caller knows `real_root`, the resolved path of
// `root`: a server resolves its notebook folder once, not on every request.
std::optional<FilePath> find_file_inside_resolved(const FilePath& root, const std::string& real_root,
                                                  std::string_view relpath);

}  // namespace quenzo::www
