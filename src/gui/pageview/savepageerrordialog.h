#pragma once
// Shown when a page could not be stored. The edits are still in the
// buffer, so the user chooses what becomes of them: Cancel keeps them (the
// page stays modified), "_Discard Changes" reloads the page from its file,
// "_Save Copy" writes them to a file of the user's choice first and then
// reloads.
//
// After an automatic save the dialog pops up while the user is typing; its
// buttons then unlock only after a count-down of five seconds, so that keys
// meant for the editor cannot press one.
//
//   SavePageErrorDialog(view, notebook, page, std::current_exception(), true).run();

#include <glibmm/main.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <exception>

#include "gui/errordialog.h"
#include "notebook/page.h"

namespace quenzo {
class Notebook;
}

namespace quenzo::gui {

class SavePageErrorDialog : public ErrorDialog {
public:
    // `timeout`: count down before the buttons unlock.
    SavePageErrorDialog(Gtk::Widget* pageview, Notebook& notebook, PagePtr page, std::exception_ptr error,
                        bool timeout = false);
    ~SavePageErrorDialog() override;

    // Logs the error and blocks until the dialog closes.
    void run();

    // Reloads the page from its file, dropping the edits.
    void discard();
    // Runs the save-copy dialog; a written copy discards the edits, a
    // cancelled one keeps the dialog open.
    void save_copy();

    // Whether the edits have been dealt with (discarded or copied).
    bool done() const { return done_; }
    // Seconds left of the count-down, 0 once the buttons are sensitive.
    int seconds_left() const { return seconds_; }
    Gtk::Label& countdown_label() { return countdown_label_; }
    Gtk::Button& cancel_button() { return *cancel_button_; }
    Gtk::Button& discard_button() { return discard_button_; }
    Gtk::Button& save_copy_button() { return save_copy_button_; }

protected:
    bool do_response_ok() override { return done_; }

private:
    bool on_countdown_tick();
    void set_buttons_sensitive(bool sensitive);

    Notebook& notebook_;
    PagePtr page_;
    bool timeout_;
    bool done_ = false;
    int seconds_ = 0;
    Gtk::Label countdown_label_;
    Gtk::Button* cancel_button_ = nullptr;  // owned by the dialog
    Gtk::Button discard_button_;
    Gtk::Button save_copy_button_;
    sigc::connection countdown_;
};

}  // namespace quenzo::gui
