// The table of contents of the page in a main window: the heading tree and
// its options, following the cursor and saves, selecting headings, the
// context menu, and promoting and demoting branches of headings.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <string>
#include <vector>

#include "gui/clipboard.h"
#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/mainwindow/pagewindow.h"
#include "gui/pageview/textbuffer.h"
#include "notebook/notebook.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "plugins/key_events.h"
#include "pluginframework/manager.h"
#include "plugins/tableofcontents/gui/floatingtoc.h"
#include "plugins/tableofcontents/gui/tableofcontents_gui.h"
#include "plugins/tableofcontents/tableofcontents.h"

namespace quenzo {
namespace {

using quenzo::testing::run_pending_events;

// Lines: 0 Title, 2 One, 4 Deep, 5 Deeper, 6 Two, 8 the line, 9 Sub,
// 10 Three, 11 its body.
const char* const PLAN =
    "====== Title ======\n"
    "intro\n"
    "===== One =====\n"
    "body one\n"
    "==== Deep ====\n"
    "=== Deeper ===\n"
    "===== Two =====\n"
    "body two\n"
    "--------------------\n"
    "==== Sub ====\n"
    "===== Three =====\n"
    "body three\n";

// Pages are written before any window exists, so each test can open them by name. A test then
// calls toc(), which makes the window, loads the plugin and hands back the side pane form of the
// tree. The helpers read the tree, the buffer and the menu as plain values, so expectations
// compare strings and numbers instead of toolkit objects.
class ToCTest : public quenzo::testing::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        register_builtin_gui_plugins();
        write_page("Plan", PLAN);
        write_page("Plain", "No headings here\n");
    }
    void TearDown() override {
        // WindowsCloseWithEitherForm removes the plugin itself, so the key may be gone by now, and
        // preferences() reaches its values through the manager's entry for that key.
        if (PluginManager().contains(TABLEOFCONTENTS_PLUGIN_KEY)) {
            // Back to the defaults for the next test.
            for (const PreferenceRow& row : PluginRegistry::builtin().get(TABLEOFCONTENTS_PLUGIN_KEY).preferences)
                preferences().set(row.key, row.default_value);
            // Removal comes after the reset for the same reason: the rows are set through the
            // plugin while the manager still has it.
            PluginManager().remove_plugin(TABLEOFCONTENTS_PLUGIN_KEY);
        }
        MainWindowFixture::TearDown();
    }

    // The order matters: the extension is looked up on the window's page view, and the preferences
    // need the loaded plugin. The plugin starts in the floating form, so the widget is fetched
    // last, after the switch; a reference taken earlier would be to the floating form's tree.
    ToCWidget& toc(const std::string& page = "Plan") {
        make_window(Path(page));
        PluginManager().load_plugin(TABLEOFCONTENTS_PLUGIN_KEY);
        preferences().set("floating", Value(false));
        run_pending_events();
        return widget();
    }
    ToCWidget& widget() { return find_extension<ToCPageViewExtension>(*window->pageview()).widget(); }
    static ConfigDict& preferences() { return PluginManager()[TABLEOFCONTENTS_PLUGIN_KEY].preferences(); }
    // Fetched anew at each call, so a test that opens another page gets the buffer the page view
    // has then. The arrow operator yields the plain pointer inside the smart pointer; the caller
    // owns nothing.
    gui::TextBuffer& buffer() { return *window->pageview()->textbuffer().operator->(); }

