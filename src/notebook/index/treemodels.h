#pragma once
// The index side of the tree models of the side panes: the page tree of the
// whole notebook or of one section (optionally reversed), the tree of the
// pages that carry a set of tags, and the tree with the tags at its top and
// the pages carrying each tag below.
//
// These models are never filled as a whole, so that very large notebooks
// show as fast as small ones: a row is read from the index when the view
// asks for it, together with the next siblings up to a window of 20, and
// kept in a small cache that every structural change throws away. The
// position of a page is found by counting in the database the siblings that
// sort before it. The pages below a tag (or matching a filter of tags) have
// no index in their order: their ids are sorted once per cache, and both
// their windows and their positions come from that list. The index's row signals become the toolkit's row signals,
// so open views follow every change of the index.
//
// A toolkit model class derives from one of the mixins below and supplies
// what a mixin cannot know: its iterators (which it invalidates in
// flush_cache) and the emission of the toolkit's row signals.
//
//   class PageTreeStore : public GtkTreeModelImpl, public PagesTreeModelMixin {
//       void flush_cache() override { ++stamp_; PagesTreeModelMixin::flush_cache(); }
//       void row_inserted(const TreePath& path, MyTreeIter& iter) override { ... }
//       ...
//   };
//
// A pass of the index that changes many rows (building the index of a
// notebook, a check that finds many files changed, a page moved with
// thousands of sub-pages) would cost a lookup of tree paths for every row:
// after the first PASS_ROWS_FOLLOWED rows of a pass inserted or deleted
// the model stops following and holds still. The rows the view holds (the
// top level, and the children of the rows it expanded, as view_children()
// tells) are read once, while the index still agrees with the view, and
// from then on the view is answered from them alone: it keeps showing
// what it showed, hears of no insert or delete, and reads nothing of the
// half-changed index. A row it holds without its children shows none
// until the pass ends. At the end the view loses those rows and is shown
// the new top level at once, within one turn of the main loop. Rows
// changed in place during a pass (the pages a rename rewrites) do not
// count: the rows the view has read are changed without a lookup, the
// others are read as they are when the view asks for them.
//
// The signals tell only of what this process writes. Another process that
// indexes the same file (the index command), a write rolled back after its
// signals, or a rebuilt index change rows unannounced, and a row patched
// in at a place counted in such a database lands where the view has no
// row: the toolkit then aborts. So before it patches, a model compares the
// index's stamp (the commits of other connections, rollbacks, reopenings)
// with the one it last showed; when they differ it takes every row from
// the view and shows the top level of now instead, as at the end of a
// long pass. It counts the top-level rows the view has for that.
//
// Main thread only: handlers run inside index signal emissions.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "notebook/index/index.h"
#include "notebook/index/pages.h"
#include "notebook/index/tags.h"
#include "signals/signals.h"

namespace quenzo {

// The position at each level, 0-based; the top level is level 1.
using TreePath = std::vector<int>;

inline constexpr int IS_PAGE = 1;
inline constexpr int IS_TAG = 2;
inline constexpr int PASS_ROWS_FOLLOWED = 100;

// The cached entry of one tree row (the toolkit's iterator wraps it).
struct MyTreeIter {
    TreePath treepath;
    std::variant<PageRow, TagRow> row;
    std::int64_t n_children = 0;  // rows below it in this model
    int hint = IS_PAGE;

    // Null when the row is of the other kind.
    const PageRow* page_row() const { return std::get_if<PageRow>(&row); }
    const TagRow* tag_row() const { return std::get_if<TagRow>(&row); }
};

class TreeModelMixinBase : public ConnectorMixin {
public:
    explicit TreeModelMixinBase(Index& index);
    ~TreeModelMixinBase() override;

    Index& index() const { return *index_; }
    sqlite::Database& db() const { return *db_; }
    const std::map<TreePath, MyTreeIter>& cache() const { return cache_; }

    // Connects the handlers to the indexers of a chain.
    virtual void connect_to_updateiter(Index& index, IndexUpdateIter& update_iter) = 0;
    virtual std::int64_t n_children_top() = 0;
    // The entry of a tree path, reading its window of siblings when it is
    // not cached; null when there is no such row. Valid until the next
    // flush.
    virtual MyTreeIter* get_mytreeiter(const TreePath& treepath);
    // The first tree path of a page; std::invalid_argument for the model's
    // root, IndexNotFoundError when the page is not in the model.
    virtual TreePath find(const Path& path);
    virtual std::vector<TreePath> find_all(const Path& path) = 0;

    // Flushes the cache and drops every connection.
    void teardown();

