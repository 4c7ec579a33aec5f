#pragma once
// The short modal dialogs that ask yes or no, tell the user something, and
// show a log file. They stand apart from Dialog (except the log file) since
// they have no input to check: one response ends them.
//
//   if (QuestionDialog(window, tr("Delete page?"), tr("This cannot be undone")).run()) ...
//   MessageDialog(window, tr("Export done")).run();

#include <gtkmm/messagedialog.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <optional>
#include <string>

#include "gui/dialog.h"

namespace quenzo {
class File;
}

namespace quenzo::gui {

// Keeps a message dialog on the screen whatever its texts. The toolkit asks
// a wrapping label's height at its smallest width, a character or a word
// wide, and the window takes that as its least height: a two-line message
// made a dialog taller than the screen. The labels get a readable least
// width instead. Call it once the texts are set.
void fit_message_labels(Gtk::MessageDialog& dialog);

// Sets the explanation under the message: a short one as the secondary
// text; a long one (a program's output, a log) in a read-only view that
// scrolls within a bounded height, so the message and the buttons stay in
// sight. Gives that view, or null for a short text.
Gtk::TextView* set_explanation(Gtk::MessageDialog& dialog, const std::string& text);

class QuestionDialog : public Gtk::MessageDialog {
public:
    // A non-empty `explanation` becomes the secondary text. The window
    // title says what the question is about; "Question" without one.
    QuestionDialog(Gtk::Widget* parent, const std::string& question, const std::string& explanation = {},
                   const std::string& title = {});

    const std::string& question() const { return question_; }
    // The response of the last answer; none before one arrives.
    std::optional<int> answer() const { return answer_; }

    // Blocks until the first response and closes the dialog: true only for
    // Yes (No, Escape and the window frame give false).
    bool run();
    void answer_yes() { response(Gtk::RESPONSE_YES); }
    void answer_no() { response(Gtk::RESPONSE_NO); }

protected:
    void on_response(int response_id) override;

private:
    std::string question_;
    std::optional<int> answer_;
};

class MessageDialog : public Gtk::MessageDialog {
public:
    // The window title says what the message is about; "Information"
    // without one.
    MessageDialog(Gtk::Widget* parent, const std::string& msg, const std::string& explanation = {},
                  const std::string& title = {});

    // Blocks until the first response of any kind and closes the dialog.
    void run();
    // A button that emits no response (the export-done dialog's "View _Log"
    // opens the log on top while the message stays).
    void add_extra_button(Gtk::Widget& button, bool pack_start = true);
};

// The whole text of a log file in a read-only monospace view.
class LogFileDialog : public Dialog {
public:
    // Reads the file now; a read failure reaches the caller.
    LogFileDialog(Gtk::Widget* parent, const File& file);

    Gtk::TextView& textview() { return *textview_; }

private:
    Gtk::TextView* textview_;  // owned by the dialog
};

}  // namespace quenzo::gui
