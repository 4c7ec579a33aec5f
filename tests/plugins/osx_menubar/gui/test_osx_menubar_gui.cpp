// The macOS menu bar plugin off macOS, and what it asks of the platform's
// integration library, through a recording stand-in for the library.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <string>
#include <vector>

#include "gui/mainwindow/mainwindow_fixture.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "pluginframework/manager.h"
#include "plugins/osx_menubar/gui/osx_menubar_gui.h"

namespace quenzo {
namespace {

using quenzo::testing::run_pending_events;

// Each call as a line: "ready", "insert About 0", ...
struct RecordingApplication : OSXApplication {
    // Keeps a reference to the test's own vector, because the object itself is moved into
    // set_osx_application() and the test reads the calls afterwards. The vector must outlive the
    // last recorded call.
    explicit RecordingApplication(std::vector<std::string>& calls) : calls(calls) {}
    static std::string name_of(Gtk::Widget& widget) {
        // Separators are tested first: a SeparatorMenuItem is also a MenuItem and would otherwise
        // be recorded by its label.
        if (dynamic_cast<Gtk::SeparatorMenuItem*>(&widget)) return "---";
        if (auto* item = dynamic_cast<Gtk::MenuItem*>(&widget)) return item->get_label();
        return "?";
    }
    void gtkosx_application_set_use_quartz_accelerators(bool use) override {
        calls.push_back(std::string("quartz accelerators ") + (use ? "on" : "off"));
    }
    void gtkosx_application_set_menu_bar(Gtk::MenuShell& menu_bar) override {
        // Notes whether the bar still had a parent at the moment of the call, which a check after
        // the fact could not tell.
        calls.push_back(std::string("menu bar") + (menu_bar.get_parent() ? " still in a window" : ""));
    }
    void gtkosx_application_set_help_menu(Gtk::MenuItem* help) override {
        // The help item may be null, which is recorded as "none".
        calls.push_back("help menu " + (help ? name_of(*help) : std::string("none")));
    }
    void gtkosx_application_insert_app_menu_item(Gtk::Widget& item, int index) override {
        calls.push_back("insert " + name_of(item) + " " + std::to_string(index));
    }
    void gtkosx_application_ready() override { calls.push_back("ready"); }
    std::vector<std::string>& calls;
};

class OSXMenuBarTest : public quenzo::testing::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        register_builtin_gui_plugins();
    }
    // The plugin may be gone already, or never have loaded, so it is removed only if present, and
    // while the application object is still set. Then the application is dropped and the
    // dependency check put back from a fresh descriptor, so that a test which replaced it does not
    // affect the next one.
    void TearDown() override {
        if (PluginManager().contains(OSX_MENUBAR_PLUGIN_KEY)) PluginManager().remove_plugin(OSX_MENUBAR_PLUGIN_KEY);
        set_osx_application(nullptr);
        PluginRegistry::builtin().amend(OSX_MENUBAR_PLUGIN_KEY, [](PluginDescriptor& d) {
            d.check_dependencies = osx_menubar_plugin_descriptor().check_dependencies;
        });
        MainWindowFixture::TearDown();
    }
    Gtk::Widget* widget(const char* path) { return window->uimanager->get_widget(path); }
};

TEST_F(OSXMenuBarTest, WithoutTheLibraryThePluginCannotBeEnabled) {
    const DependencyCheck check = PluginRegistry::builtin().get(OSX_MENUBAR_PLUGIN_KEY).run_check_dependencies();
    EXPECT_FALSE(check.ok);
    ASSERT_EQ(check.dependencies.size(), 1u);
    EXPECT_EQ(check.dependencies[0].description, "GtkosxApplication");
    EXPECT_FALSE(check.dependencies[0].found);
    // A missing dependency that is not optional is what makes the whole check fail.
    EXPECT_FALSE(check.dependencies[0].optional);

    make_window(Path("A"));
    // The refused load must leave the open window as it was, with the menu bar in place and Quit
    // showing.
    EXPECT_THROW(PluginManager().load_plugin(OSX_MENUBAR_PLUGIN_KEY), Error);
    EXPECT_NE(window->menubar->get_parent(), nullptr);
    EXPECT_TRUE(widget("/menubar/file_menu/quit")->get_visible());
}

TEST_F(OSXMenuBarTest, HandsTheMenuBarOverAndArrangesTheApplicationMenu) {
    std::vector<std::string> calls;
    set_osx_application(std::make_unique<RecordingApplication>(calls));
    // Both the recorder and a passing check have to be in place before the load, which throws when
    // the check fails, as in the test above.
    PluginRegistry::builtin().amend(OSX_MENUBAR_PLUGIN_KEY, [](PluginDescriptor& d) {
        d.check_dependencies = [] { return DependencyCheck{true, {{"GtkosxApplication", true, false}}}; };
    });
    // The plugin is loaded before there is a window, so the calls below come from a window made
    // later.
    PluginManager().load_plugin(OSX_MENUBAR_PLUGIN_KEY);
    make_window(Path("A"));
    run_pending_events();

    // The order counts. The plain "menu bar" line shows that the bar had left the window before it
    // was handed over, the inserted items take positions 0 to 3 one after the other, and "ready"
    // comes once everything is set. Labels keep their mnemonic underscores.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "quartz accelerators off",
                         "menu bar",
                         "help menu _Help",
                         "insert _About 0",
                         "insert --- 1",
                         "insert Pr_eferences 2",
                         "insert --- 3",
                         "ready",
                     }));
    EXPECT_EQ(window->menubar->get_parent(), nullptr);
    // Quit is hidden in the File menu, as the macOS application menu has its own.
    EXPECT_FALSE(widget("/menubar/file_menu/quit")->get_visible());

    // No way back: the menu bar stays with the application.
    PluginManager().remove_plugin(OSX_MENUBAR_PLUGIN_KEY);
    EXPECT_EQ(window->menubar->get_parent(), nullptr);
}

}  // namespace
}  // namespace quenzo
