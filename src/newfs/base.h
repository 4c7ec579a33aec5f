#pragma once
// The file-system interface: abstract files and folders that the local disk
// (newfs/local.h) and the in-memory store (newfs/mock.h) implement. Callers
// hold file and folder objects, not path texts; a folder makes the objects
// of its children and a file knows its parent folder. Every object made from
// a folder carries that folder's watcher, so a whole tree reports what the
// program does to it in one place (newfs/watcher.h).
//
// Objects are cheap handles (a path, a watcher, a store): operations on them
// are const, since they change what is on disk, not the handle. Objects are
// passed around as shared pointers (FSObjectPtr, FilePtr, FolderPtr).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "newfs/errors.h"
#include "newfs/filepath.h"

namespace quenzo {

class FileTreeWatcher;
class WriteJail;
class FSObjectBase;
class File;
class Folder;
using FSObjectPtr = std::shared_ptr<FSObjectBase>;
using FilePtr = std::shared_ptr<File>;
using FolderPtr = std::shared_ptr<Folder>;
using WatcherPtr = std::shared_ptr<FileTreeWatcher>;
using WriteJailPtr = std::shared_ptr<const WriteJail>;

// Which line end each "\n" of a text becomes when written.
enum class EndOfLine { Unix, Dos };
inline constexpr EndOfLine DEFAULT_EOL = EndOfLine::Unix;
// "unix" or "dos"; anything else is a fault (std::invalid_argument).
EndOfLine endofline_from_string(std::string_view name);
const char* endofline_name(EndOfLine eol);

// What a status call tells of a file's content without reading it. The
// change time is set by every write and every change of the times, and no
// program can set it back; the inode changes when a file is replaced by a
// rename. Times in nanoseconds.
struct FileStamp {
    std::int64_t mtime_ns = 0;
    std::int64_t ctime_ns = 0;
    std::int64_t size = -1;
    std::uint64_t inode = 0;
    bool operator==(const FileStamp&) const = default;
};

// The change tag of a file's last read or write: its modification time,
// the MD5 digest (16 raw bytes) of its text as UTF-8, its stamp and the
// clock time just before the stamp was taken.
struct Etag {
    double mtime = 0;
    std::string md5;
    FileStamp stamp;
    double taken = 0;
    bool operator==(const Etag&) const = default;
};

// MD5 as a change detector only, never for security. Raw 16 bytes.
std::string md5_for_unsave_usage(std::string_view data);

class FSObjectBase : public FilePath {
public:
    const WatcherPtr& watcher() const noexcept { return watcher_; }
    void set_watcher(WatcherPtr watcher) { watcher_ = std::move(watcher); }
    // The folder outside of which this object and every object made from it
    // change nothing (newfs/realpath.h), or null: a notebook's folder
    // objects carry the notebook's. Creating, writing, setting times,
    // copying into, moving (both ends), removing and trashing refuse with
    // OutsideNotebookError where a link would lead them out of it; a
    // removal or a move takes a link as the link. Besides, and for every
    // object on the local disk however it was made, the folders of the open
    // notebooks guard the same operations by the object's path
    // (newfs/notebookfolders.h).
    const WriteJailPtr& jail() const noexcept { return jail_; }
    void set_jail(WriteJailPtr jail) { jail_ = std::move(jail); }

    // A new handle on the same object: same kind, store and watcher.
    virtual FSObjectPtr clone() const = 0;

