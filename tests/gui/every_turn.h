#pragma once
// For window tests of long work that runs in nested main loops (a progress
// dialog over the window): what the user sees on every turn of the main
// loop while it runs, dialogs answered as they come, and the screen saved
// where a test asks for it.
//
//   EveryTurn sampler([&] { if (pane.get_model()->children().empty()) ++blank; });
//   Answers answers({{[&] { return find_shown<MovePageDialog>() != nullptr; }, [&] { ... }}});
//   press(GDK_KEY_F2);  // returns once the rename and its dialogs are done

#include <glib.h>
#include <glibmm/main.h>
#include <glibmm/shell.h>
#include <gtest/gtest.h>
#include <gtkmm/dialog.h>
#include <gtkmm/window.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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

// Answers dialogs as they come, each when its condition holds, checked
// every 20 ms; past the deadline every dialog left is closed and the test
// fails rather than hangs.
class Answers {
public:
    struct Answer {
        std::function<bool()> ready;
        std::function<void()> act;
        bool done = false;
    };
    explicit Answers(std::vector<Answer> answers, std::chrono::seconds deadline = std::chrono::seconds(240))
        : answers_(std::move(answers)), end_(std::chrono::steady_clock::now() + deadline) {
        tick_ = Glib::signal_timeout().connect([this] { return tick(); }, 20);
    }
    ~Answers() { tick_.disconnect(); }
    Answers(const Answers&) = delete;
    Answers& operator=(const Answers&) = delete;

    bool all_done() const {
        for (const Answer& answer : answers_)
            if (!answer.done) return false;
        return true;
    }

private:
    bool tick() {
        if (std::chrono::steady_clock::now() > end_) {
            ADD_FAILURE() << "the dialogs were not all answered in time";
            for (Gtk::Window* window : Gtk::Window::list_toplevels())
                if (auto* dialog = dynamic_cast<Gtk::Dialog*>(window); dialog && dialog->get_visible())
                    dialog->response(Gtk::RESPONSE_DELETE_EVENT);
            return true;
        }
        for (Answer& answer : answers_) {
            if (answer.done) continue;
            if (!answer.ready()) return true;
            answer.done = true;
            // An answer may run a nested loop (OK runs the rename under its
            // progress dialog): from a source of its own, so that this one
            // goes on answering what shows meanwhile.
            Glib::signal_idle().connect_once(answer.act);
            return true;
        }
        return true;
    }

    std::vector<Answer> answers_;
    std::chrono::steady_clock::time_point end_;
    sigc::connection tick_;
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

}  // namespace quenzo::gui::testing