    // The rows in pre-order, a dot per level of depth below the top.
    static std::vector<std::string> rows(ToCWidget& widget) {
        std::vector<std::string> texts;
        const auto& model = widget.treeview().model();
        // A path holds one index per level: a top row has size 1 and gets no dot, while Deeper at
        // 0:0:0 has size 3 and becomes "..Deeper".
        for (const auto& row : model->walk())
            texts.push_back(std::string(model->get_path(row).size() - 1, '.') +
                            Glib::ustring((*row)[ToCTreeModel::columns().text]).raw());
        return texts;
    }
    // The texts come in tree order, not in the order of selecting, and no selection gives an empty
    // list.
    static std::vector<std::string> selected(ToCWidget& widget) {
        std::vector<std::string> texts;
        const auto& model = widget.treeview().model();
        for (const auto& path : widget.treeview().get_selection()->get_selected_rows())
            texts.push_back(Glib::ustring((*model->get_iter(path))[ToCTreeModel::columns().text]).raw());
        return texts;
    }
    // The line of the selection's start in the page, or -1 without one.
    int selected_line() {
        Gtk::TextBuffer::iterator start, end;
        return buffer().get_selection_bounds(start, end) ? start.get_line() : -1;
    }
    // Paths are written as in "0:1", the second child of the first top row. The tree also selects
    // rows by itself as the cursor moves, so whatever is selected is cleared first.
    void select_rows(ToCWidget& widget, const std::vector<std::string>& paths) {
        auto selection = widget.treeview().get_selection();
        selection->unselect_all();
        for (const auto& path : paths) selection->select(Gtk::TreePath(path));
    }
    // The menu lives only as long as this call, so labels and sensitivity are copied out. No menu
    // at all gives an empty list, which differs from any list a test expects.
    static std::vector<std::pair<std::string, bool>> menu_items(ToCWidget& widget) {
        std::unique_ptr<Gtk::Menu> menu = widget.treeview().get_popup();
        std::vector<std::pair<std::string, bool>> items;
        if (!menu) return items;
        for (Gtk::Widget* child : menu->get_children()) {
            // A separator is itself a kind of menu item, so it has to be tested first; the other
            // way round it would be listed by its label instead of "--".
            if (dynamic_cast<Gtk::SeparatorMenuItem*>(child))
                items.emplace_back("--", true);
            else if (auto* item = dynamic_cast<Gtk::MenuItem*>(child))
                items.emplace_back(item->get_label(), item->get_sensitive());
        }
        return items;
    }
    // Held as a std::string so that expected rows can be put together as "." + LINE.
    static const std::string LINE;
};

const std::string ToCTest::LINE = LINE_TEXT;

TEST_F(ToCTest, TreeOfSectionsUnderAHiddenTitleAndActivation) {
    ToCWidget& widget = toc();
    // The horizontal line nests like a level 2 heading: it ends Two and takes Sub, at level 3, as
    // its own child. Three, at level 2 again, ends the line's branch.
    EXPECT_EQ(rows(widget), (std::vector<std::string>{"One", ".Deep", "..Deeper", "Two", LINE, ".Sub", "Three"}));
    EXPECT_TRUE(widget.treeview().model()->hidden_h1());
    EXPECT_TRUE(dynamic_cast<gui::WindowSidePaneWidget*>(&widget)->title == "T_oC");
    EXPECT_NE(widget.get_parent(), nullptr) << "a tab of the side pane";

    // The first row is the page's second heading.
    widget.treeview().row_activated(Gtk::TreePath("0"), *widget.treeview().get_column(0));
    EXPECT_EQ(selected_line(), 2);
    EXPECT_TRUE(widget.select_heading(Gtk::TreePath("3")));
    EXPECT_EQ(selected_line(), 10);

    preferences().set("show_h1", Value(true));
    EXPECT_EQ(rows(widget), (std::vector<std::string>{"Title", ".One", "..Deep", "...Deeper", ".Two", "." + LINE,
                                                      "..Sub", ".Three"}));
    EXPECT_TRUE(widget.select_heading(Gtk::TreePath("0")));
    EXPECT_EQ(selected_line(), 0);

    // Without lines Sub belongs to Two, and the count skips the line.
    preferences().set("show_h1", Value(false));
    preferences().set("include_hr", Value(false));
    EXPECT_EQ(rows(widget), (std::vector<std::string>{"One", ".Deep", "..Deeper", "Two", ".Sub", "Three"}));
    EXPECT_TRUE(widget.select_heading(Gtk::TreePath("2")));
    EXPECT_EQ(selected_line(), 10);
}

