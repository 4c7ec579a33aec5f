/*
 * Runs a page search in the background and lists the scored pages while they are still being
 * found. The dialog turns its entry and checkboxes into a query and flags and hands them to the
 * results view, where a main loop timer moves the finds into a waiting queue and from there into
 * the list, in slices limited by time. Two callbacks lead back to the dialog: the first row brings
 * up the results page, and the end of the run sets the final state. Cancelling, hiding the dialog
 * and starting a new search share one path, which ends the old run first.
 */
#include "gui/mainwindow/searchdialog.h"

#include <glibmm/main.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <algorithm>
#include <iterator>

#include "base/errors_report.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "gui/errordialog.h"

namespace quenzo::gui {

namespace {

const Logger search_log("quenzo.gui.searchdialog");

std::string help_text() {
    return tr("For advanced search you can use operators like\nAND, OR and NOT. See the help page for more details.");
}

// A status page of the stack: the search icon with an optional title and
// text under it.
Gtk::Box* status_page(const std::string& title, const std::string& text) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
    box->set_valign(Gtk::ALIGN_CENTER);
    box->set_halign(Gtk::ALIGN_CENTER);
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name("edit-find-symbolic", Gtk::ICON_SIZE_DIALOG);
    image->set_pixel_size(64);
    image->set_opacity(0.5);
    box->pack_start(*image, false, false);
    if (!title.empty()) {
        auto* label = Gtk::make_managed<Gtk::Label>();
        // The title is escaped because set_markup parses its argument; the text below goes into a
        // plain label and needs no escaping.
        label->set_markup("<b><big>" + encode_markup_text(title) + "</big></b>");
        box->pack_start(*label, false, false);
    }
    if (!text.empty()) {
        auto* label = Gtk::make_managed<Gtk::Label>(text);
        label->set_justify(Gtk::JUSTIFY_CENTER);
        box->pack_start(*label, false, false);
    }
    return box;
}

// Hidden and kept hidden when the dialog shows all its children.
void set_shown(Gtk::Widget& widget, bool shown) {
    widget.set_no_show_all(!shown);
    if (shown)
        widget.show();
    else
        widget.hide();
}

}  // namespace

std::string search_query_text(const std::string& text, const std::optional<Path>& limit_to) {
    if (!limit_to) return text;
    // The parentheses keep the user's operators inside the limit: "foo OR bar" under Projects
    // becomes Section: "Projects" and (foo OR bar), so neither word can match outside that
    // section.
    return format("Section: \"%s\" and (%s)", limit_to->name(), text);
}

// ---- SearchResultsTreeView

const SearchResultsTreeView::Columns& SearchResultsTreeView::columns() {
    static const Columns columns;
    return columns;
}

namespace {

// The first batch comes soon, so that the results page shows early; the
// others are taken less often, each sorted once.
constexpr int FIRST_POLL_MS = 20;
// In milliseconds, while BATCH_US is in microseconds: up to about 25 ms of listing per 50 ms
// leaves the main loop time to draw and take input.
constexpr int POLL_MS = 50;
// Rows are listed in slices, as many per turn of the main loop as fit in
// BATCH_US: each costs the list and its view some work, more the longer
// the list, and a whole notebook of results at once would freeze the
// window.
constexpr std::size_t SLICE = 100;
constexpr gint64 BATCH_US = 25000;

}  // namespace

SearchResultsTreeView::SearchResultsTreeView(NotebookPtr notebook, OpenPageCallback open_page)
    : notebook_(std::move(notebook)),
      open_page_(std::move(open_page)),
      model_(Gtk::ListStore::create(columns())),
      page_search_(notebook_, [this] {
          // Cancelling works by throwing out of the search: cancel() sets the flag, and search()
          // resets it before the next run.
          if (stopping_) throw SearchCancelledException();
      }) {
    set_model(model_);
    // The list stays sorted from the start, so each inserted row goes to its place by score.
    model_->set_sort_column(columns().score, Gtk::SORT_DESCENDING);

    append_page_name_column(*this, columns().name);

    auto* score_column = Gtk::make_managed<Gtk::TreeViewColumn>(tr("Score"));
    score_column->pack_start(columns().score, false);
    score_column->set_sort_column(columns().score);
    append_column(*score_column);
}

SearchResultsTreeView::~SearchResultsTreeView() {
    // Its owner may be half gone: nobody is told.
    on_first_result_ = {};
    on_finished_ = {};
    stop();
}

std::vector<std::string> SearchResultsTreeView::names() const {
    std::vector<std::string> out;
    for (const auto& row : model_->children()) out.push_back(Glib::ustring(row[columns().name]));
    return out;
}

