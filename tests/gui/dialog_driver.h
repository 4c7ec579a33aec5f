#pragma once
// Drives the nested main loop of a dialog's run() from the test: each step
// waits for what it expects (a dialog shown, a row listed, a file written)
// and runs from the main loop once that holds, so a test can answer a
// dialog, look at what it shows and answer the one on top of it. A busy
// machine makes such a test slower, never wrong: no step acts after a
// fixed time.
//
//   DialogDriver driver({
//       [&] { set_entry(dialog, "name", "D"); dialog.response_ok(); },
//       when_shown<MessageDialog>([&](MessageDialog& message) { message.response(Gtk::RESPONSE_OK); }),
//   });
//   dialog.run();
//
// A plain step (a bare function) waits until the step before it has
// returned, or until a dialog shown since that step began waits for an
// answer (an error it raised over the dialog it answered). The first plain
// step waits for a shown dialog. A progress dialog never counts: it closes
// by itself, and comes before the dialog a command opens when the index
// is brought up to date first. Where a step waits for anything else (a
// progress dialog, a dialog that shows after work beside the main loop, a
// file chosen), it says so with when(), when_shown() or when_chosen().
//
// What a step waits for is bounded: when it does not hold within
// STEP_BOUND of main-loop turns (or the bound the driver was given, for a
// step that comes after long work), the test fails naming it, the steps left
// are dropped and every dialog waiting for an answer gets DELETE_EVENT, so
// the test fails instead of hanging. The same bound holds after the last
// step for a dialog still waiting for an answer.
//
// A dialog that may show any number of times, or not at all (a failure
// reported, a message), is answered by AnswerEachShown instead: it waits
// for no dialog in particular, and so for no bound.

#include <cxxabi.h>
#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <gtkmm/dialog.h>
#include <gtkmm/filechooser.h>
#include <gtkmm/window.h>

#include <chrono>
#include <concepts>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "gui/dialog.h"
#include "gui/progressdialog.h"

namespace quenzo::gui::testing {

// How often the main loop looks for what a step waits for.
inline constexpr unsigned DIALOG_POLL_MS = 5;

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

// The name of T as written in the code, for messages.
template <class T>
std::string type_name() {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && name ? name.get() : typeid(T).name();
}

// One step of a DialogDriver: what it waits for, and what it then does.
class DialogStep {
public:
    // A plain step: waits as the driver's opening comment tells.
    template <class Action>
        requires std::invocable<Action&>
    DialogStep(Action action) : action_(std::move(action)) {}
    // Waits until `holds` is true; `awaited` names that in a failure.
    DialogStep(std::string awaited, std::function<bool()> holds, std::function<void()> action)
        : awaited_(std::move(awaited)), holds_(std::move(holds)), action_(std::move(action)) {}

    bool plain() const { return !holds_; }
    const std::string& awaited() const { return awaited_; }
    bool holds() const { return holds_(); }
    void run() const { action_(); }

private:
    std::string awaited_;
    std::function<bool()> holds_;
    std::function<void()> action_;
};

// A step that runs `action` once `holds` is true.
inline DialogStep when(std::string awaited, std::function<bool()> holds, std::function<void()> action) {
    return DialogStep(std::move(awaited), std::move(holds), std::move(action));
}

// A step that answers the shown window of type T once one is shown.
template <class T>
DialogStep when_shown(std::function<void(T&)> action) {
    return DialogStep(
        "a shown " + type_name<T>(), [] { return find_shown<T>() != nullptr; },
        [action = std::move(action)] { action(*find_shown<T>()); });
}

// The same for a window of type T opened over `parent`.
template <class T>
DialogStep when_shown(const Gtk::Window& parent, std::function<void(T&)> action) {
    const Gtk::Window* over = &parent;
    return DialogStep(
        "a shown " + type_name<T>() + " over \"" + parent.get_title() + "\"",
        [over] { return find_shown<T>(*over) != nullptr; },
        [over, action = std::move(action)] { action(*find_shown<T>(*over)); });
}

// Whether the file chooser has just `paths` chosen. A chooser takes a file
// only once it has read the file's folder, as a user sees it selected
// before pressing OK.
inline bool chooser_has(const Gtk::FileChooser& chooser, const std::vector<std::string>& paths) {
    return chooser.get_filenames() == paths;
}

// A step that runs `action` once the chooser has just `paths` chosen.
inline DialogStep when_chosen(const Gtk::FileChooser& chooser, std::vector<std::string> paths,
                              std::function<void()> action) {
    std::string named;
    for (const std::string& path : paths) named += " \"" + path + "\"";
    return DialogStep(
        "the file chooser to have" + named + " chosen",
        [&chooser, paths = std::move(paths)] { return chooser_has(chooser, paths); }, std::move(action));
}

class DialogDriver {
public:
    // How long a step may wait for what it expects, counted while the main
    // loop turns. It only ends a test that went wrong: a test that passes
    // never waits for it.
    static constexpr std::chrono::seconds STEP_BOUND{30};

