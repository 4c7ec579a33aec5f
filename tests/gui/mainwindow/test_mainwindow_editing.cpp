// Editing in the main window as a user does it: commands from the menus,
// Ctrl+Z and Ctrl+Shift+Z / Ctrl+Y on the keyboard, and the page file read
// back after Ctrl+S; renaming pages from their dialog.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/manager.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/every_turn.h"
#include "gui/mainwindow/pagedialogs.h"
#include "gui/pageview/internalcontents.h"
#include "insertedobjects/insertedobjects.h"
#include "gui/pageview/pageview.h"
#include "gui/pageview/texttags.h"
#include "notebook/main_loop.h"
#include "pluginframework/manager.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "plugins/key_events.h"

namespace quenzo::gui {
namespace {

using quenzo::testing::activate_menu_item;

class EditingTest : public quenzo::testing::MainWindowFixture {
protected:
    // Shows a new page holding `text`, with the keyboard focus in its text.
    TextBuffer& show_page_in_focus(const std::string& name, const std::string& text) {
        show_new_page(name, text);
        window->pageview()->textview().grab_focus();
        quenzo::testing::run_pending_events();
        return buffer();
    }
    TextBuffer& buffer() { return *window->pageview()->textbuffer().operator->(); }

    // The whole buffer with every tag on it.
    std::string text_and_tags() {
        TextBuffer& buf = buffer();
        return textbuffer_internal_serialize_range(buf, buf.begin(), buf.end()).to_xml();
    }

