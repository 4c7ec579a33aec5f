// The GUI application run in this process: command lines open and present
// windows, failures are printed without a dialog, the notebook chooser
// steps in where no notebook is given, standalone mode starts processes,
// the index is checked on opening and SIGTERM quits.

#include <gtest/gtest.h>

#include <glib.h>
#include <gtkmm.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/process.h"
#include "config/basedirs.h"
#include "config/manager.h"
#include "gui/dialog_driver.h"
#include "gui/errordialog.h"
#include "gui/mainwindow/application.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/mainwindow/mainwindowfactory.h"
#include "gui/mainwindow/preferencesdialog.h"
#include "gui/mainwindow/searchdialog.h"
#include "gui/mainwindow/serverwindow.h"
#include "gui/mainwindow/serverwindow_hooks.h"
#include "gui/pageview/pageview.h"
#include "gui/sidepane.h"
#include "main/commands/gui.h"
#include "notebook/index/index.h"
#include "notebook/info.h"
#include "notebook/main_loop.h"
#include "notebook/notebook.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "plugins/key_events.h"
#include "support/tempdir.h"

namespace quenzo::gui {
namespace {

using quenzo::testing::TempDir;

using quenzo::testing::run_main_loop_until;

// The tests run QuenzoGtkApplication inside the test process, on temporary copies of the demo
// notebook. run() starts it with a command line, hands the live application to a test's body from
// an idle call and then quits, so a body works from within the running main loop and can send
// further command lines to the same instance. ApplicationTest supplies the notebooks and the
// recording windows, RealWindowsTest swaps in the program's own windows, and StandaloneTest swaps
// in a script for the executable. The window factory, the notebook prompt, the executable path and
// the log level belong to the whole process, so whatever a fixture sets there it undoes in
// TearDown.
std::string title(ApplicationMainWindow* window) { return window->toplevel().get_title(); }

// A dialog step: reads the shown error dialog's text into `shown`, then
// closes the dialog.
std::function<void()> read_and_close_error(std::string& shown) {
    // The step keeps a reference to the string, which must therefore outlive the driver that runs
    // it. A failed assertion leaves just this step, not the test.
    return [&shown] {
        auto* error = gui::testing::find_shown<ErrorDialog>();
        ASSERT_NE(error, nullptr) << "no error dialog";
        // Read before the response: once answered, the dialog may be gone.
        shown = error->property_text().get_value();
        error->response(Gtk::RESPONSE_CLOSE);
    };
}

// Records what the application asks of its windows.
class RecordingWindow : public Gtk::Window, public ApplicationMainWindow {
public:
    // The event list is held by reference and belongs to the fixture, so all recording windows of
    // a test write to one list, which shows the order of calls across windows.
    RecordingWindow(std::shared_ptr<Notebook> notebook, std::vector<std::string>& events)
        : notebook_(std::move(notebook)), events_(events) {}
    Gtk::Window& toplevel() override { return *this; }
    std::shared_ptr<Notebook> notebook() const override { return notebook_; }
    // The anchor is joined on with "#": page Home:Welcome with anchor plans is recorded as
    // "open_page Home:Welcome#plans", without an anchor as "open_page Home:Welcome". Nothing is
    // shown, yet true is returned.
    bool open_page(const Path& path, const std::optional<std::string>& anchor) override {
        events_.push_back("open_page " + path.name() + (anchor ? "#" + *anchor : ""));
        return true;
    }
    void toggle_fullscreen(bool show) override { events_.push_back(show ? "fullscreen" : "unfullscreen"); }
    // Answers true without touching an index. In tests with recording windows the index therefore
    // changes only through the application's own work.
    bool check_and_update_index(bool update_only) override {
        events_.push_back(update_only ? "check_and_update_index update_only" : "check_and_update_index");
        return true;
    }
    bool hides_on_close() const override { return hide_only; }

    // Off by default, so a hidden window is dropped. A test that turns it on must do so before it
    // hides the window.
    bool hide_only = false;

private:
    std::shared_ptr<Notebook> notebook_;
    std::vector<std::string>& events_;
};

// Gives each test two notebooks that it may change freely: "nb", an untouched copy of the demo
// notebook, and "other", the same pages under another name and home page.
class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy(quenzo::testing::demo_notebook_dir(), dir.path() / "nb",
                              std::filesystem::copy_options::recursive);
        std::filesystem::copy(quenzo::testing::demo_notebook_dir(), dir.path() / "other",
                              std::filesystem::copy_options::recursive);
        // Makes the two copies tell apart by title: a window on "nb" starts as "Home - Demo", one
        // on "other" as "Notes - Other".
        dir.write("other/notebook.quenzo", "[Notebook]\nname=Other\nhome=Notes\n");
        nb = (dir.path() / "nb").string();
        other = (dir.path() / "other").string();
    }

    // Empty functions take out the hooks a test has set, which may refer to the fixture or to the
    // test's locals. The notebook list is a file that outlives the application, so without its
    // removal a default notebook written by one test would be opened by the next.
    void TearDown() override {
        set_main_window_factory({});
        set_notebook_prompt({});
        get_notebook_list().file()->remove();
    }

