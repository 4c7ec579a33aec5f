#pragma once
// What every part of the index shares: the indexer base that plugins
// derive from, the view base, and the index's errors.
//
// An indexer writes tables of the index database as a sequence of steps
// (update_iter) and tells whether it has work left (is_uptodate). Every
// indexer and view of one index works on that index's one connection, so
// readers see uncommitted changes of a running update.

#include "base/error.h"
#include "base/log.h"
#include "notebook/index/sqlite.h"
#include "notebook/steps.h"
#include "parse/assertion.h"
#include "signals/signals.h"

namespace quenzo {

// The log channel of the index, "quenzo.notebook.index". Normally it
// follows the process's log level; in verbose mode (the "--index" command)
// every record is printed and debug records show as INFO, so that the
// index's progress can be followed whatever level is chosen.
class IndexLogger {
public:
    static constexpr const char* NAME = "quenzo.notebook.index";

    template <typename... A>
    void debug(std::string_view fmt, const A&... a) const {
        emit(LogLevel::Debug, fmt, a...);
    }
    template <typename... A>
    void info(std::string_view fmt, const A&... a) const {
        emit(LogLevel::Info, fmt, a...);
    }
    template <typename... A>
    void warning(std::string_view fmt, const A&... a) const {
        emit(LogLevel::Warning, fmt, a...);
    }
    template <typename... A>
    void error(std::string_view fmt, const A&... a) const {
        emit(LogLevel::Error, fmt, a...);
    }

    static void set_verbose(bool verbose);
    static bool verbose();

private:
    template <typename... A>
    void emit(LogLevel level, std::string_view fmt, const A&... a) const {
        if (!verbose() && !log_enabled(level)) return;
        write(level, log_message(fmt, a...));
    }
    static void write(LogLevel level, std::string message);
};

// A page name or tag that was looked up is not in the index.
QUENZO_DECLARE_ERROR(IndexNotFoundError, Error, "");

// Another process held the index longer than its busy time-out, also
// when the work was tried again: nothing is wrong with the index.
QUENZO_DECLARE_ERROR(IndexBusyError, Error, "");

// A lookup that must succeed failed: the index contradicts itself (a
// fault of the index code or of a damaged database, never of the user).
class IndexConsistencyError : public AssertionError {
public:
    using AssertionError::AssertionError;
};

class IndexerBase : public SignalEmitter, public ConnectorMixin {
    QUENZO_SIGNALS(IndexerBase)
public:
    explicit IndexerBase(sqlite::Database& db) : db_(db) {}
    ~IndexerBase() override = default;

    sqlite::Database& db() const { return db_; }

    virtual bool is_uptodate() { return true; }
    // Runs update_iter() to its end.
    void update() { update_iter().run_to_end(); }
    // The indexer's own pending work as steps; empty unless overridden.
    virtual Steps update_iter() { return {}; }

protected:
    sqlite::Database& db_;
};

class Index;

// A read-only view on an index's tables. Views keep no rows, so they
// always answer from the current state.
class IndexView {
public:
    explicit IndexView(sqlite::Database& db) : db_(db) {}
    virtual ~IndexView() = default;

    sqlite::Database& db() const { return db_; }

protected:
    sqlite::Database& db_;
};

// A view on the connection of an index: new_from_index<PagesView>(index).
template <class View>
View new_from_index(const Index& index);

}  // namespace quenzo
