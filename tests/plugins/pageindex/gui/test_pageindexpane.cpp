// The page index pane in a main window, used as a user would: pages opened
// from the tree, the tree following the page the window shows, pages moved
// by dropping them on other rows, the context menu and the keys.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "config/manager.h"
#include "gui/clipboard.h"
#include "gui/dialog_driver.h"
#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/mainwindow/private_config.h"
#include "plugins/pageindex/gui/pagetree_rows.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "pluginframework/manager.h"
#include "plugins/pageindex/gui/pageindexpane.h"
#include "plugins/pageindex/gui/pagetreemodel.h"
#include "support/gui/error_dialogs.h"
#include "support/gui/layout.h"

namespace quenzo::testing {
namespace {

using gui::PageIndexNotebookViewExtension;
using gui::PageTreeView;

// The page of a folder with many children.
std::string wide_child(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "Wide:C%05d", i);
    return name;
}

class PageIndexPaneTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        write_page("Home", "Home page, see [[Projects:Alpha]]\n");
        for (const char* name : {"Archive:Beta", "Projects:Gamma", "Projects:Gamma:Deep:Deeper"})
            write_page(name, std::string(name) + "\n");
        write_page("Projects:Alpha", "Alpha, see [[Gamma]]\n");
        register_builtin_gui_plugins();
        preferences = &PluginManager().load_plugin("pageindex").preferences();
        // The preferences outlive a test: each starts from the defaults.
        for (const char* key : {"use_drag_and_drop", "use_hscroll", "tree_lines"}) preferences->set(key, false);
        for (const char* key : {"autoexpand", "autocollapse", "use_tooltip"}) preferences->set(key, true);
    }
    void TearDown() override {
        MainWindowFixture::TearDown();
        PluginManager().remove_plugin("pageindex");
    }

    PageIndexNotebookViewExtension& extension() {
        return find_extension<PageIndexNotebookViewExtension>(*window->pageview());
    }
    PageTreeView& view() { return extension().treeview(); }

    Gtk::TreePath path_of(const std::string& name) { return gui::to_gtk_path(extension().store()->find(Path(name))); }
    std::string selected() {
        auto page = view().get_selected_path();
        return page ? page->name() : std::string("-");
    }
    bool expanded(const std::string& name) { return view().row_expanded(path_of(name)); }
    // The bold rows of the shown model, shown or not.
    std::vector<std::string> bold_rows() { return testing::bold_rows(view().get_model()); }

    PrivateConfigFolder config;
    ConfigDict* preferences = nullptr;
};

TEST_F(PageIndexPaneTest, PaneShowsTheTreeWithTheCurrentPageSelected) {
    make_window(Path("Projects:Alpha"));
    PageIndexNotebookViewExtension& pane = extension();
    EXPECT_EQ(pane.widget().title, "Inde_x");
    EXPECT_NE(pane.widget().get_parent(), nullptr) << "in a side pane of the window";
    EXPECT_EQ(view().get_name(), "quenzo-pageindex");
    EXPECT_FALSE(view().get_headers_visible());
    EXPECT_EQ(selected(), "Projects:Alpha");
    EXPECT_TRUE(expanded("Projects"));
    EXPECT_EQ(bold_rows(), std::vector<std::string>{"Alpha"});
    EXPECT_FALSE(view().use_drag_and_drop()) << "off by default";
    EXPECT_EQ(view().get_tooltip_column(), TIP_COL);
    EXPECT_EQ(view().name_cell().property_ellipsize().get_value(), Pango::ELLIPSIZE_END);
    auto visible_panes = [this] {
        std::vector<std::string> keys;
        for (gui::WindowSidePane* pane : window->get_visible_panes()) keys.push_back(pane->key());
        return keys;
    };
    EXPECT_EQ(visible_panes(), std::vector<std::string>{"left_pane"});

    // The preferences apply at once.
    preferences->set("use_drag_and_drop", true);
    preferences->set("tree_lines", true);
    preferences->set("use_tooltip", false);
    preferences->set("use_hscroll", true);
    preferences->set("pane", "right_pane");
    EXPECT_TRUE(view().use_drag_and_drop());
    EXPECT_TRUE(view().get_enable_tree_lines());
    EXPECT_EQ(view().get_tooltip_column(), -1);
    EXPECT_EQ(view().name_cell().property_ellipsize().get_value(), Pango::ELLIPSIZE_NONE);
    EXPECT_EQ(visible_panes(), std::vector<std::string>{"right_pane"});
    preferences->set("pane", "left_pane");

    // Disabling the plugin takes the pane out of the window.
    PluginManager().remove_plugin("pageindex");
    EXPECT_THROW(extension(), std::invalid_argument);
}