    // Runs the application on the words, and `body` once it runs; then
    // quits. Returns the run's exit status.
    int run(const std::vector<std::string>& words, const std::function<void(QuenzoGtkApplication&)>& body = {},
            bool standalone = false) {
        auto app = QuenzoGtkApplication::create(true, standalone);
        // An idle call runs once the main loop turns, after the command line in argv has been
        // handled. An assertion that fails in the body returns from the body alone, so quit() is
        // still reached and the run can't hang on it. Returning false makes the call a single one.
        sigc::connection idle = Glib::signal_idle().connect([&] {
            // Glib::RefPtr has no operator*, hence the way through operator->.
            if (body) body(*app.operator->());
            app->quit();
            return false;
        });
        std::vector<std::string> argv{"quenzo"};
        argv.insert(argv.end(), words.begin(), words.end());
        // The pointers lead into the strings of argv, so argv must not grow or change from here
        // until the run is over. The closing null is not counted: for {"--gui", nb} the count
        // passed to run() is 3.
        std::vector<char*> c_argv;
        for (auto& word : argv) c_argv.push_back(word.data());
        c_argv.push_back(nullptr);
        const int status = app->run(static_cast<int>(argv.size()), c_argv.data());
        // A run that ended by itself never got to the body.
        idle.disconnect();
        // Checked for each run made through this helper, so every test that uses it also proves
        // that windows are given up at the end, however the run ended.
        EXPECT_TRUE(app->main_windows().empty()) << "windows outlive the run";
        return status;
    }

    void record_windows() {
        // Must be called before the run, which asks the factory for its first window. A "-" stands
        // for an absent page or geometry: a plain start on "nb" is recorded as "new Demo - -".
        set_main_window_factory([this](const std::shared_ptr<Notebook>& notebook, const std::optional<Path>& page,
                                       const std::optional<std::string>& geometry) {
            events.push_back("new " + notebook->name() + " " + (page ? page->name() : "-") + " " +
                             geometry.value_or("-"));
            return std::make_unique<RecordingWindow>(notebook, events);
        });
    }

    TempDir dir;
    std::string nb, other;
    std::vector<std::string> events;
};

TEST_F(ApplicationTest, CommandLinesOpenOrPresentTheNotebooksWindow) {
    const int status = run({"--gui", nb}, [&](QuenzoGtkApplication& app) {
        ASSERT_EQ(app.main_windows().size(), 1u);
        // The same pointer is asked for its title after each later command line, which proves that
        // this window changed its page and was not replaced by a new one.
        ApplicationMainWindow* first = app.main_windows()[0];
        EXPECT_EQ(title(first), "Home - Demo");
        EXPECT_TRUE(first->toplevel().get_visible());

        // The same notebook: its window shows the page.
        EXPECT_EQ(app.run_commandline({"--gui", nb, "Home:Welcome"}), 0);
        ASSERT_EQ(app.main_windows().size(), 1u);
        EXPECT_EQ(title(first), "Home:Welcome - Demo");

        // A relative path is taken from the command line's own folder.
        EXPECT_EQ(app.run_commandline({"--gui", "./nb", "Notes"}, dir.str()), 0);
        // The count stays at one because "./nb", taken from the folder passed along, is the same
        // folder as nb.
        EXPECT_EQ(app.main_windows().size(), 1u);
        EXPECT_EQ(title(first), "Notes - Demo");

        // Absent words are dropped; another notebook gets its own window.
        EXPECT_EQ(app.run_commandline({"--gui", std::nullopt, other}), 0);
        // Windows are listed in the order they were opened, so the new one is at index 1. It shows
        // the home page of "other", as no page was given.
        ASSERT_EQ(app.main_windows().size(), 2u);
        EXPECT_EQ(title(app.main_windows()[1]), "Notes - Other");
    });
    EXPECT_EQ(status, 0);
}

TEST_F(ApplicationTest, FailuresArePrintedAndLeaveTheWindowsAlone) {
    run({"--gui", nb}, [&](QuenzoGtkApplication& app) {
        struct Case {
            std::vector<std::optional<std::string>> words;
            std::string err;
        };
        // The expected text is compared with everything printed to standard error, so an
        // additional message fails the case too. In the third case nb, Home and extra make three
        // arguments where two are allowed.
        const std::vector<Case> cases = {
            {{"--gui", dir.str() + "/nothing/here"}, "No such file or folder: " + dir.str() + "/nothing/here\n"},
            {{"--gui", "nothing-known-by-this-name"},
             "Could not find notebook: nothing-known-by-this-name\n\n"
             "Could not find the file or folder for this notebook\n"},
            {{"--gui", nb, "Home", "extra"}, "Command gui takes only 2 arguments\n"},
            {{"--nosuchoption"}, "quenzo: unrecognized option '--nosuchoption'\n"},
            {{"--server", "--gui", nb}, "Command servergui is not available yet\n"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.err);
            ::testing::internal::CaptureStderr();
            EXPECT_EQ(app.run_commandline(c.words), 1);
            EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
            // The first window is still there after each failure, and no failed command line has
            // added another.
            EXPECT_EQ(app.main_windows().size(), 1u);
        }
    });
}

