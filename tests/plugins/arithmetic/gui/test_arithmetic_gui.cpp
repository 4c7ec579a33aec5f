// The arithmetic action on the page in a main window: results land in the
// text buffer, also on lines with an image, and the preference for
// decimals applies; results take the formatting of their line, and a
// read-only page is left alone.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <string>

#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/pageview/textbuffer.h"
#include "plugins/arithmetic/arithmetic.h"
#include "plugins/arithmetic/gui/arithmetic_gui.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "pluginframework/manager.h"

namespace quenzo {
namespace {

using quenzo::testing::run_pending_events;

class ArithmeticGuiTest : public quenzo::testing::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        register_builtin_gui_plugins();
    }
    void TearDown() override {
        if (PluginManager().contains(ARITHMETIC_PLUGIN_KEY)) {
            preferences().set("output_decimals", Value(6));
            PluginManager().remove_plugin(ARITHMETIC_PLUGIN_KEY);
        }
        MainWindowFixture::TearDown();
    }

    ArithmeticPageViewExtension& open(const std::string& text) {
        write_page("Sums", text);
        make_window(Path("Sums"));
        PluginManager().load_plugin(ARITHMETIC_PLUGIN_KEY);
        run_pending_events();
        return find_extension<ArithmeticPageViewExtension>(*window->pageview());
    }
    static ConfigDict& preferences() { return PluginManager()[ARITHMETIC_PLUGIN_KEY].preferences(); }
    std::string text() {
        auto buffer = window->pageview()->textbuffer();
        return buffer->get_text(buffer->begin(), buffer->end(), true).raw();
    }
};

TEST_F(ArithmeticGuiTest, CalculatesThePageInPlace) {
    auto& extension = open(
        "price = 12.50\n"
        "count = 3\n"
        "Total: price x count = \n"
        "1 / 3 =\n"
        "plain text\n");
    get_action(extension, "calculate").activate();
    EXPECT_EQ(text(),
              "price = 12.50\n"
              "count = 3\n"
              "Total: price x count = 37.50\n"
              "1 / 3 =0.333333\n"
              "plain text\n");
    // Again: the results are recomputed where they stand.
    get_action(extension, "calculate").activate();
    EXPECT_EQ(text().find("37.50 37.50"), std::string::npos);
    EXPECT_NE(text().find("Total: price x count = 37.50\n"), std::string::npos);
}

TEST_F(ArithmeticGuiTest, OutputDecimalsPreference) {
    auto& extension = open("2 / 3 = 5\n");
    preferences().set("output_decimals", Value(2));
    extension.calculate();
    EXPECT_EQ(text(), "2 / 3 = 0.67\n");
}

TEST_F(ArithmeticGuiTest, ResultsLandAfterImagesOnTheLine) {
    dir.write("Sums/image.png", "");
    auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 4, 4);
    pixbuf->fill(0x3366ccff);
    pixbuf->save(at("Sums/image.png"), "png");
    auto& extension = open("{{./image.png}} 2 + 2 = 5\n");
    extension.calculate();
    auto buffer = window->pageview()->textbuffer();
    EXPECT_EQ(text(), " 2 + 2 = 4\n");
    // The image is still in front.
    EXPECT_EQ(buffer->begin().get_char(), gunichar(0xFFFC));
}

TEST_F(ArithmeticGuiTest, F5WritesOnlyResultsInTheFormattingOfTheirLine) {
    struct Case {
        const char* page;
        int line, offset;  // the cursor, where the user clicked
        const char* saved;
    };
    const Case cases[] = {
        // In the title: results used to become headings.
        {"====== Calc ======\n2 + 2 =\nx = 3\nx * 2 = 5\n", 0, 3,
         "====== Calc ======\n2 + 2 =4\nx = 3\nx * 2 = 6\n"},
        // In bold text: results used to be bold.
        {"**bold** text\na = 3\na * 2 =\n", 0, 2, "**bold** text\na = 3\na * 2 =6\n"},
        // Links, tags and formatting of the line itself stay.
        {"See [[Home]] @tag and **bold**: 2 + 2 = 5\n", 0, 0, "See [[Home]] @tag and **bold**: 2 + 2 = 4\n"},
        // A result replaced keeps the formatting of the one before.
        {"**2 + 2 =** 5\n", 0, 0, "**2 + 2 =** 4\n"},
    };
    open("Home\n");
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "Calc" + std::to_string(++n);
        show_new_page(name, c.page);
        auto buffer = window->pageview()->textbuffer();
        buffer->place_cursor(buffer->get_iter_at_line_offset(c.line, c.offset));
        press(GDK_KEY_F5);
        EXPECT_EQ(save_and_read(name), c.saved) << c.page;
    }
}

TEST_F(ArithmeticGuiTest, F5LeavesAReadOnlyPageAlone) {
    open("2 + 2 = 5\n");
    const std::string before = read("Sums.txt");
    ASSERT_TRUE(toggle_editable_from_the_menu());
    ASSERT_TRUE(window->pageview()->readonly());
    press(GDK_KEY_F5);
    EXPECT_EQ(text(), "2 + 2 = 5\n");
    // Quitting asks nothing and writes nothing.
    EXPECT_EQ(close_counting_dialogs(), 0);
    EXPECT_EQ(read("Sums.txt"), before);
}

}  // namespace
}  // namespace quenzo
