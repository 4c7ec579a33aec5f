// Plugin extensions of a page view: actions in the view's own action group,
// side-pane widgets that follow their plugin preference, actions that change
// the page unavailable while it is read-only, and teardown.

#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/main.h>

#include <functional>

#include "buffer_setup.h"

#include "gui/navigation.h"
#include "gui/pageview/pageview.h"
#include "gui/pageview/pageviewextension.h"
#include "gui/sidepane.h"
#include "gui/window.h"
#include "notebook/notebook.h"
#include "pluginframework/manager.h"
#include "support/gui/no_window.h"

namespace quenzo::gui {
namespace {

using quenzo::testing::TempDir;

// Follows a plugin extension through its life on a page view: created on loading, moved by a
// preference, limited by a read-only page and gone with its plugin. Each test puts the view into a
// window first, then registers it with the plugin manager and loads the plugin, because the
// extension looks for side panes as it is built. SidebarExtension supplies a label for a pane and
// two counting actions, one of them marked as changing the page. The tests reach the actions
// through the view's own action group and the label through the window's panes.
class PaneLabel : public Gtk::Label, public WindowSidePaneWidget {
public:
    // The title is inherited, so it can only be assigned in the body and not in the initializer
    // list.
    PaneLabel() : Gtk::Label("pane") { title = "_Pane"; }
};

class SidebarExtension : public PageViewExtension {
    QUENZO_ACTIONS(SidebarExtension)
public:
    // The second argument is a preference key, not a pane: the widget goes where the plugin's
    // "pane" preference says and moves when that changes. The widget is a member, so it is already
    // built when this body runs.
    SidebarExtension(PluginClass& plugin, PageView& view) : PageViewExtension(plugin, view) {
        add_sidepane_widget(widget, "pane");
    }
    void do_thing() { ++done; }
    void insert_thing() { ++inserted; }

    PaneLabel widget;
    int done = 0;
    int inserted = 0;
};

// Built once, on first use. The "insert" menu hint is the only difference that matters between the
// two actions: it ties insert_thing to the page being editable, while do_thing stays available.
const ActionTable& SidebarExtension::class_action_table() {
    static const ActionTable table("SidebarExtension",
                                   {action("do_thing", &SidebarExtension::do_thing, {.label = "_Do Thing"}),
                                    action("insert_thing", &SidebarExtension::insert_thing,
                                           {.label = "_Insert Thing", .menuhints = "insert"})});
    return table;
}

PluginDescriptor sidebar_plugin() {
    PluginDescriptor d;
    d.key = "sidebar";
    d.config_key = "SidebarPlugin";
    d.info = {"Sidebar", "A plugin for tests", "Tester", ""};
    // "pane" starts as "left_pane", where the first test expects the label. "other" is there so
    // that a change of an unrelated key can be tried as well.
    d.preferences = {{"pane", "string", "Position", Value("left_pane")}, {"other", "bool", "Other", Value(false)}};
    d.extension_classes = {ExtensionClass::of<SidebarExtension>()};
    return d;
}

class PageViewExtensionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_buffer_tests(); }

    // The plugin has to be in the registry before the manager is built from it, and the notebook
    // file has to exist before the notebook is opened.
    PageViewExtensionTest() {
        registry.add(sidebar_plugin());
        manager = std::make_unique<PluginManagerClass>(registry, std::make_shared<SectionedConfigDict>());
        dir.write("nb/notebook.quenzo", "[Notebook]\nname=nb\nshared=False\n");
        notebook = Notebook::new_from_dir(FilePath((dir.path() / "nb").string()));
        view = std::make_unique<PageView>(*notebook, navigation);
    }
    // Members would go in reverse order of declaration, the view before the manager. Resetting the
    // manager first lets extensions be taken down while their view still exists.
    ~PageViewExtensionTest() override {
        manager.reset();
        view.reset();
        while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
    }

