// Symbols in a main window: shortcuts typed at the end of a word become
// their characters (not inside code), and the dialog collects clicked
// characters and inserts them at the page's cursor.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <fstream>
#include <string>
#include <vector>

#include "formats/registry.h"
#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/pageview/textbuffer.h"
#include "gui/pageview/undostack.h"
#include "plugins/key_events.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "plugins/insertsymbol/gui/insertsymbol_gui.h"
#include "pluginframework/manager.h"

namespace quenzo {
namespace {

using quenzo::testing::run_pending_events;

// Each test starts with a window on page "A", an empty buffer and a list of four symbols. The
// tests reach the plugin either through typed keys, through its extension on the page view, or
// through its dialog.
class InsertSymbolGuiTest : public quenzo::testing::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        register_builtin_gui_plugins();
        make_window(Path("A"));
        // The cast to a reference throws if the key yields a plugin of another type, so a test
        // body can use plugin_ without a check.
        plugin_ = &dynamic_cast<InsertSymbolPlugin&>(PluginManager().load_plugin(INSERTSYMBOL_PLUGIN_KEY));
        // A list of the test's own, whatever the installed default holds.
        plugin_->load_lines({"-> 8594", "\\alpha 945", "(c) 169", "\\beta 946"});
        run_pending_events();
        // Cleared only after the pending events have run, so that nothing they put into the page
        // is left over.
        buffer().set_text("");
    }
    void TearDown() override {
        // Loaded plugins are shared by the whole process, not held by the PluginManager() written
        // here, so one left loaded would reach into the next test. It goes while the window still
        // exists.
        if (PluginManager().contains(INSERTSYMBOL_PLUGIN_KEY)) PluginManager().remove_plugin(INSERTSYMBOL_PLUGIN_KEY);
        MainWindowFixture::TearDown();
    }
    gui::TextBuffer& buffer() { return *window->pageview()->textbuffer().operator->(); }
    std::string text() { return buffer().get_text().raw(); }

    // Types the text as the user would, key by key.
    void type(const std::string& keys) {
        // Replacement hangs on key presses: text put in with set_text is not looked at, so tests
        // of shortcuts have to type.
        auto& view = window->pageview()->textview();
        quenzo::testing::type_text(view, view.get_window(Gtk::TEXT_WINDOW_TEXT), keys);
        run_pending_events();
    }

    // Not owned, and valid only until TearDown removes the plugin.
    InsertSymbolPlugin* plugin_ = nullptr;
};

TEST_F(InsertSymbolGuiTest, ShortcutsBecomeCharactersWhenTheWordEnds) {
    struct Case {
        const char* typed;
        const char* result;
    };
    const Case cases[] = {
        {"a -> b", "a \u2192 b"},
        {"\\alpha ", "\u03b1 "},
        {"x\\alpha;", "x\u03b1"},         // the semicolon goes with the shortcut
        {"\\alpha)", "\\alpha)"},          // ")" ends words but is no white space
        {"(c)\t", "\u00a9\t"},
        {"->\n", "\u2192\n"},
        {"x->y ", "x->y "},               // not a shortcut
    };
    for (const Case& c : cases) {
        buffer().set_text("");
        type(c.typed);
        EXPECT_EQ(text(), c.result) << c.typed;
    }
}

TEST_F(InsertSymbolGuiTest, CodeAndVerbatimAreLeftAlone) {
    auto& extension = find_extension<InsertSymbolPageViewExtension>(*window->pageview());
    struct Case {
        std::vector<std::string> editmode;
        bool replaced;
    };
    // One code style among several is enough to stop the replacement, as {"strong", "pre"} shows.
    const Case cases[] = {{{"code"}, false}, {{"strong", "pre"}, false}, {{"strong"}, true}, {{}, true}};
    for (const Case& c : cases) {
        // The word and the space after it are put in without key events, so the call below is the
        // only thing that can replace the shortcut. The iterators are taken anew in each round
        // because changing the buffer makes old ones invalid.
        buffer().set_text("-> ");
        auto start = buffer().begin();
        auto end = buffer().get_iter_at_offset(2);
        // The return value has to agree with what happened to the text. The range covers only the
        // two characters of "->", so the space stays in both outcomes.
        EXPECT_EQ(extension.on_end_of_word(start, end, "->", " ", c.editmode), c.replaced);
        EXPECT_EQ(text(), c.replaced ? "\u2192 " : "-> ");
    }
}