TEST_F(ApplicationTest, ManualOpensLikeANotebookOrFailsClearly) {
    const char* saved = g_getenv("XDG_DATA_HOME");
    // Copied into a string, since the pointer from g_getenv may become invalid once the variable
    // is set anew.
    const std::string saved_data_home = saved ? saved : "";
    g_setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), TRUE);
    // The folders are worked out by set_basedirs(), so it has to follow each change of the
    // variable; otherwise the old data folders would stay in use.
    set_basedirs();
    if (data_dir("manual")) GTEST_SKIP() << "a manual is installed";

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run({"--manual"}), 1);
    // The text is searched for, not compared whole, so other output may surround it. The leading
    // line break demands that the message starts on a line of its own, after some earlier text.
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                  "\nThe user manual is not installed: none of the data folders has a \"manual\" folder\n"),
              std::string::npos);

    std::filesystem::create_directories(dir.path() / "data/quenzo");
    // The demo notebook plays the manual here, hence the title "Demo" below. The folder path is
    // what tells this window from one on the copy in "nb".
    std::filesystem::copy(quenzo::testing::demo_notebook_dir(), dir.path() / "data/quenzo/manual",
                          std::filesystem::copy_options::recursive);
    EXPECT_EQ(run({"--manual", "Home:Welcome"}, [&](QuenzoGtkApplication& app) {
                  ASSERT_EQ(app.main_windows().size(), 1u);
                  EXPECT_EQ(title(app.main_windows()[0]), "Home:Welcome - Demo");
                  EXPECT_EQ(app.main_windows()[0]->notebook()->folder()->path(),
                            (dir.path() / "data/quenzo/manual").string());
              }),
              0);
    g_setenv("XDG_DATA_HOME", saved_data_home.c_str(), TRUE);
    set_basedirs();
}

TEST_F(ApplicationTest, WindowGetsPageGeometryFullscreenAndAnIndexCheck) {
    record_windows();
    // The page and its anchor travel separately: the factory receives Home:Welcome without the
    // anchor, and the finished window is then told to open Home:Welcome#plans. Fullscreen and the
    // index check follow, in that order.
    run({"--gui", "--geometry", "300x200+5+5", "--fullscreen", nb, "Home:Welcome#plans"},
        [&](QuenzoGtkApplication& app) {
            // A fresh copy has no index yet: the window brings it up to date.
            EXPECT_EQ(events, (std::vector<std::string>{"new Demo Home:Welcome 300x200+5+5",
                                                        "open_page Home:Welcome#plans", "fullscreen",
                                                        "check_and_update_index update_only"}));
            events.clear();
            app.run_commandline({"--gui", "--fullscreen", nb});
            // The notebook already has its window and no page was named, so there is no second
            // "new", no "open_page" and no further index check.
            EXPECT_EQ(events, (std::vector<std::string>{"fullscreen"}));
        });
}

TEST_F(ApplicationTest, UpToDateIndexIsCheckedInTheBackground) {
    {
        // No application runs yet, so the test installs the index opener itself before it opens
        // the notebook. The block gives up this notebook before the application opens its own.
        install_index_opener();
        auto notebook = Notebook::new_from_dir(FilePath(nb));
        notebook->index()->check_and_update();
    }
    // Written while no window was open.
    dir.write("nb/Fresh.txt", "Content-Type: text/x-quenzo-wiki\n\nNew\n");
    record_windows();
    run({"--gui", nb}, [&](QuenzoGtkApplication& app) {
        // Unlike with a fresh copy, the window is not asked to check the index. As the recording
        // window would not index anything anyway, "Fresh" can only turn up through the
        // application's background check.
        EXPECT_EQ(events, (std::vector<std::string>{"new Demo - -"}));
        auto notebook = app.main_windows()[0]->notebook();
        auto indexed = [&] {
            // Looking up a page that the index doesn't know throws. The exception is turned into
            // false so that the condition can be polled until the page arrives.
            try {
                return notebook->pages()->lookup_by_pagename(Path("Fresh")).exists();
            } catch (const IndexNotFoundError&) {
                return false;
            }
        };
        // Shows that the check had not already finished while the window was being opened; without
        // this line a blocking check would pass the test as well.
        EXPECT_FALSE(indexed());
        EXPECT_TRUE(run_main_loop_until(indexed));
    });
}

