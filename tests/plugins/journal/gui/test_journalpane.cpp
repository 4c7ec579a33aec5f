// The journal pane in a main window, used as a user would: days chosen on
// the calendar open their pages, days with pages are marked, the calendar
// and the tree follow the page the window shows, "To_day" opens today's
// page, and the pane hides itself while the journal is empty when asked.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "datetimetz/calendar.h"
#include "datetimetz/strftime.h"
#include "gui/calendar_clicks.h"
#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/mainwindow/private_config.h"
#include "plugins/pageindex/gui/pagetree_rows.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "plugins/journal/gui/journalpane.h"
#include "pluginframework/manager.h"
#include "plugins/pageindex/gui/pagetreemodel.h"

namespace quenzo::testing {
namespace {

using gui::CalendarWidget;
using gui::JournalNotebookViewExtension;

class JournalPaneTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        set_first_day_of_week(MONDAY);
        for (const char* name : {"Journal:2026:01:03", "Journal:2026:01:17", "Journal:2025:12:31", "Journal:2026:Week 02"})
            write_page(name, std::string(name) + "\n");
        register_builtin_gui_plugins();
        plugin = &dynamic_cast<JournalPlugin&>(PluginManager().load_plugin("journal"));
        // The preferences outlive a test: each starts from the defaults.
        plugin->preferences().set("hide_if_empty", false);
        plugin->preferences().set("pane", "left_pane");
    }
    void TearDown() override {
        MainWindowFixture::TearDown();
        PluginManager().remove_plugin("journal");
    }

    JournalNotebookViewExtension& extension() {
        return find_extension<JournalNotebookViewExtension>(*window->pageview());
    }
    CalendarWidget& widget() { return extension().widget(); }
    gui::Calendar& calendar() { return widget().calendar(); }
    ConfigDict& properties() { return plugin->properties(*notebook); }

    // The toolkit's own reading: day 0 when no day is selected.
    guint selected_day() {
        guint year = 0, month = 0, day = 0;
        calendar().Gtk::Calendar::get_date(year, month, day);
        return day;
    }
    std::vector<guint> marked_days() {
        std::vector<guint> days;
        for (guint day = 1; day <= 31; ++day)
            if (calendar().get_day_is_marked(day)) days.push_back(day);
        return days;
    }
    // The names of the tree's top level, as shown.
    std::vector<std::string> top_rows() {
        std::vector<std::string> names;
        for (const auto& row : widget().treeview().get_model()->children()) {
            Glib::ustring name;
            row.get_value(NAME_COL, name);
            names.push_back(name);
        }
        return names;
    }
    // The bold rows of the tree, shown or not.
    std::vector<std::string> bold_rows() { return testing::bold_rows(widget().treeview().get_model()); }
    std::string selected_row() {
        auto page = widget().treeview().get_selected_path();
        return page ? page->name() : std::string("-");
    }

    // A first-button press on the calendar outside every day, as a click
    // on the day that the program selected last.
    void click_calendar() {
        GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
        event->button.window = GDK_WINDOW(g_object_ref(calendar().get_window()->gobj()));
        event->button.button = 1;
        event->button.x = -10;
        event->button.y = -10;
        event->button.device = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
        gtk_widget_event(GTK_WIDGET(calendar().gobj()), event);
        gdk_event_free(event);
        run_pending_events();
    }
    void press_key(guint keyval) {
        GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
        event->key.window = GDK_WINDOW(g_object_ref(calendar().get_window()->gobj()));
        event->key.keyval = keyval;
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
        gtk_widget_event(GTK_WIDGET(calendar().gobj()), event);
        gdk_event_free(event);
        run_pending_events();
    }

    PrivateConfigFolder config;
    JournalPlugin* plugin = nullptr;
};