    // While true (as the view is shown rows anew), the model shows no rows.
    bool resting() const { return resting_; }
    // While true (during a long pass), the model answers from the rows the
    // view held when it stopped following.
    bool holding() const { return holding_; }
    // Meanwhile: how many children of a row (empty path: the top level)
    // the view holds; nullopt when not holding.
    std::optional<std::int64_t> held_children(const TreePath& parentpath) const;
    // Meanwhile: the rows held of a page, in order (from the tree paths
    // the view has, not the index's).
    std::vector<TreePath> held_treepaths(const Path& path) const;
    // Meanwhile: the top-level rows that the view still has as it is told
    // that they go, each a blank row (none once they went).
    std::int64_t vanishing() const { return vanishing_; }

    // Shows the rows of now when the index changed other than by the
    // signals followed since the view was last told (see the top of this
    // file); true when it did. For the model class to call where no view
    // is in the middle of asking for rows.
    bool catch_up();

    // Required of the model class: invalidate the toolkit iterators, then
    // call this to clear the cache (kept while holding: it holds the rows
    // the view is answered from).
    virtual void flush_cache() {
        if (!holding_) cache_.clear();
    }

protected:
    // Required of the model class: the toolkit's row signals.
    virtual void row_inserted(const TreePath& treepath, MyTreeIter& iter) = 0;
    virtual void row_changed(const TreePath& treepath, MyTreeIter& iter) = 0;
    virtual void row_has_child_toggled(const TreePath& treepath, MyTreeIter& iter) = 0;
    virtual void row_deleted(const TreePath& treepath) = 0;

    // The end of a long pass: the top level of `n_rows` rows is new to the
    // view (by default every row is announced).
    virtual void announce_top_level(std::int64_t n_rows);

    // How many of the `n_children` children of a row (empty path: the top
    // level) the view holds: by default the whole top level and nothing
    // below, as the mixin does not know what the view expanded.
    virtual std::int64_t view_children(const TreePath& parentpath, std::int64_t n_children) {
        return parentpath.empty() ? n_children : 0;
    }
    // Whether the model can have rows at all.
    virtual bool has_root() const { return true; }
    // Reads again what the model keeps of the index besides rows (the
    // section's row, the filter's tags): changes a pass made unseen. Drops
    // what was kept between the two signals around a change.
    virtual void reload_state() {}
    // Reads the rows below `parent` (null: the top level) from position
    // `offset` on and caches them, stopping at the first cached one.
    virtual void fill_rows(const TreePath& parentpath, const MyTreeIter* parent, int offset) = 0;

    // Caches the rows of a query (page rows) at parentpath + offset + i.
    void cache_page_rows(sqlite::Statement& stmt, const TreePath& parentpath, int offset);
    // The page row cached at parentpath + (offset - 1), or null: a view
    // walking siblings in order asks for the row after the last one read,
    // and reading on from that row's place in the order spares the scan
    // of the `offset` rows before it that skipping them costs.
    const PageRow* page_row_before(const TreePath& parentpath, int offset) const;
    // How many rows to read on from there: windows grow with the walk.
    static int window_after(int offset);

    // Follows the passes of a chain (see the top of this file).
    void connect_passes(IndexUpdateIter& update_iter);
    // Follows a new chain: the index was made anew under the view.
    void follow_new_chain();
    // Around each handler of a row signal: whether to handle it, and the
    // count of the changes handled. `notice`: the signal tells of a change
    // to come rather than one made; a change made is in the rows already
    // when they were read again for changes made unseen.
    bool following(bool notice = false);
    void followed(bool notice = false);
    // During a pass: the cached rows of the page take its new row, and the
    // view hears of each; no lookup of tree paths.
    void change_cached_rows(const PageRow& row);
    // Between the chain's "pass-started" and "pass-ended".
    bool in_pass() const { return in_pass_; }
    // The handlers' "row-inserted" and "row-deleted": counted for the
    // view's top level, then passed on to the model class.
    void insert_row(const TreePath& treepath, MyTreeIter& iter);
    void delete_row(const TreePath& treepath);
    MyTreeIter& cache_entry(const TreePath& treepath, std::variant<PageRow, TagRow> row, std::int64_t n_children,
                            int hint);

    Index* index_;
    sqlite::Database* db_;
    std::map<TreePath, MyTreeIter> cache_;

private:
    // The view sees no rows; then the rows of now.
    void rest();
    void wake();
    // Stops following, answering from the rows the view holds; at the end
    // of the pass, shows the rows of now.
    void hold();
    void release();
    // Reads the children of a row that the view holds, and theirs.
    void hold_children(const TreePath& parentpath, std::int64_t n_children);
    bool is_held(const TreePath& treepath) const;
    // The top-level rows the view has: those it found when it first asked
    // (or was last shown anew) and those it was told of since.
    std::int64_t shown_top();
    void note_shown_top();

