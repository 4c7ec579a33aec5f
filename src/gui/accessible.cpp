/*
 * Reads and writes a widget's name through its ATK accessible object, and can keep that name in
 * step with the tooltip.
 */
#include "gui/accessible.h"

#include <gtk/gtk.h>

namespace quenzo::gui {

void set_accessible_name(Gtk::Widget& widget, const std::string& name) {
    atk_object_set_name(gtk_widget_get_accessible(widget.gobj()), name.c_str());
}

std::string get_accessible_name(Gtk::Widget& widget) {
    const char* name = atk_object_get_name(gtk_widget_get_accessible(widget.gobj()));
    // ATK gives null for an unset name, which std::string cannot take.
    return name ? name : "";
}

void name_after_tooltip(Gtk::Widget& widget) {
    auto follow = [&widget] { set_accessible_name(widget, widget.get_tooltip_text()); };
    follow();
    widget.property_tooltip_text().signal_changed().connect(follow);
}

}  // namespace quenzo::gui
