#pragma once
// Files and folders on the local disk.
//
// Text reads decode UTF-8, give every line end ("\r\n", "\r", "\n") as "\n"
// and drop byte-order marks at the start and NUL characters. Every write of
// content goes to a side file ("<name>.quenzo-new~"), is synced and then
// replaces the target in one step, so a reader never sees half a file; the
// new file keeps the permissions of the one it replaces. A write that fails
// leaves the target as it was and no side file behind.
//
// Failures of the system that the layer has no error class for pass on as
// std::system_error.

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "newfs/base.h"

namespace quenzo {

// While one lives on a thread, what that thread learns of local files is
// kept: the status of each path looked at and the bytes of each small text
// file read. A request that asks for one file several times (is it there,
// is it a page, when was it changed, its text) then reads it once. Keep it
// to short work that writes nothing; a change made meanwhile is seen once
// it has gone. An inner one made while another lives leaves the work to
// the outer.
class LocalReadMemo {
public:
    LocalReadMemo();
    ~LocalReadMemo();
    LocalReadMemo(const LocalReadMemo&) = delete;
    LocalReadMemo& operator=(const LocalReadMemo&) = delete;

    struct Entries;

private:
    std::unique_ptr<Entries> entries_;
};

// First lines of small files that one thread read under its memo, for the
// other threads of the same piece of work: an export reads each page file
// on its walk and then looks at it again, on a worker, to tell it from the
// attachments of the page above. A thread takes part while a Use lives on
// it, and only under a LocalReadMemo: an entry answers a thread whose memo
// finds the file with the status it had when it was read (same file, size
// and times), and only once. It holds a bounded number of entries.
class LocalFirstLines {
public:
    LocalFirstLines();
    ~LocalFirstLines();
    LocalFirstLines(const LocalFirstLines&) = delete;
    LocalFirstLines& operator=(const LocalFirstLines&) = delete;

    // Lines held: shared and not taken yet, nor dropped as the oldest.
    std::size_t size() const;
    // Beyond this many lines the oldest go.
    static constexpr std::size_t LIMIT = 4096;

    struct Entries;

    class Use {
    public:
        explicit Use(std::shared_ptr<LocalFirstLines> lines);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        std::shared_ptr<LocalFirstLines> lines_;
        Entries* previous_;  // a Use made while another lives hands back to it
    };

private:
    std::unique_ptr<Entries> entries_;
};

// Reads the first line of each small file in the folder at `path` whose
// name `wanted` takes, for the threads that share first lines with this
// one (a LocalFirstLines::Use lives on this thread; without one nothing is
// read): a worker reads them ahead of a walk that tells page files by
// their first line. Each line goes with the status the file had when it
// was read, so it answers only while the file is unchanged. What cannot
// be read is left to the reader, which meets the failure itself.
void share_first_lines(const std::string& path, const std::function<bool(std::string_view name)>& wanted);

// The status of the path, as stat(2) gives it (null when there is none),
// through the memo of the thread while there is one: for a file read
// meanwhile, the status it had when it was read.
std::optional<struct stat> local_status(const std::string& path);

// The same for lstat(2): of the name itself, a symbolic link not followed.
std::optional<struct stat> local_link_status(const std::string& path);

// Whether the memo of the thread holds the bytes of the file (a small file
// looked at or read meanwhile): reading it again makes no system call.
bool local_bytes_kept(const std::string& path);

// Whether the memo of the thread has looked at the path and found nothing
// there (no system call).
bool local_known_missing(const std::string& path);

// Type tag of objects on the local disk (fs_cast<LocalFSObjectBase>).
class LocalFSObjectBase {
public:
    virtual ~LocalFSObjectBase() = default;
};

// What local files and folders share: status, times, permission test,
// same-object test and move.
template <class Derived, class Base>
class LocalObject : public Base, public LocalFSObjectBase {
public:
    bool equals(const FilePath& other) const override {
        return FilePath::same_class_or_derived<Derived>(other) && other.path() == this->path();
    }
    // Both paths lead to one inode.
    bool isequal(const FSObjectBase& other) const override;
    FolderPtr parent() const override;
    double ctime() const override;
    double mtime() const override;
    // For a missing object its nearest existing parent answers.
    bool iswritable() const override;
    // Sets the access time as well.
    void set_mtime(double mtime) const override;
    // A rename; across file systems a copy with times and permissions.
    FSObjectPtr moveto(const FSObjectBase& other) const override;
    bool on_local_disk() const override { return true; }

protected:
    using Base::Base;
};

class LocalFolder : public LocalObject<LocalFolder, Folder> {
public:
    explicit LocalFolder(const FilePath& path, WatcherPtr watcher = nullptr);
    explicit LocalFolder(std::string_view path, WatcherPtr watcher = nullptr)
        : LocalFolder(FilePath(path), std::move(watcher)) {}

