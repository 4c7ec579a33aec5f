#include "newfs/local.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <type_traits>
#include <unordered_map>

#include "base/log.h"
#include "base/strings.h"
#include "base/tmpdir.h"
#include "newfs/deferred_sync.h"
#include "newfs/notebookfolders.h"
#include "newfs/realpath.h"

namespace quenzo {

namespace {

const Logger local_log("quenzo.newfs");

constexpr std::size_t kMaxNameLength = 255;
constexpr std::size_t kMaxPathLength = 4096;

[[noreturn]] void throw_system_error(int error, std::string_view what, std::string_view path) {
    throw std::system_error(error, std::generic_category(), format("%s %s", what, path));
}

// Owns a file descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now, so that a failure of close can be seen.
    int close() { return ::close(std::exchange(fd_, -1)); }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// A new object of kind T made from `from`: with its watcher and its jail.
template <class T, class... Args>
std::shared_ptr<T> made_from(const FSObjectBase& from, Args&&... args) {
    auto object = std::make_shared<T>(std::forward<Args>(args)..., from.watcher());
    object->set_jail(from.jail());
    return object;
}

}  // namespace

struct LocalReadMemo::Entries {
    std::unordered_map<std::string, std::optional<struct stat>> status;
    // lstat(2): of the name itself, a symbolic link not followed.
    std::unordered_map<std::string, std::optional<struct stat>> link_status;
    std::unordered_map<std::string, std::string> bytes;
};

struct LocalFirstLines::Entries {
    struct Line {
        struct stat status;
        std::string bytes;
    };
    // Pages come after the page above them, so most lines are asked for
    // soon; beyond this many the oldest go.
    static constexpr std::size_t kLimit = LocalFirstLines::LIMIT;

    mutable std::mutex mutex;
    std::list<std::string> order;  // oldest first
    std::unordered_map<std::string, std::pair<Line, std::list<std::string>::iterator>> lines;

    void put(const std::string& path, const struct stat& status, std::string bytes) {
        const std::lock_guard lock(mutex);
        if (lines.contains(path)) return;
        if (lines.size() >= kLimit) {
            lines.erase(order.front());
            order.pop_front();
        }
        order.push_back(path);
        lines.emplace(path, std::pair(Line{status, std::move(bytes)}, std::prev(order.end())));
    }

