/*
 * Runs dialogs from opening to answer. The constructor picks where the window size is kept and
 * adds the buttons; run() waits until close_dialog() sets destroyed_ or end_dialog_loops() raises
 * its flag. An answer arrives in on_response(), which calls the OK or cancel handler where one
 * applies, saves the window size and closes the dialog unless the handler refused or threw, so a
 * refused answer leaves it open for another try. The value handed back is result, which the cancel
 * handler here empties. The loop flag and the manual opener are shared by all dialogs of the
 * process.
 */
#include "gui/dialog.h"
#include "gui/widgets.h"

#include <gtkmm/button.h>
#include <gtkmm/filechooserwidget.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <stdexcept>
#include <vector>

#include "base/error.h"
#include "base/errors_report.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "config/definitions.h"
#include "config/ini.h"
#include "gui/dialogparent.h"
#include "gui/errordialog.h"
#include "notebook/notebook.h"

namespace quenzo::gui {

namespace {

const Logger dialog_log("quenzo.gui.dialog");

std::function<void(const std::optional<std::string>&)>& manual_opener() {
    static std::function<void(const std::optional<std::string>&)> opener;
    return opener;
}

bool g_dialog_loops_ended = false;

// Whether a handler reads the field's "activate": a form's fields have the
// form's, a search field its search. The toolkit's completion reads it
// too, to take the text it offers inline; that gives Enter no meaning of
// the field's own.
bool reads_enter_itself(Gtk::Entry& entry) {
    static const guint activate = g_signal_lookup("activate", GTK_TYPE_ENTRY);
    GObject* object = G_OBJECT(entry.gobj());
    gulong completion = 0;
    if (GtkEntryCompletion* own = gtk_entry_get_completion(entry.gobj()))
        completion = g_signal_handler_find(object, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA), activate,
                                           0, nullptr, nullptr, own);
    // The completion's handler is blocked while the question is asked, and the FALSE leaves
    // blocked handlers out, so only other handlers make this true. It must be unblocked again, or
    // Enter would no longer take the text offered inline.
    if (completion) g_signal_handler_block(object, completion);
    const bool pending = g_signal_has_handler_pending(object, activate, 0, FALSE);
    if (completion) g_signal_handler_unblock(object, completion);
    return pending;
}

// The text fields below `widget` that give Enter no meaning of their own.
// The file chooser's own fields are its affair.
void collect_plain_entries(Gtk::Widget& widget, std::vector<Gtk::Entry*>& found) {
    if (dynamic_cast<Gtk::FileChooserWidget*>(&widget)) return;
    if (auto* entry = dynamic_cast<Gtk::Entry*>(&widget)) {
        if (!reads_enter_itself(*entry)) found.push_back(entry);
        return;
    }
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget))
        for (Gtk::Widget* child : container->get_children()) collect_plain_entries(*child, found);
}

}  // namespace

void end_dialog_loops() {
    // Set before the responses go out: each makes a Gtk::Dialog::run() return, and the loop in
    // Dialog::run() would start it again if the flag were not up. The delete response calls
    // neither handler in on_response(), so the input is not checked.
    g_dialog_loops_ended = true;
    // Every loop of gtk_dialog_run() ends at a response; an outer dialog
    // answered first returns once the inner ones have.
    for (Gtk::Window* window : Gtk::Window::list_toplevels())
        if (auto* dialog = dynamic_cast<Gtk::Dialog*>(window); dialog && dialog->get_visible())
            dialog->response(Gtk::RESPONSE_DELETE_EVENT);
}

bool dialog_loops_ended() { return g_dialog_loops_ended; }

void allow_dialog_loops() { g_dialog_loops_ended = false; }

Dialog::Dialog(Gtk::Widget* parent, const std::string& title, DialogOptions options) {
    set_dialog_parent(*this, parent);
    set_title(title);
    set_border_width(10);
    get_content_area()->set_spacing(5);

    uistate_ = choose_uistate(parent, options);
    const auto [width, height] = options.defaultwindowsize;
    const Value size = uistate_->setdefault("windowsize", ValueList{width, height}, value_is_coord);
    if (size.is_list() && size.as_list().size() == 2)
        set_default_size(int(size.as_list()[0].as_int()), int(size.as_list()[1].as_int()));

    Gtk::Button* default_button = nullptr;
    switch (options.buttons) {
    case Gtk::BUTTONS_OK_CANCEL:
        add_button(tr("_Cancel"), Gtk::RESPONSE_CANCEL);
        default_button = add_button(options.button ? *options.button : tr("_OK"), Gtk::RESPONSE_OK);
        default_button->set_use_underline(true);
        break;
    case Gtk::BUTTONS_CLOSE:
        default_button = add_button(tr("_Close"), Gtk::RESPONSE_OK);
        // The Close button answers with RESPONSE_OK; without this flag on_response() would call
        // do_response_ok(), which throws in this class.
        no_ok_action_ = true;
        break;
    case Gtk::BUTTONS_NONE:
        no_ok_action_ = true;
        break;
    default:
        throw std::logic_error("BUG: unknown button type");
    }
    asks_ = options.buttons == Gtk::BUTTONS_OK_CANCEL;
    if (options.use_default_button && default_button) make_ok_default();
    if (options.help_text) add_help_text(*options.help_text);
    if (options.help) set_help(*options.help);
}

