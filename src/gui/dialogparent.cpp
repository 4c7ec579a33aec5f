#include "gui/dialogparent.h"

#include <gtkmm/application.h>
#include <gtkmm/menu.h>
#include <gtkmm/window.h>

#include "gui/dialog.h"

namespace quenzo::gui {

namespace {

// Menus inside menus, popups of popups: a bound, so that a cycle of
// attachments cannot hold the program.
constexpr int MOST_POPUP_HOPS = 16;

// The widget a popup window belongs to: the widget its menu is attached
// to, else the window it was made transient for (a menu popped up
// without an attachment, a tooltip).
Gtk::Widget* popup_owner(Gtk::Window& popup) {
    if (auto* menu = dynamic_cast<Gtk::Menu*>(popup.get_child()))
        if (Gtk::Widget* attached = menu->get_attach_widget()) return attached;
    return popup.get_transient_for();
}

// A dialog that asked and closed (a rename's, whose work goes on under a
// progress dialog) stands hidden: what it opens belongs to the window it
// stood over.
Gtk::Window* shown_or_its_parent(Gtk::Window* window) {
    for (int hop = 0; window && !window->get_visible() && hop < MOST_POPUP_HOPS; ++hop) {
        Gtk::Window* parent = window->get_transient_for();
        if (!parent) break;
        window = parent;
    }
    return window;
}

}  // namespace

Gtk::Window* get_window(Gtk::Widget* widget) {
    for (int hop = 0; widget && hop < MOST_POPUP_HOPS; ++hop) {
        Gtk::Widget* top = widget->get_toplevel();
        auto* window = top && top->get_is_toplevel() ? dynamic_cast<Gtk::Window*>(top) : nullptr;
        if (!window || window->get_window_type() != Gtk::WINDOW_POPUP) return window;
        widget = popup_owner(*window);
    }
    return nullptr;
}

Gtk::Window* focused_window() {
    for (Gtk::Window* window : Gtk::Window::list_toplevels())
        if (window->get_visible() && window->is_active())
            if (Gtk::Window* found = get_window(window)) return found;
    if (auto application = Glib::RefPtr<Gtk::Application>::cast_dynamic(Gio::Application::get_default()))
        if (Gtk::Window* window = application->get_active_window()) return window;
    return nullptr;
}

Gtk::Window* active_window() {
    if (Gtk::Window* window = focused_window()) return window;
    // No window has the focus (no window manager gives it): the window
    // of the event being handled, a click in a menu say, else the one
    // window that stands on its own.
    if (GdkEvent* event = gtk_get_current_event()) {
        GtkWidget* target = gtk_get_event_widget(event);
        Gtk::Window* window = target ? get_window(Glib::wrap(target)) : nullptr;
        gdk_event_free(event);
        if (window) return window;
    }
    Gtk::Window* alone = nullptr;
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
        if (!window->get_visible() || window->get_window_type() != Gtk::WINDOW_TOPLEVEL || window->get_transient_for())
            continue;
        if (alone) return nullptr;
        alone = window;
    }
    return alone;
}

Gtk::Window* dialog_parent_window(Gtk::Widget* opener) {
    if (!opener) return focused_window();
    if (Gtk::Window* window = shown_or_its_parent(get_window(opener))) return window;
    return active_window();
}

void set_dialog_parent(Gtk::Window& dialog, Gtk::Widget* opener) {
    Gtk::Window* window = dialog_parent_window(opener);
    if (window && window != &dialog) dialog.set_transient_for(*window);
    // Without a window manager (or with one that leaves it to the program)
    // a dialog with no position of its own opens in the screen's corner.
    dialog.set_position(Gtk::WIN_POS_CENTER_ON_PARENT);
}

}  // namespace quenzo::gui
