// A page that thousands of pages link to, renamed as a user does it (F2,
// the new name typed, Return) in a main window with the page index and the
// back-links pane open, and cancelled half way with Escape. What the user
// sees on every turn of the main loop while the work runs: the panes keep
// their rows (the back-links pane read "0 BackLinks / No backlinks" and the
// page index went blank for the whole rename), the progress bar never runs
// back, and the message after Cancel names what was not done. The files
// on disk say what was.
//
// With QUENZO_SCREENSHOT_DIR set, the screen is saved there when the user
// cancels ("progress.png") and when the message shows ("cancelled.png").

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/strings.h"
#include "gui/dialog_driver.h"
#include "gui/every_turn.h"
#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/mainwindow/pagedialogs.h"
#include "gui/messagedialogs.h"
#include "gui/progressdialog.h"
#include "plugins/backlinkpane/backlinkpane.h"
#include "plugins/backlinkpane/gui/backlinkpane_gui.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "plugins/pageindex/gui/pageindexpane.h"
#include "plugins/pageindex/gui/pagetreeview.h"
#include "plugins/pageindex/pagetreestore.h"
#include "pluginframework/manager.h"

namespace quenzo {
namespace {

using gui::testing::DialogDriver;
using gui::testing::EveryTurn;
using gui::testing::find_shown;
using gui::testing::screenshot;
using gui::testing::when_shown;
using quenzo::testing::run_main_loop_until;
using quenzo::testing::run_pending_events;
using quenzo::testing::send_key_press;
using quenzo::testing::type_text;

int count_in(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

class RenamePanesTest : public quenzo::testing::MainWindowFixture {
protected:
    static constexpr int PAGES = 3000;

    void SetUp() override {
        MainWindowFixture::SetUp();
        register_builtin_gui_plugins();
        write_page("Home", "====== Home ======\nHome page\n");
        for (int i = 0; i < PAGES; ++i) write_page("Many:P" + std::to_string(i), "To [[Home]]\n");
    }
    void TearDown() override {
        PluginManager().remove_plugin(BACKLINKPANE_PLUGIN_KEY);
        PluginManager().remove_plugin("pageindex");
        MainWindowFixture::TearDown();
    }

    std::string file_of(int i) const { return "Many/P" + std::to_string(i) + ".txt"; }
};

TEST_F(RenamePanesTest, PanesKeepTheirRowsTheBarGoesOnlyForwardAndCancelTellsWhatWasNotDone) {
    make_window(Path("Home"));
    window->resize(1000, 700);
    PluginManager().load_plugin("pageindex");
    PluginManager().load_plugin(BACKLINKPANE_PLUGIN_KEY);
    run_pending_events();
    BackLinksWidget& backlinks = find_extension<BackLinksPanePageViewExtension>(*window->pageview()).widget();
    gui::PageTreeView& index = find_extension<gui::PageIndexNotebookViewExtension>(*window->pageview()).treeview();
    ASSERT_TRUE(run_main_loop_until([&] { return !backlinks.filling(); }, std::chrono::seconds(60)));
    ASSERT_EQ(backlinks.info_text(), std::optional<std::string>(std::to_string(PAGES) + " _BackLinks"));
    ASSERT_EQ(index.get_model()->children().size(), 4u) << "A, C, Home and Many";

    struct Seen {
        long turns = 0;            // turns while the progress dialog showed
        long no_backlinks = 0;     // turns the back-links pane showed its placeholder
        long zero_count = 0;       // turns its title counted no back-links
        long index_blank = 0;      // turns the page index had no rows
        long bar_back = 0;         // turns the bar stood lower than before
        double bar = 0;
        bool pulsed_after_count = false;
        std::vector<std::string> phases;
    } seen;
    bool cancelling = false;
    EveryTurn sampler([&] {
        // Over the hidden rename dialog.
        gui::ProgressDialog* progress = find_shown<gui::ProgressDialog>();
        if (!progress) return;
        ++seen.turns;
        if (backlinks.stack().get_visible_child_name() == "placeholder") ++seen.no_backlinks;
        if (backlinks.info_text() == std::optional<std::string>("0 _BackLinks")) ++seen.zero_count;
        if (index.get_model()->children().empty()) ++seen.index_blank;
        const std::string phase = progress->phase_label().get_text();
        if (!phase.empty() && (seen.phases.empty() || seen.phases.back() != phase)) seen.phases.push_back(phase);
        if (progress->pulsing()) {
            if (seen.bar > 0) seen.pulsed_after_count = true;
            return;
        }
        const double bar = progress->progressbar().get_fraction();
        if (bar < seen.bar) ++seen.bar_back;
        seen.bar = bar;
        // Cancelled by the user once a tenth of the pages are rewritten.
        if (!cancelling && phase == "Updating the links" &&
            progress->progressbar().get_text().raw().find(" of ") != std::string::npos &&
            std::stol(progress->progressbar().get_text().raw()) >= PAGES / 10) {
            cancelling = true;
            Glib::signal_idle().connect_once([] {
                gui::ProgressDialog* shown = find_shown<gui::ProgressDialog>();
                ASSERT_NE(shown, nullptr) << "the rename ended before the user could cancel it";
                screenshot("progress", *shown);
                send_key_press(*shown, shown->get_window(), GDK_KEY_Escape);
            });
        }
    });

    std::string heading;
    std::string told;
    const auto rename_to_start = [&](gui::MovePageDialog& dialog) {
        auto& name = dynamic_cast<Gtk::Entry&>(*dialog.form()->widgets.at("name"));
        EXPECT_TRUE(dialog.get_input("head").as_bool()) << "the heading is the page's name";
        EXPECT_TRUE(dialog.get_input("update").as_bool());
        name.grab_focus();
        name.select_region(0, -1);
        type_text(dialog, dialog.get_window(), "Start");
        send_key_press(dialog, dialog.get_window(), GDK_KEY_Return);
        send_key_press(dialog, dialog.get_window(), GDK_KEY_Return);
    };
    const auto read_message = [&](gui::MessageDialog& message) {
        heading = message.property_text().get_value();
        told = message.property_secondary_text().get_value();
        screenshot("cancelled", message);
        send_key_press(message, message.get_window(), GDK_KEY_Escape);
    };
    // The message comes after the rename's work up to the cancel, which
    // takes minutes on a busy machine.
    DialogDriver answers({when_shown<gui::MovePageDialog>(*window, rename_to_start),
                          when_shown<gui::MessageDialog>(read_message)},
                         std::chrono::seconds(240));
    press(GDK_KEY_F2);
    ASSERT_TRUE(answers.done()) << "F2 opened the rename dialog, and Cancel brought a message";

    EXPECT_GT(seen.turns, 10);
    EXPECT_EQ(seen.no_backlinks, 0) << "\"No backlinks\" while the links were still there";
    EXPECT_EQ(seen.zero_count, 0) << "\"0 BackLinks\" while the links were still there";
    EXPECT_EQ(seen.index_blank, 0) << "the page index went blank";
    EXPECT_EQ(seen.bar_back, 0) << "the bar ran back";
    EXPECT_FALSE(seen.pulsed_after_count);
    // Finding the pages may take no turn at all: the worker may be done
    // before the first step.
    if (!seen.phases.empty() && seen.phases.front() == "Finding the pages that link here")
        seen.phases.erase(seen.phases.begin());
    EXPECT_EQ(seen.phases, (std::vector<std::string>{"Reading the pages that link here", "Moving the page",
                                                      "Updating the links"}));

    // What was done: the page moved, and some pages link to the new name.
    EXPECT_TRUE(exists("Start.txt"));
    EXPECT_FALSE(exists("Home.txt"));
    int left = 0;
    for (int i = 0; i < PAGES; ++i) {
        const std::string text = body(file_of(i));
        if (text == "To [[Home]]\n")
            ++left;
        else
            EXPECT_EQ(text, "To [[Start]]\n") << file_of(i);
    }
    EXPECT_GE(PAGES - left, PAGES / 10);
    EXPECT_GT(left, 0) << "cancelled before the end";
    // What was not: the pages left, and the heading.
    EXPECT_EQ(count_in(body("Start.txt"), "====== Home ======"), 1) << body("Start.txt");
    EXPECT_EQ(heading, "Updating Links cancelled");
    const std::vector<std::string> lines = split(told, "\n");
    ASSERT_EQ(lines.size(), 3u) << told;
    EXPECT_EQ(lines[0], "\"Home\" was moved to \"Start\"; the links of " + std::to_string(PAGES - left) + " of " +
                            std::to_string(PAGES) + " pages were updated");
    EXPECT_EQ(lines[1], std::to_string(left) + " pages still link to \"Home\"");
    EXPECT_EQ(lines[2], "The heading of \"Start\" was not updated");

    // Once the work is done, the panes show the new state.
    EXPECT_EQ(shown(), "Start");
    const std::string count = std::to_string(PAGES - left) + " _BackLinks";
    EXPECT_TRUE(run_main_loop_until(
        [&] { return !backlinks.filling() && backlinks.info_text() == std::optional<std::string>(count); },
        std::chrono::seconds(60)))
        << backlinks.info_text().value_or("no count");
    EXPECT_EQ(backlinks.treeview().model()->children().size(), std::size_t(PAGES - left));
    EXPECT_TRUE(run_main_loop_until([&] {
        for (const auto& row : index.get_model()->children()) {
            Glib::ustring name;
            row.get_value(NAME_COL, name);
            if (name == "Start") return true;
        }
        return false;
    }));
}

}  // namespace
}  // namespace quenzo
