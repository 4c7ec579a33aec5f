#pragma once
// The program's one wrapper of the SQLite 3 C API: a connection, prepared
// statements with bound parameters, row access by column name and by
// position, and transactions.
//
// Values always travel as bound parameters, never inside the SQL text:
//
//   sqlite::Database db(":memory:");
//   db.execute("CREATE TABLE t (name TEXT, n INTEGER)");
//   db.execute("INSERT INTO t VALUES (?, ?)", name, 3);
//   auto stmt = db.prepare("SELECT name, n FROM t WHERE n > ?");
//   stmt.bind_all(1);
//   while (stmt.step()) use(stmt.get<std::string>("name"), stmt.get<int64_t>(1));
//
// Transactions work as in most database bindings: the first statement that
// writes opens one, and it stays open until commit() (or rollback()), so
// that a series of writes costs one sync; such a transaction takes the
// write lock when it begins (begin_write), so that what it reads stays true
// until it commits, whatever other processes using the same file do.
// Uncommitted changes are visible to every statement of the connection.
// `checkpoint()` is a soft commit for long runs of small steps: it commits
// only when the open transaction is older than the commit interval, which
// keeps a crash from losing more than that much work without paying a
// commit per step.
//
// A connection belongs to the thread that opened it. Where another
// connection (another process) holds the file, a statement waits for it up
// to BUSY_TIMEOUT before it fails as is_busy().
//
// A connection that writes a file fails as is_damage() when the file was
// removed from its path or replaced there (by a sync tool, another
// program): the engine would go on with the file it opened, and what it
// wrote would be lost with it. This is found at the start of each
// transaction and of each statement outside one. A connection that only
// reads follows the path instead: before a statement begins while none of
// its own is under way, it opens the file found there when that is
// another (the writer made the file anew), and damage met on a file that
// left the path is no damage of the file it reads from then on.
//
// No connection maps its file into memory: another program may shorten
// the file at any time (a sync tool, `: > index.db`), and a read of a
// mapped page that is no longer in the file kills the process with
// SIGBUS, where a read call only comes back short.

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"

namespace quenzo::sqlite {

// Every failure reported by the engine. Damaged files and files that are
// no database at all come as this base class.
//
// What the user reads (msg(), description()) says in words what failed
// with the index and what to do, whoever shows it (a dialog, a command's
// standard error); the engine's own words ("database or disk is full",
// "no such table: files") are kept for the log (engine_message(); the
// connection logs them at debug level as they come).
class DatabaseError : public Error {
public:
    // `engine_message`: the engine's words; `path`: the database file,
    // named in the description when known.
    DatabaseError(std::string engine_message, int code, const std::string& path = {});
    // The engine's extended result code.
    int code() const noexcept { return code_; }
    const std::string& engine_message() const noexcept { return engine_message_; }
    const char* class_name() const noexcept override { return "DatabaseError"; }

private:
    int code_;
    std::string engine_message_;
};

// Failures of the operation rather than the data: a missing table, a
// locked or unreadable file, a syntax error.
class OperationalError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
    const char* class_name() const noexcept override { return "OperationalError"; }
};

// Whether a failure says that the file's content is damaged ("database
// disk image is malformed"), is no database at all, or that the file the
// connection opened is no longer at its path (removed, or replaced by
// another file): what the connection reads and writes then is lost.
bool is_damage(const DatabaseError& error);
// Whether another connection (another process) held the database longer
// than the busy time-out ("database is locked"): nothing wrong with the
// file, only not now.
bool is_busy(const DatabaseError& error);
// Whether the file cannot be written at all for now: a full disk, a file
// or folder without write access, a failing disk. Nothing wrong with what
// it holds; reading goes on.
bool is_write_failure(const DatabaseError& error);
// Whether the failure concerns the whole file rather than the statement
// or the row at hand (damage, busy or a write failure).
bool is_file_failure(const DatabaseError& error);

// A constraint refused the change (UNIQUE, CHECK, NOT NULL).
class IntegrityError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
    const char* class_name() const noexcept override { return "IntegrityError"; }
};

// Throws the error class that fits the result code.
[[noreturn]] void throw_error(int code, const std::string& message, const std::string& path = {});

// A column value as stored.
using Cell = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

// A text quoted as an SQL identifier ("name" with inner quotes doubled),
// for the rare statements that must name a table read from the catalogue.
std::string quote_identifier(std::string_view name);
// A text with the LIKE wildcards "%" and "_" and the escape character "\"
// escaped, for patterns written with ESCAPE '\'.
std::string escape_like(std::string_view text);

