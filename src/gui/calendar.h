#pragma once
// The month calendar of the journal pane and of the insert-date dialog.
// The toolkit's calendar reports every change of the selected day, also
// the ones the program makes and the ones a month change brings; the
// journal needs to tell those apart from the user choosing a day (a click
// on a day, Space or Enter), which opens that day's page. This calendar
// adds that signal, "activate", and reads its date as a plain Date. The
// month and year arrows only turn the calendar: the day the toolkit then
// selects by itself is no choice of the user.
//
// Main thread only.

#include <gtkmm/calendar.h>

#include "datetimetz/datetime.h"

namespace quenzo::gui {

class Calendar : public Gtk::Calendar {
public:
    Calendar();

    // "activate": the user chose a day explicitly.
    sigc::signal<void()>& signal_activate() { return activate_; }

    // Shows the date's month and year, then selects its day.
    void select_date(const Date& date);
    // The selected day. No day selected (day 0) counts as the 1st; a day
    // past the end of the shown month as its last day.
    Date get_date() const;

protected:
    void on_day_selected() override;
    bool on_key_press_event(GdkEventKey* event) override;
    bool on_button_press_event(GdkEventButton* event) override;

private:
    // An arrow or key turned the calendar to another month or year.
    void on_turned();

    // A day was selected since the last activation, so the next first-
    // button press activates even when it selects no new day.
    bool selected_ = false;
    // The calendar turned to another month; the toolkit's own selection of
    // a day in it follows.
    bool turning_ = false;
    // What the button press being handled did.
    bool turned_in_press_ = false;
    bool picked_in_press_ = false;
    sigc::signal<void()> activate_;
};

}  // namespace quenzo::gui
