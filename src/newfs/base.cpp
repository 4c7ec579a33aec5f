/*
 * Implements what files and folders of any store have in common: walking, finding new names,
 * writing, etags, cleaning text and copying between stores. The public writes all end in
 * write_scope, which checks the place, makes missing parent folders, calls the store's own write
 * and then reports to the watcher. Etags tie a text to the file status seen just before it was
 * read, and guarded_write compares them before it replaces a file. The stores supply the primitive
 * operations as virtual methods and share the text helpers in newfs.
 */
#include "newfs/base.h"

#include <glib.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>

#include "base/glib_ptr.h"
#include "base/log.h"
#include "base/strings.h"
#include "newfs/mimetype.h"
#include "newfs/notebookfolders.h"
#include "newfs/realpath.h"
#include "newfs/watcher.h"

namespace quenzo {

EndOfLine endofline_from_string(std::string_view name) {
    if (name == "unix") return EndOfLine::Unix;
    if (name == "dos") return EndOfLine::Dos;
    throw std::invalid_argument(format("Invalid line end: %s", name));
}

const char* endofline_name(EndOfLine eol) { return eol == EndOfLine::Dos ? "dos" : "unix"; }

std::string md5_for_unsave_usage(std::string_view data) {
    std::unique_ptr<GChecksum, decltype(&g_checksum_free)> checksum(g_checksum_new(G_CHECKSUM_MD5),
                                                                    g_checksum_free);
    g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(data.data()),
                      static_cast<gssize>(data.size()));
    guint8 digest[16];
    // Goes in as the room in `digest` and comes back as the number of bytes written. The result is
    // raw bytes and may hold NULs, so it has to be built with its length.
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum.get(), digest, &length);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

// --- FSObjectBase ---------------------------------------------------------

FSObjectBase::FSObjectBase(const FilePath& path, WatcherPtr watcher)
    : FilePath(path), watcher_(std::move(watcher)) {
    if (!islocal() && !FS_SUPPORT_NON_LOCAL_FILE_SHARES)
        throw std::invalid_argument("File system does not support non-local files");
}

void FSObjectBase::cleanup_empty_parents() const {
    for (FolderPtr folder = parent(); folder; folder = folder->parent()) {
        // Both guards are asked before each removal, so climbing ends at the first folder they
        // refuse, even if that one is empty.
        if (jail_ && !jail_->holds_name(*folder)) return;
        if (on_local_disk() && !open_notebook_folders::may_clean_up(*folder)) return;
        // A parent that is already gone does not end the climb: the folders above it may have
        // become empty too.
        if (!folder->exists()) continue;
        try {
            // Without cleanup, since this loop does the climbing itself. Only "not empty" ends it
            // quietly; other failures reach the caller.
            folder->remove(false);
        } catch (const FolderNotEmptyError&) {
            return;
        }
    }
}

void FSObjectBase::check_inside() const {
    if (jail_) jail_->check(*this);
    if (on_local_disk()) open_notebook_folders::check(*this);
}

void FSObjectBase::check_name_inside() const {
    if (jail_) jail_->check_name(*this);
    if (on_local_disk()) open_notebook_folders::check_name(*this);
}

void FSObjectBase::report_created(const FSObjectBase& object) const {
    // The object comes by reference and need not be owned by a shared pointer, so the watcher gets
    // a clone that it can keep.
    if (watcher_) watcher_->emit("created", object.clone());
}

void FSObjectBase::report_changed(const FSObjectBase& object) const {
    if (watcher_) watcher_->emit("changed", object.clone());
}

void FSObjectBase::report_moved(const FSObjectBase& from, const FSObjectBase& to) const {
    if (watcher_) watcher_->emit("moved", from.clone(), to.clone());
}

void FSObjectBase::report_removed(const FSObjectBase& object) const {
    if (watcher_) watcher_->emit("removed", object.clone());
}

// --- Folder ---------------------------------------------------------------

std::vector<FSObjectPtr> Folder::children() const { return object_iter(list_names(), true, true); }

std::vector<FilePtr> Folder::list_files() const {
    std::vector<FilePtr> files;
    // The flags ask for files only, and the cast relies on that: an object of another kind would
    // enter the list as null.
    for (auto& object : object_iter(list_names(), true, false))
        files.push_back(std::dynamic_pointer_cast<File>(object));
    return files;
}