    std::optional<std::string> take(const std::string& path, const struct stat& status) {
        const std::lock_guard lock(mutex);
        auto found = lines.find(path);
        if (found == lines.end()) return std::nullopt;
        const struct stat& had = found->second.first.status;
        const bool same = had.st_dev == status.st_dev && had.st_ino == status.st_ino &&
                          had.st_size == status.st_size && had.st_mode == status.st_mode &&
                          had.st_mtim.tv_sec == status.st_mtim.tv_sec &&
                          had.st_mtim.tv_nsec == status.st_mtim.tv_nsec &&
                          had.st_ctim.tv_sec == status.st_ctim.tv_sec && had.st_ctim.tv_nsec == status.st_ctim.tv_nsec;
        std::optional<std::string> bytes;
        if (same) bytes = std::move(found->second.first.bytes);
        order.erase(found->second.second);
        lines.erase(found);
        return bytes;
    }
};

namespace {

thread_local LocalReadMemo::Entries* read_memo = nullptr;
thread_local LocalFirstLines::Entries* first_lines = nullptr;

// A first line longer than this is not passed on: it is no header line.
constexpr std::size_t kSharedLineLength = 1024;

// Files larger than this are not kept whole for a look at their first line.
constexpr off_t kMemoFileSize = 1024 * 1024;

std::optional<struct stat> memo_link_status(const std::string& path) {
    if (auto found = read_memo->link_status.find(path); found != read_memo->link_status.end()) return found->second;
    struct stat st {};
    std::optional<struct stat> status;
    if (::lstat(path.c_str(), &st) == 0) status = st;
    read_memo->link_status.emplace(path, status);
    return status;
}

std::optional<struct stat> stat_path(const std::string& path) {
    if (read_memo) {
        if (auto found = read_memo->status.find(path); found != read_memo->status.end()) return found->second;
        // A name that is no symbolic link (nearly all are) has the same
        // status either way: one look answers both questions about it.
        std::optional<struct stat> link = memo_link_status(path);
        if (!link || !S_ISLNK(link->st_mode)) {
            read_memo->status.emplace(path, link);
            return link;
        }
    }
    struct stat st {};
    std::optional<struct stat> status;
    if (::stat(path.c_str(), &st) == 0) status = st;
    if (read_memo) read_memo->status.emplace(path, status);
    return status;
}

std::optional<struct stat> lstat_path(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return st;
}

struct stat stat_or_not_found(const FilePath& path) {
    auto st = stat_path(path.path());
    if (!st) throw FileNotFoundError(path);
    return *st;
}

double seconds(const struct timespec& ts) {
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

struct timespec to_timespec(double time) {
    double whole = std::floor(time);
    struct timespec ts {};
    ts.tv_sec = static_cast<time_t>(whole);
    ts.tv_nsec = static_cast<long>(std::llround((time - whole) * 1e9));
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

bool is_dir(const std::string& path) {
    auto st = stat_path(path);
    return st && S_ISDIR(st->st_mode);
}

bool is_regular(const std::string& path) {
    auto st = stat_path(path);
    return st && S_ISREG(st->st_mode);
}

void set_times(const FilePath& path, double time) {
    struct timespec times[2] = {to_timespec(time), to_timespec(time)};
    if (::utimensat(AT_FDCWD, path.path().c_str(), times, 0) != 0) {
        int error = errno;
        if (error == ENOENT) throw FileNotFoundError(path);
        throw_system_error(error, "Could not set the time of", path.path());
    }
}

bool same_inode(const FilePath& a, const FilePath& b) {
    auto sa = stat_path(a.path());
    auto sb = stat_path(b.path());
    return sa && sb && sa->st_dev == sb->st_dev && sa->st_ino == sb->st_ino;
}

// --- Reading --------------------------------------------------------------

// Opens a regular file for reading, and nothing else: a named pipe would
// block the open (and every read) until another program writes, and a
// device such as /dev/zero never ends. Opened without waiting, then
// looked at: FileNotFoundError for anything that is not a regular file,
// as when nothing is there.
Fd open_regular(const FilePath& path, struct stat& status) {
    Fd fd(::open(path.path().c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        int error = errno;
        if (!is_regular(path.path())) throw FileNotFoundError(path);
        throw_system_error(error, "Could not open", path.path());
    }
    if (::fstat(fd.get(), &status) != 0) throw_system_error(errno, "Could not read", path.path());
    if (!S_ISREG(status.st_mode)) throw FileNotFoundError(path);
    return fd;
}

// Appends up to `count` bytes (all that is left for -1); false at the end
// of the file.
constexpr std::size_t kReadChunk = 65536;

bool read_some(int fd, std::string& data, const FilePath& path, std::size_t count) {
    char buffer[kReadChunk];
    std::size_t want = std::min(count, sizeof buffer);
    while (true) {
        ssize_t n = ::read(fd, buffer, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_system_error(errno, "Could not read", path.path());
        }
        data.append(buffer, static_cast<std::size_t>(n));
        return n > 0;
    }
}

// read_some of all that is left, for a file opened with `status`. A read
// that stops short at the size the file had then is its end: a small file
// is read in one call, not two (the second only to be told so).
bool read_more(int fd, std::string& data, const FilePath& path, const struct stat& status) {
    const std::size_t before = data.size();
    if (!read_some(fd, data, path, SIZE_MAX)) return false;
    const bool short_read = data.size() - before < kReadChunk;
    return !(short_read && status.st_size > 0 && data.size() == static_cast<std::size_t>(status.st_size));
}

std::string read_bytes(const FilePath& path) {
    // The bytes of a text read under the memo are the file's bytes too.
    if (read_memo)
        if (auto found = read_memo->bytes.find(path.path()); found != read_memo->bytes.end()) return found->second;
    struct stat status {};
    Fd fd = open_regular(path, status);
    std::string data;
    data.reserve(static_cast<std::size_t>(status.st_size));
    while (read_more(fd.get(), data, path, status)) {}
    return data;
}

[[noreturn]] void throw_too_large(const FilePath& path) {
    throw FileTooLargeError(path, newfs::MAX_TEXT_FILE_SIZE);
}

// The first line of `data` as read_first_line_bytes gives it.
std::string first_line_of(std::string_view data, std::size_t max_bytes) {
    const std::size_t end = data.find_first_of("\r\n");
    if (end == std::string_view::npos || end >= max_bytes) return std::string(data.substr(0, max_bytes));
    const bool crlf = data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n';
    return std::string(data.substr(0, end + 1 + (crlf ? 1 : 0)));
}

// The bytes of a file read as text: a file larger than the text limit is
// refused before anything is read, and one that grows past it while it
// is read as well.
std::string read_text_bytes(const FilePath& path) {
    if (read_memo)
        if (auto found = read_memo->bytes.find(path.path()); found != read_memo->bytes.end()) return found->second;
    struct stat status {};
    Fd fd = open_regular(path, status);
    if (status.st_size > newfs::MAX_TEXT_FILE_SIZE) throw_too_large(path);
    std::string data;
    data.reserve(static_cast<std::size_t>(status.st_size));
    while (read_more(fd.get(), data, path, status))
        if (data.size() > static_cast<std::size_t>(newfs::MAX_TEXT_FILE_SIZE)) throw_too_large(path);
    if (read_memo) {
        read_memo->status.insert_or_assign(path.path(), status);
        read_memo->bytes.emplace(path.path(), data);
        if (first_lines) {
            std::string line = first_line_of(data, SIZE_MAX);
            if (line.size() <= kSharedLineLength) first_lines->put(path.path(), status, std::move(line));
        }
    }
    return data;
}


// The bytes up to and including the first line end ("\n", "\r\n" or a
// lone "\r"), or the first `max_bytes` of them: a look at the first line
// of a large file reads only that. Lines longer than the text limit are
// refused like such files.
std::string read_first_line_bytes(const FilePath& path, std::size_t max_bytes) {
    // With a memo, a small file is read whole: its text is asked for next.
    if (read_memo) {
        const std::optional<struct stat> known = stat_path(path.path());
        if (!known) throw FileNotFoundError(path);
        if (auto kept = read_memo->bytes.find(path.path()); kept != read_memo->bytes.end())
            return first_line_of(kept->second, max_bytes);
        // Read by another thread of the work a moment ago, and unchanged.
        if (first_lines)
            if (std::optional<std::string> line = first_lines->take(path.path(), *known))
                return first_line_of(*line, max_bytes);
        if (S_ISREG(known->st_mode) && known->st_size <= kMemoFileSize)
            return first_line_of(read_text_bytes(path), max_bytes);
    }
    struct stat status {};
    Fd fd = open_regular(path, status);
    std::string data;
    std::size_t scanned = 0;
    while (data.size() < max_bytes && read_some(fd.get(), data, path, 4096)) {
        std::size_t end = data.find_first_of("\r\n", scanned);
        if (end != std::string::npos) {
            if (data[end] == '\r' && end + 1 == data.size()) read_some(fd.get(), data, path, 1);
            const bool crlf = data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n';
            data.resize(end + 1 + (crlf ? 1 : 0));
            return data;
        }
        scanned = data.size();
        if (data.size() > static_cast<std::size_t>(newfs::MAX_TEXT_FILE_SIZE)) throw_too_large(path);
    }
    return data;
}

// The length of UTF-8 data without a character cut off at its end.
std::size_t whole_characters(std::string_view data) {
    for (std::size_t back = 1; back <= 4 && back <= data.size(); ++back) {
        const auto byte = static_cast<unsigned char>(data[data.size() - back]);
        if (byte < 0x80) return data.size();
        if ((byte & 0xC0) == 0xC0) {
            const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
            return back < length ? data.size() - back : data.size();
        }
    }
    return data.size();
}

// "\r\n" and a lone "\r" become "\n", in the text itself: a text never
// grows by it, and a large page is not had twice.
void unify_newlines_in_place(std::string& text) {
    std::size_t out = text.find('\r');
    if (out == std::string::npos) return;
    for (std::size_t in = out; in < text.size(); ++in) {
        if (text[in] == '\r') {
            text[out++] = '\n';
            if (in + 1 < text.size() && text[in + 1] == '\n') ++in;
        } else {
            text[out++] = text[in];
        }
    }
    text.resize(out);
}

std::string read_text(const FilePath& path) {
    std::string data = read_text_bytes(path);
    newfs::check_utf8(path, data);
    unify_newlines_in_place(data);
    return data;
}

// Text read through read_text has only "\n" line ends, so these are the
// only places a line may end.
std::vector<std::string> split_after_newlines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        lines.emplace_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// --- Writing --------------------------------------------------------------

void write_all(int fd, std::string_view data, const std::string& path) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_system_error(errno, "Could not write", path);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

void sync_folder_of(const std::string& path) {
    auto slash = path.rfind('/');
    std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Durability of the rename; the write itself is done either way.
    if (fd) ::fsync(fd.get());
}

// --- Copying and removing trees ---------------------------------------------

void copy_file_data(const std::string& source, const std::string& target) {
    struct stat st {};
    Fd in = open_regular(FilePath(source), st);
    Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777));
    if (!out) throw_system_error(errno, "Could not create", target);
    bool done = false;
    struct Cleanup {
        const std::string& path;
        bool& done;
        ~Cleanup() {
            if (!done) ::unlink(path.c_str());
        }
    } cleanup{target, done};
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_system_error(errno, "Could not read", source);
        }
        if (n == 0) break;
        write_all(out.get(), std::string_view(buffer, static_cast<std::size_t>(n)), target);
    }
    ::fchmod(out.get(), st.st_mode & 07777);  // the umask may have cut bits
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.get(), times);
    if (out.close() != 0) throw_system_error(errno, "Could not write", target);
    done = true;
}

