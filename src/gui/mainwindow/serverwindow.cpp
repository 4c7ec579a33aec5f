/*
 * Drives a web server for one notebook from a GTK window. The constructor fills the inputs,
 * start() reads them to build the notebook and then the server, and stop() ends that server.
 * Whether httpd_ holds a server is the state that the rest follows, and set_serving_state() brings
 * the widgets in line with it. open_server_window() hands the window to the application already
 * running, where open_windows() owns it, or runs a new application around it.
 * install_server_window() registers that opener and a notebook chooser for use from the command
 * line.
 */
#include "gui/mainwindow/notebookchooser.h"
#include "gui/mainwindow/serverwindow.h"

#include <gtk/gtk.h>
#include <glibmm/markup.h>
#include <gtkmm/application.h>
#include <gtkmm/grid.h>

#include <algorithm>
#include <vector>

#include "base/error.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "gui/errordialog.h"
#include "gui/filedialog.h"
#include "gui/inputform.h"
#include "gui/mainwindow/serverwindow_hooks.h"
#include "main/commands/servergui.h"
#include "main/notebook_command.h"
#include "notebook/index/index.h"
#include "notebook/notebook.h"
#include "templates/lookup.h"
#include "www/interface.h"

namespace quenzo::gui {

namespace {

const Logger server_window_log("quenzo.gui.server");

// A login that anybody can pass is no login.
QUENZO_DECLARE_ERROR(IncompleteCredentialsError, Error, "");

// One chooser for the whole process, created on first use. The button's handler reads it at each
// click, so setting it also affects windows that are already open.
ServerWindow::NotebookChooser& notebook_chooser() {
    static ServerWindow::NotebookChooser chooser;
    return chooser;
}

// Null when the user cancels, which run_notebook_chooser() takes as "keep the current selection".
NotebookInfoPtr choose_notebook_folder(Gtk::Window& parent) {
    FileDialog dialog(&parent, tr("Select Notebook"), Gtk::FILE_CHOOSER_ACTION_SELECT_FOLDER);
    FolderPtr folder = dialog.run_dir();
    if (!folder) return nullptr;
    return std::make_shared<NotebookInfo>(folder->path());
}

// The name the notebook gives itself in its configuration; its folder's
// name only when that cannot be read.
std::string notebook_name(NotebookInfo& info) {
    try {
        // A failure here is logged and goes no further, so one unreadable notebook cannot keep the
        // others out of the combo box.
        info.update();
    } catch (const std::exception& e) {
        server_window_log.warning("Could not read the name of %s: %s", info.uri, std::string(e.what()));
    }
    // Also reached after a failed update: a name that info holds is still used, and without one
    // the whole URI is shown.
    return info.name.value_or(info.uri);
}

// The image is managed, so the button that receives it deletes it; callers must not.
Gtk::Image* icon_image(const char* name) {
    return Gtk::manage(new Gtk::Image(name, Gtk::ICON_SIZE_BUTTON));
}

}  // namespace

// Setting an empty function brings back the plain folder dialog.
void ServerWindow::set_notebook_chooser(NotebookChooser chooser) { notebook_chooser() = std::move(chooser); }

ServerWindow::ServerWindow(std::optional<std::string> notebook, int port, bool is_public,
                           const std::string& template_name) {
    set_title(tr("Quenzo - ") + tr("Web Server"));
    set_border_width(10);

    start_button_.set_label(tr("_Start"));
    start_button_.set_use_underline(true);
    start_button_.set_image(*icon_image("media-playback-start"));
    start_button_.set_always_show_image(true);
    stop_button_.set_label(tr("S_top"));
    stop_button_.set_use_underline(true);
    stop_button_.set_image(*icon_image("media-playback-stop"));
    stop_button_.set_always_show_image(true);
    chooser_button_.set_image(*icon_image("view-list"));
    chooser_button_.set_tooltip_text(tr("Choose a notebook"));

    status_label_.set_use_markup(true);
    status_label_.set_xalign(0);

    port_spin_.set_numeric(true);
    // The range has to come before the value, because set_value() clamps to it: a port of 20000
    // becomes 10000, and 70 becomes 80.
    port_spin_.set_range(80, 10000);
    port_spin_.set_increments(1, 80);
    port_spin_.set_value(port);

    public_check_.set_label(tr("Allow public access"));
    public_check_.set_active(is_public);
    auth_check_.set_label(tr("Require authentication"));
    password_entry_.set_visibility(false);
    // Only consulted while authentication is on.
    user_entry_.set_sensitive(false);
    password_entry_.set_sensitive(false);
    // The box itself is locked while serving, but code can still toggle it through auth_check();
    // testing serving() keeps the login fields locked then too.
    auth_check_.signal_toggled().connect([this] {
        user_entry_.set_sensitive(auth_check_.get_active() && !serving());
        password_entry_.set_sensitive(auth_check_.get_active() && !serving());
    });

    fill_notebooks(notebook);
    fill_templates(template_name);
    build_layout();

    start_button_.signal_clicked().connect(sigc::mem_fun(*this, &ServerWindow::start));
    stop_button_.signal_clicked().connect(sigc::mem_fun(*this, &ServerWindow::stop));
    chooser_button_.signal_clicked().connect(sigc::mem_fun(*this, &ServerWindow::run_notebook_chooser));

    set_status(tr("Server not started"));
    // This shows the link button along with the rest, so the call to set_serving_state(false) has
    // to come after it to hide the button again.
    show_all_children();
    set_serving_state(false);
    // Nothing to link to until the server runs.
    link_button_.set_no_show_all(true);
    link_button_.hide();
}

// Defined here because httpd_ points to a type that the header only declares; deleting it needs
// the full definition.
ServerWindow::~ServerWindow() {
    // Nobody could stop a server whose window is gone.
    if (httpd_) stop();
}

// The boxes and most of the widgets are members of the window, so packing only places them. A
// window holds a single child, which is why everything goes into vbox_ first.
void ServerWindow::build_layout() {
    button_row_.pack_start(start_button_, false, false);
    button_row_.pack_start(stop_button_, false, false);
    button_row_.pack_start(status_label_, true, true);
    vbox_.pack_start(button_row_, false, false);

    notebook_row_.pack_start(notebook_combo_, true, true);
    notebook_row_.pack_start(chooser_button_, false, false);
    Gtk::Grid* table = input_table_factory({
        InputTableRow::labelled(tr("Notebook"), {&notebook_row_}),
        InputTableRow::labelled(tr("Port"), {&port_spin_}),
        InputTableRow::labelled(tr("Template"), {&template_combo_}),
        InputTableRow::single(public_check_),
        InputTableRow::single(auth_check_),
        InputTableRow::labelled(tr("Username"), {&user_entry_}),
        InputTableRow::labelled(tr("Password"), {&password_entry_}),
    });
    vbox_.pack_start(*table, false, false);

    link_row_.pack_end(link_button_, false, false);
    vbox_.pack_start(link_row_, false, false);
    add(vbox_);
}

// A notebook passed in wins over the default one. If the list cannot be read and none was passed
// in, nothing is selected, and start() then returns without doing anything until the user picks
// one.
void ServerWindow::fill_notebooks(const std::optional<std::string>& notebook) {
    NotebookInfoPtr chosen;
    try {
        NotebookInfoList list = get_notebook_list();
        // The URI is the row's ID and the name only its text. start_server() reads the ID back, so
        // two notebooks with the same name stay distinct.
        for (const NotebookInfoPtr& info : list) notebook_combo_.append(info->uri, notebook_name(*info));
        chosen = list.default_notebook();
    } catch (const Error& e) {
        // The window still serves a notebook given or chosen here.
        server_window_log.warning("%s", e.text());
    }
    if (notebook)
        open_notebook(*notebook);
    else if (chosen)
        open_notebook(chosen->uri);
}

void ServerWindow::open_notebook(const std::string& uri) {
    NotebookInfo info(uri);
    // set_active_id() returns false when no row has the ID. Only then is a row added, so opening
    // the same notebook twice does not list it twice; the new row must exist before it can be
    // selected.
    if (!notebook_combo_.set_active_id(info.uri)) {
        notebook_combo_.append(info.uri, notebook_name(info));
        notebook_combo_.set_active_id(info.uri);
    }
}

void ServerWindow::fill_templates(const std::string& template_name) {
    // The web interface cannot do without it; this fails like the server would.
    get_template("html", "Default");
    // The template's name serves as both ID and text, so the active ID can go straight to the
    // server.
    for (const auto& [name, file] : list_templates("html")) template_combo_.append(name, name);
    if (!template_combo_.set_active_id(template_name)) template_combo_.set_active_id("Default");
}

void ServerWindow::set_status(const std::string& text) {
    // The label parses its text as markup, so a raw "&" or "<" in a translation would break it
    // without the escaping.
    status_label_.set_markup("<i>" + Glib::Markup::escape_text(text) + "</i>");
}

void ServerWindow::set_serving_state(bool serving) {
    for (Gtk::Widget* input : std::initializer_list<Gtk::Widget*>{
             &notebook_combo_, &port_spin_, &public_check_, &template_combo_, &chooser_button_, &start_button_,
             &auth_check_})
        input->set_sensitive(!serving);
    // The login fields depend on two conditions, serving and the authentication box, so they stay
    // out of the loop above. Stopping the server with the box off must leave them locked.
    user_entry_.set_sensitive(!serving && auth_check_.get_active());
    password_entry_.set_sensitive(!serving && auth_check_.get_active());
    stop_button_.set_sensitive(serving);
    link_button_.set_sensitive(serving);
    link_button_.set_visible(serving);
}

void ServerWindow::run_notebook_chooser() {
    NotebookInfoPtr chosen = notebook_chooser() ? notebook_chooser()(*this) : choose_notebook_folder(*this);
    if (chosen) open_notebook(chosen->uri);
}

void ServerWindow::start() {
    // A second start would otherwise replace the server that is running.
    if (httpd_) return;
    try {
        start_server();
    } catch (...) {
        // The server may already be stored when a later step throws. Dropping it makes serving()
        // false again, so the next start is not turned away by the check above.
        httpd_.reset();
        ErrorDialog(this, std::current_exception()).run();
    }
}

void ServerWindow::start_server() {
    // The ID is empty when no row is selected.
    const Glib::ustring uri = notebook_combo_.get_active_id();
    if (uri.empty()) return;
    install_index_opener();
    // The view points into uri, which therefore has to stay alive during the call.
    auto [notebook, link] = build_notebook(std::string_view(uri.raw()));
    if (!notebook) return;

    // Stays empty when authentication is off, which is different from credentials with empty
    // fields: a user name without a password throws below, before any server exists.
    std::optional<BasicCredentials> creds;
    if (auth_check_.get_active()) {
        creds = BasicCredentials{user_entry_.get_text().raw(), password_entry_.get_text().raw()};
        if (creds->user.empty() || creds->password.empty())
            throw IncompleteCredentialsError(tr("Please enter a user name and a password"),
                                             tr("The server asks for both when authentication is required."));
    }
    // Served from what the index holds where it cannot be written.
    if (notebook->index() && !notebook->index()->is_uptodate())
        update_index_to_read([&index = *notebook->index()] { index.update(); });

    // Takes over a number that was typed but not yet committed; otherwise the value read next
    // could still be the previous port.
    port_spin_.update();
    const int port = port_spin_.get_value_as_int();
    const std::string template_name = template_combo_.get_active_id().raw();
    httpd_ = make_server(notebook, port, public_check_.get_active(), std::move(creds),
                         template_name.empty() ? std::string("Default") : template_name);
    server_window_log.info("Serving HTTP on %s port %i...", httpd_->host_name(), httpd_->port());

    // The inputs are locked only once the server exists, so a failure in any step before this
    // leaves them editable.
    set_serving_state(true);
    set_status(tr("Server started"));
    // The port comes from the server rather than the spin button, so the link follows what the
    // server reports.
    const std::string url = format("http://localhost:%i", httpd_->port());
    link_button_.set_uri(url);
    link_button_.set_label(url);
}

void ServerWindow::stop() {
    server_window_log.debug("Stop server");
    // Without a server this still resets the status text and the inputs, so calling it twice does
    // no harm.
    if (httpd_) {
        httpd_->stop();
        httpd_.reset();
    }
    set_status(tr("Server stopped"));
    set_serving_state(false);
}

// ---- Opening from the command line -------------------------------------------

namespace {

// Windows opened into the running application, until they are hidden.
std::vector<std::unique_ptr<ServerWindow>>& open_windows() {
    // Holding pointers keeps each window at its address when the vector grows; adopt() relies on
    // that, as its handlers identify the window by address.
    static std::vector<std::unique_ptr<ServerWindow>> windows;
    return windows;
}

void adopt(std::unique_ptr<ServerWindow> window) {
    ServerWindow* raw = window.get();
    raw->signal_hide().connect([raw] {
        // Not from inside the window's own signal handler.
        Glib::signal_idle().connect_once([raw] {
            auto& windows = open_windows();
            // Erasing the entry destroys the window, which stops its server. If the window was
            // hidden twice before the idle call ran, the second call finds no match and erases
            // nothing.
            windows.erase(std::remove_if(windows.begin(), windows.end(),
                                         [raw](const auto& window) { return window.get() == raw; }),
                          windows.end());
        });
    });
    open_windows().push_back(std::move(window));
}

}  // namespace

int open_server_window(std::optional<std::string> notebook, int port, bool is_public,
                       const std::string& template_name) {
    // Null when there is no default application or when it is not a GTK one; both cases lead to
    // the separate application below.
    auto application = Glib::RefPtr<Gtk::Application>::cast_dynamic(Gio::Application::get_default());
    if (application) {
        auto window = std::make_unique<ServerWindow>(std::move(notebook), port, is_public, template_name);
        // The application keeps running while it has windows, so this one holds it open even after
        // others close.
        application->add_window(*window);
        window->present();
        adopt(std::move(window));
        return 0;
    }
    // A process of its own, which ends when the window closes.
    if (!gtk_init_check(nullptr, nullptr)) throw Error(tr("Could not open a display for the server window"));
    // Non-unique, so that a second such process runs its own window instead of handing over to the
    // first. The window is declared after the application and so is destroyed before it.
    auto own = Gtk::Application::create("", Gio::APPLICATION_NON_UNIQUE);
    ServerWindow window(std::move(notebook), port, is_public, template_name);
    return own->run(window);
}

void install_server_window() {
    // Replaces the folder dialog for all server windows. An empty answer from the prompt becomes
    // null, the sign for a cancelled choice.
    ServerWindow::set_notebook_chooser([](Gtk::Window&) -> NotebookInfoPtr {
        auto chosen = prompt_notebook();
        return chosen ? std::make_shared<NotebookInfo>(*chosen) : nullptr;
    });
    set_server_window_opener([](const ServerWindowRequest& request) {
        // Without a notebook in the request the window falls back to the default one.
        return open_server_window(request.notebook ? std::optional<std::string>(request.notebook->uri)
                                                   : std::nullopt,
                                  request.port, request.is_public, request.template_name);
    });
}

}  // namespace quenzo::gui
