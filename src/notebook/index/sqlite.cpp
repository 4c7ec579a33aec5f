#include "notebook/index/sqlite.h"

#include <algorithm>
#include <stdexcept>

#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"

namespace quenzo::sqlite {

namespace {

const Logger sqlite_log("quenzo.notebook.index");

bool is_damage_code(int code) {
    return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB || code == SQLITE_READONLY_DBMOVED;
}

bool is_write_failure_code(int code) {
    switch (code & 0xff) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM: return true;
    case SQLITE_READONLY: return code != SQLITE_READONLY_DBMOVED;
    default: return false;
    }
}

bool is_busy_code(int code) { return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED; }

// What a failure of the engine means to the user of a notebook, and what
// to do about it: the engine's own words name its internals ("no such
// table: files", "disk I/O error") and tell nobody what happened to
// their notes.
struct Words {
    std::string msg;
    std::string description;
};

Words words_for(int code, const std::string& path) {
    const std::string where = path.empty() || path == ":memory:" ? std::string() : "\n\n" + format(tr("Index file: %s"), path);
    const std::string kept =
        tr("Pages are still saved to their files; the index catches up with them once it can be written again.");
    if (is_damage_code(code))
        return {tr("The index of this notebook is damaged"),
                tr("It is made anew from the page files by Tools > Check and Update Index, or by the command "
                   "\"quenzo --index NOTEBOOK\".") +
                    where};
    if (is_busy_code(code))
        return {tr("Another program is writing the index of this notebook"),
                tr("Try again when it is done; nothing was lost.") + where};
    switch (code & 0xff) {
    case SQLITE_FULL:
        return {tr("The index of this notebook cannot be written: the disk is full"),
                tr("Free some space on the disk that holds it.") + " " + kept + where};
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
        return {tr("The index of this notebook cannot be written: its file or folder is read-only"),
                tr("Make them writable for you again.") + " " + kept + where};
    case SQLITE_IOERR:
        return {tr("The index of this notebook cannot be written: the disk reported an error"),
                tr("Check the disk that holds it.") + " " + kept + where};
    case SQLITE_NOMEM:
        return {tr("Not enough memory for the index of this notebook"), tr("Close other programs and try again.")};
    case SQLITE_INTERRUPT: return {tr("The work on the index of this notebook was stopped"), {}};
    default:
        return {tr("The index of this notebook could not be used"),
                tr("Make it anew from the page files with the command \"quenzo --index --flush NOTEBOOK\".") +
                    where};
    }
}

}  // namespace

DatabaseError::DatabaseError(std::string engine_message, int code, const std::string& path)
    : Error(words_for(code, path).msg, words_for(code, path).description),
      code_(code),
      engine_message_(std::move(engine_message)) {}

void throw_error(int code, const std::string& message, const std::string& path) {
    switch (code & 0xff) {
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH: throw IntegrityError(message, code, path);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
    case SQLITE_MISUSE:
    case SQLITE_INTERNAL: throw DatabaseError(message, code, path);
    default: throw OperationalError(message, code, path);
    }
}

bool is_damage(const DatabaseError& error) { return is_damage_code(error.code()); }

bool is_busy(const DatabaseError& error) { return is_busy_code(error.code()); }

bool is_write_failure(const DatabaseError& error) { return is_write_failure_code(error.code()); }

bool is_file_failure(const DatabaseError& error) {
    return is_damage(error) || is_busy(error) || is_write_failure(error);
}

std::string quote_identifier(std::string_view name) { return "\"" + replace_all(name, "\"", "\"\"") + "\""; }

std::string escape_like(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// --- Row -----------------------------------------------------------------------

const Cell& Row::operator[](std::string_view name) const {
    for (std::size_t i = 0; i < names_->size(); ++i)
        if ((*names_)[i] == name) return cells_.at(i);
    throw std::out_of_range(format("No column named %s", name));
}

// --- Statement -------------------------------------------------------------------

struct Statement::Slot {
    std::string sql;
    sqlite3_stmt* stmt = nullptr;
    bool in_use = false;
    bool writes = false;
    std::shared_ptr<const std::vector<std::string>> names;

    ~Slot() { sqlite3_finalize(stmt); }
};

Statement::Statement(Database& db, std::shared_ptr<Slot> slot) : db_(&db), slot_(std::move(slot)) {}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), slot_(std::move(other.slot_)), started_(other.started_), borrowed_(other.borrowed_) {}

Statement::~Statement() {
    if (slot_) db_->release(slot_);
}

