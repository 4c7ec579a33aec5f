// The line commands in a main window's page: sorting, moving, duplicating
// and removing lines with their formatting, where the cursor and the
// selection end up, and one undo step per command.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <string>

#include "base/strings.h"
#include "formats/registry.h"
#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/pageview/textbuffer.h"
#include "gui/pageview/undostack.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "plugins/linesorter/gui/linesorter_gui.h"
#include "pluginframework/manager.h"

namespace quenzo {
namespace {

using quenzo::testing::run_pending_events;

// A position as (line, column).
struct At {
    // Counted from 0, as the text buffer does.
    int line;
    // Counted in characters of the buffer, not bytes. Wiki markup is not in the buffer, so the
    // "**" of bold text takes no columns.
    int column;
};

class LineSorterGuiTest : public quenzo::testing::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        // Registration comes before load_plugin(), which finds the plugin by its key. The window
        // is made in between, so the plugin is loaded with a page view already open.
        register_builtin_gui_plugins();
        make_window(Path("A"));
        PluginManager().load_plugin(LINESORTER_PLUGIN_KEY);
        // Lets work queued by opening the window and loading the plugin finish, so that it cannot
        // change the buffer or the cursor in the middle of a test.
        run_pending_events();
    }
    void TearDown() override {
        // The plugin goes while the window still exists, before the base fixture tears down. The
        // check covers a test that ends with the plugin not loaded.
        if (PluginManager().contains(LINESORTER_PLUGIN_KEY)) PluginManager().remove_plugin(LINESORTER_PLUGIN_KEY);
        MainWindowFixture::TearDown();
    }
    LineSorterPageViewExtension& sorter() { return find_extension<LineSorterPageViewExtension>(*window->pageview()); }
    gui::TextBuffer& buffer() { return *window->pageview()->textbuffer().operator->(); }

    void load(const std::string& wiki) {
        buffer().set_parsetree(get_parser("wiki")->parse(wiki));
        // Each load starts from the same state: the cursor at the start of the page and no
        // selection left from an earlier case.
        buffer().place_cursor(buffer().begin());
    }
    // Dumps the page with its formatting as markup, while text() below gives the bare characters.
    // Checks that formatting moves with its line need this one.
    std::string wiki() { return join(get_dumper("wiki")->dump(*buffer().get_parsetree()), ""); }
    std::string text() { return buffer().get_text().raw(); }
    gui::TextBuffer::iterator iter(At at) {
        auto it = buffer().get_iter_at_line(at.line);
        // Line ends count as characters here, so a column past the end of the line would land on a
        // later line. Callers must stay within the line.
        it.forward_chars(at.column);
        return it;
    }
    void place(At at) { buffer().place_cursor(iter(at)); }
    void select(At from, At to) { buffer().select_range(iter(from), iter(to)); }
    At cursor() {
        auto it = buffer().get_insert_iter();
        return {it.get_line(), it.get_line_offset()};
    }
    std::pair<int, int> selection() {
        gui::TextBuffer::iterator start, end;
        // Real offsets start at 0, so this pair cannot be mistaken for a selection.
        if (!buffer().get_selection_bounds(start, end)) return {-1, -1};
        return {start.get_offset(), end.get_offset()};
    }
};

