/*
 * Turns command lines into notebook windows inside one running application object. A line arrives
 * in on_command_line(), is built into a command by run_words(), and a GUI command comes back
 * through the runner set in on_startup() to run_gui_command(), which finds the notebook and
 * presents or opens its window. Requests from inside the program enter at run_or_spawn() and let
 * failures through, while run_commandline() turns them into a status. Windows live in windows_
 * from adopt() until drop_window() or on_shutdown(), which also takes back the runner, the openers
 * and the signal source that on_startup() installed.
 */
#include "gui/mainwindow/application.h"
#include "gui/mainwindow/mainwindowfactory.h"
#include "gui/mainwindow/notebookchooser.h"
#include "gui/mainwindow/preferencesdialog.h"
#include "gui/mainwindow/uiactions.h"

#include <glib-unix.h>
#include <gtkmm/label.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "applications/applications.h"
#include "base/errors_report.h"
#include "base/glib_ptr.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/process.h"
#include "gui/dialog.h"
#include "gui/errordialog.h"
#include "gui/icons.h"
#include "gui/mainwindow/application_hooks.h"
#include "gui/mainwindow/windowbase.h"
#include "gui/sidepane.h"
#include "main/commands/gui.h"
#include "main/launcher.h"
#include "main/main.h"
#include "main/startup.h"
#include "newfs/errors.h"
#include "notebook/index/index.h"
#include "notebook/notebook.h"
#include "notebook/notebook_config.h"
#include "pluginframework/manager.h"

namespace quenzo::gui {

namespace {

const Logger application_log("quenzo.gui.application");

// Borrowed, not owned: set in on_startup() and cleared by on_shutdown() or the destructor, both
// only while it still points to the object that is going away.
QuenzoGtkApplication* g_instance = nullptr;
NotebookPrompt g_notebook_prompt;

// "WxH+X+Y"; anything else is left alone.
void apply_geometry(Gtk::Window& window, const std::string& geometry) {
    int w = 0, h = 0, x = 0, y = 0;
    // The count of converted fields decides: "800x600+10+20" gives 4 and is applied, "800x600"
    // stops at 2 and only logs a warning, leaving the window's size and place as they were.
    if (std::sscanf(geometry.c_str(), "%dx%d+%d+%d", &w, &h, &x, &y) != 4) {
        application_log.warning("Invalid geometry: %s", geometry);
        return;
    }
    // A default size counts only until the window is first shown, so this has to run while the
    // window is still being built, before present().
    window.set_default_size(w, h);
    window.move(x, y);
}

// The stand-in main window: the notebook's page as title, nothing to edit.
class PlainNotebookWindow : public Gtk::Window, public ApplicationMainWindow {
public:
    PlainNotebookWindow(std::shared_ptr<Notebook> notebook, const std::optional<Path>& page,
                        const std::optional<std::string>& geometry)
        : notebook_(std::move(notebook)) {
        // Set first, so that a valid geometry replaces it and an invalid one leaves 600x450.
        set_default_size(600, 450);
        if (geometry) apply_geometry(*this, *geometry);
        add(label_);
        label_.show();
        // Reads the member, as the parameter was moved from in the initializer list. The title and
        // label are set here, so label_ and notebook_ must be ready by now.
        open_page(page ? *page : Path(notebook_->config().home()));
    }

