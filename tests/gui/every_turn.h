#pragma once
// For window tests of long work that runs in nested main loops (a progress
// dialog over the window): what the user sees on every turn of the main
// loop while it runs, and the screen saved where a test asks for it. The
// dialogs are answered by a DialogDriver (gui/dialog_driver.h).
//
//   EveryTurn sampler([&] { if (pane.get_model()->children().empty()) ++blank; });
//   DialogDriver answers({when_shown<MovePageDialog>(window, rename)});
//   press(GDK_KEY_F2);  // returns once the rename and its dialogs are done

#include <glib.h>
#include <glibmm/shell.h>
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include "notebook/main_loop.h"

namespace quenzo::gui::testing {

// Calls `sample` on every turn of the main loop (nested loops of dialogs
// included) while it lives: each turn polls once.
class EveryTurn {
public:
    explicit EveryTurn(std::function<void()> sample) : sample_(std::move(sample)) {
        current_ = this;
        old_ = g_main_context_get_poll_func(nullptr);
        g_main_context_set_poll_func(nullptr, &EveryTurn::poll);
    }
    ~EveryTurn() {
        g_main_context_set_poll_func(nullptr, old_);
        current_ = nullptr;
    }
    EveryTurn(const EveryTurn&) = delete;
    EveryTurn& operator=(const EveryTurn&) = delete;

private:
    static gint poll(GPollFD* fds, guint n, gint timeout) {
        current_->sample_();
        return current_->old_(fds, n, timeout);
    }
    static inline EveryTurn* current_ = nullptr;
    std::function<void()> sample_;
    GPollFunc old_ = nullptr;
};

// The whole screen as it is now, as QUENZO_SCREENSHOT_DIR/<name>.png, when
// that variable is set.
inline void screenshot(const std::string& name) {
    const char* dir = g_getenv("QUENZO_SCREENSHOT_DIR");
    if (!dir) return;
    const std::string command = "import -window root " + Glib::shell_quote(std::string(dir) + "/" + name + ".png");
    if (!g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, nullptr, nullptr))
        ADD_FAILURE() << "no screenshot: " << command;
}

// The screen once `shown` has been drawn: a window just shown is drawn
// some turns later, and a picture taken before shows the screen without it.
inline void screenshot(const std::string& name, Gtk::Window& shown) {
    if (!g_getenv("QUENZO_SCREENSHOT_DIR")) return;
    bool drawn = false;
    auto drawing = shown.signal_draw().connect([&drawn](const Cairo::RefPtr<Cairo::Context>&) {
        drawn = true;
        return false;
    });
    shown.queue_draw();
    if (!quenzo::testing::run_main_loop_until([&drawn] { return drawn; }, std::chrono::seconds(10)))
        ADD_FAILURE() << "not drawn for the screenshot " << name;
    drawing.disconnect();
    gdk_display_sync(gdk_display_get_default());
    screenshot(name);
}

}  // namespace quenzo::gui::testing
