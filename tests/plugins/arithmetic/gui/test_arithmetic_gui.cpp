// The arithmetic action on the page in a main window: results land in the
// text buffer, also on lines with an image, and the preference for
// decimals applies.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <string>

#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/pageview/textbuffer.h"
#include "plugins/arithmetic/arithmetic.h"
#include "plugins/arithmetic/gui/arithmetic_gui.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "plugins/manager.h"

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

}  // namespace
}  // namespace quenzo