using DirPtr = std::unique_ptr<DIR, int (*)(DIR*)>;

// Sorted names of a listing, without "." and "..".
std::vector<std::string> read_entries(DIR* dir) {
    std::vector<std::string> names;
    while (struct dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What an entry of a listing is, links followed. A named pipe, a device or
// a socket (also behind a link) is special: nothing a notebook holds, and
// reading one would wait for a writer or never end. A name whose status
// cannot be read (a link that leads nowhere) counts as a file, as the
// status test of object_iter makes it. The kind in the listing spares a
// status call, but for links.
enum class EntryKind { File, Folder, Special };

EntryKind entry_kind(DIR* dir, const struct dirent& entry) {
    switch (entry.d_type) {
    case DT_FIFO:
    case DT_CHR:
    case DT_BLK:
    case DT_SOCK: return EntryKind::Special;
    case DT_DIR: return EntryKind::Folder;
    case DT_REG: return EntryKind::File;
    default: {
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry.d_name, &st, 0) != 0) return EntryKind::File;
        if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
        return S_ISREG(st.st_mode) ? EntryKind::File : EntryKind::Special;
    }
    }
}

std::optional<std::vector<std::string>> folder_entries(const std::string& path) {
    DirPtr dir(::opendir(path.c_str()), ::closedir);
    if (!dir) return std::nullopt;
    return read_entries(dir.get());
}

// Copies a tree as it is: links stay links, special files are left out.
void copy_tree(const std::string& source, const std::string& target) {
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) throw_system_error(errno, "Could not read", source);
    if (::mkdir(target.c_str(), 0700) != 0) throw_system_error(errno, "Could not create", target);
    for (const auto& name : folder_entries(source).value_or(std::vector<std::string>{})) {
        std::string from = source + "/" + name;
        std::string to = target + "/" + name;
        struct stat entry {};
        if (::lstat(from.c_str(), &entry) != 0) continue;  // gone meanwhile
        if (S_ISDIR(entry.st_mode)) {
            copy_tree(from, to);
        } else if (S_ISLNK(entry.st_mode)) {
            std::string link(static_cast<std::size_t>(entry.st_size) + 1, '\0');
            ssize_t n = ::readlink(from.c_str(), link.data(), link.size());
            if (n < 0) throw_system_error(errno, "Could not read", from);
            link.resize(static_cast<std::size_t>(n));
            if (::symlink(link.c_str(), to.c_str()) != 0)
                throw_system_error(errno, "Could not create", to);
        } else if (S_ISREG(entry.st_mode)) {
            copy_file_data(from, to);
        } else {
            local_log.warning("Not copying special file: %s", from);
        }
    }
    ::chmod(target.c_str(), st.st_mode & 07777);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, target.c_str(), times, 0);
}

