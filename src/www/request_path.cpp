/*
 * Brings request paths into a normal form and looks up regular files under a folder. The lookups
 * take a relative name and do not check for hidden parts themselves, so normalize_request_path()
 * has to come first. ServedFolder::find() asks the kernel through openat2 and falls back to
 * find_file_inside_resolved(), which compares fully resolved paths.
 */
#include "www/request_path.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <utility>
#include <vector>

#include "base/strings.h"
#include "newfs/realpath.h"
#include "parse/encode.h"
#include "www/errors.h"

namespace quenzo::www {

namespace {

bool has_control_characters(std::string_view text) {
    // Unsigned, since a signed char would make UTF-8 bytes from 0x80 up negative and count them as
    // control characters.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

}  // namespace

std::string normalize_request_path(std::string_view path_info) {
    if (!utf8_valid(path_info)) throw WebPathNotValidError();
    // Escapes that would not give UTF-8 stay encoded (url_decode), so they
    // name no file and no page.
    std::string decoded = url_decode(path_info.empty() ? std::string_view("/") : path_info, URL_ENCODE_PATH);
    if (has_control_characters(decoded)) throw WebPathNotValidError();

    // Before the split, so that "a\..\b" falls into parts and its ".." is refused below.
    std::string path = replace_all(decoded, "\\", "/");
    // Noted now because split and join lose the final slash: "/a//./b/" gives the parts a and b,
    // then "/a/b", then "/a/b/" again.
    bool is_folder = path.ends_with("/");
    std::vector<std::string> parts;
    for (auto& part : split(path, "/")) {
        if (part.empty() || part == ".") continue;
        if (part.starts_with(".")) throw WebPathNotValidError();
        parts.push_back(std::move(part));
    }
    std::string normalized = "/" + join(parts, "/");
    if (is_folder && normalized != "/") normalized += "/";
    if (normalized == "/favicon.ico") return std::string(FAVICON_PATH);
    return normalized;
}

std::optional<FilePath> find_file_inside(const FilePath& root, std::string_view relpath) {
    if (relpath.empty() || relpath.ends_with("/")) return std::nullopt;
    std::optional<std::string> real_root = resolved_path(root.path());
    if (!real_root) return std::nullopt;
    return find_file_inside_resolved(root, *real_root, relpath);
}

std::optional<FilePath> find_file_inside_resolved(const FilePath& root, const std::string& real_root,
                                                  std::string_view relpath) {
    if (relpath.empty() || relpath.ends_with("/")) return std::nullopt;
    std::optional<std::string> real_file = resolved_path(root.get_childpath(relpath).path());
    if (!real_file) return std::nullopt;
    if (!resolved_path_is_below(*real_file, real_root)) throw WebPathNotValidError();
    struct stat info {};
    if (::stat(real_file->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FilePath(*real_file);
}

ServedFolder::ServedFolder(FilePath root) : root_(std::move(root)) {
    // On failure fd_ is negative and find() goes straight to the part-by-part check.
    fd_ = ::open(root_.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

ServedFolder::~ServedFolder() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<FilePath> ServedFolder::find(std::string_view relpath) {
    if (relpath.empty() || relpath.ends_with("/")) return std::nullopt;
    if (fd_ >= 0) {
        const std::string name(relpath);
        open_how how{};
        // O_PATH gives a handle for fstat without opening the file for reading, so a FIFO cannot
        // block here.
        how.flags = O_PATH | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        const long opened = ::syscall(SYS_openat2, fd_, name.c_str(), &how, sizeof how);
        if (opened >= 0) {
            struct stat info {};
            const bool regular = ::fstat(static_cast<int>(opened), &info) == 0 && S_ISREG(info.st_mode);
            ::close(static_cast<int>(opened));
            if (!regular) return std::nullopt;
            return root_.get_childpath(name);
        }
        // Nothing there is a final answer; other errors, such as EXDEV for a step out of the
        // folder or ENOSYS, lead to the slower check.
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    }
    if (!real_root_) {
        // Kept for later calls once it succeeds; after a failure the next call tries again.
        real_root_ = resolved_path(root_.path());
        if (!real_root_) return std::nullopt;
    }
    return find_file_inside_resolved(root_, *real_root_, relpath);
}

}  // namespace quenzo::www
