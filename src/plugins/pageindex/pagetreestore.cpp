#include "plugins/pageindex/pagetreestore.h"

#include <glib.h>

#include <algorithm>
#include <stdexcept>

#include "base/errors_report.h"
#include "base/strings.h"
#include "notebook/index/base.h"

namespace quenzo {

std::string escape_tip(std::string_view text) {
    std::string tip = replace_all(text, "&", "&amp;");
    tip = replace_all(tip, ">", "&gt;");
    return replace_all(tip, "<", "&lt;");
}

namespace {

// The length of one idle step that shows children of a large row.
constexpr gint64 REVEAL_STEP_US = 8000;

TreePath parent_of(const TreePath& treepath) { return TreePath(treepath.begin(), treepath.end() - 1); }

bool starts_with(const TreePath& treepath, const TreePath& head, std::size_t length) {
    return treepath.size() >= length && std::equal(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(length),
                                                    treepath.begin());
}

}  // namespace

PageTreeStoreBase::~PageTreeStoreBase() {
    cancel_flush();
    stop_revealing();
}

MyTreeIter* PageTreeStoreBase::lookup(const TreePath& treepath) {
    if (!answering_) return nullptr;
    if (!is_shown(treepath)) {
        // A view walks the whole top level when it gets the model: once
        // it reaches the last row shown, the rest follows in steps.
        if (treepath.size() == 1) reveal_rest(TreePath{});
        return nullptr;
    }
    schedule_flush();
    return mixin().get_mytreeiter(treepath);
}

MyTreeIter* PageTreeStoreBase::iter_next(const MyTreeIter& iter) {
    TreePath next = iter.treepath;
    ++next.back();
    return lookup(next);
}

MyTreeIter* PageTreeStoreBase::iter_nth_child(const MyTreeIter* parent, int n) {
    TreePath child = parent ? parent->treepath : TreePath{};
    child.push_back(n);
    return lookup(child);
}

bool PageTreeStoreBase::iter_has_child(const MyTreeIter& iter) {
    if (auto held = mixin().held_children(iter.treepath)) return *held > 0;
    return iter.n_children > 0;
}

std::int64_t PageTreeStoreBase::iter_n_children(const MyTreeIter* parent) {
    if (auto held = mixin().held_children(parent ? parent->treepath : TreePath{})) return *held;
    if (!parent) return shown_children(TreePath{}, top_count());
    return shown_children(parent->treepath, parent->n_children);
}

MyTreeIter* PageTreeStoreBase::iter_parent(const MyTreeIter& iter) {
    if (iter.treepath.size() < 2) return nullptr;
    return lookup(TreePath(iter.treepath.begin(), iter.treepath.end() - 1));
}

PageTreeValue PageTreeStoreBase::get_value(const MyTreeIter& iter, int column) const {
    const PageRow* row = iter.page_row();
    if (!row) return {};
    const Path path(row->name);
    switch (column) {
        case NAME_COL: return path.basename();
        case PATH_COL: return PageIndexRecord(*row);
        case EXISTS_COL: return !row->is_link_placeholder;
        case STYLE_COL: return row->is_link_placeholder ? PAGE_STYLE_ITALIC : PAGE_STYLE_NORMAL;
        case WEIGHT_COL:
            return current_page_ && current_page_->name() == row->name ? PAGE_WEIGHT_BOLD : PAGE_WEIGHT_NORMAL;
        case N_CHILD_COL: return iter.n_children > 0 ? std::to_string(iter.n_children) : std::string();
        case TIP_COL: return escape_tip(path.basename());
        default: return {};
    }
}

std::optional<PageIndexRecord> PageTreeStoreBase::get_indexpath(const MyTreeIter& iter) const {
    if (const PageRow* row = iter.page_row()) return PageIndexRecord(*row);
    return std::nullopt;
}

void PageTreeStoreBase::invalidate_iters() {
    ++stamp_;
    top_count_.reset();
    cancel_flush();
}

std::optional<TreePath> PageTreeStoreBase::set_current_page(const std::optional<Path>& path) {
    // Rows are looked for in the index: first the view has the rows of now
    // when another process changed it.
    if (answering_) mixin().catch_up();
    std::optional<Path> old = std::exchange(current_page_, path);
    if (old) redraw_page(*old);
    awaited_.reset();
    awaited_page_.reset();
    if (!path || path->isroot() || mixin().resting()) return std::nullopt;
    try {
        const std::vector<TreePath> treepaths = index_find_all(*path);
        const bool first_shown = reveal_page(*path, treepaths);
        // A row still to come is drawn bold as it comes.
        for (const TreePath& treepath : treepaths)
            if (MyTreeIter* iter = is_shown(treepath) ? lookup(treepath) : nullptr) notify_row_changed(treepath, *iter);
        if (first_shown) return treepaths.front();
    } catch (const IndexNotFoundError&) {
        // Not (yet) in the index: it is current all the same.
    } catch (const std::invalid_argument&) {
        // The model's root (a section's own page) has no row of its own.
    }
    return std::nullopt;
}

void PageTreeStoreBase::redraw_page(const Path& path) {
    if (path.isroot() || mixin().resting()) return;
    try {
        // Only the rows shown: the others are drawn right when they come.
        for (const TreePath& treepath : index_find_all(path))
            if (MyTreeIter* iter = is_shown(treepath) ? lookup(treepath) : nullptr) notify_row_changed(treepath, *iter);
    } catch (const IndexNotFoundError&) {
    } catch (const std::invalid_argument&) {
    }
}

void PageTreeStoreBase::notify_row_inserted(const TreePath& treepath, MyTreeIter& iter) {
    shift_shown(treepath, +1);
    if (count_change(treepath, +1) && listener_) listener_->row_inserted(treepath, iter);
}

void PageTreeStoreBase::notify_row_changed(const TreePath& treepath, MyTreeIter& iter) {
    if (is_shown(treepath) && listener_) listener_->row_changed(treepath, iter);
}

void PageTreeStoreBase::notify_row_has_child_toggled(const TreePath& treepath, MyTreeIter& iter) {
    if (is_shown(treepath) && listener_) listener_->row_has_child_toggled(treepath, iter);
}

void PageTreeStoreBase::notify_row_deleted(const TreePath& treepath) {
    if (mixin().resting()) {
        // A long pass takes away the whole top level, last row first: the
        // view loses the rows it was shown, and nothing below them stays.
        const auto top = shown_.find(TreePath{});
        const bool shown = treepath.back() < (top == shown_.end() ? CHILDREN_AT_ONCE : top->second.count);
        if (treepath.back() == 0) shown_.clear();
        if (shown && listener_) listener_->row_deleted(treepath);
        return;
    }
    const bool shown = count_change(treepath, -1);
    shift_shown(treepath, -1);
    if (shown && listener_) listener_->row_deleted(treepath);
}

// --- children shown in steps ------------------------------------------------------------

std::int64_t PageTreeStoreBase::shown_children(const TreePath& parentpath, std::int64_t n_children) const {
    auto found = shown_.find(parentpath);
    return std::min(found == shown_.end() ? CHILDREN_AT_ONCE : found->second.count, n_children);
}

std::int64_t PageTreeStoreBase::top_count() {
    if (!top_count_) top_count_ = n_children_top();
    return *top_count_;
}

std::optional<std::int64_t> PageTreeStoreBase::row_children(const TreePath& parentpath) {
    if (parentpath.empty()) return top_count();
    if (MyTreeIter* parent = lookup(parentpath)) return parent->n_children;
    return std::nullopt;
}

bool PageTreeStoreBase::is_shown(const TreePath& treepath) const {
    // Only a position past the first CHILDREN_AT_ONCE needs a look at the
    // counts.
    for (std::size_t level = 0; level < treepath.size(); ++level) {
        if (treepath[level] < CHILDREN_AT_ONCE) continue;
        auto found = shown_.find(TreePath(treepath.begin(), treepath.begin() + static_cast<std::ptrdiff_t>(level)));
        if (found == shown_.end() || treepath[level] >= found->second.count) return false;
    }
    return true;
}

void PageTreeStoreBase::set_shown(const TreePath& parentpath, std::int64_t shown, std::int64_t n_children) {
    // Only open rows and counts that the rule would not give are kept.
    auto found = shown_.find(parentpath);
    const bool open = found != shown_.end() && found->second.open;
    if (!open && std::min(shown, n_children) == std::min(CHILDREN_AT_ONCE, n_children)) {
        if (found != shown_.end()) shown_.erase(found);
    } else {
        shown_[parentpath].count = shown;
    }
}

std::int64_t PageTreeStoreBase::children_in_view(const TreePath& parentpath, std::int64_t n_children) const {
    if (!parentpath.empty() && !is_open(parentpath)) return 0;
    return shown_children(parentpath, n_children);
}

void PageTreeStoreBase::reveal_rest(const TreePath& parentpath) {
    // Nothing more is shown while the mixin holds the rows of a pass.
    if (mixin().holding()) return;
    const std::optional<std::int64_t> n_children = row_children(parentpath);
    if (!n_children || shown_children(parentpath, *n_children) >= *n_children) return;
    shown_[parentpath].open = true;
    if (!reveal_source_) reveal_source_ = g_idle_add(&PageTreeStoreBase::on_reveal_idle, this);
}

bool PageTreeStoreBase::count_change(const TreePath& treepath, int delta) {
    const TreePath parentpath = parent_of(treepath);
    const std::optional<std::int64_t> counted = row_children(parentpath);
    if (!counted) return false;
    // The index has counted the change already: before it, the row had
    // n_children - delta children, of which the view was shown `before`.
    const std::int64_t n_children = *counted;
    auto found = shown_.find(parentpath);
    const std::int64_t kept = found == shown_.end() ? CHILDREN_AT_ONCE : found->second.count;
    const std::int64_t before = std::min(kept, n_children - delta);
    const int position = treepath.back();
    // A new row joins the shown ones when it comes among them, or after
    // them once all were shown.
    const bool shown = delta > 0 ? position < before || before >= n_children - delta : position < before;
    set_shown(parentpath, shown ? before + delta : before, n_children);
    // The top level is always open: rows the view has not been shown yet
    // (after a long pass, all but the first) follow in steps.
    if (!shown && parentpath.empty()) reveal_rest(parentpath);
    return shown;
}

void PageTreeStoreBase::shift_shown(const TreePath& treepath, int delta) {
    if (shown_.empty()) return;
    const std::size_t level = treepath.size() - 1;
    std::map<TreePath, ShownChildren> shifted;
    for (const auto& [rowpath, shown] : shown_) {
        if (!starts_with(rowpath, treepath, level) || rowpath.size() <= level || rowpath[level] < treepath.back()) {
            shifted.emplace(rowpath, shown);
        } else if (delta > 0 || rowpath[level] > treepath.back()) {
            TreePath moved = rowpath;
            moved[level] += delta;
            shifted.emplace(std::move(moved), shown);
        }  // else: the deleted row or a row below it
    }
    shown_ = std::move(shifted);
}

void PageTreeStoreBase::expanded(const TreePath& treepath) {
    if (!lookup(treepath)) return;
    shown_[treepath].open = true;
    reveal_rest(treepath);
}

void PageTreeStoreBase::collapsed(const TreePath& treepath) {
    std::erase_if(shown_, [&](const auto& entry) { return starts_with(entry.first, treepath, treepath.size()); });
}

void PageTreeStoreBase::stop_revealing() {
    if (reveal_source_) g_source_remove(reveal_source_);
    reveal_source_ = 0;
    shown_.clear();
    awaited_.reset();
    awaited_page_.reset();
}

bool PageTreeStoreBase::reveal_next(const TreePath& parentpath) {
    const std::optional<std::int64_t> n_children = row_children(parentpath);
    if (!n_children) return false;
    const std::int64_t shown = shown_children(parentpath, *n_children);
    if (shown >= *n_children) return false;
    set_shown(parentpath, shown + 1, *n_children);
    TreePath childpath = parentpath;
    childpath.push_back(static_cast<int>(shown));
    MyTreeIter* child = lookup(childpath);
    if (!child) {
        // The index has fewer rows than the parent counts: show no more.
        set_shown(parentpath, shown, *n_children);
        return false;
    }
    if (listener_) listener_->row_inserted(childpath, *child);
    return true;
}

bool PageTreeStoreBase::reveal_page(const Path& page, const std::vector<TreePath>& treepaths) {
    // A newer find supersedes the row awaited before.
    awaited_.reset();
    awaited_page_.reset();
    // The rows held through a long pass are all shown.
    if (mixin().holding()) return !treepaths.empty();
    bool first_shown = false;
    for (std::size_t i = 0; i < treepaths.size(); ++i) {
        const bool shown = reveal_at_once(treepaths[i]);
        if (i > 0) continue;
        first_shown = shown;
        if (!shown) {
            awaited_page_ = page;
            await(treepaths[i]);
        }
    }
    return first_shown;
}

bool PageTreeStoreBase::reveal_at_once(const TreePath& treepath) {
    for (std::size_t level = 0; level < treepath.size(); ++level) {
        const TreePath parentpath(treepath.begin(), treepath.begin() + static_cast<std::ptrdiff_t>(level));
        std::optional<std::int64_t> n_children = row_children(parentpath);
        if (!n_children || treepath[level] >= *n_children) return false;
        // Each row shown is a signal the view handles at once: a row far
        // on comes with the steps instead.
        if (treepath[level] + 1 - shown_children(parentpath, *n_children) > FOUND_AT_ONCE) return false;
        // Read again at each step: the walk may have flushed the cache.
        while (n_children && shown_children(parentpath, *n_children) <= treepath[level] && reveal_next(parentpath))
            n_children = row_children(parentpath);
    }
    return is_shown(treepath);
}

void PageTreeStoreBase::await(const TreePath& treepath) {
    awaited_ = treepath;
    // The top level is always open; a row opens as the view expands it.
    if (std::optional<TreePath> parent = awaited_parent(); parent && (parent->empty() || is_open(*parent)))
        reveal_rest(*parent);
}

bool PageTreeStoreBase::is_open(const TreePath& parentpath) const {
    auto found = shown_.find(parentpath);
    return found != shown_.end() && found->second.open;
}

std::optional<TreePath> PageTreeStoreBase::awaited_parent() {
    if (!awaited_) return std::nullopt;
    const TreePath& treepath = *awaited_;
    for (std::size_t level = 0; level < treepath.size(); ++level) {
        const TreePath parentpath(treepath.begin(), treepath.begin() + static_cast<std::ptrdiff_t>(level));
        const std::optional<std::int64_t> n_children = row_children(parentpath);
        if (!n_children || treepath[level] >= *n_children) return std::nullopt;
        if (shown_children(parentpath, *n_children) <= treepath[level]) return parentpath;
    }
    return std::nullopt;
}

void PageTreeStoreBase::check_awaited() {
    if (!awaited_ || !is_shown(*awaited_)) return;
    // Rows may have come and gone meanwhile: the page's place now.
    std::optional<TreePath> found;
    try {
        const std::vector<TreePath> treepaths = index_find_all(*awaited_page_);
        if (!treepaths.empty()) found = treepaths.front();
    } catch (const IndexNotFoundError&) {
    } catch (const std::invalid_argument&) {
    }
    if (found && !is_shown(*found)) {
        await(*found);
        return;
    }
    awaited_.reset();
    awaited_page_.reset();
    if (found && found_) found_(*found);
}

void PageTreeStoreBase::announce_top(std::int64_t n_rows) {
    // Rows past the first ones follow in steps, as when a view first
    // walks the top level.
    shown_.clear();
    const std::int64_t first = std::min(n_rows, CHILDREN_AT_ONCE);
    for (int i = 0; i < first; ++i) {
        MyTreeIter* iter = lookup(TreePath{i});
        if (!iter) break;
        if (listener_) listener_->row_inserted(iter->treepath, *iter);
        // The entry may go with the cache while the view looks at it.
        if (MyTreeIter* again = lookup(TreePath{i}); again && again->n_children > 0 && listener_)
            listener_->row_has_child_toggled(again->treepath, *again);
    }
    if (first < n_rows) reveal_rest(TreePath{});
}

int PageTreeStoreBase::on_reveal_idle(void* data) {
    auto* self = static_cast<PageTreeStoreBase*>(data);
    const gint64 end = g_get_monotonic_time() + REVEAL_STEP_US;
    // The end of the pass shows the rows anew, and the rest with them.
    if (self->mixin().holding()) {
        self->reveal_source_ = 0;
        return G_SOURCE_REMOVE;
    }
    try {
        // Rows shown from an index that changed unseen would be more than
        // the model counts as shown.
        self->mixin().catch_up();
        // The first row with children still to show, until the step's time
        // is up. A row inserted by the view's handlers may change the
        // counts, so each one is looked for again.
        for (;;) {
            // The rows before an awaited one first.
            std::optional<TreePath> next = self->awaited_parent();
            if (next && !self->is_open(*next)) next.reset();
            for (const auto& [parentpath, shown] : self->shown_) {
                if (next) break;
                if (!shown.open) continue;
                const std::optional<std::int64_t> n_children = self->row_children(parentpath);
                if (n_children && shown.count < *n_children) {
                    next = parentpath;
                    break;
                }
            }
            if (!next) break;
            for (int n = 0; self->reveal_next(*next); ++n) {
                if (n % 64 == 63 && g_get_monotonic_time() >= end) {
                    self->check_awaited();
                    return G_SOURCE_CONTINUE;
                }
            }
            if (self->shown_.contains(*next)) {
                const std::optional<std::int64_t> n_children = self->row_children(*next);
                if (n_children && self->shown_children(*next, *n_children) < *n_children) break;  // stuck
            }
        }
    } catch (...) {
        exception_handler("Exception while showing the children of a page");
    }
    self->reveal_source_ = 0;
    try {
        self->check_awaited();
    } catch (...) {
        exception_handler("Exception while showing the children of a page");
    }
    return G_SOURCE_REMOVE;
}

void PageTreeStoreBase::schedule_flush() {
    if (flush_scheduled_) return;
    flush_scheduled_ = true;
    timeout_source_ = g_timeout_add(FLUSH_TIMEOUT_MS, &PageTreeStoreBase::on_flush_timeout, this);
}

void PageTreeStoreBase::cancel_flush() {
    if (timeout_source_) g_source_remove(timeout_source_);
    if (idle_source_) g_source_remove(idle_source_);
    timeout_source_ = idle_source_ = 0;
    flush_scheduled_ = false;
}

int PageTreeStoreBase::on_flush_timeout(void* data) {
    auto* self = static_cast<PageTreeStoreBase*>(data);
    self->timeout_source_ = 0;
    // The flush waits for a quiet moment: a burst of view activity that is
    // still running keeps its rows.
    self->idle_source_ = g_idle_add(&PageTreeStoreBase::on_flush_idle, self);
    return G_SOURCE_REMOVE;
}

int PageTreeStoreBase::on_flush_idle(void* data) {
    auto* self = static_cast<PageTreeStoreBase*>(data);
    self->idle_source_ = 0;
    try {
        self->flush_cache();
    } catch (...) {
        exception_handler("Exception while flushing the page tree cache");
    }
    return G_SOURCE_REMOVE;
}

}  // namespace quenzo