// Removes everything below an open folder. Entries are looked at without
// following links, and sub-folders are opened with O_NOFOLLOW, so that a
// link never leads the removal out of the tree.
void remove_below(int dirfd, const std::string& path) {
    Fd listing(::dup(dirfd));
    if (!listing) throw_system_error(errno, "Could not list", path);
    DirPtr dir(::fdopendir(listing.get()), ::closedir);
    if (!dir) throw_system_error(errno, "Could not list", path);
    listing.release();  // closed with dir
    for (const auto& name : read_entries(dir.get())) {
        struct stat st {};
        if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        std::string child = path + "/" + name;
        if (S_ISDIR(st.st_mode)) {
            Fd sub(::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub) throw_system_error(errno, "Could not open", child);
            remove_below(sub.get(), child);
            if (::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) != 0)
                throw_system_error(errno, "Could not remove", child);
        } else if (::unlinkat(dirfd, name.c_str(), 0) != 0) {
            throw_system_error(errno, "Could not remove", child);
        }
    }
}

void remove_tree(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) throw_system_error(errno, "Could not open", path);
    remove_below(fd.get(), path);
    fd.close();
    if (::rmdir(path.c_str()) != 0) throw_system_error(errno, "Could not remove", path);
}

// --- Moving -----------------------------------------------------------------

// The temporary folder of this process, without making it for the test.
FolderNotEmptyError tmpdir_refusal(const FilePath& path) {
    return FolderNotEmptyError(
        format("Folder not empty: %s (not allowed to cleanup tmp folder)", path.path()));
}

bool is_process_tmpdir(const FilePath& path) {
    // "quenzo-" and the six characters that make it unique.
    std::string name = path.basename();
    if (!name.starts_with("quenzo-") || name.size() != 13) return false;
    auto parent = path.FilePath::parent();
    if (!parent || parent->path() != FilePath(g_get_tmp_dir()).path()) return false;
    return path.path() == FilePath(process_tmpdir()).path();
}

void move_path(const FilePath& source, const FilePath& target, bool folder) {
    if (::rename(source.path().c_str(), target.path().c_str()) == 0) return;
    int error = errno;
    if (error != EXDEV) throw_system_error(error, "Could not move", source.path());
    // Another file system: copy with times and permissions, then delete.
    if (folder) {
        copy_tree(source.path(), target.path());
        remove_tree(source.path());
    } else {
        copy_file_data(source.path(), target.path());
        if (::unlink(source.path().c_str()) != 0)
            throw_system_error(errno, "Could not remove", source.path());
    }
}

FSObjectPtr local_moveto(const FSObjectBase& self, const FSObjectBase& other, bool is_folder) {
    if (!self.exists()) throw FileNotFoundError(self);
    self.check_name_inside();
    FSObjectPtr into_folder;
    const FSObjectBase* target = &other;
    if (!is_folder && fs_isinstance<Folder>(other)) {
        into_folder = fs_cast<Folder>(other)->file(self.basename());
        target = into_folder.get();
    }
    if (is_folder ? !fs_isinstance<Folder>(*target) : !fs_isinstance<File>(*target))
        throw std::invalid_argument(
            format("Cannot move %s to %s: not the same kind", self.path(), target->path()));
    if (!fs_isinstance<LocalFSObjectBase>(*target)) return newfs::move_across_stores(self, *target);
    // Neither the notebook the object leaves nor the one it goes to (the
    // same, mostly) is left through a link.
    if (self.jail()) self.jail()->check(*target);
    target->check_inside();
    if (target->path() == self.path())
        throw std::invalid_argument(format("Cannot move file or folder to self: %s", self.path()));

    local_log.info("Move file %s to %s", self.path(), target->path());
    if (!FS_CASE_SENSITIVE && utf8_lower(target->path()) == utf8_lower(self.path())) {
        // A change of case only: the target is this same object, so go
        // through a free name.
        FolderPtr folder = self.parent();
        FSObjectPtr between = is_folder ? FSObjectPtr(folder->new_folder(self.basename()))
                                        : FSObjectPtr(folder->new_file(self.basename()));
        move_path(self, *between, is_folder);
        move_path(*between, *target, is_folder);
    } else {
        if (lstat_path(target->path())) throw FileExistsError(*target);
        if (FolderPtr folder = target->parent()) folder->touch();
        move_path(self, *target, is_folder);
    }
    self.report_moved(self, *target);
    self.cleanup_empty_parents();
    return target->clone();
}

}  // namespace

// --- Shared by local files and folders ---------------------------------------

template <class Derived, class Base>
bool LocalObject<Derived, Base>::isequal(const FSObjectBase& other) const {
    return same_inode(*this, other);
}

template <class Derived, class Base>
FolderPtr LocalObject<Derived, Base>::parent() const {
    auto path = FilePath::parent();
    if (!path) return nullptr;
    return made_from<LocalFolder>(*this, *path);
}

template <class Derived, class Base>
double LocalObject<Derived, Base>::ctime() const {
    return seconds(stat_or_not_found(*this).st_ctim);
}

template <class Derived, class Base>
double LocalObject<Derived, Base>::mtime() const {
    return seconds(stat_or_not_found(*this).st_mtim);
}

template <class Derived, class Base>
bool LocalObject<Derived, Base>::iswritable() const {
    if (this->exists()) return ::access(this->path().c_str(), W_OK) == 0;
    FolderPtr folder = parent();
    return folder ? folder->iswritable() : false;
}

template <class Derived, class Base>
void LocalObject<Derived, Base>::set_mtime(double mtime) const {
    this->check_inside();
    set_times(*this, mtime);
}

template <class Derived, class Base>
FSObjectPtr LocalObject<Derived, Base>::moveto(const FSObjectBase& other) const {
    return local_moveto(*this, other, std::is_base_of_v<Folder, Base>);
}

template class LocalObject<LocalFolder, Folder>;
template class LocalObject<LocalFile, File>;

