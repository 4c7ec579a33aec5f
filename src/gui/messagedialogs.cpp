#include "gui/messagedialogs.h"
#include "gui/widgets.h"

#include "base/i18n.h"
#include "base/log.h"
#include "newfs/base.h"

namespace quenzo::gui {

namespace {

const Logger messagedialogs_log("quenzo.gui.messagedialogs");

void set_transient(Gtk::Window& dialog, Gtk::Widget* parent) {
    if (Gtk::Window* window = gui::get_window(parent)) dialog.set_transient_for(*window);
}

}  // namespace

QuestionDialog::QuestionDialog(Gtk::Widget* parent, const std::string& question, const std::string& explanation)
    : Gtk::MessageDialog(question, false, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_YES_NO, false), question_(question) {
    if (!explanation.empty()) set_secondary_text(explanation);
    set_transient(*this, parent);
}

void QuestionDialog::on_response(int response_id) {
    answer_ = response_id;
    Gtk::MessageDialog::on_response(response_id);
}

bool QuestionDialog::run() {
    messagedialogs_log.debug("Running QuestionDialog");
    messagedialogs_log.debug("Q: %s", question_);
    // The program is ending: nobody is there to say yes.
    if (dialog_loops_ended()) return false;
    set_modal(true);
    const int response = Gtk::MessageDialog::run();
    hide();
    messagedialogs_log.debug("A: %d", response);
    return response == Gtk::RESPONSE_YES;
}

MessageDialog::MessageDialog(Gtk::Widget* parent, const std::string& msg, const std::string& explanation)
    : Gtk::MessageDialog(msg, false, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_OK, true) {
    if (!explanation.empty()) set_secondary_text(explanation);
    set_transient(*this, parent);
}

void MessageDialog::run() {
    messagedialogs_log.debug("Running MessageDialog");
    if (dialog_loops_ended()) return;
    show_all();
    Gtk::MessageDialog::run();
    hide();
}

void MessageDialog::add_extra_button(Gtk::Widget& button, bool pack_start) {
    add_extra_button_to(*get_action_area(), button, pack_start);
}

LogFileDialog::LogFileDialog(Gtk::Widget* parent, const File& file)
    : Dialog(parent, tr("Log file"), {.state_name = "LogFileDialog", .buttons = Gtk::BUTTONS_CLOSE}) {
    // Always this size, whatever size the last one was closed at.
    set_default_size(600, 300);
    auto [window, view] = ScrolledTextView(file.read(), true);
    textview_ = view;
    vbox().pack_start(*window, true, true);
}

}  // namespace quenzo::gui