std::vector<FolderPtr> Folder::list_folders() const {
    std::vector<FolderPtr> folders;
    for (auto& object : object_iter(list_names(), false, true))
        folders.push_back(std::dynamic_pointer_cast<Folder>(object));
    return folders;
}

std::vector<FSObjectPtr> Folder::walk() const {
    std::vector<FSObjectPtr> all;
    for (auto& object : children()) {
        all.push_back(object);
        if (auto* folder = dynamic_cast<const Folder*>(object.get())) {
            // Asked after the folder was listed but before it is entered, because the recursion
            // has no other limit against a link that leads back up.
            if (folder->links_to_ancestor()) {
                newfs::log_skipped_link(*folder);
                continue;
            }
            auto below = folder->walk();
            all.insert(all.end(), below.begin(), below.end());
        }
    }
    return all;
}

FilePtr Folder::new_file(std::string_view relpath, const CandidateCheck& check) const {
    FilePath path = new_child_path(relpath, check, false);
    return file_at(path);
}

FolderPtr Folder::new_folder(std::string_view relpath, const CandidateCheck& check) const {
    FilePath path = new_child_path(relpath, check, true);
    return folder_at(path);
}

// Only finds a free path; nothing is created or reserved, so two calls without a write between
// them can give the same one.
FilePath Folder::new_child_path(std::string_view relpath, const CandidateCheck& check,
                                bool want_folder) const {
    // Split into names so that only the last one is numbered: "a/b.txt" becomes "a/b-001.txt",
    // with the folder "a" unchanged.
    std::vector<std::string> names = split(get_childpath(relpath).relpath(*this), SEP);
    const std::string last = names.back();
    for (int number = 0; number < 1000; ++number) {
        // Numbers the name as first given, not the previous candidate, which would pile up as
        // "b-001-002.txt". Number 0 is the plain name, so the last one tried is 999.
        if (number > 0) names.back() = newfs::numbered_name(last, number);
        FilePath candidate = get_childpath(names);
        if (has_entry(candidate)) continue;
        // The check sees a handle of the kind wanted, on a path where nothing exists yet. A
        // refusal moves on to the next number just as a taken name does.
        if (check) {
            FSObjectPtr object =
                want_folder ? FSObjectPtr(folder_at(candidate)) : FSObjectPtr(file_at(candidate));
            if (!check(*object)) continue;
        }
        return candidate;
    }
    throw std::runtime_error(format("Could not find new file for: %s", relpath));
}

void Folder::remove_children() const {
    // Hidden names are included; one left behind would make the removal of its folder fail as not
    // empty.
    for (auto& object : object_iter(list_names(true), true, true)) {
        if (auto* folder = dynamic_cast<const Folder*>(object.get())) folder->remove_children();
        // No cleanup here: it would climb from the last child to this folder, now empty, which has
        // to stay.
        object->remove(false);
    }
}

void Folder::remove_tree(bool cleanup) const {
    remove_children();
    remove(cleanup);
}

// --- File -----------------------------------------------------------------

File::File(const FilePath& path, EndOfLine endofline, WatcherPtr watcher)
    : FSObjectBase(path, std::move(watcher)), endofline_(endofline) {}

const std::string& File::mimetype() const {
    // Fills a mutable cache from a const method, so the first call on a handle changes it.
    if (!mimetype_) mimetype_ = get_mimetype_from_path(path());
    return *mimetype_;
}

bool File::istext() const {
    auto ext = newfs::extension_of(basename());
    // A known extension settles the question without working out the mime type.
    if (ext && TEXT_EXTENSIONS().contains(*ext)) return true;
    return mimetype().starts_with("text/");
}

bool File::isimage() const {
    auto ext = newfs::extension_of(basename());
    if (ext && IMAGE_EXTENSIONS().contains(*ext)) return true;
    return mimetype().starts_with("image/");
}

