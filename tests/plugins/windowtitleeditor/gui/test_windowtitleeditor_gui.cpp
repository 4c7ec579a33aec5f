// Window titles while the plugin is enabled: the main window follows the
// format and page changes, new page windows take the template, a failing
// title falls back to the custom format, and disabling gives the windows
// their own titles back.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <string>

#include "base/log.h"
#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/mainwindow/pagewindow.h"
#include "notebook/notebook.h"
#include "notebook/page.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "pluginframework/manager.h"
#include "plugins/windowtitleeditor/gui/windowtitleeditor_gui.h"

namespace quenzo {
namespace {

using quenzo::testing::run_pending_events;

// Opens a main window on page A, loads the plugin and reads window titles back while preferences,
// pages and windows change. A changed preference reaches the main window at once, whereas a page
// window takes its title when it is made and keeps it. After opening a page or making a window the
// tests run the pending events before they read a title. SetUp puts the preferences back to their
// defaults, because they may carry over from an earlier test.
class WindowTitleGuiTest : public quenzo::testing::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        register_builtin_gui_plugins();
        // The heading differs from the page name, so a title shows which of the two a format uses:
        // "Bee Title" or "B".
        write_page("B", "====== Bee Title ======\ntext\n");
        make_window(Path("A"));
        // Loaded after the window was made, so the plugin has to take over a window that is
        // already open.
        PluginManager().load_plugin(WINDOWTITLEEDITOR_PLUGIN_KEY);
        // The defaults, whatever an earlier test left.
        for (const PreferenceRow& row : PluginRegistry::builtin().get(WINDOWTITLEEDITOR_PLUGIN_KEY).preferences)
            preferences().set(row.key, row.default_value);
        run_pending_events();
    }
    void TearDown() override {
        // A test may have removed the plugin itself. Otherwise it goes first, while the main
        // window still exists.
        if (PluginManager().contains(WINDOWTITLEEDITOR_PLUGIN_KEY)) PluginManager().remove_plugin(WINDOWTITLEEDITOR_PLUGIN_KEY);
        MainWindowFixture::TearDown();
    }
    static ConfigDict& preferences() { return PluginManager()[WINDOWTITLEEDITOR_PLUGIN_KEY].preferences(); }
    std::string title() const { return window->get_title().raw(); }
    std::string source(const std::string& name) { return notebook->get_page(Path(name))->source_file()->path(); }
    gui::PageWindow& page_window(const std::string& name) {
        gui::PageWindow& made = gui::PageWindow::create(notebook, Path(name), window->navigation());
        run_pending_events();
        return made;
    }
};

TEST_F(WindowTitleGuiTest, MainWindowFollowsFormatAndPage) {
    EXPECT_EQ(title(), "A - Demo (" + source("A") + ")");
    window->open_page(Path("B"));
    run_pending_events();
    EXPECT_EQ(title(), "Bee Title - Demo (" + source("B") + ")");
    preferences().set("format", Value("quenzo_seventyfour"));
    // No events are run between setting the preference and reading the title: the change takes
    // effect directly.
    EXPECT_EQ(title(), "B - Demo");
    preferences().set("format", Value("custom"));
    preferences().set("custom_format", Value("[$page] $nosuch"));
    // A known variable is replaced, and an unknown one stays as written instead of failing.
    EXPECT_EQ(title(), "[B] $nosuch");
}

TEST_F(WindowTitleGuiTest, NewPageWindowsTakeTheTemplate) {
    preferences().set("format", Value("quenzo_sixties"));
    gui::PageWindow& first = page_window("B");
    EXPECT_EQ(first.get_title(), "Demo - Quenzo");
    // Open page windows keep their titles.
    preferences().set("format", Value("quenzo_seventyfour"));
    EXPECT_EQ(first.get_title(), "Demo - Quenzo");
    // The same preference change that left the first window alone decides the title of a window
    // made after it.
    EXPECT_EQ(page_window("C").get_title(), "C - Demo");
}

TEST_F(WindowTitleGuiTest, AFailingTitleFallsBackToTheCustomFormat) {
    preferences().set("format", Value("quenzo_sixties"));
    auto& extension = find_extension<WindowTitleEditorExtension>(*window);
    // Set on the maker directly, past the preferences, which still say "quenzo_sixties". The
    // update then meets a format it cannot use.
    extension.maker().set_format("lost");
    LogCapture capture;
    extension.update_window_title();
    EXPECT_EQ(title(), "Plugin error - check debug log! - Quenzo");
    EXPECT_EQ(preferences().get("format"), Value("custom"));
    EXPECT_TRUE(capture.contains("while trying to make_title using format \"lost\", resetting preference to custom",
                                 LogLevel::Warning));
    // The first update showed the error and reset the preference; the second one uses the custom
    // format, whose default gives the same title as the default format.
    extension.update_window_title();
    EXPECT_EQ(title(), "A - Demo (" + source("A") + ")");
}

TEST_F(WindowTitleGuiTest, DisablingGivesTheWindowsTheirOwnTitles) {
    preferences().set("format", Value("quenzo_sixties"));
    // Makes sure the plugin's title is in place, so that the next title really comes from the
    // removal.
    ASSERT_EQ(title(), "Demo - Quenzo");
    PluginManager().remove_plugin(WINDOWTITLEEDITOR_PLUGIN_KEY);
    EXPECT_EQ(title(), "A - Demo");
    EXPECT_EQ(page_window("B").get_title(), "B");
    window->open_page(Path("C"));
    run_pending_events();
    EXPECT_EQ(title(), "C - Demo");
}

TEST_F(WindowTitleGuiTest, TheLastWindowDecidesAndItsClosingLeavesNoDanglingTitler) {
    auto other = std::make_unique<gui::MainWindow>(notebook, Path("C"));
    run_pending_events();
    EXPECT_EQ(other->get_title().raw(), "C - Demo (" + source("C") + ")");
    EXPECT_EQ(page_window("B").get_title(), "Bee Title - Demo (" + source("B") + ")");
    // The window made last goes with its extension, without teardown:
    // page windows made afterwards keep their own titles.
    other.reset();
    run_pending_events();
    // The plugin is still loaded and still titles the first window, as the next line shows, but
    // the template for page windows went with the second one.
    EXPECT_EQ(page_window("C").get_title(), "C");
    EXPECT_EQ(title(), "A - Demo (" + source("A") + ")");
}

}  // namespace
}  // namespace quenzo