TEST_F(PageIndexPaneTest, OpeningASectionOpensItsRow) {
    make_window(Path("Projects"));
    EXPECT_EQ(selected(), "Projects");
    EXPECT_TRUE(expanded("Projects"));
    run_pending_events();
    EXPECT_TRUE(expanded("Projects"));
    window->open_page(Path("Archive"));
    EXPECT_TRUE(expanded("Archive"));
    EXPECT_FALSE(expanded("Projects"));
}

TEST_F(PageIndexPaneTest, ActivatingARowOpensThePage) {
    make_window(Path("Home"));
    std::vector<std::string> activated;
    view().signal_page_activated().connect([&activated](const PageIndexRecord& page) { activated.push_back(page.name()); });
    view().row_activated(path_of("Archive"), *view().get_column(0));
    run_pending_events();
    EXPECT_EQ(shown(), "Archive");
    EXPECT_EQ(activated, std::vector<std::string>{"Archive"});
    EXPECT_EQ(bold_rows(), std::vector<std::string>{"Archive"});
}

TEST_F(PageIndexPaneTest, SectionsOpenForTheCurrentPageAndCloseWhenTheUserMovesOn) {
    make_window(Path("Home"));
    EXPECT_FALSE(expanded("Projects"));

    window->open_page(Path("Projects:Gamma:Deep:Deeper"));
    EXPECT_EQ(selected(), "Projects:Gamma:Deep:Deeper");
    EXPECT_TRUE(expanded("Projects:Gamma:Deep"));

    window->open_page(Path("Home"));
    EXPECT_EQ(selected(), "Home");
    EXPECT_FALSE(expanded("Projects")) << "the sections opened for the page close again";

    // A section open before stays open.
    view().expand_row(path_of("Archive"), false);
    window->open_page(Path("Archive:Beta"));
    window->open_page(Path("Home"));
    EXPECT_TRUE(expanded("Archive"));

    // Something the user opened below the page keeps its way open.
    window->open_page(Path("Projects:Gamma"));
    view().expand_row(path_of("Projects:Gamma:Deep"), false);
    window->open_page(Path("Home"));
    EXPECT_TRUE(expanded("Projects:Gamma"));

    // Without auto-expansion the page only turns bold.
    view().collapse_all();
    preferences->set("autoexpand", false);
    window->open_page(Path("Projects:Alpha"));
    EXPECT_EQ(selected(), "Home");
    EXPECT_FALSE(expanded("Projects"));
    EXPECT_EQ(bold_rows(), std::vector<std::string>{"Alpha"});

    // Reveal selects it all the same.
    extension().reveal();
    EXPECT_EQ(selected(), "Projects:Alpha");
    extension().collapse();
    EXPECT_FALSE(expanded("Projects"));
}

