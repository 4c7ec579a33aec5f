// The tool bar plugin in a main window and the task list window: shown
// with or without header bars, placed at a side, styled and sized, the
// formatting tools in the toolbar or the edit bar (both ways), and the
// window's default back when the plugin goes.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "config/manager.h"
#include "gui/actions.h"
#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/mainwindow/pagewindow.h"
#include "gui/mainwindow/private_config.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "pluginframework/manager.h"
#include "plugins/tasklist/gui/tasklistextension.h"
#include "plugins/toolbar/gui/toolbar_gui.h"
#include "plugins/toolbar/toolbar.h"

namespace quenzo {
namespace {

using quenzo::testing::run_pending_events;

// Changes the tool bar plugin's preferences at run time and reads the result back from the GTK
// widgets of live windows. A test calls start(), which stores the header bar choice, builds the
// main window and then loads the plugin, so the plugin has to take hold of a window that already
// exists. The preferences it returns drive the rest, and toolbar(), orientation() and
// show_edit_bar() read what came of them. Tests that move or restyle the bar end with the starting
// values, so that these do not carry over.
class ToolBarTest : public quenzo::testing::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        register_builtin_gui_plugins();
        preferences_file = ConfigManager().preferences();
        interface = preferences_file->section("GtkInterface");
        interface->setdefault("show_headerbar", true);
    }
    void TearDown() override {
        // Runs also after a test that removed the plugin itself, and the task list's removal after
        // tests that did not load it, so both calls have to cope with a plugin that is not loaded.
        // The tool bar plugin goes while the window may still exist.
        PluginManager().remove_plugin(TOOLBAR_PLUGIN_KEY);
        MainWindowFixture::TearDown();
        PluginManager().remove_plugin("tasklist");
    }
    // A main window, with header bar or not, and the plugin.
    ConfigDict& start(bool headerbar) {
        // Set before make_window(), so that the window is built with this choice and not changed
        // to it later.
        interface->set("show_headerbar", headerbar);
        make_window();
        ConfigDict& preferences = PluginManager().load_plugin(TOOLBAR_PLUGIN_KEY).preferences();
        run_pending_events();
        return preferences;
    }
    Gtk::Toolbar& toolbar() { return window->toolbar(); }
    bool show_edit_bar() { return window->pageview()->preferences().get("show_edit_bar").truthy(); }
    // Read through the C interface, which gives the same enum that the case tables hold.
    GtkOrientation orientation() { return gtk_orientable_get_orientation(GTK_ORIENTABLE(toolbar().gobj())); }

    // Constructed with the fixture, so it is in place before SetUp() asks for the preferences, and
    // it goes after TearDown().
    quenzo::testing::PrivateConfigFolder config;
    // Held, so that the section's changes reach the file that windows read.
    std::shared_ptr<SectionedConfigDict> preferences_file;
    std::shared_ptr<ConfigDict> interface;
};

TEST_F(ToolBarTest, ShownEvenWithAHeaderBarAndPlacedAtTheChosenSide) {
    ConfigDict& preferences = start(true);
    ASSERT_NE(window->headerbar(), nullptr);
    EXPECT_TRUE(toolbar().get_visible()) << "with header bars too";
    EXPECT_NE(toolbar().get_parent(), nullptr);
    EXPECT_EQ(orientation(), GTK_ORIENTATION_HORIZONTAL);
    EXPECT_EQ(toolbar().get_toolbar_style(), Gtk::TOOLBAR_ICONS);
    EXPECT_EQ(toolbar().get_icon_size(), Gtk::ICON_SIZE_SMALL_TOOLBAR);

    struct Case {
        const char* position;
        GtkOrientation orientation;
    } cases[] = {{"left", GTK_ORIENTATION_VERTICAL},
                 {"right", GTK_ORIENTATION_VERTICAL},
                 {"bottom", GTK_ORIENTATION_HORIZONTAL},
                 {"top", GTK_ORIENTATION_HORIZONTAL}};
    // The order makes every step a change from the one before: left to right keeps the bar
    // vertical but moves it from the row's start to its end, and right to bottom turns it. The
    // last step leaves it at the top, where it began.
    for (const Case& c : cases) {
        preferences.set("position", Value(c.position));
        EXPECT_EQ(orientation(), c.orientation) << c.position;
        EXPECT_TRUE(toolbar().get_visible()) << c.position;
        ASSERT_NE(toolbar().get_parent(), nullptr) << c.position;
        // The cast gives null for a parent that is not a box, and the assertion stops the test
        // before the row is used.
        auto* row = dynamic_cast<Gtk::Box*>(toolbar().get_parent());
        ASSERT_NE(row, nullptr);
        // A side bar sits in the horizontal row beside the panes, at its
        // start on the left and its end on the right.
        const auto children = row->get_children();
        if (std::string(c.position) == "left") {
            EXPECT_EQ(children.front(), &toolbar());
        }
        if (std::string(c.position) == "right") {
            EXPECT_EQ(children.back(), &toolbar());
        }
        // The box runs across the bar: for "left" the bar is vertical and its box horizontal, for
        // "top" the other way round.
        EXPECT_EQ(row->get_orientation(),
                  c.orientation == GTK_ORIENTATION_VERTICAL ? Gtk::ORIENTATION_HORIZONTAL : Gtk::ORIENTATION_VERTICAL)
            << c.position;
    }

    preferences.set("show_toolbar", Value(false));
    EXPECT_FALSE(toolbar().get_visible());
    preferences.set("show_toolbar", Value(true));
    EXPECT_TRUE(toolbar().get_visible());
}

