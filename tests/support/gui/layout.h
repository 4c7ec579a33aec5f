#pragma once
// A click in a test lands where a widget was last laid out. The toolkit
// lays out on its frame clock, so after rows are shown, hidden or rebuilt
// the allocations lag until the next frame: a click sent too early hits
// the row that was there before. On a busy machine that window is wide.

#include <gtkmm.h>

#include <chrono>
#include <tuple>

#include "notebook/main_loop.h"

namespace quenzo::testing {

// Turns the main loop until `widget` is mapped and its window's layout is
// settled: a size check of its toplevel, which lays out at once what is
// pending, leaves the widget where it was. Returns false when that does
// not happen within `timeout`.
inline bool wait_for_layout(Gtk::Widget& widget, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    auto place = [&widget] {
        int x = 0;
        int y = 0;
        Gtk::Widget* top = widget.get_toplevel();
        if (top && top != &widget) widget.translate_coordinates(*top, 0, 0, x, y);
        return std::tuple(x, y, widget.get_allocated_width(), widget.get_allocated_height());
    };
    while (std::chrono::steady_clock::now() < end) {
        while (g_main_context_iteration(nullptr, FALSE)) {}
        if (!widget.get_mapped() || widget.get_allocated_width() <= 1 || widget.get_allocated_height() <= 1) {
            g_usleep(1000);
            continue;
        }
        const auto before = place();
        if (auto* top = dynamic_cast<Gtk::Container*>(widget.get_toplevel())) top->check_resize();
        while (g_main_context_iteration(nullptr, FALSE)) {}
        if (place() == before) return true;
    }
    return false;
}

// Turns the main loop until the window has laid out and painted `frames`
// more frames, asking for a paint on each turn: what the user sees by
// then. Returns false when that does not happen within `timeout`.
inline bool wait_for_frames(Gtk::Window& window, int frames,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
    if (!clock) return false;
    int painted = 0;
    const gulong id = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](int* count) { ++*count; }),
                                               &painted);
    const bool done = run_main_loop_until(
        [&] {
            gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
            return painted >= frames;
        },
        timeout);
    g_signal_handler_disconnect(clock, id);
    return done;
}

}  // namespace quenzo::testing
