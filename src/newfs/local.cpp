#include "newfs/local.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <type_traits>

#include "base/log.h"
#include "base/strings.h"
#include "base/tmpdir.h"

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

std::optional<struct stat> stat_path(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st;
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

std::string read_bytes(const FilePath& path) {
    Fd fd(::open(path.path().c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        int error = errno;
        if (!is_regular(path.path())) throw FileNotFoundError(path);
        throw_system_error(error, "Could not open", path.path());
    }
    std::string data;
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            if (!is_regular(path.path())) throw FileNotFoundError(path);  // a folder gives EISDIR
            throw_system_error(error, "Could not read", path.path());
        }
        if (n == 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
}



std::string read_text(const FilePath& path) {
    std::string data = read_bytes(path);
    newfs::check_utf8(path, data);
    return newfs::universal_newlines(data);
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
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) throw_system_error(errno, "Could not open", source);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) throw_system_error(errno, "Could not read", source);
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

// Absent when the folder cannot be listed.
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
    return std::make_shared<LocalFolder>(*path, this->watcher());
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

FSObjectPtr LocalFolder::clone() const { return std::make_shared<LocalFolder>(*this, watcher()); }

bool LocalFolder::exists() const { return is_dir(path()); }

void LocalFolder::touch(std::optional<unsigned> mode) const {
    if (exists()) return;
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

std::vector<std::string> LocalFolder::list_names(bool include_hidden) const {
    auto names = folder_entries(path());
    if (!names) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR || !exists()) throw FileNotFoundError(*this);
        throw_system_error(error, "Could not list", path());
    }
    if (!include_hidden) std::erase_if(*names, newfs::is_hidden_name);
    return *names;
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
    Fd fd(::open(path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        if (!exists()) throw FileNotFoundError(*this);
        throw_system_error(errno, "Could not open", path());
    }
    remove_below(fd.get(), path());
}

FilePtr LocalFolder::file_at(const FilePath& path) const {
    return std::make_shared<LocalFile>(path, DEFAULT_EOL, watcher());
}

FolderPtr LocalFolder::folder_at(const FilePath& path) const {
    return std::make_shared<LocalFolder>(path, watcher());
}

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

FSObjectPtr LocalFile::clone() const {
    return std::make_shared<LocalFile>(FilePath(*this), endofline(), watcher());
}

bool LocalFile::exists() const { return is_regular(path()); }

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
    if (is_regular(path()) && ::unlink(path().c_str()) != 0)
        throw_system_error(errno, "Could not remove", path());
    report_removed(*this);
    if (cleanup) cleanup_empty_parents();
}

std::int64_t LocalFile::size() const {
    return static_cast<std::int64_t>(stat_or_not_found(*this).st_size);
}

// The size counts characters of the cleaned text, so that a caller gets
// what it asked for.
std::string LocalFile::read(long size) const {
    return std::string(newfs::first_characters(newfs::clean_text(read_text(*this)), size));
}

std::string LocalFile::readline(long size) const {
    std::string text = newfs::clean_text(read_text(*this));
    std::size_t nl = text.find('\n');
    std::string_view line =
        std::string_view(text).substr(0, nl == std::string::npos ? text.size() : nl + 1);
    return std::string(newfs::first_characters(line, size));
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

void LocalFile::write_atomically(std::string_view text, AtomicWriteSync sync) const {
    AtomicWriteContext context(*this, sync);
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

AtomicWriteContext::AtomicWriteContext(const FilePath& target, AtomicWriteSync sync)
    : target_(target.path()), side_(target.path() + std::string(SIDE_FILE_SUFFIX)), sync_(sync) {
    // A side file left by an earlier crash is replaced, never written
    // through: it might be a link placed there to redirect the write.
    // A read-only folder refuses the removal even when there is nothing to
    // remove; then the creation below says what is wrong.
    if (::unlink(side_.c_str()) != 0 && errno != ENOENT && errno != ENAMETOOLONG && lstat_path(side_))
        throw_system_error(errno, "Could not remove", side_);
    fd_ = ::open(side_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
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
    if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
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
    write_all(fd_, data, side_);
}

void AtomicWriteContext::commit() {
    if (fd_ < 0) throw std::logic_error("AtomicWriteContext used after commit");
    const bool synced = sync_ == AtomicWriteSync::Synced;
    if (synced && ::fsync(fd_) != 0) throw_system_error(errno, "Could not write", side_);
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(side_.c_str());
        throw_system_error(error, "Could not write", side_);
    }
    if (::rename(side_.c_str(), target_.c_str()) != 0) {
        int error = errno;
        ::unlink(side_.c_str());
        throw_system_error(error, "Could not replace", target_);
    }
    if (synced) sync_folder_of(target_);
}

void replace_file(const FilePath& source, const FilePath& target) {
    if (::rename(source.path().c_str(), target.path().c_str()) != 0)
        throw_system_error(errno, "Could not replace", target.path());
}

// --- Temporary folder and files -------------------------------------------

FSObjectPtr LocalTmpFolder::clone() const {
    return std::make_shared<LocalTmpFolder>(FilePath(*this), watcher());
}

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

}  // namespace quenzo
