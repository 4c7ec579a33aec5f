/*
 * Tells a day the user picks from one the toolkit selects while turning to another month, and
 * emits the activate signal for the former. The toolkit's handlers run first and raise signals
 * that set the flags; the key and button handlers then read those flags and decide.
 */
#include "gui/calendar.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>

namespace quenzo::gui {

Calendar::Calendar() {
    for (auto turned : {signal_prev_month(), signal_next_month(), signal_prev_year(), signal_next_year()})
        turned.connect(sigc::mem_fun(*this, &Calendar::on_turned));
}

void Calendar::select_date(const Date& date) {
    // The month is set first so that the day is selected within the right month.
    select_month(static_cast<guint>(date.month() - 1), static_cast<guint>(date.year()));
    select_day(static_cast<guint>(date.day()));
}

Date Calendar::get_date() const {
    guint year = 0, month = 0, day = 0;
    Gtk::Calendar::get_date(year, month, day);
    const int y = static_cast<int>(year);
    // The toolkit counts months from 0. The clamp turns day 0 into 1, and day 31 in a 30-day month
    // into 30.
    const int m = static_cast<int>(month) + 1;
    const int d = std::clamp(static_cast<int>(day), 1, Date::days_in_month(y, m));
    return Date(y, m, d);
}

void Calendar::on_day_selected() {
    if (turning_) {
        turning_ = false;
    } else {
        selected_ = true;
        picked_in_press_ = true;
    }
    Gtk::Calendar::on_day_selected();
}

void Calendar::on_turned() {
    turning_ = true;
    turned_in_press_ = true;
}

bool Calendar::on_key_press_event(GdkEventKey* event) {
    bool handled = Gtk::Calendar::on_key_press_event(event);
    // Drops a leftover mark, so that the next real choice is not mistaken for the toolkit's own
    // selection.
    turning_ = false;
    switch (event->keyval) {
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter:
            // The toolkit takes Space only; Enter chooses the focused day
            // the same way.
            if (!handled) {
                GdkEventKey space = *event;
                space.keyval = GDK_KEY_space;
                handled = Gtk::Calendar::on_key_press_event(&space);
                turning_ = false;
            }
            [[fallthrough]];
        case GDK_KEY_space:
            if (handled) activate_.emit();
            break;
        default:
            break;
    }
    return handled;
}

bool Calendar::on_button_press_event(GdkEventButton* event) {
    turned_in_press_ = picked_in_press_ = false;
    const bool handled = Gtk::Calendar::on_button_press_event(event);
    turning_ = false;
    if (event->button != 1) return handled;
    // If a press both turned the month and picked a day, it counts as a choice and reaches the
    // activation below.
    if (turned_in_press_ && !picked_in_press_) {
        // An arrow: the user looks at another month and chose nothing.
        selected_ = false;
    } else if (selected_) {
        selected_ = false;
        activate_.emit();
    }
    return handled;
}

}  // namespace quenzo::gui