TEST_F(JournalPaneTest, PaneShowsTodayTheCalendarAndTheJournalNewestFirst) {
    make_window(Path("Home"));
    EXPECT_EQ(widget().title, "_Journal");
    EXPECT_NE(widget().get_parent(), nullptr) << "in a side pane of the window";
    EXPECT_EQ(widget().today_button().get_label(), strftime("%A %d %B %Y", Date::today()));
    EXPECT_TRUE(calendar().get_display_options() & Gtk::CALENDAR_SHOW_WEEK_NUMBERS);
    EXPECT_EQ(top_rows(), (std::vector<std::string>{"2026", "2025"}));
    // The pane's close button sits in the label row, not in a title bar.
    EXPECT_EQ(extension().widget().today_button().get_parent()->get_children().size(), 2u);

    // "To_day" is in the Go menu, on Alt+D.
    auto action = window->uimanager->get_action("/menubar/go_menu/plugin_items/go_page_today");
    ASSERT_TRUE(action);
    EXPECT_EQ(action->property_label().get_value(), "To_day");
    Gtk::AccelKey key;
    ASSERT_TRUE(Gtk::AccelMap::lookup_entry(action->get_accel_path(), key));
    EXPECT_EQ(key.get_key(), GDK_KEY_d);
    EXPECT_EQ(key.get_mod(), Gdk::MOD1_MASK);

    // The pane follows its preference.
    auto visible_panes = [this] {
        std::vector<std::string> keys;
        for (gui::WindowSidePane* pane : window->get_visible_panes()) keys.push_back(pane->key());
        return keys;
    };
    EXPECT_EQ(visible_panes(), std::vector<std::string>{"left_pane"});
    plugin->preferences().set("pane", "right_pane");
    EXPECT_EQ(visible_panes(), std::vector<std::string>{"right_pane"});

    // Disabling the plugin takes the pane and the action out of the window.
    PluginManager().remove_plugin("journal");
    EXPECT_THROW(extension(), std::invalid_argument);
    EXPECT_FALSE(window->uimanager->get_action("/menubar/go_menu/plugin_items/go_page_today"));
    EXPECT_EQ(window->get_visible_panes(), std::vector<gui::WindowSidePane*>{});
}

TEST_F(JournalPaneTest, TodayOpensTodaysPageAtTheAnchorOfTheDate) {
    const Date today = Date::today();
    const std::string text = "First line\nSecond line\n{{id: " + today.isoformat() + "}}Here\n";
    const std::string anchored = "Journal:" + strftime("%Y:%m:%d", today);
    write_page(anchored, text);
    make_window(Path("Home"));
    extension().go_page_today();
    run_pending_events();
    EXPECT_EQ(shown(), anchored);
    EXPECT_EQ(calendar().get_date(), today);
    EXPECT_EQ(window->pageview()->get_cursor_pos(), static_cast<int>(text.find("{{id")));

    // Without the anchor the page opens all the same, silently.
    write_page(anchored, "No anchor\n");
    window->open_page(Path("Home"));
    notebook->index()->check_and_update();
    extension().go_page_today();
    run_pending_events();
    EXPECT_EQ(shown(), anchored);

    // The button does the same, whatever the calendar showed.
    window->open_page(Path("Home"));
    calendar().select_date(Date(2020, 5, 5));
    widget().today_button().clicked();
    run_pending_events();
    EXPECT_EQ(shown(), plugin->path_from_date(*notebook, today).name());
}

TEST_F(JournalPaneTest, ChoosingADayOpensItsPageByTheGranularity) {
    make_window(Path("Home"));
    struct Case {
        const char* granularity;
        const char* page;
    };
    for (const Case& c : {Case{"Day", "Journal:2026:01:08"}, Case{"Week", "Journal:2026:Week 02"},
                          Case{"Month", "Journal:2026:01"}, Case{"Year", "Journal:2026"}}) {
        properties().set("granularity", Value(c.granularity));
        window->open_page(Path("Home"));
        calendar().select_date(Date(2026, 1, 8));
        click_calendar();
        EXPECT_EQ(shown(), c.page) << c.granularity;
    }

    // Space opens the focused day (the calendar itself handles Space, not
    // Enter); the arrows move the focus and open nothing.
    properties().set("granularity", Value("Day"));
    window->open_page(Path("Home"));
    calendar().select_date(Date(2026, 1, 8));
    calendar().grab_focus();
    press_key(GDK_KEY_Right);
    EXPECT_EQ(shown(), "Home");
    press_key(GDK_KEY_space);
    EXPECT_NE(shown(), "Home");
    EXPECT_EQ(shown(), plugin->path_from_date(*notebook, calendar().get_date()).name());
}