TEST_F(ToolBarTest, PageWindowsGetTheirToolbarToo) {
    ConfigDict& preferences = start(true);
    // Set before the page window opens, so the new window has to pick up the current position when
    // it is made.
    preferences.set("position", Value("bottom"));
    window->open_new_window(Path("A"), std::nullopt, false);
    run_pending_events();
    auto windows = gui::PageWindow::page_windows();
    ASSERT_EQ(windows.size(), 1u);
    Gtk::Toolbar& page_toolbar = windows.front()->toolbar();
    EXPECT_TRUE(page_toolbar.get_visible()) << "also with a header bar";
    auto* column = dynamic_cast<Gtk::Box*>(page_toolbar.get_parent());
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->get_children().back(), &page_toolbar) << "at the bottom";
    preferences.set("position", Value("top"));
}

TEST_F(ToolBarTest, FormattingToolsSitInTheToolbarOrTheEditBar) {
    ConfigDict& preferences = start(false);
    EXPECT_FALSE(show_edit_bar()) << "formatting in the toolbar by default";
    // The exact number of tools is left open; the test needs it just as a mark, fewer without the
    // formatting tools and the same again once they are back.
    const auto with_formatting = toolbar().get_children().size();

    preferences.set("include_formatting", Value(false));
    EXPECT_TRUE(show_edit_bar());
    EXPECT_LT(toolbar().get_children().size(), with_formatting);

    // The other way round: the page view's preference moves the tools.
    window->pageview()->preferences().set("show_edit_bar", Value(false));
    // The two preferences are opposites and follow each other: show_edit_bar false means
    // include_formatting true, and setting either one changes the other.
    EXPECT_TRUE(preferences.get("include_formatting").truthy());
    EXPECT_EQ(toolbar().get_children().size(), with_formatting);
    window->pageview()->preferences().set("show_edit_bar", Value(true));
    EXPECT_FALSE(preferences.get("include_formatting").truthy());
    preferences.set("include_formatting", Value(true));
}

TEST_F(ToolBarTest, StyleAndSizeReachTheTaskListWindowToo) {
    ConfigDict& preferences = start(false);
    PluginManager().load_plugin("tasklist");
    run_pending_events();
    // The task list window is made by its action, so window() is asked for it after the
    // activation.
    get_action(find_extension<gui::TaskListNotebookViewExtension>(*window->pageview()), "show_task_list").activate();
    run_pending_events();
    gui::TaskListWindow* tasks = find_extension<gui::TaskListNotebookViewExtension>(*window->pageview()).window();
    ASSERT_NE(tasks, nullptr);
    ASSERT_NE(tasks->_toolbar, nullptr);
    EXPECT_EQ(tasks->_toolbar->get_toolbar_style(), Gtk::TOOLBAR_ICONS);

    struct Case {
        const char* style;
        const char* size;
        Gtk::ToolbarStyle toolkit_style;
        Gtk::IconSize toolkit_size;
    } cases[] = {
        {"TEXT", "LARGE_TOOLBAR", Gtk::TOOLBAR_TEXT, Gtk::ICON_SIZE_LARGE_TOOLBAR},
        {"BOTH", "SMALL_TOOLBAR", Gtk::TOOLBAR_BOTH, Gtk::ICON_SIZE_SMALL_TOOLBAR},
        {"BOTH_HORIZ", "LARGE_TOOLBAR", Gtk::TOOLBAR_BOTH_HORIZ, Gtk::ICON_SIZE_LARGE_TOOLBAR},
        {"ICONS", "SMALL_TOOLBAR", Gtk::TOOLBAR_ICONS, Gtk::ICON_SIZE_SMALL_TOOLBAR},
    };
    // Sizes alternate, starting from SMALL_TOOLBAR, so each row changes the size as well as the
    // style, and the last row ends on the starting values. The task list stays open throughout, so
    // a change has to reach both windows.
    for (const Case& c : cases) {
        preferences.set("style", Value(c.style));
        preferences.set("size", Value(c.size));
        EXPECT_EQ(toolbar().get_toolbar_style(), c.toolkit_style) << c.style;
        EXPECT_EQ(toolbar().get_icon_size(), c.toolkit_size) << c.size;
        EXPECT_EQ(tasks->_toolbar->get_toolbar_style(), c.toolkit_style) << c.style;
        EXPECT_EQ(tasks->_toolbar->get_icon_size(), c.toolkit_size) << c.size;
    }
}

TEST_F(ToolBarTest, DisablingGivesTheDefaultToolbarBackWithTheLastStyle) {
    struct Case {
        bool headerbar;
        bool visible_after;
    } cases[] = {{true, false}, {false, true}};
    // With a header bar the window's default is a hidden toolbar, without one a visible toolbar at
    // the top. Both rounds leave "left" and "TEXT" set when the plugin goes, so the position has
    // to be undone while the style stays.
    for (const Case& c : cases) {
        ConfigDict& preferences = start(c.headerbar);
        preferences.set("position", Value("left"));
        preferences.set("style", Value("TEXT"));
        PluginManager().remove_plugin(TOOLBAR_PLUGIN_KEY);
        run_pending_events();
        EXPECT_EQ(toolbar().get_visible(), c.visible_after) << c.headerbar;
        // The orientation counts just where the toolbar can be seen, which is the round without a
        // header bar.
        if (c.visible_after) {
            EXPECT_EQ(orientation(), GTK_ORIENTATION_HORIZONTAL) << "at the top again";
        }
        EXPECT_EQ(toolbar().get_toolbar_style(), Gtk::TOOLBAR_TEXT) << c.headerbar;
        // Back to the starting values, so that the next round's start() does not begin with them
        // changed.
        preferences.set("position", Value("top"));
        preferences.set("style", Value("ICONS"));
        // The window goes before start() makes the next one with the other header bar choice.
        window.reset();
        run_pending_events();
    }
}

}  // namespace
}  // namespace quenzo
