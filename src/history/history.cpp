/*
 * Keeps a browser-like trail of opened pages next to a list of recent pages, and saves both to a
 * configuration section. Opening a page cuts the trail after the current position and adds an
 * entry, while moving within the trail changes only the position and the recent order. The two
 * lists can share entry objects, so code that edits entries must allow for meeting one twice.
 * Changes end in a write to the section, and listeners are signalled only after that write. Page
 * moves and deletions arrive as notebook signals and are applied to the lists in place.
 */
#include "history/history.h"

#include <algorithm>
#include <stdexcept>

#include "base/log.h"
#include "config/configdict.h"
#include "config/definitions.h"
#include "notebook/notebook.h"

namespace quenzo {

namespace {

const Logger history_log("quenzo.history");

// Null becomes nullopt, so a missing cursor or scroll survives a round trip through int_or_null.
// Any other non-integer throws, which from_value catches.
std::optional<std::int64_t> optional_int(const Value& value) {
    if (value.is_null()) return std::nullopt;
    if (!value.is_int()) throw std::invalid_argument("not a whole number: " + value.repr());
    return value.as_int();
}

Value int_or_null(const std::optional<std::int64_t>& value) { return value ? Value(*value) : Value(); }

HistoryPathPtr read_triple(const Value& item) {
    if (!item.is_list() || item.as_list().size() != 3 || !item.as_list()[0].is_string())
        throw std::invalid_argument("not a (name, cursor, scroll) triple: " + item.repr());
    const ValueList& triple = item.as_list();
    return std::make_shared<HistoryPath>(triple[0].as_string(), optional_int(triple[1]), optional_int(triple[2]));
}

}  // namespace

// ---- HistoryList -------------------------------------------------------------

HistoryList HistoryList::from_value(const Value& triples) {
    HistoryList list;
    // Entries are pushed one at a time, so a throw at the third item leaves the first two in the
    // list that is returned.
    try {
        if (!triples.is_list()) throw std::invalid_argument("not a list: " + triples.repr());
        for (const Value& item : triples.as_list()) list.entries_.push_back(read_triple(item));
    } catch (const std::exception& e) {
        history_log.error("Could not parse history list:\n%s", e.what());
    }
    return list;
}

Value HistoryList::to_value() const {
    ValueList triples;
    triples.reserve(entries_.size());
    for (const HistoryPathPtr& entry : entries_)
        triples.emplace_back(ValueList{Value(entry->name()), int_or_null(entry->cursor), int_or_null(entry->scroll)});
    return Value(std::move(triples));
}

std::string HistoryList::to_json() const { return to_compact_json(to_value()); }

// Compares pointers, not pages: in a history A, B, A the first and last entries are equal, and
// only identity tells position 0 from 2.
std::optional<std::size_t> HistoryList::index_of(const HistoryPath* entry) const {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].get() == entry) return i;
    return std::nullopt;
}

// ---- History -----------------------------------------------------------------

const SignalTable& History::class_signal_table() {
    static const SignalTable table("History", {SignalSpec::of<>("changed")}, {&SignalEmitter::class_signal_table()});
    return table;
}

History::History(Notebook& notebook, SectionedConfigDict* state)
    : notebook_(notebook), uistate_(state ? state->section("History") : std::make_shared<ConfigDict>()) {
    const auto list_definition = std::make_shared<ConfigDefinitionByClass>(Value(ValueList{}), &ConfigClass::list());
    uistate_->define("list", list_definition);
    uistate_->define("recent", list_definition);
    history_ = HistoryList::from_value(uistate_->get("list"));
    recent_ = HistoryList::from_value(uistate_->get("recent"));

    // The lists must be read first, because the default position is the last entry. It is -1 for
    // an empty history.
    const auto last = static_cast<std::int64_t>(history_.size()) - 1;
    uistate_->define("current", std::make_shared<Integer>(Value(last)));
    current_ = uistate_->get("current", Value(last)).as_int();
    // The stored position may not fit the list, for instance when an unreadable item cut the list
    // short. Falling back to the last entry keeps the index valid for the unchecked accesses in
    // append_entry.
    if (current_ < 0 || current_ > last) current_ = last;

    // A state written without a recent list: rebuild it from the history, the
    // current entry last, as if the pages had been visited in that order.
    if (!history_.empty() && recent_.empty()) {
        for (const HistoryPathPtr& entry : history_.entries()) update_recent(entry);
        // Walks back from the newest entry to the current one. With A, B, C, D and B current, the
        // first loop gives A, B, C, D and this one turns it into A, D, C, B.
        for (std::int64_t i = last; i >= current_; --i) update_recent(history_.entries()[static_cast<std::size_t>(i)]);
    }
    store();

    connectto(notebook_, "moved-page",
              [this](const Path& oldpath, const Path& newpath) { on_page_moved(oldpath, newpath); });
    connectto(notebook_, "deleted-page", [this](const Path& path) { on_page_deleted(path); });
}

