#pragma once
// The dialog that shows a failure to the user. A user error (Error) shows
// its message and description; an operating-system failure its system text;
// anything else is a programming fault, shown as "Looks like you found a
// bug" with a report text the user can paste into a bug report. The core's
// error handler reaches it through the hook that install_error_dialog()
// sets, and Dialog shows failing OK and Cancel handlers with it.
//
//   try { ... } catch (...) { ErrorDialog(window, std::current_exception()).run(); }
//   ErrorDialog(window, tr("Could not save"), tr("The disk is full")).run();

#include <gtkmm/entry.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <exception>
#include <string>

namespace quenzo::gui {

class ErrorDialog : public Gtk::MessageDialog {
public:
    // `trace` is the failure's call trace when one was captured (the
    // background operations hand theirs over); empty when none is known.
    // `do_logging` false when the caller has logged the failure already.
    // Gtk::BUTTONS_NONE for a subclass that adds its own buttons.
    ErrorDialog(Gtk::Widget* parent, std::exception_ptr error, bool do_logging = true,
                Gtk::ButtonsType buttons = Gtk::BUTTONS_CLOSE, std::string trace = {});
    // A user error made of a message and a description.
    ErrorDialog(Gtk::Widget* parent, const std::string& msg, const std::string& description = {});

    const std::exception_ptr& error() const { return error_; }
    bool showing_trace() const { return showing_trace_; }
    // The report box of a programming fault, else null.
    Gtk::TextView* report_view() { return showing_trace_ ? report_view_ : nullptr; }
    // The scrolled view of a long description (a program's output), else
    // null: a short one is the secondary text.
    Gtk::TextView* details_view() { return details_view_; }
    // The field that offers the text of a CopyableTextError (a command
    // to use instead), else null.
    Gtk::Entry* copyable_entry() { return copyable_entry_; }

    // Logs the failure (with do_logging) and blocks until the dialog is
    // answered; an OK that do_response_ok() refuses keeps it open. Closes it.
    void run();

    // The report text of a programming fault.
    std::string get_debug_text() const;

protected:
    // Whether OK may close the dialog.
    virtual bool do_response_ok() { return true; }

private:
    void show_copyable(const std::string& description, const std::string& copyable);

    std::exception_ptr error_;
    bool do_logging_;
    std::string trace_;
    bool showing_trace_ = false;
    Gtk::TextView* report_view_ = nullptr;   // owned by the dialog
    Gtk::TextView* details_view_ = nullptr;  // owned by the dialog
    Gtk::Entry* copyable_entry_ = nullptr;   // owned by the dialog
};

// The report text: program, platform, locale and library versions, the
// trace (or "<Could not extract stack trace>") and the failure's type and
// text, in that order.
std::string error_report_text(const std::exception_ptr& error, const std::string& trace = {});

// Shows the core's reported failures in an ErrorDialog on top of the active
// window from now on, and those that the toolkit's C++ binding caught in a
// handler it called, once that handler has returned.
void install_error_dialog();

}  // namespace quenzo::gui
