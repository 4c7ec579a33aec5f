/*
 * Checks how the actions of a plugin reach a window and leave it again. A test window with menus
 * and an optional header bar registers with the plugin manager; loading the "map" plugin builds an
 * extension for it, whose constructor merges its actions. The menu hints in the action table
 * decide whether an action goes to a menu, the header bar, a toolbar or just an accelerator.
 * Windows are locals of the tests, so they are gone before the fixture destroys the manager and
 * then the registry.
 */
#include <gtest/gtest.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/separatortoolitem.h>
#include <gtkmm/toolbar.h>
#include <gtkmm/toolbutton.h>
#include <gtkmm/uimanager.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/actionextension.h"
#include "gui/actions.h"
#include "pluginframework/manager.h"

namespace quenzo::gui {
namespace {

// A window with menus and a header bar, extendable like the main window.
class TestWindowExtension;

// The extension type is only declared beforehand, because the two classes refer to each other: the
// window names the extension type in its constructor, and the extension takes a window.
class TestWindow : public Gtk::Window, public Extendable, public ActionHolder {
    QUENZO_ACTIONS(TestWindow)
public:
    TestWindow(PluginManagerClass& manager, bool with_headerbar)
        : Extendable({ExtensionBaseType::of<TestWindowExtension>()}) {
        uimanager = Gtk::UIManager::create();
        // The placeholders mark where plugin items are merged. Their names and the menu names have
        // to match those in the XML that uimanager_xml() builds, or the items find no place.
        uimanager->add_ui_from_string(
            "<ui><menubar name='menubar'>"
            "<menu action='file_menu'><placeholder name='notebook_plugin_items'/>"
            "<placeholder name='page_plugin_items'/></menu>"
            "<menu action='view_menu'><placeholder name='plugin_items'/></menu>"
            "<menu action='tools_menu'><placeholder name='plugin_items'/></menu>"
            "</menubar></ui>");
        // UIManager looks up an action for each menu named in the XML, so the three menus need
        // actions of their own. This is the one group that remains when no plugin is loaded.
        auto menus = Gtk::ActionGroup::create("menus");
        for (const char* name : {"file_menu", "view_menu", "tools_menu"}) menus->add(Gtk::Action::create(name, name));
        uimanager->insert_action_group(menus);
        // The header bar member is constructed either way, but it belongs to the window only once
        // it is set as the title bar.
        if (with_headerbar) set_titlebar(headerbar);
        // Registration comes last, so an extension built for the window finds the menus ready;
        // MapWindowExtension reads window.uimanager in its constructor.
        manager.register_new_extendable(*this);
    }
    // Runs while uimanager and headerbar still exist. Members are destroyed before the base
    // classes, so leaving this to Extendable would be too late for extensions that hold on to
    // them.
    ~TestWindow() override { drop_extensions(); }

    void show_index() {}