TEST_F(ApplicationTest, ChooserStepsInWithoutANotebook) {
    // Counts over the whole test: 1 for the cancelled chooser, 2 for the chosen notebook, still 2
    // with a default, 3 with "--list", 4 once the default's folder is gone, and still 4 when the
    // missing notebook is named outright.
    int prompts = 0;
    NotebookInfoPtr choice;
    // Holds "choice" by reference, so giving it a value later changes what the next prompts
    // answer. While it is null, the prompt counts as cancelled.
    set_notebook_prompt([&] {
        ++prompts;
        return choice;
    });
    {
        // No notebook known: the chooser asks; cancelled, the run ends at
        // once with status 0.
        LogCapture capture;
        EXPECT_EQ(run({}), 0);
        EXPECT_EQ(prompts, 1);
        EXPECT_TRUE(capture.contains("NotebookDialog cancelled - exit"));
    }
    choice = std::make_shared<NotebookInfo>(other);
    run({}, [&](QuenzoGtkApplication& app) {
        EXPECT_EQ(prompts, 2);
        ASSERT_EQ(app.main_windows().size(), 1u);
        EXPECT_EQ(title(app.main_windows()[0]), "Notes - Other");
    });

    // A default notebook opens without asking, unless "--list" asks.
    NotebookInfoList list = get_notebook_list();
    list.set_default(nb);
    // The next run reads the list from its file, so the default has no effect until it is written.
    list.write();
    run({}, [&](QuenzoGtkApplication& app) {
        EXPECT_EQ(prompts, 2);
        EXPECT_EQ(title(app.main_windows()[0]), "Home - Demo");
    });
    run({"--list"}, [&](QuenzoGtkApplication& app) {
        EXPECT_EQ(prompts, 3);
        EXPECT_EQ(title(app.main_windows()[0]), "Notes - Other");
    });

    // A default whose folder is gone: the chooser instead of a failure.
    std::filesystem::remove_all(nb);
    run({}, [&](QuenzoGtkApplication& app) {
        EXPECT_EQ(prompts, 4);
        EXPECT_EQ(title(app.main_windows()[0]), "Notes - Other");
    });
    // Named on the command line, it fails: in a dialog, since a program
    // started from a desktop menu has no terminal to print to, and on
    // standard error.
    std::string shown;
    {
        // The driver has to be in place before the run: the error dialog appears inside run(),
        // which comes back only after the dialog is answered.
        gui::testing::DialogDriver driver({read_and_close_error(shown)});
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run({"--gui", nb}), 1);
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("No such file or folder: " + nb), std::string::npos);
        // Confirms that the dialog step was really taken, so the text checked below comes from a
        // dialog.
        EXPECT_TRUE(driver.done());
    }
    EXPECT_NE(shown.find(nb), std::string::npos) << shown;
    EXPECT_EQ(prompts, 4);
}

TEST_F(ApplicationTest, ClosedWindowsAreDroppedAndTheLastEndsTheRun) {
    run({"--gui", nb}, [&](QuenzoGtkApplication& app) {
        app.run_commandline({"--gui", other});
        ASSERT_EQ(app.main_windows().size(), 2u);
        // Hiding stands for closing. The window leaves the list in a later turn of the main loop,
        // so the test lets the loop run until one is left; "Other" then moves from index 1 to
        // index 0.
        app.main_windows()[0]->toplevel().hide();
        EXPECT_TRUE(run_main_loop_until([&] { return app.main_windows().size() == 1; }));
        EXPECT_EQ(title(app.main_windows()[0]), "Notes - Other");
    });
    // Without a body that quits: closing the last window ends the run.
    auto app = QuenzoGtkApplication::create(true, false);
    // Does not use run(), which quits by itself after the body and would hide whether the closed
    // window ended anything. If it did not, app->run() below would never return.
    sigc::connection idle = Glib::signal_idle().connect([&] {
        app->main_windows().at(0)->toplevel().hide();
        return false;
    });
    std::string program = "quenzo", gui = "--gui";
    // The application takes changeable char pointers, so the words are strings of their own and
    // not literals. The count of 3 leaves out the closing null.
    char* argv[] = {program.data(), gui.data(), nb.data(), nullptr};
    EXPECT_EQ(app->run(3, argv), 0);
    idle.disconnect();
}

TEST_F(ApplicationTest, WindowsThatOnlyHideStayToBePresentedAgain) {
    record_windows();
    run({"--gui", nb}, [&](QuenzoGtkApplication& app) {
        ASSERT_EQ(app.main_windows().size(), 1u);
        auto* window = dynamic_cast<RecordingWindow*>(app.main_windows()[0]);
        // Set before the hide, because the application asks hides_on_close() to decide whether the
        // window is dropped.
        window->hide_only = true;
        window->hide();
        // Held by a test hold, as by the tray icon: no window is visible.
        app.hold();
        // A hidden window is dropped from an idle call after the hide.
        quenzo::testing::run_pending_events();
        EXPECT_FALSE(app.main_windows().empty());
        ASSERT_EQ(app.main_windows().size(), 1u);

        EXPECT_EQ(app.run_commandline({"--gui", nb}), 0);
        ASSERT_EQ(app.main_windows().size(), 1u);
        EXPECT_EQ(app.main_windows()[0], window);
        EXPECT_TRUE(window->get_visible());
        // This is GTK's own list, separate from main_windows(). GTK keeps an application running
        // while it has windows there, so a window presented again must be in it.
        const std::vector<Gtk::Window*> listed = app.get_windows();
        EXPECT_NE(std::find(listed.begin(), listed.end(), window), listed.end());
        app.release();
    });
    // A single "new " event over the whole run: the second command line presented the old window
    // and didn't ask the factory for another.
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.starts_with("new "); }),
              1);
}

TEST_F(ApplicationTest, SigtermQuits) {
    LogCapture capture;
    const int status = run({"--gui", nb}, [&](QuenzoGtkApplication&) {
        std::raise(SIGTERM);
        // The log line is awaited in the main loop, before run()'s own quit. Without the wait the
        // run would end with status 0 even if the signal had done nothing.
        EXPECT_TRUE(run_main_loop_until([&] { return capture.contains("Got SIGTERM, quit"); }));
    });
    EXPECT_EQ(status, 0);
}