void Statement::bind_null(int index) {
    int rc = sqlite3_bind_null(slot_->stmt, index);
    if (rc != SQLITE_OK) db_->fail_last(rc);
}

void Statement::bind_int(int index, std::int64_t value) {
    int rc = sqlite3_bind_int64(slot_->stmt, index, value);
    if (rc != SQLITE_OK) db_->fail_last(rc);
}

void Statement::bind_double(int index, double value) {
    int rc = sqlite3_bind_double(slot_->stmt, index, value);
    if (rc != SQLITE_OK) db_->fail_last(rc);
}

void Statement::bind_text(int index, std::string_view value) {
    int rc = sqlite3_bind_text64(slot_->stmt, index, value.data(), value.size(),
                                 borrowed_ ? SQLITE_STATIC : SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) db_->fail_last(rc);
}

bool Statement::step() {
    if (!started_) {
        if (slot_->writes)
            db_->before_write();
        else if (!db_->in_transaction())
            db_->check_file_in_place();
        started_ = true;
    }
    int rc = sqlite3_step(slot_->stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The error of the step is that of the statement; reset hands it over
    // with its extended code.
    sqlite3_reset(slot_->stmt);
    db_->fail_last(rc);
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    sqlite3_reset(slot_->stmt);
    sqlite3_clear_bindings(slot_->stmt);
    started_ = false;
}

int Statement::column_count() const { return sqlite3_column_count(slot_->stmt); }

std::string Statement::column_name(int column) const {
    const char* name = sqlite3_column_name(slot_->stmt, column);
    return name ? name : "";
}

const std::shared_ptr<const std::vector<std::string>>& Statement::names() const {
    if (!slot_->names) {
        auto names = std::make_shared<std::vector<std::string>>();
        for (int i = 0; i < column_count(); ++i) names->push_back(column_name(i));
        slot_->names = std::move(names);
    }
    return slot_->names;
}

int Statement::column_index(std::string_view name) const {
    const auto& names = *this->names();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    throw std::out_of_range(format("No column named %s in: %s", name, slot_->sql));
}

bool Statement::is_null(int column) const { return sqlite3_column_type(slot_->stmt, column) == SQLITE_NULL; }

std::int64_t Statement::get_int(int column) const { return sqlite3_column_int64(slot_->stmt, column); }

double Statement::get_double(int column) const { return sqlite3_column_double(slot_->stmt, column); }

std::string Statement::get_text(int column) const { return std::string(get_text_view(column)); }

std::string_view Statement::get_text_view(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(slot_->stmt, column));
    if (!text) return {};
    return std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(slot_->stmt, column)));
}

Cell Statement::get_cell(int column) const {
    switch (sqlite3_column_type(slot_->stmt, column)) {
    case SQLITE_INTEGER: return get_int(column);
    case SQLITE_FLOAT: return get_double(column);
    case SQLITE_NULL: return nullptr;
    default: return get_text(column);
    }
}

Row Statement::row() const {
    std::vector<Cell> cells;
    cells.reserve(names()->size());
    for (int i = 0; i < column_count(); ++i) cells.push_back(get_cell(i));
    return Row(names(), std::move(cells));
}

// --- Database --------------------------------------------------------------------

Database::Database(const std::string& path, Access access) : access_(access) { open(path); }

Database::~Database() { close(); }

void Database::open(const std::string& path) {
    // The engine's memory statistics take a process-wide lock on every
    // allocation, and nothing here reads them. Only possible before the
    // engine's first use; later calls are refused and change nothing.
    static const bool no_memory_statistics [[maybe_unused]] = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    path_ = path;
    sqlite3* handle = open_handle(path);
    const std::lock_guard lock(handle_mutex_);
    db_ = handle;
    const bool on_disk = path != ":memory:" && !path.empty() && !path.starts_with("file:");
    // A reader beside the writer follows the file at the path: the writer
    // decides when the file is made anew.
    watch_file_ = access_ == Access::ReadWrite && on_disk;
    follows_path_ = access_ == Access::ReadOnly && on_disk;
}