    Glib::RefPtr<Gtk::UIManager> uimanager;
    Gtk::HeaderBar headerbar;
};

const ActionTable& TestWindow::class_action_table() {
    // The table is a function-local static, built on first use and shared by all instances of the
    // class.
    static const ActionTable table(
        "TestWindow", {action("show_index", &TestWindow::show_index, {.label = "_Index", .icon = "go-home", .menuhints = "view"})});
    return table;
}

// The base type that TestWindow lists as its extension point; a plugin's class has to derive from
// it to be attached to that window.
class TestWindowExtension : public ActionExtensionBase {
public:
    using extended_type = TestWindow;
    TestWindowExtension(PluginClass& plugin, TestWindow& window) : ActionExtensionBase(plugin, window) {}
};

// What a plugin adds: a map button on the right, a sync button on the left,
// a shortcut, a notebook command and a radio choice.
class MapWindowExtension : public TestWindowExtension {
    QUENZO_ACTIONS(MapWindowExtension)
public:
    MapWindowExtension(PluginClass& plugin, TestWindow& window) : TestWindowExtension(plugin, window) {
        // Merging happens during construction, so loading the plugin is enough to make its items
        // appear.
        add_actions(window.uimanager);
    }
    // The methods are empty because these tests look at where the actions are placed, not at what
    // they run.
    void show_map() {}
    void sync_now() {}
    void quick_note() {}
    void check_notebook() {}
    void set_mode(const std::string&) {}
};

const ActionTable& MapWindowExtension::class_action_table() {
    // The hints cover the different placements: a menu plus header bar, header bar first,
    // accelerator only, the notebook placeholder of the file menu, and no hint at all for the
    // radio action, which ends up in the default menu.
    static const ActionTable table(
        "MapWindowExtension",
        {
            action("show_map", &MapWindowExtension::show_map,
                   {.label = "Link _Map", .icon = "quenzo-linkmap", .menuhints = "view:headerbar"}),
            action("sync_now", &MapWindowExtension::sync_now,
                   {.label = "_Sync", .icon = "view-refresh", .menuhints = "headerbar:tools:is_important"}),
            action("quick_note", &MapWindowExtension::quick_note,
                   {.label = "Quick Note", .accelerator = "<Primary><Shift>q", .menuhints = "accelonly"}),
            action("check_notebook", &MapWindowExtension::check_notebook,
                   {.label = "_Check", .menuhints = "notebook:edit"}),
            radio_action("set_mode", &MapWindowExtension::set_mode, "_Mode",
                         {radio_option("a", "_A"), radio_option("b", "_B")}),
        });
    return table;
}

PluginDescriptor map_plugin() {
    PluginDescriptor d;
    d.key = "map";
    d.config_key = "MapPlugin";
    d.info = {"Map", "A plugin for tests", "Tester", ""};
    // The key above is what load_plugin() and remove_plugin() take; this list tells which
    // extensions to build once the plugin is loaded.
    d.extension_classes = {ExtensionClass::of<MapWindowExtension>()};
    return d;
}

class ActionExtensionTest : public ::testing::Test {
protected:
    ActionExtensionTest() {
        // The plugin is added before the manager is created, so the manager starts with a filled
        // registry.
        registry.add(map_plugin());
        manager = std::make_unique<PluginManagerClass>(registry, std::make_shared<SectionedConfigDict>());
    }

    static std::vector<std::string> child_labels(Gtk::HeaderBar& headerbar) {
        std::vector<std::string> out;
        for (Gtk::Widget* child : headerbar.get_children()) {
            // A child that is no button, or a button without label, is reported as "<icon>", so
            // both the order and the style of the buttons can be compared in one list.
            auto* button = dynamic_cast<Gtk::Button*>(child);
            out.push_back(button && !button->get_label().empty() ? button->get_label() : "<icon>");
        }
        return out;
    }