TEST_F(PageIndexPaneTest, DroppingAPageMovesItWithItsLinks) {
    make_window(Path("Home"));
    preferences->set("use_drag_and_drop", true);
    const std::string key = notebook->interwiki();

    // The drag offers the selected page as a page list, kept for drops
    // inside the program as well.
    view().select_treepath(path_of("Projects:Alpha"));
    EXPECT_EQ(view().drag_data_of_selection(), key + "?Projects:Alpha\r\n");
    EXPECT_EQ(gui::_internal_selection_data(), key + "?Projects:Alpha\r\n");

    struct Refused {
        std::string data;
        std::string dest;
        Gtk::TreeViewDropPosition position;
        const char* why;
    };
    const std::vector<Refused> refused = {
        {key + "?Projects:Alpha\r\n", "Projects:Gamma", Gtk::TREE_VIEW_DROP_BEFORE, "same parent"},
        {key + "?Projects:Alpha\r\n", "Projects:Alpha", Gtk::TREE_VIEW_DROP_INTO_OR_AFTER, "onto itself"},
        {"Other?Projects:Alpha\r\n", "Archive:Beta", Gtk::TREE_VIEW_DROP_BEFORE, "another notebook"},
        {key + "?Projects:Alpha\r\n" + key + "?Home\r\n", "Archive:Beta", Gtk::TREE_VIEW_DROP_BEFORE, "two pages"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.why);
        EXPECT_FALSE(view().drop_page_list(r.data, path_of(r.dest), r.position));
        EXPECT_TRUE(exists("Projects/Alpha.txt"));
    }

    // Before a row: a sibling of it. The link to the page follows it.
    EXPECT_TRUE(view().drop_page_list(key + "?Projects:Alpha\r\n", path_of("Archive:Beta"), Gtk::TREE_VIEW_DROP_BEFORE));
    EXPECT_TRUE(exists("Archive/Alpha.txt"));
    EXPECT_FALSE(exists("Projects/Alpha.txt"));
    EXPECT_NE(body("Home.txt").find("[[Archive:Alpha]]"), std::string::npos) << body("Home.txt");
    EXPECT_EQ(view().get_indexpath(path_of("Archive:Alpha"))->name(), "Archive:Alpha") << "the tree followed";

    // Into a row: a child of it; a bare page name names a page of this
    // notebook, and the slot serves a drop without data.
    gui::_internal_selection_data() = "Archive:Alpha\r\n";
    EXPECT_TRUE(view().drop_page_list("", path_of("Archive:Beta"), Gtk::TREE_VIEW_DROP_INTO_OR_BEFORE));
    EXPECT_FALSE(gui::_internal_selection_data());
    EXPECT_TRUE(exists("Archive/Beta/Alpha.txt"));

    // A move the notebook refuses changes nothing, is logged, and is shown
    // to the user once the drop has ended.
    write_page("Archive:Gamma", "in the way\n");
    notebook->index()->check_and_update();
    const ErrorDialogsShown reported;
    std::string shown;
    gui::testing::DialogDriver driver({gui::testing::when_shown<gui::ErrorDialog>([&](gui::ErrorDialog& error) {
        shown = error.property_text().get_value();
        error.response(Gtk::RESPONSE_CLOSE);
    })});
    EXPECT_FALSE(view().drop_page_list(key + "?Projects:Gamma\r\n", path_of("Archive:Beta"), Gtk::TREE_VIEW_DROP_AFTER));
    EXPECT_TRUE(run_main_loop_until([&] { return driver.done(); }, std::chrono::seconds(30)));
    EXPECT_NE(shown.find("Archive:Gamma"), std::string::npos) << shown;
    EXPECT_TRUE(exists("Projects/Gamma.txt"));
}

TEST_F(PageIndexPaneTest, ContextMenuOffersThePageCommands) {
    make_window(Path("Home"));
    auto labels = [this] {
        std::vector<std::string> names;
        std::unique_ptr<Gtk::Menu> menu = view().get_popup();
        if (!menu) return names;
        for (Gtk::Widget* item : menu->get_children())
            if (auto* menuitem = dynamic_cast<Gtk::MenuItem*>(item)) names.push_back(menuitem->get_label());
        return names;
    };
    view().get_selection()->unselect_all();
    std::vector<std::string> root = labels();
    ASSERT_GE(root.size(), 3u);
    EXPECT_EQ(root[root.size() - 2], "Expand _All");
    EXPECT_EQ(root.back(), "_Collapse All");

    view().select_treepath(path_of("Archive"));
    std::vector<std::string> page = labels();
    EXPECT_GT(page.size(), root.size()) << "the page commands of a page";
    EXPECT_EQ(page.back(), "_Collapse All");
}