    // True when both denote one and the same file or folder (such as one
    // file reached under names that differ in case); content not compared.
    virtual bool isequal(const FSObjectBase& other) const = 0;
    // The parent folder (same kind, store and watcher); null for a path of a
    // single name. Hides FilePath::parent, which gives the plain path.
    virtual FolderPtr parent() const = 0;
    // Change and modification time in seconds; FileNotFoundError if missing.
    virtual double ctime() const = 0;
    virtual double mtime() const = 0;
    // True when an object of this kind is there.
    virtual bool exists() const = 0;
    // Whether it is known, without asking the disk, that nothing is there
    // (a look made a moment before in the same piece of work found
    // nothing); false when that is not known.
    virtual bool known_missing() const { return false; }
    // Whether it may be written; for a missing object, its nearest existing
    // parent decides.
    virtual bool iswritable() const = 0;
    // Creates the object when missing (parents included), reporting "created".
    virtual void touch() const = 0;
    // Moves or copies the object; a file onto a folder object goes into that
    // folder under its own name. Returns the target object.
    virtual FSObjectPtr moveto(const FSObjectBase& other) const = 0;
    virtual FSObjectPtr copyto(const FSObjectBase& other) const = 0;
    virtual void set_mtime(double mtime) const = 0;
    // Removes the file, or the folder when empty; with cleanup also the
    // parent folders that became empty.
    virtual void remove(bool cleanup = true) const = 0;

    // A wrapper that stands for another object returns that object, so that
    // type tests (fs_cast) answer for it.
    virtual const FSObjectBase& inner_fs_object() const { return *this; }
    // Whether the path names a place on the local disk (not the in-memory
    // store), which the open notebooks' folders guard.
    virtual bool on_local_disk() const { return &inner_fs_object() != this && inner_fs_object().on_local_disk(); }

    // For implementations of the interface:
    // Removes the parents that became empty, nearest first; stops at the
    // first that is not empty (or refuses, like the temporary folder), at
    // the folder of the jail and at the folder of an open notebook.
    void cleanup_empty_parents() const;
    // OutsideNotebookError when the jail, or an open notebook that governs
    // the path, does not hold what this object leads to, links followed:
    // before anything is written, made, copied or moved there, or entered
    // to be emptied.
    void check_inside() const;
    // The same for this object's name, a link at the name not followed:
    // before it is removed or moved away.
    void check_name_inside() const;
    // Reports on this object's watcher, if any.
    void report_created(const FSObjectBase& object) const;
    void report_changed(const FSObjectBase& object) const;
    void report_moved(const FSObjectBase& from, const FSObjectBase& to) const;
    void report_removed(const FSObjectBase& object) const;

protected:
    // A share path is a fault where the platform does not support them.
    FSObjectBase(const FilePath& path, WatcherPtr watcher);

private:
    WatcherPtr watcher_;
    WriteJailPtr jail_;
};

// Type test that looks through wrappers (inner_fs_object): null when the
// object is not a T.
template <class T>
const T* fs_cast(const FSObjectBase& object) {
    if (auto* direct = dynamic_cast<const T*>(&object)) return direct;
    return dynamic_cast<const T*>(&object.inner_fs_object());
}
template <class T>
bool fs_isinstance(const FSObjectBase& object) {
    return fs_cast<T>(object) != nullptr;
}

class Folder : public FSObjectBase {
public:
    // Accepts or refuses a candidate of new_file / new_folder.
    using CandidateCheck = std::function<bool(const FSObjectBase&)>;

    // The visible children (hidden names left out), in name order.
    virtual std::vector<FSObjectPtr> children() const;
    // Sorted names of the children; without include_hidden names beginning
    // with "." or "~" or ending with "~" are left out. FileNotFoundError
    // when the folder is missing.
    virtual std::vector<std::string> list_names(bool include_hidden = false) const = 0;
    std::vector<FilePtr> list_files() const;
    std::vector<FolderPtr> list_folders() const;
    // Objects for the names, each a folder or a file by what is there.
    virtual std::vector<FSObjectPtr> object_iter(const std::vector<std::string>& names,
                                                 bool showfile, bool showdir) const = 0;
    // Every visible file and folder below, depth first, each folder before
    // its contents. Folders that link back to a folder above them are
    // listed but not entered.
    std::vector<FSObjectPtr> walk() const;
    // Whether this folder is a link to itself or to a folder above it
    // (same device and inode as one of its parents, up to the file-system
    // root): entering it would walk the same folders again without end.
    virtual bool links_to_ancestor() const { return false; }