bool SearchResultsTreeView::search(const std::string& query, SearchFlag flags, std::function<void()> on_first_result,
                                   std::function<void(std::exception_ptr)> on_finished) {
    const std::string text = strip(query);
    // Blank text is refused before anything is stopped or cleared, so the earlier run and its rows
    // stay. Neither callback is called then; the caller has to act on the false.
    if (text.empty()) return false;
    // Must come before the callbacks are replaced, so that the end of a run still going is told to
    // its own on_finished.
    stop();
    // If parsing throws, the old run is already stopped, but its rows are still listed.
    SearchQuery parsed = page_search_.parse_page_search_query(text, flags);
    search_log.debug("Searching for: %s", parsed.to_string());
    query_ = parsed;
    model_->clear();
    // These entries are iterators into the model, so they have to go whenever the model is
    // cleared.
    rows_.clear();
    pending_.clear();
    cancelled_ = false;
    // Reset before the run is made, because its search looks at this flag.
    stopping_ = false;
    finished_ = false;
    on_first_result_ = std::move(on_first_result);
    on_finished_ = std::move(on_finished);
    run_ = std::make_unique<BackgroundPageSearch>(page_search_, std::move(parsed));
    poll_ = Glib::signal_timeout().connect(
        [this] {
            // This timer fires once: it returns false either way, and a slower repeating one takes
            // over only if there is more to collect.
            if (!take_results()) return false;
            // Later batches less often: each is sorted once.
            poll_ = Glib::signal_timeout().connect([this] { return take_results(); }, POLL_MS);
            return false;
        },
        FIRST_POLL_MS);
    return true;
}

// Returns whether the timer should call again. It ends a run by itself when the run is done and
// the queue is empty, or, after a cancel, when the run has come to a stop.
bool SearchResultsTreeView::take_results() {
    if (!run_) return false;
    // Finished with a run still present happens only after cancel(). What the run still delivers
    // is taken and dropped.
    if (finished_) {
        // Cancelled: the thread is left to stop on its own, then goes.
        run_->take();
        if (!run_->done()) return true;
        run_.reset();
        return false;
    }
    for (BackgroundPageSearch::Found& found : run_->take()) pending_.push_back(std::move(found));
    const gint64 end = g_get_monotonic_time() + BATCH_US;
    // The body runs before the clock is checked, so each turn lists at least one slice however
    // slow it is. With 250 waiting, the slices are 100, 100 and 50 if time allows; otherwise the
    // rest waits for the next turn.
    do {
        const std::size_t n = std::min(pending_.size(), SLICE);
        list(std::vector<BackgroundPageSearch::Found>(std::make_move_iterator(pending_.begin()),
                                                       std::make_move_iterator(pending_.begin() + static_cast<long>(n))));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n));
    } while (!pending_.empty() && g_get_monotonic_time() < end);
    // Even when the run is done, polling goes on until the queue is empty, so the end is not
    // announced before the last row is listed.
    if (!run_->done() || !pending_.empty()) return true;
    const std::exception_ptr failure = run_->failure();
    // The failure is fetched first, as it is asked of the run. The run is dropped before finish,
    // so the callback already finds the view idle.
    run_.reset();
    finish(failure);
    return false;
}

void SearchResultsTreeView::list(const std::vector<BackgroundPageSearch::Found>& found) {
    if (found.empty()) return;
    // Looked at before inserting. Rows are removed only when a search starts, so the first-result
    // callback comes once per search, with the first batch that has rows.
    const bool first = model_->children().empty();
    // Each row goes in with its values, so that a sorted list puts it in
    // its place at once; sorting the whole list again for every batch cost
    // more the longer the list grew (a tenth of a second at 8,000 rows).
    for (const auto& [name, score] : found) {
        // The same page can be found again with another score. Iterators of a list store stay
        // valid while rows are added and moved, so the row is reached directly, and setting the
        // score moves it to its new place.
        if (auto known = rows_.find(name); known != rows_.end()) {
            // A later match lifted the page's score.
            (*known->second)[columns().score] = score;
            continue;
        }
        GtkTreeIter iter;
        // The first -1 asks for the end of the list, though the sort order decides the real
        // position; the last -1 closes the list of column and value pairs.
        gtk_list_store_insert_with_values(model_->gobj(), &iter, -1, columns().name.index(), name.c_str(),
                                          columns().score.index(), score, -1);
        rows_.emplace(name, Gtk::TreeIter(GTK_TREE_MODEL(model_->gobj()), &iter));
    }
    if (first && on_first_result_) on_first_result_();
}

