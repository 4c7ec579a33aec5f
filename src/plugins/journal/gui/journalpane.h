#pragma once
// The journal pane of the main window: a month calendar whose marked days
// have day pages, today's date as a button that opens today's page, and
// the journal section as a page tree below, newest first. Choosing a day
// (click, Space, Enter) opens the journal page of that day, as the
// notebook's granularity says; the calendar and the tree follow the page
// the window shows. The pane may hide itself while the journal is empty,
// and the Go menu gets "To_day".
//
// One extension per main window (NotebookViewExtension): page windows have
// no journal pane. The section and granularity are notebook properties;
// changing them rebuilds the tree at once.
//
// Main thread only.

#include <gtkmm/box.h>
#include <gtkmm/button.h>

#include <memory>
#include <optional>

#include "gui/calendar.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/sidepane.h"
#include "plugins/journal/calendarmodel.h"
#include "plugins/journal/journal.h"
#include "plugins/pageindex/gui/pagetreeview.h"

namespace quenzo::gui {

// The side-pane widget, titled "_Journal".
class CalendarWidget : public Gtk::Box, public WindowSidePaneWidget {
public:
    // Today's label is refreshed this often, so that it turns over at
    // midnight in a window left open.
    static constexpr unsigned LABEL_REFRESH_MS = 300000;

    CalendarWidget(JournalPlugin& plugin, Notebook& notebook, NavigationModel& navigation);
    ~CalendarWidget() override;

    std::optional<std::string> plugin_key() const override { return "journal"; }
    bool set_embeded_closebutton(Gtk::Button* button) override;

    Calendar& calendar() { return calendar_; }
    PageTreeView& treeview() { return treeview_; }
    Gtk::Button& today_button() { return today_button_; }

    // The calendar and the tree follow the page the window shows (or
    // nothing).
    void set_page(const std::optional<Path>& page);
    // Selects today and opens its page.
    void go_today();
    // Marks the days of the shown month that have day pages.
    void update_marks();
    // The same once the main loop is idle: a page added to or removed from
    // the journal (also while the index is first built after start-up)
    // changes the marks, and a burst of such changes needs one update.
    void queue_update_marks();

private:
    void update_label();
    void on_calendar_activate();

    JournalPlugin& plugin_;
    Notebook& notebook_;
    NavigationModel& navigation_;
    CalendarWidgetModel model_;
    Gtk::Box label_row_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button today_button_;
    // The pane's close button while it sits in our label row; the row
    // owns it.
    Gtk::Button* close_button_ = nullptr;
    Calendar calendar_;
    PageTreeView treeview_;
    sigc::connection label_timer_;
    sigc::connection marks_idle_;
};

class JournalNotebookViewExtension : public NotebookViewExtension {
    QUENZO_ACTIONS(JournalNotebookViewExtension)
public:
    using plugin_type = JournalPlugin;
    JournalNotebookViewExtension(JournalPlugin& plugin, NotebookView& pageview);
    ~JournalNotebookViewExtension() override;

    CalendarWidget& widget() { return *widget_; }
    // The tree's store, over the journal section.
    const std::shared_ptr<PageTreeStore>& store() const { return store_; }

    // Actions
    // Opens today's page, at the anchor of today's date when it has one.
    void go_page_today();

protected:
    void teardown() override;

private:
    // A new tree over the section the notebook properties name.
    void apply_properties();
    // Shows the pane, or hides it while the journal is empty and the
    // preferences say so.
    void check_visibility();
    // The calendar and the tree go to the page the window shows.
    void follow_page(const PagePtr& page);
    // A page came into or left the journal section.
    void on_journal_changed();
    void disconnect_model();

    JournalPlugin& journal_;
    std::shared_ptr<PageTreeStore> store_;
    std::unique_ptr<CalendarWidget> widget_;
    sigc::connection row_inserted_;
    sigc::connection row_deleted_;
};

// Joins the pane to the plugin's entry (the table of builtin_gui).
void add_journal_gui_extensions(PluginRegistry& registry);

}  // namespace quenzo::gui