    FSObjectPtr clone() const override;
    // A folder is there (symbolic links followed).
    bool exists() const override;
    // The memo of the thread (LocalReadMemo) found nothing at the path.
    bool known_missing() const override { return local_known_missing(path()); }
    void touch() const override { touch(std::nullopt); }
    // With a mode the new folders get those permissions (such as 0700).
    void touch(std::optional<unsigned> mode) const;
    // The whole tree, hidden entries included: contents, permission bits
    // and times; symbolic links stay links.
    FSObjectPtr copyto(const FSObjectBase& other) const override;
    // FolderNotEmptyError when the system refuses; the per-process
    // temporary folder always refuses.
    void remove(bool cleanup = true) const override;

    // Sorted by character code; names that are not UTF-8 (with a warning)
    // and named pipes, devices and sockets are left out like hidden ones.
    // FileNotFoundError when the folder is missing, the system's own failure (such as "Permission denied") when
    // it is there but cannot be listed.
    std::vector<std::string> list_names(bool include_hidden = false) const override;
    // Folder or file by the kind the listing gives, a status call only for
    // a link or where the file system does not tell.
    std::vector<FSObjectPtr> children() const override;
    bool links_to_ancestor() const override;
    std::vector<FSObjectPtr> object_iter(const std::vector<std::string>& names, bool showfile,
                                         bool showdir) const override;
    // Never follows symbolic links out of the folder: links are removed,
    // not what they point to.
    void remove_children() const override;
    // A folder that is a symbolic link: the link is unlinked.
    void remove_tree(bool cleanup = true) const override;

protected:
    FilePtr file_at(const FilePath& path) const override;
    FolderPtr folder_at(const FilePath& path) const override;
    FSObjectPtr child_at(const FilePath& path) const override;
    bool has_entry(const FilePath& path) const override;
};

// Whether an atomic write waits until the data are on the disk. Without
// the sync a crash may leave the old file or an empty one, never a mix.
enum class AtomicWriteSync { Synced, None };
// Whether the target of an atomic write may be there already, and its
// permissions must then pass to the replacement.
enum class AtomicWriteTarget { MayExist, Missing };

class LocalFile : public LocalObject<LocalFile, File> {
public:
    explicit LocalFile(const FilePath& path, EndOfLine endofline = DEFAULT_EOL,
                       WatcherPtr watcher = nullptr);
    explicit LocalFile(std::string_view path, EndOfLine endofline = DEFAULT_EOL,
                       WatcherPtr watcher = nullptr)
        : LocalFile(FilePath(path), endofline, std::move(watcher)) {}

    FSObjectPtr clone() const override;
    // A regular file is there (symbolic links followed).
    bool exists() const override;
    bool is_special() const override;
    // The memo of the thread (LocalReadMemo) found nothing at the path.
    bool known_missing() const override { return local_known_missing(path()); }
    // Creates an empty file in place (not through a side file).
    void touch() const override;
    // Content, permission bits and access and modification times.
    FSObjectPtr copyto(const FSObjectBase& other) const override;
    // Reports "removed" also when no file was there.
    void remove(bool cleanup = true) const override;

