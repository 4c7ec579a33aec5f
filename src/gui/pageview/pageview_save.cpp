// Saving the page: the autosave handler of the view, the buffer's modified
// flag, explicit saves and reloading.

#include "base/errors_report.h"
#include "base/log.h"
#include "gui/pageview/pageview.h"
#include "gui/pageview/savepagehandler.h"
#include "notebook/notebook.h"

namespace quenzo::gui {

namespace {
const Logger pageview_save_log("quenzo.gui.pageview");
}  // namespace

// The interval and threads are read once: a change applies to views made
// later.
void PageView::init_save_handler() {
    ConfigDict& interface = (*preferences_file_)["GtkInterface"];
    const Value timeout = interface.setdefault("autosave_timeout", 15);
    const Value use_thread = interface.setdefault("autosave_use_thread", true);
    pageview_save_log.debug("Autosave interval: %r - use threads: %r", timeout.to_string(), use_thread.to_string());
    save_handler_ = std::make_shared<SavePageHandler>(
        *this, notebook_, [this] { return page_; }, static_cast<int>(timeout.as_int()), use_thread.as_bool());
    save_handler_->set_readonly_cb([this] { return readonly_; });
    widget_connections_.push_back(textview_.signal_focus_out_event().connect(
        [this](GdkEventFocus*) {
            try {
                save_handler_->try_save_page();
            } catch (...) {
                exception_handler("Exception during auto-save");
            }
            return false;
        },
        false));
}

void PageView::on_modified_changed() {
    auto buffer = textbuffer();
    if (!buffer || !buffer->get_modified()) return;
    if (readonly_) {
        pageview_save_log.warning("Buffer edited while textview read-only - potential bug");
        return;
    }
    remember_edited_page(edited_pages_, page_, MAX_PAGES_UNDO_STACK);
    // From now on the template is content that will be written.
    buffer->set_showing_template(false);
    emit("modified-changed");
    if (save_handler_) save_handler_->queue_autosave();
}

void PageView::save_changes(bool write_if_not_modified) {
    if (!page_ || !save_handler_) return;
    // The word typed last is stored as what it becomes once ended (a tag,
    // a link), as it would be after one more space.
    textview_.end_typed_word();
    // An unedited page whose file holds bytes the editor cannot keep is
    // not written, not even by an explicit save: that would drop them
    // unasked (the page's notice says so).
    const bool write = page_->modified() || (write_if_not_modified && !page_->holds_unkept_bytes());
    if (write) save_handler_->save_page_now(false);
    save_handler_->wait_for_store_page_async();
}

void PageView::save_page() { save_changes(true); }

// A page still modified after its save failed (the user cancelled the
// error dialog) keeps its edits: reloading would drop them unasked.
void PageView::reload_page() {
    if (!page_) return;
    const int cursor = get_cursor_pos();
    save_changes();
    if (keep_unsaved_edits(this, *page_)) return;
    page_->reload_textbuffer();
    set_cursor_pos(cursor);
}

}  // namespace quenzo::gui
