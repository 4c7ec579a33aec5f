// Printing to the browser from a page view and from the task list window;
// a stand-in opener records the URL instead of starting a browser.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <string>
#include <vector>

#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/mainwindow/private_config.h"
#include "newfs/local.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "pluginframework/manager.h"
#include "plugins/printtobrowser/gui/printtobrowser_gui.h"
#include "plugins/printtobrowser/printtobrowser.h"
#include "plugins/tasklist/gui/tasklistextension.h"

namespace quenzo {
namespace {

using quenzo::testing::run_pending_events;

// Drives the print-to-browser plugin from a live main window, once through the page view's action
// and once through the task list window's. SetUp writes a page with three tasks and installs an
// opener that appends each URL and parent widget to two vectors. The tests fire an action, compare
// those vectors with the output file's path, then read the file back to check its content. Each
// test loads the plugins it needs, and TearDown unloads whichever are present.
class PrintToBrowserGuiTest : public quenzo::testing::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        write_page("Projects", "[ ] TODO write report @work\n\t[ ] outline the report\n[ ] buy milk @home\n");
        register_builtin_gui_plugins();
        gui::set_print_url_opener([this](Gtk::Widget* parent, const std::string& url) {
            opened.push_back(url);
            parents.push_back(parent);
        });
    }
    // The opener captures this, so it is replaced by an empty one before the fixture goes away.
    // The page test never loads the task list plugin, which is why each key is looked up before it
    // is removed.
    void TearDown() override {
        MainWindowFixture::TearDown();
        gui::set_print_url_opener({});
        for (const char* key : {PRINTTOBROWSER_PLUGIN_KEY, "tasklist"})
            if (PluginManager().contains(key)) PluginManager().remove_plugin(key);
    }
    std::string printed() const { return print_output_file()->read(); }
    std::string url() const { return "file://" + print_output_file()->path(); }

    quenzo::testing::PrivateConfigFolder config;
    std::vector<std::string> opened;
    std::vector<Gtk::Widget*> parents;
};

TEST_F(PrintToBrowserGuiTest, CtrlPOnAPageOpensTheFileAndTheNextPrintReplacesIt) {
    make_window(Path("A"));
    PluginManager().load_plugin(PRINTTOBROWSER_PLUGIN_KEY);
    run_pending_events();
    auto& extension = find_extension<gui::PrintToBrowserPageViewExtension>(*window->pageview());
    EXPECT_EQ(get_bound_action(extension, "print_to_browser").declaration().accelerator(), "<Primary>P");
    get_action(extension, "print_to_browser").call();
    EXPECT_EQ(opened, std::vector<std::string>{url()});
    EXPECT_EQ(parents, std::vector<Gtk::Widget*>{window->pageview()});
    EXPECT_NE(printed().find("Page A"), std::string::npos);

    window->open_page(Path("C"));
    run_pending_events();
    // The extension found while page A was open is used again: it belongs to the page view, not to
    // a page, and prints whatever page is open at the time of the call.
    get_action(extension, "print_to_browser").call();
    EXPECT_EQ(opened, (std::vector<std::string>{url(), url()}));
    EXPECT_NE(printed().find("Page C"), std::string::npos);
    // Page A's text being gone shows that the file was overwritten rather than appended to.
    EXPECT_EQ(printed().find("Page A"), std::string::npos);
}

TEST_F(PrintToBrowserGuiTest, TaskListPrintsTheRowsItShows) {
    PluginManager().load_plugin("tasklist");
    PluginManager().load_plugin(PRINTTOBROWSER_PLUGIN_KEY);
    // The plugins are loaded before the window exists, the reverse of the page test, so the
    // extensions must also be in place on a window made later.
    make_window(Path("A"));
    auto& tasklist = find_extension<gui::TaskListNotebookViewExtension>(*window->pageview());
    get_action(tasklist, "show_task_list").call();
    // The rows are read on a thread.
    quenzo::testing::run_main_loop_until([&] { return tasklist.window() && !tasklist.window()->reloading(); });
    gui::TaskListWindow& tasks = *tasklist.window();
    auto& extension = find_extension<gui::PrintTaskListWindowExtension>(tasks);
    EXPECT_EQ(get_bound_action(extension, "print_tasklist").declaration().tooltip(), "Print tasklist to browser");

    // "report" matches the first task and its subtask but not "buy milk", so the printed table
    // must follow the filter and not the full task list.
    tasks.tasklisttreeview->set_filter("report");
    run_pending_events();
    get_action(extension, "print_tasklist").call();
    EXPECT_EQ(opened, std::vector<std::string>{url()});
    // The parent handed to the opener is the window the action was called from, here the task list
    // and not the page view.
    EXPECT_EQ(parents, std::vector<Gtk::Widget*>{&tasks});
    const std::string html = printed();
    EXPECT_NE(html.find("write report"), std::string::npos) << html;
    EXPECT_NE(html.find("outline the report"), std::string::npos) << html;
    EXPECT_EQ(html.find("buy milk"), std::string::npos) << html;
    tasks.hide();
    run_pending_events();
}

}  // namespace
}  // namespace quenzo
