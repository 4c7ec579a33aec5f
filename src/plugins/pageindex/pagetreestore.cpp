#include "plugins/pageindex/pagetreestore.h"

#include <glib.h>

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

PageTreeStoreBase::~PageTreeStoreBase() { cancel_flush(); }

MyTreeIter* PageTreeStoreBase::lookup(const TreePath& treepath) {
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

std::int64_t PageTreeStoreBase::iter_n_children(const MyTreeIter* parent) {
    return parent ? parent->n_children : n_children_top();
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
    cancel_flush();
}

std::optional<TreePath> PageTreeStoreBase::set_current_page(const std::optional<Path>& path) {
    std::optional<Path> old = std::exchange(current_page_, path);
    if (old) redraw_page(*old);
    if (!path || path->isroot() || mixin().resting()) return std::nullopt;
    try {
        std::vector<TreePath> treepaths = find_all(*path);
        for (const TreePath& treepath : treepaths)
            if (MyTreeIter* iter = lookup(treepath)) notify_row_changed(treepath, *iter);
        if (!treepaths.empty()) return treepaths.front();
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
        for (const TreePath& treepath : find_all(path))
            if (MyTreeIter* iter = lookup(treepath)) notify_row_changed(treepath, *iter);
    } catch (const IndexNotFoundError&) {
    } catch (const std::invalid_argument&) {
    }
}

void PageTreeStoreBase::notify_row_inserted(const TreePath& treepath, MyTreeIter& iter) {
    if (listener_) listener_->row_inserted(treepath, iter);
}

void PageTreeStoreBase::notify_row_changed(const TreePath& treepath, MyTreeIter& iter) {
    if (listener_) listener_->row_changed(treepath, iter);
}

void PageTreeStoreBase::notify_row_has_child_toggled(const TreePath& treepath, MyTreeIter& iter) {
    if (listener_) listener_->row_has_child_toggled(treepath, iter);
}

void PageTreeStoreBase::notify_row_deleted(const TreePath& treepath) {
    if (listener_) listener_->row_deleted(treepath);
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