    // Objects for a relative path below this folder (text or names); they
    // need not exist.
    FilePtr file(std::string_view relpath) const { return file_at(get_childpath(relpath)); }
    FilePtr file(const std::vector<std::string>& names) const {
        return file_at(get_childpath(names));
    }
    FolderPtr folder(std::string_view relpath) const { return folder_at(get_childpath(relpath)); }
    FolderPtr folder(const std::vector<std::string>& names) const {
        return folder_at(get_childpath(names));
    }
    // The existing child there, as a folder or a file; FileNotFoundError
    // when nothing is.
    FSObjectPtr child(std::string_view relpath) const { return child_at(get_childpath(relpath)); }
    FSObjectPtr child(const std::vector<std::string>& names) const {
        return child_at(get_childpath(names));
    }

    // An object for a relative path where nothing exists yet: the path as
    // given, else its last name numbered ("photo-001.tar.gz"). `check` may
    // refuse candidates. After 1000 candidates: std::runtime_error.
    FilePtr new_file(std::string_view relpath, const CandidateCheck& check = {}) const;
    FolderPtr new_folder(std::string_view relpath, const CandidateCheck& check = {}) const;

    // Removes everything below this folder, hidden entries included; the
    // folder itself stays, empty.
    virtual void remove_children() const;
    // Removes the folder with everything below it, as "rm -r" does: a
    // folder that is a symbolic link is removed as the link, and nothing
    // it leads to.
    virtual void remove_tree(bool cleanup = true) const;

protected:
    using FSObjectBase::FSObjectBase;
    virtual FilePtr file_at(const FilePath& path) const = 0;
    virtual FolderPtr folder_at(const FilePath& path) const = 0;
    virtual FSObjectPtr child_at(const FilePath& path) const = 0;
    // True when anything at all is at the path (a new name must not clash).
    virtual bool has_entry(const FilePath& path) const = 0;

private:
    FilePath new_child_path(std::string_view relpath, const CandidateCheck& check,
                            bool want_folder) const;
};

class File : public FSObjectBase {
public:
    EndOfLine endofline() const noexcept { return endofline_; }
    void set_endofline(EndOfLine eol) { endofline_ = eol; }

    // The extension is in TEXT_EXTENSIONS, else the mime type is "text/...".
    bool istext() const;
    // The extension is in IMAGE_EXTENSIONS, else the mime type is "image/...".
    bool isimage() const;
    // By the name, worked out once per object.
    const std::string& mimetype() const;

    // Something that is neither a regular file nor a folder is there (a
    // named pipe, a device, a socket; links followed): no file to read,
    // although it has a name like one. Reads fail as for a missing file.
    virtual bool is_special() const { return false; }
    // Size in bytes; FileNotFoundError when missing.
    virtual std::int64_t size() const = 0;
    // Text with "\n" line ends; at most `size` characters unless -1.
    virtual std::string read(long size = -1) const = 0;
    // The first line with its "\n".
    virtual std::string readline(long size = -1) const = 0;
    // All lines, each with its "\n" (the last may lack it).
    virtual std::vector<std::string> readlines() const = 0;
    virtual std::string read_binary() const = 0;

    // Writes run inside the write scope: a missing file gets its parent
    // folders first; an existing one that may not be written fails with
    // FileNotWritableError. A successful write reports "changed" (the file
    // existed) or "created"; a failed one reports nothing.
    void write(std::string_view text) const;
    void writelines(const std::vector<std::string>& lines) const;
    void write_binary(std::string_view data) const;
    // Like write, for output that can be made again (exports, generated
    // files): just as atomic, so no reader sees half a file, but not
    // synced to disk, which costs far more than the write itself. Never for
    // files whose loss would lose the user's work.
    void write_unsynced(std::string_view text) const;
    // write_unsynced of a file the caller has just removed or found
    // missing (an export into its own output): the status calls that
    // would find that out again are left out. Should the file be there
    // after all, it is replaced and reported created.
    void create_unsynced(std::string_view text) const;
    // Writes an empty text when the file is missing.
    void touch() const override;

