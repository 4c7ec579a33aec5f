#include <glibmm/main.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "gui/mainwindow/dialog_notebook.h"
#include "gui/mainwindow/searchdialog.h"
#include "gui/dialog_driver.h"
#include "notebook/main_loop.h"

namespace quenzo::gui {
namespace {

using quenzo::testing::DialogNotebook;

void process_events() {
    while (Glib::MainContext::get_default()->iteration(false)) {
    }
}

// The search runs beside the main loop: turns the loop until it ended (at
// most 20 s).
void wait_done(SearchDialog& dialog) {
    quenzo::testing::run_main_loop_until([&] { return dialog.state() != SearchDialog::SEARCHING; },
                                         std::chrono::seconds(20));
}

// Starts the search and waits for its end, as a user waits for the list.
void search_and_wait(SearchDialog& dialog, const std::string& query) {
    dialog.search(query);
    wait_done(dialog);
}

struct SearchDialogTest : ::testing::Test {
    SearchDialogTest() {
        nb.write_page("A", "alpha\n");
        nb.write_page("A:b", "x marks\n");
        nb.write_page("A:b:c", "y marks\n");
        nb.write_page("Other", "x and y\n");
        nb.open();
    }
    // A dialog left shown outlives the test (the dialog keeps itself while
    // shown): later tests of the program would find it on the screen
    // instead of their own.
    ~SearchDialogTest() override {
        for (const std::weak_ptr<SearchDialog>& weak : dialogs)
            if (auto dialog = weak.lock(); dialog && dialog->get_visible()) dialog->response(Gtk::RESPONSE_CLOSE);
        process_events();
    }
    std::shared_ptr<SearchDialog> open(std::optional<Path> page = std::nullopt, Gtk::Widget* parent = nullptr) {
        auto dialog = SearchDialog::open(parent, nb.notebook, std::move(page),
                                         [this](const Path& path, const std::optional<FindQuery>& find) {
                                             opened.push_back(path.name());
                                             if (find) finds.push_back(find->string);
                                         });
        dialogs.push_back(dialog);
        return dialog;
    }
    std::vector<std::weak_ptr<SearchDialog>> dialogs;
    DialogNotebook nb;
    std::vector<std::string> opened;
    std::vector<std::string> finds;
};

TEST_F(SearchDialogTest, LimitPutsTheTextInParenthesesAfterTheSection) {
    EXPECT_EQ(search_query_text("x OR y", Path("A:b")), "Section: \"A:b\" and (x OR y)");
    EXPECT_EQ(search_query_text("x OR y", std::nullopt), "x OR y");

    auto dialog = open(Path("A:b"));
    dialog->present();
    dialog->namespacecheckbox.set_active(true);
    search_and_wait(*dialog, "x OR y");
    EXPECT_EQ(dialog->last_query_text(), "Section: \"A:b\" and (x OR y)");
    auto names = dialog->results_treeview.names();
    std::sort(names.begin(), names.end());
    // "Other" holds both words but lies outside the section.
    EXPECT_EQ(names, (std::vector<std::string>{"A:b", "A:b:c"}));
    EXPECT_EQ(dialog->state(), SearchDialog::DONE);
    EXPECT_EQ(dialog->visible_page(), "results");
    dialog->response(Gtk::RESPONSE_CLOSE);
    process_events();
}

TEST_F(SearchDialogTest, WithoutPageTheLimitBoxIsInsensitive) {
    auto dialog = open();
    EXPECT_FALSE(dialog->namespacecheckbox.get_sensitive());
    EXPECT_EQ(dialog->visible_page(), "ready");
    EXPECT_EQ(dialog->state(), SearchDialog::READY);
    auto with_page = open(Path("A"));
    EXPECT_TRUE(with_page->namespacecheckbox.get_sensitive());
}

TEST_F(SearchDialogTest, StoredFlagsCheckTheBoxesAndClosingStoresThem) {
    struct Case {
        std::string stored;
        bool match_case;
        bool whole_word;
        std::string written;
    };
    gui::testing::NotebookTestWindow window(nb.notebook);
    auto state = Dialog::notebook_state_section(&window, "SearchDialog");
    ASSERT_TRUE(state);
    state->setdefault("search_flags", std::string(), {}, true);
    for (const Case& c : std::vector<Case>{{"CW", true, true, "CW"}, {"C", true, false, "C"},
                                           {"W", false, true, "W"}, {"R", false, false, ""}, {"", false, false, ""}}) {
        SCOPED_TRACE(c.stored);
        state->set("search_flags", c.stored);
        auto dialog = SearchDialog::open(&window, nb.notebook, std::nullopt, {});
        EXPECT_EQ(dialog->caseidcheckbox.get_active(), c.match_case);
        EXPECT_EQ(dialog->wordsidcheckbox.get_active(), c.whole_word);
        dialog->present();
        dialog->response(Gtk::RESPONSE_CLOSE);
        const Value written = state->get("search_flags");
        EXPECT_EQ(written.is_string() ? written.as_string() : std::string(), c.written);
    }
    process_events();
}

TEST_F(SearchDialogTest, ActivatingAResultOpensThePageWithAFindQuery) {
    auto dialog = open();
    dialog->present();
    search_and_wait(*dialog, "marks");
    ASSERT_EQ(dialog->results_treeview.n_rows(), 2u);
    dialog->results_treeview.row_activated(Gtk::TreePath("0"), *dialog->results_treeview.get_column(0));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(finds, (std::vector<std::string>{"marks"}));
}

TEST_F(SearchDialogTest, NoResultsAndAnEmptyQuery) {
    auto dialog = open();
    dialog->present();
    search_and_wait(*dialog, "nothingmatchesthis");
    EXPECT_EQ(dialog->visible_page(), "no-results");
    search_and_wait(*dialog, "marks");
    ASSERT_EQ(dialog->results_treeview.n_rows(), 2u);
    // Blanks leave the list as it was.
    search_and_wait(*dialog, "   ");
    EXPECT_EQ(dialog->results_treeview.n_rows(), 2u);
    EXPECT_EQ(dialog->visible_page(), "results");
}

TEST_F(SearchDialogTest, ClosingMidSearchCancelsAndTheDialogOutlivesTheSearch) {
    for (int i = 0; i < 300; ++i) nb.write_page("Many:P" + std::to_string(i), "word\n");
    nb.open();
    std::weak_ptr<SearchDialog> weak;
    {
        auto dialog = open();
        weak = dialog;
        dialog->present();
        // Close from inside the search, as a click on Close would arrive.
        Glib::signal_timeout().connect_once(
            [weak] {
                if (auto d = weak.lock()) d->response(Gtk::RESPONSE_CLOSE);
            },
            0, Glib::PRIORITY_HIGH);
        search_and_wait(*dialog, "word");
        EXPECT_EQ(dialog->state(), SearchDialog::CANCELLED);
        EXPECT_LT(dialog->results_treeview.n_rows(), 300u);
    }
    // Still held until the idle release runs.
    process_events();
    EXPECT_TRUE(weak.expired());
}

// Closing the window the dialog was opened from, or quitting, which closes
// every window: the dialog goes with it and its search stops then, rather
// than run on while the program ends.
TEST_F(SearchDialogTest, TheDialogAndItsSearchGoWithTheWindow) {
    for (int i = 0; i < 300; ++i) nb.write_page("Many:P" + std::to_string(i), "word\n");
    nb.open();
    Gtk::Window window;
    window.show();
    std::weak_ptr<SearchDialog> weak;
    {
        auto dialog = open(std::nullopt, &window);
        weak = dialog;
        dialog->present();
        dialog->search("word");
        ASSERT_EQ(dialog->state(), SearchDialog::SEARCHING);
        window.hide();
        EXPECT_FALSE(dialog->get_visible());
        EXPECT_EQ(dialog->state(), SearchDialog::CANCELLED);
        EXPECT_FALSE(dialog->results_treeview.searching());
    }
    process_events();
    EXPECT_TRUE(weak.expired());
}

TEST_F(SearchDialogTest, ListsWhatTheSearchFindsWithItsScoresHighestFirst) {
    // Pages that hold the word from one to five times score differently.
    for (int i = 0; i < 120; ++i) {
        std::string text;
        for (int n = 0; n <= i % 5; ++n) text += "marks ";
        nb.write_page("Many:P" + std::to_string(i), text + "\n");
    }
    nb.open();
    // What the search itself gives, as the command line lists it.
    std::map<std::string, int> expected;
    {
        PageSearch search(nb.notebook);
        auto stream = search.search_pages(search.parse_page_search_query("marks"));
        std::vector<PageSearchResultPtr> all;
        while (auto result = stream.next()) all.push_back(*result);
        for (const auto& result : all) expected[result->path().name()] = result->search_score;
    }
    auto dialog = open();
    dialog->present();
    // Typed into the entry and started with Enter, as a user does.
    dialog->query_entry.set_text("marks");
    dialog->query_entry.activate();
    EXPECT_EQ(dialog->state(), SearchDialog::SEARCHING);
    EXPECT_FALSE(dialog->query_entry.get_sensitive());
    wait_done(*dialog);
    ASSERT_EQ(dialog->state(), SearchDialog::DONE);
    EXPECT_TRUE(dialog->query_entry.get_sensitive());
    std::map<std::string, int> listed;
    int previous = 1 << 30;
    for (const auto& row : dialog->results_treeview.get_model()->children()) {
        const int score = row[SearchResultsTreeView::columns().score];
        EXPECT_LE(score, previous) << "highest score first";
        previous = score;
        listed[Glib::ustring(row[SearchResultsTreeView::columns().name])] = score;
    }
    EXPECT_EQ(listed, expected);
}

TEST_F(SearchDialogTest, CancelStopsAtOnceAndKeepsWhatIsListed) {
    for (int i = 0; i < 400; ++i) nb.write_page("Many:P" + std::to_string(i), "word\n");
    nb.open();
    auto dialog = open();
    dialog->present();
    dialog->search("word");
    // Whatever the first batch brought, the list stays as it is.
    dialog->cancel_button().clicked();
    EXPECT_EQ(dialog->state(), SearchDialog::CANCELLED);
    EXPECT_TRUE(dialog->query_entry.get_sensitive());
    EXPECT_TRUE(dialog->find_button().get_visible());
    const std::size_t listed = dialog->results_treeview.n_rows();
    process_events();
    EXPECT_EQ(dialog->results_treeview.n_rows(), listed);
    // A new search starts from an empty list, which the cancelled one
    // adds nothing to.
    search_and_wait(*dialog, "alpha");
    EXPECT_EQ(dialog->state(), SearchDialog::DONE);
    EXPECT_EQ(dialog->results_treeview.names(), std::vector<std::string>{"A"});
}

}  // namespace
}  // namespace quenzo::gui
