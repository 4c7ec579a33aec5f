#pragma once
// The files table: one row per file and folder below the notebook folder,
// with the modification time seen when the row was last indexed and a
// status that drives the update. Changes are found by comparing
// modification times and folder listings, never by reading content; the
// pages indexer listens to the row signals and reads page files.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "newfs/base.h"
#include "notebook/index/base.h"

namespace quenzo {

// Row statuses and node types; stored in the table, so part of the format.
inline constexpr int STATUS_UPTODATE = 0;
inline constexpr int STATUS_CHECK = 1;
inline constexpr int STATUS_NEED_UPDATE = 2;
inline constexpr int STATUS_NEED_DELETION = 3;
inline constexpr int TYPE_FOLDER = 1;
inline constexpr int TYPE_FILE = 2;

// A row of the files table as it was when read.
struct FileRow {
    std::int64_t id = 0;
    std::int64_t parent = 0;
    std::string path;  // relative to the notebook folder; "." for the folder itself
    int node_type = TYPE_FILE;
    std::optional<double> mtime;
    int index_status = STATUS_NEED_DELETION;

    bool operator==(const FileRow&) const = default;
};

namespace index_files {
// The row's path relative to the notebook folder ("." for the folder).
std::string relative_path(const FSObjectBase& object, const Folder& root);
// The file or folder object of a row path.
FSObjectPtr object_for(const Folder& root, const std::string& path, int node_type);
}  // namespace index_files

// Signals (each with the row as stored):
//   "file-row-inserted" (FileRow)  a file row was inserted, before it is
//                                  indexed (also a folder added interactively)
//   "file-row-changed" (FileRow)   a file row was marked up to date with the
//                                  file's time: read the file now
//   "file-row-deleted" (FileRow)   a file row is about to be deleted (never
//                                  for folders)
class FilesIndexer : public IndexerBase {
    QUENZO_SIGNALS(FilesIndexer)
public:
    // Creates the table and the notebook folder's row (id 1) if missing.
    FilesIndexer(sqlite::Database& db, FolderPtr folder);

    const FolderPtr& folder() const { return folder_; }

    // True when no row waits for update.
    bool is_uptodate() override;
    // Folders before files, one row per step, each step committed.
    Steps update_iter() override;

    // For files and folders that exist but have no row yet.
    void interactive_add_file(const File& file);
    void interactive_add_folder(const Folder& folder);

    void update_folder(std::int64_t node_id, const Folder& folder);
    void update_file(std::int64_t node_id, const File& file);
    void set_node_uptodate(std::int64_t node_id, double mtime);
    void delete_file(std::int64_t node_id);
    // Everything below it too; the notebook folder is refused.
    void delete_folder(std::int64_t node_id);

    std::optional<FileRow> get_row(std::int64_t node_id);
    std::optional<FileRow> get_row(const std::string& path);

private:
    // With the time read before (when the walk found the object there).
    void update_folder(std::int64_t node_id, const Folder& folder, double folder_mtime);
    void update_file(std::int64_t node_id, const File& file, double mtime);
    // The same for the row as the walk read it.
    void update_file(FileRow row, const File& file, double mtime);
    Steps update_walk(std::string prefix);
    // Within a catch block: logs the failure of one row and marks it done.
    void mark_failed(const FileRow& row);
    // The child rows of a folder (only those of a status when given).
    void delete_children(std::int64_t node_id, std::optional<int> status = std::nullopt);
    // The row id of a folder, adding rows for it and its parents when
    // missing (they wait for the next check).
    std::int64_t get_parent_id(const Folder& folder);
    std::int64_t insert_row(const std::string& path, int node_type, int status, std::int64_t parent);
    std::string relpath(const FSObjectBase& object) const;

    FolderPtr folder_;
};

// The check of the whole notebook in two halves, for a caller that opens
// every page file anyway (a search of the page text): the folders are
// compared at once, and the files as the caller's readers find them open,
// so the tree is not walked a second time for their times. It compares
// what compare_all() compares, with the same outcome, and writes nothing:
// when anything differs the caller runs the whole check and update.
//
// A folder is compared by its time, and by its names with its rows
// unless its time settles it: a folder whose time equals its row's and
// is older, by more than the file system's time step, than a moment at
// which its names were found as its rows cannot have had an entry added
// or removed since (that would have moved its time past that moment),
// short of a program setting the time back. A time within a step of the
// listing could be kept by a change in the same step, so such a folder is
// listed again.
class SplitFilesCheck {
public:
    // Made by FilesIndexChecker::split_check().
    explicit SplitFilesCheck(FolderPtr root) : root_(std::move(root)) {}