void File::write_scope(const std::function<void()>& write, bool known_missing) const {
    // Comes before any parent folder is made, so that a refused write leaves no new folders
    // behind.
    check_inside();
    if (known_missing) {
        // An export writes thousands of files into a few folders: each is
        // taken to be there, and made when a write finds it missing,
        // rather than looked for before every write.
        try {
            write();
        } catch (const std::system_error& error) {
            FolderPtr folder = parent();
            // Only a missing folder earns a second try, and only one: a failure of the repeated
            // write passes on. `write` may thus run twice and must be repeatable.
            if (error.code() != std::errc::no_such_file_or_directory || !folder) throw;
            folder->touch();  // nothing when another thread made it meanwhile
            write();
        }
        report_created(*this);
        return;
    }
    // Looked up before the write, since afterwards the file exists either way; this decides
    // between "created" and "changed".
    bool existed = exists();
    if (!existed) {
        if (auto folder = parent()) folder->touch();
    } else if (!iswritable()) {
        throw FileNotWritableError(*this);
    }
    // An exception from here skips the reports below, so the watcher hears only of writes that
    // succeeded.
    write();
    if (existed)
        report_changed(*this);
    else
        report_created(*this);
}

void File::write(std::string_view text) const {
    write_scope([&] { write_text_impl(text); });
}

void File::write_unsynced(std::string_view text) const {
    write_scope([&] { write_text_unsynced_impl(text); });
}

void File::create_unsynced(std::string_view text) const {
    write_scope([&] { create_text_unsynced_impl(text); }, true);
}

void File::writelines(const std::vector<std::string>& lines) const { write(join(lines, "")); }

void File::write_binary(std::string_view data) const {
    write_scope([&] { write_binary_impl(data); });
}

void File::touch() const {
    if (!exists()) write("");
}

std::string File::read_replacing_invalid() const {
    // Only the encoding failure leads to the second read, so other errors, such as a missing file,
    // still reach the caller.
    try {
        return read();
    } catch (const FileUnicodeError&) {
        // NUL characters go first: they are dropped, not replaced.
        const std::string data = newfs::clean_text(read_binary());
        GCharPtr valid(g_utf8_make_valid(data.data(), static_cast<gssize>(data.size())));
        return newfs::universal_newlines(valid.get());
    }
}

namespace {

// Near 1.7e9 seconds a double moves in steps of about 240 ns, so values made here are coarser than
// their unit. Two looks at an unchanged time still agree, because both round the same way.
std::int64_t etag_nanoseconds(double seconds) { return std::llround(seconds * 1e9); }

// The coarsest clock of a file system in use (FAT keeps two seconds): a
// change this long after the last one surely gets a later change time.
constexpr double kCoarsestTimeStep = 2.0;

// Whether a stamp proves the content: every change after the etag was
// taken sets a change time later than the one seen, so an equal stamp
// means no change, unless the last change came so close before the look
// that a coarse clock gives a following change the same time.
bool etag_settled(const Etag& etag) {
    // With a change time of 100.0, an etag taken at 101.5 is not settled (100.0 is not below
    // 99.5), but one taken at 103.0 is.
    return static_cast<double>(etag.stamp.ctime_ns) / 1e9 < etag.taken - kCoarsestTimeStep;
}

}  // namespace

// The general form, put together from separate calls. The inode stays 0, so here it does not help
// to tell a replaced file from the old one.
FileStamp File::stamp() const {
    return FileStamp{etag_nanoseconds(mtime()), etag_nanoseconds(ctime()), size(), 0};
}

Etag File::etag_before_read() const {
    Etag etag;
    // The clock is read before the stamp. The other way round, a delay between the two would make
    // the last change look older than it was and the etag settled too early.
    etag.taken = static_cast<double>(g_get_real_time()) / 1e6;
    etag.stamp = stamp();
    etag.mtime = static_cast<double>(etag.stamp.mtime_ns) / 1e9;
    return etag;
}

std::pair<std::string, Etag> File::read_with_etag(bool replace_invalid) const {
    // The stamp must come before the text. If a write falls between them, the old stamp goes with
    // the new text; verify_etag then finds the stamps differ and compares digests. In the opposite
    // order the new stamp would vouch for the old text and hide the change.
    Etag etag = etag_before_read();
    std::string text = replace_invalid ? read_replacing_invalid() : read();
    etag.md5 = md5_for_unsave_usage(text);
    return {std::move(text), std::move(etag)};
}

std::pair<std::vector<std::string>, Etag> File::readlines_with_etag() const {
    Etag etag = etag_before_read();
    std::vector<std::string> lines = readlines();
    // The lines keep their "\n", so joining them gives the digest of the whole text, and etags
    // from either way of reading can be compared.
    etag.md5 = md5_for_unsave_usage(join(lines, ""));
    return {std::move(lines), std::move(etag)};
}

