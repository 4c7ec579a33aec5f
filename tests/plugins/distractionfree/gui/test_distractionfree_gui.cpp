// Full screen without distractions in a main window: what goes and comes
// back, the width box, the menu-bar preference, and disabling the plugin
// in full screen.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "gui/actions.h"
#include "gui/mainwindow/mainwindow_fixture.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "plugins/distractionfree/distractionfree.h"
#include "plugins/distractionfree/gui/distractionfree_gui.h"
#include "plugins/key_events.h"
#include "pluginframework/manager.h"
#include "pluginframework/panes.h"
#include "plugins/pathbar/pathbar.h"

namespace quenzo {
namespace {

using gui::DistractionFreeMainWindowExtension;
using gui::MaxWidth;
using quenzo::testing::run_pending_events;

// Checks the width box alone and then full screen in a real main window. On entering full screen
// the extension moves the page view into a MaxWidth box and hides panes, path bar and, if the
// preference says so, the menubar; leaving or disabling undoes this. The fixture makes its window
// on the first call of extension(), so a test calls that before anything that uses the window.
// Full screen is entered by sending the window a state event, without help from a window manager.
TEST(MaxWidthBox, CentresItsChildWithinTheMaximumAndTheMargin) {
    // The maximum of 850 includes the margins of 50. At width 1400 the box area starts at (1400 -
    // 850) / 2 = 275, so the child gets x = 275 + 50 = 325 and a width of 850 - 100 = 750. At 800
    // nothing is left to centre and the margins alone apply.
    struct Case {
        int child_width;
        int width;
        int x, child_allocated;
    } cases[] = {
        {200, 1400, 325, 750},
        {200, 800, 50, 700},
        {900, 1400, 50, 1300},  // a page that cannot be that narrow gets all
    };
    for (const Case& c : cases) {
        MaxWidth box(850);
        box.set_border_width(50);
        Gtk::DrawingArea child;
        child.set_size_request(c.child_width, 100);
        box.add(child);
        box.show_all();
        int minimum = 0, natural = 0;
        // GTK expects a widget to be asked for its preferred sizes before it is given an
        // allocation and warns otherwise. The values themselves are not used.
        box.get_preferred_width(minimum, natural);
        box.get_preferred_height(minimum, natural);
        box.size_allocate(Gtk::Allocation(0, 0, c.width, 500));
        EXPECT_EQ(child.get_allocation().get_x(), c.x) << c.width << " " << c.child_width;
        EXPECT_EQ(child.get_allocation().get_width(), c.child_allocated) << c.width << " " << c.child_width;
        EXPECT_EQ(child.get_allocation().get_y(), 50);
        // The child is declared after the box and so destroyed first; it is taken out before that
        // happens.
        box.remove();
    }
}

class DistractionFreeTest : public quenzo::testing::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        register_builtin_gui_plugins();
    }
    void TearDown() override {
        // The menubar test changes this preference, so it is put back before the plugin is
        // removed. The accessor loads the plugin first if a test left it disabled.
        preferences().set("hide_menubar", Value(true));
        PluginManager().remove_plugin(DISTRACTIONFREE_PLUGIN_KEY);
        PluginManager().remove_plugin(PATHBAR_PLUGIN_KEY);
        PluginManager().remove_plugin("pageindex");
        MainWindowFixture::TearDown();
    }
    static ConfigDict& preferences() {
        PluginManager().load_plugin(DISTRACTIONFREE_PLUGIN_KEY);
        return PluginManager()[DISTRACTIONFREE_PLUGIN_KEY].preferences();
    }
    DistractionFreeMainWindowExtension& extension() {
        // The window and both plugins are set up on the first call. Later calls, and calls after a
        // test made its own window, just look the extension up.
        if (!window) {
            make_window(Path("Home"));
            PluginManager().load_plugin(PATHBAR_PLUGIN_KEY);
            PluginManager().load_plugin(DISTRACTIONFREE_PLUGIN_KEY);
            run_pending_events();
        }
        return find_extension<DistractionFreeMainWindowExtension>(*window);
    }
    // What the window system tells when the window enters or leaves full
    // screen.
    void fullscreen(bool on) {
        GdkEvent* event = gdk_event_new(GDK_WINDOW_STATE);
        // gdk_event_free drops a reference to the event's window, so one is added here; without it
        // the window would lose a reference it still needs.
        event->window_state.window = GDK_WINDOW(g_object_ref(window->get_window()->gobj()));
        // The mask says which state bit changed and the new state says its value. Leaving full
        // screen is the same mask with the bit cleared.
        event->window_state.changed_mask = GDK_WINDOW_STATE_FULLSCREEN;
        event->window_state.new_window_state = on ? GDK_WINDOW_STATE_FULLSCREEN : GdkWindowState(0);
        window->event(event);
        gdk_event_free(event);
        run_pending_events();
    }
    Gtk::Widget* pathbar_widget() {
        Gtk::Widget* strip = &window->minimized_tabs(TOP_PANE);
        // The path bar is found by its widget name among the siblings of the top pane's strip;
        // null means it is not there.
        for (Gtk::Widget* child : dynamic_cast<Gtk::Container*>(strip->get_parent())->get_children())
            if (child->get_name() == "quenzo-pathbar") return child;
        return nullptr;
    }
    // The page index fills the left pane.
    void add_side_pane() {
        PluginManager().load_plugin("pageindex");
        run_pending_events();
    }
};