class Database;

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
}  // namespace detail

// A row copied out of a statement, with access by name and by position.
class Row {
public:
    Row(std::shared_ptr<const std::vector<std::string>> names, std::vector<Cell> cells)
        : names_(std::move(names)), cells_(std::move(cells)) {}

    std::size_t size() const { return cells_.size(); }
    const Cell& operator[](std::size_t i) const { return cells_.at(i); }
    // std::out_of_range for an unknown name.
    const Cell& operator[](std::string_view name) const;
    const std::vector<std::string>& names() const { return *names_; }

private:
    std::shared_ptr<const std::vector<std::string>> names_;
    std::vector<Cell> cells_;
};

// A prepared statement borrowed from its connection's cache; it goes back
// (reset, bindings cleared) when this handle dies. The connection must
// outlive it.
class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1. Integers, floating-point numbers,
    // texts, bool, nullptr / nullopt (NULL) and optionals of these.
    template <class T>
    Statement& bind(int index, const T& value) {
        if constexpr (std::is_same_v<T, std::nullptr_t> || std::is_same_v<T, std::nullopt_t>) {
            bind_null(index);
        } else if constexpr (detail::is_optional<T>::value) {
            if (value)
                bind(index, *value);
            else
                bind_null(index);
        } else if constexpr (std::is_same_v<T, bool>) {
            bind_int(index, value ? 1 : 0);
        } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
            bind_int(index, static_cast<std::int64_t>(value));
        } else if constexpr (std::is_floating_point_v<T>) {
            bind_double(index, static_cast<double>(value));
        } else {
            bind_text(index, std::string_view(value));
        }
        return *this;
    }
    // Binds the values to parameters 1, 2, ... in order.
    template <class... A>
    Statement& bind_all(const A&... values) {
        int index = 0;
        (bind(++index, values), ...);
        return *this;
    }

    // Runs the statement up to its next row: true when there is one.
    // Failures throw the fitting DatabaseError.
    bool step();
    // Runs it to its end.
    void run();
    // Ready for another run with new bindings.
    void reset();

    int column_count() const;
    std::string column_name(int column) const;
    // Position of a column by name; std::out_of_range when there is none.
    int column_index(std::string_view name) const;

    bool is_null(int column) const;
    bool is_null(std::string_view name) const { return is_null(column_index(name)); }
    // std::int64_t (and other integers), double, bool, std::string, or an
    // optional of these (empty for NULL). A NULL read as a plain value
    // gives 0 or "". A std::string_view is valid until the next step or
    // reset: for reading many rows without a copy of each text.
    template <class T>
    T get(int column) const {
        if constexpr (detail::is_optional<T>::value) {
            if (is_null(column)) return std::nullopt;
            return get<typename T::value_type>(column);
        } else if constexpr (std::is_same_v<T, std::string>) {
            return get_text(column);
        } else if constexpr (std::is_same_v<T, std::string_view>) {
            return get_text_view(column);
        } else if constexpr (std::is_same_v<T, bool>) {
            return get_int(column) != 0;
        } else if constexpr (std::is_integral_v<T>) {
            return static_cast<T>(get_int(column));
        } else if constexpr (std::is_floating_point_v<T>) {
            return static_cast<T>(get_double(column));
        } else {
            static_assert(std::is_same_v<T, Cell>, "unsupported column type");
            return get_cell(column);
        }
    }
    template <class T>
    T get(std::string_view name) const {
        return get<T>(column_index(name));
    }
    // The current row as a copy.
    Row row() const;

private:
    friend class Database;
    struct Slot;
    Statement(Database& db, std::shared_ptr<Slot> slot);

    void bind_null(int index);
    void bind_int(int index, std::int64_t value);
    void bind_double(int index, double value);
    void bind_text(int index, std::string_view value);
    std::int64_t get_int(int column) const;
    double get_double(int column) const;
    std::string get_text(int column) const;
    std::string_view get_text_view(int column) const;
    Cell get_cell(int column) const;
    const std::shared_ptr<const std::vector<std::string>>& names() const;

    Database* db_;
    std::shared_ptr<Slot> slot_;
    bool started_ = false;
    // Texts are bound without a copy: set by the calls that bind, run and
    // let go of a statement while the caller's values are alive.
    bool borrowed_ = false;
};

inline constexpr std::chrono::milliseconds BUSY_TIMEOUT{5000};

class Database {
public:
    enum class Access { ReadWrite, ReadOnly };

