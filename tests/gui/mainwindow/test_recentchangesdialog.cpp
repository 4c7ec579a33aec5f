/*
 * Tests the recent changes dialog and the time labels it shows. Pages are written with fixed local
 * modification times and the dialog gets a fixed clock, so labels such as "Today" do not depend on
 * the day the tests run. The fixture records the pages the dialog asks to open, and the tests
 * cover order, the row limit, refreshing after a store and reuse of one dialog per window.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <utility>
#include <vector>

#include "datetimetz/timezone.h"
#include "gui/dialog_driver.h"
#include "gui/mainwindow/dialog_notebook.h"
#include "gui/mainwindow/recentchangesdialog.h"

namespace quenzo::gui {
namespace {

using quenzo::testing::DialogNotebook;

// Goes through the local timezone, so the labels come out the same whatever zone the machine is
// set to.
std::int64_t local_seconds(int year, int month, int day, int hour, int minute) {
    return LocalTimezone().localize(DateTime(Date(year, month, day), hour, minute)).timestamp();
}

DateTime clock_at_noon() { return LocalTimezone().localize(DateTime(Date(2024, 6, 10), 12, 0)); }

// Weekday and month names follow the process locale, so it is set to "C" for the object's
// lifetime. The old name is copied into a string because a later setlocale call may overwrite the
// buffer it returned.
struct CLocale {
    CLocale() : saved(std::setlocale(LC_ALL, nullptr)) { std::setlocale(LC_ALL, "C"); }
    ~CLocale() { std::setlocale(LC_ALL, saved.c_str()); }
    std::string saved;
};

TEST(RecentChangeTimeLabel, TodayYesterdayThisYearOtherYears) {
    CLocale locale;
    const Date today(2024, 6, 10);
    struct Case {
        std::int64_t seconds;
        std::string label;
    };
    for (const Case& c : std::vector<Case>{{local_seconds(2024, 6, 10, 9, 30), "Today 09:30"},
                                           {local_seconds(2024, 6, 9, 9, 0), "Yesterday 09:00"},
                                           {local_seconds(2024, 6, 3, 10, 0), "Mon 03 Jun 10:00"},
                                           {local_seconds(2023, 6, 5, 10, 0), "Mon 05 Jun 2023 10:00"},
                                           {local_seconds(2024, 6, 11, 0, 5), "Tue 11 Jun 00:05"}}) {
        // The added quarter second checks that fractional times are accepted. The last case lies
        // one day after today: it gets the weekday form, neither "Today" nor a year.
        EXPECT_EQ(recent_change_time_label(static_cast<double>(c.seconds) + 0.25, today), c.label);
    }
    EXPECT_EQ(recent_change_time_label(std::nullopt, today), "");
}

// The dialog's callback holds a pointer to the fixture, so a dialog from make() must not outlive
// the test. Call nb.open() before make(), which passes on nb.notebook.
struct RecentChangesDialogTest : ::testing::Test {
    CLocale locale;
    DialogNotebook nb;
    std::vector<std::string> opened;
    std::unique_ptr<RecentChangesDialog> make() {
        return std::make_unique<RecentChangesDialog>(
            nullptr, nb.notebook, [this](const Path& path, const std::optional<FindQuery>&) {
                opened.push_back(path.name());
            },
            clock_at_noon);
    }
};

TEST_F(RecentChangesDialogTest, ListsNewestFirstWithTheirLabels) {
    nb.write_page("Old", "old\n", local_seconds(2023, 6, 5, 10, 0));
    nb.write_page("Week", "week\n", local_seconds(2024, 6, 3, 10, 0));
    nb.write_page("Yesterday", "y\n", local_seconds(2024, 6, 9, 9, 0));
    nb.write_page("Today", "t\n", local_seconds(2024, 6, 10, 9, 30));
    nb.open();
    auto dialog = make();
    EXPECT_EQ(dialog->treeview().rows(),
              (std::vector<std::pair<std::string, std::string>>{{"Today", "Today 09:30"},
                                                                {"Yesterday", "Yesterday 09:00"},
                                                                {"Week", "Mon 03 Jun 10:00"},
                                                                {"Old", "Mon 05 Jun 2023 10:00"}}));
    // Tree paths count from zero, so "1" is the second row, Yesterday.
    dialog->treeview().row_activated(Gtk::TreePath("1"), *dialog->treeview().get_column(0));
    EXPECT_EQ(opened, (std::vector<std::string>{"Yesterday"}));
}

TEST_F(RecentChangesDialogTest, ListsAtMostFifty) {
    // The pages are one second apart, so P59 is the newest; of 60 pages the ten oldest, P0 to P9,
    // should fall off.
    for (int i = 0; i < 60; ++i) nb.write_page("P" + std::to_string(i), "x\n", local_seconds(2024, 1, 1, 0, 0) + i);
    nb.open();
    auto dialog = make();
    const auto rows = dialog->treeview().rows();
    ASSERT_EQ(rows.size(), 50u);
    EXPECT_EQ(rows.front().first, "P59");
}

TEST_F(RecentChangesDialogTest, StoringAPageRefreshesUntilTheDialogCloses) {
    nb.write_page("A", "a\n", local_seconds(2024, 6, 1, 10, 0));
    nb.write_page("B", "b\n", local_seconds(2024, 6, 2, 10, 0));
    nb.open();
    auto dialog = make();
    dialog->present();
    ASSERT_EQ(dialog->treeview().rows().front().first, "B");

    auto page = nb.notebook->get_page(Path("A"));
    // The content stays the same; storing it is enough to move A, the older page, above B.
    page->set_parsetree(page->get_parsetree());
    nb.notebook->store_page(*page);
    EXPECT_EQ(dialog->treeview().rows().front().first, "A");

    dialog->response(Gtk::RESPONSE_CLOSE);
    // Closed: the listener is gone, so the list stays as it was.
    dialog->treeview().model()->clear();
    // The list was emptied by hand, so a refresh set off by this store would show up as new rows.
    auto b = nb.notebook->get_page(Path("B"));
    b->set_parsetree(b->get_parsetree());
    nb.notebook->store_page(*b);
    EXPECT_TRUE(dialog->treeview().rows().empty());
}

TEST_F(RecentChangesDialogTest, OnePerWindow) {
    nb.open();
    gui::testing::NotebookTestWindow window(nb.notebook);
    auto& first = Dialog::unique<RecentChangesDialog>(&window, &window, nb.notebook, OpenPageCallback{});
    auto& second = Dialog::unique<RecentChangesDialog>(&window, &window, nb.notebook, OpenPageCallback{});
    EXPECT_EQ(&first, &second);
    first.present();
    first.response(Gtk::RESPONSE_CLOSE);
    auto& third = Dialog::unique<RecentChangesDialog>(&window, &window, nb.notebook, OpenPageCallback{});
    // Closing the first dialog must make room for a new one. Comparing addresses would prove
    // nothing here, since freed memory can be used again.
    EXPECT_FALSE(third.destroyed());
    third.response(Gtk::RESPONSE_CLOSE);
}

}  // namespace
}  // namespace quenzo::gui
