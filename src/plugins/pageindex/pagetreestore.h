#pragma once
// The page tree as the side panes show it (page index, journal, tags): the
// rows of an index tree model turned into seven fixed columns, navigation
// by tree paths, the bold mark of the current page and the timing that
// keeps the row cache short-lived.
//
// The rows themselves come from an index tree-model mixin
// (notebook/index/treemodels.h), which reads them lazily in windows of 20
// siblings: nothing here walks the index. This layer knows no toolkit, so
// that it is tested without a display; the GUI puts a toolkit tree model
// in front of it (plugins/pageindex/gui/pagetreemodel.h) and learns of row
// changes through a RowListener.
//
// The row cache is kept for one burst of view activity: the first lookup of
// a burst starts a 500 ms timeout, whose end queues a flush on idle. Each
// flush changes the stamp, which invalidates every toolkit iterator handed
// out before, since an iterator only points at a cached row.
//
//   auto store = std::make_shared<PageTreeStore>(*notebook.index());
//   MyTreeIter* row = store->lookup({0});
//   std::string name = std::get<std::string>(store->get_value(*row, NAME_COL));
//
// A row with more than CHILDREN_AT_ONCE children shows that many to the
// view at first and, once the view says it expanded the row, the rest in
// idle steps of a few milliseconds: a view walks every child of a row it
// expands, and 50,000 children at once froze the window. The top level
// is the same: a view walks all of it when it gets the model, and the
// rest follows once the walk has reached the last row shown. Until then
// the later rows are not in the model as the view sees it (its child
// count, lookups and row signals agree on that). find() shows a page's
// row at once, with the rows before it, when only a few are missing;
// a row farther on is awaited: the steps bring it (the view opens its
// parent, which opens the parent's rest), and the found handler gets its
// tree path once it is shown. Until then find() has nothing to give.
//
// Main thread only; the flush timing needs the GLib main loop.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "notebook/index/pages.h"
#include "notebook/index/treemodels.h"
#include "notebook/path.h"

namespace quenzo {

// Column numbers are fixed: every model of the page panes keeps them.
enum PageTreeColumn : int {
    NAME_COL = 0,     // string: the basename
    PATH_COL = 1,     // PageIndexRecord
    EXISTS_COL = 2,   // bool: false for a link placeholder
    STYLE_COL = 3,    // int: PAGE_STYLE_*
    WEIGHT_COL = 4,   // int: PAGE_WEIGHT_*
    N_CHILD_COL = 5,  // string: the child count, "" for none
    TIP_COL = 6,      // string: the basename as tooltip markup
    N_PAGE_TREE_COLUMNS = 7
};

// Font styles and weights as the toolkit numbers them (Pango).
inline constexpr int PAGE_STYLE_NORMAL = 0;
inline constexpr int PAGE_STYLE_ITALIC = 2;
inline constexpr int PAGE_WEIGHT_NORMAL = 400;
inline constexpr int PAGE_WEIGHT_BOLD = 700;

// A name as tooltip markup ("&", ">" and "<" escaped), for TIP_COL.
std::string escape_tip(std::string_view text);

// A column value; monostate for a column number out of range.
using PageTreeValue = std::variant<std::monostate, std::string, bool, int, PageIndexRecord>;

class PageTreeStoreBase {
public:
    // What the toolkit model does with the store's row changes.
    class RowListener {
    public:
        virtual ~RowListener() = default;
        virtual void row_inserted(const TreePath& treepath, MyTreeIter& iter) = 0;
        virtual void row_changed(const TreePath& treepath, MyTreeIter& iter) = 0;
        virtual void row_has_child_toggled(const TreePath& treepath, MyTreeIter& iter) = 0;
        virtual void row_deleted(const TreePath& treepath) = 0;
    };

    static constexpr unsigned FLUSH_TIMEOUT_MS = 500;
    static constexpr std::int64_t CHILDREN_AT_ONCE = 2000;
    // The most rows find() shows at once to reach a page's row.
    static constexpr std::int64_t FOUND_AT_ONCE = 500;

    PageTreeStoreBase() = default;
    virtual ~PageTreeStoreBase();
    PageTreeStoreBase(const PageTreeStoreBase&) = delete;
    PageTreeStoreBase& operator=(const PageTreeStoreBase&) = delete;

    // The index side of the model.
    virtual TreeModelMixinBase& mixin() = 0;

    // One listener (the toolkit model), or null.
    void set_listener(RowListener* listener) { listener_ = listener; }

    // Changes with every flush; iterators carry it.
    int stamp() const { return stamp_; }
    bool flush_scheduled() const { return flush_scheduled_; }
    // False once torn down.
    bool answering() const { return answering_; }

    // The row at a tree path, or null (also for a child not shown yet);
    // schedules the cache flush. The pointer is valid until the next flush.
    MyTreeIter* lookup(const TreePath& treepath);
    // Counts the top level (one query).
    virtual std::int64_t n_children_top() = 0;