TEST_F(DistractionFreeTest, FullScreenHidesPanesBarsAndMenuAndNarrowsThePage) {
    DistractionFreeMainWindowExtension& ext = extension();
    add_side_pane();
    ASSERT_FALSE(window->get_visible_panes().empty());
    Gtk::Widget* bar = pathbar_widget();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->get_visible());
    // Kept so that the page view can be shown to return to this very container, not just to some
    // parent.
    Gtk::Container* page_parent = window->pageview()->get_parent();

    fullscreen(true);
    EXPECT_TRUE(window->isfullscreen);
    ASSERT_NE(ext.maxwidth(), nullptr);
    EXPECT_EQ(window->pageview()->get_parent(), ext.maxwidth());
    EXPECT_EQ(ext.maxwidth()->max_width(), 850);
    EXPECT_EQ(ext.maxwidth()->get_border_width(), 50u);
    EXPECT_TRUE(window->get_visible_panes().empty());
    EXPECT_FALSE(bar->get_visible());
    EXPECT_FALSE(window->menubar->get_visible());
    EXPECT_TRUE(ext.has_style());

    fullscreen(false);
    EXPECT_FALSE(window->isfullscreen);
    EXPECT_EQ(ext.maxwidth(), nullptr);
    EXPECT_EQ(window->pageview()->get_parent(), page_parent);
    EXPECT_FALSE(window->get_visible_panes().empty()) << "panes shown before come back";
    EXPECT_TRUE(bar->get_visible());
    EXPECT_TRUE(window->menubar->get_visible());
    EXPECT_FALSE(ext.has_style());
}

TEST_F(DistractionFreeTest, HiddenPanesStayHiddenAfterwards) {
    extension();
    add_side_pane();
    // The user hides the panes before full screen. Leaving must bring back that state and not
    // simply show the panes.
    get_toggle_action(*window, "toggle_panes").call(false);
    ASSERT_TRUE(window->get_visible_panes().empty());
    fullscreen(true);
    fullscreen(false);
    EXPECT_TRUE(window->get_visible_panes().empty());
}

TEST_F(DistractionFreeTest, QuittingInFullScreenKeepsThePanesForTheNextStart) {
    extension();
    add_side_pane();
    ASSERT_FALSE(window->get_visible_panes().empty());
    fullscreen(true);
    ASSERT_TRUE(window->get_visible_panes().empty());
    // Closed with its key while in full screen, the way a user quits.
    quenzo::testing::send_key_press(*window, window->get_window(), GDK_KEY_w, GDK_CONTROL_MASK);
    run_pending_events();
    // The window closes while full screen still hides the panes. That temporary state must not be
    // what is stored for the next start.
    ASSERT_FALSE(window->get_visible());
    window.reset();
    run_pending_events();

    // The next start reads the notebook's state from its file.
    notebook.reset();
    make_window(Path("Home"));
    EXPECT_FALSE(window->get_visible_panes().empty());
    EXPECT_EQ(extension().maxwidth(), nullptr);
}

TEST_F(DistractionFreeTest, TheMenuBarPreferenceAppliesInFullScreenOnly) {
    extension();
    preferences().set("hide_menubar", Value(false));
    EXPECT_TRUE(window->menubar->get_visible());
    preferences().set("hide_menubar", Value(true));
    fullscreen(true);
    EXPECT_FALSE(window->menubar->get_visible());
    preferences().set("hide_menubar", Value(false));
    EXPECT_TRUE(window->menubar->get_visible()) << "at once";
    fullscreen(false);
    fullscreen(true);
    // The preference was switched off during the previous full screen, so entering again must read
    // its current value.
    EXPECT_TRUE(window->menubar->get_visible()) << "kept when entering again";
    fullscreen(false);
}

TEST_F(DistractionFreeTest, DisablingInFullScreenGivesThePageBack) {
    extension();
    fullscreen(true);
    ASSERT_NE(extension().maxwidth(), nullptr);
    PluginManager().remove_plugin(DISTRACTIONFREE_PLUGIN_KEY);
    run_pending_events();
    EXPECT_NE(window->pageview()->get_parent(), nullptr);
    // The cast gives null for any parent that is not a MaxWidth, so the page has left the box
    // along with the plugin.
    EXPECT_EQ(dynamic_cast<MaxWidth*>(window->pageview()->get_parent()), nullptr);
    // Closing a window in full screen with the plugin on keeps the page
    // view whole until the window goes.
    PluginManager().load_plugin(DISTRACTIONFREE_PLUGIN_KEY);
    run_pending_events();
    // No new state event was sent after loading, so the extension has to notice by itself that its
    // window is already in full screen.
    ASSERT_NE(extension().maxwidth(), nullptr);
    window.reset();
    run_pending_events();
}

}  // namespace
}  // namespace quenzo