    bool in_pass_ = false;
    int pass_rows_ = 0;
    bool resting_ = false;
    bool holding_ = false;
    // While holding: the children held of each row that has any, by tree
    // path of the row (empty: the top level).
    std::map<TreePath, std::int64_t> held_;
    // The index's stamp when the view was last shown its rows anew, and
    // the number of top-level rows it has (unset until it first asks).
    // Counted, not read: the index may hold others by now.
    sqlite::Database::ChangeStamp shown_stamp_;
    std::optional<std::int64_t> shown_top_;
    std::int64_t vanishing_ = 0;
};

// The page tree of the whole notebook, or of the pages below a section.
class PagesTreeModelMixin : public TreeModelMixinBase {
public:
    // `root` null (or the notebook root) for the whole notebook.
    explicit PagesTreeModelMixin(Index& index, std::optional<Path> root = std::nullopt, bool reverse = false);
    ~PagesTreeModelMixin() override;

    void connect_to_updateiter(Index& index, IndexUpdateIter& update_iter) override;
    std::int64_t n_children_top() override;
    std::vector<TreePath> find_all(const Path& path) override;

    const std::string& root_name() const { return root_name_; }
    // Null while the section page is not in the index.
    const std::optional<std::int64_t>& root_id() const { return root_id_; }
    bool reverse() const { return reverse_; }

protected:
    bool has_root() const override { return root_id_.has_value(); }
    void reload_state() override;
    void fill_rows(const TreePath& parentpath, const MyTreeIter* parent, int offset) override;
    // At most one window of the children of a page row.
    void fill_page_children(const TreePath& parentpath, std::int64_t parent_id, int offset);

    // The tree paths of a page in this model, without raising for a page
    // that is not shown (the handlers use this).
    virtual std::vector<TreePath> treepaths_of(const Path& path);
    // The path in the page tree: one position per level below the root.
    // Empty for names outside the model; IndexNotFoundError for a level
    // missing from the index.
    TreePath page_treepath(const Path& path, bool cache = true);
    // Position of a row among its siblings in this model's order.
    std::int64_t sibling_position(const PageRow& row);
    // The row of each level of a name, from the top.
    std::vector<PageRow> level_rows(const Path& path);
    bool is_root(const Path& path) const { return path.name() == root_name_; }
    void lookup_root();

    // Handlers of the pages indexer.
    virtual void on_page_row_inserted(const PageRow& row);
    virtual void on_page_row_changed(const PageRow& row, const PageRow& oldrow);
    virtual void on_page_row_delete(const PageRow& row);
    virtual void on_page_row_deleted(const PageRow& row);

    // Emits "row-has-child-toggled" for the parent of a first child when
    // the parent's child count equals `n_children`.
    void toggle_parent(const TreePath& treepath, std::int64_t n_children);
    // The sub-tree of a page that entered the model at a tree path:
    // "row-has-child-toggled" for it, "row-inserted" for each child below
    // it, and so on down.
    void announce_subtree(const TreePath& treepath, const PageRow& page);

    void connect_pages(IndexUpdateIter& update_iter);

private:
    std::string root_name_;
    std::string root_prefix_;  // the root name and ":", empty for the notebook
    std::optional<std::int64_t> root_id_;
    bool reverse_;
    std::vector<TreePath> deleted_paths_;
};

// Base of the tag models: over the whole notebook, never reversed, with a
// filter of tag names.
class TagsTreeModelBase : public PagesTreeModelMixin {
public:
    // Tag names with or without leading "@"; empty for no filter.
    TagsTreeModelBase(Index& index, std::vector<std::string> tags);

    void connect_to_updateiter(Index& index, IndexUpdateIter& update_iter) override;

    const std::vector<std::string>& tags() const { return tags_; }
    // Ids of the filter's tags found in the index, by sort key and name.
    const std::vector<std::int64_t>& tag_ids() const { return tag_ids_; }