// --- LocalFolder ------------------------------------------------------------

LocalFolder::LocalFolder(const FilePath& path, WatcherPtr watcher)
    : LocalObject(path, std::move(watcher)) {}

FSObjectPtr LocalFolder::clone() const { return made_from<LocalFolder>(*this, FilePath(*this)); }

bool LocalFolder::exists() const { return is_dir(path()); }

void LocalFolder::touch(std::optional<unsigned> mode) const {
    if (exists()) return;
    check_inside();
    if (auto folder = std::static_pointer_cast<LocalFolder>(parent())) folder->touch(mode);
    if (::mkdir(path().c_str(), mode ? static_cast<mode_t>(*mode) : 0777) != 0) {
        int error = errno;
        // Another process was quicker, or a file has this name: not ours.
        if (error == EEXIST) return;
        throw_system_error(error, "Could not create folder", path());
    }
    report_created(*this);
}

FSObjectPtr LocalFolder::copyto(const FSObjectBase& other) const {
    if (!exists()) throw FileNotFoundError(*this);
    if (!fs_isinstance<Folder>(other) || other.path() == path())
        throw std::invalid_argument(format("Cannot copy folder %s to %s", path(), other.path()));
    FSObjectPtr result;
    if (fs_isinstance<LocalFSObjectBase>(other)) {
        other.check_inside();
        if (lstat_path(other.path())) throw FileExistsError(other);
        local_log.info("Copy dir %s to %s", path(), other.path());
        if (FolderPtr folder = other.parent()) folder->touch();
        copy_tree(path(), other.path());
        result = other.clone();
    } else {
        result = newfs::copy_across_stores(*this, other);
    }
    report_created(*result);
    return result;
}

void LocalFolder::remove(bool cleanup) const {
    if (is_process_tmpdir(*this)) throw tmpdir_refusal(*this);
    if (is_dir(path())) {
        check_name_inside();
        auto link = lstat_path(path());
        bool removed;
        if (link && S_ISLNK(link->st_mode)) {
            auto entries = folder_entries(path());
            removed = entries && entries->empty() && ::unlink(path().c_str()) == 0;
        } else {
            removed = ::rmdir(path().c_str()) == 0;
        }
        if (!removed) throw folder_not_empty(*this);
        report_removed(*this);
    }
    if (cleanup) cleanup_empty_parents();
}

namespace {

DirPtr open_listing(const LocalFolder& folder) {
    DirPtr dir(::opendir(folder.path().c_str()), ::closedir);
    if (!dir) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR || !folder.exists()) throw FileNotFoundError(folder);
        throw_system_error(error, "Could not list", folder.path());
    }
    return dir;
}

// Calls visit(name, is_folder) for each entry a listing of the folder shows.
template <class Visit>
void visit_visible_entries(const LocalFolder& folder, DIR* dir, Visit&& visit) {
    while (struct dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || newfs::is_hidden_name(name)) continue;
        const EntryKind kind = entry_kind(dir, *entry);
        if (kind == EntryKind::Special) continue;
        // No name of the program's can stand for such a name (every path is
        // UTF-8 text): it is left out like a hidden one, said once.
        if (!utf8_valid(name)) {
            newfs::log_skipped_name(folder, name);
            continue;
        }
        visit(name, kind == EntryKind::Folder);
    }
}

}  // namespace

