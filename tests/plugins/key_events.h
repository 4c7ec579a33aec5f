#pragma once
// Key presses for the editor widget in plugin tests: a synthetic event sent
// through the widget's own event handling, so the editor's key handlers
// and its typing signals run as for a real key. And menu items chosen, and
// rows clicked, as a user chooses and clicks them.

#include <gtkmm/menuitem.h>
#include <gtkmm/treeview.h>
#include <gtkmm/uimanager.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <string>

#include "notebook/main_loop.h"

namespace quenzo::testing {

// A key press on `target` with its hardware key code, which key bindings
// look up. Free it with gdk_event_free.
inline GdkEvent* new_key_press(const Glib::RefPtr<Gdk::Window>& target, guint keyval, guint state) {
    GdkDisplay* display = gdk_display_get_default();
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(target->gobj()));
    event->key.keyval = keyval;
    event->key.state = state;
    event->key.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    GdkKeymapKey* entries = nullptr;
    int count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &entries, &count) &&
        count > 0)
        event->key.hardware_keycode = static_cast<guint16>(entries[0].keycode);
    g_free(entries);
    const gunichar character = gdk_keyval_to_unicode(keyval);
    const std::string text = character ? Glib::ustring(1, character).raw() : std::string();
    event->key.string = g_strdup(text.c_str());
    event->key.length = static_cast<gint>(text.size());
    return event;
}

inline guint keyval_of(gunichar c) {
    return c == '\n' ? GDK_KEY_Return : c == '\t' ? GDK_KEY_Tab : gdk_unicode_to_keyval(c);
}

inline bool send_key_press(Gtk::Widget& widget, Glib::RefPtr<Gdk::Window> target, guint keyval, guint state = 0) {
    GdkEvent* event = new_key_press(target, keyval, state);
    const bool handled = gtk_widget_event(widget.gobj(), event);
    gdk_event_free(event);
    return handled;
}

// Types the text key by key: "\n" as Return, "\t" as Tab.
inline void type_text(Gtk::Widget& widget, Glib::RefPtr<Gdk::Window> target, const std::string& text) {
    for (gunichar c : Glib::ustring(text)) send_key_press(widget, target, keyval_of(c));
}

// A key pressed in a window as the event loop hands it in: the toolkit
// knows it as the current event, as its popups (a completion's) need, and
// what it sets off has happened when this returns. The main loop does not
// turn in between.
inline void hand_in_key(Gtk::Window& window, guint keyval, guint state = 0) {
    GdkEvent* event = new_key_press(window.get_window(), keyval, state);
    gtk_main_do_event(event);
    gdk_event_free(event);
}

// The same for text, key by key: "\n" as Return, "\t" as Tab.
inline void hand_in_text(Gtk::Window& window, const std::string& text) {
    for (gunichar c : Glib::ustring(text)) hand_in_key(window, keyval_of(c));
}

// The window gets the keyboard, as from the window manager, which a
// virtual display has none of.
inline void give_keyboard(Gtk::Window& window) {
    GdkEvent* focus = gdk_event_new(GDK_FOCUS_CHANGE);
    focus->focus_change.window = static_cast<GdkWindow*>(g_object_ref(window.get_window()->gobj()));
    focus->focus_change.in = TRUE;
    gtk_widget_send_focus_change(GTK_WIDGET(window.gobj()), focus);
    gdk_event_free(focus);
}

// Chooses the menu item at the path of the window's menus (such as
// "/menubar/tools_menu/plugin_items/eval_math"); an insensitive item does
// nothing, as for a click. False when there is no such item.
inline bool activate_menu_item(const Glib::RefPtr<Gtk::UIManager>& uimanager, const std::string& path) {
    auto* item = dynamic_cast<Gtk::MenuItem*>(uimanager->get_widget(path));
    if (!item) return false;
    if (item->is_sensitive()) item->activate();
    return true;
}

// A click of the first button on a row of a tree view, pressed and
// released as the display server delivers them: the view's own gestures
// select the row, and what a release does there runs as for a real click.
inline void click_tree_row(Gtk::TreeView& view, const Gtk::TreePath& path) {
    Gdk::Rectangle at;
    view.get_background_area(path, *view.get_column(0), at);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->button.window = GDK_WINDOW(g_object_ref(view.get_bin_window()->gobj()));
        event->button.button = 1;
        event->button.x = at.get_x() + 5;
        event->button.y = at.get_y() + at.get_height() / 2.0;
        event->button.time = GDK_CURRENT_TIME;
        gdk_event_set_device(event, pointer);
        gtk_main_do_event(event);
        gdk_event_free(event);
        run_pending_events();
    }
}

}  // namespace quenzo::testing
