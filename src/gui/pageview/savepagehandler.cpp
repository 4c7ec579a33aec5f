#include "gui/pageview/savepagehandler.h"

#include <algorithm>

#include "base/errors_report.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "gui/messagedialogs.h"
#include "gui/pageview/savepageerrordialog.h"
#include "gui/pageview/textbuffer.h"
#include "notebook/notebook.h"
#include "notebook/store_page.h"

namespace quenzo::gui {
namespace {
const Logger savepage_log("quenzo.gui.pageview");
}

void remember_edited_page(std::deque<PagePtr>& pages, const PagePtr& page, std::size_t keep) {
    if (!pages.empty() && pages.back() == page) return;
    if (auto it = std::find(pages.begin(), pages.end(), page); it != pages.end())
        pages.erase(it);
    else if (pages.size() > keep)
        pages.pop_front();
    pages.push_back(page);
}

bool keep_unsaved_edits(Gtk::Widget* parent, const Page& page) {
    if (!page.modified()) return false;
    savepage_log.warning("Page %s not reloaded: it has unsaved changes", page.name());
    MessageDialog(parent, format(tr("Page not reloaded: %s"), page.name()),
                  tr("The page has changes that could not be saved. They are kept; save the page "
                     "again, or choose \"Discard Changes\" when saving fails, to reload it."),
                  tr("Page Not Reloaded"))
        .run();
    return true;
}

SavePageHandler::SavePageHandler(Gtk::Widget& pageview, Notebook& notebook, PageCallback get_page_cb, int timeout,
                                 bool use_thread)
    : pageview_(pageview),
      notebook_(notebook),
      get_page_cb_(std::move(get_page_cb)),
      timeout_(timeout),
      use_thread_(use_thread) {}

SavePageHandler::~SavePageHandler() {
    cancel_autosave();
    store_when_copied_.disconnect();
}

void SavePageHandler::queue_autosave(int) {
    if (timer_.connected()) return;
    timer_ = Glib::signal_timeout().connect(
        [this] {
            // Nothing may escape into the main loop; a tick that failed in
            // an unforeseen way stops the timer until the next edit.
            try {
                return do_try_save_page();
            } catch (...) {
                exception_handler("Exception during auto-save");
                return false;
            }
        },
        static_cast<unsigned>(std::max(timeout_, 0)) * 1000);
}

void SavePageHandler::cancel_autosave() { timer_.disconnect(); }

void SavePageHandler::try_save_page() {
    cancel_autosave();
    const Tick result = tick();
    if (result == Tick::Skipped || result == Tick::StoringInBackground) queue_autosave();
}

bool SavePageHandler::do_try_save_page() {
    const Tick result = tick();
    if (result == Tick::Stop) timer_.disconnect();
    return result != Tick::Stop;
}

bool SavePageHandler::readonly(const Page& page) const { return (readonly_cb_ && readonly_cb_()) || page.readonly(); }

SavePageHandler::Tick SavePageHandler::tick() {
    PagePtr page = this->page();
    if (!page || !page->modified()) return Tick::Stop;
    // Nothing may write a page the user cannot edit; an explicit save
    // tells why.
    if (readonly(*page)) return Tick::Stop;
    if (ongoing_operation(notebook_)) {
        savepage_log.debug("Operation in progress, skipping auto-save");
        return Tick::Skipped;
    }
    if (!use_thread_) {
        save_page_now(true);
    } else if (last_store_ && last_store_->error_event()) {
        savepage_log.debug("Last auto-save resulted in error, re-try in foreground");
        save_page_now(true);
    } else if (!notebook_.writes_inside(*page->source_file())) {
        // Refused before the background copy would clear the modified
        // flag: the foreground save tells the user and keeps the edits.
        save_page_now(true);
    } else {
        // The buffer is copied in steps between which the editor goes on;
        // the store starts once the copy is whole.
        if (!store_when_copied_.connected()) {
            if (auto buffer = TextBuffer::of(page->get_textbuffer()))
                store_when_copied_ = buffer->copy_in_steps([this, copied = page.get()] { store_copy(copied); });
            else
                store_copy(page.get());
        }
        return Tick::StoringInBackground;
    }
    return page->modified() ? Tick::Continue : Tick::Stop;
}

void SavePageHandler::store_copy(const Page* copied) {
    PagePtr page = this->page();
    if (!page || page.get() != copied || !page->modified() || readonly(*page)) return;
    // Another operation came first: the timer's next tick stores.
    if (ongoing_operation(notebook_)) return;
    try {
        // Takes the copy, clearing the buffer's modified flag, so that edits
        // made while the worker dumps it and writes the file mark it again.
        last_store_ = notebook_.store_page_async(page, page->get_parsetree_later());
    } catch (...) {
        exception_handler("Exception during auto-save");
    }
}

void SavePageHandler::save_page_now(bool dialog_timeout) {
    cancel_autosave();
    store_when_copied_.disconnect();
    last_store_.reset();
    NotebookState guard(notebook_);
    PagePtr page = this->page();
    if (!page) return;
    try {
        if (readonly_cb_ && readonly_cb_()) throw std::logic_error("BUG: can not save page when UI is read-only");
        if (page->readonly()) throw std::logic_error("BUG: can not save read-only page");
        savepage_log.debug("Saving page: %s", page->name());
        // An explicit save writes an unedited new page's template too.
        if (auto buffer = TextBuffer::of(page->get_textbuffer())) buffer->set_showing_template(false);
        notebook_.store_page(*page);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        log_error(error, format("Failed to save page: %s", page->name()));
        SavePageErrorDialog(&pageview_, notebook_, page, error, dialog_timeout).run();
    }
}

void SavePageHandler::wait_for_store_page_async() { notebook_.wait_for_store_page_async(); }

}  // namespace quenzo::gui
