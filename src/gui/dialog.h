#pragma once
// The base of every input dialog: one place for the standard buttons, the
// help button, the remembered size, the modal run loop and the handling of
// failures in OK and Cancel handlers, so that some fifty dialogs only build
// their content and implement do_response_ok().
//
//   class RenameDialog : public Dialog {
//   public:
//       RenameDialog(Gtk::Widget* parent)
//           : Dialog(parent, tr("Rename"), {.state_name = "RenameDialog", .button = tr("_Rename")}) {...}
//       bool do_response_ok() override { ...; result = new_name; return true; }
//   };
//   std::any name = RenameDialog(window).run();
//
// A failure thrown by an OK or Cancel handler is shown in an ErrorDialog on
// top and the dialog stays open with its input intact; returning false keeps
// it open too. Closing with Escape or the window frame calls no handler.
//
// The size (key "windowsize") and a subclass's own keys live in a section
// named `state_name` of the notebook's state file when the parent widget sits
// in a NotebookWindow, else in a section that lives as long as the dialog.
// The state file itself is written by the window that owns it.

#include <gtkmm/application.h>
#include <gtkmm/box.h>
#include <gtkmm/buttonbox.h>
#include <gtkmm/dialog.h>
#include <gtkmm/messagedialog.h>

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>

#include "config/configdict.h"
#include "gui/inputform.h"
#include "signals/signals.h"

namespace quenzo {
class Notebook;
}

namespace quenzo::gui {

// The top-level window of a widget, or null (no widget, or its top-level is
// not a window).
Gtk::Window* get_window(Gtk::Widget* widget);

// Ending the program while dialogs wait for an answer (SIGTERM with the
// preferences open): end_dialog_loops() answers every dialog shown as if
// its window were closed, and from then on a dialog that is run returns at
// once without showing, so that no nested loop keeps the program alive.
// allow_dialog_loops() undoes it for the next start of the application.
void end_dialog_loops();
bool dialog_loops_ended();
void allow_dialog_loops();

// Packs a widget (not expanding) into a dialog's button area: first with
// pack_start, else last.
void add_extra_button_to(Gtk::ButtonBox& area, Gtk::Widget& button, bool pack_start);

// Windows that show a notebook (the main window, page windows) derive from
// this, so that dialogs opened from them keep their state with the notebook.
class NotebookWindow {
public:
    virtual ~NotebookWindow() = default;
    virtual std::shared_ptr<Notebook> notebook() const = 0;
};

struct DialogOptions {
    // Name of the state section: the dialog's class name ("InsertDateDialog").
    std::string state_name = "Dialog";
    // Gtk::BUTTONS_OK_CANCEL, Gtk::BUTTONS_CLOSE or Gtk::BUTTONS_NONE; any
    // other set is a programming fault ("BUG: unknown button type").
    Gtk::ButtonsType buttons = Gtk::BUTTONS_OK_CANCEL;
    // Mnemonic label in place of "_OK" ("_Insert", "_Save").
    std::optional<std::string> button = std::nullopt;
    // Makes OK (or Close) the default, so Enter in an entry presses it.
    // A dialog with OK and Cancel does so by itself for the text fields
    // that give Enter no meaning of their own (Dialog::show()).
    bool use_default_button = false;
    // Markup shown with an info icon at the top.
    std::optional<std::string> help_text = std::nullopt;
    // Manual page for a Help button (":Help:Pages").
    std::optional<std::string> help = std::nullopt;
    // Default of "windowsize"; (-1, -1) is the natural size.
    std::pair<int, int> defaultwindowsize{-1, -1};
    // A section of the caller's own (the quick-note dialog keeps its state in
    // its own configuration file); wins over the notebook's state file.
    std::shared_ptr<ConfigDict> uistate = nullptr;
};

class Dialog : public Gtk::Dialog, public ConnectorMixin {
public:
    Dialog(Gtk::Widget* parent, const std::string& title, DialogOptions options = {});
    ~Dialog() override;

    // What run() returns: set by do_response_ok(), emptied by Cancel.
    std::any result;
    bool destroyed() const { return destroyed_; }
    ConfigDict& uistate() { return *uistate_; }
    const std::optional<std::string>& help_page() const { return help_page_; }
    // The content area (spacing 5) and the button area.
    Gtk::Box& vbox() { return *get_content_area(); }
    Gtk::ButtonBox& action_area() { return *get_action_area(); }