    // Looks at visible panes only, so a pane that is hidden counts as not there.
    bool in_pane(const std::string& pane) {
        for (WindowSidePane* shown : window.get_visible_panes())
            if (shown->key() == pane) return true;
        return false;
    }
    bool view_has_action(const std::string& name) { return view->get_action_group("pageview")->has_action(name); }
    // Differs from view_has_action: an action can be in the group and still be switched off.
    bool view_action_enabled(const std::string& name) {
        return view->get_action_group("pageview")->get_action_enabled(name);
    }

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
    // Has to come before the plugin is loaded; without a window that has panes the view gets no
    // extension, as the last test shows.
    window.add(*view);
    manager->register_new_extendable(*view);
    auto& plugin = manager->load_plugin("sidebar");
    auto& extension = find_extension<SidebarExtension>(*view);
    EXPECT_EQ(&extension.navigation, &navigation);
    EXPECT_TRUE(view_has_action("do_thing"));
    view->get_action_group("pageview")->activate_action("do_thing");
    EXPECT_EQ(extension.done, 1);
    EXPECT_TRUE(in_pane("left_pane"));

    // Takes effect at once on the loaded extension: the label changes panes without the plugin
    // being loaded again.
    plugin.preferences().set("pane", Value("right_pane"));
    EXPECT_TRUE(in_pane("right_pane"));
    EXPECT_FALSE(in_pane("left_pane"));
    // Another key re-adds the widget at the same pane.
    plugin.preferences().set("other", Value(true));
    EXPECT_TRUE(in_pane("right_pane"));
    EXPECT_NE(extension.widget.get_parent(), nullptr);

    // Takes the label out of its pane and also ends its tie to the preference, so setting "pane"
    // later does not bring it back.
    extension.remove_sidepane_widget(extension.widget);
    EXPECT_EQ(extension.widget.get_parent(), nullptr);
    extension.remove_sidepane_widget(extension.widget);  // not in the window any more: ignored
    plugin.preferences().set("pane", Value("left_pane"));
    EXPECT_EQ(extension.widget.get_parent(), nullptr) << "no longer follows its preference";

    // Also takes the extension off the view. The lookup throws from here on, so the reference
    // taken above is not used again.
    manager->remove_plugin("sidebar");
    EXPECT_FALSE(view_has_action("do_thing"));
    EXPECT_THROW(find_extension<SidebarExtension>(*view), std::invalid_argument);
}

TEST_F(PageViewExtensionTest, ActionsThatChangeThePageFollowItsReadOnlyState) {
    window.add(*view);
    manager->register_new_extendable(*view);
    manager->load_plugin("sidebar");
    auto& extension = find_extension<SidebarExtension>(*view);
    PagePtr page = notebook->get_page(Path("Home"));
    PagePtr locked = notebook->get_page(Path("Locked"));
    // Set on the page itself before it is shown, unlike the view's own read-only toggle in the
    // steps below.
    locked->set_readonly(true);  // as for a file the user may not write
    struct Step {
        const char* what;
        std::function<void()> apply;
        bool editable;
    };
    // Run in order on one view, each step starting from the state the one before it left. The last
    // step shows that a locked page does not leave the view locked.
    const Step steps[] = {
        {"no page yet", [] {}, false},
        {"a page", [&] { view->set_page(page); }, true},
        {"the editable toggle off", [&] { view->set_readonly(true); }, false},
        {"the editable toggle on", [&] { view->set_readonly(false); }, true},
        {"a read-only page file, which has no toggle", [&] { view->set_page(locked); }, false},
        {"a page again", [&] { view->set_page(page); }, true},
    };
    int inserted = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.apply();
        EXPECT_EQ(view_action_enabled("insert_thing"), step.editable);
        EXPECT_TRUE(view_action_enabled("do_thing")) << "changes nothing: always there";
        // Activated in every step, also while switched off, when it must do nothing. The expected
        // total after the six steps runs 0, 1, 1, 2, 2, 3.
        view->get_action_group("pageview")->activate_action("insert_thing");
        if (step.editable) ++inserted;
        EXPECT_EQ(extension.inserted, inserted);
    }
}

TEST_F(PageViewExtensionTest, ViewOutsideAWindowWithPanesGetsNoExtension) {
    // A bare toolkit window has no side panes, so loading the plugin succeeds but the view ends up
    // without the extension.
    Gtk::Window plain;
    plain.add(*view);
    manager->register_new_extendable(*view);
    manager->load_plugin("sidebar");
    EXPECT_THROW(find_extension<SidebarExtension>(*view), std::invalid_argument);
    // The fixture owns the view and the window is local, so the view is taken out before the
    // window is destroyed.
    plain.remove();
}

}  // namespace
}  // namespace quenzo::gui