    // The text, with every byte that is not UTF-8 read as U+FFFD (as the
    // page parsers read it) instead of failing with FileUnicodeError, so
    // that such a page can still be indexed, searched and exported.
    std::string read_replacing_invalid() const;
    std::pair<std::string, Etag> read_with_etag(bool replace_invalid = false) const;
    std::pair<std::vector<std::string>, Etag> readlines_with_etag() const;
    // Write only when the file is missing or the etag still holds, else
    // FileChangedError (an absent etag for an existing file too). Give the
    // new etag.
    Etag write_with_etag(std::string_view text, const std::optional<Etag>& etag) const;
    Etag writelines_with_etag(const std::vector<std::string>& lines,
                              const std::optional<Etag>& etag) const;
    // Whether the file still holds what the etag describes: the same
    // stamp taken well after its last change, or else the same text (a
    // touched file counts as unchanged).
    bool verify_etag(const std::optional<Etag>& etag) const;
    // An etag of the file as it is now, before its text is read: the
    // caller fills in the digest of the text it reads or wrote.
    Etag etag_before_read() const;
    // The status of the file in one call; FileNotFoundError when missing.
    virtual FileStamp stamp() const;

protected:
    File(const FilePath& path, EndOfLine endofline, WatcherPtr watcher);
    // The writes proper, called inside the write scope.
    virtual void write_text_impl(std::string_view text) const = 0;
    virtual void write_binary_impl(std::string_view data) const = 0;
    // Stores without a disk sync write as usual.
    virtual void write_text_unsynced_impl(std::string_view text) const { write_text_impl(text); }
    // The same for a file taken to be missing (create_unsynced).
    virtual void create_text_unsynced_impl(std::string_view text) const { write_text_unsynced_impl(text); }
    void write_scope(const std::function<void()>& write, bool known_missing = false) const;

private:
    Etag guarded_write(std::string_view text, const std::optional<Etag>& etag) const;
    EndOfLine endofline_;
    mutable std::optional<std::string> mimetype_;
};

namespace newfs {

// The largest file read as text (read, readline, readlines and the reads
// with etags): larger ones fail with FileTooLargeError, so that no file in
// a notebook can take the memory. Bytes (read_binary) have no limit.
inline constexpr std::int64_t MAX_TEXT_FILE_SIZE = 50'000'000;

// Copy to an object of another kind of store (such as a local file into
// the in-memory store): bytes, visible children (all with include_hidden)
// and modification times. FileExistsError when the target exists.
FSObjectPtr copy_across_stores(const FSObjectBase& source, const FSObjectBase& target,
                               bool include_hidden = false);
// The copy (hidden entries included, so that nothing is lost), then
// removal of the source with clean-up of its parents.
FSObjectPtr move_across_stores(const FSObjectBase& source, const FSObjectBase& target);

// "photo.tar.gz" with number 1 gives "photo-001.tar.gz".
std::string numbered_name(std::string_view name, int number);
// Names beginning with "." or "~" or ending with "~".
bool is_hidden_name(std::string_view name);
// The warning for a folder left out because it links_to_ancestor().
void log_skipped_link(const Folder& folder);
// The warning for a name in a folder that is not UTF-8, once per name and
// process; the name is shown with its stray bytes as "\xE9" escapes.
void log_skipped_name(const Folder& folder, std::string_view name);

// For implementations: "\r\n" and a lone "\r" become "\n".
std::string universal_newlines(std::string_view data);
// For implementations: leading byte-order marks and every NUL dropped.
std::string clean_text(std::string_view text);
// For implementations: FileUnicodeError naming the file when the data is
// not UTF-8 (NUL characters are allowed).
void check_utf8(const FilePath& file, std::string_view data);
// The first `size` characters of UTF-8 text; all of it for a negative size.
std::string_view first_characters(std::string_view text, long size);

}  // namespace newfs

}  // namespace quenzo
