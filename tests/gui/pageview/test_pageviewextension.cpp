// Plugin extensions of a page view: actions in the view's own action group,
// side-pane widgets that follow their plugin preference, and teardown.

#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/main.h>

#include "buffer_setup.h"

#include "gui/navigation.h"
#include "gui/pageview/pageview.h"
#include "gui/pageview/pageviewextension.h"
#include "gui/sidepane.h"
#include "gui/window.h"
#include "notebook/notebook.h"
#include "plugins/manager.h"
#include "support/gui/no_window.h"

namespace quenzo::gui {
namespace {

using quenzo::testing::TempDir;

class PaneLabel : public Gtk::Label, public WindowSidePaneWidget {
public:
    PaneLabel() : Gtk::Label("pane") { title = "_Pane"; }
};

class SidebarExtension : public PageViewExtension {
    QUENZO_ACTIONS(SidebarExtension)
public:
    SidebarExtension(PluginClass& plugin, PageView& view) : PageViewExtension(plugin, view) {
        add_sidepane_widget(widget, "pane");
    }
    void do_thing() { ++done; }

    PaneLabel widget;
    int done = 0;
};

const ActionTable& SidebarExtension::class_action_table() {
    static const ActionTable table("SidebarExtension",
                                   {action("do_thing", &SidebarExtension::do_thing, {.label = "_Do Thing"})});
    return table;
}

PluginDescriptor sidebar_plugin() {
    PluginDescriptor d;
    d.key = "sidebar";
    d.config_key = "SidebarPlugin";
    d.info = {"Sidebar", "A plugin for tests", "Tester", ""};
    d.preferences = {{"pane", "string", "Position", Value("left_pane")}, {"other", "bool", "Other", Value(false)}};
    d.extension_classes = {ExtensionClass::of<SidebarExtension>()};
    return d;
}

class PageViewExtensionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_buffer_tests(); }

    PageViewExtensionTest() {
        registry.add(sidebar_plugin());
        manager = std::make_unique<PluginManagerClass>(registry, std::make_shared<SectionedConfigDict>());
        dir.write("nb/notebook.quenzo", "[Notebook]\nname=nb\nshared=False\n");
        notebook = Notebook::new_from_dir(FilePath((dir.path() / "nb").string()));
        view = std::make_unique<PageView>(*notebook, navigation);
    }
    ~PageViewExtensionTest() override {
        manager.reset();
        view.reset();
        while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
    }

    bool in_pane(const std::string& pane) {
        for (WindowSidePane* shown : window.get_visible_panes())
            if (shown->key() == pane) return true;
        return false;
    }
    bool view_has_action(const std::string& name) { return view->get_action_group("pageview")->has_action(name); }

    TempDir dir;
    PluginRegistry registry;
    std::unique_ptr<PluginManagerClass> manager;
    std::shared_ptr<Notebook> notebook;
    quenzo::testing::NoWindow navigation_window;
    NavigationModel navigation{navigation_window};
    Window window;
    std::unique_ptr<PageView> view;
};

TEST_F(PageViewExtensionTest, ActionsAndSidePaneWidgetFollowThePlugin) {
    window.add(*view);
    manager->register_new_extendable(*view);
    auto& plugin = manager->load_plugin("sidebar");
    auto& extension = find_extension<SidebarExtension>(*view);
    EXPECT_EQ(&extension.navigation, &navigation);
    EXPECT_TRUE(view_has_action("do_thing"));
    view->get_action_group("pageview")->activate_action("do_thing");
    EXPECT_EQ(extension.done, 1);
    EXPECT_TRUE(in_pane("left_pane"));

    plugin.preferences().set("pane", Value("right_pane"));
    EXPECT_TRUE(in_pane("right_pane"));
    EXPECT_FALSE(in_pane("left_pane"));
    // Another key re-adds the widget at the same pane.
    plugin.preferences().set("other", Value(true));
    EXPECT_TRUE(in_pane("right_pane"));
    EXPECT_NE(extension.widget.get_parent(), nullptr);

    extension.remove_sidepane_widget(extension.widget);
    EXPECT_EQ(extension.widget.get_parent(), nullptr);
    extension.remove_sidepane_widget(extension.widget);  // not in the window any more: ignored
    plugin.preferences().set("pane", Value("left_pane"));
    EXPECT_EQ(extension.widget.get_parent(), nullptr) << "no longer follows its preference";

    manager->remove_plugin("sidebar");
    EXPECT_FALSE(view_has_action("do_thing"));
    EXPECT_THROW(find_extension<SidebarExtension>(*view), std::invalid_argument);
}

TEST_F(PageViewExtensionTest, ViewOutsideAWindowWithPanesGetsNoExtension) {
    Gtk::Window plain;
    plain.add(*view);
    manager->register_new_extendable(*view);
    manager->load_plugin("sidebar");
    EXPECT_THROW(find_extension<SidebarExtension>(*view), std::invalid_argument);
    plain.remove();
}

}  // namespace
}  // namespace quenzo::gui