sqlite3* Database::open_handle(const std::string& path) {
    // A connection is used by one thread at a time (the main thread), so
    // it needs no lock of its own: without one, reading a large table is
    // spared a lock and an unlock for every step and every column.
    const int mode = access_ == Access::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &handle, mode | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
        sqlite3_close(handle);
        throw_error(rc, message, path);
    }
    sqlite3_extended_result_codes(handle, 1);
    ++opened_;
    sqlite3_update_hook(
        handle,
        [](void* data, int, const char*, const char* table, sqlite3_int64) {
            auto* self = static_cast<Database*>(data);
            ++self->hooked_writes_;
            for (auto& [name, writes] : self->table_writes_)
                if (name == table) ++writes;
        },
        this);
    // Another process on the same index (a command beside the editor)
    // holds it for a moment at each commit: waited for, not failed.
    sqlite3_busy_timeout(handle, static_cast<int>(busy_timeout_.count()));
    // Never mapped (see the header), whatever the engine was built to do:
    // each page comes through a read call, which the system's file cache
    // serves.
    sqlite3_exec(handle, "PRAGMA mmap_size=0", nullptr, nullptr, nullptr);
    for (const std::string& setting : pragmas_)
        sqlite3_exec(handle, ("PRAGMA " + setting).c_str(), nullptr, nullptr, nullptr);
    return handle;
}

bool Database::file_moved() const {
    int moved = 0;
    return (watch_file_ || follows_path_) &&
           sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved;
}

void Database::follow_path() {
    if (!file_moved()) return;
    sqlite3* handle = nullptr;
    try {
        handle = open_handle(path_);
    } catch (const DatabaseError& error) {
        // Nothing there yet: the file it has serves until there is.
        sqlite_log.debug("Reader stays on its file, none at %s: %s", path_, error.engine_message());
        return;
    }
    sqlite_log.debug("Reader follows a new file at %s", path_);
    cache_.clear();
    const std::lock_guard lock(handle_mutex_);
    sqlite3_close(std::exchange(db_, handle));
}

void Database::set_pragma(const std::string& setting) {
    execute("PRAGMA " + setting);
    pragmas_.push_back(setting);
}

namespace {

// The engine's words for a statement that names a table or column the
// file does not hold (also one prepared before another connection dropped
// it).
bool names_missing_part(int code, std::string_view message) {
    return code == SQLITE_ERROR && (message.starts_with("no such table") || message.starts_with("no such column"));
}

}  // namespace

void Database::fail(int code, const std::string& message) const {
    // A reader on a file that left its path reads what is no longer the
    // index: its next statement reads the file there.
    if (follows_path_ && (is_damage_code(code) || names_missing_part(code, message)) && file_moved()) {
        sqlite_log.debug("Failure on a file that left %s (%d): %s", path_, code, message);
        throw_error(code, message, path_);
    }
    if (schema_check_ && !checking_schema_ && names_missing_part(code, message)) {
        checking_schema_ = true;
        const bool intact = schema_check_();
        checking_schema_ = false;
        // Tables gone from under the connection: the file lost what made
        // it this owner's, as a damaged one did.
        if (!intact) code = SQLITE_CORRUPT;
    }
    // What the user reads is in words of the program; the engine's own
    // words are kept here, for whoever reads the log.
    sqlite_log.debug("Database failure (%d) on %s: %s", code, path_, message);
    if (damage_listener_ && is_damage_code(code)) damage_listener_();
    throw_error(code, message, path_);
}

void Database::fail_last(int code) const { fail(code, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code)); }

void Database::check_file_in_place() const {
    // The engine keeps the file it opened, also once it is gone from its
    // path: reads go on finding the old rows and writes are lost with it.
    // The engine's own test compares the open file with the path's.
    if (watch_file_ && file_moved())
        fail(SQLITE_READONLY_DBMOVED, "the database file was removed or replaced while it was open");
}

void Database::interrupt() const {
    const std::lock_guard lock(handle_mutex_);
    if (db_) sqlite3_interrupt(db_);
}

void Database::set_busy_timeout(std::chrono::milliseconds timeout) {
    busy_timeout_ = timeout;
    sqlite3_busy_timeout(db_, static_cast<int>(timeout.count()));
}