TEST_F(LineSorterGuiTest, SortsSelectedLinesAndTurnsSortedOnesAround) {
    struct Case {
        const char* what;
        const char* page;
        At from, to;
        const char* sorted;
        const char* again;
    };
    // The first sort is ascending and a second one on sorted lines turns them around, so each row
    // has both results. Numbers inside the text compare by value: a9 comes before a10, though
    // character by character "1" would come first. A last line without a line end gets one, since
    // otherwise "b" and "a" would run together when they change places.
    const Case cases[] = {
        {"natural order", "b\na10\na9\n", {0, 0}, {2, 2}, "a9\na10\nb\n", "b\na10\na9\n"},
        {"a selection ending at a line start leaves that line", "x\nd\nc\nb\ny\n", {1, 0}, {4, 0},
         "x\nb\nc\nd\ny\n", "x\nd\nc\nb\ny\n"},
        {"from the middle of a line", "x\nd\nc\nb\ny\n", {1, 1}, {3, 1}, "x\nb\nc\nd\ny\n", "x\nd\nc\nb\ny\n"},
        {"the last line gets a line end", "b\na", {0, 0}, {1, 1}, "a\nb\n", "b\na\n"},
        {"formatting goes with its line", "**z** bold\n[[Alpha]] link\n", {0, 0}, {1, 3},
         "[[Alpha]] link\n**z** bold\n", "**z** bold\n[[Alpha]] link\n"},
    };
    for (const Case& c : cases) {
        load(c.page);
        select(c.from, c.to);
        sorter().sort_selected_lines();
        EXPECT_EQ(wiki(), c.sorted) << c.what;
        // The same lines again (every sorted line has a character).
        select(c.from, c.to.column == 0 ? c.to : At{c.to.line, 1});
        // Sorting changes which line is last, so the old end column may not fit: in the first case
        // column 2 fits "a9" but not "b". Column 1 exists on all the sorted lines, and column 0 is
        // kept because it leaves the line out.
        sorter().sort_selected_lines();
        EXPECT_EQ(wiki(), c.again) << c.what;
    }
}

TEST_F(LineSorterGuiTest, SortingNeedsMoreThanOneLine) {
    load("b\na\n");
    place({1, 0});
    EXPECT_THROW(sorter().sort_selected_lines(), NoSelectionError);
    // A selection inside one line is still one line, so there is nothing to sort.
    select({0, 0}, {0, 1});
    EXPECT_THROW(sorter().sort_selected_lines(), NoSelectionError);
    select({0, 0}, {1, 0});  // ends at the start of the second line
    EXPECT_THROW(sorter().sort_selected_lines(), NoSelectionError);
    // The refused commands must leave the page as it was, with no line moved before the exception.
    EXPECT_EQ(text(), "b\na\n");
}

TEST_F(LineSorterGuiTest, MovesTheCursorLine) {
    struct Case {
        const char* what;
        const char* page;
        At at;
        int offset;
        const char* moved;
        int cursor_line;
    };
    // The offset is -1 for up and 1 for down. A move past either end of the page changes nothing,
    // not even the missing line end: "a\nb" stays as it is, while a real move of its last line
    // adds one.
    const Case cases[] = {
        {"last line up, a line end added", "a\nb", {1, 1}, -1, "b\na\n", 0},
        {"first line down past a last line without line end", "a\nb", {0, 0}, 1, "b\na\n", 1},
        {"middle line down", "a\nb\nc\n", {1, 0}, 1, "a\nc\nb\n", 2},
        {"first line up does nothing", "a\nb\n", {0, 0}, -1, "a\nb\n", 0},
        {"last line down does nothing", "a\nb", {1, 0}, 1, "a\nb", 1},
        {"formatting goes with its line", "plain\n**bold** [[Link]]\n", {1, 2}, -1, "**bold** [[Link]]\nplain\n", 0},
    };
    for (const Case& c : cases) {
        load(c.page);
        place(c.at);
        sorter().move_line(c.offset);
        EXPECT_EQ(wiki(), c.moved) << c.what;
        EXPECT_EQ(cursor().line, c.cursor_line) << c.what;
        // The cursor travels with its line and keeps its column, so the command can be repeated or
        // typing can go on at the same place.
        EXPECT_EQ(cursor().column, c.at.column) << c.what;
    }
}

TEST_F(LineSorterGuiTest, MovesSelectedLinesWithTheirSelection) {
    load("a\nbb\ncc\nd\n");
    select({1, 1}, {2, 2});
    sorter().move_line_down();
    EXPECT_EQ(text(), "a\nd\nbb\ncc\n");
    // The same columns on the moved lines.
    EXPECT_EQ(selection(), std::make_pair(5, 9));
    sorter().move_line_up();
    // The first move up only takes back the move down; the second one passes "a". The selection
    // has to survive each move, or the next would not take both lines.
    sorter().move_line_up();
    EXPECT_EQ(text(), "bb\ncc\na\nd\n");
    // Two characters fewer than the original 3 to 7, because "a" and its line end now follow the
    // selected lines.
    EXPECT_EQ(selection(), std::make_pair(1, 5));
}