TEST_F(InsertSymbolGuiTest, UndoTakesBackTheReplacementAndKeepsTheTypedKey) {
    type("x\\alpha ");
    ASSERT_EQ(text(), "x\u03b1 ");
    // The replacement is an undo step of its own: one undo brings back "\alpha" but leaves the
    // space that set it off.
    buffer().undostack().undo();
    EXPECT_EQ(text(), "x\\alpha ");
}

TEST_F(InsertSymbolGuiTest, DialogCollectsClickedCharactersAndInserts) {
    buffer().set_text("ab");
    // The cursor stands between "a" and "b", which shows later that the characters go in there and
    // not at the end.
    buffer().place_cursor(buffer().get_iter_at_offset(1));
    InsertSymbolDialog dialog(window.get(), *plugin_, *window->pageview());
    dialog.show_all();
    run_pending_events();
    EXPECT_EQ(dialog.get_title(), "Insert Symbol");
    EXPECT_EQ(dialog.iconview().get_model()->children().size(), 4u);
    EXPECT_EQ(dialog.get_focus(), &dialog.iconview());
    // The Edit button leads the action area.
    EXPECT_EQ(dialog.action_area().get_children().front(), &dialog.edit_button());

    // Paths count the symbols in the order of the list, so 0, 1 and 3 are the arrow, alpha and
    // beta.
    for (const char* path : {"0", "1", "3"}) dialog.iconview().item_activated(Gtk::TreePath(path));
    EXPECT_EQ(dialog.entry().get_text(), "\u2192\u03b1\u03b2");
    // A click inserts at the entry's own cursor and moves it on: from position 1 the new character
    // lands behind the arrow and the cursor ends at 2.
    dialog.entry().set_position(1);
    dialog.iconview().item_activated(Gtk::TreePath("2"));
    EXPECT_EQ(dialog.entry().get_text(), "\u2192\u00a9\u03b1\u03b2");
    EXPECT_EQ(dialog.entry().get_position(), 2);

    dialog.response_ok();
    run_pending_events();
    EXPECT_EQ(text(), "a\u2192\u00a9\u03b1\u03b2b");
}

TEST_F(InsertSymbolGuiTest, TooltipShowsTheShortcutOfTheItemUnderThePointer) {
    InsertSymbolDialog dialog(window.get(), *plugin_, *window->pageview());
    dialog.show_all();
    run_pending_events();
    Gdk::Rectangle cell;
    ASSERT_TRUE(dialog.iconview().get_cell_rect(Gtk::TreePath("1"), cell));
    int wx = 0, wy = 0;
    // Cell rectangles are in widget coordinates already.
    wx = cell.get_x() + cell.get_width() / 2;
    // The middle of the cell keeps the point clear of its borders, whatever size the item has.
    wy = cell.get_y() + cell.get_height() / 2;
    EXPECT_EQ(dialog.tooltip_at(wx, wy), "\\alpha");
    EXPECT_EQ(dialog.tooltip_at(2000, 2000), "");
}