    std::int64_t size() const override;
    FileStamp stamp() const override;
    std::string read(long size = -1) const override;
    std::string readline(long size = -1) const override;
    std::vector<std::string> readlines() const override;
    std::string read_binary() const override;

protected:
    void write_text_impl(std::string_view text) const override;
    void write_binary_impl(std::string_view data) const override;
    void write_text_unsynced_impl(std::string_view text) const override;
    void create_text_unsynced_impl(std::string_view text) const override;

private:
    void write_atomically(std::string_view text, AtomicWriteSync sync,
                          AtomicWriteTarget target = AtomicWriteTarget::MayExist) const;
};

// One atomic write: the content goes to the side file "<target>.quenzo-new~"
// (for a name within 12 bytes of the system's limit of 255: the name cut
// short, a digest of it and the same suffix), and commit() syncs it (unless made with AtomicWriteSync::None) and puts it
// in the target's place in one step. An
// object destroyed without commit (the writer failed) deletes the side file
// and leaves the target untouched. The side file gets the permissions of
// the target it replaces. Only the local file layer and caches that need an
// atomic replace should use it directly.
class AtomicWriteContext {
public:
    // FileNameLenghtError / PathLenghtError when the side file's name or
    // path is too long for the system.
    explicit AtomicWriteContext(const FilePath& target, AtomicWriteSync sync = AtomicWriteSync::Synced,
                                AtomicWriteTarget existing = AtomicWriteTarget::MayExist);
    ~AtomicWriteContext();
    AtomicWriteContext(const AtomicWriteContext&) = delete;
    AtomicWriteContext& operator=(const AtomicWriteContext&) = delete;

    void write(std::string_view data);
    void commit();
    const std::string& side_path() const noexcept { return side_; }

    static constexpr std::string_view SIDE_FILE_SUFFIX = ".quenzo-new~";

private:
    void discard() noexcept;
    std::string target_;
    std::string side_;
    AtomicWriteSync sync_;
    int fd_ = -1;
};

// Replaces target by source in one step (an atomic rename that overwrites);
// the open notebooks' folders guard both names (newfs/notebookfolders.h).
void replace_file(const FilePath& source, const FilePath& target);

// Moves a file or folder out of the way to a name of its own beside it:
// its name with `suffix` ("index.db.damaged"), numbered as new_file()
// numbers a taken name ("index-001.db.damaged"). Whatever is there stays:
// on the local disk the rename itself refuses a taken name, also one that
// another program takes meanwhile. A link moves as the link. Returns the
// object where it went. Every file the program keeps for a later look
// (a damaged index) or puts away for a moment goes aside through this.
FSObjectPtr set_aside(const FSObjectBase& object, std::string_view suffix);

// The per-process temporary folder; it refuses removal.
class LocalTmpFolder : public LocalFolder {
public:
    using LocalFolder::LocalFolder;
    FSObjectPtr clone() const override;
    void remove(bool cleanup = true) const override;
};

// The temporary folder of this process: the same object on every call.
std::shared_ptr<LocalTmpFolder> get_tmpdir();

// A file in the temporary folder. With `unique` the name is numbered when
// a file of that name exists; without, an existing file is reused. Unless
// persistent, the file is removed when the object goes.
class TmpFile : public LocalFile {
public:
    explicit TmpFile(std::string_view basename, bool unique = true, bool persistent = false);
    ~TmpFile() override;
    TmpFile(const TmpFile&) = delete;
    TmpFile& operator=(const TmpFile&) = delete;
    bool persistent() const noexcept { return persistent_; }
    // Clones are plain LocalFiles: only this object removes the file.

private:
    bool persistent_;
};

// An existing LocalFile or LocalFolder for a path typed by the user
// (relative to `pwd` when given); a text ending in a separator must be a
// folder. Every failure gives FileNotFoundError.
FSObjectPtr localFileOrFolder(std::string_view path,
                              const std::optional<FilePath>& pwd = std::nullopt);
FSObjectPtr localFileOrFolder(const FilePath& path);

}  // namespace quenzo
