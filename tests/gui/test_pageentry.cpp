/*
 * Checks the page, namespace and link entries against a small notebook: which completions they
 * offer, which text they count as valid and which path they give back. Completions come in
 * asynchronously, so setting a text only asks for a read, and the helpers turn the main loop until
 * that read is over before rows are compared. Validity and path are checked straight after the
 * text is set, with no waiting. Reading the path can itself change the validity, so the order of
 * those checks matters.
 */
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>

#include "gui/pageentry.h"
#include "newfs/local.h"
#include "notebook/notebook_fixtures.h"
#include "plugins/key_events.h"
#include "support/gui/layout.h"

namespace quenzo::gui {
namespace {

// Each test starts with the same eight pages. Foo is never written itself and is there only as the
// parent of Foo:Bar, while the Al names are spread over two levels so that prefix, sibling and
// top-level matches can be told apart.
class PageEntryTest : public quenzo::testing::NotebookFixture {
protected:
    void SetUp() override {
        NotebookFixture::SetUp();
        for (const char* name : {"Home", "Projects", "Projects:Alpha", "Projects:Alps", "Projects:Beta",
                                 "Projects:Sub", "Foo:Bar", "Alpine"})
            write_page(name, "text\n");
        // Opened after the pages are written, so the notebook meets them as existing pages.
        open();
    }
    // The rows once the read for the current text is in.
    static std::vector<std::string> texts(const PageEntry& entry) {
        // A failed ASSERT in settle() returns from settle() only. After a timeout the rows are
        // still read here, and the test goes on with the failure recorded.
        settle(entry);
        std::vector<std::string> rows;
        for (const auto& row : entry.completion_rows()) rows.push_back(row.first);
        // Sorted, so callers compare which rows are offered and not the order the entry gives them
        // in.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    static void settle(const PageEntry& entry) {
        ASSERT_TRUE(quenzo::testing::run_main_loop_until([&] { return !entry.reading_completion(); },
                                                         std::chrono::seconds(10)));
    }
    static bool offers(const PageEntry& entry, const std::string& text) {
        auto rows = texts(entry);
        return std::find(rows.begin(), rows.end(), text) != rows.end();
    }
};

TEST_F(PageEntryTest, ChildModeListsChildrenWithThePrefixAsTyped) {
    PageEntry entry(notebook);
    entry.set_text("Projects:Al");
    EXPECT_EQ(texts(entry), (std::vector<std::string>{"Projects:Alpha", "Projects:Alps"}));
    // The namespace is matched without regard to case and kept as typed, while the child's name
    // comes in its stored case: "projects:al" gives "projects:Alpha".
    entry.set_text("projects:al");
    EXPECT_EQ(texts(entry), (std::vector<std::string>{"projects:Alpha", "projects:Alps"}));
    // A lone colon lists the top level. Foo is among the rows although only Foo:Bar was written.
    entry.set_text(":");
    EXPECT_EQ(texts(entry), (std::vector<std::string>{":Alpine", ":Foo", ":Home", ":Projects"}));
    entry.set_text(":Pro");
    EXPECT_EQ(texts(entry), (std::vector<std::string>{":Projects"}));
    // An unknown namespace offers nothing.
    entry.set_text("Nowhere:A");
    EXPECT_TRUE(texts(entry).empty());
}

// The texts of the rows in the completion's popup while it shows.
std::vector<std::string> shown_completion_rows() {
    std::vector<std::string> rows;
    // A std::function because the lambda calls itself by name for the children of a container.
    std::function<void(Gtk::Widget&)> visit = [&](Gtk::Widget& widget) {
        if (auto* view = dynamic_cast<Gtk::TreeView*>(&widget); view && view->get_model()) {
            GtkTreeModel* model = view->get_model()->gobj();
            GtkTreeIter iter;
            for (bool more = gtk_tree_model_get_iter_first(model, &iter); more;
                 more = gtk_tree_model_iter_next(model, &iter)) {
                // The value must start out zeroed for the model to initialise it, and must be
                // unset after use, or the string it holds leaks on every row.
                GValue value = G_VALUE_INIT;
                gtk_tree_model_get_value(model, &iter, 0, &value);
                if (G_VALUE_HOLDS_STRING(&value) && g_value_get_string(&value)) rows.emplace_back(g_value_get_string(&value));
                g_value_unset(&value);
            }
        }
        if (auto* container = dynamic_cast<Gtk::Container*>(&widget))
            for (Gtk::Widget* child : container->get_children()) visit(*child);
    };
    // Completion popups are toplevels of their own, not children of the entry's window. An
    // unmapped popup is passed over, so the result is empty while nothing shows.
    for (Gtk::Window* window : Gtk::Window::list_toplevels())
        if (window->get_window_type() == Gtk::WINDOW_POPUP && window->get_mapped()) visit(*window);
    std::sort(rows.begin(), rows.end());
    return rows;
}

TEST_F(PageEntryTest, KeysTypedWhileAReadIsOutOfferTheLastTextOnly) {
    Gtk::Window window;
    PageEntry entry(notebook);
    window.add(entry);
    window.show_all();
    window.present();
    ASSERT_TRUE(quenzo::testing::wait_for_layout(entry));
    quenzo::testing::give_keyboard(window);
    entry.grab_focus();
    // Without the focus the keys would not reach the entry, and the checks below would fail for
    // the wrong reason.
    ASSERT_TRUE(entry.has_focus());
    // Typed in one go: every key asks for a read before the one before is in.
    quenzo::testing::hand_in_text(window, "Projects:Al");
    EXPECT_EQ(entry.get_text(), "Projects:Al");
    const std::vector<std::string> last{"Projects:Alpha", "Projects:Alps"};
    EXPECT_EQ(texts(entry), last);
    // The popup shows those rows once the toolkit turns to it.
    quenzo::testing::run_main_loop_until([&] { return shown_completion_rows() == last; }, std::chrono::seconds(10));
    EXPECT_EQ(shown_completion_rows(), last);
}

TEST_F(PageEntryTest, AWideNamespaceOffersItsFirstMatchingNamesUpToTheBound) {
    const int children = PageEntry::MAX_CHILD_COMPLETION + 10;
    // Numbers from 1000 up keep four digits, so the order of the names as strings is also their
    // order as numbers.
    for (int i = 0; i < children; ++i) write_page("Many:P" + std::to_string(1000 + i), "text\n");
    open();
    PageEntry entry(notebook);
    entry.set_text("Many:");
    const auto rows = texts(entry);
    ASSERT_EQ(int(rows.size()), PageEntry::MAX_CHILD_COMPLETION);
    EXPECT_EQ(rows.front(), "Many:P1000");
    EXPECT_EQ(rows.back(), "Many:P" + std::to_string(1000 + PageEntry::MAX_CHILD_COMPLETION - 1));
    // Past the bound by what is typed: the last ten, all of them.
    entry.set_text("Many:P" + std::to_string((1000 + PageEntry::MAX_CHILD_COMPLETION) / 10));
    EXPECT_EQ(texts(entry).size(), 10U);
}

TEST_F(PageEntryTest, SearchModeFindsNamesNearbyAndByWords) {
    PageEntry entry(notebook, Path("Projects:Beta"));
    entry.set_text("alp");
    EXPECT_TRUE(offers(entry, "Alpha"));   // a sibling by its short link
    EXPECT_TRUE(offers(entry, "Alpine"));  // a top-level page
    PageEntry top(notebook);
    // The two words match the two parts of Foo:Bar, without the colon and in another case.
    top.set_text("foo bar");
    EXPECT_TRUE(offers(top, "Foo:Bar"));
    top.set_text("+Sub");  // "+" without reference page is invalid: nothing offered
    EXPECT_TRUE(texts(top).empty());
    PageEntry below(notebook, Path("Projects"));
    below.set_text("+S");
    EXPECT_EQ(texts(below), (std::vector<std::string>{"+Sub"}));
}

TEST_F(PageEntryTest, ReadingPagesAndValidity) {
    PageEntry entry(notebook, Path("Projects"));
    struct Case {
        const char* text;
        bool valid;
    };
    for (const Case& c : {Case{"a::b", false}, Case{"what?", false}, Case{"A:_b", false}, Case{"Good name", true},
                          Case{"+Sub", true}, Case{":Projects:Alpha", true}}) {
        SCOPED_TRACE(c.text);
        entry.set_text(c.text);
        EXPECT_EQ(entry.get_input_valid(), c.valid);
    }
    entry.set_text("+Sub");
    EXPECT_EQ(entry.get_path(), Path("Projects:Sub"));
    entry.set_text("projects:alpha");  // existing pages come back in their stored case
    EXPECT_EQ(entry.get_path(), Path("Projects:Alpha"));

    PageEntry no_reference(notebook);
    no_reference.set_text("+Sub");
    EXPECT_FALSE(no_reference.get_input_valid());
    EXPECT_EQ(no_reference.get_path(), std::nullopt);

    // An empty text is valid until the path is asked for. get_path() then finds no page and marks
    // the input invalid, so the two validity checks around it differ.
    entry.set_text("");
    EXPECT_TRUE(entry.get_input_valid());
    EXPECT_EQ(entry.get_path(), std::nullopt);
    EXPECT_FALSE(entry.get_input_valid());

    // For a namespace an empty text is an answer: it means the root, as ":" does, and stays valid.
    NamespaceEntry ns(notebook);
    EXPECT_EQ(ns.get_path(), Path());
    ns.set_text(":");
    EXPECT_EQ(ns.get_path(), Path());
    EXPECT_TRUE(ns.get_input_valid());
}

TEST_F(PageEntryTest, SubpathsOnlyAndExistingOnly) {
    PageEntry entry(notebook, Path("Projects"), true);
    // With subpaths only, a plain name is taken as a child of the reference page, as if "+Sub" had
    // been typed. A path outside that page is refused with an exception, not written into the
    // entry.
    entry.set_text("Sub");
    EXPECT_EQ(entry.get_path(), Path("Projects:Sub"));
    entry.set_path(Path("Projects:Sub"));
    EXPECT_EQ(entry.get_text(), "+Sub");
    EXPECT_THROW(entry.set_path(Path("Home")), std::logic_error);

    PageEntry existing(notebook, std::nullopt, false, true);
    // A well-formed name, refused here only because no such page exists.
    existing.set_text("Missing page");
    EXPECT_FALSE(existing.get_input_valid());
    EXPECT_EQ(existing.get_path(), std::nullopt);
    existing.set_text("Home");
    EXPECT_TRUE(existing.get_input_valid());
    EXPECT_EQ(existing.get_path(), Path("Home"));
}

TEST_F(PageEntryTest, LinkEntryValidityAndBrowsedSourceFile) {
    LinkEntry entry(notebook, Path("Projects"));
    for (const auto& [text, valid] : std::vector<std::pair<std::string, bool>>{
             {"http://example.org", true}, {"./file.pdf", true}, {"#", false}, {":Home#intro", true}, {"", true}}) {
        SCOPED_TRACE(text);
        entry.set_text(text);
        EXPECT_EQ(entry.get_input_valid(), valid);
    }
    // The source file of a page turns into a link to that page, written from the root. Another
    // file becomes a path relative to the reference page's folder.
    entry.set_file_path(LocalFile(at("Projects/Alpha.txt")));
    EXPECT_EQ(entry.get_text(), ":Projects:Alpha");
    entry.set_file_path(LocalFile(at("Projects/plan.pdf")));
    EXPECT_EQ(entry.get_text(), "./plan.pdf");
    EXPECT_THROW(entry.get_path(), std::logic_error);
}

}  // namespace
}  // namespace quenzo::gui