// Records whether a store still announces row changes.
class CountingListener : public PageTreeStoreBase::RowListener {
public:
    void row_inserted(const TreePath&, MyTreeIter&) override { ++events; }
    void row_changed(const TreePath&, MyTreeIter&) override { ++events; }
    void row_has_child_toggled(const TreePath&, MyTreeIter&) override { ++events; }
    void row_deleted(const TreePath&) override { ++events; }
    int events = 0;
};

TEST_F(PageIndexPaneTest, AnotherModelReplacesTheShownOneWhichStopsFollowingTheIndex) {
    make_window(Path("Home"));
    std::shared_ptr<PageTreeStore> before = extension().store();
    view().set_store(std::make_shared<PageTreeStore>(*notebook->index(), Path("Projects"), true));
    EXPECT_EQ(view().get_indexpath(Gtk::TreePath("0"))->name(), "Projects:Gamma") << "a section, newest first";
    CountingListener listener;
    before->set_listener(&listener);
    write_page("Projects:Later", "x\n");
    notebook->index()->check_and_update();
    EXPECT_EQ(listener.events, 0);
    EXPECT_EQ(view().get_indexpath(Gtk::TreePath("0"))->name(), "Projects:Later") << "the new one follows";

    // Old iterators are refused once the cache was flushed.
    Gtk::TreeModel::iterator iter = view().get_model()->get_iter(Gtk::TreePath("1"));
    ASSERT_TRUE(iter);
    EXPECT_NE(gui::page_tree_row(view().get_model(), iter), nullptr);
    view().store()->flush_cache();
    EXPECT_EQ(gui::page_tree_row(view().get_model(), iter), nullptr);
}

// A store whose name column fails.
class FailingStore : public PageTreeStore {
public:
    using PageTreeStore::PageTreeStore;
    PageTreeValue get_value(const MyTreeIter& iter, int column) const override {
        if (column == NAME_COL) throw std::runtime_error("broken name");
        return PageTreeStore::get_value(iter, column);
    }
};

TEST_F(PageIndexPaneTest, AFailingStoreIsLoggedAndAnsweredNeutrally) {
    make_window(Path("Home"));
    auto model = gui::make_page_tree_model(std::make_shared<FailingStore>(*notebook->index()));
    LogCapture capture;
    Gtk::TreeModel::iterator iter = model->get_iter(Gtk::TreePath("0"));
    ASSERT_TRUE(iter);
    Glib::ustring name = "unset";
    iter->get_value(NAME_COL, name);
    EXPECT_EQ(name, "");
    EXPECT_TRUE(capture.contains("broken name", LogLevel::Error));
    int weight = 0;
    iter->get_value(WEIGHT_COL, weight);
    EXPECT_EQ(weight, PAGE_WEIGHT_NORMAL) << "the other columns still answer";
    EXPECT_FALSE(model->get_iter(Gtk::TreePath("99"))) << "no row: no iterator";
}

TEST_F(PageIndexPaneTest, PrimaryKeysAreConsumed) {
    make_window(Path("Archive"));
    int copies = 0;
    std::vector<std::string> links;
    view().signal_copy().connect([&copies] { ++copies; });
    view().signal_insert_link().connect([&links](const std::optional<PageIndexRecord>& page) {
        links.push_back(page ? page->name() : "-");
    });
    auto press = [this](guint keyval) {
        GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
        event->key.window = GDK_WINDOW(g_object_ref(view().get_window()->gobj()));
        event->key.keyval = keyval;
        event->key.state = GDK_CONTROL_MASK;
        const bool handled = gtk_widget_event(GTK_WIDGET(view().gobj()), event);
        gdk_event_free(event);
        return handled;
    };
    EXPECT_TRUE(press(GDK_KEY_c));
    EXPECT_TRUE(press(GDK_KEY_l));
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(links, std::vector<std::string>{"Archive"});
}

