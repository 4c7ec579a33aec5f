/*
 * Shows the latest changes as a list whose rows hold raw timestamps, turned into labels only when
 * they are drawn or read by rows(). The dialog clears and refills the list from the index at
 * construction and again after each "stored-page" signal. The labels compare against a date fixed
 * when the view is made, so a refresh does not move "Today" on. Activating a row passes its page
 * to the callback.
 */
#include "gui/mainwindow/recentchangesdialog.h"

#include <cmath>

#include "base/i18n.h"
#include "datetimetz/strftime.h"
#include "datetimetz/timezone.h"
#include "notebook/index/index.h"
#include "notebook/index/pages.h"

namespace quenzo::gui {

std::string recent_change_time_label(std::optional<double> mtime, const Date& today) {
    if (!mtime) return {};
    // Floor rounds towards the past also before the epoch: -0.5 becomes -1, where a plain cast
    // would give 0.
    const DateTime when = LocalTimezone().from_timestamp(static_cast<std::int64_t>(std::floor(*mtime)));
    if (when.date() == today) return tr("Today") + strftime(" %H:%M", when);
    // Calendar dates are compared, not elapsed hours: at 00:10 a change made at 23:50 is
    // "Yesterday". This comes before the year test, so on 1 January a change of 31 December is
    // also "Yesterday" and not a date with its year.
    if (when.date() == today.add_days(-1)) return tr("Yesterday") + strftime(" %H:%M", when);
    if (when.year() == today.year()) return strftime("%a %d %b %H:%M", when);
    return strftime("%a %d %b %Y %H:%M", when);
}

// ---- RecentChangesTreeView

const RecentChangesTreeView::Columns& RecentChangesTreeView::columns() {
    // One shared record, because the model and every access to a row must use the same column
    // indexes.
    static const Columns columns;
    return columns;
}

RecentChangesTreeView::RecentChangesTreeView(OpenPageCallback open_page, const Date& today)
    : open_page_(std::move(open_page)), model_(Gtk::ListStore::create(columns())), today_(today) {
    set_model(model_);

    append_page_name_column(*this, columns().name);

    auto* time_renderer = Gtk::make_managed<Gtk::CellRendererText>();
    auto* time_column = Gtk::make_managed<Gtk::TreeViewColumn>(tr("Last Modified"), *time_renderer);
    // The text is computed for each cell as it is drawn, which lets the model keep the number for
    // sorting.
    time_column->set_cell_data_func(*time_renderer, [this, time_renderer](Gtk::CellRenderer*,
                                                                          const Gtk::TreeModel::iterator& iter) {
        const double modified = (*iter)[columns().modified];
        time_renderer->property_text() =
            recent_change_time_label(modified < 0 ? std::nullopt : std::optional<double>(modified), today_);
    });
    // Sorts by the number, as the labels would sort alphabetically. Until the user clicks a
    // header, the rows keep the order in which the index gave them.
    time_column->set_sort_column(columns().modified);
    append_column(*time_column);
}

std::vector<std::pair<std::string, std::string>> RecentChangesTreeView::rows() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& row : model_->children()) {
        const double modified = row[columns().modified];
        out.emplace_back(Glib::ustring(row[columns().name]),
                         recent_change_time_label(modified < 0 ? std::nullopt : std::optional<double>(modified),
                                                  today_));
    }
    return out;
}

void RecentChangesTreeView::on_row_activated(const Gtk::TreeModel::Path& path, Gtk::TreeViewColumn* column) {
    BrowserTreeView::on_row_activated(path, column);
    const auto page = page_of_row(model_, path, columns().name);
    // There is no search behind this list, so no find query goes with the page.
    if (page && open_page_) open_page_(*page, std::nullopt);
}

// ---- RecentChangesDialog

RecentChangesDialog::RecentChangesDialog(Gtk::Widget* parent, NotebookPtr notebook, OpenPageCallback open_page,
                                         LocalClock clock)
    : Dialog(parent, tr("Recent Changes"),
             {.state_name = "RecentChangesDialog", .buttons = Gtk::BUTTONS_CLOSE, .defaultwindowsize = {400, 300}}),
      treeview_(std::move(open_page), (clock ? clock() : now()).date()) {
    notebook_ = std::move(notebook);
    vbox().pack_start(*ScrolledWindow(treeview_, Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC), true, true);
    update();
    // After the notebook's own handlers, so the index has the new time.
    // Closing the dialog drops the connection with all others.
    connectto(*notebook_, "stored-page", [this](Page&) { update(); }, SIGNAL_AFTER);
}

// The signal handler captures this and uses the tree view, which is destroyed before the base
// class, so the connections are dropped first.
RecentChangesDialog::~RecentChangesDialog() { disconnect_all(); }

void RecentChangesDialog::update() {
    auto model = treeview_.model();
    // Returns before the clear, so without an index the rows already listed stay.
    if (!model || !notebook_->index()) return;
    model->clear();
    const auto records = new_from_index<PagesView>(*notebook_->index()).list_recent_changes(LIMIT);
    for (const auto& record : records) {
        auto row = *model->append();
        row[RecentChangesTreeView::columns().name] = record.name();
        // The column holds a plain double, so -1.0 stands for a missing time; the label code turns
        // a negative number back into no time and shows nothing.
        row[RecentChangesTreeView::columns().modified] = record.mtime().value_or(-1.0);
    }
}

}  // namespace quenzo::gui
