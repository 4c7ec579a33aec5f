/*
 * Answers a tree view's requests for rows out of the index database, and turns the indexer's
 * signals into the row notices the view needs. Rows are read in windows into cache_, keyed by tree
 * path, and handlers that move rows flush it first, since positions shift. A signal passes through
 * following(), its handler and followed(); writes from elsewhere, or too many changes in one pass,
 * make the model take back the view's rows and announce the top level anew. Removals need two
 * signals in order: the first stores the row's position while it can still be counted, the second
 * reports it gone. On this base stand a plain page tree, a list of pages matching tags, and a tree
 * of tags with their pages below.
 */
#include "notebook/index/treemodels.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

#include "base/strings.h"

namespace quenzo {

namespace {

using index_pages::page_row_columns;
using index_pages::read_page_row;

// Rows read per query: the view asks for rows one by one, and siblings
// are mostly asked for in a run.
constexpr int WINDOW = 20;
// The most siblings read at once while a view walks them in order.
constexpr int MAX_WINDOW = 1000;

// Needs a non-empty path, as end() - 1 of an empty one is out of range. {3, 0, 2} gives {3, 0},
// and {3} gives the empty path, which stands for the top level.
TreePath parent_of(const TreePath& treepath) { return TreePath(treepath.begin(), treepath.end() - 1); }

// Puts the part of tail from index `from` on behind head, which moves a place in the plain page
// tree below another top row: joined({4}, {2, 0, 5}, 1) is {4, 0, 5}. With `from` at or past the
// end of tail, head comes back as it was.
TreePath joined(TreePath head, const TreePath& tail, std::size_t from) {
    if (from < tail.size()) head.insert(head.end(), tail.begin() + static_cast<std::ptrdiff_t>(from), tail.end());
    return head;
}

IndexNotFoundError not_in_model(const Path& path) {
    return IndexNotFoundError(format("Page not found in index: %s", path.name()));
}

}  // namespace

// --- TreeModelMixinBase -----------------------------------------------------------------

TreeModelMixinBase::TreeModelMixinBase(Index& index)
    : index_(&index), db_(&index.db()), shown_stamp_(db_->change_stamp()) {}

// The handlers capture `this`, so they have to be gone before the members they use.
TreeModelMixinBase::~TreeModelMixinBase() { disconnect_all(); }

// Gives up what is held and cached before it disconnects. It sends the view no row_deleted()
// itself.
void TreeModelMixinBase::teardown() {
    holding_ = false;
    held_.clear();
    flush_cache();
    disconnect_all();
}

// Finds a row in one of three ways: a blank while resting, a cached row while holding, otherwise
// from the cache or a query for a window of siblings. nullptr means there is no such row. The
// pointer leads into cache_, so it must not be kept across anything that may flush the cache.
MyTreeIter* TreeModelMixinBase::get_mytreeiter(const TreePath& treepath) {
    if (resting_) {
        // Rows the view still has while it is told that they go: the index
        // may not have them any more, and the view (its accessibility)
        // asks for the rows next to the one going.
        if (treepath.empty() || treepath.front() < 0 || treepath.front() >= vanishing_) return nullptr;
        // Only the first position was checked, so with vanishing_ at 3 both {2} and {2, 7} get a
        // blank without children, while {3} gets nullptr.
        return &cache_entry(treepath, PageRow{}, 0, IS_PAGE);
    }
    if (holding_) {
        // The index is half way through a pass: only what the view holds.
        if (!is_held(treepath)) return nullptr;
        // No query here, even for a held row that is missing from the cache: the index may already
        // differ from what the view shows.
        auto found = cache_.find(treepath);
        return found == cache_.end() ? nullptr : &found->second;
    }
    // A view asks for rows when it gets the model: it has the top level of
    // now. Later, what the handlers tell it.
    if (!shown_top_) note_shown_top();
    if (treepath.empty() || treepath.back() < 0 || !has_root()) return nullptr;
    if (auto found = cache_.find(treepath); found != cache_.end()) return &found->second;
    const TreePath parentpath = parent_of(treepath);
    const MyTreeIter* parent = nullptr;
    if (!parentpath.empty()) {
        parent = get_mytreeiter(parentpath);  // map entries stay put while others are added
        if (!parent) return nullptr;
    }
    try {
        // The parent had to be found first, because its row tells whose children to read. The last
        // position is the offset at which the window starts.
        fill_rows(parentpath, parent, treepath.back());
    } catch (const sqlite::DatabaseError& error) {
        if (!sqlite::is_damage(error)) throw;
        // The index file went bad under a view that still has its rows: a
        // row it has and asks for now (while it draws them) answers as a
        // blank until the index is made anew, which tells the view.
        const std::int64_t held = parent ? parent->n_children : shown_top();
        // The limit is what the view was told, not what the damaged index would say, so a position
        // past the view's own rows still gets nullptr instead of a blank.
        if (treepath.back() >= held) return nullptr;
        return &cache_entry(treepath, PageRow{}, 0, IS_PAGE);
    }
    // fill_rows() returns nothing, so the cache tells whether the row exists: a position past the
    // last sibling leaves no entry.
    auto found = cache_.find(treepath);
    return found == cache_.end() ? nullptr : &found->second;
}

// Counts the followed changes per pass, starting at zero each time. The end of a pass has work to
// do just when the model went over to holding; otherwise the view was told along the way.
void TreeModelMixinBase::connect_passes(IndexUpdateIter& update_iter) {
    connectto(update_iter, "pass-started", [this] {
        in_pass_ = true;
        pass_rows_ = 0;
    });
    connectto(update_iter, "pass-ended", [this] {
        in_pass_ = false;
        if (holding_) release();
    });
}

void TreeModelMixinBase::follow_new_chain() {
    // The old rows went with the old tables, unannounced; so did what was
    // held of them.
    holding_ = false;
    // holding_ has to be off before wake(): get_mytreeiter() would otherwise look in the emptied
    // held_ and no row would be announced.
    held_.clear();
    // A model already at rest has taken its rows back from the view, so it just has to wake.
    if (!resting_) rest();
    wake();
}

// Tells a signal handler whether to act. If catch_up() read the rows again, a finished change is
// already among them and reporting it would count it twice. A notice given before a deletion must
// still be handled, or the signal after the deletion would find no stored position.
bool TreeModelMixinBase::following(bool notice) {
    if (resting_ || holding_) return false;
    if (!catch_up()) return true;
    // The rows read again hold a change made, not one to come.
    return notice;
}

// A page can be cached under several paths, for example below two tags, and each entry gets the
// new row. It works on the cache alone and moves nothing, which is why it may also run while the
// model is holding.
void TreeModelMixinBase::change_cached_rows(const PageRow& row) {
    if (cache_.empty()) return;
    std::vector<TreePath> treepaths;
    // By name as well: rows held through a pass may be of pages deleted
    // since, whose ids the index gives to new pages.
    for (const auto& [treepath, iter] : cache_)
        if (const PageRow* cached = iter.page_row(); cached && cached->id == row.id && cached->name == row.name)
            treepaths.push_back(treepath);
    // The view may read rows, or the cache go, while it hears of one.
    for (const TreePath& treepath : treepaths) {
        auto found = cache_.find(treepath);
        if (found == cache_.end()) continue;
        found->second.row = row;
        found->second.n_children = row.n_children;
        row_changed(treepath, found->second);
    }
}

// Counts finished changes during a pass and starts holding when there are more than
// PASS_ROWS_FOLLOWED. Notices are left out: holding that began between a notice and its deletion
// would make the model ignore the deletion, and the view would keep a row too many before its rows
// are read for holding.
void TreeModelMixinBase::followed(bool notice) {
    if (!notice && in_pass_ && !resting_ && !holding_ && ++pass_rows_ > PASS_ROWS_FOLLOWED) hold();
}

// Keeps shown_top_ equal to the number of top rows the view was told of, on which rest() relies.
// Deeper rows do not count, and a top level not yet noted is left to be counted from the index
// later.
void TreeModelMixinBase::insert_row(const TreePath& treepath, MyTreeIter& iter) {
    if (shown_top_ && treepath.size() == 1) ++*shown_top_;
    row_inserted(treepath, iter);
}

// The counterpart of insert_row(): a top row leaves the count before the view hears of it, and the
// count does not drop below zero.
void TreeModelMixinBase::delete_row(const TreePath& treepath) {
    if (shown_top_ && treepath.size() == 1 && *shown_top_ > 0) --*shown_top_;
    row_deleted(treepath);
}

// Replaces the view's rows when the database was written by others since shown_stamp_, and returns
// true if it did. Positions counted in such an index would not fit the rows the view still has.
bool TreeModelMixinBase::catch_up() {
    // A holding model reads everything again at the end of the pass.
    if (resting_ || holding_ || db_->change_stamp().only_own_writes_since(shown_stamp_)) return false;
    rest();
    wake();
    return true;
}

// The number of top rows the view has been told of, which may differ from what the index holds
// now. It is counted from the index on first use.
std::int64_t TreeModelMixinBase::shown_top() {
    if (!shown_top_) note_shown_top();
    return *shown_top_;
}

// A resting model counts as empty, since the view's rows have been taken back, and so does one
// without a root.
void TreeModelMixinBase::note_shown_top() { shown_top_ = resting_ || !has_root() ? 0 : n_children_top(); }

void TreeModelMixinBase::rest() {
    // The view loses the rows it has, last first: the top level it was
    // shown, whatever the index holds now.
    const std::int64_t shown = shown_top();
    // Set after shown_top() was read, because a top level not yet noted would be counted as zero
    // while resting.
    resting_ = true;
    shown_top_ = 0;
    for (std::int64_t i = shown - 1; i >= 0; --i) {
        // With three rows shown, {2} goes first while {0} and {1} still answer as blanks, then
        // {1}, then {0}. Going from the last to the first keeps the remaining positions valid.
        vanishing_ = i;
        // cache_entry() keeps an entry that exists, so a real row left in the cache would be
        // handed out in place of the blank.
        flush_cache();
        row_deleted(TreePath{static_cast<int>(i)});
    }
    vanishing_ = 0;
    flush_cache();
}

void TreeModelMixinBase::hold() {
    // Every change heard of so far was passed on: the index and the view
    // agree now, and only now can the view's rows be read from the index.
    held_.clear();
    hold_children(TreePath{}, shown_top());
    // Set last: hold_children() reads through get_mytreeiter(), which stops querying the index
    // once this is on.
    holding_ = true;
}

// Walks down from parentpath and pulls into the cache as many rows of each level as
// view_children() gives. held_ then records the length of the unbroken run from position 0; the
// first row that cannot be read ends it, and a level without any row gets no entry.
void TreeModelMixinBase::hold_children(const TreePath& parentpath, std::int64_t n_children) {
    const std::int64_t count = view_children(parentpath, n_children);
    TreePath treepath = parentpath;
    treepath.push_back(0);
    std::int64_t held = 0;
    for (; held < count; ++held) {
        treepath.back() = static_cast<int>(held);
        const MyTreeIter* iter = get_mytreeiter(treepath);
        if (!iter) break;
        if (iter->n_children > 0) hold_children(treepath, iter->n_children);
    }
    if (held > 0) held_[parentpath] = held;
}

// Changes that came while holding were not passed on as insertions or deletions, so shown_top_
// still counts what the view has, and rest() takes back just that.
void TreeModelMixinBase::release() {
    holding_ = false;
    held_.clear();
    // Within one turn of the main loop: the view never shows the blank
    // between the two.
    rest();
    wake();
}

// Checks every step from the top down, so a row counts as held only if its ancestors are. With
// held_ giving 2 for the top level and 3 for {1}, the path {1, 2} is held, but {1, 3} and {0, 0}
// are not.
bool TreeModelMixinBase::is_held(const TreePath& treepath) const {
    if (treepath.empty()) return false;
    TreePath parentpath;
    for (int position : treepath) {
        const auto found = held_.find(parentpath);
        if (position < 0 || found == held_.end() || position >= found->second) return false;
        parentpath.push_back(position);
    }
    return true;
}

// No value means the model is not holding and the index is to be asked; 0 means it is holding and
// the view has no rows there.
std::optional<std::int64_t> TreeModelMixinBase::held_children(const TreePath& parentpath) const {
    if (!holding_) return std::nullopt;
    const auto found = held_.find(parentpath);
    return found == held_.end() ? 0 : found->second;
}

// The places of a page among the held rows, found by name in the cache without a query, since the
// index may have moved on. Rows cached but not held are left out, and the result is empty when the
// model is not holding.
std::vector<TreePath> TreeModelMixinBase::held_treepaths(const Path& path) const {
    std::vector<TreePath> treepaths;
    if (!holding_) return treepaths;
    for (const auto& [treepath, iter] : cache_)
        if (const PageRow* row = iter.page_row(); row && row->name == path.name() && is_held(treepath))
            treepaths.push_back(treepath);
    return treepaths;  // the map keeps them in order
}

// The order counts: resting_ must be off or the top level would be counted as zero, and
// reload_state() must look up root and tags before anything is counted or read with their ids.
void TreeModelMixinBase::wake() {
    resting_ = false;
    flush_cache();
    reload_state();
    // Taken before the rows are counted and read, so a write from elsewhere during that time is
    // still noticed by the next catch_up().
    shown_stamp_ = db_->change_stamp();
    note_shown_top();
    announce_top_level(*shown_top_);
}

void TreeModelMixinBase::announce_top_level(std::int64_t n_rows) {
    for (int i = 0; i < n_rows; ++i) {
        MyTreeIter* iter = get_mytreeiter(TreePath{i});
        if (!iter) break;
        // Not insert_row(): wake() has already put the full count into shown_top_, and each row
        // would be counted a second time.
        row_inserted(iter->treepath, *iter);
        // The entry may go with the cache while the view looks at it.
        if (MyTreeIter* again = get_mytreeiter(TreePath{i}); again && again->n_children > 0)
            row_has_child_toggled(again->treepath, *again);
    }
}

// A page with several places is found at the first of them. The check for none is needed because
// the tag tree's find_all() returns an empty list for a page without a shown tag.
TreePath TreeModelMixinBase::find(const Path& path) {
    auto treepaths = find_all(path);
    if (treepaths.empty()) throw not_in_model(path);
    return treepaths.front();
}

// An entry already there wins and the row passed in is dropped. A caller with newer data must
// flush the cache first or write into the returned entry, as on_page_row_changed() does.
MyTreeIter& TreeModelMixinBase::cache_entry(const TreePath& treepath, std::variant<PageRow, TagRow> row,
                                            std::int64_t n_children, int hint) {
    auto [entry, added] = cache_.try_emplace(treepath);
    if (added) entry->second = MyTreeIter{treepath, std::move(row), n_children, hint};
    return entry->second;
}

// Stores the rows at consecutive positions from offset on and stops at the first one already
// cached, so existing entries stay as they are. From offset 20 with {25} cached it fills {20} to
// {24}.
void TreeModelMixinBase::cache_page_rows(sqlite::Statement& stmt, const TreePath& parentpath, int offset) {
    TreePath treepath = parentpath;
    treepath.push_back(offset);
    while (stmt.step()) {
        if (cache_.contains(treepath)) break;
        const PageRow row = read_page_row(stmt);
        cache_entry(treepath, row, row.n_children, IS_PAGE);
        ++treepath.back();
    }
}

// The cached page just before the offset, from which a query can go on. nullptr for the first
// position, for a row not cached and for one that is no page.
const PageRow* TreeModelMixinBase::page_row_before(const TreePath& parentpath, int offset) const {
    if (offset <= 0) return nullptr;
    TreePath before = parentpath;
    before.push_back(offset - 1);
    const auto found = cache_.find(before);
    return found == cache_.end() ? nullptr : found->second.page_row();
}

// The further a walk has come, the more it reads at once: offsets 0 and 20 read 20 rows, offset 40
// reads 40, offset 80 reads 80, and from 1000 on it stays at 1000. Long lists thus take few
// queries, while a short look stays cheap.
int TreeModelMixinBase::window_after(int offset) { return std::clamp(offset, WINDOW, MAX_WINDOW); }

// --- PagesTreeModelMixin ----------------------------------------------------------------

PagesTreeModelMixin::PagesTreeModelMixin(Index& index, std::optional<Path> root, bool reverse)
    : TreeModelMixinBase(index),
      root_name_(root ? root->name() : std::string()),
      root_prefix_(root_name_.empty() ? std::string() : root_name_ + ":"),
      reverse_(reverse) {
    lookup_root();
    // Covers the page signals alone. The tag models connect theirs in their own constructor, and
    // for a later chain their connect_to_updateiter() does both.
    connect_pages(*index.update_iter());
    connectto(index, "new-update-iter", [this](const IndexUpdateIterPtr& update_iter) {
        connect_to_updateiter(*index_, *update_iter);
        follow_new_chain();
    });
}

// Disconnects here as well as in the base destructor, since the handlers use members of this
// class, which are gone by the time the base destructor runs.
PagesTreeModelMixin::~PagesTreeModelMixin() { disconnect_all(); }

// The root may have another id in the tables as they are now. Positions stored for a deletion
// belong to rows the view no longer has, so they go too.
void PagesTreeModelMixin::reload_state() {
    lookup_root();
    deleted_paths_.clear();
}

// Leaves root_id_ empty when the root page is not indexed; n_children_top() then counts no rows,
// until an insertion of that page looks it up again.
void PagesTreeModelMixin::lookup_root() {
    if (root_name_.empty())
        root_id_ = ROOT_ID;
    else
        root_id_ = db_->query_value<std::int64_t>("SELECT id FROM pages WHERE name = ?", root_name_);
}

void PagesTreeModelMixin::connect_to_updateiter(Index&, IndexUpdateIter& update_iter) { connect_pages(update_iter); }

void PagesTreeModelMixin::connect_pages(IndexUpdateIter& update_iter) {
    PagesIndexer& pages = update_iter.pages();
    connect_passes(update_iter);
    connectto(pages, "page-row-inserted", [this](const PageRow& row) {
        if (!following()) return;
        on_page_row_inserted(row);
        followed();
    });
    connectto(pages, "page-row-changed", [this](const PageRow& row, const PageRow& oldrow) {
        // A pass that rewrites thousands of pages (a rename's link update)
        // changes their rows where they are: finding the place of each
        // cost a count of its siblings, and counting them made the model
        // stop showing rows until the pass ended. The rows the view has
        // read are changed; it reads the others as they are when it needs
        // them. Nothing moves, so nothing is to be caught up with first.
        if (in_pass()) {
            if (!resting()) change_cached_rows(row);
            return;
        }
        if (!following()) return;
        on_page_row_changed(row, oldrow);
        followed();
    });
    // Comes while the row is still in the table, the last time its position can be counted; the
    // signal after the deletion uses what is stored here.
    connectto(pages, "page-row-delete", [this](const PageRow& row) {
        if (!following(true)) return;
        on_page_row_delete(row);
        followed(true);
    });
    connectto(pages, "page-row-deleted", [this](const PageRow& row) {
        if (!following()) return;
        on_page_row_deleted(row);
        followed();
    });
}

std::int64_t PagesTreeModelMixin::n_children_top() {
    if (!root_id_) return 0;
    return db_->query_value<std::int64_t>("SELECT count(*) FROM pages WHERE parent = ?", *root_id_).value_or(0);
}

// Without a parent the rows are children of the root, so root_id_ must have a value by then.
void PagesTreeModelMixin::fill_rows(const TreePath& parentpath, const MyTreeIter* parent, int offset) {
    if (!parent) {
        fill_page_children(parentpath, *root_id_, offset);
    } else if (const PageRow* row = parent->page_row()) {
        fill_page_children(parentpath, row->id, offset);
    }
}

void PagesTreeModelMixin::fill_page_children(const TreePath& parentpath, std::int64_t parent_id, int offset) {
    const char* order = reverse_ ? "sortkey DESC, name DESC" : "sortkey, name";
    // Skipping `offset` rows costs a scan of them each time, which made
    // the walk over 50,000 children take seconds.
    const PageRow* after = page_row_before(parentpath, offset);
    if (after && after->parent == parent_id) {
        // Continues behind the cached row before the offset: with offset 40 and {39} cached it
        // reads up to 40 rows that sort after {39}. The pair comparison fits the ORDER BY because
        // both columns run in the same direction, "<" with DESC and ">" without.
        auto stmt = db_->prepare(format("SELECT %s FROM pages WHERE parent = ? AND (sortkey, name) %s (?, ?) "
                                        "ORDER BY %s LIMIT ?",
                                        page_row_columns(), reverse_ ? "<" : ">", order));
        stmt.bind_all(parent_id, after->sortkey, after->name, window_after(offset));
        cache_page_rows(stmt, parentpath, offset);
        return;
    }
    // The fallback for a jump into the middle, where the row before is not cached: a small window
    // by plain OFFSET.
    auto stmt = db_->prepare(format("SELECT %s FROM pages WHERE parent = ? ORDER BY %s LIMIT ? OFFSET ?",
                                    page_row_columns(), order));
    stmt.bind_all(parent_id, WINDOW, offset);
    cache_page_rows(stmt, parentpath, offset);
}

// Reads the row of each ancestor and then of the page itself: for "a:b:c" the rows of "a", "a:b"
// and "a:b:c", so the index in the result is the depth. The first name without a row makes it
// throw.
std::vector<PageRow> PagesTreeModelMixin::level_rows(const Path& path) {
    std::vector<PageRow> rows;
    std::string name;
    for (const auto& part : path.parts()) {
        name = name.empty() ? part : name + ":" + part;
        auto stmt = db_->prepare(format("SELECT %s FROM pages WHERE name = ?", page_row_columns()));
        stmt.bind_all(name);
        if (!stmt.step()) throw not_in_model(Path(name));
        rows.push_back(read_page_row(stmt));
    }
    return rows;
}

// The number of siblings that sort before the row is its zero-based position. The order must stay
// the one used by fill_page_children(), with the name deciding between equal sort keys, or
// positions and rows would disagree.
std::int64_t PagesTreeModelMixin::sibling_position(const PageRow& row) {
    const char* before = reverse_ ? "(sortkey > ? OR (sortkey = ? AND name > ?))" : "(sortkey < ? OR (sortkey = ? AND name < ?))";
    return db_
        ->query_value<std::int64_t>(format("SELECT count(*) FROM pages WHERE parent = ? AND %s", before), row.parent,
                                    row.sortkey, row.sortkey, row.name)
        .value_or(0);
}

// Finds the position level by level below the root. With root "a", the page "a:b:c" skips one
// level and gets two positions, for "a:b" and "a:b:c". The root itself and pages outside it give
// an empty path; a page below it that is not indexed makes level_rows() throw.
TreePath PagesTreeModelMixin::page_treepath(const Path& path, bool cache) {
    if (!root_id_ || is_root(path) || !path.name().starts_with(root_prefix_)) return {};
    const std::vector<PageRow> rows = level_rows(path);
    const std::size_t root_levels = root_name_.empty() ? 0 : Path(root_name_).parts().size();
    TreePath treepath;
    for (std::size_t level = root_levels; level < rows.size(); ++level) {
        treepath.push_back(static_cast<int>(sibling_position(rows[level])));
        // The rows are at hand, so a following get_mytreeiter() needs no query. The tag models
        // pass false: there these paths belong to other rows, and the entries would be wrong.
        if (cache) cache_entry(treepath, rows[level], rows[level].n_children, IS_PAGE);
    }
    return treepath;
}

std::vector<TreePath> PagesTreeModelMixin::treepaths_of(const Path& path) {
    TreePath treepath = page_treepath(path);
    if (treepath.empty()) return {};
    return {treepath};
}

// A page outside the root has no place and is reported here; one that is not indexed has already
// thrown on the way.
std::vector<TreePath> PagesTreeModelMixin::find_all(const Path& path) {
    if (is_root(path)) throw std::invalid_argument(format("Can not find the root of a tree model: %s", path.name()));
    auto treepaths = treepaths_of(path);
    if (treepaths.empty()) throw not_in_model(path);
    return treepaths;
}

// Tells the view when a parent got its first child or lost its last one, with n_children as the
// count expected afterwards. An insertion at {3, 0} toggles {3} if it now has 1 child, but not if
// it has 2. A position other than 0 means another child is there, and top rows have no parent row.
void PagesTreeModelMixin::toggle_parent(const TreePath& treepath, std::int64_t n_children) {
    if (treepath.size() < 2 || treepath.back() != 0) return;
    const TreePath parentpath = parent_of(treepath);
    if (MyTreeIter* parent = get_mytreeiter(parentpath); parent && parent->n_children == n_children)
        row_has_child_toggled(parentpath, *parent);
}

void PagesTreeModelMixin::on_page_row_inserted(const PageRow& row) {
    // Later siblings move and the parent's child count changes, so cached entries would answer for
    // the wrong rows.
    flush_cache();
    // The root page has no row of its own in this model, but from now on its id is known and its
    // children can be read.
    if (!root_name_.empty() && row.name == root_name_) {
        lookup_root();
        return;
    }
    for (const TreePath& treepath : treepaths_of(Path(row.name))) {
        if (MyTreeIter* iter = get_mytreeiter(treepath)) insert_row(treepath, *iter);
        toggle_parent(treepath, 1);
    }
}

void PagesTreeModelMixin::on_page_row_changed(const PageRow& row, const PageRow&) {
    for (const TreePath& treepath : treepaths_of(Path(row.name))) {
        MyTreeIter* iter = get_mytreeiter(treepath);
        if (!iter) continue;
        // The lookup may have returned an entry from before the change, as caching does not
        // replace entries, so the new row is written into it.
        iter->row = row;
        iter->n_children = row.n_children;
        row_changed(treepath, *iter);
    }
}

void PagesTreeModelMixin::on_page_row_delete(const PageRow& row) { deleted_paths_ = treepaths_of(Path(row.name)); }

void PagesTreeModelMixin::on_page_row_deleted(const PageRow& row) {
    flush_cache();
    // Taken and emptied in one step, so a stored position is used for one deletion at most.
    const std::vector<TreePath> treepaths = std::exchange(deleted_paths_, {});
    if (!root_name_.empty() && row.name == root_name_) {
        root_id_.reset();
        return;
    }
    for (const TreePath& treepath : treepaths) {
        delete_row(treepath);
        toggle_parent(treepath, 0);
    }
}

// Tells the view of everything below a page whose own row was just inserted, going down
// recursively, since the page brought its children along without signals of their own.
void PagesTreeModelMixin::announce_subtree(const TreePath& treepath, const PageRow& page) {
    if (MyTreeIter* iter = get_mytreeiter(treepath)) row_has_child_toggled(treepath, *iter);
    // Children in model order, so that each insertion lands at its final
    // place.
    auto stmt = db_->prepare(format("SELECT %s FROM pages WHERE parent = ? ORDER BY %s", page_row_columns(),
                                    reverse_ ? "sortkey DESC, name DESC" : "sortkey, name"));
    stmt.bind_all(page.id);
    // Read to the end first, so the query is finished before the view reacts and the recursion
    // runs its own.
    std::vector<PageRow> children;
    while (stmt.step()) children.push_back(read_page_row(stmt));
    for (const PageRow& child : children) {
        for (const TreePath& childpath : treepaths_of(Path(child.name))) {
            // In a tag model the child may have other places too. For treepath {2}, a child found
            // at {0} and {2, 1} is announced at {2, 1} alone, the place directly below.
            if (childpath.size() != treepath.size() + 1 || !std::equal(treepath.begin(), treepath.end(), childpath.begin()))
                continue;
            if (MyTreeIter* iter = get_mytreeiter(childpath)) insert_row(childpath, *iter);
            if (child.n_children > 0) announce_subtree(childpath, child);
            break;
        }
    }
}

// --- TagsTreeModelBase ------------------------------------------------------------------

TagsTreeModelBase::TagsTreeModelBase(Index& index, std::vector<std::string> tags) : PagesTreeModelMixin(index) {
    for (auto& tag : tags) {
        std::string name = lstrip(tag, "@");
        if (std::find(tags_.begin(), tags_.end(), name) == tags_.end()) tags_.push_back(std::move(name));
    }
    lookup_tag_ids();
    connect_tags(*index.update_iter());
}

void TagsTreeModelBase::connect_to_updateiter(Index& index, IndexUpdateIter& update_iter) {
    PagesTreeModelMixin::connect_to_updateiter(index, update_iter);
    connect_tags(update_iter);
}

void TagsTreeModelBase::connect_tags(IndexUpdateIter& update_iter) {
    TagsIndexer& tags = update_iter.tags();
    connectto(tags, "tag-row-inserted", [this](const TagRow& tag) {
        if (!following()) return;
        on_tag_row_inserted(tag);
        followed();
    });
    connectto(tags, "tag-row-deleted", [this](const TagRow& tag) {
        if (!following()) return;
        on_tag_row_deleted(tag);
        followed();
    });
    connectto(tags, "tag-added-to-page", [this](const TagRow& tag, const PageRow& page) {
        if (!following()) return;
        on_tag_added_to_page(tag, page);
        followed();
    });
    // As with pages, the position is stored while the page still carries the tag, for the signal
    // after the removal.
    connectto(tags, "tag-remove-from-page", [this](const TagRow& tag, const PageRow& page) {
        if (!following(true)) return;
        on_tag_remove_from_page(tag, page);
        followed(true);
    });
    connectto(tags, "tag-removed-from-page", [this](const TagRow& tag, const PageRow& page) {
        if (!following()) return;
        on_tag_removed_from_page(tag, page);
        followed();
    });
}

bool TagsTreeModelBase::in_filter(const TagRow& tag) const {
    return std::find(tags_.begin(), tags_.end(), tag.name) != tags_.end();
}

void TagsTreeModelBase::reload_state() {
    PagesTreeModelMixin::reload_state();
    lookup_tag_ids();
    removed_path_.reset();
}

// A name the index does not know gives no id, so there can be fewer ids than names. The order
// matters: an id's index in tag_ids_ is the row position of that tag in a filtered tag tree.
void TagsTreeModelBase::lookup_tag_ids() {
    tag_ids_.clear();
    if (tags_.empty()) return;
    std::vector<std::string> marks(tags_.size(), "?");
    auto stmt = db_->prepare(
        format("SELECT id FROM tags WHERE name IN (%s) ORDER BY sortkey, name", join(marks, ", ")));
    for (std::size_t i = 0; i < tags_.size(); ++i) stmt.bind(static_cast<int>(i) + 1, tags_[i]);
    while (stmt.step()) tag_ids_.push_back(stmt.get<std::int64_t>(0));
}

std::string TagsTreeModelBase::tag_id_placeholders() const {
    std::vector<std::string> marks(tag_ids_.size(), "?");
    return "IN (" + join(marks, ", ") + ")";
}

// Binds one id per mark of tag_id_placeholders() and returns the next free parameter number: two
// ids from 1 on take 1 and 2 and return 3.
int TagsTreeModelBase::bind_tag_ids(sqlite::Statement& stmt, int first) const {
    for (std::int64_t id : tag_ids_) stmt.bind(first++, id);
    return first;
}

// Expects id, name, lowername and sortkey as the first four columns, in that order; a query may
// add more behind them.
TagRow TagsTreeModelBase::read_tag_row(const sqlite::Statement& stmt) const {
    return TagRow{stmt.get<std::int64_t>(0), stmt.get<std::string>(1), stmt.get<std::string>(2),
                  stmt.get<std::string>(3)};
}

// Ids of the pages below parentpath in display order, kept by that path. The query runs on the
// first call only, so calls with the same path must mean the same set of pages. With equal sort
// keys the shorter name comes first.
const std::vector<std::int64_t>& TagsTreeModelBase::tag_page_order(
    const TreePath& parentpath, const std::string& pages_sql, const std::function<int(sqlite::Statement&, int)>& bind) {
    auto [entry, added] = page_orders_.try_emplace(parentpath);
    if (added) {
        // Ids alone: sorting whole rows cost twice as much, and every
        // query that read a window sorted all pages of the tag again.
        auto stmt = db_->prepare(
            format("SELECT pages.id %s ORDER BY pages.sortkey, length(pages.name), pages.name", pages_sql));
        bind(stmt, 1);
        while (stmt.step()) entry->second.push_back(stmt.get<std::int64_t>(0));
    }
    return entry->second;
}

// Finds the page's position and caches its row there, so a get_mytreeiter() right after needs no
// query. The page must be among those the query selects: one that is missing would get the
// position behind the last row.
int TagsTreeModelBase::tag_page_position(const TreePath& parentpath, const PageRow& page, const std::string& pages_sql,
                                         const std::function<int(sqlite::Statement&, int)>& bind) {
    const std::vector<std::int64_t>& order = tag_page_order(parentpath, pages_sql, bind);
    const int position = static_cast<int>(std::find(order.begin(), order.end(), page.id) - order.begin());
    TreePath treepath = parentpath;
    treepath.push_back(position);
    cache_entry(treepath, page, page.n_children, IS_PAGE);
    return position;
}

void TagsTreeModelBase::fill_tag_pages(const TreePath& parentpath, int offset, const std::string& pages_sql,
                                       const std::function<int(sqlite::Statement&, int)>& bind) {
    // The order is read once per cache, so a walk over tens of thousands
    // of pages costs one sort; each window then reads its rows by id.
    const std::vector<std::int64_t>& order = tag_page_order(parentpath, pages_sql, bind);
    const auto first = static_cast<std::size_t>(offset);
    const std::size_t end = std::min(order.size(), first + static_cast<std::size_t>(window_after(offset)));
    // An offset behind the last page caches nothing, which get_mytreeiter() reports as no such
    // row.
    if (first >= end) return;
    // One JSON array such as "[4,7,9]" fits into a single parameter, so the statement stays the
    // same for any number of ids.
    std::string ids = "[";
    for (std::size_t i = first; i < end; ++i) ids += (i > first ? "," : "") + std::to_string(order[i]);
    ids += "]";
    auto stmt = db_->prepare(
        format("SELECT %s FROM pages WHERE id IN (SELECT value FROM json_each(?))", page_row_columns()));
    stmt.bind_all(ids);
    // The IN query gives the rows in no fixed order, so they are collected by id and then put in
    // their places from the order list.
    std::unordered_map<std::int64_t, PageRow> rows;
    while (stmt.step()) {
        PageRow row = read_page_row(stmt);
        rows.emplace(row.id, std::move(row));
    }
    TreePath treepath = parentpath;
    treepath.push_back(offset);
    for (std::size_t i = first; i < end; ++i, ++treepath.back()) {
        auto row = rows.find(order[i]);
        // Stops at the first row that cannot be placed instead of leaving a gap.
        if (row == rows.end() || cache_.contains(treepath)) break;
        cache_entry(treepath, row->second, row->second.n_children, IS_PAGE);
    }
}

// A name in the filter may have had no id until now; other tags leave the ids as they are.
void TagsTreeModelBase::on_tag_row_inserted(const TagRow& tag) {
    if (in_filter(tag)) lookup_tag_ids();
}

void TagsTreeModelBase::on_tag_row_deleted(const TagRow& tag) {
    if (in_filter(tag)) lookup_tag_ids();
}

// --- TaggedPagesTreeModelMixin ----------------------------------------------------------

bool TaggedPagesTreeModelMixin::matches_nothing() const { return tag_ids().size() < tags().size(); }

// Without a filter the pages that carry any tag. A join on the first
// tag, with the others looked up per page, sorts without first building
// the set of matches (a grouping of every tagged page took longer than
// the sort).
std::string TaggedPagesTreeModelMixin::matching_pages_sql() const {
    if (!has_filter()) return "FROM pages WHERE pages.id IN (SELECT source FROM tagsources)";
    std::string sql = "FROM tagsources JOIN pages ON pages.id = tagsources.source WHERE tagsources.tag = ?";
    // Starts at 1 because the join has already tested the first tag. Three ids make one mark in
    // the join and two in the EXISTS parts, as many as bind_matching() binds. Callers rule out
    // unknown tags first, so a filter has at least one id here.
    for (std::size_t i = 1; i < tag_ids().size(); ++i)
        sql += " AND EXISTS (SELECT 1 FROM tagsources AS other WHERE other.source = pages.id AND other.tag = ?)";
    return sql;
}

int TaggedPagesTreeModelMixin::bind_matching(sqlite::Statement& stmt, int first) const {
    return bind_tag_ids(stmt, first);
}

// Kept under the empty path, the same key that fill_rows() and top_position() use, so counting,
// reading and finding share one query.
const std::vector<std::int64_t>& TaggedPagesTreeModelMixin::matching_order() {
    return tag_page_order({}, matching_pages_sql(),
                          [this](sqlite::Statement& stmt, int first) { return bind_matching(stmt, first); });
}

// Counted from the order that the walk over the rows needs anyway.
std::int64_t TaggedPagesTreeModelMixin::n_children_top() {
    if (matches_nothing()) return 0;
    return static_cast<std::int64_t>(matching_order().size());
}

// With a filter the page must carry every tag in it: the number of its tagsources rows among the
// filter's ids has to equal the number of ids. This relies on one row per page and tag.
bool TaggedPagesTreeModelMixin::page_matches(std::int64_t page_id) {
    if (matches_nothing()) return false;
    if (!has_filter())
        return db_->query_value<std::int64_t>("SELECT 1 FROM tagsources WHERE source = ? LIMIT 1", page_id).has_value();
    auto stmt = db_->prepare("SELECT count(*) FROM tagsources WHERE source = ? AND tag " + tag_id_placeholders());
    // The page's id is parameter 1, so the tag ids follow from 2 on.
    bind_tag_ids(stmt.bind(1, page_id), 2);
    return stmt.step() && stmt.get<std::int64_t>(0) == static_cast<std::int64_t>(tag_ids().size());
}

void TaggedPagesTreeModelMixin::fill_rows(const TreePath& parentpath, const MyTreeIter* parent, int offset) {
    if (parent) {
        // Below a matching page come its ordinary children in page order, whether they carry a tag
        // or not.
        PagesTreeModelMixin::fill_rows(parentpath, parent, offset);
        return;
    }
    if (matches_nothing()) return;
    fill_tag_pages(parentpath, offset, matching_pages_sql(),
                   [this](sqlite::Statement& stmt, int first) { return bind_matching(stmt, first); });
}

int TaggedPagesTreeModelMixin::top_position(const PageRow& row) {
    return tag_page_position({}, row, matching_pages_sql(),
                             [this](sqlite::Statement& stmt, int first) { return bind_matching(stmt, first); });
}

// A page shows up at the top if it matches, and also below each ancestor that matches. Say "a:b:c"
// is at {2, 0, 5} in the plain tree, "a" is match 1 and the page itself is match 4: the places are
// {1, 0, 5} and {4}.
std::vector<TreePath> TaggedPagesTreeModelMixin::treepaths_of(const Path& path) {
    if (matches_nothing() || path.isroot()) return {};
    const TreePath whole = page_treepath(path, false);
    const std::vector<PageRow> rows = level_rows(path);
    std::vector<TreePath> treepaths;
    for (std::size_t level = 0; level < rows.size(); ++level) {
        if (!page_matches(rows[level].id)) continue;
        treepaths.push_back(joined({top_position(rows[level])}, whole, level + 1));
    }
    std::sort(treepaths.begin(), treepaths.end());
    return treepaths;
}

// Asked after a tag was added and before one is removed, so in both cases the page still has the
// tag. If it matches at that moment, this tag made it enter or will make it leave. Tags outside
// the filter change nothing.
bool TaggedPagesTreeModelMixin::changes_match(const TagRow& tag, const PageRow& page) {
    if (has_filter()) return in_filter(tag) && page_matches(page.id);
    // Without a filter a page enters with its first tag and leaves with
    // its last one.
    return db_->query_value<std::int64_t>("SELECT count(*) FROM tagsources WHERE source = ?", page.id).value_or(0) ==
           1;
}

void TaggedPagesTreeModelMixin::on_tag_added_to_page(const TagRow& tag, const PageRow& page) {
    // The kept order may lack the new page, and top_position() needs one that has it.
    flush_cache();
    if (!changes_match(tag, page)) return;
    const TreePath treepath{top_position(page)};
    if (MyTreeIter* iter = get_mytreeiter(treepath)) insert_row(treepath, *iter);
    if (page.n_children > 0) announce_subtree(treepath, page);
}

void TaggedPagesTreeModelMixin::on_tag_remove_from_page(const TagRow& tag, const PageRow& page) {
    flush_cache();
    // No position is stored when the page stays in the list, and the second signal then does
    // nothing.
    if (changes_match(tag, page)) removed_path_ = TreePath{top_position(page)};
}

void TaggedPagesTreeModelMixin::on_tag_removed_from_page(const TagRow&, const PageRow&) {
    flush_cache();
    if (auto treepath = std::exchange(removed_path_, std::nullopt)) delete_row(*treepath);
}

// --- TagsTreeModelMixin -----------------------------------------------------------------

namespace {

// Tag rows read at once: more than a view shows, few enough to read in a
// few milliseconds.
constexpr int TAG_ROWS_AT_ONCE = 500;

// The pages of one tag, for tag_page_order().
constexpr const char* TAG_PAGES_SQL = "FROM tagsources JOIN pages ON pages.id = tagsources.source WHERE tagsources.tag = ?";

// Captures the id by value, as the function returned outlives the parameter.
std::function<int(sqlite::Statement&, int)> bind_tag(std::int64_t tag_id) {
    return [tag_id](sqlite::Statement& stmt, int first) {
        stmt.bind(first, tag_id);
        return first + 1;
    };
}

}  // namespace

// With a filter, only its tags that the index knows get a row.
std::int64_t TagsTreeModelMixin::n_children_top() {
    if (has_filter()) return static_cast<std::int64_t>(tag_ids().size());
    return db_->query_value<std::int64_t>("SELECT count(*) FROM tags").value_or(0);
}

// A window of tag rows from the offset on, each with its number of pages,
// from one statement: one statement per tag made a few hundred tags slow
// to show, and one for every tag keeps the main loop for a tenth of a
// second at tens of thousands of tags, of which the view shows a few.
void TagsTreeModelMixin::fill_tag_rows(int offset) {
    std::string sql =
        "SELECT id, name, lowername, sortkey, "
        "(SELECT count(DISTINCT source) FROM tagsources WHERE tagsources.tag = tags.id) FROM tags";
    if (has_filter()) {
        if (tag_ids().empty()) return;
        sql += " WHERE id " + tag_id_placeholders();
    }
    // The order of tag_ids() as well, so a filter's tags keep their places.
    sql += " ORDER BY sortkey, name LIMIT ? OFFSET ?";
    auto stmt = db_->prepare(sql);
    // The ids take the first parameters, then come LIMIT and OFFSET: with two ids these are 3 and
    // 4, without a filter 1 and 2.
    const int next = bind_tag_ids(stmt, 1);
    stmt.bind(next, TAG_ROWS_AT_ONCE);
    stmt.bind(next + 1, offset);
    TreePath treepath{offset};
    while (stmt.step()) {
        if (cache_.contains(treepath)) break;
        cache_entry(treepath, read_tag_row(stmt), stmt.get<std::int64_t>(4), IS_TAG);
        ++treepath.back();
    }
}

// With a filter, the index in tag_ids(), or no value for a tag outside it. Without one, the number
// of tags that sort before, which can be counted even when the tag's own row is already deleted.
std::optional<int> TagsTreeModelMixin::tag_position(const TagRow& tag) {
    if (has_filter()) {
        auto found = std::find(tag_ids().begin(), tag_ids().end(), tag.id);
        if (found == tag_ids().end()) return std::nullopt;
        return static_cast<int>(found - tag_ids().begin());
    }
    return db_
        ->query_value<int>("SELECT count(*) FROM tags WHERE sortkey < ? OR (sortkey = ? AND name < ?)", tag.sortkey,
                           tag.sortkey, tag.name)
        .value_or(0);
}

// Tags are at the top, below a tag its pages in tag order, and below a page its ordinary children.
void TagsTreeModelMixin::fill_rows(const TreePath& parentpath, const MyTreeIter* parent, int offset) {
    if (!parent) {
        fill_tag_rows(offset);
    } else if (const TagRow* tag = parent->tag_row()) {
        fill_tag_pages(parentpath, offset, TAG_PAGES_SQL, bind_tag(tag->id));
    } else {
        PagesTreeModelMixin::fill_rows(parentpath, parent, offset);
    }
}

// The rows come in no set order; treepaths_of() sorts the paths it makes from them.
std::vector<TagRow> TagsTreeModelMixin::shown_tags_of(std::int64_t page_id) {
    std::string sql =
        "SELECT tags.id, tags.name, tags.lowername, tags.sortkey FROM tagsources JOIN tags ON tagsources.tag = tags.id "
        "WHERE tagsources.source = ?";
    if (has_filter()) sql += " AND tags.id " + tag_id_placeholders();
    auto stmt = db_->prepare(sql);
    stmt.bind(1, page_id);
    if (has_filter()) bind_tag_ids(stmt, 2);
    std::vector<TagRow> tags;
    while (stmt.step()) tags.push_back(read_tag_row(stmt));
    return tags;
}

// Uses the tag's tree path as the key, as fill_rows() does, so both work on the same list. It is
// valid as long as the tag keeps its position.
int TagsTreeModelMixin::page_position(const TagRow& tag, int tag_pos, const PageRow& page) {
    return tag_page_position({tag_pos}, page, TAG_PAGES_SQL, bind_tag(tag.id));
}

// One place for each shown tag on the page or on an ancestor. Say "a:b" is at {0, 3} in the plain
// tree, and the tag at position 2 has "a" as its page 1 and "a:b" as its page 4: the places are
// {2, 1, 3} and {2, 4}.
std::vector<TreePath> TagsTreeModelMixin::treepaths_of(const Path& path) {
    if (path.isroot()) return {};
    const TreePath whole = page_treepath(path, false);
    const std::vector<PageRow> rows = level_rows(path);
    std::vector<TreePath> treepaths;
    for (std::size_t level = 0; level < rows.size(); ++level) {
        for (const TagRow& tag : shown_tags_of(rows[level].id)) {
            auto tag_pos = tag_position(tag);
            if (!tag_pos) continue;
            const int page_pos = page_position(tag, *tag_pos, rows[level]);
            treepaths.push_back(joined({*tag_pos, page_pos}, whole, level + 1));
        }
    }
    std::sort(treepaths.begin(), treepaths.end());
    return treepaths;
}

std::vector<TreePath> TagsTreeModelMixin::find_all(const Path& path) {
    if (path.isroot()) throw std::invalid_argument("Can not find the root of a tree model");
    return treepaths_of(path);
}

// A tag missing from the index throws, while one that the filter leaves out gives an empty list.
// find() turns both into an error.
std::vector<TreePath> TagsTreeModelMixin::find_all(const IndexTag& tag) {
    auto stmt = db_->prepare("SELECT id, name, lowername, sortkey FROM tags WHERE name = ?");
    stmt.bind_all(tag.name());
    if (!stmt.step()) throw IndexNotFoundError(format("Tag not found in index: %s", tag.name()));
    auto position = tag_position(read_tag_row(stmt));
    if (!position) return {};
    return {TreePath{*position}};
}

TreePath TagsTreeModelMixin::find(const IndexTag& tag) {
    auto treepaths = find_all(tag);
    if (treepaths.empty()) throw IndexNotFoundError(format("Tag not found in index: %s", tag.name()));
    return treepaths.front();
}

void TagsTreeModelMixin::on_tag_row_inserted(const TagRow& tag) {
    // Comes first: with a filter, tag_position() finds the new tag only after the ids were looked
    // up again.
    TagsTreeModelBase::on_tag_row_inserted(tag);
    auto position = tag_position(tag);
    if (!position) return;
    flush_cache();
    const TreePath treepath{*position};
    if (MyTreeIter* iter = get_mytreeiter(treepath)) insert_row(treepath, *iter);
}

void TagsTreeModelMixin::on_tag_added_to_page(const TagRow& tag, const PageRow& page) {
    auto position = tag_position(tag);
    if (!position) return;
    // Before page_position(), so that the order is read with the new page in it.
    flush_cache();
    const TreePath treepath{*position, page_position(tag, *position, page)};
    if (MyTreeIter* iter = get_mytreeiter(treepath)) insert_row(treepath, *iter);
    const TreePath tagpath{*position};
    if (MyTreeIter* tag_iter = get_mytreeiter(tagpath)) {
        // A count of 1 means this is the tag's first page, so the tag row just became one with
        // children. The row is reported as changed in any case, since its count is new.
        if (tag_iter->n_children == 1) row_has_child_toggled(tagpath, *tag_iter);
        row_changed(tagpath, *tag_iter);
    }
    if (page.n_children > 0) announce_subtree(treepath, page);
}

void TagsTreeModelMixin::on_tag_remove_from_page(const TagRow& tag, const PageRow& page) {
    auto position = tag_position(tag);
    if (!position) return;
    flush_cache();
    // Both positions are taken while the page still carries the tag, since afterwards the tag's
    // list no longer has the page.
    removed_path_ = TreePath{*position, page_position(tag, *position, page)};
}

void TagsTreeModelMixin::on_tag_removed_from_page(const TagRow&, const PageRow&) {
    auto treepath = std::exchange(removed_path_, std::nullopt);
    if (!treepath) return;
    flush_cache();
    delete_row(*treepath);
    // The tag's own position is the first part of the stored path. The flush above makes its row
    // come back with the new number of pages.
    const TreePath tagpath{treepath->front()};
    if (MyTreeIter* tag_iter = get_mytreeiter(tagpath)) row_changed(tagpath, *tag_iter);
}

void TagsTreeModelMixin::on_tag_row_deleted(const TagRow& tag) {
    // Has to come before the base method, which looks up the ids again and so drops this tag from
    // the filter's list. Without a filter the deleted row does not matter, as only the tags before
    // it are counted.
    auto position = tag_position(tag);
    if (!position) return;
    flush_cache();
    TagsTreeModelBase::on_tag_row_deleted(tag);
    delete_row({*position});
}

}  // namespace quenzo
