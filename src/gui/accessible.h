#pragma once
// Names that assistive technologies (screen readers) read out for widgets.
// A widget that shows only a picture (an icon button, a list without a
// label) has no name of its own; these give it one.
//
// Main thread only.

#include <gtkmm/widget.h>

#include <string>

namespace quenzo::gui {

void set_accessible_name(Gtk::Widget& widget, const std::string& name);

// The accessible name of the widget, empty when it has none.
std::string get_accessible_name(Gtk::Widget& widget);

// For a button that shows only an icon: its tooltip is its name, now and
// whenever the tooltip changes.
void name_after_tooltip(Gtk::Widget& widget);

}  // namespace quenzo::gui