    Gtk::Window& toplevel() override { return *this; }
    std::shared_ptr<Notebook> notebook() const override { return notebook_; }
    // The anchor is ignored since there is no text to scroll, and with nothing to save the current
    // page can always be left, hence the constant true.
    bool open_page(const Path& path, const std::optional<std::string>& = std::nullopt) override {
        set_title(path.name() + " - " + notebook_->name());
        label_.set_text(path.name());
        return true;
    }
    void toggle_fullscreen(bool show) override { show ? fullscreen() : unfullscreen(); }
    bool check_and_update_index(bool) override {
        notebook_->index()->check_and_update();
        return true;
    }

private:
    std::shared_ptr<Notebook> notebook_;
    Gtk::Label label_;
};

// A local static is built on first use, so a factory can be set at any point of start-up, whatever
// the order in which globals are initialized. The reference serves both reading and replacing it.
MainWindowFactory& main_window_factory() {
    static MainWindowFactory factory;
    return factory;
}

std::unique_ptr<ApplicationMainWindow> make_main_window(const std::shared_ptr<Notebook>& notebook,
                                                 const std::optional<Path>& page,
                                                 const std::optional<std::string>& geometry) {
    if (main_window_factory()) return main_window_factory()(notebook, page, geometry);
    return std::make_unique<PlainNotebookWindow>(notebook, page, geometry);
}

// Two outcomes to keep apart: a throw means there is no way to ask, a null result means the user
// was asked and cancelled.
NotebookInfoPtr ask_for_notebook() {
    if (!g_notebook_prompt) throw NotebookLookupError("Please specify a notebook");
    return g_notebook_prompt();
}

// GLib calls this from the main loop, not from within the signal itself, so it can save pages and
// work with widgets. Saving comes first, while the windows still exist.
gboolean on_sigterm(gpointer data) {
    application_log.info("Got SIGTERM, quit");
    // The session is ending: typing not yet stored would go with the windows.
    guard_callback("Exception while saving on SIGTERM", [] { WindowBaseMixin::save_all_pages_unattended(); });
    // A dialog waiting for an answer would keep its loop, and so the
    // process, running.
    end_dialog_loops();
    static_cast<QuenzoGtkApplication*>(data)->quit();
    // Keeps the source alive, so that the id in sigterm_source_ is still valid when on_shutdown()
    // removes it.
    return G_SOURCE_CONTINUE;
}

// For callers that cannot go on without the application: it throws where instance() would give
// null.
QuenzoGtkApplication& running_application() {
    auto* application = QuenzoGtkApplication::instance();
    if (!application) throw Error(tr("The program is not running as an application"));
    return *application;
}

// Help buttons and the side panes' "Preferences..." reach the application
// through these.
void install_openers() {
    // Looks the application up at each call instead of capturing it, so the opener holds no
    // pointer that could outlive the object.
    Dialog::set_manual_opener(
        [](const std::optional<std::string>& page) { running_application().open_manual(page); });
    WindowSidePaneWidget::set_preferences_opener([](Gtk::Widget& from, PluginClass& plugin) {
        // The cast also gives null when there is no window at all; both that case and a window
        // without the mixin get a preferences dialog of their own.
        if (auto* window = dynamic_cast<WindowBaseMixin*>(get_window(&from)))
            window->uiactions().show_preferences(std::nullopt, plugin.key());
        else
            PreferencesDialog(&from, std::nullopt, plugin.key()).run();
    });
}

void remove_openers() {
    Dialog::set_manual_opener({});
    WindowSidePaneWidget::set_preferences_opener({});
}

// Lets callers pass optional words in place without testing them: {"--gui", "notes", absent}
// becomes {"--gui", "notes"}. An empty string is present and stays.
std::vector<std::string> present_words(const std::vector<std::optional<std::string>>& words) {
    std::vector<std::string> out;
    for (const auto& word : words)
        if (word) out.push_back(*word);
    return out;
}

}  // namespace

void set_main_window_factory(MainWindowFactory factory) { main_window_factory() = std::move(factory); }

void set_notebook_prompt(NotebookPrompt prompt) { g_notebook_prompt = std::move(prompt); }

// ---- The application object --------------------------------------------------

QuenzoGtkApplication::QuenzoGtkApplication(bool non_unique, bool standalone)
    : Gtk::Application(APPLICATION_ID, Gio::APPLICATION_HANDLES_COMMAND_LINE |
                                           (non_unique || standalone ? Gio::APPLICATION_NON_UNIQUE
                                                                     : Gio::APPLICATION_FLAGS_NONE)),
      standalone_(standalone) {
    signal_shutdown().connect(sigc::mem_fun(*this, &QuenzoGtkApplication::on_shutdown));
}

Glib::RefPtr<QuenzoGtkApplication> QuenzoGtkApplication::create(bool non_unique, bool standalone) {
    // The desktop matches windows to their launcher by this name.
    g_set_prgname(APPLICATION_ID);
    // The RefPtr takes over the reference that construction created, without adding one.
    return Glib::RefPtr<QuenzoGtkApplication>(new QuenzoGtkApplication(non_unique, standalone));
}

QuenzoGtkApplication::~QuenzoGtkApplication() {
    // The test keeps a second application object from clearing the entry of the registered one.
    if (g_instance == this) g_instance = nullptr;
}

QuenzoGtkApplication* QuenzoGtkApplication::instance() { return g_instance; }

// GApplication emits startup only in the process that holds the registration; one that merely
// forwards its command line runs none of this. The base call comes first because it initializes
// the toolkit that the later steps use.
void QuenzoGtkApplication::on_startup() {
    Gtk::Application::on_startup();
    g_instance = this;
    // Holds a plain pointer to this object, which is why on_shutdown() empties the runner. The
    // status is 0 even when run_gui_command() returns null, so a cancelled chooser counts as
    // success.
    set_gui_command_runner([this](GuiCommand& command) {
        run_gui_command(command);
        return 0;
    });
    run_startup_tasks();
    allow_dialog_loops();
    sigterm_source_ = g_unix_signal_add(SIGTERM, on_sigterm, this);
    install_openers();
    init_gui_toolkit();
    // Windows without the program's icon still work.
    try {
        gtk_window_set_default_icon();
    } catch (const Error& e) {
        application_log.warning("%s", e.msg());
    } catch (const Glib::Error& e) {
        application_log.warning("Could not load the application icon: %s", e.what());
    }
    install_error_dialog();
}

void QuenzoGtkApplication::on_shutdown() {
    set_gui_command_runner({});
    remove_openers();
    // The source carries a plain pointer to this object and must not outlive it. Exchanging the id
    // for 0 keeps a second pass from removing it twice.
    if (sigterm_source_) g_source_remove(std::exchange(sigterm_source_, 0));
    // Windows go before the application does, newest first.
    while (!windows_.empty()) {
        // Taken out of the list before it is destroyed, so that code running during destruction no
        // longer finds it in main_windows(). It dies at the end of each round, after
        // remove_window() has used its toplevel.
        std::unique_ptr<ApplicationMainWindow> window = std::move(windows_.back());
        windows_.pop_back();
        remove_window(window->toplevel());
    }
    set_use_gtk(false);
    allow_dialog_loops();
    if (g_instance == this) g_instance = nullptr;
}

int QuenzoGtkApplication::on_command_line(const Glib::RefPtr<Gio::ApplicationCommandLine>& command_line) {
    int argc = 0;
    // The array comes back as a copy for the caller to free, which the owning pointer does; the
    // words are copied into strings before that.
    GStrvPtr argv(command_line->get_arguments(argc));
    std::vector<std::optional<std::string>> words;
    // Starts at 1 to skip the program name: an argc of 4 gives three words.
    for (int i = 1; i < argc; ++i) words.emplace_back(argv.get()[i]);
    // The folder of the process that was started, which for a forwarded line differs from this
    // one's. Empty means it is not known, and is passed on as absent.
    const std::string cwd = command_line->get_cwd();
    return run_commandline(words, cwd.empty() ? std::nullopt : std::optional<std::string>(cwd));
}

// Shared by run_commandline(), which catches what is thrown here, and run_or_spawn(), which lets
// it reach the caller.
int QuenzoGtkApplication::run_words(const std::vector<std::optional<std::string>>& args,
                                    const std::optional<std::string>& pwd) {
    std::unique_ptr<Command> command = build_command(present_words(args), pwd);
    application_log.debug("Running command line: %s", join(present_words(args), " "));
    return command->run();
}

int QuenzoGtkApplication::run_commandline(const std::vector<std::optional<std::string>>& args,
                                          const std::optional<std::string>& pwd) {
    try {
        return run_words(args, pwd);
    } catch (...) {
        // For a forwarded command line this is the running process's
        // output (or log file): the starting process only gets the status.
        print_failure(std::current_exception(), "quenzo", std::cerr);
        return 1;
    }
}

// ---- Opening notebooks -------------------------------------------------------

std::vector<std::string> QuenzoGtkApplication::standalone_command(
    const std::vector<std::optional<std::string>>& words) {
    // Falls back to the bare program name when the executable's path is empty. For example,
    // {"--gui", "notes", absent} at debug level gives: quenzo --gui notes --standalone -D.
    std::vector<std::string> command{quenzo_executable().empty() ? std::string("quenzo") : quenzo_executable()};
    for (const std::string& word : present_words(words)) command.push_back(word);
    // The search skips the program itself; the list holds at least that one element, so begin() +
    // 1 is valid.
    if (std::find(command.begin() + 1, command.end(), "--standalone") == command.end())
        command.push_back("--standalone");
    if (log_level() == LogLevel::Debug)
        command.push_back("-D");
    else if (log_level() == LogLevel::Info)
        command.push_back("-V");
    return command;
}

void QuenzoGtkApplication::run_or_spawn(const std::vector<std::optional<std::string>>& words) {
    if (standalone_) {
        quenzo::Application(standalone_command(words)).spawn();
        return;
    }
    // Asked for from a window (a link, a help button): the caller shows
    // what went wrong, where a command line would only print it.
    run_words(words, std::nullopt);
}

void QuenzoGtkApplication::open_notebook(const std::string& location, const std::optional<std::string>& pagelink) {
    run_or_spawn({"--gui", location, pagelink});
}

void QuenzoGtkApplication::open_notebook(const Notebook& notebook, const std::optional<Path>& page) {
    open_notebook(notebook.uri(), page ? std::optional<std::string>(page->name()) : std::nullopt);
}

void QuenzoGtkApplication::open_manual(const std::optional<std::string>& pagelink) {
    run_or_spawn({"--manual", pagelink});
}

// The pointers are borrowed from windows_ and end with their window, so they are not for keeping.
// Order follows adopt(), which appends.
std::vector<ApplicationMainWindow*> QuenzoGtkApplication::main_windows() const {
    std::vector<ApplicationMainWindow*> out;
    for (const auto& window : windows_) out.push_back(window.get());
    return out;
}

// Picks the notebook in this order: the chooser if the command asks for the list, else the
// command's argument, else the default or only notebook, else the chooser again.
ApplicationMainWindow* QuenzoGtkApplication::run_gui_command(GuiCommand& command) {
    const std::vector<ApplicationMainWindow*> open_windows = main_windows();

    NotebookInfoPtr info;
    std::optional<HRef> link;
    // Remembers that the user did not name this notebook; only then does a missing folder lead to
    // the chooser instead of an error.
    bool from_default = false;
    if (command.list()) {
        info = ask_for_notebook();
    } else {
        std::tie(info, link) = command.notebook_argument();
        if (!info) {
            info = command.get_default_or_only_notebook();
            from_default = info != nullptr;
        }
        if (!info) info = ask_for_notebook();
    }
    if (!info) {
        application_log.debug("NotebookDialog cancelled - exit");
        return nullptr;
    }

    install_index_opener();
    std::shared_ptr<Notebook> notebook;
    std::optional<HRef> location_link;
    try {
        try {
            std::tie(notebook, location_link) = build_notebook(*info);
        } catch (const FileNotFoundError& e) {
            // The default notebook's folder is gone (an unplugged disk, a
            // moved folder): let the user pick another one rather than fail.
            if (!from_default) throw;
            application_log.warning("%s", e.msg());
            info = ask_for_notebook();
            if (!info) {
                application_log.debug("NotebookDialog cancelled - exit");
                return nullptr;
            }
            // A failure here is not caught by the handler it runs in, so a second missing folder
            // goes to the outer one and is reported rather than asked about again.
            std::tie(notebook, location_link) = build_notebook(*info);
        }
    } catch (...) {
        // Started from a desktop menu the program would end with its reason
        // on no screen. With a window open, the caller shows it there.
        if (open_windows.empty()) ErrorDialog(nullptr, std::current_exception(), false).run();
        // Passed on even after the dialog, so that a command line still prints the reason and ends
        // with status 1.
        throw;
    }
    // A page named by the command wins over one that came with the notebook's location.
    if (!link) link = location_link;
    if (command.opens_readonly()) notebook->make_readonly();

    // Matched by URI, so a window counts as the notebook's even if it holds another object for it.
    // The command's geometry has no effect on a window already open.
    for (ApplicationMainWindow* window : open_windows)
        if (window->notebook()->uri() == notebook->uri()) {
            present(*window, link, command.fullscreen());
            return window;
        }
    return &open_new_window(notebook, link, command);
}

ApplicationMainWindow& QuenzoGtkApplication::open_new_window(const std::shared_ptr<Notebook>& notebook,
                                                      const std::optional<HRef>& link, const GuiCommand& command) {
    load_first_run_plugins(PluginManager());
    std::optional<Path> page;
    // The factory takes a page without an anchor; present() opens the link again with it, which
    // does the scrolling.
    if (link) page = Path(link->names);
    adopt(make_main_window(notebook, page, command.geometry()));
    // adopt() appends, so the last entry is the window just made.
    ApplicationMainWindow& window = *windows_.back();
    present(window, link, command.fullscreen());
    start_index_check(window);
    return window;
}

// Serves new and already open windows alike. Without a link the window stays on its page, and
// without the fullscreen flag its state is left alone.
void QuenzoGtkApplication::present(ApplicationMainWindow& window, const std::optional<HRef>& link, bool fullscreen) {
    // A window kept while hidden left the toolkit's list when it hid.
    const std::vector<Gtk::Window*> listed = get_windows();
    if (std::find(listed.begin(), listed.end(), &window.toplevel()) == listed.end()) add_window(window.toplevel());
    window.toplevel().present();
    if (link) window.open_page(Path(link->names), link->anchor);
    if (fullscreen) window.toggle_fullscreen(true);
}

void QuenzoGtkApplication::start_index_check(ApplicationMainWindow& window) {
    const std::shared_ptr<Notebook> notebook = window.notebook();
    if (!notebook->index()) return;
    if (!notebook->index()->is_uptodate()) {
        // The window is open on the notebook whatever the index does: its
        // pages are the truth. An index that cannot be written is told by
        // the window's notice; anything else in a dialog, and the window
        // stays.
        try {
            window.check_and_update_index(true);
        } catch (...) {
            if (is_unwritable_index(std::current_exception()))
                log_error(std::current_exception(), "Index not updated at start");
            else
                ErrorDialog(&window.toplevel(), std::current_exception()).run();
        }
        return;
    }
    // Files may have changed while no window was open; the check runs in
    // the background once the window is up.
    std::weak_ptr<Notebook> weak = notebook;
    // The weak pointer keeps the timer from prolonging the notebook's life: if it is gone when the
    // 500 ms are over, lock() gives null and no check starts.
    Glib::signal_timeout().connect_once(
        [weak] {
            if (auto notebook = weak.lock(); notebook && notebook->index())
                notebook->index()->start_background_check(*notebook);
        },
        500);
}

void QuenzoGtkApplication::adopt(std::unique_ptr<ApplicationMainWindow> window) {
    // Taken before the move empties the unique_ptr; the hide handler uses it to name the window
    // later.
    ApplicationMainWindow* raw = window.get();
    windows_.push_back(std::move(window));
    add_window(raw->toplevel());
    raw->toplevel().signal_hide().connect([this, raw] { on_window_hidden(raw); });
}

void QuenzoGtkApplication::on_window_hidden(ApplicationMainWindow* window) {
    // Deleted once the hide has run its course: its handlers still hold it.
    // A slot of the application itself, dropped should the application go
    // first.
    Glib::signal_idle().connect_once(sigc::bind(sigc::mem_fun(*this, &QuenzoGtkApplication::drop_window), window));
}

void QuenzoGtkApplication::drop_window(ApplicationMainWindow* window) {
    // Compares addresses without touching the window, since two hides can queue two calls and the
    // first may already have deleted it.
    auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w.get() == window; });
    // Tested now rather than at the hide, because the window may have been presented again in
    // between.
    if (it == windows_.end() || (*it)->toplevel().get_visible() || (*it)->hides_on_close()) return;
    // Moved out first so that the window is destroyed on return, when windows_ no longer has an
    // entry for it.
    std::unique_ptr<ApplicationMainWindow> owned = std::move(*it);
    windows_.erase(it);
}

