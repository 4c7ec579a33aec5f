// The side panes of a main window that follow the index (the page index,
// the tags tree and cloud, the journal, the task list) while the index runs
// a long pass: a page with thousands of sub-pages renamed through its
// dialog with the keys, thousands of page files written by another program
// and found by Tools > Check and Update Index, and thousands removed by
// another program and found by the check that runs beside the window.
// Sampled on every turn of the main loop while the work runs: the panes
// keep the rows they showed (an expanded row with its children) and never
// go blank; once the pass is over they show the new state. Every test of
// this suite fails when a view and its model disagree.
//
// With QUENZO_SCREENSHOT_DIR set, the screen is saved there half way
// through the first pass ("trees-mid-pass.png").

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gui/dialog_driver.h"
#include "gui/every_turn.h"
#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/mainwindow/pagedialogs.h"
#include "gui/mainwindow/private_config.h"
#include "notebook/index/index.h"
#include "pluginframework/manager.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "plugins/journal/gui/journalpane.h"
#include "plugins/journal/journal.h"
#include "plugins/pageindex/gui/pageindexpane.h"
#include "plugins/pageindex/gui/pagetreeview.h"
#include "plugins/pageindex/pagetreestore.h"
#include "plugins/tags/gui/tagspane.h"
#include "plugins/tasklist/gui/tasklistextension.h"

namespace quenzo::testing {
namespace {

using gui::testing::DialogDriver;
using gui::testing::EveryTurn;
using gui::testing::find_shown;
using gui::testing::screenshot;
using gui::testing::when_shown;

// The names of the rows below a row of a tree model (all top-level rows
// for an empty path), read as a view reads them.
std::vector<std::string> names_below(const Glib::RefPtr<Gtk::TreeModel>& model, const Gtk::TreePath& parent) {
    std::vector<std::string> names;
    auto read = [&names](const Gtk::TreeNodeChildren& rows) {
        for (const auto& row : rows) {
            Glib::ustring name;
            row.get_value(NAME_COL, name);
            names.push_back(name);
        }
    };
    if (parent.empty())
        read(model->children());
    else if (const Gtk::TreeModel::iterator iter = model->get_iter(parent))
        read(iter->children());
    return names;
}

// Shows the tab of a side pane that holds the widget, as a click on its tab
// does.
void bring_to_front(Gtk::Widget& widget) {
    Gtk::Widget* page = &widget;
    for (Gtk::Widget* parent = widget.get_parent(); parent; page = parent, parent = parent->get_parent()) {
        if (auto* tabs = dynamic_cast<Gtk::Notebook*>(parent)) {
            tabs->set_current_page(tabs->page_num(*page));
            return;
        }
    }
}

bool holds_all(const std::vector<std::string>& shown, const std::vector<std::string>& wanted) {
    return std::all_of(wanted.begin(), wanted.end(), [&](const std::string& name) {
        return std::find(shown.begin(), shown.end(), name) != shown.end();
    });
}

class TreesInLongPassesTest : public MainWindowFixture {
protected:
    static constexpr int PAGES = 3000;

    void SetUp() override {
        MainWindowFixture::SetUp();
        register_builtin_gui_plugins();
        auto& journal = dynamic_cast<JournalPlugin&>(PluginManager().load_plugin("journal"));
        journal.preferences().set("hide_if_empty", false);
        journal.preferences().set("pane", "left_pane");
        PluginManager().load_plugin("tasklist").preferences().set("embedded", Value(true));
        write_page("A:One", "One @work\n[ ] first task\n");
        write_page("A:Two", "Two @home\n[ ] second task\n");
        for (const char* day : {"Journal:2026:01:03", "Journal:2026:01:17"}) write_page(day, "A day\n");
        write_page("Many", "====== Many ======\n");
        for (int i = 0; i < PAGES; ++i) write_page("Many:P" + std::to_string(i), "@bulk page\n");
    }
    void TearDown() override {
        PluginManager().remove_plugin("tasklist");
        PluginManager().remove_plugin("journal");
        PluginManager().remove_plugin("tags");
        PluginManager().remove_plugin("pageindex");
        MainWindowFixture::TearDown();
    }

