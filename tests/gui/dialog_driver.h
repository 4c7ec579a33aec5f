#pragma once
// Drives the nested main loop of a dialog's run() from the test: each step
// runs from a short timeout of that loop, one after the other, so a test can
// answer a dialog, look at what it shows and answer the one on top of it.
// A dialog still open a while after the last step is answered with
// DELETE_EVENT and the test fails, rather than hanging.

#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <gtkmm/dialog.h>
#include <gtkmm/window.h>

#include <deque>
#include <functional>
#include <memory>

#include "gui/dialog.h"

namespace quenzo::gui::testing {

// The shown window of type T, or null.
template <class T>
T* find_shown() {
    for (Gtk::Window* window : Gtk::Window::list_toplevels())
        if (auto* found = dynamic_cast<T*>(window); found && found->get_visible()) return found;
    return nullptr;
}

// The shown window of type T opened over `parent`, or null: a window of
// that type that another test left shown does not count.
template <class T>
T* find_shown(const Gtk::Window& parent) {
    for (Gtk::Window* window : Gtk::Window::list_toplevels())
        if (auto* found = dynamic_cast<T*>(window); found && found->get_visible() && found->get_transient_for() == &parent)
            return found;
    return nullptr;
}

class DialogDriver {
public:
    explicit DialogDriver(std::deque<std::function<void()>> steps)
        : steps_(std::make_shared<std::deque<std::function<void()>>>(std::move(steps))) {
        schedule_next(steps_);
        watchdog_ = Glib::signal_timeout().connect(
            [] {
                ADD_FAILURE() << "a dialog stayed open";
                for (Gtk::Window* window : Gtk::Window::list_toplevels())
                    if (auto* dialog = dynamic_cast<Gtk::Dialog*>(window); dialog && dialog->get_visible())
                        dialog->response(Gtk::RESPONSE_DELETE_EVENT);
                return true;
            },
            10000);
    }
    ~DialogDriver() {
        steps_->clear();
        watchdog_.disconnect();
    }
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    bool done() const { return steps_->empty(); }

private:
    // Each step gets its own timeout source: a step that runs a nested loop
    // (an error dialog on top) blocks its own source until it returns, so
    // the next step must not wait on the same one.
    static void schedule_next(const std::shared_ptr<std::deque<std::function<void()>>>& steps) {
        if (steps->empty()) return;
        Glib::signal_timeout().connect_once(
            [steps] {
                if (steps->empty()) return;
                auto step = std::move(steps->front());
                steps->pop_front();
                schedule_next(steps);
                step();
            },
            30);
    }

    std::shared_ptr<std::deque<std::function<void()>>> steps_;
    sigc::connection watchdog_;
};

// A window of a notebook, as the main window will be: dialogs opened from
// it keep their state in the notebook's state file.
class NotebookTestWindow : public Gtk::Window, public NotebookWindow {
public:
    explicit NotebookTestWindow(std::shared_ptr<Notebook> notebook) : notebook_(std::move(notebook)) {}
    std::shared_ptr<Notebook> notebook() const override { return notebook_; }

private:
    std::shared_ptr<Notebook> notebook_;
};

// Runs the action; every dialog that shows meanwhile is answered with
// Cancel. Returns how many showed.
inline int dialogs_shown_during(const std::function<void()>& action) {
    int shown = 0;
    sigc::connection answer = Glib::signal_timeout().connect(
        [&shown] {
            if (auto* dialog = find_shown<Gtk::Dialog>()) {
                ++shown;
                dialog->response(Gtk::RESPONSE_CANCEL);
            }
            return true;
        },
        20);
    action();
    answer.disconnect();
    return shown;
}

// Presses Escape in a window: runs the key's binding, as a key press does.
inline void press_escape(Gtk::Window& window) {
    gtk_bindings_activate(G_OBJECT(window.gobj()), GDK_KEY_Escape, GdkModifierType(0));
}

}  // namespace quenzo::gui::testing
