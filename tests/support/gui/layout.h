#pragma once
// A click in a test lands where a widget was last laid out. The toolkit
// lays out on its frame clock, so after rows are shown, hidden or rebuilt
// the allocations lag until the next frame: a click sent too early hits
// the row that was there before. On a busy machine that window is wide.

#include <gtkmm.h>

#include <chrono>
#include <tuple>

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

}  // namespace quenzo::testing
