#pragma once
// Keeps the page file in step with the editor without the user having to
// save. One handler serves one page view: while the shown page is modified
// a repeating main-loop timer stores it every `timeout` seconds, handing
// the dump and the file write to the notebook's worker thread (the buffer
// is copied on the main thread, in steps of a few milliseconds between
// which the editor goes on, so that typing is blocked neither by the dump
// nor by the disk); after a failed
// background store, or without threads, it stores in the foreground, where
// a failure shows the save-error dialog. Leaving the text saves at once.
//
// A tick that finds the notebook held by another operation skips; the
// timer stays (or, after a focus-out, is started again), so the edits are
// stored once the operation has ended.
//
// The view also remembers the pages edited last (remember_edited_page):
// the notebook holds pages weakly, and holding them keeps their buffers
// and undo histories for when the user comes back.
//
// Main thread only; the worker thread belongs to the notebook.

#include <glibmm/main.h>
#include <gtkmm/widget.h>

#include <deque>
#include <functional>
#include <memory>

#include "notebook/page.h"

namespace quenzo {
class Notebook;
class StorePageOperation;
}  // namespace quenzo

namespace quenzo::gui {

// Moves the page to the end of the pages edited most recently (the last
// one last), keeping `keep` pages besides it: the oldest goes when the
// list is full. Nothing when the page is last already.
void remember_edited_page(std::deque<PagePtr>& pages, const PagePtr& page, std::size_t keep);

// Before the page is reloaded from its file (reload, new object types):
// a page still modified after its save failed and the user kept the edits
// must not be reloaded over them. Tells the user so in a message dialog
// and returns true; false when the page may be reloaded.
bool keep_unsaved_edits(Gtk::Widget* parent, const Page& page);

class SavePageHandler {
public:
    using PageCallback = std::function<PagePtr()>;

    // `pageview` is the parent of the error dialogs; `get_page_cb` gives
    // the page shown (or null); `timeout` is in whole seconds.
    SavePageHandler(Gtk::Widget& pageview, Notebook& notebook, PageCallback get_page_cb, int timeout = 15,
                    bool use_thread = true);
    ~SavePageHandler();
    SavePageHandler(const SavePageHandler&) = delete;
    SavePageHandler& operator=(const SavePageHandler&) = delete;

    // Whether the view forbids editing: a foreground save then fails as a
    // programming fault rather than write what the user could not change.
    void set_readonly_cb(std::function<bool()> readonly_cb) { readonly_cb_ = std::move(readonly_cb); }

    int timeout() const { return timeout_; }
    bool use_thread() const { return use_thread_; }

    // Starts the timer unless one is pending; the interval is always the
    // handler's own (`interval` is accepted for callers that pass one).
    void queue_autosave(int interval = 0);
    void cancel_autosave();
    bool autosave_pending() const { return timer_.connected(); }

    // Cancels the timer and runs one tick now (the text lost the focus).
    // A tick that skipped, or that started a background store, starts the
    // timer again, so the page is not left modified without one.
    void try_save_page();
    // One tick; returns whether the timer goes on.
    bool do_try_save_page();

    // Stores the page in the foreground; a failure shows the save-error
    // dialog (counting down with `dialog_timeout`) and returns once it is
    // closed. NotebookOperationOngoing passes to the caller when another
    // operation holds the notebook; a background store is waited for.
    void save_page_now(bool dialog_timeout = false);

    // Returns once a background store of the notebook has ended.
    void wait_for_store_page_async();

private:
    enum class Tick { Stop, Continue, Skipped, StoringInBackground };
    Tick tick();
    PagePtr page() const { return get_page_cb_ ? get_page_cb_() : nullptr; }
    // The view or the page is read-only: automatic saves write nothing.
    bool readonly(const Page& page) const;
    // Starts the background store of the page once its buffer's copy is
    // whole, unless the page shown is another one by then or no longer
    // modified.
    void store_copy(const Page* copied);

    Gtk::Widget& pageview_;
    Notebook& notebook_;
    PageCallback get_page_cb_;
    std::function<bool()> readonly_cb_;
    int timeout_;
    bool use_thread_;
    sigc::connection timer_;
    // The background store started last: it tells whether the write failed.
    std::shared_ptr<StorePageOperation> last_store_;
    // The store waiting for the copy of the buffer.
    sigc::connection store_when_copied_;
};

}  // namespace quenzo::gui