// The application with the program's own main windows and data folder:
// the manual, the side panes' preferences, links to other notebooks and
// SIGTERM, met as the user meets them.
class RealWindowsTest : public ApplicationTest {
protected:
    void SetUp() override {
        ApplicationTest::SetUp();
        // Saved before the next line replaces it. The base SetUp comes first, as it lays out the
        // notebooks, and the base TearDown later clears the window factory installed here.
        saved_executable = quenzo_executable();
        use_program_folder(quenzo::testing::source_dir());
        register_builtin_gui_plugins();
        install_main_window_factory();
        install_server_window();
    }
    void TearDown() override {
        // The data folder depends on the executable's path, so the path is put back before the
        // folders are worked out again.
        set_quenzo_executable(saved_executable);
        set_basedirs();
        ApplicationTest::TearDown();
    }

    // The program as if it lay in `folder`: its data folder is "data" there.
    static void use_program_folder(const std::filesystem::path& folder) {
        // Just a path is set; no file is created there.
        set_quenzo_executable((folder / "quenzo").string());
        set_basedirs();
    }

    // Throws for an index out of range or a window of another kind. The function returns a
    // reference, and gtest's ASSERT macros work only in functions that return void.
    static MainWindow& main_window(QuenzoGtkApplication& app, std::size_t i) {
        auto* adapter = dynamic_cast<ApplicationWindowAdapter*>(app.main_windows().at(i));
        if (!adapter) throw std::logic_error("not a main window of the program");
        return adapter->window();
    }

    // The page the manual's window shows; empty without such a window.
    std::string manual_page(QuenzoGtkApplication& app) {
        // The manual's window is recognised by its folder, not by its title or place in the list.
        // A window on the manual that has no page yet gives an empty name as well.
        const std::string manual = (quenzo::testing::source_dir() / "data/manual").string();
        for (std::size_t i = 0; i < app.main_windows().size(); ++i) {
            MainWindow& window = main_window(app, i);
            if (window.notebook()->folder()->path() == manual && window.page()) return window.page()->name();
        }
        return {};
    }

    // UIManager merges menus lazily, so pending changes are applied before the item is looked up;
    // otherwise the lookup could miss it. An unknown path, or one that is no menu item, fails the
    // assertion. The macros silence GTK's deprecation of UIManager.
    static void activate_menu_item(MainWindow& window, const std::string& path) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        window.uimanager->ensure_update();
        auto* item = dynamic_cast<Gtk::MenuItem*>(window.uimanager->get_widget(path));
        G_GNUC_END_IGNORE_DEPRECATIONS
        ASSERT_NE(item, nullptr) << path;
        item->activate();
    }

    // The target is the Gdk window the key event is addressed to: the toplevel's for shortcuts
    // such as F1, the text window for typing into a TextView.
    static void press(Gtk::Widget& widget, Glib::RefPtr<Gdk::Window> target, guint key) {
        quenzo::testing::send_key_press(widget, std::move(target), key);
    }

    // Searches depth first and returns null without a match. A button directly in the container
    // wins over a nested one met earlier, and after a nested match no further containers are
    // entered. The label is compared with its mnemonic underscore, as in "_Help". Internal
    // children such as popovers are not reached.
    static Gtk::Button* button_labelled(Gtk::Container& container, const std::string& label) {
        Gtk::Button* found = nullptr;
        for (Gtk::Widget* child : container.get_children()) {
            if (auto* button = dynamic_cast<Gtk::Button*>(child); button && button->get_label() == label) return button;
            if (auto* inner = dynamic_cast<Gtk::Container*>(child); inner && !found)
                found = button_labelled(*inner, label);
        }
        return found;
    }

    std::string saved_executable;
};

TEST_F(RealWindowsTest, HelpKeyMenuButtonsAndMoreOpenTheManualAtTheirPage) {
    run({"--gui", nb}, [&](QuenzoGtkApplication& app) {
        MainWindow& window = main_window(app, 0);
        press(window, window.get_window(), GDK_KEY_F1);
        ASSERT_EQ(app.main_windows().size(), 2u) << "F1 opened no manual";
        EXPECT_EQ(manual_page(app), "Start");
        EXPECT_EQ(main_window(app, 1).notebook()->name(), "User Manual");

        // The Help menu of the notebook's window shows its page in the same
        // manual window.
        activate_menu_item(window, "/menubar/help_menu/show_help_faq");
        EXPECT_EQ(manual_page(app), "FAQ");
        EXPECT_EQ(app.main_windows().size(), 2u);

        // A dialog's Help button.
        activate_menu_item(window, "/menubar/search_menu/show_search");
        // This dialog doesn't block: activating the menu item returns while it is open, so the
        // test can handle it directly. The preferences below need a driver, because there the
        // activation returns only after the dialog is answered.
        auto* search = gui::testing::find_shown<SearchDialog>();
        ASSERT_NE(search, nullptr);
        Gtk::Button* help = button_labelled(search->action_area(), "_Help");
        ASSERT_NE(help, nullptr);
        help->clicked();
        EXPECT_EQ(manual_page(app), "Help:Searching");
        search->response(Gtk::RESPONSE_DELETE_EVENT);

        // "_More" of a plugin in the preferences, while they are open.
        std::string shown_by_more;
        gui::testing::DialogDriver driver({[&] {
            auto* preferences = gui::testing::find_shown<PreferencesDialog>();
            ASSERT_NE(preferences, nullptr);
            preferences->plugins_tab().select_plugin("tags");
            preferences->plugins_tab().more_button().clicked();
            // Read while the preferences are still open, and checked once they are closed, which
            // shows that the manual didn't wait for the dialog.
            shown_by_more = manual_page(app);
            preferences->response(Gtk::RESPONSE_CANCEL);
        }});
        activate_menu_item(window, "/menubar/edit_menu/show_preferences");
        EXPECT_EQ(shown_by_more, "Plugins:Tags");
    });
}