Dialog::~Dialog() { disconnect_all(); }

std::shared_ptr<ConfigDict> Dialog::notebook_state_section(Gtk::Widget* parent, const std::string& state_name) {
    if (auto* window = dynamic_cast<NotebookWindow*>(gui::get_window(parent)))
        if (auto notebook = window->notebook()) return notebook->state().section(state_name);
    return nullptr;
}

// The caller's own dictionary comes first, then the section in the notebook's state, then a fresh
// one that is not part of any notebook's state. notebook_ is set before the choice, so add_form()
// can fall back on it even when the caller brought a dictionary.
std::shared_ptr<ConfigDict> Dialog::choose_uistate(Gtk::Widget* parent, const DialogOptions& options) {
    if (auto* window = dynamic_cast<NotebookWindow*>(gui::get_window(parent))) notebook_ = window->notebook();
    if (options.uistate) return options.uistate;
    if (notebook_) return notebook_->state().section(options.state_name);
    return std::make_shared<ConfigDict>();
}

// Gtk::Dialog::run() returns after each response, also one that on_response() refused, so it is
// called again until the dialog is closed. Once the loops are ended nothing is shown and result is
// returned as it stands.
std::any Dialog::run() {
    if (dialog_loops_ended()) return result;
    show_all();
    while (!destroyed_ && !dialog_loops_ended()) Gtk::Dialog::run();
    return result;
}

void Dialog::present() {
    show_all();
    Gtk::Dialog::present();
}

void Dialog::show() {
    dialog_log.debug("Opening dialog \"%s\"", std::string(get_title()));
    // Done here and not in the constructor, so that fields added after construction are found. The
    // call below is qualified because this class's show_all() leads back to show() and would
    // recurse without end.
    let_enter_answer();
    Gtk::Dialog::show_all();
}

void Dialog::make_ok_default() {
    Gtk::Widget* ok = get_widget_for_response(Gtk::RESPONSE_OK);
    if (!ok) return;
    // GTK lets a widget become the default only when it has this flag, so it comes before
    // set_default_response().
    ok->set_can_default(true);
    set_default_response(Gtk::RESPONSE_OK);
}

// Applies to dialogs with OK and Cancel that hold at least one plain field. OK then becomes the
// default even if the options had use_default_button off.
void Dialog::let_enter_answer() {
    if (!asks_) return;
    std::vector<Gtk::Entry*> entries;
    collect_plain_entries(vbox(), entries);
    if (entries.empty()) return;
    for (Gtk::Entry* entry : entries) entry->set_activates_default(true);
    make_ok_default();
}

void Dialog::show_all() { show(); }

void add_extra_button_to(Gtk::ButtonBox& area, Gtk::Widget& button, bool pack_start) {
    area.pack_start(button, false, true);
    area.reorder_child(button, pack_start ? 0 : int(area.get_children().size()) - 1);
}

Glib::RefPtr<Gtk::Application> Dialog::get_application() {
    if (auto app = Gtk::Dialog::get_application()) return app;
    if (Gtk::Window* parent = get_transient_for())
        if (auto app = parent->get_application()) return app;
    throw std::logic_error(
        format("No application set and no transient window for dialog: %s", std::string(get_title())));
}

void Dialog::add_extra_button(Gtk::Widget& button, bool pack_start) {
    add_extra_button_to(action_area(), button, pack_start);
}

void Dialog::set_help(const std::string& pagename) {
    help_page_ = pagename;
    auto* button = Gtk::manage(new Gtk::Button(tr("_Help"), true));
    button->signal_clicked().connect([this] { show_help(); });
    action_area().pack_end(*button, false, true);
    action_area().set_child_secondary(*button, true);
}

void Dialog::show_help(const std::optional<std::string>& page) {
    const std::optional<std::string> target = page ? page : help_page_;
    try {
        // A missing opener is treated like one that fails: the throw is caught below and shown to
        // the user.
        if (!manual_opener()) throw Error(tr("The user manual cannot be opened from here"));
        manual_opener()(target);
    } catch (...) {
        // On top of this dialog, which may be modal: the user sees why no
        // manual came.
        ErrorDialog(this, std::current_exception()).run();
    }
}

void Dialog::set_manual_opener(std::function<void(const std::optional<std::string>&)> opener) {
    manual_opener() = std::move(opener);
}

void Dialog::add_help_text(const std::string& markup) {
    vbox().pack_start(*help_text_factory(markup), false, true);
}

