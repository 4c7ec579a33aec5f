#include "notebook/index/index.h"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "base/errors_report.h"
#include "base/i18n.h"
#include "base/idle_hand_over.h"
#include "base/log.h"
#include "base/natural_sort.h"
#include "base/processors.h"
#include "base/strings.h"
#include "base/tsan.h"
#include "newfs/local.h"
#include "newfs/realpath.h"
#include "notebook/notebook.h"

namespace quenzo {

namespace {

const IndexLogger index_log;

// Steps commit at most this often; a pass always commits at its end. A
// crash loses at most this much work, which the next start redoes.
constexpr std::chrono::milliseconds COMMIT_INTERVAL{1000};
// The same for a command that runs the update to its end, with no window
// that shows its progress. Each commit writes every page of the link and
// anchor indexes that its transaction touched, and in a large notebook
// those lie all over the indexes, so a commit every second wrote much of
// them again and again. A writer that outgrew its cache holds the file
// until it commits: still well below what another process waits for the
// index (sqlite::BUSY_TIMEOUT) before it gives up.
constexpr std::chrono::milliseconds UNATTENDED_COMMIT_INTERVAL{4000};
static_assert(UNATTENDED_COMMIT_INTERVAL < sqlite::BUSY_TIMEOUT);

// An unattended update reads and parses page files on these while the
// thread of the connection writes: one processor stays with the writer,
// and beyond a few readers the writer is what they wait for.
unsigned read_ahead_workers() { return std::clamp(usable_processors() - 1, 1u, 3u); }

// What the database file is, as far as its own status tells: a file that
// anything wrote to, the engine included, changes its size or times.
std::optional<std::string> file_stamp(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return std::to_string(status.st_dev) + " " + std::to_string(status.st_ino) + " " +
           std::to_string(status.st_size) + " " + std::to_string(status.st_mtim.tv_sec) + "." +
           std::to_string(status.st_mtim.tv_nsec) + " " + std::to_string(status.st_ctim.tv_sec) + "." +
           std::to_string(status.st_ctim.tv_nsec);
}

// What a damaged index file is kept as, beside the new one.
constexpr std::string_view DAMAGED_SUFFIX = ".damaged";

// Written and taken back to learn whether the index can be written again.
constexpr const char* WRITE_CHECK_KEY = "write_check";

// "table.column" for every column of every table of the database but the
// engine's own, sorted: one query of the catalogue, which reads no row of
// the tables themselves.
std::vector<std::string> table_columns(sqlite::Database& db) {
    std::vector<std::string> columns;
    auto stmt = db.prepare(
        "SELECT m.name || '.' || c.name FROM sqlite_master AS m, pragma_table_info(m.name) AS c "
        "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite%' ORDER BY 1");
    while (stmt.step()) columns.push_back(stmt.get<std::string>(0));
    return columns;
}

// The metadata table with the rows every new index starts with.
void create_meta_table(sqlite::Database& db) {
    db.execute("CREATE TABLE quenzo_index (key TEXT, value TEXT, CONSTRAINT uc_MetaOnce UNIQUE (key))");
    db.execute("INSERT INTO quenzo_index(key, value) VALUES ('db_version', ?)", DB_VERSION);
    db.execute("INSERT INTO quenzo_index(key, value) VALUES ('db_sortkey_format', ?)",
               natural_sort_key(DB_SORTKEY_CONTENT));
}

// The tables named by "table.column" entries, once each.
std::string table_names(const std::vector<std::string>& columns) {
    std::vector<std::string> names;
    for (const std::string& column : columns) {
        std::string name = column.substr(0, column.find('.'));
        if (names.empty() || names.back() != name) names.push_back(std::move(name));
    }
    return join(names, ", ");
}

// Beside the database: the stamp of the file as this program last left
// it whole.
std::string whole_stamp_path(const std::string& dbpath) { return dbpath + ".checked"; }

std::optional<std::string> read_whole_stamp(const std::string& dbpath) {
    try {
        return LocalFile(whole_stamp_path(dbpath)).read_binary();
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

// --- IndexUpdateIter ---------------------------------------------------------------------

const SignalTable& IndexUpdateIter::class_signal_table() {
    static const SignalTable table(
        "IndexUpdateIter",
        {SignalSpec::of<>("commit"), SignalSpec::of<>("pass-started"), SignalSpec::of<>("pass-ended")},
        {&SignalEmitter::class_signal_table()});
    return table;
}

IndexUpdateIter::IndexUpdateIter(sqlite::Database& db, std::shared_ptr<const FilesLayout> layout)
    : db_(db), layout_(std::move(layout)) {
    files_ = std::make_shared<FilesIndexer>(db_, layout_->root());
    pages_ = std::make_shared<PagesIndexer>(db_, layout_, *files_);
    links_ = std::make_shared<LinksIndexer>(db_, *pages_);
    tags_ = std::make_shared<TagsIndexer>(db_, *pages_);
    indexers_ = {files_, pages_, links_, tags_};
}

IndexUpdateIter::~IndexUpdateIter() = default;

void IndexUpdateIter::add_indexer(std::shared_ptr<IndexerBase> indexer) { indexers_.push_back(std::move(indexer)); }

void IndexUpdateIter::remove_indexer(const IndexerBase& indexer) {
    std::erase_if(indexers_, [&](const auto& item) { return item.get() == &indexer; });
}

bool IndexUpdateIter::is_uptodate() const {
    for (const auto& indexer : indexers_)
        if (!indexer->is_uptodate()) return false;
    return true;
}

bool IndexUpdateIter::is_new() const {
    return !db_.query_value<std::int64_t>("SELECT 1 FROM files WHERE id != 1 LIMIT 1") &&
           !db_.query_value<std::int64_t>("SELECT 1 FROM pages WHERE id != ? LIMIT 1", ROOT_ID);
}

void IndexUpdateIter::finish_pass() {
    db_.commit();
    emit("commit");
}

// "pass-started" when a pass of steps begins, "pass-ended" when it ends,
// also when the steps are dropped half way.
class IndexUpdateIter::PassScope {
public:
    explicit PassScope(IndexUpdateIter& chain) : chain_(chain) {
        chain_.emit("pass-started");
        chain_.pages().start_read_ahead();
        chain_.links().set_resolving_on_insert(chain_.pages().reading_ahead() && chain_.is_new());
    }
    ~PassScope() {
        chain_.links().set_resolving_on_insert(false);
        chain_.pages().end_read_ahead();
        try {
            chain_.emit("pass-ended");
        } catch (...) {
            exception_handler("Exception at the end of an index pass");
        }
    }
    PassScope(const PassScope&) = delete;
    PassScope& operator=(const PassScope&) = delete;

private:
    IndexUpdateIter& chain_;
};

Steps IndexUpdateIter::iter() { return full_pass(shared_from_this()); }

Steps IndexUpdateIter::full_pass(std::shared_ptr<IndexUpdateIter> self) {
    const PassScope pass(*self);
    const auto indexers = self->indexers_;
    for (const auto& indexer : indexers) {
        auto steps = indexer->update_iter();
        while (auto step = steps.next()) co_yield std::move(*step);
    }
    self->finish_pass();
}

Steps IndexUpdateIter::check_and_update_iter(FSObjectPtr file) { return check_pass(shared_from_this(), std::move(file)); }

Steps IndexUpdateIter::check_pass(std::shared_ptr<IndexUpdateIter> self, FSObjectPtr file) {
    const PassScope pass(*self);
    FilesIndexChecker checker(self->db_, self->layout_->root());
    // The whole notebook is compared at once, which writes only what
    // differs; a part of it goes through the queue.
    if (file) checker.queue_check(file.get());
    auto checks = file ? checker.check_iter() : checker.compare_all();
    while (auto out_of_date = checks.next()) {
        co_yield StepProgress{};
        if (*out_of_date) {
            auto steps = self->files_->update_iter();
            while (auto step = steps.next()) co_yield std::move(*step);
        }
    }
    auto partial = partial_pass(self);
    while (auto step = partial.next()) co_yield std::move(*step);
    self->finish_pass();
}

Steps IndexUpdateIter::partial_update_iter() { return partial_pass(shared_from_this()); }

Steps IndexUpdateIter::partial_pass(std::shared_ptr<IndexUpdateIter> self) {
    const auto indexers = self->indexers_;
    for (std::size_t i = 1; i < indexers.size(); ++i) {
        auto steps = indexers[i]->update_iter();
        while (auto step = steps.next()) co_yield std::move(*step);
    }
}

// --- BackgroundCheck ------------------------------------------------------------------------

BackgroundCheck::~BackgroundCheck() {
    if (source_id_) g_source_remove(source_id_);
}

void BackgroundCheck::start() {
    running_ = true;
    if (!source_id_) source_id_ = g_idle_add_full(G_PRIORITY_LOW, &BackgroundCheck::on_idle, this, nullptr);
}

int BackgroundCheck::on_idle(void* self) {
    return static_cast<BackgroundCheck*>(self)->step() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void BackgroundCheck::end() {
    running_ = false;
    source_id_ = 0;
    steps_.reset();
    try {
        db_.commit();
    } catch (...) {
        log_error(std::current_exception());
    }
}

bool BackgroundCheck::step() {
    if (!running_) {
        index_log.debug("BackgroundCheck stopped");
        end();
        return false;
    }
    if (!steps_) {
        index_log.debug("BackgroundCheck started");
        steps_ = checker_.check_iter();
    }
    try {
        auto result = steps_->next();
        if (!result) {
            index_log.debug("BackgroundCheck finished");
            end();
            return false;
        }
        if (*result) {
            // Ended first: the callback may start the check again.
            end();
            if (callback_) {
                auto callback = callback_;
                callback();
            }
            index_log.debug("BackgroundCheck found out-of-date");
            return false;
        }
        return true;
    } catch (...) {
        log_error(std::current_exception(), "Error in BackgroundCheck");
        end();
        return false;
    }
}

// --- Index -------------------------------------------------------------------------------------

const SignalTable& Index::class_signal_table() {
    static const SignalTable table(
        "Index",
        {SignalSpec::of<IndexUpdateIterPtr>("new-update-iter"), SignalSpec::of<>("changed"),
         SignalSpec::of<>("reindex-flagged"), SignalSpec::of<>("writable-changed")},
        {&SignalEmitter::class_signal_table()});
    return table;
}

Index::Index(std::optional<FilePath> dbfile, std::shared_ptr<const FilesLayout> layout)
    : dbpath_(dbfile ? dbfile->path() : MEMORY_DB), layout_(std::move(layout)) {
    open_database();
    checker_ = std::make_unique<FilesIndexChecker>(*db_, layout_->root());
    background_check_ = std::make_unique<BackgroundCheck>(*checker_, *db_);
    db_->set_damage_listener([this] { on_damage(); });
    db_->set_schema_check([this] { return schema_intact(); });
}

Index::Index(const FilePath& dbfile, std::shared_ptr<const FilesLayout> layout, ReadOnly)
    : dbpath_(dbfile.path()), layout_(std::move(layout)), read_only_(true) {
    index_log.debug("Connecting read-only to database file: %s", dbpath_);
    db_ = std::make_unique<sqlite::Database>(dbpath_, sqlite::Database::Access::ReadOnly);
    db_->set_pragma("cache_size=-8192");
    checker_ = std::make_unique<FilesIndexChecker>(*db_, layout_->root());
    background_check_ = std::make_unique<BackgroundCheck>(*checker_, *db_);
}

Index::~Index() {
    *alive_ = false;
    if (remake_source_) g_source_remove(remake_source_);
    if (write_retry_source_) g_source_remove(write_retry_source_);
    background_check_.reset();
    if (read_only_) return;
    try {
        db_->hold_commits(false);
        db_->commit();
        remember_whole_file();
    } catch (...) {
        log_error(std::current_exception());
    }
}

void Index::remember_whole_file() {
    // Whole: checked or built at opening, and written since by this
    // program only, each write a complete transaction.
    if (dbpath_ == MEMORY_DB) return;
    const auto stamp = file_stamp(dbpath_);
    if (!stamp || stamp == whole_stamp_) return;
    try {
        LocalFile(whole_stamp_path(dbpath_)).write_binary(*stamp);
    } catch (...) {
        // Without it the next opening checks the file again.
        index_log.debug("Could not write %s: %s", whole_stamp_path(dbpath_), describe_failure(std::current_exception()));
    }
}

void Index::open_connection(const std::string& path) {
    // The same connection object throughout: views and indexers hold it.
    if (db_)
        db_->reopen(path);
    else
        db_ = std::make_unique<sqlite::Database>(path);
}

void Index::open_database() {
    bool existed = false;
    try {
        if (dbpath_ == MEMORY_DB) {
            index_log.debug("Connecting to in-memory database");
        } else {
            index_log.debug("Connecting to database file: %s", dbpath_);
            if (auto parent = FilePath(dbpath_).parent()) LocalFolder(*parent).touch();
            set_aside_links(dbpath_);
        }
        existed = dbpath_ != MEMORY_DB && LocalFile(dbpath_).exists();
        open_connection(dbpath_);
    } catch (...) {
        // Also a cache folder that cannot be made. Nothing says the file
        // is damaged: it stays as it is.
        index_log.debug("Could not open %s: %s", dbpath_, describe_failure(std::current_exception()));
        index_log.error("Could not access database file, running in-memory database");
        run_in_memory_for_now(std::current_exception());
        return;
    }
    if (dbpath_ != MEMORY_DB && db_->readonly()) {
        // Another user's file, or an immutable one: it can be neither
        // updated nor replaced, until it is made writable.
        index_log.warning("Index file is read-only, running in-memory database: %s", dbpath_);
        run_in_memory_for_now(
            std::make_exception_ptr(sqlite::OperationalError("the file is read-only", SQLITE_READONLY, dbpath_)));
        return;
    }
    try {
        try {
            startup_checks(existed);
        } catch (const sqlite::OperationalError& error) {
            if (sqlite::is_file_failure(error)) throw;
            index_log.debug("Operational error, init tables");
            db_->rollback();
            reinitialise();
        }
        if (!update_iter_) new_update_iter();
    } catch (const sqlite::DatabaseError& error) {
        // Only damage sets the file aside: a file that another process
        // holds (or that cannot be written now) is whole, and that other
        // process may be using it.
        if (sqlite::is_busy(error)) throw busy_error(error);
        if (sqlite::is_damage(error) && dbpath_ != MEMORY_DB) {
            recover();
            return;
        }
        index_log.debug("Could not use %s: %s", dbpath_, error.engine_message());
        index_log.error("Could not access database file, running in-memory database");
        run_in_memory_for_now(std::current_exception());
    }
}

namespace {

// The words of a failure to make or write the index file for the user,
// when it is one that goes away by itself or by the user's hand (room
// on the disk, write access); else null.
std::shared_ptr<const Error> unwritable_file(const std::exception_ptr& failure, const std::string& path) {
    try {
        std::rethrow_exception(failure);
    } catch (const sqlite::DatabaseError& error) {
        if (sqlite::is_write_failure(error)) return std::make_shared<const Error>(error.msg(), error.description());
    } catch (const std::system_error& error) {
        // A cache folder that could not be made: told as the engine's
        // failure of the same kind.
        int code = 0;
        switch (error.code().value()) {
        case ENOSPC:
        case EDQUOT: code = SQLITE_FULL; break;
        case EACCES:
        case EPERM:
        case EROFS: code = SQLITE_CANTOPEN; break;
        case EIO: code = SQLITE_IOERR; break;
        default: return nullptr;
        }
        const sqlite::DatabaseError words(error.what(), code, path);
        return std::make_shared<const Error>(words.msg(), words.description());
    } catch (...) {
    }
    return nullptr;
}

}  // namespace

void Index::run_in_memory_for_now(const std::exception_ptr& failure) {
    const std::string path = dbpath_;
    run_in_memory();
    if (path == MEMORY_DB || read_only_) return;
    std::shared_ptr<const Error> words = unwritable_file(failure, path);
    if (!words) return;
    // Told as any index that cannot be written, and written to its file
    // once it can (move_to_disk).
    disk_path_ = path;
    index_log.info("Index kept in memory until it can be written to %s", path);
    note_write_failure(*words);
}

bool Index::move_to_disk() {
    if (disk_path_.empty()) return false;
    try {
        if (auto parent = FilePath(disk_path_).parent()) LocalFolder(*parent).touch();
        set_aside_links(disk_path_);
        // Every row as it stands, the plugins' tables and the pages saved
        // meanwhile included: nothing to read again.
        sqlite::Database disk(disk_path_);
        db_->copy_to(disk);
    } catch (...) {
        index_log.debug("Index still cannot be written to %s: %s", disk_path_,
                        describe_failure(std::current_exception()));
        return false;
    }
    dbpath_ = std::exchange(disk_path_, std::string());
    open_connection(dbpath_);
    configure_connection();
    index_log.info("Index written to its file: %s", dbpath_);
    return true;
}

IndexBusyError Index::busy_error(const sqlite::DatabaseError& error) const {
    // The engine's words ("database is locked") tell the user nothing:
    // they go to the log.
    // A command's warnings are its standard error: the engine's words only
    // at debug level.
    index_log.debug("Index in use by another process: %s", error.engine_message());
    index_log.warning("Index in use by another process, given up: %s", dbpath_);
    return IndexBusyError(tr("Another program is writing the index of this notebook"),
                          format(tr("Another program, such as \"quenzo --index\", is updating the index of this "
                                    "notebook and did not finish in time. Nothing was lost: try again when it is "
                                    "done.\n\nIndex file: %s"),
                                 dbpath_));
}

void Index::set_busy_timeout(std::chrono::milliseconds timeout) {
    busy_timeout_ = timeout;
    apply_busy_timeout();
}

void Index::apply_busy_timeout() {
    // An index that another program keeps locked would hold up every save
    // for the whole time-out, again and again.
    db_->set_busy_timeout(write_failure_ ? std::chrono::milliseconds(0) : busy_timeout_);
}

void Index::note_write_failure(const Error& error) {
    rollback_quietly();
    commits_at_write_failure_ = db_->commit_count();
    if (write_failure_) return;
    write_failure_ = std::make_shared<const Error>(error.msg(), error.description());
    // Told to the user by whoever follows the index (a window's notice, a
    // command's warning); the engine's words went to the debug log.
    index_log.info("Index cannot be written: %s: %s", dbpath_, error.msg());
    apply_busy_timeout();
    schedule_write_retry();
    emit("writable-changed");
}

void Index::note_writes_committed() {
    // Writes to the memory of an index that waits for its file are no
    // writes to the disk.
    if (!write_failure_ || db_->commit_count() == commits_at_write_failure_ || !disk_path_.empty()) return;
    writable_again();
}

void Index::writable_again() {
    write_failure_.reset();
    if (write_retry_source_) g_source_remove(std::exchange(write_retry_source_, 0));
    apply_busy_timeout();
    index_log.info("Index can be written again: %s", dbpath_);
    emit("writable-changed");
    // Pages saved meanwhile are newer than their rows.
    if (!background_check_->has_callback()) return;
    try {
        checker_->queue_check(nullptr, true);
        background_check_->start();
    } catch (const sqlite::DatabaseError&) {
        log_error(std::current_exception(), "Could not start the check of the index");
    }
}

void Index::schedule_write_retry() {
    if (write_retry_source_ || !write_failure_) return;
    write_retry_source_ =
        g_timeout_add(static_cast<guint>(write_retry_interval_.count()), &Index::on_write_retry, this);
}

void Index::set_write_retry_interval(std::chrono::milliseconds interval) {
    write_retry_interval_ = interval;
    if (!write_retry_source_) return;
    g_source_remove(std::exchange(write_retry_source_, 0));
    schedule_write_retry();
}

int Index::on_write_retry(void* data) {
    auto* self = static_cast<Index*>(data);
    self->write_retry_source_ = 0;
    try {
        self->retry_write();
    } catch (...) {
        log_error(std::current_exception(), "Could not try the index again");
    }
    self->schedule_write_retry();
    return G_SOURCE_REMOVE;
}

void Index::write_check() {
    run_recovering([this] {
        set_property(WRITE_CHECK_KEY, "1");
        set_property(WRITE_CHECK_KEY, std::nullopt);
        db_->commit();
    });
}

void Index::retry_disk() {
    // A pass asked for by the user (or after a rebuild) is when an index
    // waiting in memory looks again whether its file can be made.
    if (!disk_path_.empty()) retry_write();
}

void Index::retry_write() {
    // Not in the middle of other work on the connection: that meets the
    // failure, or its end, itself.
    if (!write_failure_ || db_->statement_in_use() || db_->in_transaction() || passes_running_ > 0 || batch_depth_ > 0)
        return;
    if (!disk_path_.empty()) {
        if (move_to_disk()) writable_again();
        return;
    }
    try {
        write_check();
    } catch (const Error&) {
        index_log.debug("Index still cannot be written: %s", describe_failure(std::current_exception()));
        return;
    }
    note_writes_committed();
}

bool Index::can_write() {
    // Writes that go through again leave the index behind what was saved
    // meanwhile until the check that the retry starts has caught up: no
    // use to try here.
    if (read_only_) return false;
    // Kept in memory until its file can be made, it follows in memory.
    if (!disk_path_.empty()) return true;
    if (write_failure_) return false;
    // A statement under way: the write that the caller makes next meets
    // the failure itself.
    if (db_->statement_in_use()) return true;
    try {
        write_check();
    } catch (...) {
        if (!is_unwritable_index(std::current_exception())) throw;
        return false;
    }
    return true;
}

void Index::configure_connection() {
    db_->execute("PRAGMA synchronous=OFF");
    // A file that another program put into write-ahead mode has every
    // connection map the shared-memory file beside it, which a sync tool
    // may shorten under them (see sqlite.h): the index keeps its journal
    // as a file of its own.
    try {
        if (db_->query_value<std::string>("PRAGMA journal_mode") == "wal") db_->execute("PRAGMA journal_mode=DELETE");
    } catch (const sqlite::DatabaseError& error) {
        // Held or damaged: what comes next meets it.
        index_log.debug("Could not set the journal of %s: %s", dbpath_, error.engine_message());
    }
    // A cache that holds the tables of a large notebook: a full pass
    // revisits every page row many times.
    db_->execute("PRAGMA cache_size=-32768");
    db_->execute("PRAGMA temp_store=MEMORY");
    // Deleted rows are blanked within the pages that stay in use, but freed
    // pages are not overwritten: where the engine is built to overwrite
    // them, a flush wrote and journaled every page of the old index before
    // the first new row (at 100,000 pages, twice 130 MB).
    db_->execute("PRAGMA secure_delete=FAST");
    db_->set_commit_interval(unattended_ ? UNATTENDED_COMMIT_INTERVAL : COMMIT_INTERVAL);
    // Workers read the file through connections of their own (search,
    // export); a commit waits for the statement one of them is running
    // rather than failing as busy.
    apply_busy_timeout();
}

void Index::startup_checks(bool existed) {
    configure_connection();
    // Read first: an index that is up to date opens without the write lock,
    // so that a reader does not wait for another process's writes.
    if (schema_intact() && !stale_reason()) {
        check_integrity();
        return;
    }
    // Decided again under the write lock: another process may have made or
    // rebuilt the index meanwhile.
    db_->begin_write();
    const std::vector<std::string> missing = missing_columns();
    const bool own_table = !std::any_of(missing.begin(), missing.end(),
                                        [](const std::string& column) { return column.starts_with("quenzo_index."); });
    if (!missing.empty() && !(own_table && stale_reason())) {
        // An emptied file, one whose tables another program dropped, or
        // another program's database: set aside, not emptied, since the
        // tables it has may be someone's data.
        if (existed || !table_columns(*db_).empty())
            throw sqlite::DatabaseError(format("the file does not hold the tables of the index (%s)", table_names(missing)),
                                        SQLITE_CORRUPT, dbpath_);
        index_log.debug("Operational error, init tables");
        reinitialise();
    } else if (auto reason = stale_reason()) {
        index_log.info("%s", *reason);
        reinitialise();
    }
    db_->commit();
}

const std::vector<std::string>& Index::own_columns() const {
    // Made by the code that makes the tables, on a database of its own:
    // what a file must hold follows that code wherever it changes.
    static const std::vector<std::string> columns = [this] {
        sqlite::Database db(MEMORY_DB);
        create_meta_table(db);
        const IndexUpdateIter chain(db, layout_);
        return table_columns(db);
    }();
    return columns;
}

std::vector<std::string> Index::missing_columns() const { return missing_columns(*db_); }

std::vector<std::string> Index::missing_columns(sqlite::Database& db) const {
    const std::vector<std::string> found = table_columns(db);
    std::vector<std::string> missing;
    std::set_difference(own_columns().begin(), own_columns().end(), found.begin(), found.end(),
                        std::back_inserter(missing));
    return missing;
}

bool Index::schema_intact(sqlite::Database& db) const {
    try {
        return missing_columns(db).empty();
    } catch (const sqlite::DatabaseError& error) {
        // A catalogue that cannot be read: the failure that asked tells.
        index_log.debug("Could not read the tables of %s: %s", dbpath_, error.engine_message());
        return true;
    }
}

std::optional<std::string> Index::stale_reason() const {
    if (get_property("db_version") != DB_VERSION) return "Index db_version out of date";
    if (get_property("db_sortkey_format") != natural_sort_key(DB_SORTKEY_CONTENT))
        return "Index db_sortkey_format out of date";
    return std::nullopt;
}

void Index::check_integrity() {
    // A file that is as this program last left it, whole, needs no check:
    // damage comes with writes that did not end (a system crash, as
    // writes are not synced) or from outside, and both change the stamp.
    if (dbpath_ != MEMORY_DB) {
        whole_stamp_ = read_whole_stamp(dbpath_);
        if (whole_stamp_ && whole_stamp_ == file_stamp(dbpath_)) return;
    }
    // Damage within the tables ("database disk image is malformed") passes
    // the metadata reads above and would fail every later query, search and
    // export included. The engine's quick check reads every page once
    // (about 30 ms for 10,000 pages); counting rows instead misses damaged
    // overflow pages of long names.
    auto stmt = db_->prepare("PRAGMA quick_check(1)");
    const std::string result = stmt.step() ? stmt.get<std::string>(0) : std::string("no result");
    if (result != "ok")
        throw sqlite::DatabaseError("database disk image is malformed: " + result, SQLITE_CORRUPT, dbpath_);
}

void Index::reinitialise() {
    db_->begin_write();
    std::vector<std::string> tables;
    {
        auto stmt = db_->prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'");
        while (stmt.step()) tables.push_back(stmt.get<std::string>(0));
    }
    // Table names come from the catalogue, quoted as identifiers; this is
    // the one statement that cannot take them as parameters.
    for (const auto& table : tables) db_->execute("DROP TABLE IF EXISTS " + sqlite::quote_identifier(table));
    index_log.debug("(Re-)Initializing database for index");
    create_meta_table(*db_);
    new_update_iter();
    db_->commit();
}

void Index::set_aside_damaged_file() {
    // Let go of the file first.
    open_connection(MEMORY_DB);
    LocalFile file(dbpath_);
    if (file.exists()) {
        index_log.warning("Overwriting possibly corrupt database: %s", dbpath_);
        // Kept beside, for whoever wants to look at what went wrong (the
        // data of another program, maybe), never in place of one kept
        // before; the index itself starts afresh.
        const FSObjectPtr aside = set_aside(file, DAMAGED_SUFFIX);
        index_log.warning("The damaged index file is kept as %s", aside->path());
    }
    // A journal left beside the old file would be played back into the new
    // one.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        LocalFile side(dbpath_ + suffix);
        if (side.exists()) side.remove(false);
    }
}

void Index::set_aside_links(const std::string& dbpath) {
    // A link where the index file belongs (a received notebook may bring
    // one) would let the rebuild drop the tables of whatever database it
    // leads to. The link itself goes aside like a damaged file, never what
    // it leads to; the engine opens its side files by name as well.
    if (is_symbolic_link(dbpath)) {
        index_log.warning("Index file is a link, moved aside: %s", dbpath);
        const FSObjectPtr aside = set_aside(LocalFile(dbpath), DAMAGED_SUFFIX);
        index_log.warning("The link is kept as %s", aside->path());
    }
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const std::string side = dbpath + suffix;
        if (is_symbolic_link(side) && ::unlink(side.c_str()) != 0)
            throw Error(format("Could not remove %s: %s", side, g_strerror(errno)));
    }
}

void Index::recover() {
    update_iter_.reset();
    try {
        set_aside_damaged_file();
        open_connection(dbpath_);
        configure_connection();
        reinitialise();
    } catch (...) {
        index_log.error("Could not access database file, running in-memory database");
        run_in_memory_for_now(std::current_exception());
    }
}

void Index::run_in_memory() {
    update_iter_.reset();
    dbpath_ = MEMORY_DB;
    open_connection(dbpath_);
    configure_connection();
    reinitialise();
}

Index::Retry Index::after_failure(const sqlite::DatabaseError& error, int& busy_tries, bool& remade) {
    // Another process on the same index may hold it through a pass of its
    // own: then this one waits its turn, a few times over.
    constexpr int BUSY_TRIES = 3;
    if (sqlite::is_busy(error)) {
        rollback_quietly();
        if (++busy_tries >= BUSY_TRIES || write_failure_) {
            const IndexBusyError busy = busy_error(error);
            note_write_failure(busy);
            throw busy;
        }
        index_log.info("Index in use by another process, trying again: %s", dbpath_);
        return Retry::Again;
    }
    if (sqlite::is_write_failure(error)) {
        note_write_failure(error);
        return Retry::Fail;
    }
    if (!sqlite::is_damage(error) || dbpath_ == MEMORY_DB || remade || db_->statement_in_use()) return Retry::Fail;
    remade = true;
    remake(error.engine_message());
    return Retry::Remade;
}

void Index::run_recovering(const std::function<void()>& work, bool again) {
    int busy_tries = 0;
    bool remade = false;
    for (;;) {
        try {
            work();
            return;
        } catch (const sqlite::DatabaseError& error) {
            const Retry retry = after_failure(error, busy_tries, remade);
            if (retry == Retry::Fail) throw;
            if (retry == Retry::Remade && !again) return;
        }
    }
}

Steps Index::recovering_steps(std::function<Steps()> make, bool again) {
    const std::weak_ptr<bool> alive = alive_;
    int busy_tries = 0;
    bool remade = false;
    Steps steps = make();
    for (;;) {
        std::optional<StepProgress> step;
        Retry retry = Retry::Fail;
        try {
            step = steps.next();
        } catch (const sqlite::DatabaseError& error) {
            // The steps' own frames are gone: no statement of theirs is
            // in use now.
            steps = Steps();
            if (auto token = alive.lock(); !token || !*token) throw;
            retry = after_failure(error, busy_tries, remade);
            if (retry == Retry::Fail) throw;
        }
        if (retry == Retry::Remade && !again) co_return;
        if (retry != Retry::Fail) {
            steps = make();
            continue;
        }
        if (!step) {
            end_rebuild();
            co_return;
        }
        co_yield std::move(*step);
    }
}

void Index::remake(const std::string& reason) {
    index_log.debug("Index database damaged: %s", reason);
    index_log.warning("Index database damaged, removed or replaced while in use, made anew: %s", dbpath_);
    if (remake_source_) g_source_remove(std::exchange(remake_source_, 0));
    background_check_->stop();
    remaking_ = true;
    recover();
    remaking_ = false;
    // Every page waits for the next pass, which nothing runs by itself.
    emit("reindex-flagged");
}

void Index::on_damage() {
    if (remaking_ || read_only_ || dbpath_ == MEMORY_DB || remake_source_) return;
    // Met by a statement that a caller may still hold: the remake waits
    // for the main loop, unless a caller that learns of it mends it first.
    damaged_connection_ = db_->open_count();
    remake_source_ = g_idle_add(&Index::on_remake_idle, this);
}

void Index::watch_reader(sqlite::Database& reader) const {
    if (read_only_ || dbpath_ == MEMORY_DB) return;
    reader.set_schema_check([this, &reader] { return schema_intact(reader); });
    // Told on the main loop, unless the index went first.
    reader.set_damage_listener([this, alive = std::weak_ptr<bool>(alive_)] {
        struct Told {
            const Index* index;
            std::weak_ptr<bool> alive;
        };
        idle_hand_over(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                tsan::taking_over(data);
                const auto* told = static_cast<Told*>(data);
                if (auto token = told->alive.lock(); token && *token)
                    const_cast<Index*>(told->index)->on_reader_damage();
                return G_SOURCE_REMOVE;
            },
            new Told{this, alive},
            [](gpointer data) {
                tsan::taking_over(data);
                delete static_cast<Told*>(data);
            });
    });
}

void Index::on_reader_damage() {
    if (remaking_ || read_only_ || dbpath_ == MEMORY_DB || remake_source_) return;
    reader_damage_ = true;
    damaged_connection_ = db_->open_count();
    remake_source_ = g_idle_add(&Index::on_remake_idle, this);
}

bool Index::finds_damage() {
    try {
        return !missing_columns().empty();
    } catch (const sqlite::DatabaseError& error) {
        return sqlite::is_damage(error);
    }
}

int Index::on_remake_idle(void* data) {
    auto* self = static_cast<Index*>(data);
    if (self->db_->statement_in_use() || self->passes_running_ > 0) {
        // Steps under way: they meet the damage themselves, or end soon.
        self->remake_source_ = g_timeout_add(100, &Index::on_remake_idle, self);
        return G_SOURCE_REMOVE;
    }
    self->remake_source_ = 0;
    const bool told_by_reader = std::exchange(self->reader_damage_, false);
    if (self->db_->open_count() != self->damaged_connection_ || self->dbpath_ == MEMORY_DB) return G_SOURCE_REMOVE;
    try {
        // A reader may have met the file that a remake had just made,
        // before its tables were committed: the index's own connection
        // tells whether the file at the path is damaged.
        if (told_by_reader && !self->finds_damage()) return G_SOURCE_REMOVE;
        self->remake("met by a reader");
    } catch (...) {
        log_error(std::current_exception(), "Could not make the index anew");
    }
    return G_SOURCE_REMOVE;
}

void Index::rollback_quietly() {
    try {
        db_->rollback();
    } catch (...) {
        // The engine has rolled back itself when the statement failed.
    }
}

void Index::new_update_iter() {
    update_iter_ = std::make_shared<IndexUpdateIter>(*db_, layout_);
    std::weak_ptr<bool> alive = alive_;
    update_iter_->connect("commit", [this, alive] {
        if (auto token = alive.lock(); token && *token) announce_change();
    });
    // Before any plugin's indexer: they record the stamp renewed here.
    update_iter_->pages().connect("page-changed", [this, alive](const PageRow&, const ParseTree&) {
        if (auto token = alive.lock(); token && *token) renew_content_stamp();
    });
    update_iter_->pages().connect("page-row-deleted", [this, alive](const PageRow&) {
        if (auto token = alive.lock(); token && *token) renew_content_stamp();
    });
    // A pass under way meets damage itself and makes the index anew
    // between its steps.
    update_iter_->connect("pass-started", [this, alive] {
        if (auto token = alive.lock(); token && *token) ++passes_running_;
    });
    update_iter_->connect("pass-ended", [this, alive] {
        if (auto token = alive.lock(); token && *token) --passes_running_;
    });
    if (unattended_) update_iter_->pages().set_read_ahead(read_ahead_workers());
    emit("new-update-iter", update_iter_);
}

namespace {

constexpr const char* CONTENT_STAMP_KEY = "content_stamp";
// The moment from which the folders were last found as their rows (see
// SplitFilesCheck), in seconds as the file system keeps times. An index
// without it lists every folder; code that knows nothing of it leaves it.
constexpr const char* FOLDERS_LISTED_KEY = "folders_listed_at";

}  // namespace

void Index::renew_content_stamp() {
    // One stamp per transaction: a commit is what makes changes count.
    if (stamp_renewed_at_ == db_->commit_count() && db_->in_transaction()) return;
    set_property(CONTENT_STAMP_KEY, std::to_string(g_get_real_time()) + "-" + std::to_string(++stamps_made_));
    stamp_renewed_at_ = db_->commit_count();
}

std::optional<std::string> Index::content_stamp() const { return get_property(CONTENT_STAMP_KEY); }

bool Index::follows_content(const std::string& key) const { return quenzo::follows_content(*db_, key); }

bool follows_content(sqlite::Database& db, const std::string& key) {
    return read_index_property(db, key) == read_index_property(db, CONTENT_STAMP_KEY);
}

void record_content_followed(sqlite::Database& db, const std::string& key) {
    const std::optional<std::string> stamp = read_index_property(db, CONTENT_STAMP_KEY);
    if (read_index_property(db, key) == stamp) return;
    if (stamp)
        db.execute("INSERT OR REPLACE INTO quenzo_index(key, value) VALUES (?, ?)", key, *stamp);
    else
        db.execute("DELETE FROM quenzo_index WHERE key = ?", key);
}

std::optional<std::string> Index::get_property(const std::string& key) const { return read_index_property(*db_, key); }

std::optional<std::string> read_index_property(sqlite::Database& db, const std::string& key) {
    return db.query_value<std::string>("SELECT value FROM quenzo_index WHERE key = ?", key);
}

void Index::set_property(const std::string& key, const std::optional<std::string>& value) {
    if (value)
        db_->execute("INSERT OR REPLACE INTO quenzo_index(key, value) VALUES (?, ?)", key, *value);
    else
        db_->execute("DELETE FROM quenzo_index WHERE key = ?", key);
}

void Index::run_unattended() {
    unattended_ = true;
    if (db_) db_->set_commit_interval(UNATTENDED_COMMIT_INTERVAL);
    if (update_iter_) update_iter_->pages().set_read_ahead(read_ahead_workers());
}

void Index::flush() {
    index_log.info("Flushing index");
    // Emptied and filled in one transaction: a process that reads beside
    // the rebuild (a search) finds every page, of the old index or of the
    // new one, never an empty or half-built index. The write lock is held
    // through the whole rebuild: a process that writes waits for it, and
    // so does one that reads once the new index outgrew the cache; past
    // sqlite::BUSY_TIMEOUT they give up as busy, with nothing lost.
    rebuilding_ = true;
    db_->hold_commits(true);
    try {
        run_recovering([this] { reinitialise(); });
    } catch (...) {
        rebuilding_ = false;
        db_->hold_commits(false);
        throw;
    }
}

void Index::resume_rebuild() {
    if (!rebuilding_ || db_->in_transaction()) return;
    db_->hold_commits(true);
    reinitialise();
}

void Index::end_rebuild() {
    if (!rebuilding_) return;
    db_->hold_commits(false);
    db_->commit();
    rebuilding_ = false;
}

void Index::update() {
    retry_disk();
    run_recovering([this] {
        resume_rebuild();
        update_iter_->update();
        end_rebuild();
    });
}

Steps Index::update_steps() {
    retry_disk();
    return recovering_steps(
        [this] {
            resume_rebuild();
            return update_iter_->iter();
        },
        true);
}

void Index::check_and_update() {
    retry_disk();
    run_recovering([this] {
        resume_rebuild();
        update_iter_->check_and_update();
        end_rebuild();
    });
}

Steps Index::check_and_update_iter() {
    retry_disk();
    return recovering_steps(
        [this] {
            resume_rebuild();
            return update_iter_->check_and_update_iter();
        },
        true);
}

bool Index::start_split_check() {
    split_check_.reset();
    try {
        if (update_iter_ && update_iter_->is_uptodate()) {
            std::optional<double> listed_at;
            if (const auto kept = get_property(FOLDERS_LISTED_KEY)) {
                double value = 0;
                const auto [end, error] = std::from_chars(kept->data(), kept->data() + kept->size(), value);
                if (error == std::errc() && end == kept->data() + kept->size()) listed_at = value;
            }
            split_check_ = checker_->split_check(listed_at);
            if (split_check_ && split_check_->listed_at()) {
                char text[32];
                const auto [end, error] = std::to_chars(std::begin(text), std::end(text), *split_check_->listed_at());
                // Only a saving for the next check: not worth waiting for
                // another process that holds the index.
                db_->set_busy_timeout(std::chrono::milliseconds(0));
                try {
                    if (error == std::errc()) set_property(FOLDERS_LISTED_KEY, std::string(text, end));
                } catch (const sqlite::DatabaseError&) {
                }
                apply_busy_timeout();
            }
        }
    } catch (const sqlite::DatabaseError&) {
        // Damage or a busy index: the whole check deals with it.
    }
    if (!split_check_) {
        check_and_update();
        return false;
    }
    // As the whole check would: what the opening left open ends here, so
    // that no lock on the index is held while the readers read and the
    // results are written out.
    run_recovering([this] { db_->commit(); });
    return true;
}

bool Index::end_split_check() {
    const std::shared_ptr<SplitFilesCheck> check = std::move(split_check_);
    split_check_.reset();
    if (!check || check->finish()) return true;
    check_and_update();
    return false;
}

void Index::flag_reindex() {
    run_recovering([this] {
        db_->execute(
            "UPDATE files SET index_status = ? WHERE id IN (SELECT source_file FROM pages WHERE source_file IS NOT "
            "NULL)",
            STATUS_NEED_UPDATE);
    });
    emit("reindex-flagged");
}

void Index::after_change() { after_change_iter().run_to_end(); }

Steps Index::after_change_iter() {
    // The chain stays alive while its steps run.
    const IndexUpdateIterPtr chain = update_iter_;
    auto partial = chain->partial_update_iter();
    while (auto step = partial.next()) co_yield std::move(*step);
    db_->commit();
    announce_change();
}

void Index::announce_change() {
    note_writes_committed();
    if (batch_depth_ > 0)
        batch_changed_ = true;
    else
        emit("changed");
}

void Index::after_rows_changed() {
    if (batch_depth_ > 0)
        batch_rows_ = true;
    else
        after_change();
}

void Index::begin_batch() {
    if (batch_depth_++ > 0) return;
    batch_changed_ = batch_rows_ = false;
    // The chain the batch began on hears its end, also when a rebuild made
    // another one meanwhile.
    batch_chain_ = update_iter_;
    if (batch_chain_) batch_chain_->emit("pass-started");
}

void Index::flush_batch() {
    // A failure is met and told as by every other write (write_failure(),
    // a remake); the rows it took back are the next check's.
    if (std::exchange(batch_rows_, false)) run_recovering([this] { after_change(); }, false);
}

Steps Index::flush_batch_iter() {
    if (std::exchange(batch_rows_, false)) return recovering_steps([this] { return after_change_iter(); }, false);
    return Steps();
}

void Index::end_batch() {
    if (batch_depth_ == 0 || --batch_depth_ > 0) return;
    std::exception_ptr failure;
    try {
        flush_batch();
    } catch (...) {
        failure = std::current_exception();
    }
    if (auto chain = std::exchange(batch_chain_, nullptr)) chain->emit("pass-ended");
    if (std::exchange(batch_changed_, false)) emit("changed");
    if (failure) std::rethrow_exception(failure);
}

IndexBatch::IndexBatch(std::shared_ptr<Index> index) : index_(std::move(index)) {
    if (index_) index_->begin_batch();
}

IndexBatch::~IndexBatch() {
    if (!index_) return;
    try {
        index_->end_batch();
    } catch (...) {
        exception_handler("Exception at the end of an index batch");
    }
}

void Index::update_file(const FSObjectBase& file, std::shared_ptr<const PageIndexContent> content) {
    // A new index takes the file with the pass it waits for.
    run_recovering(
        [&] {
            if (update_rows(file, content)) after_rows_changed();
        },
        false);
}

Steps Index::update_file_iter(FSObjectPtr file, std::shared_ptr<const PageIndexContent> content) {
    return recovering_steps([this, file, content] { return update_file_steps(file, content); }, false);
}

Steps Index::update_file_steps(FSObjectPtr file, std::shared_ptr<const PageIndexContent> content) {
    if (!update_rows(*file, content)) co_return;
    co_yield StepProgress(file->path());
    auto rest = after_change_iter();
    while (auto step = rest.next()) co_yield std::move(*step);
}

bool Index::update_rows(const FSObjectBase& file, const std::shared_ptr<const PageIndexContent>& content) {
    const auto* folder = dynamic_cast<const Folder*>(&file);
    const auto* plain = dynamic_cast<const File*>(&file);
    if (!folder) folder = fs_cast<Folder>(file);
    if (!plain) plain = fs_cast<File>(file);
    if (!folder && !plain) throw std::invalid_argument(format("Not a file or folder: %s", file.path()));
    if (!file.exists()) return remove_rows(file);
    db_->begin_write();
    FilesIndexer& files = update_iter_->files();
    const std::string path = index_files::relative_path(file, *layout_->root());
    auto row = files.get_row(path);
    if (folder) {
        if (row)
            files.update_folder(row->id, *folder);
        else
            files.interactive_add_folder(*folder);
    } else {
        PagesIndexer& pages = update_iter_->pages();
        if (content) pages.offer_content(path, content);
        try {
            if (row)
                files.update_file(row->id, *plain);
            else
                files.interactive_add_file(*plain);
        } catch (...) {
            pages.offer_content({}, nullptr);
            throw;
        }
        // Not taken (the file's time differs): it was read instead.
        pages.offer_content({}, nullptr);
    }
    return true;
}

void Index::remove_file(const FSObjectBase& file) {
    run_recovering(
        [&] {
            if (remove_rows(file)) after_rows_changed();
        },
        false);
}

bool Index::remove_rows(const FSObjectBase& file) {
    const bool is_folder = fs_isinstance<Folder>(file);
    if (!is_folder && !fs_isinstance<File>(file))
        throw std::invalid_argument(format("Not a file or folder: %s", file.path()));
    db_->begin_write();
    FilesIndexer& files = update_iter_->files();
    auto row = files.get_row(index_files::relative_path(file, *layout_->root()));
    if (!row) return false;
    if (is_folder)
        files.delete_folder(row->id);
    else
        files.delete_file(row->id);
    return true;
}

void Index::file_moved(const FSObjectBase& oldfile, const FSObjectBase& newfile) {
    remove_file(oldfile);
    update_file(newfile);
}

void Index::touch_current_page_placeholder(const Path& path) {
    // Only what the page index shows of the page open: a page opens also
    // while the index cannot be written (write_failure() tells).
    try {
        run_recovering([&] { touch_placeholder(path); });
    } catch (...) {
        if (!is_unwritable_index(std::current_exception())) throw;
        index_log.debug("Current page not marked in the index: %s", path.name());
    }
}

void Index::touch_placeholder(const Path& path) {
    db_->begin_write();
    db_->execute("DELETE FROM links WHERE source = ?", ROOT_ID);
    update_iter_->links().update();
    PagesIndexer& pages = update_iter_->pages();
    if (!pages.get_row(path.name())) {
        std::int64_t id = pages.insert_link_placeholder(path);
        db_->execute("INSERT INTO links(source, target, rel, names, needscheck) VALUES (?, ?, ?, ?, 0)", ROOT_ID, id,
                     HREF_REL_ABSOLUTE, path.name());
    }
    db_->commit();
    // Opening a page in the middle of a batch (the renamed page, shown
    // under its new name while the links to it are rewritten) tells the
    // followers with the rest, at the end.
    announce_change();
}

void Index::check_async(NotebookOperationSlot& notebook, const std::vector<Path>& paths, bool recursive) {
    // Set first: the write that goes through after a failure to write
    // starts the check of the whole notebook with it.
    background_check_->set_callback([this, &notebook] { on_out_of_date(notebook); });
    // Queued rows are marked in the table: a write, which a page opened
    // while the index cannot be written does without.
    try {
        run_recovering([&] {
            for (const Path& path : paths) {
                auto [file, folder] = layout_->map_page(path);
                checker_->queue_check(file.get(), recursive);
                checker_->queue_check(folder.get(), recursive);
            }
        });
    } catch (...) {
        if (!is_unwritable_index(std::current_exception())) throw;
        index_log.debug("Check not queued: the index cannot be written");
        return;
    }
    background_check_->start();
}

void Index::start_background_check(NotebookOperationSlot& notebook) { check_async(notebook, {ROOT_PATH}, true); }

void Index::stop_background_check() { background_check_->stop(); }

void Index::on_out_of_date(NotebookOperationSlot& notebook) {
    // The update would fail as the last write did; the first write that
    // goes through again starts the check anew.
    if (write_failure_) return;
    auto operation = std::make_shared<IndexUpdateOperation>(notebook, *this);
    std::weak_ptr<bool> alive = alive_;
    auto restart = [this, alive] {
        if (auto token = alive.lock(); token && *token) background_check_->start();
    };
    operation->connect("finished", restart);
    if (auto running = ongoing_operation(notebook)) {
        // One operation per notebook: check again once that one is done.
        running->connect("finished", restart);
    } else {
        operation->run_on_idle();
    }
}

bool is_unwritable_index(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const IndexBusyError&) {
        return true;
    } catch (const sqlite::DatabaseError& error) {
        return sqlite::is_write_failure(error);
    } catch (...) {
        return false;
    }
}

bool write_index_if_writable(const std::function<void()>& write) {
    try {
        write();
    } catch (...) {
        if (!is_unwritable_index(std::current_exception())) throw;
        // Told once by the index itself ("writable-changed").
        index_log.debug("Index left to catch up: %s", get_error_msg(std::current_exception()).message);
        return false;
    }
    return true;
}

std::shared_ptr<Index> open_read_only_index(const FilePath& dbpath, std::shared_ptr<FilesLayout> layout) {
    return std::make_shared<Index>(dbpath, std::move(layout), Index::ReadOnly{});
}

void install_index_opener() {
    set_index_opener([](const FilePath& dbpath, std::shared_ptr<FilesLayout> layout) {
        return std::make_shared<Index>(dbpath, std::move(layout));
    });
}

// --- Operations ------------------------------------------------------------------------------------

IndexUpdateOperation::IndexUpdateOperation(NotebookOperationSlot& notebook, Index& index)
    : NotebookOperation(notebook, tr("Updating index"), index.update_steps()) {}

IndexUpdateOperation::IndexUpdateOperation(NotebookOperationSlot& notebook, Steps steps)
    : NotebookOperation(notebook, tr("Updating index"), std::move(steps)) {}

IndexCheckAndUpdateOperation::IndexCheckAndUpdateOperation(NotebookOperationSlot& notebook, Index& index)
    : IndexUpdateOperation(notebook, index.check_and_update_iter()) {}

}  // namespace quenzo
