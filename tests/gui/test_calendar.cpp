// The month calendar with its "activate" signal: which user actions count
// as choosing a day, and the date it reads back.

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include "gui/calendar.h"
#include "gui/calendar_clicks.h"

namespace quenzo::gui {
namespace {

class CalendarTest : public ::testing::Test {
protected:
    CalendarTest() {
        window.add(calendar);
        window.show_all();
        calendar.signal_activate().connect([this] { ++activations; });
    }

    bool press_button(guint button) {
        GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
        event->button.window = GDK_WINDOW(g_object_ref(calendar.get_window()->gobj()));
        event->button.button = button;
        event->button.x = -10;  // outside every day: the toolkit selects nothing
        event->button.y = -10;
        event->button.device = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
        const bool handled = gtk_widget_event(GTK_WIDGET(calendar.gobj()), event);
        gdk_event_free(event);
        return handled;
    }

    void press_key(guint keyval) {
        GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
        event->key.window = GDK_WINDOW(g_object_ref(calendar.get_window()->gobj()));
        event->key.keyval = keyval;
        gdk_event_set_device(event,
                             gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
        gtk_widget_event(GTK_WIDGET(calendar.gobj()), event);
        gdk_event_free(event);
    }

    Gtk::Window window;
    Calendar calendar;
    int activations = 0;
};

TEST_F(CalendarTest, ReadsTheSelectedDayAsADate) {
    calendar.select_date(Date(2024, 2, 29));
    EXPECT_EQ(calendar.get_date(), Date(2024, 2, 29));
    guint year = 0, month = 0, day = 0;
    calendar.Gtk::Calendar::get_date(year, month, day);
    EXPECT_EQ(month, 1u) << "the toolkit counts months from 0";

    calendar.select_day(0);  // no day selected
    EXPECT_EQ(calendar.get_date(), Date(2024, 2, 1));

    calendar.select_date(Date(2023, 1, 31));
    calendar.select_month(1, 2023);  // the day stays 31 in February
    EXPECT_EQ(calendar.get_date(), Date(2023, 2, 28));
}

TEST_F(CalendarTest, AFirstButtonPressAfterASelectionActivatesOnce) {
    calendar.select_date(Date(2024, 5, 1));  // the program's selection counts too
    press_button(3);
    EXPECT_EQ(activations, 0) << "other buttons never activate";
    press_button(1);
    EXPECT_EQ(activations, 1);
    press_button(1);
    EXPECT_EQ(activations, 1) << "no new day was selected";
    calendar.select_day(2);
    press_button(1);
    EXPECT_EQ(activations, 2);
}

TEST_F(CalendarTest, KeysThatChooseADayActivate) {
    calendar.select_date(Date(2024, 5, 15));
    calendar.grab_focus();
    press_key(GDK_KEY_Right);  // moves the focus among the days
    EXPECT_EQ(activations, 0);
    press_key(GDK_KEY_space);
    EXPECT_EQ(activations, 1);
    press_key(GDK_KEY_a);  // not the toolkit's key
    EXPECT_EQ(activations, 1);
}

// The month and year arrows only turn the calendar; days chosen by a
// click, a double click or Enter activate.
TEST_F(CalendarTest, ArrowsTurnTheCalendarAndChooseNoDay) {
    calendar.select_date(Date(2024, 5, 15));  // the program's selection
    const auto parts = quenzo::testing::calendar_parts(calendar);
    ASSERT_NE(parts.days, nullptr);
    ASSERT_EQ(parts.arrows.size(), 4u);
    struct Case {
        int arrow;
        Date shown;
    };
    for (const Case& c : {Case{0, Date(2024, 4, 15)}, Case{1, Date(2024, 5, 15)}, Case{3, Date(2025, 5, 15)},
                          Case{2, Date(2024, 5, 15)}}) {
        quenzo::testing::click_calendar_part(calendar, parts.arrows[c.arrow]);
        EXPECT_EQ(calendar.get_date(), c.shown) << c.arrow;
        EXPECT_EQ(activations, 0) << c.arrow;
    }
    press_button(1);
    EXPECT_EQ(activations, 0) << "the turned calendar holds no choice of the user";

    quenzo::testing::click_calendar_part(calendar, parts.days);
    EXPECT_EQ(activations, 1);
    const Date clicked = calendar.get_date();
    EXPECT_NE(clicked, Date(2024, 5, 15));

    quenzo::testing::click_calendar_part(calendar, parts.days, 2);
    EXPECT_GT(activations, 1) << "a double click chooses the day too";
    EXPECT_EQ(calendar.get_date(), clicked);

    // Enter chooses the focused day, as Space does.
    const int before = activations;
    press_key(GDK_KEY_Right);
    press_key(GDK_KEY_Return);
    EXPECT_EQ(activations, before + 1);
    EXPECT_EQ(calendar.get_date(), Date(clicked.year(), clicked.month(), clicked.day() + 1));
}

}  // namespace
}  // namespace quenzo::gui