    // A file path or ":memory:". Opening a file that is damaged or no
    // database at all mostly succeeds here and fails at the first query.
    // ReadOnly: for a connection that only reads a file another one
    // writes (it is not made when missing).
    explicit Database(const std::string& path, Access access = Access::ReadWrite);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::string& path() const { return path_; }
    sqlite3* handle() const { return db_; }
    // Whether the engine opened the file without write access (a file or
    // folder without write permission, an immutable file).
    bool readonly() const;
    // Makes the statement running on this connection stop soon with an
    // OperationalError ("interrupted"). The one call that any thread may
    // make on a connection of another.
    void interrupt() const;
    // How long a statement waits for another connection's lock on the
    // file before it fails as busy (BUSY_TIMEOUT unless set).
    void set_busy_timeout(std::chrono::milliseconds timeout);
    // Runs the pragma ("cache_size=-8192") now and on every file this
    // object opens from now on (reopen(), a reader that follows its path).
    void set_pragma(const std::string& setting);
    // Closes the file and opens another on the same object, so that
    // everything holding this connection stays valid. No statement may be
    // in use; an open transaction is rolled back.
    void reopen(const std::string& path);
    // Counts the files opened on this object, for what must know that the
    // connection was made anew.
    long open_count() const { return opened_; }
    // Whether a statement is running or waits for its next step.
    bool statement_in_use() const { return statements_in_use_ > 0; }
    // Whether the file open is no longer the one at the path (removed,
    // or another file put there). False for ":memory:".
    bool file_moved() const;

    // Called with every damage failure (is_damage) of this connection
    // before it is thrown, whichever caller met it: the owner of a
    // connection that many readers share learns so of damage that a
    // reader met. It must not throw.
    void set_damage_listener(std::function<void()> listener) { damage_listener_ = std::move(listener); }
    // Asked when a statement fails for a table or a column that is not
    // there ("no such table"): whether the file still holds the tables its
    // owner made. When it does not (the file was emptied, or another
    // program dropped them), the failure counts as damage, and goes to the
    // damage listener like any other. It must not throw.
    void set_schema_check(std::function<bool()> intact) { schema_check_ = std::move(intact); }

    // A statement ready for binding, from the cache when one is free.
    Statement prepare(std::string_view sql);

    // One statement with its parameters, run to its end.
    template <class... A>
    void execute(std::string_view sql, const A&... values) {
        auto stmt = prepare(sql);
        stmt.borrowed_ = true;
        stmt.bind_all(values...);
        stmt.run();
    }
    // The first column of the first row, or nullopt when there is no row
    // (or the value is NULL).
    template <class T, class... A>
    std::optional<T> query_value(std::string_view sql, const A&... values) {
        auto stmt = prepare(sql);
        stmt.borrowed_ = true;
        stmt.bind_all(values...);
        if (!stmt.step() || stmt.is_null(0)) return std::nullopt;
        return stmt.get<T>(0);
    }
    // Every row, copied.
    template <class... A>
    std::vector<Row> query_rows(std::string_view sql, const A&... values) {
        auto stmt = prepare(sql);
        stmt.borrowed_ = true;
        stmt.bind_all(values...);
        std::vector<Row> rows;
        while (stmt.step()) rows.push_back(stmt.row());
        return rows;
    }
    // Statements without parameters, separated by ";".
    void execute_script(const std::string& sql);
    // Writes every table of this database into the file of `target` in
    // place of what it held, in one step (the engine's backup). A failure
    // to write there is target's, and leaves its file as it was.
    void copy_to(Database& target);

    std::int64_t last_insert_rowid() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    int changes() const;
    // Equal to an earlier stamp only when nothing this connection reads
    // changed in between: no write of its own, no commit of another
    // connection, no reopen. For what is worked out from the tables and
    // kept for later questions.
    struct ChangeStamp {
        std::int64_t others = 0;  // commits of other connections
        std::int64_t own = 0;     // rows this connection changed
        long opened = 0;
        // A rollback takes back rows that the count above kept.
        std::int64_t rollbacks = 0;
        // Of a table stamp: rows written that no table's count saw (the
        // engine empties a table at once without telling which rows).
        std::int64_t unseen = 0;

