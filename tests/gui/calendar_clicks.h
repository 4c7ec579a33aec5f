#pragma once
// Clicks on the parts of the toolkit's month calendar as the user makes
// them: the calendar takes pointer presses through input windows of its
// own, one over the days and one over each arrow of its heading, so a
// press sent to one of those lands where a real click there would.

#include <gtkmm/calendar.h>

#include <algorithm>
#include <vector>

namespace quenzo::testing {

struct CalendarParts {
    GdkWindow* days = nullptr;
    // Month back, month on, year back, year on (left to right).
    std::vector<GdkWindow*> arrows;
};

inline CalendarParts calendar_parts(Gtk::Calendar& calendar) {
    CalendarParts parts;
    int largest = 0;
    std::vector<std::pair<int, GdkWindow*>> arrows;
    GList* children = gdk_window_get_children(calendar.get_window()->gobj());
    for (GList* child = children; child; child = child->next) {
        auto* window = static_cast<GdkWindow*>(child->data);
        gpointer owner = nullptr;
        gdk_window_get_user_data(window, &owner);
        if (owner != calendar.gobj()) continue;
        int x = 0, y = 0, width = 0, height = 0;
        gdk_window_get_geometry(window, &x, &y, &width, &height);
        arrows.emplace_back(x, window);
        if (width * height > largest) {
            largest = width * height;
            parts.days = window;
        }
    }
    g_list_free(children);
    std::sort(arrows.begin(), arrows.end());
    for (const auto& [x, window] : arrows)
        if (window != parts.days) parts.arrows.push_back(window);
    return parts;
}

// First-button clicks (press and release) in the middle of a part; two
// make a double click.
inline void click_calendar_part(Gtk::Calendar& calendar, GdkWindow* part, int clicks = 1) {
    const int width = gdk_window_get_width(part), height = gdk_window_get_height(part);
    auto send = [&](GdkEventType type) {
        GdkEvent* event = gdk_event_new(type);
        event->button.window = GDK_WINDOW(g_object_ref(part));
        event->button.button = 1;
        event->button.x = width / 2.0;
        event->button.y = height / 2.0;
        event->button.device = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
        gtk_widget_event(GTK_WIDGET(calendar.gobj()), event);
        gdk_event_free(event);
    };
    for (int i = 0; i < clicks; ++i) {
        send(GDK_BUTTON_PRESS);
        if (i == 1) send(GDK_2BUTTON_PRESS);
        send(GDK_BUTTON_RELEASE);
    }
}

}  // namespace quenzo::testing