// The handlers capture this, so they are disconnected before the members they use are destroyed.
History::~History() { disconnect_all(); }

void History::append(const Path& path) { append_entry(path, true); }

// The overload is picked by the static type at compile time, so a RecentPath passed on as a plain
// Path reference would reorder the recent list.
void History::append(const RecentPath& path) { append_entry(path, false); }

void History::append_entry(const Path& path, bool with_recent) {
    if (current_ >= 0 && *history_.entries()[static_cast<std::size_t>(current_)] == path) return;

    auto& entries = history_.entries();
    // Drops the forward entries. For an empty history current_ is -1, so the range starts at 0 and
    // nothing is erased.
    entries.erase(entries.begin() + (current_ + 1), entries.end());
    // Makes room for the new entry: of 25 entries the oldest goes, 24 stay, and the push brings
    // the list back to 25.
    if (entries.size() >= MAX_HISTORY) entries.erase(entries.begin(), entries.end() - (MAX_HISTORY - 1));

    auto entry = std::make_shared<HistoryPath>(path.name());
    entries.push_back(entry);
    current_ = static_cast<std::int64_t>(entries.size()) - 1;
    if (with_recent) update_recent(entry);
    store();
    emit("changed");
}

bool History::update_recent(const HistoryPathPtr& entry) {
    auto& entries = recent_.entries();
    if (!entries.empty() && *entries.back() == *entry) return false;
    // Removing the equal entry before the size check means that revisiting a page in a full list
    // pushes no other page out.
    std::erase_if(entries, [&](const HistoryPathPtr& e) { return *e == *entry; });
    if (entries.size() >= MAX_RECENT) entries.erase(entries.begin(), entries.end() - (MAX_RECENT - 1));
    entries.push_back(entry);
    return true;
}

HistoryPathPtr History::entry_at(std::int64_t position) {
    if (position < 0 || position >= static_cast<std::int64_t>(history_.size())) return nullptr;
    const HistoryPathPtr& entry = history_.entries()[static_cast<std::size_t>(position)];
    // The flags sit on the shared entry and are not updated when the list changes later, so they
    // hold only as of this fetch.
    entry->is_first = position == 0;
    entry->is_last = position == static_cast<std::int64_t>(history_.size()) - 1;
    return entry;
}

HistoryPathPtr History::get_current() { return entry_at(current_); }

void History::set_current(const HistoryPathPtr& entry) {
    const std::optional<std::size_t> position = history_.index_of(entry.get());
    // A null entry is looked up without being dereferenced and then rejected here, before current_
    // is touched.
    if (!entry || !position) throw std::invalid_argument("Not an entry of this history");
    current_ = static_cast<std::int64_t>(*position);
    const bool recent_changed = update_recent(entry);
    store();
    if (recent_changed) emit("changed");
}

HistoryPathPtr History::get_previous() {
    if (current_ > 0 && history_.size() > 1) return entry_at(current_ - 1);
    return nullptr;
}

HistoryPathPtr History::get_next() {
    if (current_ >= 0 && current_ < static_cast<std::int64_t>(history_.size()) - 1) return entry_at(current_ + 1);
    return nullptr;
}