        bool operator==(const ChangeStamp&) const = default;
        // Whether the data can differ from what it was at `earlier` only by
        // this connection's own writes since: no commit of another
        // connection, no rollback, no reopen. For what follows those writes
        // one by one.
        bool only_own_writes_since(const ChangeStamp& earlier) const {
            return others == earlier.others && opened == earlier.opened && rollbacks == earlier.rollbacks;
        }
    };
    ChangeStamp change_stamp();
    // The same for one table: `own` counts only the rows this connection
    // inserted, updated or deleted in it, from the first call for it on.
    // For what is kept of one table while others are written.
    ChangeStamp table_stamp(std::string_view table);

    bool in_transaction() const;
    // Counts the transactions begun: with in_transaction(), names the open
    // one, for what is known only while it lasts (it may roll back).
    long transaction_number() const { return transactions_; }
    // Opens a transaction when none is open: for reading, it takes the
    // write lock only when it first writes.
    void begin();
    // Opens a transaction when none is open, with the write lock, which
    // other connections wait for (BUSY_TIMEOUT): what it reads stays true
    // until it commits. Every write without a transaction opens one so.
    void begin_write();
    void commit();
    void rollback();
    // Commits when the open transaction is older than the commit interval.
    void checkpoint();
    // Zero makes every checkpoint commit.
    void set_commit_interval(std::chrono::milliseconds interval) { commit_interval_ = interval; }
    std::chrono::milliseconds commit_interval() const { return commit_interval_; }
    // Number of commits of transactions that wrote, made so far (for
    // progress and tests).
    long commit_count() const { return commit_count_; }
    // While held, commit() and checkpoint() leave the open transaction
    // open: work done in many steps that each commit (an index emptied and
    // built anew) reaches other connections as one change, and they never
    // see it half done. The write lock stays taken all that while.
    void hold_commits(bool hold) { commits_held_ = hold; }

private:
    friend class Statement;
    void release(const std::shared_ptr<Statement::Slot>& slot);
    void before_write();
    void exec_plain(const char* sql);
    void open(const std::string& path);
    // The engine's connection to the file, set up as this object's; the
    // failure thrown when it cannot be opened.
    sqlite3* open_handle(const std::string& path);
    void close();
    // A reader whose file left the path opens the one there now, when
    // there is one: before a statement, with none of its own under way.
    void follow_path();
    // Throws the error that fits the code; damage is told to the listener
    // first.
    [[noreturn]] void fail(int code, const std::string& message) const;
    [[noreturn]] void fail_last(int code) const;
    // A file removed or replaced under the open connection fails as
    // damage, before the first statement that reads it after a pause: a
    // transaction's start, or a statement outside any.
    void check_file_in_place() const;

    std::string path_;
    Access access_ = Access::ReadWrite;
    sqlite3* db_ = nullptr;
    // Held while db_ is replaced or closed, and by interrupt(), which
    // another thread may call meanwhile.
    mutable std::mutex handle_mutex_;
    // Hashed rather than ordered: the statements of the index share long
    // leading column lists, which made every ordered lookup compare them.
    struct SqlHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view sql) const noexcept { return std::hash<std::string_view>{}(sql); }
    };
    std::unordered_multimap<std::string, std::shared_ptr<Statement::Slot>, SqlHash, std::equal_to<>> cache_;
    std::chrono::milliseconds commit_interval_{0};
    std::chrono::steady_clock::time_point transaction_start_;
    long commit_count_ = 0;
    long opened_ = 0;
    std::int64_t rollbacks_ = 0;
    // Row writes counted per table for table_stamp(), by the engine's
    // update hook; few tables, so a list.
    std::vector<std::pair<std::string, std::int64_t>> table_writes_;
    std::int64_t hooked_writes_ = 0;  // of every table
    // Transactions begun, and the one in which the commits of others were
    // last counted (-1: outside any).
    long transactions_ = 0;
    long others_asked_in_ = -1;
    std::int64_t others_ = 0;
    // A statement wrote in the open transaction.
    bool wrote_ = false;
    bool commits_held_ = false;
    // Whether check_file_in_place() looks at the file.
    bool watch_file_ = false;
    // Whether follow_path() does.
    bool follows_path_ = false;
    int statements_in_use_ = 0;
    std::chrono::milliseconds busy_timeout_ = BUSY_TIMEOUT;
    std::vector<std::string> pragmas_;
    std::function<void()> damage_listener_;
    std::function<bool()> schema_check_;
    // The check above runs statements of its own, which must not ask it again.
    mutable bool checking_schema_ = false;
};

// Commits at commit(); rolls back when left without one (a failure).
class Transaction {
public:
    explicit Transaction(Database& db) : db_(db) { db_.begin_write(); }
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Database& db_;
    bool done_ = false;
};

}  // namespace quenzo::sqlite
