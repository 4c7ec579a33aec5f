#pragma once
// The page history of one main window: the back-and-forward list of visited
// pages with a current position, and the recently visited pages without
// repeats, each entry with the last cursor position seen on its page.
//
// The window records every page it opens here and asks for Back, Forward,
// Child and the cursor to restore; the path bar shows the lists and redraws
// on "changed". The lists live in the "History" section of the notebook's
// state file (keys "list", "recent", "current"), kept in step with every
// change, so the window's next write of the state file stores them and a
// restart finds them. They follow moved pages and forget deleted pages in
// the recent list.
//
// Both lists may hold the very same entry objects (a new entry goes into
// both), so a cursor recorded through one shows in the other.
//
// Signal: "changed" (no arguments): the lists or the current position
// changed in a way that a view of them must show.
//
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/value.h"
#include "notebook/path.h"
#include "signals/signals.h"

namespace quenzo {

class ConfigDict;
class Notebook;
class SectionedConfigDict;

inline constexpr std::size_t MAX_HISTORY = 25;
inline constexpr std::size_t MAX_RECENT = 10;

// A history entry: a page name with the last cursor (character offset from
// the start of the page text) and scroll position seen there. is_first and
// is_last are set each time the entry is fetched by its position (see
// History::get_current), for the window's Back and Forward.
class HistoryPath : public Path {
public:
    explicit HistoryPath(std::string_view name, std::optional<std::int64_t> cursor = std::nullopt,
                         std::optional<std::int64_t> scroll = std::nullopt)
        : Path(name), cursor(cursor), scroll(scroll) {}

    std::optional<std::int64_t> cursor;
    std::optional<std::int64_t> scroll;
    bool is_first = false;
    bool is_last = false;
};

using HistoryPathPtr = std::shared_ptr<HistoryPath>;

// A path handed out from the recent list: opening it leaves that list as it
// is, so picking a recent page does not reorder the list it was picked from.
class RecentPath : public Path {
public:
    using Path::Path;
};

// Entries oldest first. Positions go by identity (the same entry object),
// since the list may hold a page more than once.
class HistoryList {
public:
    HistoryList() = default;
    // From a list of (name, cursor, scroll) triples; an item that cannot be
    // read is logged ("Could not parse history list:") and ends the list,
    // keeping the entries read before it.
    static HistoryList from_value(const Value& triples);
    // The triples as configuration value; written as compact JSON, e.g.
    // [["Caf\u00e9",null,null]].
    Value to_value() const;
    std::string to_json() const;

    std::vector<HistoryPathPtr>& entries() { return entries_; }
    const std::vector<HistoryPathPtr>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // The position of this very entry, or nullopt.
    std::optional<std::size_t> index_of(const HistoryPath* entry) const;

private:
    std::vector<HistoryPathPtr> entries_;
};

class History : public SignalEmitter, public ConnectorMixin {
    QUENZO_SIGNALS(History)
public:
    // With a state (the notebook's state file) the "History" section is read
    // and kept up to date; without one the history lives in memory only.
    explicit History(Notebook& notebook, SectionedConfigDict* state = nullptr);
    ~History() override;

    Notebook& notebook() const { return notebook_; }
    // The section that holds the lists (a private one without a state).
    const std::shared_ptr<ConfigDict>& uistate() const { return uistate_; }

    // Records a newly opened page. Opening the current page again changes
    // nothing; a RecentPath leaves the recent list alone.
    void append(const Path& path);
    void append(const RecentPath& path);

    // The current entry (null for an empty history), with is_first and
    // is_last set.
    HistoryPathPtr get_current();
    // Moves the current position to an entry of this history (the same
    // object; anything else is a programming fault, std::invalid_argument).
    // Back and Forward keep their entries.
    void set_current(const HistoryPathPtr& entry);
    HistoryPathPtr get_previous();
    HistoryPathPtr get_next();

    // A direct child of the path proposed from the lists, or nullopt.
    std::optional<Path> get_child(const Path& path) const;
    // The deepest visited page below the path, or nullopt.
    std::optional<Path> get_grandchild(const Path& path) const;

    // Records the last cursor and scroll position on every entry of the page.
    void set_state(const Path& path, std::optional<std::int64_t> cursor, std::optional<std::int64_t> scroll);
    // The last (cursor, scroll) recorded for the page, or (nullopt, nullopt).
    std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> get_state(const Path& path) const;

    // The history entries, latest first (they can go back to set_current).
    std::vector<HistoryPathPtr> get_history() const;
    // The recent pages, latest first.
    std::vector<RecentPath> get_recent() const;

    // The position of the current entry; -1 for an empty history.
    std::int64_t current_position() const { return current_; }

private:
    void append_entry(const Path& path, bool update_recent);
    // Makes the entry the most recent one; false when it was already.
    bool update_recent(const HistoryPathPtr& entry);
    HistoryPathPtr entry_at(std::int64_t position);
    void on_page_moved(const Path& oldpath, const Path& newpath);
    void on_page_deleted(const Path& path);
    // Puts the lists and the position into the state section.
    void store();

    Notebook& notebook_;
    std::shared_ptr<ConfigDict> uistate_;
    HistoryList history_;
    HistoryList recent_;
    std::int64_t current_ = -1;
};

}  // namespace quenzo
