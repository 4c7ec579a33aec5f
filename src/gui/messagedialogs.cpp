#include "gui/messagedialogs.h"
#include "gui/widgets.h"

#include <gdkmm/display.h>
#include <gdkmm/monitor.h>
#include <gtkmm/label.h>

#include <algorithm>

#include "base/i18n.h"
#include "base/log.h"
#include "gui/dialogparent.h"
#include "newfs/base.h"

namespace quenzo::gui {

namespace {

const Logger messagedialogs_log("quenzo.gui.messagedialogs");

// A text longer than this goes into a scrolled view.
constexpr int LONG_TEXT_LINES = 12;
constexpr long LONG_TEXT_CHARS = 800;
// Wrapped text is at least this many characters wide, and at most the
// toolkit's usual 60.
constexpr int LEAST_WRAP_CHARS = 40;
constexpr int MOST_WRAP_CHARS = 60;

bool is_long_text(const std::string& text) {
    return std::count(text.begin(), text.end(), '\n') >= LONG_TEXT_LINES ||
           g_utf8_strlen(text.c_str(), -1) > LONG_TEXT_CHARS;
}

// A third of the height of the monitor the dialog will show on, so that
// the message and the buttons fit beside it on any screen.
int bounded_view_height(Gtk::Window& dialog) {
    int height = 1000;
    if (auto display = Gdk::Display::get_default()) {
        Glib::RefPtr<Gdk::Monitor> monitor;
        if (Gtk::Window* parent = dialog.get_transient_for(); parent && parent->get_window())
            monitor = display->get_monitor_at_window(parent->get_window());
        if (!monitor) monitor = display->get_primary_monitor();
        if (!monitor && display->get_n_monitors() > 0) monitor = display->get_monitor(0);
        if (monitor) {
            Gdk::Rectangle area;
            monitor->get_workarea(area);
            height = area.get_height();
        }
    }
    return std::clamp(height / 3, 80, 400);
}

}  // namespace

void fit_message_labels(Gtk::MessageDialog& dialog) {
    for (Gtk::Widget* child : dialog.get_message_area()->get_children()) {
        auto* label = dynamic_cast<Gtk::Label*>(child);
        if (!label) continue;
        // A long path would otherwise widen the dialog past the screen:
        // lines break inside words where they must. Cutting the text short
        // instead lost what matters, which stands at the end ("No space
        // left on device" after the path of the file).
        label->set_line_wrap(true);
        label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
        label->set_max_width_chars(MOST_WRAP_CHARS);
        // A short text keeps its own width rather than widening the dialog.
        const long chars = g_utf8_strlen(label->get_text().c_str(), -1);
        label->set_width_chars(int(std::min<long>(chars, LEAST_WRAP_CHARS)));
    }
}

Gtk::TextView* set_explanation(Gtk::MessageDialog& dialog, const std::string& text) {
    if (!is_long_text(text)) {
        if (!text.empty()) dialog.set_secondary_text(text);
        return nullptr;
    }
    // The secondary text keeps the whole explanation for whoever reads the
    // dialog's texts; its label stays hidden while the view shows it.
    dialog.set_secondary_text(text);
    std::vector<Gtk::Widget*> children = dialog.get_message_area()->get_children();
    int labels = 0;
    for (Gtk::Widget* child : children) {
        if (dynamic_cast<Gtk::Label*>(child) && ++labels == 2) {
            child->hide();
            child->set_no_show_all(true);
        }
    }
    auto [window, view] = ScrolledTextView(text, true);
    view->set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    window->set_propagate_natural_width(true);
    window->set_propagate_natural_height(true);
    window->set_min_content_width(400);
    window->set_max_content_width(700);
    // The view's natural height is known only once its text is laid out,
    // after the dialog has its size: it starts at a useful height.
    const int most = bounded_view_height(dialog);
    window->set_min_content_height(std::min(most, 240));
    window->set_max_content_height(most);
    window->set_hexpand(true);
    window->set_vexpand(true);
    dialog.get_message_area()->pack_start(*window, true, true);
    window->show_all();
    return view;
}

QuestionDialog::QuestionDialog(Gtk::Widget* parent, const std::string& question, const std::string& explanation,
                               const std::string& title)
    : Gtk::MessageDialog(question, false, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_YES_NO, false), question_(question) {
    set_title(title.empty() ? tr("Question") : title);
    set_dialog_parent(*this, parent);
    set_explanation(*this, explanation);
    fit_message_labels(*this);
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

MessageDialog::MessageDialog(Gtk::Widget* parent, const std::string& msg, const std::string& explanation,
                             const std::string& title)
    : Gtk::MessageDialog(msg, false, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_OK, true) {
    set_title(title.empty() ? tr("Information") : title);
    set_dialog_parent(*this, parent);
    set_explanation(*this, explanation);
    fit_message_labels(*this);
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
