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

// Where a request for "/favicon.ico" is looked for.
inline constexpr std::string_view FAVICON_PATH = "/+resources/favicon.ico";

// The existing regular file at `relpath` (names joined by "/", as
// normalize_request_path leaves them) inside `root`, with every symbolic
// link resolved; nullopt when there is no such file. WebPathNotValidError
// when the path resolves to a place outside `root`.
std::optional<FilePath> find_file_inside(const FilePath& root, std::string_view relpath);

// The same where the caller knows `real_root`, the resolved path of
// `root`: a server resolves its notebook folder once, not on every request.
std::optional<FilePath> find_file_inside_resolved(const FilePath& root, const std::string& real_root,
                                                  std::string_view relpath);

// A folder that files are served from, held open, so that a file below it
// is checked in one call: the kernel follows the path from the folder,
// links that stay inside it included, and refuses any step that leaves it.
// A path it refuses (an absolute link, "..") or a kernel without that call
// is checked part by part as find_file_inside does, which decides.
// One thread's: the folder is not moved while it is served.
class ServedFolder {
public:
    explicit ServedFolder(FilePath root);
    ~ServedFolder();
    ServedFolder(const ServedFolder&) = delete;
    ServedFolder& operator=(const ServedFolder&) = delete;

    // As find_file_inside(root, relpath); the file found is named by a
    // path inside the folder (the one asked for, where it holds no link
    // that the kernel refused to follow).
    std::optional<FilePath> find(std::string_view relpath);

private:
    FilePath root_;
    int fd_ = -1;
    // Resolved for the part-by-part check, once it is needed.
    std::optional<std::string> real_root_;
};

}  // namespace quenzo::www