TEST_F(ToCTest, TwoTitlesBothShowAndAPageWithoutHeadingsIsEmpty) {
    write_page("Two titles", "====== First ======\na\n====== Second ======\n===== Part =====\n");
    ToCWidget& widget = toc("Two titles");
    EXPECT_EQ(rows(widget), (std::vector<std::string>{"First", "Second", ".Part"}));
    EXPECT_FALSE(widget.treeview().model()->hidden_h1());
    // The widget from toc() stays in use: it belongs to the page view and has to follow the window
    // from page to page, down to no rows at all.
    window->open_page(Path("Plain"));
    EXPECT_TRUE(rows(widget).empty());
    EXPECT_TRUE(widget.treeview().model()->is_empty());
    // A new page shows its template: no headings of its own yet.
    window->open_page(Path("Brand new"));
    EXPECT_TRUE(widget.treeview().model()->is_empty());
}

TEST_F(ToCTest, TheRowOfTheCursorsSectionIsSelected) {
    ToCWidget& widget = toc();
    for (auto [line, row] : std::vector<std::pair<int, std::string>>{{11, "Three"}, {7, "Two"}, {3, "One"},
                                                                      {9, "Sub"}, {8, LINE}}) {
        buffer().place_cursor(buffer().get_iter_at_line(line));
        EXPECT_EQ(selected(widget), std::vector<std::string>{row}) << line;
    }
    buffer().place_cursor(buffer().get_iter_at_line(1));
    EXPECT_TRUE(selected(widget).empty()) << "above the first row";
}

TEST_F(ToCTest, ANewHeadingShowsWhenThePageIsSaved) {
    ToCWidget& widget = toc();
    buffer().place_cursor(buffer().end());
    buffer().insert_at_cursor("Four\n");
    buffer().select_line(buffer().get_line_count() - 2);
    window->pageview()->toggle_format("h2");
    ASSERT_EQ(buffer().get_heading(12).first, std::optional<int>(2));
    EXPECT_EQ(rows(widget).back(), "Three") << "typing alone leaves the tree";

    // Saving stores the page asynchronously: the wait lets the store finish, and the events after
    // it let the tree hear of it. Reading the rows before both steps could still find the old
    // tree.
    window->pageview()->save_page();
    notebook->wait_for_store_page_async();
    run_pending_events();
    EXPECT_EQ(rows(widget).back(), "Four");
}

TEST_F(ToCTest, ReloadingKeepsWhatTheUserFoldedAndDropsWhatWentAway) {
    ToCWidget& widget = toc();
    auto& view = widget.treeview();
    view.collapse_row(Gtk::TreePath("2"));  // the line with Sub
    // Reads One, Deep and the horizontal line, in that order. A row without children counts as not
    // expanded, so the third value stays false once Sub is gone.
    auto folding = [&view] {
        return std::vector<bool>{view.row_expanded(Gtk::TreePath("0")), view.row_expanded(Gtk::TreePath("0:0")),
                                 view.row_expanded(Gtk::TreePath("2"))};
    };
    ASSERT_EQ(folding(), (std::vector<bool>{true, true, false}));
    // Sub loses its heading: the line keeps its place, without children.
    buffer().select_line(9);
    window->pageview()->toggle_format("h3");
    ASSERT_FALSE(buffer().get_heading(9).first);
    // Nothing was saved, so the reload is asked for directly; it has to show the buffer as it
    // stands, with the unsaved change.
    widget.load_page();
    EXPECT_EQ(rows(widget), (std::vector<std::string>{"One", ".Deep", "..Deeper", "Two", LINE, "Three"}));
    EXPECT_EQ(folding(), (std::vector<bool>{true, true, false}));
    // Three goes too, then comes back.
    buffer().select_line(10);
    window->pageview()->toggle_format("h2");
    widget.load_page();
    EXPECT_EQ(rows(widget), (std::vector<std::string>{"One", ".Deep", "..Deeper", "Two", LINE}));
    buffer().select_line(10);
    window->pageview()->toggle_format("h2");
    widget.load_page();
    EXPECT_EQ(rows(widget), (std::vector<std::string>{"One", ".Deep", "..Deeper", "Two", LINE, "Three"}));
    EXPECT_EQ(folding(), (std::vector<bool>{true, true, false}));
}