void Database::close() {
    cache_.clear();
    if (db_ && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    const std::lock_guard lock(handle_mutex_);
    sqlite3_close(std::exchange(db_, nullptr));
}

void Database::reopen(const std::string& path) {
    for (const auto& [sql, slot] : cache_)
        if (slot->in_use) throw std::logic_error("Database reopened while a statement is in use: " + sql);
    close();
    open(path);
}

bool Database::readonly() const { return sqlite3_db_readonly(db_, "main") == 1; }

Statement Database::prepare(std::string_view sql) {
    if (follows_path_ && statements_in_use_ == 0 && !checking_schema_ && !in_transaction()) follow_path();
    auto range = cache_.equal_range(sql);
    for (auto it = range.first; it != range.second; ++it) {
        if (!it->second->in_use) {
            it->second->in_use = true;
            ++statements_in_use_;
            return Statement(*this, it->second);
        }
    }
    auto slot = std::make_shared<Statement::Slot>();
    slot->sql = std::string(sql);
    int rc = sqlite3_prepare_v3(db_, slot->sql.c_str(), static_cast<int>(slot->sql.size()), SQLITE_PREPARE_PERSISTENT,
                                &slot->stmt, nullptr);
    if (rc != SQLITE_OK) fail_last(rc);
    // Transaction statements and pragmas manage themselves; every other
    // statement that writes opens the transaction it belongs to.
    const std::string head = utf8_lower(slot->sql.substr(0, 8));
    slot->writes = !sqlite3_stmt_readonly(slot->stmt) && !head.starts_with("pragma") && !head.starts_with("begin") &&
                   !head.starts_with("commit") && !head.starts_with("rollback") && !head.starts_with("end");
    slot->in_use = true;
    ++statements_in_use_;
    cache_.emplace(slot->sql, slot);
    return Statement(*this, slot);
}

void Database::release(const std::shared_ptr<Statement::Slot>& slot) {
    sqlite3_reset(slot->stmt);
    sqlite3_clear_bindings(slot->stmt);
    if (std::exchange(slot->in_use, false)) --statements_in_use_;
}

void Database::exec_plain(const char* sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        fail(rc, text);
    }
}

void Database::execute_script(const std::string& sql) {
    before_write();
    exec_plain(sql.c_str());
}

void Database::copy_to(Database& target) {
    sqlite3_backup* backup = sqlite3_backup_init(target.db_, "main", db_, "main");
    if (!backup) target.fail_last(sqlite3_errcode(target.db_));
    const int rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) target.fail(rc, sqlite3_errstr(rc));
}

std::int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

int Database::changes() const { return sqlite3_changes(db_); }

Database::ChangeStamp Database::change_stamp() {
    // The pragma counts only the commits of others, the total only this
    // connection's own changes (kept even when rolled back, so rollbacks
    // are counted apart: a stamp may change without a change to the data,
    // never the other way round).
    // Within one transaction the commits of others stay unseen, so the
    // pragma is asked once in it.
    if (!in_transaction() || others_asked_in_ != transactions_) {
        others_ = query_value<std::int64_t>("PRAGMA data_version").value_or(0);
        others_asked_in_ = in_transaction() ? transactions_ : -1;
    }
    return {others_, sqlite3_total_changes64(db_), opened_, rollbacks_};
}

Database::ChangeStamp Database::table_stamp(std::string_view table) {
    ChangeStamp stamp = change_stamp();
    auto counted = std::find_if(table_writes_.begin(), table_writes_.end(),
                                [table](const auto& entry) { return entry.first == table; });
    if (counted == table_writes_.end()) counted = table_writes_.emplace(table_writes_.end(), table, 0);
    stamp.unseen = stamp.own - hooked_writes_;
    stamp.own = counted->second;
    return stamp;
}

bool Database::in_transaction() const { return !sqlite3_get_autocommit(db_); }

void Database::before_write() {
    begin_write();
    wrote_ = true;
}

void Database::begin() {
    if (in_transaction()) return;
    check_file_in_place();
    exec_plain("BEGIN");
    ++transactions_;
    transaction_start_ = std::chrono::steady_clock::now();
}

void Database::begin_write() {
    if (in_transaction()) return;
    // The write lock from the start: a transaction that first reads and
    // then asks for the lock finds it taken by another process that waits
    // for this one's read to end, and one of the two must give up at once.
    check_file_in_place();
    exec_plain("BEGIN IMMEDIATE");
    ++transactions_;
    transaction_start_ = std::chrono::steady_clock::now();
}

void Database::commit() {
    if (!in_transaction() || commits_held_) return;
    exec_plain("COMMIT");
    // A transaction that only read (or only held the write lock) wrote
    // nothing to commit.
    if (std::exchange(wrote_, false)) ++commit_count_;
}

void Database::rollback() {
    wrote_ = false;
    ++rollbacks_;
    if (in_transaction()) exec_plain("ROLLBACK");
}

void Database::checkpoint() {
    if (!in_transaction()) return;
    if (std::chrono::steady_clock::now() - transaction_start_ >= commit_interval_) commit();
}

Transaction::~Transaction() {
    if (done_) return;
    try {
        db_.rollback();
    } catch (...) {  // NOLINT: a destructor must not throw; the engine rolls back on close anyway
    }
}

void Transaction::commit() {
    db_.commit();
    done_ = true;
}

}  // namespace quenzo::sqlite