TEST_F(RealWindowsTest, TheManualOpensReadOnlySoAStrayKeyChangesNothing) {
    // The manual lies in the program's (here: the build tree's) data
    // folder, which the user can often write.
    const auto start_file = quenzo::testing::source_dir() / "data/manual/Start.txt";
    // Opened in binary mode, so the comparison is one of exact bytes, line ends included.
    auto read_text = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string before = read_text(start_file);
    run({"--gui", nb}, [&](QuenzoGtkApplication& app) {
        MainWindow& window = main_window(app, 0);
        press(window, window.get_window(), GDK_KEY_F1);
        ASSERT_EQ(app.main_windows().size(), 2u) << "F1 opened no manual";
        MainWindow& manual = main_window(app, 1);
        ASSERT_EQ(manual_page(app), "Start");
        ASSERT_NE(manual.pageview(), nullptr);
        EXPECT_TRUE(manual.pageview()->readonly());

        gui::TextView& view = manual.pageview()->textview();
        view.grab_focus();
        // The keys cover typing a letter, breaking a line and deleting in both directions. The
        // focus was moved to the view first, so that a writable view would take them.
        for (guint key : {GDK_KEY_x, GDK_KEY_Return, GDK_KEY_BackSpace, GDK_KEY_Delete})
            press(view, view.get_window(Gtk::TEXT_WINDOW_TEXT), key);
        EXPECT_FALSE(manual.page()->modified());
    });
    // Compared after the run, since a changed page would be stored on the way out at the latest.
    // The check on modified() covers the page in memory, this one the file.
    EXPECT_EQ(read_text(start_file), before);
}

TEST_F(RealWindowsTest, AManualThatIsNotThereIsShownInADialog) {
    // The program's data folder without its manual.
    TempDir install;
    std::filesystem::create_directories(install.path() / "data");
    // Links everything but the manual into the new data folder, so the program finds the rest of
    // its data and lacks just this one part.
    for (const auto& entry : std::filesystem::directory_iterator(quenzo::testing::source_dir() / "data"))
        if (entry.path().filename() != "manual")
            std::filesystem::create_symlink(entry.path(), install.path() / "data" / entry.path().filename());
    use_program_folder(install.path());
    if (data_dir("manual")) GTEST_SKIP() << "a manual is installed for all users";

    run({"--gui", nb}, [&](QuenzoGtkApplication& app) {
        MainWindow& window = main_window(app, 0);
        std::string shown;
        // One step serves both drivers and writes to the same string, which is why the string is
        // cleared between them; otherwise the second check could pass on the first message.
        auto read_error = read_and_close_error(shown);
        {
            gui::testing::DialogDriver driver({read_error});
            press(window, window.get_window(), GDK_KEY_F1);
        }
        EXPECT_NE(shown.find("The user manual is not installed"), std::string::npos) << shown;
        EXPECT_EQ(app.main_windows().size(), 1u);

        // From a dialog's Help button the message comes on top of the dialog.
        shown.clear();
        activate_menu_item(window, "/menubar/search_menu/show_search");
        auto* search = gui::testing::find_shown<SearchDialog>();
        ASSERT_NE(search, nullptr);
        {
            gui::testing::DialogDriver driver({read_error});
            button_labelled(search->action_area(), "_Help")->clicked();
        }
        EXPECT_NE(shown.find("The user manual is not installed"), std::string::npos) << shown;
        search->response(Gtk::RESPONSE_DELETE_EVENT);
    });
}

TEST_F(RealWindowsTest, ANotebookLinkThatCannotBeOpenedSaysWhy) {
    dir.write("nb/Links.txt",
              "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n"
              "[[quenzo+file:///no/such/notebook?Page|elsewhere]]\n");
    run({"--gui", nb, "Links"}, [&](QuenzoGtkApplication& app) {
        MainWindow& window = main_window(app, 0);
        ASSERT_EQ(window.page()->name(), "Links");
        TextView& view = window.pageview()->textview();
        auto buffer = view.get_buffer();
        // The buffer shows the link by its label, so offset 3 lies inside "elsewhere", after
        // "els". Return acts on the link at the cursor.
        buffer->place_cursor(buffer->get_iter_at_offset(3));
        view.grab_focus();
        std::string shown;
        {
            gui::testing::DialogDriver driver({read_and_close_error(shown)});
            // Enter on a link follows it.
            press(view, view.get_window(Gtk::TEXT_WINDOW_TEXT), GDK_KEY_Return);
        }
        EXPECT_EQ(shown, "No such file or folder: /no/such/notebook");
        EXPECT_EQ(app.main_windows().size(), 1u);
    });
}