namespace {

// Newest first: the history list, then the recent list.
template <class F>
void for_each_newest_first(const HistoryList& history, const HistoryList& recent, F&& fn) {
    // When the callback returns false, the return leaves both loops, so a match in the history
    // keeps the recent list from being searched.
    for (const HistoryList* list : {&history, &recent})
        for (auto it = list->entries().rbegin(); it != list->entries().rend(); ++it)
            if (!fn(**it)) return;
}

}  // namespace

std::optional<Path> History::get_child(const Path& path) const {
    std::optional<Path> child;
    for_each_newest_first(history_, recent_, [&](const HistoryPath& entry) {
        if (!entry.ischild(path)) return true;
        const std::string rel = entry.relname(path);
        const auto colon = rel.find(':');
        // Cuts a deeper page down to the level just below the path: for path A and entry A:B:C,
        // rel is B:C and the result is A:B.
        child = path.child(colon == std::string::npos ? rel : rel.substr(0, colon));
        return false;
    });
    return child;
}

std::optional<Path> History::get_grandchild(const Path& path) const {
    Path best = path;
    for_each_newest_first(history_, recent_, [&](const HistoryPath& entry) {
        // Each match narrows the search to pages below it. From A, with A:B, A:C:D and A:B:E
        // newest first, best becomes A:B, skips A:C:D and ends at A:B:E.
        if (entry.ischild(best)) best = Path(entry.name());
        return true;
    });
    if (best == path) return std::nullopt;
    return best;
}

void History::set_state(const Path& path, std::optional<std::int64_t> cursor, std::optional<std::int64_t> scroll) {
    bool found = false;
    for (HistoryList* list : {&history_, &recent_})
        for (const HistoryPathPtr& entry : list->entries())
            if (*entry == path) {
                entry->cursor = cursor;
                entry->scroll = scroll;
                found = true;
            }
    if (found) store();
}

std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> History::get_state(const Path& path) const {
    std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> state;
    for_each_newest_first(history_, recent_, [&](const HistoryPath& entry) {
        // A reopened page gets a new entry without a cursor, so such entries are passed over in
        // favour of an older one that has a cursor.
        if (!(entry == path) || !entry.cursor) return true;
        state = {entry.cursor, entry.scroll};
        return false;
    });
    return state;
}

std::vector<HistoryPathPtr> History::get_history() const {
    return {history_.entries().rbegin(), history_.entries().rend()};
}

std::vector<RecentPath> History::get_recent() const {
    std::vector<RecentPath> out;
    for (auto it = recent_.entries().rbegin(); it != recent_.entries().rend(); ++it) out.emplace_back((*it)->name());
    return out;
}

void History::on_page_moved(const Path& oldpath, const Path& newpath) {
    bool changed = false;
    std::vector<const HistoryPath*> renamed;  // an entry in both lists moves once
    for (HistoryList* list : {&history_, &recent_})
        for (const HistoryPathPtr& entry : list->entries()) {
            // Without this check, moving A to A:B would rename a shared entry to A:B in the first
            // list, then take it for a child of A in the second and make it A:B:B.
            if (std::find(renamed.begin(), renamed.end(), entry.get()) != renamed.end()) continue;
            renamed.push_back(entry.get());
            if (*entry == oldpath) {
                // Assigns only the Path part, so the entry keeps its cursor and scroll and stays
                // the same object for set_current.
                static_cast<Path&>(*entry) = newpath;
                changed = true;
            } else if (entry->ischild(oldpath)) {
                static_cast<Path&>(*entry) = newpath.child(entry->relname(oldpath));
                changed = true;
            }
        }
    if (!changed) return;
    store();
    emit("changed");
}

void History::on_page_deleted(const Path& path) {
    // Only the recent list is filtered. The history keeps its entries for the deleted page, so
    // current_ needs no adjustment.
    const std::size_t removed =
        std::erase_if(recent_.entries(), [&](const HistoryPathPtr& e) { return *e == path || e->ischild(path); });
    if (removed == 0) return;
    store();
    emit("changed");
}

void History::store() {
    ValueMap values;
    values.set("list", history_.to_value());
    values.set("recent", recent_.to_value());
    values.set("current", Value(current_));
    uistate_->update(values);
}

}  // namespace quenzo