TEST_F(InsertSymbolGuiTest, EditReloadsTheListOnlyWhenTheFileChanged) {
    InsertSymbolDialog dialog(window.get(), *plugin_, *window->pageview());
    int edits = 0;
    // Stands in for the editor, so no window opens. The first call changes nothing and the second
    // writes a new list; the cast is there because the callback receives the file as const.
    dialog.edit_config_file = [&](Gtk::Widget*, const ConfigFile& file) {
        ++edits;
        if (edits == 2) const_cast<ConfigFile&>(file).write("<- 8592\n");
    };
    dialog.on_edit();  // unchanged: the test's own list stays
    EXPECT_EQ(dialog.iconview().get_model()->children().size(), 4u);
    dialog.on_edit();
    // The new list replaces the old one instead of adding to it. Pairs hold the character first,
    // then the shortcut.
    EXPECT_EQ(plugin_->get_symbols(), (std::vector<std::pair<std::string, std::string>>{{"\u2190", "<-"}}));
    EXPECT_EQ(dialog.iconview().get_model()->children().size(), 1u);
}

TEST_F(InsertSymbolGuiTest, InsertActionIsInTheInsertMenu) {
    // The lookup is itself a check, as it throws when the page view has no such extension.
    auto& extension = find_extension<InsertSymbolPageViewExtension>(*window->pageview());
    (void)extension;
    auto action = window->uimanager->get_action("/menubar/insert_menu/plugin_items/insert_symbol");
    ASSERT_TRUE(action);
    EXPECT_EQ(action->property_label().get_value(), "Sy_mbol...");
}

TEST_F(InsertSymbolGuiTest, TypingInsideCodeOrVerbatimReplacesNothing) {
    struct Case {
        const char* page;
        int offset;  // where the typing goes
        const char* expected;
    };
    const Case cases[] = {
        {"a ''xy'' b\n", 3, "a x -> y b\n"},
        {"'''\nxy\n'''\n", 1, "x -> y\n"},
        {"a **xy** b\n", 3, "a x \u2192 y b\n"},  // other formatting does not count
    };
    for (const Case& c : cases) {
        // Here the formatting comes from a real page, so the styles at the cursor are found by the
        // editor instead of being passed in by the test. Offsets count the text without markup: in
        // "a xy b", 3 lies between "x" and "y".
        buffer().set_parsetree(get_parser("wiki")->parse(c.page));
        buffer().place_cursor(buffer().get_iter_at_offset(c.offset));
        // The first space ends "x", and the second ends "->" and sets off the replacement.
        type(" -> ");
        EXPECT_EQ(text(), c.expected) << c.page;
    }
}

// The list the program ships maps "--" and "---" to dashes; a line of
// dashes ended by Enter is still the editor's horizontal line.
TEST_F(InsertSymbolGuiTest, LineOfDashesEndedByEnterIsAHorizontalLineWithTheShippedList) {
    std::ifstream shipped(quenzo::testing::source_dir() / "data" / "symbols.list");
    std::vector<std::string> lines;
    for (std::string line; std::getline(shipped, line);) lines.push_back(line);
    plugin_->load_lines(lines);
    // Without this entry the rows below would prove nothing about dashes competing with the
    // horizontal line.
    ASSERT_EQ(plugin_->list().symbols.at("---"), "\u2014");

    struct Case {
        const char* typed;
        const char* result;
    };
    const Case cases[] = {
        {"a -- b ", "a \u2013 b "},
        {"a --- b ", "a \u2014 b "},
        {"x ---\n", "x \u2014\n"},  // not the whole line
        {"--\n", "\u2013\n"},       // too short for a line
    };
    for (const Case& c : cases) {
        buffer().set_text("");
        type(c.typed);
        EXPECT_EQ(text(), c.result) << c.typed;
    }

    buffer().set_text("");
    type("above\n---\n----\nbelow");
    // The shortcut for saving is sent to the window, and the saved file shows what the lines
    // became: three and four dashes both come out as a line of 20.
    window->pageview()->grab_focus();
    quenzo::testing::send_key_press(*window, window->get_window(), GDK_KEY_s, GDK_CONTROL_MASK);
    run_pending_events();
    const std::string line(20, '-');
    EXPECT_EQ(body("A.txt"), "above\n" + line + "\n" + line + "\nbelow\n");
}

}  // namespace
}  // namespace quenzo