TEST_F(RealWindowsTest, SigtermEndsTheProgramWhileTheModalPreferencesAreOpen) {
    bool dialog_seen = false;
    const int status = run({"--gui", nb}, [&](QuenzoGtkApplication& app) {
        MainWindow& window = main_window(app, 0);
        TextView& view = window.pageview()->textview();
        view.grab_focus();
        for (guint key : {GDK_KEY_z, GDK_KEY_q, GDK_KEY_x}) press(view, view.get_window(Gtk::TEXT_WINDOW_TEXT), key);
        // The typed letters are not stored yet at this point, so finding "zqx" in the file after
        // the run proves that the exit stored them.
        ASSERT_TRUE(window.page()->modified());

        gui::testing::DialogDriver driver({[&] {
            // Records that the preferences were really up when the signal came. The step sends no
            // response, so it must be the signal that ends the dialog.
            dialog_seen = gui::testing::find_shown<PreferencesDialog>() != nullptr;
            std::raise(SIGTERM);
        }});
        // Returns once the dialog is gone: with the dialog still up, the
        // driver gives up on it after a while and fails the test.
        activate_menu_item(window, "/menubar/edit_menu/show_preferences");
        EXPECT_EQ(gui::testing::find_shown<PreferencesDialog>(), nullptr);
    });
    EXPECT_TRUE(dialog_seen);
    EXPECT_EQ(status, 0);
    // Typed before the signal, stored on the way out.
    EXPECT_NE(dir.read("nb/Home.txt").find("zqx"), std::string::npos) << dir.read("nb/Home.txt");
}

TEST_F(RealWindowsTest, SidePanePreferencesOpenThePluginsPreferences) {
    run({"--gui", nb}, [&](QuenzoGtkApplication& app) {
        MainWindow& window = main_window(app, 0);
        // The page index of the first start; its title in the pane's top bar.
        WindowSidePaneWidget* index = nullptr;
        Gtk::EventBox* title = nullptr;
        // A std::function, since the lambda calls itself. It walks the whole widget tree and notes
        // two widgets: the pane widget with the plugin key "pageindex", and the event box around
        // the label "Inde_x", whose underscore marks the mnemonic.
        std::function<void(Gtk::Widget&)> visit = [&](Gtk::Widget& widget) {
            if (auto* pane_widget = dynamic_cast<WindowSidePaneWidget*>(&widget);
                pane_widget && pane_widget->plugin_key() == std::optional<std::string>("pageindex"))
                index = pane_widget;
            // Just a mapped box counts: it is on the screen and has the Gdk window that the click
            // below needs.
            if (auto* box = dynamic_cast<Gtk::EventBox*>(&widget); box && box->get_mapped())
                if (auto* label = dynamic_cast<Gtk::Label*>(box->get_child()); label && label->get_label() == "Inde_x")
                    title = box;
            if (auto* container = dynamic_cast<Gtk::Container*>(&widget))
                for (Gtk::Widget* child : container->get_children()) visit(*child);
        };
        visit(window);
        ASSERT_NE(index, nullptr);
        ASSERT_NE(title, nullptr);

        // A right click on the title opens the popover with "Preferences...".
        GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
        // gdk_event_free() drops a reference to the event's window, so the event is given one of
        // its own. Without it the title's window would lose a reference it still needs.
        event->button.window = GDK_WINDOW(g_object_ref(title->get_window()->gobj()));
        event->button.button = 3;
        event->button.x = event->button.y = 2;
        // An event made by hand carries no device, and GTK's handling of a button press may ask
        // for it.
        gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
        EXPECT_TRUE(gtk_widget_event(GTK_WIDGET(title->gobj()), event));
        gdk_event_free(event);
        // Popovers are internal children of their window.
        std::pair<Gtk::Popover*, Gtk::Widget*> search(nullptr, title);
        // gtk_container_forall also visits internal children, which get_children() leaves out. The
        // C callback can't capture anything, so the pair carries the title in and the popover out.
        // The popover is recognised by the widget it points to, as the window may have others.
        gtk_container_forall(
            GTK_CONTAINER(window.gobj()),
            [](GtkWidget* child, gpointer data) {
                auto& [found, relative_to] = *static_cast<std::pair<Gtk::Popover*, Gtk::Widget*>*>(data);
                if (GTK_IS_POPOVER(child) && gtk_popover_get_relative_to(GTK_POPOVER(child)) == relative_to->gobj())
                    found = Glib::wrap(GTK_POPOVER(child));
            },
            &search);
        Gtk::Popover* popover = search.first;
        ASSERT_NE(popover, nullptr) << "no popover";
        Gtk::Button* preferences_item = button_labelled(*popover, "Preferences...");
        ASSERT_NE(preferences_item, nullptr);

        std::string tab;
        std::optional<std::string> plugin;
        // Tab and plugin are copied out inside the step, before the cancel, because clicked()
        // below returns only after the dialog has been answered.
        gui::testing::DialogDriver driver({[&] {
            auto* preferences = gui::testing::find_shown<PreferencesDialog>();
            ASSERT_NE(preferences, nullptr) << "no preferences";
            tab = preferences->current_tab();
            plugin = preferences->plugins_tab().selected_key();
            preferences->response(Gtk::RESPONSE_CANCEL);
        }});
        preferences_item->clicked();
        EXPECT_EQ(tab, "Plugins");
        EXPECT_EQ(plugin, std::optional<std::string>("pageindex"));
    });
}