bool File::verify_etag(const std::optional<Etag>& etag) const {
    if (!etag || !exists()) return false;
    // Both tests are needed for the short way. An equal but unsettled stamp, or a different one,
    // costs a read of the file and lets the digest decide.
    if (stamp() == etag->stamp && etag_settled(*etag)) return true;
    // An equal modification time proves nothing: coarse clocks and programs
    // that set the time back keep it. Some shared drives keep times
    // imprecisely too: the text decides, read as the pages read it.
    return md5_for_unsave_usage(read_replacing_invalid()) == etag->md5;
}

Etag File::guarded_write(std::string_view text, const std::optional<Etag>& etag) const {
    // The etag matters only for an existing file; a missing one is written whatever etag is given.
    if (exists() && !verify_etag(etag)) throw FileChangedError(*this);
    write(text);
    // Taken right after the write, so its stamp is usually not settled yet, and later calls of
    // verify_etag with it compare the text.
    Etag written = etag_before_read();
    // The digest is of the text handed in, not of what is read back. Text with "\r\n" reads back
    // with "\n", so its digest would not match later.
    written.md5 = md5_for_unsave_usage(text);
    return written;
}

Etag File::write_with_etag(std::string_view text, const std::optional<Etag>& etag) const {
    return guarded_write(text, etag);
}

Etag File::writelines_with_etag(const std::vector<std::string>& lines,
                                const std::optional<Etag>& etag) const {
    return guarded_write(join(lines, ""), etag);
}

// --- Helpers --------------------------------------------------------------

namespace newfs {

std::string numbered_name(std::string_view name, int number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "-%03d", number);
    // The first dot counts, not the last, which keeps endings such as ".tar.gz" whole. A name
    // without a dot gets the number at its end: "notes" with 7 gives "notes-007".
    std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) return std::string(name) + digits;
    return std::string(name.substr(0, dot)) + digits + std::string(name.substr(dot));
}

void log_skipped_link(const Folder& folder) {
    Logger("quenzo.newfs").warning("Skipped folder link %s: it leads back to a folder above it", folder.path());
}

void log_skipped_name(const Folder& folder, std::string_view name) {
    std::string shown;
    for (const char* p = name.data(); p < name.data() + name.size();) {
        const char* end = name.data() + name.size();
        const gunichar c = g_utf8_get_char_validated(p, end - p);
        // GLib answers -1 for an invalid sequence and -2 for one cut off by the end. Either way
        // one byte is escaped and decoding resumes at the next, so valid characters after it are
        // shown as they are.
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            char escape[8];
            // Without the cast to unsigned char, a byte such as 0xE9 could be negative and widen
            // to FFFFFFE9, which does not fit in the buffer.
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(*p)));
            shown += escape;
            ++p;
        } else {
            const char* next = g_utf8_next_char(p);
            shown.append(p, next);
            p = next;
        }
    }
    const std::string path = folder.path() + std::string(SEP) + shown;
    static std::mutex mutex;
    static std::set<std::string> said;
    {
        std::lock_guard lock(mutex);
        // The set lasts as long as the process and is keyed by the whole shown path, so the same
        // name in another folder is reported again. The lock ends before the logging.
        if (!said.insert(path).second) return;
    }
    Logger("quenzo.newfs").warning("Skipped %s: its name is not UTF-8 text", path);
}

bool is_hidden_name(std::string_view name) {
    return name.starts_with(".") || name.starts_with("~") || name.ends_with("~");
}

// Copies `data` a run at a time between the bytes `mark`: every page read
// goes through here. At a mark, `at_mark` appends what stands for it and
// says how many bytes from the mark on it replaces.
template <class AtMark>
std::string copy_runs(std::string_view data, char mark, AtMark at_mark) {
    std::string copy;
    // Both callers append no more bytes than they skip, so this one reservation is enough.
    copy.reserve(data.size());
    std::size_t offset = 0;
    while (offset < data.size()) {
        std::size_t found = data.find(mark, offset);
        if (found == std::string_view::npos) {
            copy.append(data, offset);
            break;
        }
        copy.append(data, offset, found - offset);
        // `at_mark` must return at least 1, or the loop would stand still. For "a\r\nb" the mark
        // is found at 1, "\n" is appended and 2 returned, so copying resumes at 3 with "b".
        offset = found + at_mark(copy, data.substr(found));
    }
    return copy;
}

