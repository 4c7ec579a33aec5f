// Page reports of main windows: access and leave as pages change, leave
// when the window closes or the plugin is disabled, nothing from page
// windows.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/mainwindow/pagewindow.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "pluginframework/manager.h"
#include "plugins/zeitgeist_logger/fake_zeitgeist.h"
#include "plugins/zeitgeist_logger/gui/zeitgeist_logger_gui.h"

namespace quenzo {
namespace {

using quenzo::testing::run_pending_events;

// "access A" for each event.
struct RecordingClient : ZeitgeistClient {
    // Holds a reference, so the vector must outlive the client.
    explicit RecordingClient(std::vector<std::string>& reports) : reports(reports) {}
    void register_data_source(const ZeitgeistDataSource&) override {}
    void insert_event(const ZeitgeistEvent& event) override {
        const std::string& type = event.interpretation;
        const std::string word = type == zeitgeist::ACCESS_EVENT   ? "access"
                                 : type == zeitgeist::LEAVE_EVENT  ? "leave"
                                 : type == zeitgeist::MODIFY_EVENT ? "modify"
                                                                   : "delete";
        // Keeps what follows the last space: "Wiki page: A" gives "A". Without a space rfind
        // returns npos, and adding 1 wraps to 0, so the whole text is kept.
        const std::string& text = event.subjects.at(0).text;
        reports.push_back(word + " " + text.substr(text.rfind(' ') + 1));
    }
    std::vector<std::string>& reports;
};

class ZeitgeistGuiTest : public quenzo::testing::MainWindowFixture {
protected:
    // The plugin is registered before the scoped client is made, because that client's constructor
    // amends the registered descriptor.
    void SetUp() override {
        MainWindowFixture::SetUp();
        register_builtin_gui_plugins();
        client_ = std::make_unique<quenzo::testing::ScopedZeitgeistClient>(
            [this] { return std::make_unique<RecordingClient>(reports); });
    }
    // A test may have removed the plugin itself, hence the check. Removing it can still add a
    // "leave" to reports, which is alive until the fixture is destroyed.
    void TearDown() override {
        if (PluginManager().contains(ZEITGEIST_PLUGIN_KEY)) PluginManager().remove_plugin(ZEITGEIST_PLUGIN_KEY);
        client_.reset();
        MainWindowFixture::TearDown();
    }
    std::vector<std::string> reports;
    std::unique_ptr<quenzo::testing::ScopedZeitgeistClient> client_;
};

// The plugin is loaded before any window exists, so it has to pick up a window made later.
TEST_F(ZeitgeistGuiTest, PagesShownAndLeftUntilTheWindowCloses) {
    PluginManager().load_plugin(ZEITGEIST_PLUGIN_KEY);
    make_window(Path("A"));
    window->open_page(Path("C"));
    run_pending_events();
    // A page window reports nothing.
    gui::PageWindow::create(notebook, Path("Home"), window->navigation());
    run_pending_events();
    for (gui::PageWindow* page_window : gui::PageWindow::page_windows()) page_window->hide();
    run_pending_events();
    // Closing the window must report "leave C" by itself, as no events are run afterwards. The
    // whole list is compared, so a report from the page window for Home would show up as an extra
    // entry.
    window.reset();
    EXPECT_EQ(reports, (std::vector<std::string>{"access A", "leave A", "access C", "leave C"}));
}

// The reverse order: the window already shows A when the plugin loads, and "access A" must come
// without a page change.
TEST_F(ZeitgeistGuiTest, AWindowOpenAlreadyAndDisablingThePlugin) {
    make_window(Path("A"));
    PluginManager().load_plugin(ZEITGEIST_PLUGIN_KEY);
    run_pending_events();
    EXPECT_EQ(reports, (std::vector<std::string>{"access A"}));
    // The "leave A" is expected as soon as the call returns, before the main loop runs again.
    PluginManager().remove_plugin(ZEITGEIST_PLUGIN_KEY);
    EXPECT_EQ(reports, (std::vector<std::string>{"access A", "leave A"}));
    // With the plugin gone a page change adds nothing, so the count stays at 2.
    window->open_page(Path("C"));
    run_pending_events();
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(ZeitgeistGuiTest, SavingTheShownPageReportsAModify) {
    PluginManager().load_plugin(ZEITGEIST_PLUGIN_KEY);
    make_window(Path("A"));
    // Changes the buffer first, so that there is something to save.
    window->pageview()->textbuffer()->insert_at_cursor("more ");
    ASSERT_TRUE(window->save_page_changes());
    run_pending_events();
    EXPECT_EQ(reports, (std::vector<std::string>{"access A", "modify A"}));
}

}  // namespace
}  // namespace quenzo