    // Navigation, every step by tree path through lookup().
    MyTreeIter* iter_next(const MyTreeIter& iter);
    // First child; null `parent` for the top level.
    MyTreeIter* iter_children(const MyTreeIter* parent) { return iter_nth_child(parent, 0); }
    MyTreeIter* iter_nth_child(const MyTreeIter* parent, int n);
    std::int64_t iter_n_children(const MyTreeIter* parent);
    // During a long pass only the children the view holds count.
    bool iter_has_child(const MyTreeIter& iter);
    MyTreeIter* iter_parent(const MyTreeIter& iter);

    // The view expanded a row: children past the first CHILDREN_AT_ONCE
    // follow in idle steps. Until it collapses the row, the view holds its
    // children, which a long pass keeps showing.
    void expanded(const TreePath& treepath);
    // The view collapsed a row and dropped its children: the next
    // expansion starts again with the first CHILDREN_AT_ONCE.
    void collapsed(const TreePath& treepath);
    // Whether children of a large row are still waiting to be shown.
    bool revealing() const { return reveal_source_ != 0; }

    // The row that find() or set_current_page() could not show at once:
    // nullopt when none is awaited. Its parent is to be expanded in the
    // view, so that the steps bring it; a newer find or page supersedes it.
    const std::optional<TreePath>& awaited() const { return awaited_; }
    // Called with the awaited row's tree path once the view has it.
    void set_found_handler(std::function<void(const TreePath&)> handler) { found_ = std::move(handler); }

    // The value of a row in a column (see PageTreeColumn).
    virtual PageTreeValue get_value(const MyTreeIter& iter, int column) const;
    // The page of a row; nullopt for a row that is not a page (a tag).
    virtual std::optional<PageIndexRecord> get_indexpath(const MyTreeIter& iter) const;

    // Invalidates the iterators (new stamp), empties the cache and clears
    // the flush flag.
    virtual void flush_cache() = 0;

    // Makes `path` (or nothing) the page drawn bold: "row-changed" for the
    // rows of the former current page, then for those of the new one.
    // Returns the first tree path of the new page, nullopt when none was
    // given or it has no row.
    std::optional<TreePath> set_current_page(const std::optional<Path>& path);
    const std::optional<Path>& current_page() const { return current_page_; }

    // The first or every tree path of a page; IndexNotFoundError when it
    // has no row, std::invalid_argument for the model's root.
    virtual TreePath find(const Path& path) = 0;
    virtual std::vector<TreePath> find_all(const Path& path) = 0;
    // The same as the index has them, shown or not (nothing revealed).
    virtual std::vector<TreePath> index_find_all(const Path& path) = 0;

    // Flushes and stops following the index; from then on the store has
    // no rows. Harmless when run again.
    virtual void teardown() = 0;

protected:
    // The start of every flush: new stamp, no flush pending.
    void invalidate_iters();
    // Shows the rows of a page's tree paths, with the siblings before
    // them, when few are missing; else the first one is awaited. False
    // when the first one is not shown (awaited, or not there).
    bool reveal_page(const Path& page, const std::vector<TreePath>& treepaths);
    // The end of a long pass of the index: the view learns the top level,
    // its first rows at once.
    void announce_top(std::int64_t n_rows);
    // No more steps; every row counts as new to the view.
    void stop_revealing();
    // A view that drops the model walks every row it had once more: a
    // store torn down answers at once, without reading them again.
    void stop_answering() { answering_ = false; }
    // How many children of a row (empty path: the top level) the view has
    // been shown: the mixin holds these through a long pass.
    std::int64_t children_in_view(const TreePath& parentpath, std::int64_t n_children) const;
    // The joined class passes the mixin's row signals on here.
    void notify_row_inserted(const TreePath& treepath, MyTreeIter& iter);
    void notify_row_changed(const TreePath& treepath, MyTreeIter& iter);
    void notify_row_has_child_toggled(const TreePath& treepath, MyTreeIter& iter);
    void notify_row_deleted(const TreePath& treepath);

private:
    // How many children of the row at `parentpath` the view is shown now.
    std::int64_t shown_children(const TreePath& parentpath, std::int64_t n_children) const;
    bool is_shown(const TreePath& treepath) const;
    // Expanded in the view (the top level once its rest is on its way).
    bool is_open(const TreePath& parentpath) const;
    // The rest of the rows below a parent (empty path: the top level)
    // come in steps.
    void reveal_rest(const TreePath& parentpath);
    // The top level's row count, kept until the next flush.
    std::int64_t top_count();
    // The child count of a row (empty path: the top level's row count),
    // nullopt when there is no such row.
    std::optional<std::int64_t> row_children(const TreePath& parentpath);
    // Counts a row the index inserted (+1) or deleted (-1) under its
    // parent; false when the view is not to learn of it.
    bool count_change(const TreePath& treepath, int delta);
    // Moves the counts kept of later siblings and their rows.
    void shift_shown(const TreePath& treepath, int delta);
    void set_shown(const TreePath& parentpath, std::int64_t shown, std::int64_t n_children);
    // Shows the next child of the row; false when it has none to show.
    bool reveal_next(const TreePath& parentpath);
    // Shows a row with the rows before it when few are missing.
    bool reveal_at_once(const TreePath& treepath);
    // Awaits a row: its parent's rest comes in steps once open.
    void await(const TreePath& treepath);
    // The awaited row's parent, when it has rows to show still.
    std::optional<TreePath> awaited_parent();
    // Hands the awaited row to the found handler once shown.
    void check_awaited();
    static int on_reveal_idle(void* data);