    // The moment from which every folder was found as its rows, when it
    // settles a folder that a check before it had to list; else nullopt
    // (nothing gained by keeping it). The caller keeps it for the next
    // split_check().
    std::optional<double> listed_at() const { return listed_at_; }

    // Any thread, until finish(): the file of that row path was found a
    // regular file with this time. A path without a row differs too.
    void saw(std::string_view path, double mtime);
    // Any thread: a difference was seen already.
    bool differs() const { return differs_.load(std::memory_order_relaxed); }
    // Once the readers are done: the files no reader reported are asked
    // now. True when every file matches its row.
    bool finish();

private:
    friend class FilesIndexChecker;

    struct Recorded {
        double mtime = 0;
        std::atomic<bool> seen{false};
    };
    struct PathHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view path) const noexcept { return std::hash<std::string_view>{}(path); }
    };

    FolderPtr root_;
    std::optional<double> listed_at_;
    // Filled before any reader starts, read-only afterwards.
    std::unordered_map<std::string, Recorded, PathHash, std::equal_to<>> files_;
    std::atomic<bool> differs_{false};
};

// Walks the existing rows and flags those that no longer match the disk,
// one row per step, so that a check can run in the background.
class FilesIndexChecker {
public:
    FilesIndexChecker(sqlite::Database& db, FolderPtr folder) : db_(db), folder_(std::move(folder)) {}

    // Flags rows for checking: the nearest indexed object at or above
    // `file` (the whole notebook when null), and with `recursive` all
    // rows below it. std::invalid_argument "file must be child of %s" for
    // an object outside the notebook folder.
    void queue_check(const FSObjectBase* file = nullptr, bool recursive = true);
    // Each step yields true when it found (or saw) a row that needs update.
    Generator<bool> check_iter();
    // The check of every row at once, without queueing: the table is read
    // once while the folder tree is listed on other threads (TreeScan),
    // compared with the listings, and only rows whose status changes are
    // written, so that a check that finds nothing writes nothing. The
    // statuses are those that check_iter() gives. Steps yield true after
    // rows were marked for update (or when some waited already).
    Generator<bool> compare_all();
    // The first half of compare_all() (see SplitFilesCheck), or null when
    // it finds a difference already, or a row waits for check or update,
    // or the notebook is not on the local disk. `listed_at`: a moment at
    // which every folder was found as its rows (the listed_at() of an
    // earlier check of these rows), which spares listing the folders its
    // times settle.
    std::unique_ptr<SplitFilesCheck> split_check(std::optional<double> listed_at = std::nullopt);
    // How much older than such a moment a folder's time must be to be
    // trusted: the coarsest time step of the file systems met (FAT's).
    static constexpr double TIME_STEP_SECONDS = 2.0;

private:
    // What compare_all needs of every row, the paths in one text.
    struct CheckedRow {
        std::int64_t id = 0;
        std::int64_t parent = 0;
        std::optional<double> mtime;
        std::size_t path_at = 0, name_at = 0, path_end = 0;  // in `paths`
        int node_type = TYPE_FILE;
        int index_status = STATUS_UPTODATE;
    };
    struct CheckedRows {
        std::vector<CheckedRow> rows;
        std::string paths;
        std::size_t n_folders = 0;
        std::string_view path(const CheckedRow& row) const {
            return std::string_view(paths).substr(row.path_at, row.path_end - row.path_at);
        }
        std::string_view name(const CheckedRow& row) const {
            return std::string_view(paths).substr(row.name_at, row.path_end - row.name_at);
        }
    };
    // `n_hint`: about how many there are.
    CheckedRows read_checked_rows(std::size_t n_hint);
    // The next queued row: (id, path, node_type, mtime, status).
    std::optional<FileRow> next_queued();
    int check_row(const FileRow& row);
    // The status for a row; `known` are the base names of a folder's
    // child rows.
    int compare_row(const FileRow& row, std::vector<std::string> known) const;
    // The same with the object's time read already (nullopt: not there).
    int compare_status(const FileRow& row, std::optional<double> mtime, std::vector<std::string> known) const;

    sqlite::Database& db_;
    FolderPtr folder_;
};

}  // namespace quenzo
