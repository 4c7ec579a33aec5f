#pragma once
// The window that starts and stops the web server for a notebook from
// inside the GUI process. libsoup serves on the main loop, so no thread is
// involved; a slow request holds up the window for its duration.
//
// Two states: stopped (inputs editable, Start available) and serving
// (inputs locked, Stop available). Serving to the network and requiring a
// login are the user's choices here; public access starts off, a login
// with an empty user name or password is refused rather than served, and
// the credentials are never logged. The server stops with the window.

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/linkbutton.h>
#include <gtkmm/spinbutton.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "notebook/info.h"

namespace quenzo {
class WWWServer;
}

namespace quenzo::gui {

class ServerWindow : public Gtk::Window {
public:
    // `notebook`: a notebook URI or path, else the default notebook. The
    // template combo box starts on `template_name` when the "html" category
    // has it, else on "Default". FileNotFoundError without an html template
    // named "Default".
    explicit ServerWindow(std::optional<std::string> notebook = std::nullopt, int port = 8080,
                          bool is_public = false, const std::string& template_name = "Default");
    ~ServerWindow() override;

    // Any failure is shown in an error dialog and leaves the window as it
    // was; no notebook chosen, or none to be built there, does nothing.
    void start();
    void stop();
    bool serving() const { return static_cast<bool>(httpd_); }
    // The running server, or null.
    WWWServer* server() const { return httpd_.get(); }

    // Selects a notebook (URI or path) in the combo box, adding it when it
    // is not listed.
    void open_notebook(const std::string& uri);

    // The chooser behind the notebook button: the chosen notebook, or null
    // when cancelled. Set by the notebook chooser; without one a folder
    // dialog asks for the notebook's folder.
    using NotebookChooser = std::function<NotebookInfoPtr(Gtk::Window& parent)>;
    static void set_notebook_chooser(NotebookChooser chooser);

    // The widgets, for the tests and for whoever embeds the window.
    Gtk::ComboBoxText& notebook_combo() { return notebook_combo_; }
    Gtk::SpinButton& port_spin() { return port_spin_; }
    Gtk::CheckButton& public_check() { return public_check_; }
    Gtk::ComboBoxText& template_combo() { return template_combo_; }
    Gtk::CheckButton& auth_check() { return auth_check_; }
    Gtk::Entry& user_entry() { return user_entry_; }
    Gtk::Entry& password_entry() { return password_entry_; }
    Gtk::Button& start_button() { return start_button_; }
    Gtk::Button& stop_button() { return stop_button_; }
    Gtk::Button& chooser_button() { return chooser_button_; }
    Gtk::Label& status_label() { return status_label_; }
    Gtk::LinkButton& link_button() { return link_button_; }

private:
    void build_layout();
    void fill_notebooks(const std::optional<std::string>& notebook);
    void fill_templates(const std::string& template_name);
    void set_status(const std::string& text);
    // Locks the inputs while serving.
    void set_serving_state(bool serving);
    void run_notebook_chooser();
    // Throws what the user must be told.
    void start_server();

    std::unique_ptr<WWWServer> httpd_;

    Gtk::Box vbox_{Gtk::ORIENTATION_VERTICAL, 6};
    Gtk::Box button_row_{Gtk::ORIENTATION_HORIZONTAL, 6};
    Gtk::Box notebook_row_{Gtk::ORIENTATION_HORIZONTAL, 6};
    Gtk::Box link_row_{Gtk::ORIENTATION_HORIZONTAL, 0};
    Gtk::ComboBoxText notebook_combo_;
    Gtk::SpinButton port_spin_;
    Gtk::CheckButton public_check_;
    Gtk::ComboBoxText template_combo_;
    Gtk::CheckButton auth_check_;
    Gtk::Entry user_entry_;
    Gtk::Entry password_entry_;
    Gtk::Button start_button_;
    Gtk::Button stop_button_;
    Gtk::Button chooser_button_;
    Gtk::Label status_label_;
    Gtk::LinkButton link_button_;
};

// Opens a server window in the running application (which then owns it
// until it is hidden), or, when the process has no application, runs one
// of its own until the window closes. Returns the exit status.
int open_server_window(std::optional<std::string> notebook, int port, bool is_public,
                       const std::string& template_name);

}  // namespace quenzo::gui