TEST_F(RealWindowsTest, ServerWindowListsNotebooksByTheirNames) {
    run({"--gui", nb}, [&](QuenzoGtkApplication& app) {
        // The folder is "nb"; the notebook calls itself "Demo".
        ASSERT_EQ(app.run_commandline({"--server", "--gui", nb}), 0);
        auto* server = gui::testing::find_shown<ServerWindow>();
        ASSERT_NE(server, nullptr);
        EXPECT_EQ(server->notebook_combo().get_active_text(), "Demo");
        // The application doesn't list this window among its main windows, so the test closes it
        // itself.
        server->hide();
    });
}

TEST(EditorDisplayTest, TheGlChoiceStaysWithTheEditor) {
    // Programs the editor starts must not inherit the editor's choice; a
    // choice of the user's stays as it was.
    const char* saved = g_getenv("GDK_GL");
    const std::string saved_value = saved ? saved : "";
    g_unsetenv("GDK_GL");
    EXPECT_TRUE(open_editor_display());
    // The variable was unset before the call and must be unset again after it, whatever was chosen
    // while the display was opened.
    EXPECT_EQ(g_getenv("GDK_GL"), nullptr);
    g_setenv("GDK_GL", "always", TRUE);
    EXPECT_TRUE(open_editor_display());
    EXPECT_STREQ(g_getenv("GDK_GL"), "always");
    // An unset variable is restored by unsetting it, since setting it to an empty string would not
    // be the same.
    if (saved)
        g_setenv("GDK_GL", saved_value.c_str(), TRUE);
    else
        g_unsetenv("GDK_GL");
}

// Puts a small script in the place of the program, so that a start of a new process leaves a
// record of its arguments and opens no window.
class StandaloneTest : public ApplicationTest {
protected:
    void SetUp() override {
        ApplicationTest::SetUp();
        saved_executable = quenzo_executable();
        saved_level = log_level();
        calls = (dir.path() / "calls").string();
        // The script appends each argument on a line of its own and then a line "--": a call with
        // --manual and --standalone adds "--manual", "--standalone" and "--". The closing line
        // tells when a call has been written completely.
        auto script = dir.write("fake-quenzo", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                                                   calls + "'\necho -- >> '" + calls + "'\n");
        // Without the right to execute it, the script could not be started as a program.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        set_quenzo_executable(script.string());
    }
    void TearDown() override {
        set_quenzo_executable(saved_executable);
        set_log_level(saved_level);
        ApplicationTest::TearDown();
    }

    std::string calls;
    std::string saved_executable;
    LogLevel saved_level = LogLevel::Warning;
};

TEST_F(StandaloneTest, CommandOfANewProcess) {
    struct Case {
        std::vector<std::optional<std::string>> words;
        LogLevel level;
        std::vector<std::string> tail;
    };
    // Absent words are dropped, and --standalone is added unless it is already among the words, as
    // in the third case. The log level comes last: nothing for Warning, -V for Info, -D for Debug.
    const std::vector<Case> cases = {
        {{"--gui", "file:///nb", std::nullopt}, LogLevel::Warning, {"--gui", "file:///nb", "--standalone"}},
        {{"--gui", "file:///nb", "Page"}, LogLevel::Info, {"--gui", "file:///nb", "Page", "--standalone", "-V"}},
        {{"--manual", "--standalone"}, LogLevel::Debug, {"--manual", "--standalone", "-D"}},
    };
    for (const Case& c : cases) {
        // Set before the command is built, since the level in force at that moment decides the
        // last word.
        set_log_level(c.level);
        std::vector<std::string> expected{quenzo_executable()};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(QuenzoGtkApplication::standalone_command(c.words), expected);
    }
}

TEST_F(StandaloneTest, OtherNotebooksAndTheManualOpenInNewProcesses) {
    // Counts finished calls by their closing "--" line and gives 0 until the script has created
    // the file. The line breaks on both sides keep words such as "--gui" from being counted.
    auto finished_calls = [&] {
        if (!std::filesystem::exists(calls)) return std::size_t(0);
        const std::string text = dir.read("calls");
        std::size_t n = 0;
        for (auto at = text.find("\n--\n"); at != std::string::npos; at = text.find("\n--\n", at + 1)) ++n;
        return n;
    };
    // Standalone mode is given twice: as a word on the command line and, by the last argument of
    // run(), to create().
    run({"--gui", "--standalone", nb}, [&](QuenzoGtkApplication& app) {
        EXPECT_TRUE(app.standalone());
        // Raised once the application is up, which is why both recorded calls end with -V.
        set_log_level(LogLevel::Info);
        app.open_notebook(*app.main_windows()[0]->notebook(), Path("Home:Welcome"));
        // The first process must be done before the second starts, as both append to one file and
        // their lines could mix.
        EXPECT_TRUE(run_main_loop_until([&] { return finished_calls() >= 1; }));
        app.open_manual();
        EXPECT_TRUE(run_main_loop_until([&] { return finished_calls() >= 2; }));
        // Both requests went to other processes, so this one still has just its first window.
        EXPECT_EQ(app.main_windows().size(), 1u);
    }, true);
    const std::string uri = "file://" + nb;
    EXPECT_EQ(dir.read("calls"),
              "--gui\n" + uri + "\nHome:Welcome\n--standalone\n-V\n--\n--manual\n--standalone\n-V\n--\n");
}

}  // namespace
}  // namespace quenzo::gui