    gui::PageTreeView& index_view() {
        return find_extension<gui::PageIndexNotebookViewExtension>(*window->pageview()).treeview();
    }
    gui::TagsPluginWidget& tags_pane() {
        return find_extension<gui::TagsNotebookViewExtension>(*window->pageview()).widget();
    }
    std::vector<std::string> index_top() { return names_below(index_view().get_model(), Gtk::TreePath()); }
    std::vector<std::string> tags_top() { return names_below(tags_pane().treeview().get_model(), Gtk::TreePath()); }
    std::vector<std::string> journal_top() {
        return names_below(
            find_extension<gui::JournalNotebookViewExtension>(*window->pageview()).widget().treeview().get_model(),
            Gtk::TreePath());
    }
    std::size_t tasks_shown() {
        gui::TaskListWidget* tasks = find_extension<gui::TaskListNotebookViewExtension>(*window->pageview()).widget();
        return tasks ? tasks->tasklisttreeview->get_model()->children().size() : 0;
    }
    // Row "A" of the page index, expanded: its children.
    std::vector<std::string> a_children() { return names_below(index_view().get_model(), Gtk::TreePath("0")); }

    // Another program writes or removes page files.
    void write_new_pages(const std::string& section, const std::string& tag) {
        for (int i = 0; i < PAGES; ++i) write_page(section + ":Q" + std::to_string(i), "@" + tag + " page\n");
    }
    void remove_section(const std::string& section) {
        std::filesystem::remove_all(at(section));
        std::filesystem::remove(at(section + ".txt"));
    }

    PrivateConfigFolder config;
};

TEST_F(TreesInLongPassesTest, PanesKeepTheirRowsThroughThePassAndShowTheNewOnesAfter) {
    make_window(Path("Many"));
    window->resize(1000, 700);
    PluginManager().load_plugin("pageindex");
    PluginManager().load_plugin("tags");
    run_pending_events();
    ASSERT_EQ(index_top(), (std::vector<std::string>{"A", "C", "Home", "Journal", "Many"}));
    ASSERT_TRUE(run_main_loop_until([&] { return tags_top().size() == 3u; })) << ::testing::PrintToString(tags_top());
    ASSERT_EQ(journal_top(), std::vector<std::string>{"2026"});
    ASSERT_TRUE(run_main_loop_until([&] { return tasks_shown() == 2u; })) << tasks_shown();
    bring_to_front(index_view());
    run_pending_events();

    struct Pass {
        const char* what;
        std::function<void()> before;  // what another program does first
        std::function<void()> run;     // the user's part; returns once the pass is over
        std::vector<std::string> index_after;
        std::vector<std::string> tags_after;
    };
    const Pass passes[] = {
        {"a page with thousands of sub-pages renamed through its dialog",
         [] {},
         [&] {
             const auto rename_to_lots = [](gui::MovePageDialog& dialog) {
                 auto& name = dynamic_cast<Gtk::Entry&>(*dialog.form()->widgets.at("name"));
                 name.grab_focus();
                 name.select_region(0, -1);
                 type_text(dialog, dialog.get_window(), "Lots");
                 send_key_press(dialog, dialog.get_window(), GDK_KEY_Return);
                 send_key_press(dialog, dialog.get_window(), GDK_KEY_Return);
             };
             DialogDriver answers({when_shown<gui::MovePageDialog>(*window, rename_to_lots)},
                                  std::chrono::seconds(240));
             press(GDK_KEY_F2);
             EXPECT_TRUE(answers.done());
             EXPECT_TRUE(exists("Lots/P0.txt"));
         },
         {"A", "C", "Home", "Journal", "Lots"},
         {"bulk", "home", "work"}},
        {"thousands of pages written by another program, then Tools > Check and Update Index",
         [&] { write_new_pages("New", "fresh"); },
         [&] { ASSERT_TRUE(activate_menu_item(window->uimanager, "/menubar/tools_menu/check_and_update_index")); },
         {"A", "C", "Home", "Journal", "Lots", "New"},
         {"bulk", "fresh", "home", "work"}},
        {"thousands of pages removed by another program, found by the check beside the window",
         [&] { remove_section("Lots"); },
         [&] {
             notebook->index()->start_background_check(*notebook);
             EXPECT_TRUE(run_main_loop_until(
                 [&] {
                     return !notebook->index()->background_check().running() && !ongoing_operation(*notebook) &&
                            index_top().size() == 5u;
                 },
                 std::chrono::seconds(120)));
         },
         {"A", "C", "Home", "Journal", "New"},
         {"fresh", "home", "work"}},
    };

    bool screenshot_taken = false;
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.what);
        // The user looks into A.
        ASSERT_TRUE(index_view().expand_row(Gtk::TreePath("0"), false));
        ASSERT_EQ(a_children(), (std::vector<std::string>{"One", "Two"}));
        const std::vector<std::string> index_before = index_top();
        const std::vector<std::string> tags_before = tags_top();
        pass.before();

