#pragma once
// What every part of the index shares: the indexer base that plugins
// derive from, the view base, and the index's errors.
//
// An indexer writes tables of the index database as a sequence of steps
// (update_iter) and tells whether it has work left (is_uptodate). Every
// indexer and view of one index works on that index's one connection, so
// readers see uncommitted changes of a running update.

#include "base/error.h"
#include "notebook/index/sqlite.h"
#include "notebook/steps.h"
#include "parse/assertion.h"
#include "signals/signals.h"

namespace quenzo {

// A page name or tag that was looked up is not in the index.
QUENZO_DECLARE_ERROR(IndexNotFoundError, Error, "");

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
