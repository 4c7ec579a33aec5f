// The path bar in a main window: what each kind of bar lists and how it
// labels it, marking the current page without opening it, opening pages
// from buttons, the choice of kind kept per notebook, and teardown.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <string>
#include <vector>

#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/pageview/textbuffer.h"
#include "notebook/notebook.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "pluginframework/manager.h"
#include "plugins/pathbar/gui/pathbar_gui.h"
#include "plugins/pathbar/pathbar.h"

namespace quenzo {
namespace {

using gui::PathBar;
using gui::PathBarMainWindowExtension;
using quenzo::testing::run_pending_events;

class PathBarTest : public quenzo::testing::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        register_builtin_gui_plugins();
        for (const char* name : {"Work:Notes", "Home:Notes", "Aa:Bb:Cc:Dd", "R&D", "Solo"})
            write_page(name, std::string(name) + "\n");
    }
    void TearDown() override {
        PluginManager().remove_plugin(PATHBAR_PLUGIN_KEY);
        MainWindowFixture::TearDown();
    }

    PathBarMainWindowExtension& extension(const std::string& page = "Home") {
        if (!window) {
            make_window(Path(page));
            PluginManager().load_plugin(PATHBAR_PLUGIN_KEY);
            run_pending_events();
        }
        return find_extension<PathBarMainWindowExtension>(*window);
    }
    PathBar& bar(const std::string& type) {
        get_radio_action(extension(), "set_pathbar").call(type);
        return *extension().pathbar();
    }
    void visit(const std::vector<std::string>& pages) {
        for (const std::string& page : pages) window->open_page(Path(page));
    }

    Gtk::Box& central_column() {
        Gtk::Widget* widget = window->pageview();
        while (widget && widget->get_name() != "_quenzo_window_central_vbox") widget = widget->get_parent();
        return *dynamic_cast<Gtk::Box*>(widget);
    }

    // Each button as its label, "*" before the marked ones.
    static std::vector<std::string> labels(PathBar& bar) {
        std::vector<std::string> list;
        for (gui::PathBarButton* button : bar.buttons()) {
            auto* label = dynamic_cast<Gtk::Label*>(button->get_child());
            list.push_back((button->get_active() ? "*" : "") + std::string(label->get_label()));
        }
        return list;
    }
};

TEST_F(PathBarTest, RecentPagesByDefaultAboveThePage) {
    extension("Home");
    PathBar* shown = extension().pathbar();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(get_radio_action(extension(), "set_pathbar").get_state(), "recent");
    EXPECT_EQ(shown->get_name(), "quenzo-pathbar");
    EXPECT_EQ(shown->get_border_width(), 1u);
    // A centre bar: in the window's central column, above the page.
    ASSERT_NE(shown->get_parent(), nullptr);
    EXPECT_EQ(shown->get_parent()->get_name(), "_quenzo_window_central_vbox");
    EXPECT_TRUE(shown->get_visible());

    visit({"Work:Notes", "Home:Notes", "Solo"});
    // Equal base names are told apart by their parents; latest last.
    EXPECT_EQ(labels(*shown), (std::vector<std::string>{"Home", "Work:Notes", "Home:Notes", "*<b>Solo</b>"}));
    for (gui::PathBarButton* button : shown->buttons())
        EXPECT_EQ(button->get_tooltip_text(), button->target.path.name());
}

TEST_F(PathBarTest, EachKindListsItsPages) {
    extension("Home");
    visit({"Aa:Bb:Cc:Dd", "Aa:Bb", "Solo", "Aa:Bb"});

    // The hierarchy: ancestors, the page, its deepest visited descendant.
    EXPECT_EQ(labels(bar(PATHBAR_PATH)), (std::vector<std::string>{"Aa", "*<b>Bb</b>", "Cc", "Dd"}));
    // The history, oldest first: a page visited twice has two buttons,
    // both marked.
    EXPECT_EQ(labels(bar(PATHBAR_HISTORY)),
              (std::vector<std::string>{"Home", "Dd", "*<b>Bb</b>", "Solo", "*<b>Bb</b>"}));
    // The recent list holds each page once.
    EXPECT_EQ(labels(bar(PATHBAR_RECENT)), (std::vector<std::string>{"Home", "Dd", "Solo", "*<b>Bb</b>"}));

    // A top-level page without visited descendants: itself alone.
    window->open_page(Path("Solo"));
    EXPECT_EQ(labels(bar(PATHBAR_PATH)), (std::vector<std::string>{"*<b>Solo</b>"}));
    // Labels show literally, markup escaped when bold.
    window->open_page(Path("R&D"));
    EXPECT_EQ(labels(bar(PATHBAR_PATH)), (std::vector<std::string>{"*<b>R&amp;D</b>"}));
    auto* label = dynamic_cast<Gtk::Label*>(extension().pathbar()->buttons()[0]->get_child());
    EXPECT_EQ(std::string(label->get_text()), "R&D");

    get_radio_action(extension(), "set_pathbar").call(PATHBAR_NONE);
    EXPECT_EQ(extension().pathbar(), nullptr);
}