TEST_F(ToCTest, PagesOfThousandsOfHeadingsListInPageOrder) {
    // Many more rows than the tree held: it is made anew, in page order,
    // and going back to a short page does the same.
    std::string text = "====== Long ======\n";
    for (int i = 0; i < 3000; ++i) text += "===== S" + std::to_string(i) + " =====\n==== s" + std::to_string(i) + " ====\n";
    write_page("Long", text);
    ToCWidget& widget = toc();
    window->open_page(Path("Long"));
    const std::vector<std::string> shown = rows(widget);
    ASSERT_EQ(shown.size(), 6000u);
    for (int i : {0, 1234, 2999}) {
        EXPECT_EQ(shown[std::size_t(2 * i)], "S" + std::to_string(i));
        EXPECT_EQ(shown[std::size_t(2 * i + 1)], ".s" + std::to_string(i));
    }
    // The last row, activated, selects the last line; the cursor on a line
    // selects the row of its section.
    widget.treeview().row_activated(Gtk::TreePath("2999:0"), *widget.treeview().get_column(0));
    EXPECT_EQ(selected_line(), 6000);
    // 2 * 1234 + 1 = 2469 is the heading line of S1234 itself; one line further the row would be
    // its child s1234.
    buffer().place_cursor(buffer().get_iter_at_line(2 * 1234 + 1));
    EXPECT_EQ(selected(widget), std::vector<std::string>{"S1234"});
    window->open_page(Path("Plan"));
    EXPECT_EQ(rows(widget), (std::vector<std::string>{"One", ".Deep", "..Deeper", "Two", LINE, ".Sub", "Three"}));
}

TEST_F(ToCTest, PromotingABranchFollowsItsDepth) {
    ToCWidget& widget = toc();
    select_rows(widget, {"0:0"});  // Deep (level 3) with Deeper (level 4)
    ASSERT_TRUE(widget.can_promote({Gtk::TreePath("0:0")}));
    // Deep at depth 2 goes from level 3 to 2, and Deeper has to follow from 4 to 3, or a level
    // would be skipped between them. The rows are read without a save, so the tree must update
    // with the edit.
    widget.on_promote();
    EXPECT_EQ(buffer().get_heading(4), (std::pair<std::optional<int>, std::optional<std::string>>{2, "Deep"}));
    EXPECT_EQ(buffer().get_heading(5).first, std::optional<int>(3));
    EXPECT_EQ(rows(widget), (std::vector<std::string>{"One", "Deep", ".Deeper", "Two", LINE, ".Sub", "Three"}));

    // And back down under One.
    select_rows(widget, {"1"});
    // Under a hidden title a row at depth 1 is demoted to level 3 and one at depth 2 to level 4,
    // which restores the branch exactly.
    widget.on_demote();
    EXPECT_EQ(buffer().get_heading(4).first, std::optional<int>(3));
    EXPECT_EQ(buffer().get_heading(5).first, std::optional<int>(4));
    EXPECT_EQ(rows(widget), (std::vector<std::string>{"One", ".Deep", "..Deeper", "Two", LINE, ".Sub", "Three"}));

    // A top row is not promoted: nothing changes.
    select_rows(widget, {"0"});
    widget.on_promote();
    EXPECT_EQ(buffer().get_heading(2).first, std::optional<int>(2));
}

// Chooses the item of the tree's context menu as the user does: an
// insensitive one does nothing. False without such an item.
bool choose(ToCWidget& widget, const std::string& label) {
    // Owning the menu here keeps it alive while the item's handler and the events it leaves behind
    // are run.
    std::unique_ptr<Gtk::Menu> menu = widget.treeview().get_popup();
    if (!menu) return false;
    for (Gtk::Widget* child : menu->get_children())
        if (auto* item = dynamic_cast<Gtk::MenuItem*>(child); item && item->get_label() == label) {
            if (item->get_sensitive()) item->activate();
            run_pending_events();
            // An insensitive item also gives true, so a caller learns that the item exists, not
            // that anything changed; tests check the headings for that.
            return true;
        }
    return false;
}

