// The back-links pane in a main window: which pages it lists and how it
// names them, its count and placeholder, opening the linking pages, a new
// link showing once its page is saved, the list following the index (a
// window opened before the index is built, pages gone on disk, a rename),
// and thousands of back-links shown in a window that stays.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "gui/dialog_driver.h"
#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/mainwindow/pagedialogs.h"
#include "gui/mainwindow/pagewindow.h"
#include "gui/pageview/textbuffer.h"
#include "notebook/index/index.h"
#include "notebook/notebook.h"
#include "plugins/backlinkpane/backlinkpane.h"
#include "plugins/backlinkpane/gui/backlinkpane_gui.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "pluginframework/manager.h"

namespace quenzo {
namespace {

using quenzo::testing::run_main_loop_until;
using quenzo::testing::run_pending_events;

class BackLinksPaneTest : public quenzo::testing::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        register_builtin_gui_plugins();
        write_page("Projects:Plan", "Plan\n[[Plan]] links to itself\n");
        write_page("Projects:Notes", "See [[Plan]]\n");
        write_page("Projects:Plan:Step", "Up: [[Projects:Plan]]\n");
        write_page("Archive", "Old: [[Projects:Plan]]\n");
        write_page("Lonely", "Nobody links here\n");
    }
    void TearDown() override {
        PluginManager().remove_plugin(BACKLINKPANE_PLUGIN_KEY);
        MainWindowFixture::TearDown();
    }

    BackLinksWidget& pane(const std::string& page) {
        make_window(Path(page));
        PluginManager().load_plugin(BACKLINKPANE_PLUGIN_KEY);
        run_pending_events();
        BackLinksWidget& widget = find_extension<BackLinksPanePageViewExtension>(*window->pageview()).widget();
        // Shown as the user finds it: with its rows.
        EXPECT_TRUE(run_main_loop_until([&] { return !widget.filling(); }, std::chrono::seconds(30)));
        return widget;
    }
    static ConfigDict& preferences() { return PluginManager()[BACKLINKPANE_PLUGIN_KEY].preferences(); }

    // The rows once every one is in: they are read on a worker thread.
    static std::vector<std::string> rows(BackLinksWidget& widget) {
        EXPECT_TRUE(run_main_loop_until([&] { return !widget.filling(); }, std::chrono::seconds(30)));
        std::vector<std::string> texts;
        for (const auto& row : widget.treeview().model()->children())
            texts.push_back(Glib::ustring(row[LinksTreeModel::columns().text]));
        return texts;
    }
};

TEST_F(BackLinksPaneTest, ListsLinkingPagesAsLinksFromTheShownPage) {
    BackLinksWidget& widget = pane("Projects:Plan");
    // In page order; the page's own link to itself counts.
    EXPECT_EQ(rows(widget), (std::vector<std::string>{"Archive", "Notes", "Plan", "+Step"}));
    EXPECT_EQ(widget.info_text(), std::optional<std::string>("4 _BackLinks"));
    EXPECT_EQ(widget.stack().get_visible_child_name(), "treeview");
    // The tab sits in the pane that the preference names.
    EXPECT_NE(widget.get_parent(), nullptr);

    preferences().set("show_full_paths", Value(true));
    EXPECT_EQ(rows(widget), (std::vector<std::string>{"Archive", "Projects:Notes", "Projects:Plan",
                                                      "Projects:Plan:Step"}));
    preferences().set("show_count", Value(false));
    EXPECT_EQ(widget.info_text(), std::nullopt);
    EXPECT_EQ(widget.get_title_label()->get_label(), "BackLinks");
    preferences().set("show_full_paths", Value(false));
    preferences().set("show_count", Value(true));
}

TEST_F(BackLinksPaneTest, PageWithoutBackLinksShowsThePlaceholderAndZero) {
    BackLinksWidget& widget = pane("Lonely");
    EXPECT_TRUE(rows(widget).empty());
    EXPECT_EQ(widget.stack().get_visible_child_name(), "placeholder");
    EXPECT_EQ(widget.info_text(), std::optional<std::string>("0 _BackLinks"));
    // A page that the index does not know yet has none either.
    window->open_page(Path("NotThere"));
    EXPECT_TRUE(rows(widget).empty());
    EXPECT_EQ(widget.stack().get_visible_child_name(), "placeholder");
    // Back to a page with links: the list again.
    window->open_page(Path("Projects:Plan"));
    EXPECT_EQ(rows(widget).size(), 4u);
    EXPECT_EQ(widget.stack().get_visible_child_name(), "treeview");
}