        struct Seen {
            long held = 0;         // turns that showed the rows of before
            long index_blank = 0;  // turns the page index had no rows
            long tags_blank = 0;   // turns the tags tree had no rows
            long index_lost = 0;   // turns it showed neither the rows of before nor the new ones
            long tags_lost = 0;
            long a_closed = 0;      // turns row A showed no children before the end
            long cloud_empty = 0;   // turns the tag cloud had no tags
            long journal_lost = 0;  // turns the journal did not show its year
            long tasks_lost = 0;    // turns the task list did not show both tasks
        } seen;
        EveryTurn sampler([&] {
            const std::vector<std::string> index = index_top();
            const std::vector<std::string> tags = tags_top();
            if (index.empty()) ++seen.index_blank;
            if (tags.empty()) ++seen.tags_blank;
            if (tags_pane().tagcloud().tag_names().empty()) ++seen.cloud_empty;
            if (journal_top() != std::vector<std::string>{"2026"}) ++seen.journal_lost;
            if (tasks_shown() != 2u) ++seen.tasks_lost;
            const bool index_old = holds_all(index, index_before);
            if (!index_old && index != pass.index_after) ++seen.index_lost;
            if (!holds_all(tags, tags_before) && tags != pass.tags_after) ++seen.tags_lost;
            if (index_old && index != pass.index_after) {
                ++seen.held;
                const bool open = index_view().row_expanded(Gtk::TreePath("0"));
                if (!open || a_children() != std::vector<std::string>{"One", "Two"}) ++seen.a_closed;
                if (seen.held == 20 && !screenshot_taken) {
                    screenshot_taken = true;
                    Glib::signal_idle().connect_once([] { screenshot("trees-mid-pass"); });
                }
            }
        });
        pass.run();

        EXPECT_GE(seen.held, 3) << "turns sampled while the work ran";
        EXPECT_EQ(seen.index_blank, 0) << "the page index went blank";
        EXPECT_EQ(seen.tags_blank, 0) << "the tags tree went blank";
        EXPECT_EQ(seen.index_lost, 0) << "the page index lost rows before the end";
        EXPECT_EQ(seen.tags_lost, 0) << "the tags tree lost rows before the end";
        EXPECT_EQ(seen.a_closed, 0) << "the expanded row lost its children before the end";
        EXPECT_EQ(seen.cloud_empty, 0) << "the tag cloud went blank";
        EXPECT_EQ(seen.journal_lost, 0) << "the journal lost its rows";
        EXPECT_EQ(seen.tasks_lost, 0) << "the task list lost its rows";

        // Once it is over, the new state.
        EXPECT_TRUE(run_main_loop_until([&] { return index_top() == pass.index_after; }))
            << ::testing::PrintToString(index_top());
        EXPECT_TRUE(run_main_loop_until([&] { return tags_top() == pass.tags_after; }))
            << ::testing::PrintToString(tags_top());
        EXPECT_TRUE(notebook->index()->is_uptodate());
        // Drawn as the model has it: a row left over in a view makes the
        // toolkit say so, which fails the test.
        window->queue_draw();
        run_pending_events();
    }
}

}  // namespace
}  // namespace quenzo::testing