    // Shows the dialog and blocks in a nested main loop until it closes;
    // responses that keep it open re-enter the loop. Returns `result`.
    std::any run();
    // result as T, or T{} when it is empty or of another type.
    template <class T>
    T result_as() const {
        const T* value = std::any_cast<T>(&result);
        return value ? *value : T{};
    }
    // Shows the dialog without blocking.
    void present();
    // Both show the children too. In a dialog with OK and Cancel, Enter in
    // a text field that no form or handler of its own reads presses OK: a
    // dialog asking for one answer takes it with Enter.
    void show();
    void show_all();

    // The dialog of class D last made through unique() for `handler` while
    // it is open; else a new one made from `args` (then owned here until it
    // closes). Callers then present() it.
    template <class D, class... Args>
    static D& unique(const void* handler, Args&&... args) {
        drop_closed_unique_dialogs();
        auto& slot = unique_dialogs()[std::make_pair(handler, std::type_index(typeid(D)))];
        if (!slot) slot = std::make_unique<D>(std::forward<Args>(args)...);
        return static_cast<D&>(*slot);
    }

    // The section of the notebook's state file that a dialog opened from
    // `parent` keeps its state in: null outside a notebook window.
    static std::shared_ptr<ConfigDict> notebook_state_section(Gtk::Widget* parent, const std::string& state_name);

    // The application of the dialog, else of its transient window; a
    // programming fault (std::logic_error) with neither.
    Glib::RefPtr<Gtk::Application> get_application();

    // Packs a widget (not expanding) into the button area, first with
    // pack_start.
    void add_extra_button(Gtk::Widget& button, bool pack_start = true);
    // Stores the page and adds a "_Help" button that opens it.
    void set_help(const std::string& pagename);
    // Opens `page`, else help_page, in the user manual.
    void show_help(const std::optional<std::string>& page = std::nullopt);
    // Markup with an info icon, at the top of the content area.
    void add_help_text(const std::string& markup);
    // A markup label, top left, in the content area.
    void add_text(const std::string& markup);

    // Makes a form (gui/inputform.h) for the notebook given, else the
    // dialog's own, packs it and keeps it as form(). With trigger_response,
    // Enter in its last field presses OK (pass false when more forms follow).
    InputForm& add_form(const InputDefinitions& inputs, const ValueMap& values = {},
                        const InputDepends& depends = {}, bool trigger_response = true,
                        std::shared_ptr<Notebook> notebook = nullptr);
    // The form added last; null before add_form.
    InputForm* form() const { return form_; }
    // Sets inputs of the form from outside. std::out_of_range "No such
    // input field: %s" for a name the form lacks; an input that is
    // insensitive or kept out of show-all is a programming fault.
    virtual void set_input(const ValueMap& values);
    void set_input(const std::string& name, const Value& value) { set_input(ValueMap{{name, value}}); }
    // std::out_of_range "No such input field: %s" for a name the form lacks.
    Value get_input(const std::string& name) const;
    // The input is sensitive and not kept out of show-all.
    bool get_input_enabled(const std::string& name) const;
    // The notebook of the window the dialog was opened from, or one the
    // subclass set; null for neither.
    const std::shared_ptr<Notebook>& notebook() const { return notebook_; }

    // Emits the OK response, as if OK were pressed.
    void response_ok();

    // Opening the user manual is the application's affair; until the
    // application object exists the GUI start-up installs this.
    static void set_manual_opener(std::function<void(const std::optional<std::string>& page)> opener);

protected:
    // Does the work of OK: sets result and returns true to close, false to
    // stay open. The base fails as not implemented.
    virtual bool do_response_ok();
    // Cancel: empties result and closes.
    virtual bool do_response_cancel();
    // Called on every response, closing or not, after "windowsize" is
    // stored: subclasses write their own keys.
    virtual void save_uistate() {}

    void on_response(int response_id) override;

    std::shared_ptr<Notebook> notebook_;

    // When true OK closes without calling do_response_ok(); subclasses that
    // add their own buttons set it back to false.
    bool no_ok_action_ = false;

    // OK becomes the button that Enter in a text field presses.
    void make_ok_default();

private:
    void let_enter_answer();
    void close_dialog();
    void store_uistate();
    std::shared_ptr<ConfigDict> choose_uistate(Gtk::Widget* parent, const DialogOptions& options);
    static std::map<std::pair<const void*, std::type_index>, std::unique_ptr<Dialog>>& unique_dialogs();
    static void drop_closed_unique_dialogs();

    std::shared_ptr<ConfigDict> uistate_;
    std::optional<std::string> help_page_;
    InputForm* form_ = nullptr;
    bool destroyed_ = false;
    // The dialog has OK and Cancel: it asks for an answer.
    bool asks_ = false;
};

}  // namespace quenzo::gui