TEST_F(BackLinksPaneTest, ActivatingARowOpensThePageAndTheMenuOpensANewWindow) {
    BackLinksWidget& widget = pane("Projects:Plan");
    auto& view = widget.treeview();
    view.row_activated(Gtk::TreePath("0"), *view.get_column(0));
    run_pending_events();
    EXPECT_EQ(shown(), "Archive");
    EXPECT_TRUE(rows(widget).empty()) << "the list follows the page shown";

    window->open_page(Path("Projects:Plan"));
    ASSERT_EQ(rows(widget).size(), 4u);
    // Without a selected row the menu item does nothing.
    view.get_selection()->unselect_all();
    widget.open_selected_in_new_window();
    EXPECT_TRUE(gui::PageWindow::page_windows().empty());

    view.get_selection()->select(Gtk::TreePath("1"));
    std::unique_ptr<Gtk::Menu> menu = view.get_popup();
    ASSERT_TRUE(menu);
    auto items = menu->get_children();
    ASSERT_FALSE(items.empty());
    auto* open = dynamic_cast<Gtk::MenuItem*>(items.back());
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->get_label(), "Open in New _Window");
    open->activate();
    run_pending_events();
    auto windows = gui::PageWindow::page_windows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows.front()->pageview()->page()->name(), "Projects:Notes");
    EXPECT_EQ(shown(), "Projects:Plan");
}

TEST_F(BackLinksPaneTest, ALinkSavedOnAnotherPageShowsWhenTheTargetOpens) {
    BackLinksWidget& widget = pane("C");
    EXPECT_TRUE(rows(widget).empty());
    window->open_page(Path("Lonely"));
    window->open_page(Path("C"));
    auto buffer = window->pageview()->textbuffer();
    buffer->insert(buffer->end(), "now see ");
    buffer->insert_link(buffer->end(), "Lonely", "Lonely");
    buffer->insert(buffer->end(), "\n");
    window->pageview()->save_page();
    notebook->wait_for_store_page_async();
    run_pending_events();

    window->open_page(Path("Lonely"));
    EXPECT_EQ(rows(widget), std::vector<std::string>{"C"});
    EXPECT_EQ(widget.info_text(), std::optional<std::string>("1 _BackLink"));
}

