// The inline calculator's action on the page of a main window: what text
// it takes from around the cursor, where the result goes (only the result,
// the line's markup stays), one undo step, failures that leave the page
// alone, and a read-only page that it does not touch.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <string>

#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/pageview/textbuffer.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "plugins/inlinecalculator/gui/inlinecalculator_gui.h"
#include "plugins/inlinecalculator/inlinecalculator.h"
#include "plugins/key_events.h"
#include "pluginframework/manager.h"

namespace quenzo {
namespace {

using quenzo::testing::run_pending_events;

class InlineCalculatorGuiTest : public quenzo::testing::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        register_builtin_gui_plugins();
        write_page("Sums", "Sums\n");
        make_window(Path("Sums"));
        PluginManager().load_plugin(INLINECALCULATOR_PLUGIN_KEY);
        run_pending_events();
    }
    void TearDown() override {
        if (PluginManager().contains(INLINECALCULATOR_PLUGIN_KEY))
            PluginManager().remove_plugin(INLINECALCULATOR_PLUGIN_KEY);
        MainWindowFixture::TearDown();
    }

    InlineCalculatorPageViewExtension& extension() {
        return find_extension<InlineCalculatorPageViewExtension>(*window->pageview());
    }
    gui::TextBuffer& buffer() { return *window->pageview()->textbuffer().operator->(); }
    // Sets the text and puts the cursor at the "|" in it.
    void set_text(const std::string& text) {
        const std::size_t cursor = text.find('|');
        std::string plain = text;
        plain.erase(cursor, 1);
        buffer().set_text(plain);
        buffer().place_cursor(buffer().get_iter_at_offset(g_utf8_pointer_to_offset(plain.c_str(), plain.c_str() + cursor)));
    }
    std::string text() { return buffer().get_slice(buffer().begin(), buffer().end(), true).raw(); }
    // "Evaluate Math" in the Tools menu, as the user chooses it.
    void evaluate_math_from_the_menu() {
        ASSERT_TRUE(quenzo::testing::activate_menu_item(window->uimanager, "/menubar/tools_menu/plugin_items/eval_math"));
        run_pending_events();
    }
};

TEST_F(InlineCalculatorGuiTest, PutsTheResultIn) {
    const std::string cases[][2] = {
        {"3*4|", "3*4= 12"},
        {"3*4| and more", "3*4= 12 and more"},
        {"first\n2**10 =\n|\nlast", "first\n2**10 = 1024\n\nlast"},
        {"x\n \n10\n20\n--- +|\n", "x\n \n10\n20\n--- +\n30\n"},
        {"10\n3\n|--- -", "10\n3\n--- -\n7\n"},
    };
    for (const auto& c : cases) {
        set_text(c[0]);
        extension().eval_math();
        EXPECT_EQ(text(), c[1]) << c[0];
    }
}

TEST_F(InlineCalculatorGuiTest, ColumnAgainAddsAnotherResult) {
    set_text("10\n20\n--- +|\n");
    extension().eval_math();
    buffer().place_cursor(buffer().get_iter_at_line(2));
    extension().eval_math();
    EXPECT_EQ(text(), "10\n20\n--- +\n30\n30\n");
}

TEST_F(InlineCalculatorGuiTest, OneUndoStep) {
    set_text("Total: 2+2 = 5|");
    extension().eval_math();
    EXPECT_EQ(text(), "Total: 2+2 = 4");
    get_action(*window->pageview(), "undo").activate();
    EXPECT_EQ(text(), "Total: 2+2 = 5");
}

TEST_F(InlineCalculatorGuiTest, FailuresLeaveThePage) {
    const std::string cases[] = {"foo(1) =|", "|3*4", "acos(2)|"};
    for (const auto& c : cases) {
        set_text(c);
        const std::string before = text();
        EXPECT_THROW(extension().eval_math(), ExpressionError) << c;
        EXPECT_EQ(text(), before);
    }
    // On an empty first line there is nothing to do.
    set_text("|");
    extension().eval_math();
    EXPECT_EQ(text(), "");
}

TEST_F(InlineCalculatorGuiTest, ImagesBeforeTheExpressionStay) {
    set_text("1+1|");
    buffer().insert_pixbuf(buffer().begin(), Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 4, 4));
    buffer().place_cursor(buffer().end());
    extension().eval_math();
    EXPECT_EQ(text(), "\xEF\xBF\xBC" "1+1= 2");
}

TEST_F(InlineCalculatorGuiTest, OnlyTheResultGoesIntoTheLine) {
    struct Case {
        const char* page;
        int line;  // the cursor at its end
        const char* saved;
    };
    const Case cases[] = {
        // The whole line used to go back in as plain text.
        {"See [[Home]] and **bold**: 2+2\n", 0, "See [[Home]] and **bold**: 2+2= 4\n"},
        {"@tag ''code'': 3*4 = 7\n", 0, "@tag ''code'': 3*4 = 12\n"},
        // A result in a heading's page is no heading.
        {"====== Title ======\n3*4\n", 1, "====== Title ======\n3*4= 12\n"},
        // A column sum keeps the column as it is and adds its own line.
        {"**10**\n[[A|20]]\n--- +\nafter\n", 2, "**10**\n[[A|20]]\n--- +\n30\nafter\n"},
        {"====== Sums ======\n\n10\n20\n--- +\n== Next ==\n", 4,
         "====== Sums ======\n\n10\n20\n--- +\n30\n== Next ==\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "Calc" + std::to_string(++n);
        show_new_page(name, c.page);
        Gtk::TextIter end = buffer().get_iter_at_line(c.line);
        end.forward_to_line_end();
        buffer().place_cursor(end);
        evaluate_math_from_the_menu();
        EXPECT_EQ(save_and_read(name), c.saved) << c.page;
    }
}

TEST_F(InlineCalculatorGuiTest, AReadOnlyPageIsLeftAlone) {
    set_text("2+2|");
    const std::string before = save_and_read("Sums");
    ASSERT_TRUE(toggle_editable_from_the_menu());
    evaluate_math_from_the_menu();
    EXPECT_EQ(text(), "2+2");
    // Quitting asks nothing and writes nothing.
    EXPECT_EQ(close_counting_dialogs(), 0);
    EXPECT_EQ(body("Sums.txt"), before);
}

}  // namespace
}  // namespace quenzo
