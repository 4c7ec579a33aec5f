// Saving the page: a plain synchronous store for now, no autosave.

#include "base/log.h"
#include "gui/pageview/pageview.h"
#include "notebook/notebook.h"

namespace quenzo::gui {

namespace {
const Logger pageview_save_log("quenzo.gui.pageview");
}  // namespace

void PageView::init_save_handler() {}

void PageView::on_modified_changed() {
    auto buffer = textbuffer();
    if (!buffer || !buffer->get_modified()) return;
    if (readonly_) {
        pageview_save_log.warning("Buffer edited while textview read-only - potential bug");
        return;
    }
    if (edited_pages_.empty() || edited_pages_.back() != page_) {
        std::erase(edited_pages_, page_);
        if (edited_pages_.size() > MAX_PAGES_UNDO_STACK) edited_pages_.pop_front();
        edited_pages_.push_back(page_);
    }
    buffer->showing_template = false;
    emit("modified-changed");
}

void PageView::save_changes(bool write_if_not_modified) {
    if (!page_) return;
    if (!write_if_not_modified && !page_->modified()) return;
    if (readonly_) throw Error("BUG: can not save page when UI is read-only");
    if (auto buffer = textbuffer()) buffer->showing_template = false;
    notebook_.store_page(*page_);
}

void PageView::save_page() { save_changes(true); }

// A page still modified after its save failed keeps its edits.
void PageView::reload_page() {
    if (!page_) return;
    int cursor = get_cursor_pos();
    save_changes();
    if (page_->modified()) {
        pageview_save_log.warning("Page %s not reloaded: it has unsaved changes", page_->name());
        return;
    }
    page_->reload_textbuffer();
    set_cursor_pos(cursor);
}

}  // namespace quenzo::gui