// ---- The runner ---------------------------------------------------------------

bool open_editor_display() {
    // Only an unset variable counts as no choice; one set to an empty string is the user's and
    // stays untouched.
    const bool user_choice = g_getenv("GDK_GL") != nullptr;
    if (!user_choice) g_setenv("GDK_GL", "disable", TRUE);
    // Reports failure by its result, where gtk_init() would end the process, so the caller can
    // raise an error with an explanation.
    const bool opened = gtk_init_check(nullptr, nullptr);
    // The toolkit read it while opening the display.
    if (!user_choice) g_unsetenv("GDK_GL");
    return opened;
}

int run_gtk_application(GtkCommand& command, const std::vector<std::string>& argv) {
    if (!open_editor_display()) {
        const char* display = g_getenv("DISPLAY");
        throw Error(format("Could not open the display \"%s\"", display ? display : ""),
                    "The editor needs a graphical desktop session; the other commands work without one.");
    }
    auto app = QuenzoGtkApplication::create(command.has_option("non-unique"), command.has_option("standalone"));
    std::vector<char*> c_argv;
    // These point into argv's own strings, which must stay unchanged until run() returns; the cast
    // only satisfies the C signature.
    for (const std::string& word : argv) c_argv.push_back(const_cast<char*>(word.c_str()));
    // Ends the array as C expects but is not counted: three words make four entries and an argc of
    // 3.
    c_argv.push_back(nullptr);
    return app->run(static_cast<int>(argv.size()), c_argv.data());
}

void install_gui_application() {
    set_gtk_application_runner(run_gtk_application);
    install_main_window_factory();
    // Translates the chooser's empty result into the null that run_gui_command() takes as
    // cancelled, and a choice into a shared copy.
    set_notebook_prompt([]() -> NotebookInfoPtr {
        auto chosen = prompt_notebook();
        return chosen ? std::make_shared<NotebookInfo>(*chosen) : nullptr;
    });
}

}  // namespace quenzo::gui