TEST_F(ToCTest, PromoteAndDemoteNeverTakeAHeadingAway) {
    // Demoting went on below level 6, where the format toggled off.
    write_page("Deep", "====== Title ======\n===== A =====\n==== B ====\n=== C ===\n== D ==\n== E ==\n== F ==\n");
    ToCWidget& widget = toc("Deep");
    select_rows(widget, {"0:0:0:1"});  // E, the level below D's
    ASSERT_TRUE(choose(widget, "Demote"));
    // E has moved below D, so F slid up from 0:0:0:2 to the path E had. Demoting it makes it D's
    // second child, at 0:0:0:0:1.
    select_rows(widget, {"0:0:0:1"});  // F
    ASSERT_TRUE(choose(widget, "Demote"));
    EXPECT_EQ(rows(widget), (std::vector<std::string>{"A", ".B", "..C", "...D", "....E", "....F"}));
    EXPECT_EQ(buffer().get_heading(6).first, std::optional<int>(6));
    select_rows(widget, {"0:0:0:0:1"});  // F at level 6, after E
    EXPECT_FALSE(widget.can_demote({Gtk::TreePath("0:0:0:0:1")}));
    ASSERT_TRUE(choose(widget, "Demote"));
    EXPECT_EQ(buffer().get_heading(6), (std::pair<std::optional<int>, std::optional<std::string>>{6, "F"}));
    // The format has no level 6 of its own: it writes level 5.
    EXPECT_EQ(save_and_read("Deep"), "====== Title ======\n===== A =====\n==== B ====\n=== C ===\n== D ==\n== E ==\n== F ==\n");

    // With two titles nothing is hidden: promoting went to the level the
    // heading had and toggled it off.
    show_new_page("Two", "====== One ======\n===== a =====\n===== b =====\n====== Two ======\n");
    EXPECT_EQ(rows(widget), (std::vector<std::string>{"One", ".a", ".b", "Two"}));
    select_rows(widget, {"0:1"});
    // With the titles shown, depth equals level: b at depth 2 goes to level 1 and becomes the top
    // row at path 1. Demoting it from there gives level 2 again, so the saved text ends as it
    // began.
    ASSERT_TRUE(choose(widget, "Promote"));
    EXPECT_EQ(rows(widget), (std::vector<std::string>{"One", ".a", "b", "Two"}));
    select_rows(widget, {"1"});
    ASSERT_TRUE(choose(widget, "Demote"));
    EXPECT_EQ(save_and_read("Two"), "====== One ======\n===== a =====\n===== b =====\n====== Two ======\n");

    // Nothing edits a page the user made read-only.
    ASSERT_TRUE(toggle_editable_from_the_menu());
    select_rows(widget, {"0:1"});
    ASSERT_TRUE(choose(widget, "Promote"));
    select_rows(widget, {"1"});
    ASSERT_TRUE(choose(widget, "Demote"));
    // The page was saved just before it became read-only, so a modified flag here could only come
    // from the two choices.
    EXPECT_FALSE(window->page()->modified());
    EXPECT_EQ(rows(widget), (std::vector<std::string>{"One", ".a", ".b", "Two"}));
}