// "\r\n" and a lone "\r" become "\n".
std::string universal_newlines(std::string_view data) {
    return copy_runs(data, '\r', [](std::string& copy, std::string_view rest) -> std::size_t {
        copy += '\n';
        return rest.starts_with("\r\n") ? 2 : 1;
    });
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Drops byte-order marks at the start and every NUL character.
std::string clean_text(std::string_view text) {
    while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    return copy_runs(text, '\0', [](std::string&, std::string_view) -> std::size_t { return 1; });
}

void check_utf8(const FilePath& file, std::string_view data) {
    // g_utf8_validate, given a length, rejects NUL characters, so the pieces between them are
    // validated one by one.
    std::size_t offset = 0;
    while (offset < data.size()) {
        std::size_t nul = data.find('\0', offset);
        std::size_t end = nul == std::string_view::npos ? data.size() : nul;
        const gchar* bad = nullptr;
        if (!g_utf8_validate(data.data() + offset, static_cast<gssize>(end - offset), &bad)) {
            // Counted from the start of the data, not of the piece: in "ab", NUL, "c", 0xFF the
            // second piece starts at 3 and the bad byte is at position 4.
            auto position = static_cast<std::size_t>(bad - data.data());
            char byte[8];
            std::snprintf(byte, sizeof byte, "0x%02x", static_cast<unsigned char>(data[position]));
            throw FileUnicodeError(file,
                                   format("invalid UTF-8 byte %s in position %i", byte, position));
        }
        // Steps over the NUL; after the last piece this passes the end of the data and stops the
        // loop.
        offset = end + 1;
    }
}

std::string_view first_characters(std::string_view text, long size) {
    if (size < 0) return text;
    const char* p = text.data();
    const char* end = p + text.size();
    for (long n = 0; n < size && p < end; ++n) {
        // Gives null when no further character starts before `end`, that is, at the last one.
        // Characters are counted, not bytes: of "aé", size 1 keeps 1 byte and size 2 keeps all 3.
        const char* next = g_utf8_find_next_char(p, end);
        p = next ? next : end;
    }
    return text.substr(0, static_cast<std::size_t>(p - text.data()));
}

namespace {

// The result may refer to the object in `holder`, so the caller has to keep `holder` alive while
// using it.
const File& file_target_for(const File& source, const FSObjectBase& target, FilePtr& holder) {
    if (auto* folder = fs_cast<Folder>(target)) {
        holder = folder->file(source.basename());
        return *holder;
    }
    if (auto* file = fs_cast<File>(target)) return *file;
    throw std::invalid_argument(format("Cannot copy file %s to %s", source.path(), target.path()));
}

}  // namespace

FSObjectPtr copy_across_stores(const FSObjectBase& source, const FSObjectBase& target,
                               bool include_hidden) {
    if (auto* file = fs_cast<File>(source)) {
        FilePtr holder;
        const File& to = file_target_for(*file, target, holder);
        if (to.exists()) throw FileExistsError(to);
        // Copied as bytes, so that line ends, NULs and invalid UTF-8 arrive unchanged.
        to.write_binary(file->read_binary());
        // Set after the write, which would otherwise replace it with the present time.
        to.set_mtime(file->mtime());
        return to.clone();
    }
    auto* folder = fs_cast<Folder>(source);
    auto* to = fs_cast<Folder>(target);
    if (!folder || !to)
        throw std::invalid_argument(
            format("Cannot copy folder %s to %s", source.path(), target.path()));
    if (to->exists()) throw FileExistsError(*to);
    // Made before the children, so that an empty folder is copied too.
    to->touch();
    for (auto& child : folder->object_iter(folder->list_names(include_hidden), true, true)) {
        if (dynamic_cast<const Folder*>(child.get()))
            copy_across_stores(*child, *to->folder(child->basename()), include_hidden);
        else
            copy_across_stores(*child, *to->file(child->basename()));
    }
    // Comes last, because adding children to a folder changes its modification time.
    to->set_mtime(folder->mtime());
    return to->clone();
}

FSObjectPtr move_across_stores(const FSObjectBase& source, const FSObjectBase& target) {
    // If the copy throws, nothing of the source has been removed yet.
    FSObjectPtr result = copy_across_stores(source, target, true);
    // A folder goes with everything in it, as a move within one store would.
    if (auto* folder = fs_cast<Folder>(source))
        folder->remove_tree(true);
    else
        source.remove(true);
    return result;
}

}  // namespace newfs

}  // namespace quenzo
