#pragma once
// The search dialog: runs a page search over the notebook and lists the
// matching pages by score while the search still runs; activating a row
// opens the page with the matched text highlighted.
//
// The search runs on a thread of its own, as the command line runs it
// (search/background.h); the main loop only takes its results in a few
// batches and lists them, sorting once per batch. Cancel stops listing at
// once and keeps what is listed; closing the dialog also waits the few
// pages the search thread needs to stop. The dialog owns itself: it lives
// while it is open, and closes with the window it was opened from.
//
//   auto dialog = SearchDialog::open(window, notebook, page, open_page);
//   dialog->present();
//   dialog->search("tag:todo");   // optional
//
// Main thread only.

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/liststore.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

#include <atomic>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "gui/dialog.h"
#include "gui/mainwindow/openpagecallback.h"
#include "gui/widgets.h"
#include "notebook/notebook.h"
#include "search/background.h"
#include "search/pagesearch.h"

namespace quenzo::gui {

// The query text a search runs: with a page to limit to, the text applies
// within that page's section only (in parentheses, so an OR stays inside).
std::string search_query_text(const std::string& text, const std::optional<Path>& limit_to);

// The results list: page name and score, highest score first; both
// columns sort by a click on their headers.
class SearchResultsTreeView : public BrowserTreeView {
public:
    struct Columns : Gtk::TreeModelColumnRecord {
        Columns() {
            add(name);
            add(score);
        }
        Gtk::TreeModelColumn<Glib::ustring> name;
        Gtk::TreeModelColumn<int> score;
    };
    static const Columns& columns();

    SearchResultsTreeView(NotebookPtr notebook, OpenPageCallback open_page);
    ~SearchResultsTreeView() override;

    // Starts filling the list from a search and returns: true when a
    // search started, false for a query of blanks (the list stays as it
    // is). Parse failures reach the caller. `on_first_result`, when given,
    // is called right after the first result is listed; `on_finished`
    // when the search ended, was cancelled or failed (with the failure).
    bool search(const std::string& query, SearchFlag flags, std::function<void()> on_first_result = {},
                std::function<void(std::exception_ptr)> on_finished = {});
    // Stops listing at once (the rows stay) and tells `on_finished`.
    void cancel();
    // Cancels and waits for the search's thread to end.
    void stop();
    bool cancelled() const { return cancelled_; }
    bool searching() const { return run_ && !finished_; }
    std::size_t n_rows() const { return model_->children().size(); }
    // The listed names, top to bottom.
    std::vector<std::string> names() const;
    // The query of the last search, if one was parsed.
    const std::optional<SearchQuery>& query() const { return query_; }

protected:
    void on_row_activated(const Gtk::TreeModel::Path& path, Gtk::TreeViewColumn* column) override;

private:
    // Lists what the search found since the last call; true while it runs.
    bool take_results();
    void list(const std::vector<BackgroundPageSearch::Found>& found);
    void finish(std::exception_ptr failure);

    NotebookPtr notebook_;
    OpenPageCallback open_page_;
    Glib::RefPtr<Gtk::ListStore> model_;
    // The search's thread calls its callback.
    std::atomic<bool> stopping_ = false;
    PageSearch page_search_;
    std::optional<SearchQuery> query_;
    std::unique_ptr<BackgroundPageSearch> run_;
    // Taken from the search, not listed yet.
    std::deque<BackgroundPageSearch::Found> pending_;
    bool finished_ = true;
    bool cancelled_ = false;
    std::function<void()> on_first_result_;
    std::function<void(std::exception_ptr)> on_finished_;
    std::unordered_map<std::string, Gtk::TreeIter> rows_;
    sigc::connection poll_;
};

class SearchDialog : public Dialog {
public:
    enum State { READY = 0, SEARCHING = 1, DONE = 2, CANCELLED = 3 };

    // A dialog that lives until it is closed and no search of it runs.
    // `page` (the page the window shows) enables the limit box.
    static std::shared_ptr<SearchDialog> open(Gtk::Widget* parent, NotebookPtr notebook,
                                              std::optional<Path> page, OpenPageCallback open_page);
    ~SearchDialog() override;

    // Puts the text in the entry and runs the search.
    void search(const std::string& query);
    // Focuses the query with the cursor at its end (taking the focus would
    // select it all, and the first key typed would replace it); while a
    // search holds the entry, as soon as it ends.
    void focus_query_end();
    State state() const { return state_; }
    // The text of the last search started, after the limit was applied.
    const std::string& last_query_text() const { return last_query_text_; }
    // The name of the stack page shown.
    std::string visible_page() const { return stack_.get_visible_child_name(); }
    Gtk::Button& find_button() { return find_button_; }
    Gtk::Button& cancel_button() { return cancel_button_; }

    Gtk::Entry query_entry;
    Gtk::CheckButton namespacecheckbox;
    Gtk::CheckButton caseidcheckbox;
    Gtk::CheckButton wordsidcheckbox;
    SearchResultsTreeView results_treeview;

protected:
    void save_uistate() override;
    void on_hide() override;

private:
    SearchDialog(Gtk::Widget* parent, NotebookPtr notebook, std::optional<Path> page, OpenPageCallback open_page);
    void run_search();
    void on_search_finished(std::exception_ptr failure);
    void set_state(State state);
    void release_later();

    std::optional<Path> page_;
    Gtk::Button find_button_;
    Gtk::Button cancel_button_;
    Gtk::Spinner spinner_;
    Gtk::Stack stack_;
    State state_ = READY;
    bool closed_ = false;
    bool query_focus_pending_ = false;
    std::string last_query_text_;
    // The reference that keeps the dialog alive while it is open or
    // searching.
    std::shared_ptr<SearchDialog> self_;
};

}  // namespace quenzo::gui
