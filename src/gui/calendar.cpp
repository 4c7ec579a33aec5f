#include "gui/calendar.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>

namespace quenzo::gui {

Calendar::Calendar() = default;

void Calendar::select_date(const Date& date) {
    select_month(static_cast<guint>(date.month() - 1), static_cast<guint>(date.year()));
    select_day(static_cast<guint>(date.day()));
}

Date Calendar::get_date() const {
    guint year = 0, month = 0, day = 0;
    Gtk::Calendar::get_date(year, month, day);
    const int y = static_cast<int>(year);
    const int m = static_cast<int>(month) + 1;
    const int d = std::clamp(static_cast<int>(day), 1, Date::days_in_month(y, m));
    return Date(y, m, d);
}

void Calendar::on_day_selected() {
    selected_ = true;
    Gtk::Calendar::on_day_selected();
}

bool Calendar::on_key_press_event(GdkEventKey* event) {
    const bool handled = Gtk::Calendar::on_key_press_event(event);
    if (handled) {
        switch (event->keyval) {
            case GDK_KEY_space:
            case GDK_KEY_Return:
            case GDK_KEY_KP_Enter:
            case GDK_KEY_ISO_Enter:
                activate_.emit();
                break;
            default:
                break;
        }
    }
    return handled;
}

bool Calendar::on_button_press_event(GdkEventButton* event) {
    const bool handled = Gtk::Calendar::on_button_press_event(event);
    if (event->button == 1 && selected_) {
        selected_ = false;
        activate_.emit();
    }
    return handled;
}

}  // namespace quenzo::gui
