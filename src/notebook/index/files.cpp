#include "notebook/index/files.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <unordered_map>
#include <stdexcept>
#include <vector>

#include "base/errors_report.h"
#include "base/log.h"
#include "base/strings.h"
#include "newfs/local.h"
#include "newfs/status.h"
#include "newfs/tree_scan.h"

namespace quenzo {

namespace {

const IndexLogger files_log;

constexpr const char* ROW_COLUMNS = "id, parent, path, node_type, mtime, index_status";

// Row reads of every step: their SQL is made once.
const std::string& select_rows_where(const char* condition) {
    static std::map<std::string, std::string, std::less<>> made;
    auto found = made.find(condition);
    if (found == made.end()) found = made.emplace(condition, format("SELECT %s FROM files WHERE %s", ROW_COLUMNS, condition)).first;
    return found->second;
}

FileRow read_file_row(const sqlite::Statement& stmt) {
    FileRow row;
    row.id = stmt.get<std::int64_t>(0);
    row.parent = stmt.get<std::int64_t>(1);
    row.path = stmt.get<std::string>(2);
    row.node_type = stmt.get<int>(3);
    row.mtime = stmt.get<std::optional<double>>(4);
    row.index_status = stmt.get<int>(5);
    return row;
}

std::optional<FileRow> first_row(sqlite::Statement& stmt) {
    if (!stmt.step()) return std::nullopt;
    return read_file_row(stmt);
}

std::string basename_of(const std::string& path) {
    auto sep = path.rfind(SEP);
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

void log_indexing_error(const std::string& path) {
    files_log.error("Error while indexing: %s\n%s", path, describe_failure(std::current_exception()));
}

}  // namespace

namespace index_files {

std::string relative_path(const FSObjectBase& object, const Folder& root) {
    if (object.path() == root.path()) return ".";
    return object.relpath(root);
}

FSObjectPtr object_for(const Folder& root, const std::string& path, int node_type) {
    if (path == ".") return root.clone();
    if (node_type == TYPE_FOLDER) return root.folder(path);
    return root.file(path);
}

}  // namespace index_files

// --- FilesIndexer ------------------------------------------------------------------

const SignalTable& FilesIndexer::class_signal_table() {
    static const SignalTable table("FilesIndexer",
                                   {SignalSpec::of<FileRow>("file-row-inserted"),
                                    SignalSpec::of<FileRow>("file-row-changed"),
                                    SignalSpec::of<FileRow>("file-row-deleted")},
                                   {&IndexerBase::class_signal_table()});
    return table;
}

FilesIndexer::FilesIndexer(sqlite::Database& db, FolderPtr folder) : IndexerBase(db), folder_(std::move(folder)) {
    db_.execute_script(
        "CREATE TABLE IF NOT EXISTS files ("
        " id INTEGER PRIMARY KEY,"
        " parent INTEGER REFERENCES files(id),"
        " path TEXT UNIQUE NOT NULL,"
        " node_type INTEGER NOT NULL,"
        " mtime TIMESTAMP,"
        " index_status INTEGER DEFAULT 3,"
        " CONSTRAINT no_self_ref CHECK (parent <> id));"
        // Child lists and the walk's "first waiting row" come from these,
        // so that neither needs a scan of the table.
        "CREATE INDEX IF NOT EXISTS files_parent ON files(parent);"
        "CREATE INDEX IF NOT EXISTS files_status ON files(index_status, node_type, id);");
    if (!db_.query_value<std::int64_t>("SELECT id FROM files WHERE id = 1"))
        db_.execute("INSERT INTO files(id, parent, path, node_type, index_status) VALUES (1, 0, '.', ?, ?)",
                    TYPE_FOLDER, STATUS_NEED_UPDATE);
}

std::string FilesIndexer::relpath(const FSObjectBase& object) const {
    return index_files::relative_path(object, *folder_);
}

std::optional<FileRow> FilesIndexer::get_row(std::int64_t node_id) {
    auto stmt = db_.prepare(select_rows_where("id = ?"));
    stmt.bind_all(node_id);
    return first_row(stmt);
}

std::optional<FileRow> FilesIndexer::get_row(const std::string& path) {
    auto stmt = db_.prepare(select_rows_where("path = ?"));
    stmt.bind_all(path);
    return first_row(stmt);
}

bool FilesIndexer::is_uptodate() {
    return !db_.query_value<std::int64_t>("SELECT id FROM files WHERE index_status = ? LIMIT 1", STATUS_NEED_UPDATE);
}

Steps FilesIndexer::update_iter() { return update_walk(""); }

Steps FilesIndexer::update_walk(std::string prefix) {
    const std::string base = format("SELECT %s FROM files WHERE index_status = ?", ROW_COLUMNS);
    const std::string order = " ORDER BY node_type, id LIMIT 1";
    const std::string sql = prefix.empty() ? base + order : base + " AND path LIKE ? ESCAPE '\\'" + order;
    const std::string pattern = sqlite::escape_like(prefix) + "%";
    for (;;) {
        // Each step reads what it does under the write lock, so that no
        // other process on the same index changes it in between.
        db_.begin_write();
        std::optional<FileRow> row;
        {
            auto stmt = db_.prepare(sql);
            stmt.bind_all(STATUS_NEED_UPDATE);
            if (!prefix.empty()) stmt.bind(2, pattern);
            row = first_row(stmt);
        }
        if (!row) break;
        try {
            auto object = index_files::object_for(*folder_, row->path, row->node_type);
            // Whether it is there and its time come from one status call.
            const auto mtime = mtime_if_exists(*object);
            if (row->node_type == TYPE_FOLDER) {
                const auto& folder = static_cast<const Folder&>(*object);
                if (!mtime) {
                    delete_folder(row->id);
                } else if (folder.links_to_ancestor()) {
                    // Its row stays, so that the listing of its parent
                    // matches, but nothing below it is indexed.
                    newfs::log_skipped_link(folder);
                    delete_children(row->id);
                    set_node_uptodate(row->id, *mtime);
                } else {
                    update_folder(row->id, folder, *mtime);
                }
            } else {
                if (mtime)
                    update_file(*row, static_cast<const File&>(*object), *mtime);
                else
                    delete_file(row->id);
            }
        } catch (const sqlite::DatabaseError& error) {
            // Damage rebuilds the whole index; another process holding it
            // is waited for; a full disk fails every row alike: none of
            // these is this row's fault.
            if (sqlite::is_file_failure(error)) throw;
            mark_failed(*row);
        } catch (...) {
            mark_failed(*row);
        }
        db_.checkpoint();
        co_yield StepProgress(row->path);
    }
}

void FilesIndexer::mark_failed(const FileRow& row) {
    // Marked done, so that a row that keeps failing cannot hold the walk in
    // a loop; it is tried again when it changes.
    db_.execute("UPDATE files SET index_status = ? WHERE id = ?", STATUS_UPTODATE, row.id);
    // Named with its reason (such as "Permission denied"); the command goes
    // on with the rest and fails at its end.
    report_skipped_failure(std::current_exception(), format("Error while indexing: %s", row.path));
}

std::int64_t FilesIndexer::insert_row(const std::string& path, int node_type, int status, std::int64_t parent) {
    db_.execute("INSERT INTO files(path, node_type, index_status, parent) VALUES (?, ?, ?, ?)", path, node_type, status,
                parent);
    return db_.last_insert_rowid();
}

void FilesIndexer::update_folder(std::int64_t node_id, const Folder& folder) {
    update_folder(node_id, folder, folder.mtime());
}

void FilesIndexer::update_folder(std::int64_t node_id, const Folder& folder, double folder_mtime) {
    const std::string folder_path = relpath(folder);
    files_log.debug("Index folder: %s", folder_path);

    struct Known {
        std::int64_t id;
        std::optional<double> mtime;
        int status;
    };
    std::map<std::string, Known> children;
    {
        auto stmt = db_.prepare("SELECT path, id, mtime, index_status FROM files WHERE parent = ?");
        stmt.bind_all(node_id);
        while (stmt.step())
            children.emplace(stmt.get<std::string>(0),
                             Known{stmt.get<std::int64_t>(1), stmt.get<std::optional<double>>(2), stmt.get<int>(3)});
    }
    db_.execute("UPDATE files SET index_status = ? WHERE parent = ?", STATUS_NEED_DELETION, node_id);

    for (const auto& child : folder.children()) {
        const std::string path = folder_path == "." ? child->basename() : folder_path + std::string(SEP) + child->basename();
        const bool is_folder = fs_isinstance<Folder>(*child);
        auto known = children.find(path);
        if (known != children.end()) {
            const Known& k = known->second;
            if (k.status == STATUS_NEED_UPDATE) {
                db_.execute("UPDATE files SET index_status = ? WHERE id = ?", STATUS_NEED_UPDATE, k.id);
            } else {
                const double mtime = child->mtime();
                if (!k.mtime || *k.mtime != mtime)
                    db_.execute("UPDATE files SET index_status = ? WHERE id = ?", STATUS_NEED_UPDATE, k.id);
                else
                    set_node_uptodate(k.id, *k.mtime);
            }
        } else if (is_folder) {
            insert_row(path, TYPE_FOLDER, STATUS_NEED_UPDATE, node_id);
        } else {
            // The row as just written; no need to read it back.
            const std::int64_t id = insert_row(path, TYPE_FILE, STATUS_NEED_UPDATE, node_id);
            emit("file-row-inserted", FileRow{.id = id, .parent = node_id, .path = path, .node_type = TYPE_FILE,
                                              .mtime = std::nullopt, .index_status = STATUS_NEED_UPDATE});
        }
    }

    // What was not seen on disk is gone.
    delete_children(node_id, STATUS_NEED_DELETION);
    set_node_uptodate(node_id, folder_mtime);
}

void FilesIndexer::update_file(std::int64_t node_id, const File& file) { update_file(node_id, file, file.mtime()); }

void FilesIndexer::update_file(std::int64_t node_id, const File& file, double mtime) {
    files_log.debug("Index file: %s", relpath(file));
    set_node_uptodate(node_id, mtime);
    auto row = get_row(node_id);
    if (!row) throw IndexConsistencyError(format("No row matching id: %r", node_id));
    emit("file-row-changed", *row);
}

void FilesIndexer::update_file(FileRow row, const File& file, double mtime) {
    files_log.debug("Index file: %s", relpath(file));
    set_node_uptodate(row.id, mtime);
    // The row as just written; no need to read it back.
    row.mtime = mtime;
    row.index_status = STATUS_UPTODATE;
    emit("file-row-changed", row);
}

void FilesIndexer::set_node_uptodate(std::int64_t node_id, double mtime) {
    db_.execute("UPDATE files SET index_status = ?, mtime = ? WHERE id = ?", STATUS_UPTODATE, mtime, node_id);
}

void FilesIndexer::delete_file(std::int64_t node_id) {
    auto row = get_row(node_id);
    if (!row) return;
    files_log.debug("Drop file: %s", row->path);
    emit("file-row-deleted", *row);
    db_.execute("DELETE FROM files WHERE id = ?", node_id);
}

void FilesIndexer::delete_children(std::int64_t node_id, std::optional<int> status) {
    // Collected first: deleting while a query walks the table is unsafe.
    std::vector<std::pair<std::int64_t, int>> children;
    {
        auto stmt = db_.prepare(status ? "SELECT id, node_type FROM files WHERE parent = ? AND index_status = ?"
                                       : "SELECT id, node_type FROM files WHERE parent = ?");
        stmt.bind_all(node_id);
        if (status) stmt.bind(2, *status);
        while (stmt.step()) children.emplace_back(stmt.get<std::int64_t>(0), stmt.get<int>(1));
    }
    for (const auto& [id, node_type] : children) {
        if (node_type == TYPE_FOLDER)
            delete_folder(id);
        else
            delete_file(id);
    }
}

void FilesIndexer::delete_folder(std::int64_t node_id) {
    if (node_id == 1)
        throw AssertionError(format("BUG: notebook folder went missing ? - folder: %s", folder_->path()));
    delete_children(node_id);
    auto row = get_row(node_id);
    files_log.debug("Drop folder: %s", row ? row->path : std::string());
    db_.execute("DELETE FROM files WHERE id = ?", node_id);
}

std::int64_t FilesIndexer::get_parent_id(const Folder& folder) {
    const std::string path = relpath(folder);
    if (path == ".") return 1;
    if (auto row = get_row(path)) return row->id;
    FolderPtr parent = folder.parent();
    if (!parent) throw std::invalid_argument(format("file must be child of %s", folder_->path()));
    std::int64_t parent_id = get_parent_id(*parent);
    return insert_row(path, TYPE_FOLDER, STATUS_CHECK, parent_id);
}

void FilesIndexer::interactive_add_file(const File& file) {
    FolderPtr parent = file.parent();
    std::int64_t parent_id = get_parent_id(*parent);
    std::int64_t id = insert_row(relpath(file), TYPE_FILE, STATUS_NEED_UPDATE, parent_id);
    emit("file-row-inserted", *get_row(id));
    update_file(id, file);
}

void FilesIndexer::interactive_add_folder(const Folder& folder) {
    FolderPtr parent = folder.parent();
    std::int64_t parent_id = get_parent_id(*parent);
    const std::string path = relpath(folder);
    std::int64_t id = insert_row(path, TYPE_FOLDER, STATUS_NEED_UPDATE, parent_id);
    emit("file-row-inserted", *get_row(id));
    update_folder(id, folder);
    update_walk(path).run_to_end();
}

// --- FilesIndexChecker ---------------------------------------------------------------

void FilesIndexChecker::queue_check(const FSObjectBase* file, bool recursive) {
    FSObjectPtr object = file ? file->clone() : folder_->clone();
    const bool is_root = [&] { return object->path() == folder_->path(); }();
    if (!is_root && !object->ischild(*folder_))
        throw std::invalid_argument(format("file must be child of %s", folder_->path()));

    // The nearest object that has a row.
    std::string path = index_files::relative_path(*object, *folder_);
    while (path != "." && !db_.query_value<std::int64_t>("SELECT id FROM files WHERE path = ?", path)) {
        object = object->parent();
        path = index_files::relative_path(*object, *folder_);
    }

    if (recursive && path == ".") {
        db_.execute("UPDATE files SET index_status = ? WHERE index_status < ?", STATUS_CHECK, STATUS_CHECK);
    } else {
        db_.execute("UPDATE files SET index_status = ? WHERE path = ? AND index_status < ?", STATUS_CHECK, path,
                    STATUS_CHECK);
        if (recursive && fs_isinstance<Folder>(*object)) {
            const std::string pattern = sqlite::escape_like(path + std::string(SEP)) + "%";
            db_.execute("UPDATE files SET index_status = ? WHERE path LIKE ? ESCAPE '\\' AND index_status < ?",
                        STATUS_CHECK, pattern, STATUS_CHECK);
        }
    }
    db_.checkpoint();
}

std::optional<FileRow> FilesIndexChecker::next_queued() {
    // A row waiting for update ends every check at once; among the others
    // the first by (node_type, id). One indexed query per status keeps a
    // check step independent of the table size.
    const std::string& sql = select_rows_where("index_status = ? ORDER BY node_type, id LIMIT 1");
    std::optional<FileRow> best;
    for (int status : {STATUS_NEED_UPDATE, STATUS_CHECK, STATUS_NEED_DELETION}) {
        auto stmt = db_.prepare(sql);
        stmt.bind_all(status);
        auto row = first_row(stmt);
        if (!row) continue;
        if (status == STATUS_NEED_UPDATE) return row;
        if (!best || std::pair(row->node_type, row->id) < std::pair(best->node_type, best->id)) best = row;
    }
    return best;
}

int FilesIndexChecker::check_row(const FileRow& row) {
    std::vector<std::string> known;
    if (row.node_type == TYPE_FOLDER) {
        auto stmt = db_.prepare("SELECT path FROM files WHERE parent = ?");
        stmt.bind_all(row.id);
        while (stmt.step()) known.push_back(basename_of(stmt.get<std::string>(0)));
    }
    return compare_row(row, std::move(known));
}

int FilesIndexChecker::compare_row(const FileRow& row, std::vector<std::string> known) const {
    auto object = index_files::object_for(*folder_, row.path, row.node_type);
    return compare_status(row, mtime_if_exists(*object), std::move(known));
}

int FilesIndexChecker::compare_status(const FileRow& row, std::optional<double> mtime,
                                      std::vector<std::string> known) const {
    if (!mtime || !row.mtime || *mtime != *row.mtime) return STATUS_NEED_UPDATE;
    if (row.node_type == TYPE_FOLDER) {
        const FolderPtr folder = row.path == "." ? folder_ : folder_->folder(row.path);
        std::sort(known.begin(), known.end());
        // A folder that links back is never entered: its rows stay empty.
        if (folder->list_names() != known && !(known.empty() && folder->links_to_ancestor())) return STATUS_NEED_UPDATE;
    }
    return STATUS_UPTODATE;
}

Generator<bool> FilesIndexChecker::compare_all() {
    if (db_.query_value<std::int64_t>("SELECT id FROM files WHERE index_status = ? LIMIT 1", STATUS_NEED_UPDATE))
        co_yield true;
    // The largest row id is found at once, and the ids of a table that
    // only grew are close to its rows (after many removals they are more):
    // a thread for every 256 rows (one at least, beside this one), and
    // room for them.
    const auto n_hint = static_cast<std::size_t>(
        std::max<std::int64_t>(db_.query_value<std::int64_t>("SELECT max(id) FROM files").value_or(0), 0));
    // The disk is asked on other threads while the table is read.
    TreeScan scan(*folder_, static_cast<unsigned>(std::min<std::size_t>(TreeScan::default_threads(), 1 + n_hint / 256)));
    const CheckedRows rows = read_checked_rows(n_hint);
    // In steps, so that a slow disk does not hold up a caller on the main
    // loop.
    while (!scan.work_for(std::chrono::milliseconds(20))) co_yield false;

    // The rows below each folder row, matched with its listing.
    struct Below {
        std::size_t row;                       // the folder's own row
        const TreeScan::Listing* listing;      // null: asked the usual way
        std::vector<bool> seen{};              // entries that have a row
        std::size_t n_rows = 0, n_seen = 0;    // child rows; entries seen
        bool all_listed = true;                // every child row has an entry
        std::vector<std::size_t> unlisted{};   // child rows, without a listing
        // For child rows that the listing does not answer.
        std::unique_ptr<ChildrenStatus> asked{};
    };
    std::unordered_map<std::int64_t, Below> folders;
    folders.reserve(rows.n_folders);
    for (std::size_t i = 0; i < rows.rows.size(); ++i) {
        const CheckedRow& row = rows.rows[i];
        if (row.node_type != TYPE_FOLDER) continue;
        const TreeScan::Listing* listing = scan.listing(rows.path(row));
        folders.emplace(row.id, Below{.row = i, .listing = listing, .seen = std::vector<bool>(listing ? listing->entries.size() : 0)});
    }

    std::vector<int> statuses(rows.rows.size(), STATUS_UPTODATE);
    for (std::size_t i = 0; i < rows.rows.size(); ++i) {
        const CheckedRow& row = rows.rows[i];
        const bool is_folder = row.node_type == TYPE_FOLDER;
        try {
            std::optional<double> mtime;
            auto parent = row.id == 1 ? folders.end() : folders.find(row.parent);
            if (parent == folders.end()) {
                mtime = mtime_if_exists(*index_files::object_for(*folder_, std::string(rows.path(row)), row.node_type));
            } else {
                Below& below = parent->second;
                ++below.n_rows;
                const TreeScan::Entry* entry = below.listing ? below.listing->find(rows.name(row)) : nullptr;
                if (entry) {
                    mtime = TreeScan::mtime_if_kind(*entry, is_folder);
                    const auto at = static_cast<std::size_t>(entry - below.listing->entries.data());
                    if (!below.seen[at]) {
                        below.seen[at] = true;
                        ++below.n_seen;
                    }
                } else {
                    // Asked in its parent's folder, as the parent's listing
                    // is compared with the names of these rows.
                    below.all_listed = false;
                    if (!below.listing) below.unlisted.push_back(i);
                    if (!below.asked) {
                        const std::string_view path = rows.path(rows.rows[below.row]);
                        below.asked = std::make_unique<ChildrenStatus>(path == "." ? folder_ : folder_->folder(path));
                    }
                    mtime = below.asked->mtime_if_exists(std::string(rows.name(row)), is_folder);
                }
            }
            if (!mtime || !row.mtime || *mtime != *row.mtime) statuses[i] = STATUS_NEED_UPDATE;
        } catch (...) {
            // The update that follows meets the same failure and reports it.
            files_log.debug("Check of %s failed: %s", rows.path(row), describe_failure(std::current_exception()));
            statuses[i] = STATUS_NEED_UPDATE;
        }
        if (i % 1024 == 1023) co_yield false;
    }

    // A folder is also out of date when its names differ from those of its
    // rows.
    for (auto& [id, below] : folders) {
        const CheckedRow& row = rows.rows[below.row];
        int& status = statuses[below.row];
        if (status != STATUS_UPTODATE) continue;
        if (below.listing) {
            const std::size_t n = below.listing->entries.size();
            if (!below.all_listed || below.n_rows != n || below.n_seen != n) status = STATUS_NEED_UPDATE;
            continue;
        }
        try {
            std::vector<std::string> known;
            for (std::size_t child : below.unlisted) known.emplace_back(rows.name(rows.rows[child]));
            FileRow file_row{.id = row.id, .path = std::string(rows.path(row)), .node_type = row.node_type, .mtime = row.mtime};
            status = compare_status(file_row, row.mtime, std::move(known));
        } catch (...) {
            files_log.debug("Check of %s failed: %s", rows.path(row), describe_failure(std::current_exception()));
            status = STATUS_NEED_UPDATE;
        }
    }

    std::vector<std::pair<std::int64_t, int>> changes;
    for (std::size_t i = 0; i < rows.rows.size(); ++i)
        if (statuses[i] != rows.rows[i].index_status) changes.emplace_back(rows.rows[i].id, statuses[i]);
    if (changes.empty()) co_return;
    for (const auto& [id, status] : changes)
        db_.execute("UPDATE files SET index_status = ? WHERE id = ?", status, id);
    db_.checkpoint();
    co_yield std::any_of(changes.begin(), changes.end(), [](const auto& change) { return change.second == STATUS_NEED_UPDATE; });
}

std::unique_ptr<SplitFilesCheck> FilesIndexChecker::split_check(std::optional<double> listed_at) {
    // Only a local folder is read by descriptors that can report a time.
    if (!fs_isinstance<LocalFSObjectBase>(*folder_)) return nullptr;
    if (db_.query_value<std::int64_t>("SELECT id FROM files WHERE index_status != ? LIMIT 1", STATUS_UPTODATE))
        return nullptr;
    const auto n_hint = static_cast<std::size_t>(
        std::max<std::int64_t>(db_.query_value<std::int64_t>("SELECT max(id) FROM files").value_or(0), 0));
    const CheckedRows rows = read_checked_rows(n_hint);
    auto check = std::make_unique<SplitFilesCheck>(folder_);
    std::unordered_map<std::int64_t, std::vector<std::string>> children;
    children.reserve(rows.n_folders);
    check->files_.reserve(rows.rows.size() - rows.n_folders);
    for (const CheckedRow& row : rows.rows) {
        if (row.node_type == TYPE_FOLDER) children.try_emplace(row.id);
        // A file row without a time waits for its update.
        else if (!row.mtime) return nullptr;
        else check->files_.try_emplace(std::string(rows.path(row))).first->second.mtime = *row.mtime;
    }
    for (const CheckedRow& row : rows.rows)
        if (row.id != 1)
            if (auto parent = children.find(row.parent); parent != children.end())
                parent->second.emplace_back(rows.name(row));
    // Taken before any folder is asked: what the listings below find holds
    // from here on.
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const double settled_before = listed_at ? *listed_at - TIME_STEP_SECONDS : -std::numeric_limits<double>::infinity();
    bool newly_settled = false;
    try {
        for (const CheckedRow& row : rows.rows) {
            if (row.node_type != TYPE_FOLDER) continue;
            FileRow folder_row{.id = row.id, .path = std::string(rows.path(row)), .node_type = row.node_type, .mtime = row.mtime};
            const auto object = index_files::object_for(*folder_, folder_row.path, TYPE_FOLDER);
            const std::optional<double> mtime = mtime_if_exists(*object);
            if (mtime && row.mtime && *mtime == *row.mtime && *row.mtime < settled_before) continue;
            if (compare_status(folder_row, mtime, std::move(children[row.id])) != STATUS_UPTODATE)
                return nullptr;
            if (*row.mtime < now - TIME_STEP_SECONDS) newly_settled = true;
        }
    } catch (...) {
        // The whole check meets the same failure and reports it.
        files_log.debug("Folder check failed: %s", describe_failure(std::current_exception()));
        return nullptr;
    }
    if (newly_settled) check->listed_at_ = now;
    return check;
}

void SplitFilesCheck::saw(std::string_view path, double mtime) {
    const auto found = files_.find(path);
    if (found == files_.end() || found->second.mtime != mtime)
        differs_.store(true, std::memory_order_relaxed);
    else
        found->second.seen.store(true, std::memory_order_relaxed);
}

bool SplitFilesCheck::finish() {
    for (const auto& [path, recorded] : files_) {
        if (differs()) return false;
        if (recorded.seen.load(std::memory_order_relaxed)) continue;
        std::optional<double> mtime;
        try {
            mtime = mtime_if_exists(*index_files::object_for(*root_, path, TYPE_FILE));
        } catch (...) {
            return false;
        }
        if (mtime != recorded.mtime) return false;
    }
    return !differs();
}

FilesIndexChecker::CheckedRows FilesIndexChecker::read_checked_rows(std::size_t n_hint) {
    // In the table's own order, unsorted: every row is compared before
    // any change is written, so the order tells nothing, and sorting the
    // table cost more than reading it. The paths go into one text rather
    // than a string each.
    CheckedRows rows;
    // Room for a notebook of 16,384 files and folders at most, since the
    // hint may be far too large; larger tables grow as they are read.
    rows.rows.reserve(std::min<std::size_t>(n_hint, 1 << 14));
    rows.paths.reserve(std::min<std::size_t>(n_hint, 1 << 14) * 40);
    auto stmt = db_.prepare(select_rows_where("1"));
    while (stmt.step()) {
        const std::string_view path = stmt.get<std::string_view>(2);
        const auto sep = path.rfind(SEP);
        const std::size_t at = rows.paths.size();
        rows.paths.append(path);
        rows.rows.push_back(CheckedRow{
            .id = stmt.get<std::int64_t>(0),
            .parent = stmt.get<std::int64_t>(1),
            .mtime = stmt.get<std::optional<double>>(4),
            .path_at = at,
            .name_at = sep == std::string_view::npos ? at : at + sep + 1,
            .path_end = at + path.size(),
            .node_type = stmt.get<int>(3),
            .index_status = stmt.get<int>(5),
        });
        if (rows.rows.back().node_type == TYPE_FOLDER) ++rows.n_folders;
    }
    return rows;
}

Generator<bool> FilesIndexChecker::check_iter() {
    if (db_.query_value<std::int64_t>("SELECT id FROM files WHERE index_status = ? LIMIT 1", STATUS_NEED_UPDATE))
        co_yield true;
    for (;;) {
        db_.begin_write();
        auto row = next_queued();
        if (!row) break;
        if (row->index_status == STATUS_NEED_UPDATE) {
            co_yield true;
            continue;
        }
        int status;
        try {
            status = check_row(*row);
        } catch (...) {
            log_indexing_error(row->path);
            status = STATUS_NEED_UPDATE;
        }
        db_.execute("UPDATE files SET index_status = ? WHERE id = ?", status, row->id);
        db_.checkpoint();
        co_yield status == STATUS_NEED_UPDATE;
    }
}

}  // namespace quenzo