    void choose(const std::string& menu_path) {
        ASSERT_TRUE(activate_menu_item(window->uimanager, menu_path)) << menu_path;
        quenzo::testing::run_pending_events();
    }
};

// --- Undo and redo of format commands -----------------------------------------------------------

struct FormatCase {
    const char* item;  // in the Format menu
    const char* page;
};

constexpr const char* PLAIN_LINES = "one two\nthree four\nfive six\n";
constexpr const char* LIST_LINES = "* one two\n* three four\n* five six\n";

const FormatCase FORMAT_CASES[] = {
    {"apply_format_bullet_list", PLAIN_LINES},   {"apply_format_numbered_list", PLAIN_LINES},
    {"apply_format_checkbox_list", PLAIN_LINES}, {"clear_list_format", LIST_LINES},
    {"apply_format_bullet_list", "1. one two\n2. three four\n3. five six\n"},
    {"apply_format_h1", PLAIN_LINES},            {"apply_format_h2", PLAIN_LINES},
    {"apply_format_h3", PLAIN_LINES},            {"apply_format_h4", PLAIN_LINES},
    {"apply_format_h5", PLAIN_LINES},            {"apply_format_h2", LIST_LINES},
    {"apply_format_strong", PLAIN_LINES},        {"apply_format_emphasis", PLAIN_LINES},
    {"apply_format_mark", PLAIN_LINES},          {"apply_format_strike", PLAIN_LINES},
    {"apply_format_sub", PLAIN_LINES},           {"apply_format_sup", PLAIN_LINES},
    {"apply_format_code", PLAIN_LINES},          {"apply_format_strong", "one **two**\nthree four\n//five// six\n"},
};

TEST_F(EditingTest, FormatCommandsUndoAndRedoToExactlyTheTextAndTagsBefore) {
    // Undoing a list format turned the line into a heading, and undoing it
    // on a selection took one Ctrl+Z per line.
    make_window();
    int n = 0;
    for (const FormatCase& c : FORMAT_CASES) {
        for (bool three_lines : {false, true}) {
            SCOPED_TRACE(std::string(c.item) + (three_lines ? " on three lines of " : " in one line of ") + c.page);
            const std::string name = "Format" + std::to_string(++n);
            TextBuffer& buf = show_page_in_focus(name, c.page);
            const std::string before = text_and_tags();
            if (three_lines)
                buf.select_range(buf.begin(), buf.get_iter_at_line(3));
            else
                buf.place_cursor(buf.get_iter_at_line_offset(1, 4));  // in "three"
            choose("/menubar/format_menu/" + std::string(c.item));
            const std::string after = text_and_tags();
            ASSERT_NE(after, before) << "the command changed nothing";

            press(GDK_KEY_z, GDK_CONTROL_MASK);
            EXPECT_EQ(text_and_tags(), before);
            press(GDK_KEY_Z, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
            EXPECT_EQ(text_and_tags(), after);
            press(GDK_KEY_z, GDK_CONTROL_MASK);
            EXPECT_EQ(text_and_tags(), before);
            press(GDK_KEY_y, GDK_CONTROL_MASK);
            EXPECT_EQ(text_and_tags(), after);

            press(GDK_KEY_z, GDK_CONTROL_MASK);
            EXPECT_EQ(save_and_read(name), c.page);
        }
    }
}

// --- Undo after an object's own edit ----------------------------------------------------------

// The table editor, on for the test only.
class ObjectEditUndoTest : public EditingTest {
protected:
    void SetUp() override {
        EditingTest::SetUp();
        register_builtin_gui_plugins();
        // As the application does at its start.
        if (!inserted_object_types().registered()) PluginManager().register_new_extendable(inserted_object_types());
        PluginManager().load_plugin("tableeditor");
    }
    void TearDown() override {
        EditingTest::TearDown();
        PluginManager().remove_plugin("tableeditor");
    }

    // The page's objects of one kind, in page order.
    template <class Anchor>
    std::vector<Glib::RefPtr<Anchor>> objects() {
        std::vector<Glib::RefPtr<Anchor>> found;
        for (auto& [iter, anchor] : buffer().list_objectanchors())
            if (auto object = Glib::RefPtr<Anchor>::cast_dynamic(anchor)) found.push_back(object);
        return found;
    }
    int horizontal_lines() { return int(objects<LineSeparatorAnchor>().size()); }

    // The grid of each table of the page, in page order.
    std::vector<Gtk::TreeView*> table_grids() {
        std::vector<Gtk::TreeView*> grids;
        for (const auto& table : objects<TableAnchor>())
            for (const auto& widget : table->widgets())
                if (auto* grid = find_grid(*widget)) grids.push_back(grid);
        return grids;
    }
    static Gtk::TreeView* find_grid(Gtk::Widget& widget) {
        if (auto* grid = dynamic_cast<Gtk::TreeView*>(&widget)) return grid;
        if (auto* container = dynamic_cast<Gtk::Container*>(&widget))
            for (Gtk::Widget* child : container->get_children())
                if (auto* grid = find_grid(*child)) return grid;
        return nullptr;
    }
    // The first cells of the tables, once each has its grid: the view makes
    // them when it draws.
    std::vector<std::string> first_cells() {
        quenzo::testing::run_main_loop_until(
            [this] { return table_grids().size() == objects<TableAnchor>().size(); });
        std::vector<std::string> cells;
        for (Gtk::TreeView* grid : table_grids()) {
            Glib::ustring cell;
            grid->get_model()->children().begin()->get_value(0, cell);
            cells.push_back(cell.raw());
        }
        return cells;
    }
    // Types into the first cell of a table's grid and presses Enter.
    void edit_first_cell(Gtk::TreeView& grid, const std::string& text) {
        grid.set_cursor(Gtk::TreeModel::Path("0"), *grid.get_column(0), true);
        quenzo::testing::run_pending_events();
        auto* entry = dynamic_cast<Gtk::Entry*>(window->get_focus());
        ASSERT_NE(entry, nullptr) << "the cell opens for editing";
        entry->set_text(text);
        entry->activate();
        quenzo::testing::run_pending_events();
    }
};

TEST_F(ObjectEditUndoTest, UndoAfterACellEditUndoesThatEditAndLeavesOtherObjects) {
    // A cell edited (12 -> 13), then Ctrl+Z in the page text: the cell kept
    // 13 and the line inserted before it went instead.
    make_window();
    TextBuffer& buf =
        show_page_in_focus("Tables", "Text\n\n| N |\n|---|\n| 12 |\n\nMiddle\n\n| M |\n|---|\n| 7 |\n\nEnd\n");
    buf.place_cursor(buf.end());
    choose("/menubar/insert_menu/insert_line");
    ASSERT_EQ(horizontal_lines(), 1);
    ASSERT_EQ(first_cells(), (std::vector<std::string>{"12", "7"}));

    for (int table : {0, 1}) {
        SCOPED_TRACE("table " + std::to_string(table));
        const std::vector<std::string> before = first_cells();
        edit_first_cell(*table_grids().at(table), "13");
        std::vector<std::string> edited = before;
        edited[table] = "13";
        ASSERT_EQ(first_cells(), edited);
        window->pageview()->textview().grab_focus();
        quenzo::testing::run_pending_events();

        press(GDK_KEY_z, GDK_CONTROL_MASK);
        EXPECT_EQ(first_cells(), before);
        EXPECT_EQ(horizontal_lines(), 1);
        press(GDK_KEY_Z, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
        EXPECT_EQ(first_cells(), edited);
        press(GDK_KEY_z, GDK_CONTROL_MASK);
        EXPECT_EQ(first_cells(), before);
        EXPECT_EQ(horizontal_lines(), 1);
    }
    const std::string saved = save_and_read("Tables");
    EXPECT_NE(saved.find("| 12 |"), std::string::npos) << saved;
    EXPECT_NE(saved.find("| 7 "), std::string::npos) << saved;
    EXPECT_EQ(saved.find("13"), std::string::npos) << saved;
    EXPECT_NE(saved.find("-----"), std::string::npos) << saved;
}

// --- Renaming ----------------------------------------------------------------------------------

TEST_F(EditingTest, RenamedHomePageStaysTheHomePage) {
    // F2 on "Home", renamed "Start": Alt+Home opened a new empty "Home".
    make_window();
    ASSERT_EQ(shown(), "Home");
    bool renamed = false;
    testing::DialogDriver driver({[&] {
        auto* dialog = testing::find_shown<MovePageDialog>(*window);
        ASSERT_NE(dialog, nullptr) << "F2 opens the rename dialog";
        dynamic_cast<Gtk::Entry&>(*dialog->form()->widgets.at("name")).set_text("Start");
        dialog->response_ok();
        renamed = true;
    }});
    press(GDK_KEY_F2);
    ASSERT_TRUE(renamed);
    ASSERT_TRUE(quenzo::testing::run_main_loop_until([&] { return shown() == "Start"; })) << shown();

    window->open_page(Path("A"));
    press(GDK_KEY_Home, GDK_MOD1_MASK);
    EXPECT_EQ(shown(), "Start");
    EXPECT_FALSE(exists("Home.txt"));
    EXPECT_NE(body("Start.txt").find("Home page\n"), std::string::npos) << read("Start.txt");
    EXPECT_NE(read("notebook.quenzo").find("home=Start\n"), std::string::npos) << read("notebook.quenzo");
}

// --- The word typed last -----------------------------------------------------------------------

// Whether the character at `offset` on the second line carries the
// formatting `kind` ("tag", "link").
bool formatted(TextBuffer& buf, int offset, std::string_view kind = "tag") {
    for (const auto& tag : buf.iter_get_quenzo_tags(buf.get_iter_at_line_offset(1, offset)))
        if (quenzo_tag_of(tag) == kind) return true;
    return false;
}

class TypedWordTest : public EditingTest {
protected:
    void TearDown() override {
        EditingTest::TearDown();
        ConfigManager().get_config_file("preferences.conf")->remove();
    }
    // The word typed key by key at the end of a new page "Start".
    TextBuffer& type_word_last(const std::string& name, const std::string& word = "@todo") {
        TextBuffer& buf = show_page_in_focus(name, "Start\n");
        buf.place_cursor(buf.end());
        for (char c : word) press(quenzo::testing::keyval_of(gunichar(c)));
        EXPECT_EQ(std::string(buf.get_text()), "Start\n" + word);
        EXPECT_FALSE(formatted(buf, 1, "tag") || formatted(buf, 1, "link"))
            << "a word is not formatted while it is typed";
        return buf;
    }
    // The notebook opened again, as after a restart, on the page.
    void reopen(const std::string& name) {
        window.reset();
        notebook.reset();
        make_window(Path(name));
        ASSERT_EQ(shown(), name);
    }
};

// A tag typed last and saved before a space ended it was stored escaped, as
// the plain text the editor showed, and came back as plain text: saving,
// leaving the page and closing the window end the word first, as one more
// space would.
TEST_F(TypedWordTest, WordTypedLastIsSavedFormatted) {
    struct Case {
        const char* way;
        std::function<void()> save;
        std::string word = "@todo";
        const char* kind = "tag";
        std::string saved = word;  // in the page file
    };
    const std::function<void()> ctrl_s = [&] { press(GDK_KEY_s, GDK_CONTROL_MASK); };
    const std::vector<Case> cases = {
        {"Ctrl+S", ctrl_s},
        {"another page",
         [&] {
             press(GDK_KEY_Home, GDK_MOD1_MASK);
             EXPECT_EQ(shown(), "Home");
         }},
        {"closing the window", [&] { EXPECT_EQ(close_counting_dialogs(), 0); }},
        // Leaving the text stores it as typed; the word ends when the page
        // is left.
        {"Ctrl+Tab out of the text, then another page",
         [&] {
             press(GDK_KEY_Tab, GDK_CONTROL_MASK);
             EXPECT_FALSE(window->pageview()->textview().has_focus());
             EXPECT_TRUE(quenzo::testing::run_main_loop_until(
                 [&] { return !window->page()->modified() && body(shown() + ".txt") != "Start\n"; },
                 std::chrono::seconds(10)))
                 << "the focus left the text";
             press(GDK_KEY_Home, GDK_MOD1_MASK);
             EXPECT_EQ(shown(), "Home");
         }},
        {"Ctrl+S after a CamelCase word", ctrl_s, "NextSteps", "link", "[[NextSteps]]"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        const std::string name = "Typed" + std::to_string(++n);
        make_window();
        quenzo::testing::give_keyboard(*window);
        type_word_last(name, c.word);
        c.save();
        EXPECT_EQ(body(name + ".txt"), "Start\n" + c.saved + "\n");
        reopen(name);
        EXPECT_EQ(std::string(buffer().get_text()), "Start\n" + c.word + "\n");
        EXPECT_TRUE(formatted(buffer(), 1, c.kind)) << "the " << c.kind << " came back";
        if (n == 1) testing::screenshot("tag_typed_last_reopened", *window);
    }
}

// The timed save stores the word as typed: ending it would change the text
// under the cursor of a user still typing it. Its formatting by Ctrl+S then
// is one undo step, and a save after the undo keeps it undone.
TEST_F(TypedWordTest, TimedSaveLeavesTheWordAndCtrlZUndoesItsFormattingInOneStep) {
    ConfigManager().get_config_file("preferences.conf")->write("[GtkInterface]\nautosave_timeout=1\n");
    make_window();
    TextBuffer& buf = type_word_last("Typed");
    ASSERT_TRUE(quenzo::testing::run_main_loop_until(
        [&] { return !window->page()->modified() && body("Typed.txt") != "Start\n"; }));
    EXPECT_FALSE(formatted(buf, 1));
    EXPECT_EQ(std::string(buf.get_text()), "Start\n@todo");
    EXPECT_TRUE(buf.get_insert_iter().is_end()) << "the cursor stays where the user types";
    const std::string as_typed = body("Typed.txt");
    EXPECT_NE(as_typed, "Start\n@todo\n") << "stored as the text shown";

    press(GDK_KEY_s, GDK_CONTROL_MASK);
    EXPECT_TRUE(formatted(buf, 1));
    EXPECT_EQ(body("Typed.txt"), "Start\n@todo\n");
    press(GDK_KEY_z, GDK_CONTROL_MASK);
    EXPECT_FALSE(formatted(buf, 1));
    EXPECT_EQ(std::string(buf.get_text()), "Start\n@todo") << "one Ctrl+Z undoes the formatting only";
    press(GDK_KEY_s, GDK_CONTROL_MASK);
    EXPECT_FALSE(formatted(buf, 1));
    EXPECT_EQ(body("Typed.txt"), as_typed);
}

}  // namespace
}  // namespace quenzo::gui
