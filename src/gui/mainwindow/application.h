#pragma once
// The GUI process's application object. All windows of one user on one
// desktop live in one process: the application registers under a fixed
// identifier on the session bus, so that a second start of the program
// hands its command line and working folder to the running process, which
// runs it as if typed there, and ends with the status that run gave. With
// "--non-unique" or "--standalone" a process keeps to itself; in standalone
// mode every further notebook (and the manual) gets a process of its own.
//
// A command line runs here through the core's command builder; the GUI
// commands ("--gui", "--manual") reach run_gui_command() through the runner
// the application installs, and open or present a window. Windows come from
// a factory: the real main window installs itself with
// set_main_window_factory(); without it a plain window titled
// "<page> - <notebook>" stands in, enough for the application's own tests.
// The application owns each window it opened until the window is hidden.
//
// Main thread only; forwarded command lines arrive as main-loop events and
// run one at a time.

#include <gtkmm/application.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "notebook/info.h"
#include "notebook/path.h"

namespace quenzo {
class GtkCommand;
class GuiCommand;
class Notebook;
}  // namespace quenzo

namespace quenzo::gui {

// What the application needs of a main window (the toolkit window itself
// and a few of its commands). The window closes by hiding itself; the
// application then deletes it.
class ApplicationMainWindow {
public:
    virtual ~ApplicationMainWindow() = default;
    virtual Gtk::Window& toplevel() = 0;
    virtual std::shared_ptr<Notebook> notebook() const = 0;
    // Opens the page (saving the current one first) and scrolls to the
    // anchor; false when the current page could not be left.
    virtual bool open_page(const Path& path, const std::optional<std::string>& anchor = std::nullopt) = 0;
    virtual void toggle_fullscreen(bool show) = 0;
    // Brings the index up to date under a progress dialog: a check-and-update
    // of the whole index, or with update_only and an update already
    // running, waiting for that one. False when the user cancelled.
    virtual bool check_and_update_index(bool update_only) = 0;
    // A window that only hides when closed (while the tray icon keeps the
    // program running) stays with the application, to be presented again.
    virtual bool hides_on_close() const { return false; }
};

// Makes the main window of a notebook: at `page` when given (else the
// window chooses: the history's current page, else the home page), with
// "WxH+X+Y" geometry when given. An empty factory restores the plain one.
using MainWindowFactory = std::function<std::unique_ptr<ApplicationMainWindow>(
    const std::shared_ptr<Notebook>& notebook, const std::optional<Path>& page,
    const std::optional<std::string>& geometry)>;
void set_main_window_factory(MainWindowFactory factory);

// The notebook chooser: the chosen notebook, or null when cancelled. Set
// by the chooser; without one, a GUI command that needs to ask fails with
// NotebookLookupError.
using NotebookPrompt = std::function<NotebookInfoPtr()>;
void set_notebook_prompt(NotebookPrompt prompt);

class QuenzoGtkApplication : public Gtk::Application {
public:
    static Glib::RefPtr<QuenzoGtkApplication> create(bool non_unique = false, bool standalone = false);
    ~QuenzoGtkApplication() override;

    // The application of this process while it is registered, else null.
    static QuenzoGtkApplication* instance();

    bool standalone() const { return standalone_; }

    // Runs one command line (words without the program path; absent words
    // are dropped) with `pwd` as working folder (absent: the current one).
    // A failure is printed on standard error, without a dialog, and gives 1.
    int run_commandline(const std::vector<std::optional<std::string>>& args,
                        const std::optional<std::string>& pwd = std::nullopt);

    // Opens a notebook (a URI or path) at a page link ("Page:Name#anchor"),
    // here or, in standalone mode, in a new process. Unlike a command line,
    // a failure (a notebook that cannot be found) is thrown for the caller
    // to show.
    void open_notebook(const std::string& location, const std::optional<std::string>& pagelink = std::nullopt);
    void open_notebook(const Notebook& notebook, const std::optional<Path>& page = std::nullopt);
    // The same for the user manual.
    void open_manual(const std::optional<std::string>& pagelink = std::nullopt);

    // The main windows open now, oldest first.
    std::vector<ApplicationMainWindow*> main_windows() const;

    // "--gui" and "--manual": finds the notebook (or asks for it), presents
    // its open window or opens a new one; null when the chooser was
    // cancelled.
    ApplicationMainWindow* run_gui_command(GuiCommand& command);

    // The command line of a new standalone process for the words: the
    // program, the words, "--standalone" and the log level's "-D" or "-V".
    static std::vector<std::string> standalone_command(const std::vector<std::optional<std::string>>& words);

protected:
    QuenzoGtkApplication(bool non_unique, bool standalone);
    void on_startup() override;
    int on_command_line(const Glib::RefPtr<Gio::ApplicationCommandLine>& command_line) override;

private:
    ApplicationMainWindow& open_new_window(const std::shared_ptr<Notebook>& notebook, const std::optional<HRef>& link,
                                    const GuiCommand& command);
    void present(ApplicationMainWindow& window, const std::optional<HRef>& link, bool fullscreen);
    void start_index_check(ApplicationMainWindow& window);
    void adopt(std::unique_ptr<ApplicationMainWindow> window);
    // Before the toolkit's own shut-down.
    void on_shutdown();
    void on_window_hidden(ApplicationMainWindow* window);
    void drop_window(ApplicationMainWindow* window);
    // Here, or in a new process in standalone mode; failures pass on.
    void run_or_spawn(const std::vector<std::optional<std::string>>& words);
    // Builds and runs the command of the words; failures pass on.
    int run_words(const std::vector<std::optional<std::string>>& args, const std::optional<std::string>& pwd);

    bool standalone_;
    std::vector<std::unique_ptr<ApplicationMainWindow>> windows_;
    unsigned sigterm_source_ = 0;
};

// Opens the default display for the editor; false when none can be opened.
// The editor draws nothing with OpenGL, so the toolkit loads no GL driver
// for it (Mesa's software driver alone is about 50 MB resident), unless
// the user's GDK_GL says otherwise. Programs started later from the editor
// do not inherit that choice.
bool open_editor_display();

// The core's application runner: makes the application for the command's
// "--non-unique" and "--standalone" and runs it with argv. Error when no
// display can be opened.
int run_gtk_application(GtkCommand& command, const std::vector<std::string>& argv);

}  // namespace quenzo::gui