// A row with more children than the view takes in one go, opened and
// closed with the keys: the first children show at once, the rest follow
// in idle steps, and the view ends with every child in order, without a
// complaint of the toolkit. Opening a page far down the row shows its row.
TEST_F(PageIndexPaneTest, ALargeRowOpensAtOnceAndEndsWithEveryChild) {
    const int n_children = static_cast<int>(PageTreeStoreBase::CHILDREN_AT_ONCE) + 300;
    const auto child = wide_child;
    write_page("Wide", "many below\n");
    for (int i = 0; i < n_children; ++i) write_page(child(i), "child\n");
    int complaints = 0;
    const guint handler = g_log_set_handler(
        "Gtk", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
        [](const gchar*, GLogLevelFlags, const gchar*, gpointer count) { ++*static_cast<int*>(count); }, &complaints);
    make_window(Path("Home"));
    // The window gets the keyboard, as from the window manager, with the
    // index focused.
    GdkEvent* focus = gdk_event_new(GDK_FOCUS_CHANGE);
    focus->focus_change.window = static_cast<GdkWindow*>(g_object_ref(window->get_window()->gobj()));
    focus->focus_change.in = TRUE;
    gtk_widget_send_focus_change(GTK_WIDGET(window->gobj()), focus);
    gdk_event_free(focus);
    view().grab_focus();
    ASSERT_TRUE(view().has_focus());
    view().set_cursor(path_of("Wide"));
    auto shown_children = [this] {
        return view().get_model()->get_iter(path_of("Wide"))->children().size();
    };

    send_key_press(*window, window->get_window(), GDK_KEY_Right, 0);
    EXPECT_TRUE(expanded("Wide"));
    EXPECT_EQ(shown_children(), static_cast<std::size_t>(PageTreeStoreBase::CHILDREN_AT_ONCE));
    EXPECT_TRUE(run_main_loop_until([&] { return !extension().store()->revealing(); }, std::chrono::seconds(20)));
    EXPECT_EQ(shown_children(), static_cast<std::size_t>(n_children));
    press(GDK_KEY_End);
    EXPECT_EQ(selected(), child(n_children - 1)) << "the last row is the last child";

    // Closed and opened again, the row starts over.
    view().set_cursor(path_of("Wide"));
    press(GDK_KEY_Left);
    EXPECT_FALSE(expanded("Wide"));
    send_key_press(*window, window->get_window(), GDK_KEY_Right, 0);
    EXPECT_EQ(shown_children(), static_cast<std::size_t>(PageTreeStoreBase::CHILDREN_AT_ONCE));
    press(GDK_KEY_Left);

    // A page far down the row, opened while its row was not shown yet.
    ASSERT_TRUE(window->open_page(Path(child(n_children - 20))));
    run_pending_events();
    EXPECT_EQ(selected(), child(n_children - 20));
    EXPECT_TRUE(expanded("Wide"));
    EXPECT_TRUE(run_main_loop_until([&] { return !extension().store()->revealing(); }, std::chrono::seconds(20)));
    EXPECT_EQ(shown_children(), static_cast<std::size_t>(n_children));
    g_log_remove_handler("Gtk", handler);
    EXPECT_EQ(complaints, 0);
}