// A window that opens before the index is built lists what the index
// learns; a link written later shows once the index has it, the page
// staying open.
TEST_F(BackLinksPaneTest, FollowsTheIndexWhileThePageStays) {
    notebook = Notebook::new_from_dir(FilePath(dir.str()));
    ASSERT_FALSE(notebook->index()->is_uptodate());
    // The pane is made with the window, which shows the page at once.
    PluginManager().load_plugin(BACKLINKPANE_PLUGIN_KEY);
    window = std::make_unique<gui::MainWindow>(notebook, Path("Projects:Plan"));
    BackLinksWidget& widget = find_extension<BackLinksPanePageViewExtension>(*window->pageview()).widget();
    EXPECT_TRUE(rows(widget).empty());
    window->show_all();
    notebook->index()->check_and_update();
    const std::vector<std::string> all{"Archive", "Notes", "Plan", "+Step"};
    EXPECT_TRUE(run_main_loop_until([&] { return rows(widget) == all; }));
    EXPECT_EQ(widget.info_text(), std::optional<std::string>("4 _BackLinks"));
    EXPECT_EQ(widget.stack().get_visible_child_name(), "treeview");

    // Saving the page shown leaves its linking pages, and the list, alone.
    widget.treeview().get_selection()->select(Gtk::TreePath("2"));
    auto buffer = window->pageview()->textbuffer();
    buffer->insert(buffer->end(), "more\n");
    window->pageview()->save_page();
    notebook->wait_for_store_page_async();
    run_main_loop_until([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(widget.treeview().get_selection()->is_selected(Gtk::TreePath("2"))) << "the list was made again";

    write_page("Later", "Also [[Projects:Plan]]\n");
    notebook->index()->check_and_update();
    const std::vector<std::string> later{"Archive", "Later", "Notes", "Plan", "+Step"};
    EXPECT_TRUE(run_main_loop_until([&] { return rows(widget) == later; }));
    EXPECT_EQ(widget.info_text(), std::optional<std::string>("5 _BackLinks"));
}

// Pages that link to the shown one deleted by another program: after
// "Check and Update Index" from the Tools menu they are no longer listed.
TEST_F(BackLinksPaneTest, PagesDeletedOnDiskGoWithTheIndexCheck) {
    BackLinksWidget& widget = pane("Projects:Plan");
    ASSERT_EQ(rows(widget).size(), 4u);
    std::filesystem::remove(dir.path() / "Projects" / "Notes.txt");
    std::filesystem::remove(dir.path() / "Archive.txt");
    ASSERT_TRUE(quenzo::testing::activate_menu_item(window->uimanager, "/menubar/tools_menu/check_and_update_index"));
    EXPECT_TRUE(run_main_loop_until([&] { return rows(widget) == std::vector<std::string>{"Plan", "+Step"}; }))
        << rows(widget).size();
    EXPECT_EQ(widget.info_text(), std::optional<std::string>("2 _BackLinks"));
}

// Renamed through the dialog, the page is shown under its new name and the
// pane lists the pages whose links now lead there.
TEST_F(BackLinksPaneTest, ARenamedPageListsTheLinksRewrittenToIt) {
    BackLinksWidget& widget = pane("Projects:Plan");
    ASSERT_EQ(rows(widget).size(), 4u);
    gui::MovePageDialog dialog(window.get(), notebook, Path("Projects:Plan"));
    gui::testing::DialogDriver driver({[&] {
        dynamic_cast<Gtk::Entry&>(*dialog.form()->widgets.at("name")).set_text("Scheme");
        dialog.response_ok();
    }});
    dialog.run();
    EXPECT_EQ(shown(), "Projects:Scheme");
    const std::vector<std::string> renamed{"Archive", "Notes", "Scheme", "+Step"};
    EXPECT_TRUE(run_main_loop_until([&] { return rows(widget) == renamed; })) << rows(widget).size();
    EXPECT_EQ(widget.info_text(), std::optional<std::string>("4 _BackLinks"));
}

// Thousands of linking pages: the list scrolls in its own window rather
// than being laid out at its whole height, which the window system cannot
// hold (the program used to end with an X error), and every row comes.
TEST_F(BackLinksPaneTest, ThousandsOfBackLinksScrollInAWindowThatStays) {
    constexpr int PAGES = 5000;
    for (int i = 0; i < PAGES; ++i) write_page("Many:P" + std::to_string(10000 + i), "To [[:Lonely]]\n");
    BackLinksWidget& widget = pane("Lonely");
    ASSERT_TRUE(run_main_loop_until([&] { return widget.get_mapped(); })) << "the pane is shown";
    ASSERT_TRUE(run_main_loop_until([&] { return !widget.filling(); }, std::chrono::seconds(30)));
    EXPECT_EQ(widget.treeview().model()->children().size(), std::size_t(PAGES));
    EXPECT_EQ(widget.info_text(), std::optional<std::string>("5000 _BackLinks"));
    EXPECT_EQ(widget.treeview().get_parent(), &widget.scrolled()) << "the view scrolls itself";

    // Drawn at the end of the list, within the window.
    Gtk::TreePath last(std::to_string(PAGES - 1));
    widget.treeview().scroll_to_row(last);
    Gtk::TreePath start, end;
    EXPECT_TRUE(run_main_loop_until([&] {
        return widget.treeview().get_visible_range(start, end) && end == last;
    }));
    EXPECT_LE(widget.treeview().get_allocated_height(), window->get_allocated_height());
    EXPECT_TRUE(window->get_realized());
}

// Back-links are read on a worker thread and come in while the first rows
// already show: another page opened meanwhile, before any row or after the
// first ones, lists exactly its own, nothing of the one left.
TEST_F(BackLinksPaneTest, APageOpenedWhileRowsStillComeListsOnlyItsOwn) {
    constexpr std::size_t PAGES = 1500;
    for (std::size_t i = 0; i < PAGES; ++i) write_page("Many:P" + std::to_string(10000 + i), "To [[:Lonely]]\n");
    BackLinksWidget& widget = pane("Home");
    const std::vector<std::string> plan{"Archive", "Notes", "Plan", "+Step"};
    struct Case {
        const char* when;
        bool first_rows_shown;
    };
    for (const Case& moment : {Case{"before any row", false}, Case{"after the first rows", true}}) {
        SCOPED_TRACE(moment.when);
        window->open_page(Path("Lonely"));
        if (moment.first_rows_shown) {
            ASSERT_TRUE(run_main_loop_until([&] { return widget.treeview().model()->children().size() > 0; }));
        }
        window->open_page(Path("Projects:Plan"));
        EXPECT_EQ(rows(widget), plan);
        EXPECT_EQ(widget.info_text(), std::optional<std::string>("4 _BackLinks"));
    }
    // And back, the index updated while the rows come: the list ends as
    // the index has it, every row once.
    struct Update {
        const char* page;
        const char* text;
        std::size_t rows;
    };
    for (const Update& update : {Update{"Unrelated", "Nothing here\n", PAGES},
                                 Update{"Many:Later", "To [[:Lonely]]\n", PAGES + 1}}) {
        SCOPED_TRACE(update.page);
        window->open_page(Path("Home"));
        window->open_page(Path("Lonely"));
        write_page(update.page, update.text);
        notebook->index()->check_and_update();
        EXPECT_TRUE(run_main_loop_until([&] { return rows(widget).size() == update.rows; }));
        EXPECT_EQ(widget.info_text(), std::optional<std::string>(std::to_string(update.rows) + " _BackLinks"));
        const std::vector<std::string> texts = rows(widget);
        EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()).size(), update.rows) << "a row twice";
    }
}

TEST_F(BackLinksPaneTest, TheWindowClosesWithThePaneInIt) {
    pane("Projects:Plan");
    window.reset();
    run_pending_events();
    PluginManager().remove_plugin(BACKLINKPANE_PLUGIN_KEY);
}

}  // namespace
}  // namespace quenzo