void Dialog::add_text(const std::string& markup) {
    auto* label = Gtk::manage(new Gtk::Label());
    // The text is read as markup, so a literal "&" or "<" has to be escaped by the caller.
    label->set_markup(markup);
    label->set_xalign(0.0);
    label->set_yalign(0.0);
    vbox().pack_start(*label, false, true);
}

InputForm& Dialog::add_form(const InputDefinitions& inputs, const ValueMap& values, const InputDepends& depends,
                            bool trigger_response, std::shared_ptr<Notebook> notebook) {
    auto* form = Gtk::manage(new InputForm(inputs, values, depends, notebook ? std::move(notebook) : notebook_));
    if (trigger_response) form->signal_last_activated().connect([this] { response_ok(); });
    vbox().pack_start(*form, false, true);
    // The latest form is the one set_input() and get_input() work on; an earlier one stays in the
    // window but is no longer reached through them. The pointer does not own the form, which
    // belongs to the box it is packed in.
    form_ = form;
    return *form;
}

namespace {

InputForm& form_or_fail(InputForm* form) {
    if (!form) throw std::logic_error("This dialog has no input form");
    return *form;
}

void check_input_name(const InputForm& form, const std::string& name) {
    if (!form.contains(name)) throw std::out_of_range(format("No such input field: %s", name));
}

}  // namespace

void Dialog::set_input(const ValueMap& values) {
    InputForm& form = form_or_fail(form_);
    // Values go in one at a time, so when a name or a disabled field is refused, those before it
    // stay set.
    for (const auto& [name, value] : values) {
        check_input_name(form, name);
        if (form.widgets.contains(name) && !get_input_enabled(name))
            throw std::logic_error(format("Input \"%s\" is not enabled", name));
        form.set(name, value);
    }
}

Value Dialog::get_input(const std::string& name) const {
    const InputForm& form = form_or_fail(form_);
    check_input_name(form, name);
    return form.get(name);
}

bool Dialog::get_input_enabled(const std::string& name) const {
    const InputForm& form = form_or_fail(form_);
    check_input_name(form, name);
    auto found = form.widgets.find(name);
    if (found == form.widgets.end()) return true;  // a radio group
    // Tests the field's own flags. A field with no_show_all set is passed over by show_all(), so
    // it counts as disabled even if it is sensitive.
    return found->second->get_sensitive() && !found->second->get_no_show_all();
}

void Dialog::response_ok() { response(Gtk::RESPONSE_OK); }

bool Dialog::do_response_ok() { throw std::logic_error("Not implemented: do_response_ok"); }

bool Dialog::do_response_cancel() {
    result.reset();
    return true;
}

void Dialog::on_response(int response_id) {
    // Stays true for answers that call no handler, such as the delete event or an OK with
    // no_ok_action_ set, so those simply close the dialog.
    bool close = true;
    const auto handle = [&](bool (Dialog::*handler)(), const char* refused) {
        try {
            close = (this->*handler)();
        } catch (...) {
            // The user corrects the input and tries again.
            ErrorDialog(this, std::current_exception()).run();
            close = false;
            return;
        }
        if (!close) dialog_log.warning("%s", refused);
    };
    if (response_id == Gtk::RESPONSE_OK && !no_ok_action_) {
        dialog_log.debug("Dialog response OK");
        handle(&Dialog::do_response_ok, "Dialog input not valid");
    } else if (response_id == Gtk::RESPONSE_CANCEL) {
        dialog_log.debug("Dialog response CANCEL");
        handle(&Dialog::do_response_cancel, "Could not cancel dialog");
    }
    // Comes before close_dialog() hides the window, and also runs when the answer was refused.
    store_uistate();
    if (close) close_dialog();
}

void Dialog::store_uistate() {
    // A failure is logged and goes no further; if it escaped, on_response() would not reach
    // close_dialog() and the dialog would stay open.
    try {
        int width = 0, height = 0;
        get_size(width, height);
        uistate_->set("windowsize", ValueList{width, height});
        save_uistate();
    } catch (...) {
        dialog_log.error("Exception saving uistate\n%s", describe_failure(std::current_exception()));
    }
}

void Dialog::close_dialog() {
    // The C++ object belongs to its owner; closing hides the window for good
    // and drops the connections, as destroying it would.
    hide();
    disconnect_all();
    destroyed_ = true;
    dialog_log.debug("Closed dialog \"%s\"", std::string(get_title()));
}

std::map<std::pair<const void*, std::type_index>, std::unique_ptr<Dialog>>& Dialog::unique_dialogs() {
    static std::map<std::pair<const void*, std::type_index>, std::unique_ptr<Dialog>> dialogs;
    return dialogs;
}

// Closing only hides a dialog, so its object stays in the map until this sweep deletes it. Do not
// call it from code of a dialog in the map that has just closed: the object would be deleted while
// its own method still runs.
void Dialog::drop_closed_unique_dialogs() {
    std::erase_if(unique_dialogs(), [](const auto& entry) { return entry.second->destroyed(); });
}

}  // namespace quenzo::gui