TEST_F(PathBarTest, RecentlyChangedFollowsEverySave) {
    extension("A");
    PathBar& changed = bar(PATHBAR_RECENT_CHANGED);
    const auto before = labels(changed);
    ASSERT_FALSE(before.empty());
    EXPECT_LE(before.size(), 10u);

    window->open_page(Path("Solo"));
    auto buffer = window->pageview()->textbuffer();
    buffer->insert(buffer->end(), "more\n");
    window->pageview()->save_page();
    notebook->wait_for_store_page_async();
    run_pending_events();
    const auto after = labels(changed);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), "*<b>Solo</b>") << "the page saved last comes last, marked";
}

TEST_F(PathBarTest, AButtonOpensItsPageOnceAndMarkingOpensNothing) {
    extension("Home");
    visit({"A", "C"});
    PathBar& recent = bar(PATHBAR_RECENT);
    int openings = 0;
    window->signal_page_changed().connect([&](const PagePtr&) { ++openings; });

    // Marking the current page changes no page.
    recent.set_page(Path("A"));
    EXPECT_EQ(openings, 0);
    EXPECT_EQ(shown(), "C");

    // "Home" from the recent list: opened once, the recent list as it was.
    recent.buttons()[0]->clicked();
    run_pending_events();
    EXPECT_EQ(openings, 1);
    EXPECT_EQ(shown(), "Home");
    EXPECT_EQ(labels(*extension().pathbar()), (std::vector<std::string>{"*<b>Home</b>", "A", "C"}));

    // Clicking the button of the page shown keeps it marked.
    extension().pathbar()->buttons()[0]->clicked();
    run_pending_events();
    EXPECT_EQ(openings, 1);
    EXPECT_TRUE(extension().pathbar()->buttons()[0]->get_active());

    // A history button moves the history's position instead of adding.
    PathBar& history = bar(PATHBAR_HISTORY);
    const auto entries = window->history().get_history().size();
    history.buttons()[1]->clicked();  // "A"
    run_pending_events();
    EXPECT_EQ(shown(), "A");
    EXPECT_EQ(window->history().get_history().size(), entries);
    EXPECT_EQ(window->history().current_position(), 1);
}

TEST_F(PathBarTest, TheChoiceIsKeptPerNotebookAndTeardownTakesTheBarOut) {
    bar(PATHBAR_HISTORY);
    auto& state = notebook->state()["PathBarPlugin"];
    EXPECT_EQ(state.get("pathbar_type").as_string(), "history");
    get_radio_action(extension(), "set_pathbar").call(PATHBAR_NONE);
    EXPECT_EQ(extension().pathbar(), nullptr);
    EXPECT_EQ(state.get("pathbar_type").as_string(), "none");

    // A value nobody knows comes back as the default.
    state.input("pathbar_type", Value("sideways"));
    EXPECT_EQ(state.get("pathbar_type").as_string(), "recent");

    PathBar& hierarchy = bar(PATHBAR_PATH);
    EXPECT_EQ(hierarchy.get_parent(), &central_column());
    // The page commands of a button, on a right click.
    gui::PathBarButton& button = *hierarchy.buttons()[0];
    GdkEvent* release = gdk_event_new(GDK_BUTTON_RELEASE);
    release->button.window = GDK_WINDOW(g_object_ref(button.get_window()->gobj()));
    release->button.button = 3;
    gdk_event_set_device(release, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    EXPECT_TRUE(button.event(release));
    gdk_event_free(release);
    ASSERT_NE(hierarchy.popup_menu(), nullptr);
    EXPECT_FALSE(hierarchy.popup_menu()->get_children().empty());
    hierarchy.popup_menu()->popdown();

    PluginManager().remove_plugin(PATHBAR_PLUGIN_KEY);
    run_pending_events();
    EXPECT_THROW(find_extension<PathBarMainWindowExtension>(*window), std::invalid_argument);
    for (Gtk::Widget* child : central_column().get_children()) EXPECT_NE(child->get_name(), "quenzo-pathbar");
}

}  // namespace
}  // namespace quenzo