// The arrows of the calendar's heading only turn it; the page shown and
// the history stay, whether the calendar had a day selected or not.
TEST_F(JournalPaneTest, CalendarArrowsOpenNoPage) {
    for (const char* start : {"Home", "Journal:2026:01:17"}) {
        SCOPED_TRACE(start);
        make_window(Path(start));
        const auto parts = calendar_parts(calendar());
        ASSERT_EQ(parts.arrows.size(), 4u);
        const std::size_t history = window->history().get_history().size();
        const Date before = calendar().get_date();
        for (GdkWindow* arrow : parts.arrows) {
            click_calendar_part(calendar(), arrow);
            run_pending_events();
            EXPECT_EQ(shown(), start);
        }
        click_calendar_part(calendar(), parts.arrows[1]);  // a month on
        run_pending_events();
        EXPECT_EQ(shown(), start);
        EXPECT_EQ(window->history().get_history().size(), history);
        EXPECT_EQ(calendar().get_date().month(), before.month() % 12 + 1);

        // A day clicked then opens its page.
        click_calendar_part(calendar(), parts.days);
        run_pending_events();
        EXPECT_EQ(shown(), plugin->path_from_date(*notebook, calendar().get_date()).name());
        ASSERT_TRUE(window->destroy_window());
        window.reset();
    }
}

TEST_F(JournalPaneTest, DaysWithPagesAreMarked) {
    make_window(Path("Home"));
    calendar().select_date(Date(2026, 1, 20));
    EXPECT_EQ(marked_days(), (std::vector<guint>{3, 17}));
    calendar().select_month(1, 2026);
    EXPECT_EQ(marked_days(), std::vector<guint>{}) << "February has no pages";
    calendar().select_month(11, 2025);
    EXPECT_EQ(marked_days(), std::vector<guint>{31});

    // A day page that comes or goes (the index being built after start-up,
    // a new page) changes the marks of the month shown.
    write_page("Journal:2025:12:02", "New\n");
    notebook->index()->check_and_update();
    run_pending_events();
    EXPECT_EQ(marked_days(), (std::vector<guint>{2, 31}));
    notebook->delete_page(Path("Journal:2025:12:31"));
    run_pending_events();
    EXPECT_EQ(marked_days(), std::vector<guint>{2});

    // The journal in another section marks its own days.
    write_page("Diary:2025:12:24", "Eve\n");
    notebook->index()->check_and_update();
    window->open_page(Path("Diary:2025:12:24"));
    EXPECT_EQ(bold_rows(), std::vector<std::string>{});
    properties().set("namespace", Value("Diary"));
    EXPECT_EQ(marked_days(), std::vector<guint>{24});
    EXPECT_EQ(top_rows(), std::vector<std::string>{"2025"});
    EXPECT_EQ(bold_rows(), std::vector<std::string>{"24"}) << "the new tree has the current page";
    EXPECT_EQ(selected_row(), "Diary:2025:12:24");
}