    explicit DialogDriver(std::deque<DialogStep> steps, std::chrono::seconds bound = STEP_BOUND)
        : state_(std::make_shared<State>()) {
        state_->bound = bound;
        state_->steps = std::move(steps);
        state_->total = state_->steps.size();
        wait_for_next(state_);
    }
    // Steps kept as plain functions.
    template <class Functions>
        requires std::same_as<Functions, std::deque<std::function<void()>>>
    explicit DialogDriver(Functions steps) : DialogDriver(std::deque<DialogStep>(steps.begin(), steps.end())) {}
    ~DialogDriver() {
        state_->steps.clear();
        state_->poller.disconnect();
    }
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    // Whether every step has begun.
    bool done() const { return state_->steps.empty(); }

private:
    struct State {
        std::deque<DialogStep> steps;
        std::size_t total = 0;
        std::chrono::seconds bound = STEP_BOUND;
        std::size_t begun = 0;
        // Whether the step before the one awaited has returned.
        bool previous_returned = true;
        // Dialogs shown when the awaited step's wait began carry this mark,
        // under a key of this driver's own.
        GQuark mark_key = g_quark_from_string(("quenzo-dialog-driver-" + std::to_string(++drivers())).c_str());
        int mark = 0;
        std::chrono::steady_clock::time_point since;
        sigc::connection poller;
    };
    using StatePtr = std::shared_ptr<State>;

    static int& drivers() {
        static int made = 0;
        return made;
    }

    static std::vector<Gtk::Dialog*> shown_dialogs() {
        std::vector<Gtk::Dialog*> shown;
        for (Gtk::Window* window : Gtk::Window::list_toplevels())
            if (auto* dialog = dynamic_cast<Gtk::Dialog*>(window); dialog && dialog->get_visible())
                shown.push_back(dialog);
        return shown;
    }
    static bool waits_for_answer(const Gtk::Dialog& dialog) { return dialog.get_modal(); }

    // Each wait gets its own timeout source: a step that runs a nested loop
    // (an error dialog on top) blocks the source it runs from until it
    // returns, so what comes after it must be awaited from another one.
    static void wait_for_next(const StatePtr& state) {
        ++state->mark;
        for (Gtk::Dialog* dialog : shown_dialogs())
            g_object_set_qdata(G_OBJECT(dialog->gobj()), state->mark_key, GINT_TO_POINTER(state->mark));
        state->since = std::chrono::steady_clock::now();
        state->poller = Glib::signal_timeout().connect([state] { return poll(state); }, DIALOG_POLL_MS);
    }

    static bool poll(const StatePtr& state) {
        const bool over_bound = std::chrono::steady_clock::now() - state->since > state->bound;
        if (state->steps.empty()) {
            if (!over_bound) return true;
            close_waiting_dialogs("a dialog stayed open after the last step");
            state->since = std::chrono::steady_clock::now();
            return true;
        }
        if (!awaited_holds(*state)) {
            if (!over_bound) return true;
            ADD_FAILURE() << "Waited " << state->bound.count() << " s for step " << state->begun + 1 << " of "
                          << state->total << " of a dialog driver: " << awaited(*state) << "; shown now:" << shown();
            state->steps.clear();
            close_waiting_dialogs({});
            state->since = std::chrono::steady_clock::now();
            return true;
        }
        DialogStep step = std::move(state->steps.front());
        state->steps.pop_front();
        ++state->begun;
        state->previous_returned = false;
        wait_for_next(state);
        step.run();
        state->previous_returned = true;
        // After the last step, the bound counts from its return.
        if (state->steps.empty()) state->since = std::chrono::steady_clock::now();
        return false;
    }

    static bool awaited_holds(const State& state) {
        const DialogStep& step = state.steps.front();
        if (!step.plain()) return step.holds();
        if (state.begun > 0 && state.previous_returned) return true;
        for (Gtk::Dialog* dialog : shown_dialogs()) {
            if (dynamic_cast<ProgressDialog*>(dialog)) continue;
            if (state.begun == 0) return true;
            if (GPOINTER_TO_INT(g_object_get_qdata(G_OBJECT(dialog->gobj()), state.mark_key)) != state.mark)
                return true;
        }
        return false;
    }

