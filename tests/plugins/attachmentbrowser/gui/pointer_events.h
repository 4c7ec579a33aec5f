#pragma once
// Presses, releases and moves of the pointer on the icon view, sent where
// the toolkit delivers the pointer's events.

#include <gtk/gtk.h>

#include "plugins/attachmentbrowser/gui/iconview.h"

namespace quenzo::gui {

// An event of a button (a press, a release, or a move with the first one
// held) at a point of the view's window of rows, sent where the pointer's
// events land.
inline void send_pointer(FileBrowserIconView& view, GdkEventType type, double x, double y, guint button = 1) {
    GdkEvent* event = gdk_event_new(type);
    auto* window = GDK_WINDOW(g_object_ref(view.get_bin_window()->gobj()));
    if (type == GDK_MOTION_NOTIFY) {
        event->motion = {};
        event->motion.type = type;
        event->motion.window = window;
        event->motion.x = x;
        event->motion.y = y;
        event->motion.state = GDK_BUTTON1_MASK;
        event->motion.time = GDK_CURRENT_TIME;
    } else {
        event->button.window = window;
        event->button.button = button;
        event->button.x = x;
        event->button.y = y;
        event->button.time = GDK_CURRENT_TIME;
    }
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(GTK_WIDGET(view.gobj()), event);
    gdk_event_free(event);
}

}  // namespace quenzo::gui
