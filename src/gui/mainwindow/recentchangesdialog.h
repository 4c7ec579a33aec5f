#pragma once
// The recent changes dialog: the 50 most recently changed pages of a
// notebook with their modification time, refreshed whenever a page is
// stored; activating a row opens the page. One per window: the window
// makes it through Dialog::unique and presents it.
//
//   Dialog::unique<RecentChangesDialog>(&window, &window, notebook, open_page).present();
//
// The time labels speak of "Today" and "Yesterday" as seen when the list
// was made; the clock is a parameter so that tests fix the day.
//
// Main thread only.

#include <gtkmm/liststore.h>

#include <functional>
#include <optional>
#include <string>

#include "datetimetz/datetime.h"
#include "gui/dialog.h"
#include "gui/mainwindow/openpagecallback.h"
#include "gui/widgets.h"
#include "notebook/notebook.h"

namespace quenzo::gui {

// The current local date and time.
using LocalClock = std::function<DateTime()>;

// The label of a modification time (seconds since the epoch, shown in
// local time) seen from `today`: "Today 09:30", "Yesterday 09:00",
// "Mon 03 Jun 10:00" within today's year, else with the year; nothing for
// no time.
std::string recent_change_time_label(std::optional<double> mtime, const Date& today);

class RecentChangesTreeView : public BrowserTreeView {
public:
    struct Columns : Gtk::TreeModelColumnRecord {
        Columns() {
            add(name);
            add(modified);
        }
        Gtk::TreeModelColumn<Glib::ustring> name;
        // Seconds since the epoch; negative for a page without time.
        Gtk::TreeModelColumn<double> modified;
    };
    static const Columns& columns();

    RecentChangesTreeView(OpenPageCallback open_page, const Date& today);

    Glib::RefPtr<Gtk::ListStore> model() const { return model_; }
    // The names and time labels as shown, top to bottom.
    std::vector<std::pair<std::string, std::string>> rows() const;

protected:
    void on_row_activated(const Gtk::TreeModel::Path& path, Gtk::TreeViewColumn* column) override;

private:
    OpenPageCallback open_page_;
    Glib::RefPtr<Gtk::ListStore> model_;
    Date today_;
};

class RecentChangesDialog : public Dialog {
public:
    static constexpr int LIMIT = 50;

    // The clock defaults to the system's.
    RecentChangesDialog(Gtk::Widget* parent, NotebookPtr notebook, OpenPageCallback open_page,
                        LocalClock clock = {});
    ~RecentChangesDialog() override;

    // Refills the list from the index.
    void update();
    RecentChangesTreeView& treeview() { return treeview_; }

private:
    RecentChangesTreeView treeview_;
};

}  // namespace quenzo::gui
