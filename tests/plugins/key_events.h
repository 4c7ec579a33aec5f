#pragma once
// Key presses for the editor widget in plugin tests: a synthetic event sent
// through the widget's own event handling, so the editor's key handlers
// and its typing signals run as for a real key.

#include <gtkmm/widget.h>

#include <string>

namespace quenzo::testing {

inline bool send_key_press(Gtk::Widget& widget, Glib::RefPtr<Gdk::Window> target, guint keyval, guint state = 0) {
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
    const bool handled = gtk_widget_event(widget.gobj(), event);
    gdk_event_free(event);
    return handled;
}

}  // namespace quenzo::testing