std::vector<std::string> LocalFolder::list_names(bool include_hidden) const {
    const DirPtr dir = open_listing(*this);
    if (include_hidden) return read_entries(dir.get());
    std::vector<std::string> names;
    visit_visible_entries(*this, dir.get(), [&](std::string_view name, bool) { names.emplace_back(name); });
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<FSObjectPtr> LocalFolder::children() const {
    // The kind each entry has in the listing answers, rather than a status
    // call for every child.
    std::vector<std::pair<std::string, bool>> entries;
    {
        const DirPtr dir = open_listing(*this);
        visit_visible_entries(*this, dir.get(),
                              [&](std::string_view name, bool is_folder) { entries.emplace_back(name, is_folder); });
    }
    std::sort(entries.begin(), entries.end());
    std::vector<FSObjectPtr> objects;
    objects.reserve(entries.size());
    for (const auto& [name, is_folder] : entries) {
        FilePath childpath(path() + std::string(SEP) + name);
        if (is_folder)
            objects.push_back(folder_at(childpath));
        else
            objects.push_back(file_at(childpath));
    }
    return objects;
}

std::vector<FSObjectPtr> LocalFolder::object_iter(const std::vector<std::string>& names,
                                                  bool showfile, bool showdir) const {
    std::vector<FSObjectPtr> objects;
    for (const auto& name : names) {
        FilePath childpath(path() + std::string(SEP) + name);
        if (is_dir(childpath.path())) {
            if (showdir) objects.push_back(folder_at(childpath));
        } else if (showfile) {
            objects.push_back(file_at(childpath));
        }
    }
    return objects;
}

bool LocalFolder::links_to_ancestor() const {
    auto link = lstat_path(path());
    if (!link || !S_ISLNK(link->st_mode)) return false;
    auto target = stat_path(path());
    if (!target) return false;
    // The folders above as they were walked to reach this one, not those
    // above the link's target.
    for (auto above = FilePath(path()).parent(); above; above = above->parent()) {
        auto st = stat_path(above->path());
        if (st && st->st_dev == target->st_dev && st->st_ino == target->st_ino) return true;
    }
    auto top = stat_path("/");
    return top && top->st_dev == target->st_dev && top->st_ino == target->st_ino;
}

void LocalFolder::remove_children() const {
    check_inside();
    Fd fd(::open(path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        if (!exists()) throw FileNotFoundError(*this);
        throw_system_error(errno, "Could not open", path());
    }
    remove_below(fd.get(), path());
}

void LocalFolder::remove_tree(bool cleanup) const {
    const auto link = lstat_path(path());
    if (!link || !S_ISLNK(link->st_mode)) {
        Folder::remove_tree(cleanup);
        return;
    }
    check_name_inside();
    if (is_dir(path())) {
        if (::unlink(path().c_str()) != 0) throw_system_error(errno, "Could not remove", path());
        report_removed(*this);
    }
    if (cleanup) cleanup_empty_parents();
}

FilePtr LocalFolder::file_at(const FilePath& path) const { return made_from<LocalFile>(*this, path, DEFAULT_EOL); }

FolderPtr LocalFolder::folder_at(const FilePath& path) const { return made_from<LocalFolder>(*this, path); }

FSObjectPtr LocalFolder::child_at(const FilePath& path) const {
    auto st = stat_path(path.path());
    if (st && S_ISDIR(st->st_mode)) return folder_at(path);
    if (st && S_ISREG(st->st_mode)) return file_at(path);
    throw FileNotFoundError(path);
}

bool LocalFolder::has_entry(const FilePath& path) const {
    return lstat_path(path.path()).has_value();
}

// --- LocalFile --------------------------------------------------------------

LocalFile::LocalFile(const FilePath& path, EndOfLine endofline, WatcherPtr watcher)
    : LocalObject(path, endofline, std::move(watcher)) {}

FSObjectPtr LocalFile::clone() const { return made_from<LocalFile>(*this, FilePath(*this), endofline()); }

bool LocalFile::exists() const { return is_regular(path()); }

bool LocalFile::is_special() const {
    auto st = stat_path(path());
    return st && !S_ISREG(st->st_mode) && !S_ISDIR(st->st_mode);
}

void LocalFile::touch() const {
    if (exists()) return;
    write_scope([&] {
        Fd fd(::open(path().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
        if (!fd) throw_system_error(errno, "Could not create", path());
    });
}

FSObjectPtr LocalFile::copyto(const FSObjectBase& other) const {
    if (!exists()) throw FileNotFoundError(*this);
    FSObjectPtr into_folder;
    const FSObjectBase* target = &other;
    if (auto* folder = fs_cast<Folder>(other)) {
        into_folder = folder->file(basename());
        target = into_folder.get();
    }
    if (!fs_isinstance<File>(*target) || target->path() == path())
        throw std::invalid_argument(format("Cannot copy file %s to %s", path(), target->path()));
    FSObjectPtr result;
    if (fs_isinstance<LocalFSObjectBase>(*target)) {
        target->check_inside();
        if (lstat_path(target->path())) throw FileExistsError(*target);
        local_log.info("Copy %s to %s", path(), target->path());
        if (FolderPtr folder = target->parent()) folder->touch();
        copy_file_data(path(), target->path());
        result = target->clone();
    } else {
        result = newfs::copy_across_stores(*this, *target);
    }
    report_created(*result);
    return result;
}

void LocalFile::remove(bool cleanup) const {
    if (is_regular(path())) {
        check_name_inside();
        if (::unlink(path().c_str()) != 0) throw_system_error(errno, "Could not remove", path());
    }
    report_removed(*this);
    if (cleanup) cleanup_empty_parents();
}

std::int64_t LocalFile::size() const {
    return static_cast<std::int64_t>(stat_or_not_found(*this).st_size);
}

FileStamp LocalFile::stamp() const {
    const struct stat st = stat_or_not_found(*this);
    auto nanoseconds = [](const struct timespec& ts) {
        return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    };
    return FileStamp{nanoseconds(st.st_mtim), nanoseconds(st.st_ctim), static_cast<std::int64_t>(st.st_size),
                     static_cast<std::uint64_t>(st.st_ino)};
}

// The size counts characters of the cleaned text, so that a caller gets
// what it asked for.
std::string LocalFile::read(long size) const {
    std::string text = read_text(*this);
    // Most texts have neither byte-order mark nor NUL: then the text read
    // is the text returned, not a copy of it.
    if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string::npos) text = newfs::clean_text(text);
    if (size >= 0) text.resize(newfs::first_characters(text, size).size());
    return text;
}

std::string LocalFile::readline(long size) const {
    // Enough bytes for `size` characters of four bytes each, and some for
    // byte-order marks and NUL characters that cleaning drops.
    const std::size_t max_bytes = size < 0 ? SIZE_MAX : static_cast<std::size_t>(size) * 4 + 4096;
    std::string data = read_first_line_bytes(*this, max_bytes);
    // A cut made inside a character is no fault of the file's.
    std::string_view whole = data;
    if (data.size() >= max_bytes) whole = whole.substr(0, whole_characters(whole));
    newfs::check_utf8(*this, whole);
    std::string text = newfs::clean_text(newfs::universal_newlines(whole));
    return std::string(newfs::first_characters(text, size));
}

std::vector<std::string> LocalFile::readlines() const {
    std::vector<std::string> lines = split_after_newlines(read_text(*this));
    for (auto& line : lines) line = newfs::clean_text(line);
    return lines;
}

std::string LocalFile::read_binary() const { return read_bytes(*this); }

void LocalFile::write_text_impl(std::string_view text) const { write_atomically(text, AtomicWriteSync::Synced); }

void LocalFile::write_text_unsynced_impl(std::string_view text) const {
    write_atomically(text, AtomicWriteSync::None);
}

void LocalFile::create_text_unsynced_impl(std::string_view text) const {
    write_atomically(text, AtomicWriteSync::None, AtomicWriteTarget::Missing);
}

void LocalFile::write_atomically(std::string_view text, AtomicWriteSync sync, AtomicWriteTarget target) const {
    AtomicWriteContext context(*this, sync, target);
    if (endofline() == EndOfLine::Dos)
        context.write(replace_all(text, "\n", "\r\n"));
    else
        context.write(text);
    context.commit();
}

void LocalFile::write_binary_impl(std::string_view data) const {
    AtomicWriteContext context(*this);
    context.write(data);
    context.commit();
}

// --- AtomicWriteContext -----------------------------------------------------

namespace {

// "<target>.quenzo-new~"; for a name that leaves no room for the suffix
// within the system's name limit, the name cut short with a digest of the
// whole in its place, so that a name that is valid itself can always be
// written. Still ends in "~", so listings hide it.
std::string side_path_for(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    const std::string_view name = std::string_view(target).substr(slash + 1);
    const std::string_view suffix = AtomicWriteContext::SIDE_FILE_SUFFIX;
    if (name.size() + suffix.size() <= kMaxNameLength || name.size() > kMaxNameLength)
        return target + std::string(suffix);
    const std::string digest = format("-%08x", static_cast<unsigned>(g_str_hash(std::string(name).c_str())));
    std::size_t keep = kMaxNameLength - suffix.size() - digest.size();
    // Cut between characters, never inside one.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return target.substr(0, slash + 1) + std::string(name.substr(0, keep)) + digest + std::string(suffix);
}

}  // namespace

AtomicWriteContext::AtomicWriteContext(const FilePath& target, AtomicWriteSync sync, AtomicWriteTarget existing)
    : target_(target.path()), side_(side_path_for(target.path())), sync_(sync) {
    // The side file is made afresh (O_EXCL, never followed): usually none is
    // there, so no removal is tried first. One left by an earlier crash is
    // removed and the creation tried once more, never written through: it
    // might be a link placed there to redirect the write.
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    fd_ = ::open(side_.c_str(), flags, 0666);
    if (fd_ < 0 && errno == EEXIST) {
        if (::unlink(side_.c_str()) != 0 && errno != ENOENT) throw_system_error(errno, "Could not remove", side_);
        fd_ = ::open(side_.c_str(), flags, 0666);
    }
    if (fd_ < 0) {
        int error = errno;
        if (error == ENOENT || error == ENAMETOOLONG) {
            std::string_view name = std::string_view(side_).substr(side_.rfind('/') + 1);
            if (name.size() > kMaxNameLength) throw FileNameLenghtError(name);
            if (side_.size() > kMaxPathLength) throw PathLenghtError(side_);
        }
        // The file the user asked for, not the side file it goes through.
        throw_system_error(error, "Could not write", target_);
    }
    // A private file stays private: the replacement takes its permissions.
    struct stat st {};
    if (existing == AtomicWriteTarget::MayExist && ::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (::fchmod(fd_, st.st_mode & 07777) != 0) {
            int error = errno;
            discard();
            throw_system_error(error, "Could not set permissions of", side_);
        }
    }
}

AtomicWriteContext::~AtomicWriteContext() { discard(); }

void AtomicWriteContext::discard() noexcept {
    if (fd_ < 0) return;
    ::close(std::exchange(fd_, -1));
    ::unlink(side_.c_str());
}

void AtomicWriteContext::write(std::string_view data) {
    if (fd_ < 0) throw std::logic_error("AtomicWriteContext used after commit");
    // The side file is ours, not the user's: a full disk is told about the
    // file the user asked to write.
    write_all(fd_, data, target_);
}

void AtomicWriteContext::commit() {
    if (fd_ < 0) throw std::logic_error("AtomicWriteContext used after commit");
    DeferredSyncs* deferred = sync_ == AtomicWriteSync::Synced ? DeferredSyncs::active() : nullptr;
    const bool synced = sync_ == AtomicWriteSync::Synced && !deferred;
    if (synced && ::fsync(fd_) != 0) throw_system_error(errno, "Could not write", target_);
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(side_.c_str());
        throw_system_error(error, "Could not write", target_);
    }
    if (::rename(side_.c_str(), target_.c_str()) != 0) {
        int error = errno;
        ::unlink(side_.c_str());
        throw_system_error(error, "Could not replace", target_);
    }
    if (synced) sync_folder_of(target_);
    if (deferred) deferred->owe(target_);
}

void replace_file(const FilePath& source, const FilePath& target) {
    open_notebook_folders::check_name(source);
    open_notebook_folders::check_name(target);
    if (::rename(source.path().c_str(), target.path().c_str()) != 0)
        throw_system_error(errno, "Could not replace", target.path());
}

namespace {

// A rename that fails (false) rather than replace what is at `to`.
bool rename_unless_taken(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    int error = errno;
    if (error == EEXIST) return false;
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP) throw_system_error(error, "Could not move", from);
    // A file system without that rename: a second name refuses a taken
    // one as well (a link, not what it leads to).
    if (::link(from.c_str(), to.c_str()) == 0) {
        if (::unlink(from.c_str()) != 0) throw_system_error(errno, "Could not move", from);
        return true;
    }
    if (errno == EEXIST) return false;
    // Nor second names (a folder, some shared file systems): looked at
    // first, the one way left.
    if (lstat_path(to)) return false;
    if (::rename(from.c_str(), to.c_str()) != 0) throw_system_error(errno, "Could not move", from);
    return true;
}

}  // namespace

FSObjectPtr set_aside(const FSObjectBase& object, std::string_view suffix) {
    const FolderPtr folder = object.parent();
    if (!folder) throw std::invalid_argument(format("Cannot set aside %s: no folder", object.path()));
    const bool local = fs_isinstance<LocalFSObjectBase>(object);
    if (local ? !lstat_path(object.path()) : !object.exists()) throw FileNotFoundError(object);
    const bool is_folder = fs_isinstance<Folder>(object);
    const std::string wanted = object.basename() + std::string(suffix);
    for (int number = 0; number < 1000; ++number) {
        const std::string name = number == 0 ? wanted : newfs::numbered_name(wanted, number);
        const FSObjectPtr target = is_folder ? FSObjectPtr(folder->folder(name)) : FSObjectPtr(folder->file(name));
        if (!local) {
            // A store of this process alone: nothing comes between.
            if (target->exists()) continue;
            return object.moveto(*target);
        }
        object.check_name_inside();
        if (object.jail()) object.jail()->check(*target);
        target->check_inside();
        if (!rename_unless_taken(object.path(), target->path())) continue;
        local_log.info("Set aside %s as %s", object.path(), target->path());
        object.report_moved(object, *target);
        return target;
    }
    throw std::runtime_error(format("Could not find a free name to set aside %s", object.path()));
}

// --- Temporary folder and files -------------------------------------------

FSObjectPtr LocalTmpFolder::clone() const { return made_from<LocalTmpFolder>(*this, FilePath(*this)); }

void LocalTmpFolder::remove(bool) const { throw tmpdir_refusal(*this); }

std::shared_ptr<LocalTmpFolder> get_tmpdir() {
    static const std::shared_ptr<LocalTmpFolder> folder =
        std::make_shared<LocalTmpFolder>(FilePath(process_tmpdir()));
    return folder;
}

namespace {
FilePath tmp_file_path(std::string_view basename, bool unique) {
    auto folder = get_tmpdir();
    return unique ? FilePath(*folder->new_file(basename)) : FilePath(*folder->file(basename));
}
}  // namespace

TmpFile::TmpFile(std::string_view basename, bool unique, bool persistent)
    : LocalFile(tmp_file_path(basename, unique)), persistent_(persistent) {}

TmpFile::~TmpFile() {
    if (!persistent_ && is_regular(path())) ::unlink(path().c_str());
}

// --- Paths typed by the user ----------------------------------------------

FSObjectPtr localFileOrFolder(const FilePath& path) {
    auto st = stat_path(path.path());
    if (st && S_ISDIR(st->st_mode)) return std::make_shared<LocalFolder>(path);
    if (st && S_ISREG(st->st_mode)) return std::make_shared<LocalFile>(path);
    throw FileNotFoundError(path);
}

FSObjectPtr localFileOrFolder(std::string_view path, const std::optional<FilePath>& pwd) {
    std::optional<FilePath> resolved;
    try {
        resolved = pwd ? pwd->get_abspath(path) : FilePath(path);
    } catch (const std::invalid_argument&) {
        throw FileNotFoundError(path);
    }
    if (path.ends_with("/") || path.ends_with("\\")) {
        if (!is_dir(resolved->path())) throw FileNotFoundError(*resolved);
        return std::make_shared<LocalFolder>(*resolved);
    }
    return localFileOrFolder(*resolved);
}

LocalReadMemo::LocalReadMemo() {
    if (read_memo) return;
    entries_ = std::make_unique<Entries>();
    read_memo = entries_.get();
}

LocalReadMemo::~LocalReadMemo() {
    if (entries_) read_memo = nullptr;
}

LocalFirstLines::LocalFirstLines() : entries_(std::make_unique<Entries>()) {}

LocalFirstLines::~LocalFirstLines() = default;

std::size_t LocalFirstLines::size() const {
    const std::lock_guard lock(entries_->mutex);
    return entries_->lines.size();
}

LocalFirstLines::Use::Use(std::shared_ptr<LocalFirstLines> lines)
    : lines_(std::move(lines)), previous_(std::exchange(first_lines, lines_ ? lines_->entries_.get() : nullptr)) {}

LocalFirstLines::Use::~Use() { first_lines = previous_; }

void share_first_lines(const std::string& path, const std::function<bool(std::string_view name)>& wanted) {
    if (!first_lines) return;
    DirPtr dir(::opendir(path.c_str()), ::closedir);
    if (!dir) return;
    visit_visible_entries(LocalFolder(path), dir.get(), [&](std::string_view name, bool is_folder) {
        if (is_folder || !wanted(name)) return;
        const FilePath file(path + std::string(SEP) + std::string(name));
        try {
            // Opened without waiting: what is no regular file is refused
            // after the open, before any read.
            struct stat status {};
            const Fd fd = open_regular(file, status);
            // A line that is shared has at most kSharedLineLength bytes with
            // its end; one byte more tells "\r" from "\r\n".
            const std::size_t want = kSharedLineLength + 2;
            std::string data;
            // A read that reaches the size the file had is its end.
            const auto size = static_cast<std::size_t>(status.st_size);
            while (data.size() < want && data.size() < size && read_some(fd.get(), data, file, want - data.size())) {}
            std::string line = first_line_of(data, SIZE_MAX);
            if (line.size() <= kSharedLineLength) first_lines->put(file.path(), status, std::move(line));
        } catch (...) {
            // left to the reader
        }
    });
}

std::optional<struct stat> local_status(const std::string& path) { return stat_path(path); }

std::optional<struct stat> local_link_status(const std::string& path) {
    if (read_memo) return memo_link_status(path);
    return lstat_path(path);
}

bool local_bytes_kept(const std::string& path) { return read_memo && read_memo->bytes.contains(path); }

bool local_known_missing(const std::string& path) {
    if (!read_memo) return false;
    // Nothing at the name itself, or nothing where a link there leads.
    const auto link = read_memo->link_status.find(path);
    if (link != read_memo->link_status.end() && !link->second) return true;
    const auto status = read_memo->status.find(path);
    return status != read_memo->status.end() && !status->second;
}

}  // namespace quenzo