    void flush_cache() override {
        page_orders_.clear();
        PagesTreeModelMixin::flush_cache();
    }

protected:
    void reload_state() override;
    bool has_filter() const { return !tags_.empty(); }
    bool in_filter(const TagRow& tag) const;
    void lookup_tag_ids();
    // "IN (?, ?...)" for the found ids; bind them with bind_tag_ids.
    std::string tag_id_placeholders() const;
    int bind_tag_ids(sqlite::Statement& stmt, int first) const;
    TagRow read_tag_row(const sqlite::Statement& stmt) const;
    // Reads and caches, from position `offset` on, the pages that the
    // clause `pages_sql` ("FROM ... WHERE ...", with the table `pages`)
    // gives, its parameters bound by `bind` (which returns the next
    // parameter index), in the order tags list pages.
    void fill_tag_pages(const TreePath& parentpath, int offset, const std::string& pages_sql,
                        const std::function<int(sqlite::Statement&, int)>& bind);
    // The ids of those pages in that order, read once per cache.
    const std::vector<std::int64_t>& tag_page_order(const TreePath& parentpath, const std::string& pages_sql,
                                                    const std::function<int(sqlite::Statement&, int)>& bind);
    // Position of one of those pages in that order; caches its entry.
    int tag_page_position(const TreePath& parentpath, const PageRow& page, const std::string& pages_sql,
                          const std::function<int(sqlite::Statement&, int)>& bind);

    virtual void on_tag_row_inserted(const TagRow& tag);
    virtual void on_tag_row_deleted(const TagRow& tag);
    virtual void on_tag_added_to_page(const TagRow&, const PageRow&) {}
    virtual void on_tag_remove_from_page(const TagRow&, const PageRow&) {}
    virtual void on_tag_removed_from_page(const TagRow&, const PageRow&) {}

    void connect_tags(IndexUpdateIter& update_iter);

    std::optional<TreePath> removed_path_;

private:
    // By tree path of the parent row; emptied with the cache.
    std::map<TreePath, std::vector<std::int64_t>> page_orders_;
    std::vector<std::string> tags_;
    std::vector<std::int64_t> tag_ids_;
};

// Top level: the pages that carry all filter tags; below each, its
// sub-pages as in the page tree.
class TaggedPagesTreeModelMixin : public TagsTreeModelBase {
public:
    using TagsTreeModelBase::TagsTreeModelBase;

    std::int64_t n_children_top() override;

protected:
    void fill_rows(const TreePath& parentpath, const MyTreeIter* parent, int offset) override;
    std::vector<TreePath> treepaths_of(const Path& path) override;

    void on_tag_added_to_page(const TagRow& tag, const PageRow& page) override;
    void on_tag_remove_from_page(const TagRow& tag, const PageRow& page) override;
    void on_tag_removed_from_page(const TagRow& tag, const PageRow& page) override;

private:
    // The matching pages as a clause for tag_page_order(), with its
    // binding.
    std::string matching_pages_sql() const;
    int bind_matching(sqlite::Statement& stmt, int first) const;
    const std::vector<std::int64_t>& matching_order();
    bool matches_nothing() const;
    bool page_matches(std::int64_t page_id);
    // Top-level position of a matching page; caches its entry.
    int top_position(const PageRow& row);
    // Whether the tag change makes or unmakes a match of the page.
    bool changes_match(const TagRow& tag, const PageRow& page);
};

// Top level: the tags (all, or the filter's that exist); below each tag the
// pages carrying it, below those their sub-pages. A page shows under each
// of its tags, and again below each tagged ancestor.
class TagsTreeModelMixin : public TagsTreeModelBase {
public:
    using TagsTreeModelBase::TagsTreeModelBase;

    std::int64_t n_children_top() override;
    using TagsTreeModelBase::find;
    TreePath find(const IndexTag& tag);
    // A page that is in no shown tag gives an empty list here.
    std::vector<TreePath> find_all(const Path& path) override;
    std::vector<TreePath> find_all(const IndexTag& tag);

protected:
    void fill_rows(const TreePath& parentpath, const MyTreeIter* parent, int offset) override;
    std::vector<TreePath> treepaths_of(const Path& path) override;

    void on_tag_row_inserted(const TagRow& tag) override;
    void on_tag_row_deleted(const TagRow& tag) override;
    void on_tag_added_to_page(const TagRow& tag, const PageRow& page) override;
    void on_tag_remove_from_page(const TagRow& tag, const PageRow& page) override;
    void on_tag_removed_from_page(const TagRow& tag, const PageRow& page) override;

private:
    // Null for a tag that is not shown.
    std::optional<int> tag_position(const TagRow& tag);
    // Position of a page among the pages of a tag; caches its entry.
    int page_position(const TagRow& tag, int tag_pos, const PageRow& page);
    // Caches the top-level rows from the offset on.
    void fill_tag_rows(int offset);
    std::vector<TagRow> shown_tags_of(std::int64_t page_id);
};

}  // namespace quenzo