// A page far into a folder of thousands, opened from the window: the
// folder opens with its first rows, the rows up to the page come in idle
// steps while the window answers, and the page ends selected, bold and in
// view; a page opened meanwhile takes its place.
TEST_F(PageIndexPaneTest, APageFarIntoAWideFolderEndsSelectedAfterSteps) {
    const int n_children = 5000;
    const auto child = wide_child;
    write_page("Wide", "many below\n");
    for (int i = 0; i < n_children; ++i) write_page(child(i), "child\n");
    make_window(Path("Home"));
    // Looked up once: a find supersedes the row awaited.
    const Gtk::TreePath wide = path_of("Wide");
    auto shown_children = [&] { return view().get_model()->get_iter(wide)->children().size(); };
    for (const bool superseded : {true, false}) {
        SCOPED_TRACE(superseded ? "another page opened meanwhile" : "left to arrive");
        view().collapse_all();
        run_pending_events();
        ASSERT_TRUE(window->open_page(Path(child(n_children - 1))));
        EXPECT_TRUE(view().row_expanded(wide)) << "the folder opens at once";
        EXPECT_LT(shown_children(), static_cast<std::size_t>(n_children)) << "its rows come in steps";
        EXPECT_NE(selected(), child(n_children - 1));
        if (superseded) {
            ASSERT_TRUE(window->open_page(Path("Archive:Beta")));
            EXPECT_TRUE(run_main_loop_until([&] { return !extension().store()->revealing(); }, std::chrono::seconds(20)));
            EXPECT_EQ(selected(), "Archive:Beta");
            EXPECT_EQ(bold_rows(), std::vector<std::string>{"Beta"});
            continue;
        }
        int turns = 0;
        EXPECT_TRUE(run_main_loop_until(
            [&] {
                ++turns;
                return selected() == child(n_children - 1);
            },
            std::chrono::seconds(20)));
        EXPECT_GT(turns, 1) << "the main loop turned meanwhile";
        EXPECT_EQ(bold_rows(), std::vector<std::string>{child(n_children - 1).substr(5)});
        // The view scrolls once it has laid the rows out.
        EXPECT_TRUE(run_main_loop_until(
            [&] {
                Gdk::Rectangle visible, row;
                view().get_visible_rect(visible);
                view().get_background_area(*view().get_selected_treepath(), *view().get_column(0), row);
                return row.get_y() >= 0 && row.get_y() + row.get_height() <= visible.get_height();
            },
            std::chrono::seconds(20)))
            << "scrolled to the row";
    }
}

// A window of the default size keeps its width and the index pane its own
// when the find bar opens from the menu, and when it starts with the edit
// bar on: the bars' labels shrink instead. The pane's stored width is the
// one shown; a narrower one stored before comes back as a usable one.
TEST_F(PageIndexPaneTest, BarsBelowThePageNeitherWidenTheWindowNorSqueezeThePane) {
    struct Case {
        bool edit_bar;
        const char* stored_pane;  // the left pane's state before the start, or ""
    };
    // The size the window has, as the window manager sees it.
    auto window_width = [this] {
        int width = 0, height = 0;
        window->get_size(width, height);
        return width;
    };
    for (const Case& c : {Case{false, ""}, Case{true, ""}, Case{false, "[true,72,\"PageIndexWidget\"]"}}) {
        SCOPED_TRACE(std::string("edit bar ") + (c.edit_bar ? "on" : "off") + ", stored pane " + c.stored_pane);
        auto view_preferences = ConfigManager().preferences()->section("PageView");
        view_preferences->setdefault("show_edit_bar", true);
        view_preferences->set("show_edit_bar", c.edit_bar);
        if (*c.stored_pane) dir.write(".quenzo/state.conf", std::string("[MainWindow]\nleft_pane=") + c.stored_pane + "\n");
        make_window(Path("Home"));
        Gtk::Widget& pane = window->pane(LEFT_PANE);
        ASSERT_TRUE(wait_for_layout(pane));
        ASSERT_TRUE(wait_for_layout(*window->pageview()));
        const int pane_width = pane.get_allocated_width();
        EXPECT_EQ(window_width(), 600) << "the default width";
        EXPECT_GE(pane_width, gui::SIDE_PANE_MIN_WIDTH);
        EXPECT_EQ(window->pageview()->edit_bar()->is_visible(), c.edit_bar);

        ASSERT_TRUE(activate_menu_item(window->uimanager, "/menubar/search_menu/show_find"));
        Gtk::Widget& find_bar = window->pageview()->find_bar().widget();
        ASSERT_TRUE(wait_for_layout(find_bar));
        ASSERT_TRUE(wait_for_layout(pane));
        EXPECT_EQ(window_width(), 600);
        EXPECT_EQ(pane.get_allocated_width(), pane_width);

        ASSERT_TRUE(window->destroy_window());
        window.reset();
        notebook.reset();
        const std::string state = read(".quenzo/state.conf");
        EXPECT_NE(state.find("left_pane=[true," + std::to_string(pane_width) + ","), std::string::npos) << state;
    }
}

}  // namespace
}  // namespace quenzo::testing