void SearchResultsTreeView::finish(std::exception_ptr failure) {
    finished_ = true;
    // The callback is taken out of the member before it is called, so it is told once at most, and
    // a search started from inside it can set its own callback without losing it.
    if (auto done = std::exchange(on_finished_, {})) done(failure);
}

// Ends the search for the user at once, without waiting for the background work. Rows already
// listed stay, queued ones are dropped, and the run is kept for the timer to release once it is
// done. Without an active search nothing happens.
void SearchResultsTreeView::cancel() {
    if (!run_ || finished_) return;
    pending_.clear();
    // Set before finish, whose callback asks cancelled() to choose between the two end states.
    cancelled_ = true;
    stopping_ = true;
    run_->cancel();
    finish(nullptr);
}

// Goes further than cancel(): the timer is disconnected too, so nothing would be left to release
// the run later and it is dropped here.
void SearchResultsTreeView::stop() {
    cancel();
    poll_.disconnect();
    run_.reset();
}

void SearchResultsTreeView::on_row_activated(const Gtk::TreeModel::Path& path, Gtk::TreeViewColumn* column) {
    BrowserTreeView::on_row_activated(path, column);
    const auto page = page_of_row(model_, path, columns().name);
    if (!page || !open_page_) return;
    std::optional<FindQuery> find;
    // Derived from the query of the listed results, not from the text now in the entry, which may
    // have been edited since.
    if (query_) find = page_search_.find_query_from_search_query(*query_);
    open_page_(*page, find);
}

// ---- SearchDialog

std::shared_ptr<SearchDialog> SearchDialog::open(Gtk::Widget* parent, NotebookPtr notebook, std::optional<Path> page,
                                                 OpenPageCallback open_page) {
    std::shared_ptr<SearchDialog> dialog(
        new SearchDialog(parent, std::move(notebook), std::move(page), std::move(open_page)));
    // The dialog holds a reference to itself, so it lives on when the caller drops the returned
    // pointer. release_later breaks this cycle after the dialog is hidden.
    dialog->self_ = dialog;
    return dialog;
}

SearchDialog::SearchDialog(Gtk::Widget* parent, NotebookPtr notebook, std::optional<Path> page,
                           OpenPageCallback open_page)
    : Dialog(parent, tr("Search"),
             {.state_name = "SearchDialog", .buttons = Gtk::BUTTONS_CLOSE, .help = "Help:Searching",
              .defaultwindowsize = {400, 300}}),
      namespacecheckbox(tr("_Limit search to the current page and sub-pages"), true),
      caseidcheckbox(tr("Match c_ase"), true),
      wordsidcheckbox(tr("Whole _word"), true),
      results_treeview(notebook, std::move(open_page)),
      page_(std::move(page)),
      find_button_(tr("_Find"), true),
      cancel_button_(tr("_Cancel"), true) {
    // Moved only now, because the results view in the initializer list is made from the same
    // argument.
    notebook_ = std::move(notebook);
    const Value letters = uistate().setdefault("search_flags", std::string(), {}, true);

    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 5);
    auto* label = Gtk::make_managed<Gtk::Label>(tr("_Search") + ": ", true);
    label->set_mnemonic_widget(query_entry);
    row->pack_start(*label, false, false);
    row->pack_start(query_entry, true, true);
    row->pack_start(find_button_, false, false);
    row->pack_start(spinner_, false, false);
    row->pack_start(cancel_button_, false, false);
    query_entry.set_tooltip_text(help_text());
    vbox().pack_start(*row, false, false);

    vbox().pack_start(namespacecheckbox, false, false);
    vbox().pack_start(caseidcheckbox, false, false);
    vbox().pack_start(wordsidcheckbox, false, false);
    // Without a current page there is nothing to limit the search to.
    namespacecheckbox.set_sensitive(page_.has_value());
    // Any stored value that is not a string counts as no flags.
    const SearchFlag stored = SearchFlag::from_letters(letters.is_string() ? letters.as_string() : std::string());
    caseidcheckbox.set_active(stored.has(SearchFlag::CASE_SENSITIVE));
    wordsidcheckbox.set_active(stored.has(SearchFlag::WHOLE_WORD));

    stack_.add(*status_page("", help_text()), "ready");
    stack_.add(*status_page(tr("Searching ..."), ""), "searching");
    stack_.add(*status_page(tr("No results"), help_text()), "no-results");
    stack_.add(*ScrolledWindow(results_treeview, Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC), "results");
    vbox().pack_start(stack_, true, true);
    // A stack switches only to a child that is visible, so the pages are shown before set_state
    // first picks one.
    stack_.show_all();

    find_button_.signal_clicked().connect([this] { run_search(); });
    query_entry.signal_activate().connect([this] { run_search(); });
    cancel_button_.signal_clicked().connect([this] { results_treeview.cancel(); });
    // The dialog goes with its window, also when the program quits: its
    // search then stops, rather than run on while the program ends.
    if (Gtk::Window* window = gui::get_window(parent))
        window->signal_hide().connect(sigc::mem_fun(*this, &SearchDialog::hide));

    // Last, because it touches the buttons, the spinner and the named pages of the stack.
    set_state(READY);
}