    static std::string awaited(const State& state) {
        const DialogStep& step = state.steps.front();
        if (!step.plain()) return step.awaited();
        if (state.begun == 0) return "a shown dialog other than a progress dialog";
        return "the step before to return, or a dialog it opened";
    }

    static std::string shown() {
        std::string list;
        for (Gtk::Window* window : Gtk::Window::list_toplevels())
            if (window->get_visible())
                list += " \"" + window->get_title() + "\"" + (window->get_modal() ? " (waits for an answer)" : "");
        return list.empty() ? " nothing" : list;
    }

    // Answers every dialog that waits for an answer with DELETE_EVENT;
    // fails the test with `failure` when there was one.
    static void close_waiting_dialogs(const std::string& failure) {
        for (Gtk::Dialog* dialog : shown_dialogs()) {
            if (!waits_for_answer(*dialog)) continue;
            if (!failure.empty()) ADD_FAILURE() << failure << ": \"" << dialog->get_title() << "\"";
            dialog->response(Gtk::RESPONSE_DELETE_EVENT);
        }
    }

    StatePtr state_;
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

// While it lives, answers each window of type T that shows with `action`,
// once, from the main loop as the driver's steps run. A window answered
// counts as new again once it was hidden. The action runs from a source
// of its own, so that a nested loop it runs (a dialog opened on top) does
// not keep the next window from being answered.
template <class T>
class AnswerEachShown {
public:
    explicit AnswerEachShown(std::function<void(T&)> action) : state_(std::make_shared<State>()) {
        state_->action = std::move(action);
        state_->mark_key = g_quark_from_string(("quenzo-answer-each-" + std::to_string(++made())).c_str());
        wait_for_next(state_);
    }
    ~AnswerEachShown() { state_->poller.disconnect(); }
    AnswerEachShown(const AnswerEachShown&) = delete;
    AnswerEachShown& operator=(const AnswerEachShown&) = delete;

    // How many windows it answered.
    int answered() const { return state_->answered; }

private:
    struct State {
        std::function<void(T&)> action;
        // Windows answered carry this mark, under a key of this answerer's
        // own, until they are hidden.
        GQuark mark_key = 0;
        int answered = 0;
        sigc::connection poller;
    };
    using StatePtr = std::shared_ptr<State>;

    static int& made() {
        static int count = 0;
        return count;
    }

    static void wait_for_next(const StatePtr& state) {
        state->poller = Glib::signal_timeout().connect([state] { return poll(state); }, DIALOG_POLL_MS);
    }

    static bool poll(const StatePtr& state) {
        T* shown = unanswered(state->mark_key);
        if (!shown) return true;
        GObject* object = G_OBJECT(shown->gobj());
        g_object_set_qdata(object, state->mark_key, GINT_TO_POINTER(1));
        gpointer key = GUINT_TO_POINTER(state->mark_key);
        if (!g_signal_handler_find(object, GSignalMatchType(G_SIGNAL_MATCH_FUNC | G_SIGNAL_MATCH_DATA), 0, 0,
                                   nullptr, reinterpret_cast<gpointer>(&forget_on_hide), key))
            g_signal_connect(object, "hide", G_CALLBACK(&forget_on_hide), key);
        ++state->answered;
        wait_for_next(state);
        state->action(*shown);
        return false;
    }

    static void forget_on_hide(GtkWidget* widget, gpointer key) {
        g_object_set_qdata(G_OBJECT(widget), GPOINTER_TO_UINT(key), nullptr);
    }

    static T* unanswered(GQuark mark_key) {
        for (Gtk::Window* window : Gtk::Window::list_toplevels())
            if (auto* found = dynamic_cast<T*>(window);
                found && found->get_visible() && !g_object_get_qdata(G_OBJECT(found->gobj()), mark_key))
                return found;
        return nullptr;
    }

    StatePtr state_;
};

// Runs the action; every dialog that shows meanwhile is answered with
// Cancel. Returns how many showed.
inline int dialogs_shown_during(const std::function<void()>& action) {
    AnswerEachShown<Gtk::Dialog> cancel([](Gtk::Dialog& dialog) { dialog.response(Gtk::RESPONSE_CANCEL); });
    action();
    return cancel.answered();
}

// Presses Escape in a window: runs the key's binding, as a key press does.
inline void press_escape(Gtk::Window& window) {
    gtk_bindings_activate(G_OBJECT(window.gobj()), GDK_KEY_Escape, GdkModifierType(0));
}

}  // namespace quenzo::gui::testing