TEST_F(ToCTest, ContextMenuSaysWhatIsPossible) {
    ToCWidget& widget = toc();
    using Items = std::vector<std::pair<std::string, bool>>;
    select_rows(widget, {"1"});  // Two: a top row after another
    // Two is at the top, so it cannot be promoted, but One stands before it and can take it as a
    // child. Separators are listed as "--" with true, whatever their own state.
    EXPECT_EQ(menu_items(widget), (Items{{"Promote", false},
                                         {"Demote", true},
                                         {"--", true},
                                         {"Expand _All", true},
                                         {"_Collapse All", true},
                                         {"--", true},
                                         {"Copy _link to this location", true},
                                         {"Open in New _Window", true}}));
    // A first child cannot go down, its parent with it can.
    EXPECT_FALSE(widget.can_demote({Gtk::TreePath("0:0")}));
    // Two has no child while the horizontal line shows, so there is no row at 1:0. The answer
    // rests on the paths: the child is carried along by its parent, which is in the list too.
    EXPECT_TRUE(widget.can_demote({Gtk::TreePath("1"), Gtk::TreePath("1:0")}));
    EXPECT_FALSE(widget.can_demote({Gtk::TreePath("0")})) << "the first row";
    // No index here is 0, so each row would have a sibling before it; the depth alone rules the
    // move out.
    EXPECT_FALSE(widget.can_demote({Gtk::TreePath("1:1:1:1:1:1")})) << "depth 6";
    EXPECT_FALSE(widget.can_demote({}));

    select_rows(widget, {"1", "3"});
    for (const auto& [label, sensitive] : menu_items(widget)) {
        // Separators and these two pass with either sensitivity, so what the loop demands is that
        // every other item is insensitive for two rows.
        const bool expand_or_collapse = label == "Expand _All" || label == "_Collapse All";
        EXPECT_TRUE(label == "--" || expand_or_collapse || !sensitive) << label;
    }

    // The horizontal line has no anchor to link to.
    select_rows(widget, {"2"});
    EXPECT_FALSE(widget.can_copy_link_to_anchor({Gtk::TreePath("2")}));
    auto link = widget.can_copy_link_to_anchor({Gtk::TreePath("3")});
    ASSERT_TRUE(link);
    EXPECT_EQ(link->second, "Three");

    widget.on_copy_link_to_anchor(link->first, link->second);
    // The link goes to both the ordinary clipboard and the primary selection, so it can be pasted
    // either way. Its text has the anchor after the page name and a "#".
    for (gui::ClipboardManager* manager : {&gui::Clipboard(), &gui::SelectionClipboard()}) {
        ASSERT_TRUE(manager->data());
        EXPECT_NE(manager->data()->text().find("Plan#" + link->first), std::string::npos) << manager->data()->text();
    }

    widget.on_open_in_new_window(link->first, link->second);
    run_pending_events();
    auto windows = gui::PageWindow::page_windows();
    // The main window is open as well but is not among the page windows, so the single entry is
    // the one just opened.
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows.front()->pageview()->page()->name(), "Plan");
}

TEST_F(ToCTest, FontSizeStaysUntilTheWidgetIsMadeAgain) {
    ToCWidget& widget = toc();
    auto* renderer = dynamic_cast<Gtk::CellRendererText*>(widget.treeview().get_column(0)->get_cells().front());
    ASSERT_NE(renderer, nullptr);
    preferences().set("fontsize", Value(12));
    EXPECT_EQ(renderer->property_size_points().get_value(), 12.0);
    // Zero does not undo a size on a renderer that already has one: the 12 set before stays.
    preferences().set("fontsize", Value(0));
    EXPECT_EQ(renderer->property_size_points().get_value(), 12.0);
}

// --- The floating box ---

class FloatingToCTest : public ToCTest {
protected:
    // The counterpart of toc() that leaves the floating preference at its default. The window gets
    // its size before the plugin loads, as the box is measured against the text area. The
    // reference holds until the preference is switched off, after which the extension has no box.
    FloatingToC& floating(const std::string& page = "Plan") {
        make_window(Path(page));
        window->resize(1000, 700);
        PluginManager().load_plugin(TABLEOFCONTENTS_PLUGIN_KEY);
        run_pending_events();
        auto& extension = find_extension<ToCPageViewExtension>(*window->pageview());
        EXPECT_NE(extension.floating(), nullptr) << "floating by default";
        return *extension.floating();
    }
    // This is the size asked for, not the one allocated, so it can be read right after an update;
    // a side that was never set is -1.
    std::pair<int, int> requested(Gtk::Widget& widget) {
        int width = 0, height = 0;
        widget.get_size_request(width, height);
        return {width, height};
    }
    // Runs the main loop until `done`, with a bound.
    template <class F>
    bool wait_for(F done) {
        return quenzo::testing::run_main_loop_until(done);
    }
};