    void schedule_flush();
    void cancel_flush();
    // "row-changed" for every row of a page.
    void redraw_page(const Path& path);
    static int on_flush_timeout(void* data);
    static int on_flush_idle(void* data);

    RowListener* listener_ = nullptr;
    bool answering_ = true;
    std::optional<std::int64_t> top_count_;
    int stamp_ = 1;
    bool flush_scheduled_ = false;
    unsigned timeout_source_ = 0;
    unsigned idle_source_ = 0;
    unsigned reveal_source_ = 0;
    struct ShownChildren {
        std::int64_t count = CHILDREN_AT_ONCE;
        bool open = false;  // expanded in the view: the rest is on its way, if any
    };
    // The rows that are open or whose count of shown children differs
    // from the rule of shown_children(); by tree path of the row.
    std::map<TreePath, ShownChildren> shown_;
    std::optional<Path> current_page_;
    // The page and row awaited (see awaited()).
    std::optional<Path> awaited_page_;
    std::optional<TreePath> awaited_;
    std::function<void(const TreePath&)> found_;
};

// Joins an index tree-model mixin with the store: the page tree here, the
// tag trees in the tags pane.
template <class Mixin>
class IndexTreeStore : public Mixin, public PageTreeStoreBase {
public:
    using Mixin::Mixin;
    ~IndexTreeStore() override { IndexTreeStore::teardown(); }

    TreeModelMixinBase& mixin() override { return *this; }
    // None while the mixin rests during a long pass of the index, but for
    // the rows still going.
    std::int64_t n_children_top() override {
        if (!answering()) return 0;
        if (Mixin::resting()) return Mixin::vanishing();
        if (auto held = Mixin::held_children({})) return *held;
        return Mixin::n_children_top();
    }
    void flush_cache() override {
        invalidate_iters();
        Mixin::flush_cache();
    }
    using Mixin::find;
    using Mixin::find_all;
    // A row far beyond the shown ones is awaited: nothing yet. During a
    // long pass, the rows the view holds of the page.
    TreePath find(const Path& path) override {
        std::vector<TreePath> treepaths = index_find_all(path);
        if (treepaths.empty()) throw IndexNotFoundError("Page not found in index: " + path.name());
        if (!reveal_page(path, treepaths)) throw IndexNotFoundError("Page not shown yet: " + path.name());
        return treepaths.front();
    }
    std::vector<TreePath> find_all(const Path& path) override {
        std::vector<TreePath> treepaths = index_find_all(path);
        if (!reveal_page(path, treepaths)) return {};
        return treepaths;
    }
    std::vector<TreePath> index_find_all(const Path& path) override {
        if (Mixin::holding()) return Mixin::held_treepaths(path);
        return Mixin::find_all(path);
    }
    void teardown() override {
        stop_revealing();
        stop_answering();
        Mixin::teardown();
    }

protected:
    void row_inserted(const TreePath& treepath, MyTreeIter& iter) override { notify_row_inserted(treepath, iter); }
    void row_changed(const TreePath& treepath, MyTreeIter& iter) override { notify_row_changed(treepath, iter); }
    void row_has_child_toggled(const TreePath& treepath, MyTreeIter& iter) override {
        notify_row_has_child_toggled(treepath, iter);
    }
    void row_deleted(const TreePath& treepath) override { notify_row_deleted(treepath); }
    void announce_top_level(std::int64_t n_rows) override { announce_top(n_rows); }
    std::int64_t view_children(const TreePath& parentpath, std::int64_t n_children) override {
        return children_in_view(parentpath, n_children);
    }
};

// The page tree of the whole notebook, or of the pages below `root`, whose
// children form the top level. `reverse` puts siblings newest-first
// (descending sort key, then name).
class PageTreeStore : public IndexTreeStore<PagesTreeModelMixin> {
public:
    explicit PageTreeStore(Index& index, std::optional<Path> root = std::nullopt, bool reverse = false)
        : IndexTreeStore<PagesTreeModelMixin>(index, std::move(root), reverse) {}
};

}  // namespace quenzo