    // Declared before the manager, which is constructed with it and therefore has to be destroyed
    // first.
    PluginRegistry registry;
    std::unique_ptr<PluginManagerClass> manager;
};

TEST_F(ActionExtensionTest, UiDefinitionFollowsTheFirstMenuHint) {
    TestWindow window(*manager, true);
    manager->load_plugin("map");
    auto& extension = find_extension<MapWindowExtension>(window);
    // uimanager_xml() may add an action to the group it is given, so a scratch group keeps this
    // check apart from the actions already merged into the window.
    auto group = Gtk::ActionGroup::create("scratch");
    auto xml = [&](const char* name) {
        // "tools" is the menu for actions whose first hint names none, such as sync_now and
        // set_mode.
        return ActionExtensionBase::uimanager_xml(get_bound_action(extension, name), group, "tools");
    };
    auto in = [](const std::string& menu, const std::string& placeholder, const std::string& item) {
        return "<ui><menubar name='menubar'><menu action='" + menu + "'><placeholder name='" + placeholder + "'>" +
               item + "</placeholder></menu></menubar></ui>";
    };
    EXPECT_EQ(xml("check_notebook"), in("file_menu", "notebook_plugin_items", "<menuitem action='check_notebook'/>"));
    EXPECT_EQ(xml("show_map"), in("view_menu", "plugin_items", "<menuitem action='show_map'/>"));
    // "headerbar" names no menu: the default menu.
    EXPECT_EQ(xml("sync_now"), in("tools_menu", "plugin_items", "<menuitem action='sync_now'/>"));
    EXPECT_EQ(xml("quick_note"), "<ui><accelerator action='quick_note'/></ui>");
    // A radio action becomes a submenu with one item per option: the options "a" and "b" give
    // set_mode_a and set_mode_b inside set_mode_menu.
    EXPECT_EQ(xml("set_mode"), in("tools_menu", "plugin_items",
                                  "<menu action='set_mode_menu'><menuitem action='set_mode_a'/>"
                                  "<menuitem action='set_mode_b'/></menu>"));
    // The submenu is no member of the action table, so its action has to come from
    // uimanager_xml(), labelled like the radio action.
    ASSERT_TRUE(group->get_action("set_mode_menu"));
    EXPECT_EQ(group->get_action("set_mode_menu")->property_label().get_value(), "_Mode");
}

TEST_F(ActionExtensionTest, PluginMergesIntoMenusAndHeaderBarAndLeavesCleanly) {
    TestWindow window(*manager, true);
    for (int round = 0; round < 2; ++round) {  // enabled again after disabling: merged anew
        manager->load_plugin("map");
        // UIManager rebuilds its widgets in an idle handler. Without this call the lookups below
        // would see the state before the merge.
        window.uimanager->ensure_update();
        EXPECT_TRUE(window.uimanager->get_widget("/menubar/view_menu/plugin_items/show_map"));
        EXPECT_TRUE(window.uimanager->get_widget("/menubar/tools_menu/plugin_items/sync_now"));
        EXPECT_TRUE(window.uimanager->get_widget("/menubar/file_menu/notebook_plugin_items/check_notebook"));
        EXPECT_TRUE(window.uimanager->get_widget("/menubar/tools_menu/plugin_items/set_mode_menu/set_mode_b"));
        // An accelerator-only action has no menu item, so no widget may exist for it.
        EXPECT_FALSE(window.uimanager->get_widget("/menubar/tools_menu/plugin_items/quick_note"));
        EXPECT_TRUE(window.uimanager->get_action("/menubar/tools_menu/plugin_items/sync_now"));
        // Labelled sync button on the left, icon-only map button on the right.
        EXPECT_EQ(child_labels(window.headerbar), (std::vector<std::string>{"_Sync", "<icon>"}));

        manager->remove_plugin("map");
        // Removal is also applied in the idle handler, so it is forced before checking that the
        // items are gone.
        window.uimanager->ensure_update();
        EXPECT_FALSE(window.uimanager->get_widget("/menubar/view_menu/plugin_items/show_map"));
        EXPECT_FALSE(window.uimanager->get_widget("/menubar/file_menu/notebook_plugin_items/check_notebook"));
        EXPECT_EQ(window.uimanager->get_action_groups().size(), 1u);  // only the window's own menus
        EXPECT_TRUE(window.headerbar.get_children().empty());
    }
}

TEST_F(ActionExtensionTest, HeaderBarButtonShownOnceAndRemoved) {
    TestWindow window(*manager, true);
    manager->load_plugin("map");
    auto& extension = find_extension<MapWindowExtension>(window);
    auto& map = get_bound_action(extension, "show_map");
    // The button is already there from the "headerbar" hint. Asking for it twice more must not add
    // another, so the count stays at two: sync and map.
    extension.set_action_in_headerbar(map, true);
    extension.set_action_in_headerbar(map, true);
    EXPECT_EQ(window.headerbar.get_children().size(), 2u);
    extension.set_action_in_headerbar(map, false);
    EXPECT_EQ(child_labels(window.headerbar), (std::vector<std::string>{"_Sync"}));
    // Taking the button out must not be final: the same action can be shown again.
    extension.set_action_in_headerbar(map, true);
    EXPECT_EQ(window.headerbar.get_children().size(), 2u);
}

TEST_F(ActionExtensionTest, WindowWithoutHeaderBarGetsToolButtons) {
    TestWindow window(*manager, false);
    manager->load_plugin("map");
    auto labels = [](Gtk::Toolbar& toolbar) {
        std::vector<std::string> out;
        for (Gtk::Widget* child : toolbar.get_children()) {
            // Separators appear as "|" and tool buttons as their label, with "!" for those marked
            // important, so grouping and order show in one list.
            if (dynamic_cast<Gtk::SeparatorToolItem*>(child))
                out.push_back("|");
            else if (auto* button = dynamic_cast<Gtk::ToolButton*>(child))
                out.push_back(button->get_label() + (button->get_is_important() ? "!" : ""));
        }
        return out;
    };
    Gtk::Toolbar without;
    // Passing the window is enough to reach the actions of its extensions too. Without the last
    // argument, actions with a "headerbar" hint are left out.
    populate_toolbar_with_actions(without, {&window});
    // Header-bar actions stay out; the window's own view action is taken.
    EXPECT_EQ(labels(without), (std::vector<std::string>{"_Index"}));

    Gtk::Toolbar with;
    populate_toolbar_with_actions(with, {&window}, true);
    // The view actions of window and plugin stand together, followed by a separator and the sync
    // action from the tools. Its "!" comes from the "is_important" hint.
    EXPECT_EQ(labels(with), (std::vector<std::string>{"_Index", "Link _Map", "|", "_Sync!"}));
}

}  // namespace
}  // namespace quenzo::gui