TEST_F(JournalPaneTest, CalendarAndTreeFollowTheCurrentPage) {
    make_window(Path("Journal:2026:01:17"));
    EXPECT_EQ(calendar().get_date(), Date(2026, 1, 17));
    EXPECT_EQ(selected_row(), "Journal:2026:01:17");
    EXPECT_EQ(bold_rows(), std::vector<std::string>{"17"});

    // A week page moves the calendar to its first day, unless it shows a
    // day of that week already.
    calendar().select_date(Date(2026, 3, 10));
    window->open_page(Path("Journal:2026:Week 02"));
    EXPECT_EQ(calendar().get_date(), Date(2026, 1, 5));
    EXPECT_EQ(selected_row(), "Journal:2026:Week 02");
    calendar().select_date(Date(2026, 1, 9));
    window->open_page(Path("Home"));
    window->open_page(Path("Journal:2026:Week 02"));
    EXPECT_EQ(calendar().get_date(), Date(2026, 1, 5)) << "Home cleared the day, which reads as the 1st";

    // A year page between leaves the day as it is.
    calendar().select_date(Date(2026, 1, 9));
    window->open_page(Path("Journal:2026"));
    window->open_page(Path("Journal:2026:Week 02"));
    EXPECT_EQ(calendar().get_date(), Date(2026, 1, 9)) << "the 9th lies in the week";
    window->open_page(Path("Journal:2026:01:17"));
    window->open_page(Path("Journal:2026:Week 02"));
    EXPECT_EQ(calendar().get_date(), Date(2026, 1, 5)) << "the 17th lies outside the week";

    // A year page leaves the calendar alone; a date page outside the
    // journal moves it too, with no row selected.
    calendar().select_date(Date(2024, 6, 6));
    window->open_page(Path("Journal:2026"));
    EXPECT_EQ(calendar().get_date(), Date(2024, 6, 6));
    window->open_page(Path("Projects:2025:07"));
    EXPECT_EQ(calendar().get_date(), Date(2025, 7, 1));
    EXPECT_EQ(bold_rows(), std::vector<std::string>{});

    // A page that is no date page clears the day and the tree's selection.
    window->open_page(Path("Journal:2026:01:03"));
    EXPECT_EQ(selected_row(), "Journal:2026:01:03");
    window->open_page(Path("Home"));
    EXPECT_EQ(selected_day(), 0u);
    EXPECT_EQ(selected_row(), "-");
}

TEST_F(JournalPaneTest, TheJournalSectionsOwnPageOpensWithoutErrorsAndThePaneFollowsOn) {
    write_page("Journal", "The journal\n");
    make_window(Path("Home"));
    LogCapture log;
    // Opened as the page tree or a link would open it, then left again.
    window->open_page(Path("Journal"));
    run_pending_events();
    EXPECT_EQ(bold_rows(), std::vector<std::string>{}) << "the section has no row of its own";
    window->open_page(Path("Journal:2026:01:17"));
    run_pending_events();
    EXPECT_EQ(log.messages(LogLevel::Warning), std::vector<std::string>{});
    EXPECT_EQ(selected_row(), "Journal:2026:01:17");
    EXPECT_EQ(bold_rows(), std::vector<std::string>{"17"});
    EXPECT_EQ(calendar().get_date(), Date(2026, 1, 17));
}

TEST_F(JournalPaneTest, EmptyJournalHidesThePaneWhenAsked) {
    for (const char* name : {"Journal:2026:01:03", "Journal:2026:01:17", "Journal:2025:12:31", "Journal:2026:Week 02"})
        std::filesystem::remove(dir.path() / (encode_filename(name) + ".txt"));
    plugin->preferences().set("hide_if_empty", true);
    make_window(Path("Home"));
    EXPECT_EQ(widget().get_parent(), nullptr) << "no journal, no pane";

    // The first journal page brings it.
    const Path today = plugin->path_from_date(*notebook, Date::today());
    write_page(today.name(), "Today\n");
    notebook->index()->check_and_update();
    run_pending_events();
    EXPECT_NE(widget().get_parent(), nullptr);

    // The preference is read at the next change of the journal.
    plugin->preferences().set("hide_if_empty", false);
    notebook->delete_page(today);
    run_pending_events();
    EXPECT_NE(widget().get_parent(), nullptr);
    plugin->preferences().set("hide_if_empty", true);
    properties().set("granularity", Value("Month"));
    EXPECT_EQ(widget().get_parent(), nullptr);
}

}  // namespace
}  // namespace quenzo::testing
