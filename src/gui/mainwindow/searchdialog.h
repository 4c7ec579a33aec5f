#pragma once
// The search dialog: runs a page search over the notebook and lists the
// matching pages by score while the search still runs; activating a row
// opens the page with the matched text highlighted.
//
// The search runs on the main thread inside the handler that starts it and
// keeps the window responsive by letting one pending event through per
// progress callback. Such an event may close the dialog, so the dialog
// owns itself: closing it cancels a running search, and the object goes
// only after that search has returned to it.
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

#include <memory>
#include <optional>
#include <string>

#include "gui/dialog.h"
#include "gui/mainwindow/openpagecallback.h"
#include "gui/widgets.h"
#include "notebook/notebook.h"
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

    // Fills the list from a search; `on_first_result`, when given, is
    // called right after the first result is listed. A query of blanks
    // leaves the list as it is. Parse failures reach the caller.
    void search(const std::string& query, SearchFlag flags, const std::function<void()>& on_first_result = {});
    void cancel() { cancelled_ = true; }
    bool cancelled() const { return cancelled_; }
    std::size_t n_rows() const { return model_->children().size(); }
    // The listed names, top to bottom.
    std::vector<std::string> names() const;
    // The query of the last search, if one was parsed.
    const std::optional<SearchQuery>& query() const { return query_; }

protected:
    void on_row_activated(const Gtk::TreeModel::Path& path, Gtk::TreeViewColumn* column) override;

private:
    // Lets the toolkit handle one pending event; throws to end the search
    // once it is cancelled.
    void progress();

    NotebookPtr notebook_;
    OpenPageCallback open_page_;
    Glib::RefPtr<Gtk::ListStore> model_;
    PageSearch page_search_;
    std::optional<SearchQuery> query_;
    bool cancelled_ = false;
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
    State state() const { return state_; }
    // The text of the last search started, after the limit was applied.
    const std::string& last_query_text() const { return last_query_text_; }
    // The name of the stack page shown.
    std::string visible_page() const { return stack_.get_visible_child_name(); }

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
    void set_state(State state);
    void release_later();

    std::optional<Path> page_;
    Gtk::Button find_button_;
    Gtk::Button cancel_button_;
    Gtk::Spinner spinner_;
    Gtk::Stack stack_;
    State state_ = READY;
    bool closed_ = false;
    std::string last_query_text_;
    // The reference that keeps the dialog alive while it is open or
    // searching.
    std::shared_ptr<SearchDialog> self_;
};

}  // namespace quenzo::gui