TEST_F(LineSorterGuiTest, DuplicatesBelowWithTheCursorAfterTheCopy) {
    struct Case {
        const char* page;
        At at;
        const char* result;
        At cursor;
    };
    // The cursor goes to the end of the copy and does not keep its column: from column 1 of "ab"
    // it lands on column 2 one line below. In the last row the end is column 4, as the buffer
    // holds "ab x" without the markup.
    const Case cases[] = {
        {"ab\ncd\n", {0, 1}, "ab\nab\ncd\n", {1, 2}},
        {"ab\ncd", {1, 1}, "ab\ncd\ncd", {2, 2}},
        // The page's last line ends the page: the copy takes no empty line.
        {"**ab** x\n", {0, 1}, "**ab** x\n**ab** x\n", {1, 4}},
    };
    for (const Case& c : cases) {
        load(c.page);
        place(c.at);
        sorter().duplicate_line();
        EXPECT_EQ(wiki(), c.result) << c.page;
        EXPECT_EQ(cursor().line, c.cursor.line) << c.page;
        EXPECT_EQ(cursor().column, c.cursor.column) << c.page;
    }
    load("ab\ncd\nef\n");
    // Both lines are touched only in part, yet they are copied whole and as one block: "ab", "cd",
    // "ab", "cd", and not each line twice in a row.
    select({0, 1}, {1, 1});
    sorter().duplicate_line();
    EXPECT_EQ(text(), "ab\ncd\nab\ncd\nef\n");
}

TEST_F(LineSorterGuiTest, RemovesLinesWithTheirLineEnds) {
    load("a\nb\nc\n");
    // Cleared after loading, so that the flag checked below can only come from the removal.
    buffer().set_modified(false);
    place({1, 0});
    sorter().remove_line();
    EXPECT_EQ(text(), "a\nc\n");
    EXPECT_TRUE(buffer().get_modified());
    // A selection removes every line it touches in full, though it starts and ends inside "a" and
    // "c". The last line end goes too, which leaves the page empty.
    select({0, 0}, {1, 1});
    sorter().remove_line();
    EXPECT_EQ(text(), "");
}

TEST_F(LineSorterGuiTest, EachCommandUndoesInOneStep) {
    const char* page = "c\n**b**\na\n";
    auto check = [&](const char* what, const std::function<void()>& command) {
        load(page);
        buffer().undostack();  // the history starts from the loaded page
        const std::string before = wiki();
        command();
        // A command that did nothing would make the comparison after the undo pass without proving
        // anything. ASSERT leaves only this lambda, so the other commands are still checked.
        ASSERT_NE(wiki(), before) << what;
        // Undo runs once only: a command recorded as separate steps for removing and inserting
        // would leave the page halfway. The bold line in the page shows that formatting comes back
        // too.
        buffer().undostack().undo();
        EXPECT_EQ(wiki(), before) << what;
    };
    check("sort", [&] {
        select({0, 0}, {2, 1});
        sorter().sort_selected_lines();
    });
    check("move", [&] {
        place({1, 0});
        sorter().move_line_up();
    });
    check("duplicate", [&] {
        place({1, 0});
        sorter().duplicate_line();
    });
}

TEST_F(LineSorterGuiTest, CommandsAreInTheEditMenu) {
    // An unknown path gives an empty pointer, so each name must exist as an action at exactly this
    // place in the menu bar.
    for (const char* name : {"sort_selected_lines", "move_line_up", "move_line_down", "duplicate_line", "remove_line"})
        EXPECT_TRUE(window->uimanager->get_action(std::string("/menubar/edit_menu/plugin_items/") + name)) << name;
}

}  // namespace
}  // namespace quenzo