TEST_F(FloatingToCTest, FloatsOverThePageAndSwitchesWithThePreference) {
    FloatingToC& box = floating();
    EXPECT_EQ(box.get_parent(), &window->pageview()->overlay());
    EXPECT_TRUE(box.get_visible());
    EXPECT_EQ(box.head().get_text(), "ToC");
    EXPECT_EQ(box.get_halign(), Gtk::ALIGN_END);
    EXPECT_EQ(box.get_margin_end(), FloatingToC::MARGIN_END);
    EXPECT_EQ(box.get_valign(), Gtk::ALIGN_START);
    EXPECT_EQ(box.get_margin_top(), FloatingToC::MARGIN_TOP);
    EXPECT_EQ(rows(box.tocwidget()), (std::vector<std::string>{"One", ".Deep", "..Deeper", "Two", LINE, ".Sub",
                                                              "Three"}));

    auto children_of_overlay = [this] { return window->pageview()->overlay().get_children().size(); };
    const auto with_box = children_of_overlay();
    // From here on the box is asked for through the extension, never through the old reference.
    // The extension itself outlives the switch, and the count of children shows that the box
    // leaves the overlay and one comes back.
    preferences().set("floating", Value(false));
    auto& extension = find_extension<ToCPageViewExtension>(*window->pageview());
    EXPECT_EQ(extension.floating(), nullptr);
    EXPECT_EQ(children_of_overlay(), with_box - 1);
    EXPECT_NE(dynamic_cast<SidePaneToC*>(&extension.widget()), nullptr);
    EXPECT_NE(extension.widget().get_parent(), nullptr);
    preferences().set("floating", Value(true));
    ASSERT_NE(extension.floating(), nullptr);
    EXPECT_EQ(children_of_overlay(), with_box);
}

TEST_F(FloatingToCTest, HiddenWithoutHeadingsUntilOneIsSaved) {
    FloatingToC& box = floating("Plain");
    EXPECT_FALSE(box.get_visible());
    auto& buffer = *window->pageview()->textbuffer().operator->();
    buffer.place_cursor(buffer.end());
    buffer.insert_at_cursor("Heading\n");
    buffer.select_line(buffer.get_line_count() - 2);
    window->pageview()->toggle_format("h2");
    window->pageview()->save_page();
    notebook->wait_for_store_page_async();
    run_pending_events();
    EXPECT_TRUE(box.get_visible());
    EXPECT_EQ(rows(box.tocwidget()), std::vector<std::string>{"Heading"});
}

TEST_F(FloatingToCTest, SizeStaysWithinTheTextAreaAndTheHeadFolds) {
    std::string page;
    for (int i = 0; i < 80; ++i) page += "===== Section " + std::to_string(i) + " with a rather long heading text =====\n";
    write_page("Long", page);
    FloatingToC& box = floating("Long");
    box.update_size_and_position();
    // The text view has no such window until it is realized, and the limits below cannot be worked
    // out without its size.
    auto text_area = window->pageview()->textview().get_window(Gtk::TEXT_WINDOW_WIDGET);
    ASSERT_TRUE(text_area);
    // The box may take half the width and 0.7 of the height, each less its margin, with the
    // fraction cut off. The width is an upper limit, since short headings need less, while 80 rows
    // are meant to fill the height exactly.
    const int max_width = int(0.5 * text_area->get_width() - FloatingToC::MARGIN_END);
    const int max_height = int(0.7 * text_area->get_height() - FloatingToC::MARGIN_TOP);
    const auto unfolded = requested(box);
    EXPECT_LE(unfolded.first, max_width);
    EXPECT_EQ(unfolded.second, max_height) << "a long list scrolls inside";

    // A click on the head leaves only the head, and keeps the cursor where it was.
    auto& buffer = *window->pageview()->textbuffer().operator->();
    buffer.place_cursor(buffer.get_iter_at_line(3));
    // The event lives on the stack and only borrows the window, so it must not be freed as a
    // toolkit event would be. The fields not set here stay zero.
    GdkEventButton release{};
    release.type = GDK_BUTTON_RELEASE;
    release.button = 1;
    release.window = box.head_box().get_window() ? box.head_box().get_window()->gobj() : nullptr;
    gtk_widget_event(GTK_WIDGET(box.head_box().gobj()), reinterpret_cast<GdkEvent*>(&release));
    EXPECT_FALSE(box.tocwidget().get_visible());
    // Folded, the box asks for the natural size of its head; the minimum is filled in because the
    // calls require it and is not used.
    int minimum = 0, head_width = 0, head_height = 0;
    box.head_box().get_preferred_width(minimum, head_width);
    box.head_box().get_preferred_height(minimum, head_height);
    EXPECT_EQ(requested(box), std::make_pair(head_width, head_height));
    EXPECT_EQ(buffer.get_insert()->get_iter().get_line(), 3);

    box.on_toggle();
    EXPECT_TRUE(box.tocwidget().get_visible());
    EXPECT_EQ(requested(box), unfolded);
}