SearchDialog::~SearchDialog() { disconnect_all(); }

void SearchDialog::search(const std::string& query) {
    query_entry.set_text(query);
    run_search();
}

void SearchDialog::focus_query_end() {
    query_focus_pending_ = true;
    // The entry is insensitive during a search and can not take the focus. The request stays
    // pending, and set_state carries it out when the search ends.
    if (state_ == SEARCHING) return;
    query_focus_pending_ = false;
    query_entry.grab_focus();
    // After grab_focus, which selects the whole text; -1 puts the cursor behind the last character
    // and clears that selection.
    query_entry.set_position(-1);
}

void SearchDialog::run_search() {
    if (state_ == SEARCHING) return;
    const std::string text = query_entry.get_text();
    last_query_text_ = search_query_text(text, namespacecheckbox.get_active() ? page_ : std::nullopt);
    SearchFlag flags;
    if (caseidcheckbox.get_active()) flags |= SearchFlag::CASE_SENSITIVE;
    if (wordsidcheckbox.get_active()) flags |= SearchFlag::WHOLE_WORD;
    // Set before the search starts, so the callbacks find the dialog already searching and a
    // second Enter is ignored.
    set_state(SEARCHING);
    try {
        if (results_treeview.search(
                last_query_text_, flags, [this] { stack_.set_visible_child("results"); },
                [this](std::exception_ptr failure) { on_search_finished(std::move(failure)); }))
            return;
    } catch (...) {
        // A failure while starting, such as one from parsing, is reported in the same way as one
        // from the background run, and the inputs come back.
        on_search_finished(std::current_exception());
        return;
    }
    // Reached when the view refused a blank query. No callback will come, so the searching state
    // is ended here.
    on_search_finished(nullptr);
}

void SearchDialog::on_search_finished(std::exception_ptr failure) {
    // Comes before the error dialog, which blocks until it is closed; the inputs are usable again
    // by then.
    set_state(results_treeview.cancelled() ? CANCELLED : DONE);
    if (!failure) return;
    if (!closed_)
        ErrorDialog(this, failure).run();
    else
        search_log.error("%s", describe_failure(failure));
}

void SearchDialog::set_state(State state) {
    // Assigned first, because focus_query_end checks it: with the old value a pending focus
    // request would be put off again.
    state_ = state;
    const bool searching = state == SEARCHING;
    query_entry.set_sensitive(!searching);
    // After the entry has become sensitive, as it could not take the focus before.
    if (!searching && query_focus_pending_) focus_query_end();
    set_shown(find_button_, !searching);
    set_shown(spinner_, searching);
    set_shown(cancel_button_, searching);
    if (searching)
        spinner_.start();
    else
        spinner_.stop();
    if (state == READY)
        stack_.set_visible_child("ready");
    else if (searching)
        stack_.set_visible_child("searching");
    else
        stack_.set_visible_child(results_treeview.n_rows() ? "results" : "no-results");
}

// Stores the two match options as letters, which the constructor reads back. The limit to the
// current page is not kept.
void SearchDialog::save_uistate() {
    SearchFlag flags;
    if (caseidcheckbox.get_active()) flags |= SearchFlag::CASE_SENSITIVE;
    if (wordsidcheckbox.get_active()) flags |= SearchFlag::WHOLE_WORD;
    uistate().set("search_flags", flags.to_letters());
}

void SearchDialog::on_hide() {
    Dialog::on_hide();
    // Set before stop(), which can call on_search_finished; from here on a failure goes to the log
    // instead of opening a dialog on a hidden window.
    closed_ = true;
    // Also when the program quits: no thread of the search outlives the
    // window.
    results_treeview.stop();
    release_later();
}

// Moving the reference into the idle handler leaves self_ empty, so a second hide does nothing.
// The dialog is destroyed when that handler drops it, unless someone else still holds a reference.
void SearchDialog::release_later() {
    if (!self_) return;
    // Not from inside a handler of the dialog itself.
    Glib::signal_idle().connect_once([self = std::move(self_)]() mutable { self.reset(); });
}

}  // namespace quenzo::gui