TEST_F(FloatingToCTest, AnUpdateInPlaceKeepsTheWholeTitlesInView) {
    write_page("Titles", "====== Page ======\n===== Short =====\nbody\n===== A title long enough to need some room =====\n"
                         "body\n");
    FloatingToC& box = floating("Titles");
    const auto before = requested(box);
    // Guards the comparison further down: a box that was narrow from the start could not show that
    // the long title gets cut.
    ASSERT_GT(before.first, 200);
    // A heading added and saved: the rows are updated in place, and the
    // box was measured before the tree had measured its rows again.
    auto& buffer = *window->pageview()->textbuffer().operator->();
    buffer.place_cursor(buffer.end());
    auto& view = window->pageview()->textview();
    // Typed as keys through the view, and saved below with its shortcut, so the update takes the
    // path a user's edit takes. The new line is number 5 of 7, the last being empty.
    quenzo::testing::type_text(view, view.get_window(Gtk::TEXT_WINDOW_TEXT), "New\n");
    buffer.select_line(buffer.get_line_count() - 2);
    window->pageview()->toggle_format("h2");
    press(GDK_KEY_s, GDK_CONTROL_MASK);
    notebook->wait_for_store_page_async();
    run_pending_events();
    ASSERT_EQ(rows(box.tocwidget()), (std::vector<std::string>{"Short", "A title long enough to need some room", "New"}));
    const auto after = requested(box);
    EXPECT_GE(after.first, before.first) << "the long title is cut";
    EXPECT_GT(after.second, before.second);
    // What the tree measures once settled is what the box has.
    box.update_size_and_position();
    EXPECT_EQ(requested(box), after);
}

TEST_F(FloatingToCTest, ResizingTheTextUpdatesTheBoxOnceItSettles) {
    FloatingToC& box = floating();
    // A marker no real update would ask for: as soon as the size differs from 1 by 1, an update
    // has run.
    box.set_size_request(1, 1);
    auto& textview = window->pageview()->textview();
    // The toolkit skips an allocation that changes nothing.
    Gtk::Allocation allocation = textview.get_allocation();
    allocation.set_width(allocation.get_width() - 20);
    textview.size_allocate(allocation);
    EXPECT_EQ(requested(box), std::make_pair(1, 1)) << "not at once";
    ASSERT_TRUE(wait_for([&] { return requested(box) != std::make_pair(1, 1); }));
    // What an update gives now.
    const auto updated = requested(box);
    // A direct update must give the same size, which shows that the delayed one measured the final
    // width and not one in between.
    box.update_size_and_position();
    EXPECT_EQ(requested(box), updated);
}

TEST_F(FloatingToCTest, WindowsCloseWithEitherForm) {
    floating();
    // The first window closes with the box still floating over its page. The plugin stays loaded,
    // so toc() below loads it a second time and then switches to the side pane form before the
    // second window closes.
    window.reset();
    run_pending_events();
    toc();
    window.reset();
    run_pending_events();
    // And the plugin goes after its windows without trouble.
    PluginManager().remove_plugin(TABLEOFCONTENTS_PLUGIN_KEY);
}

}  // namespace
}  // namespace quenzo
