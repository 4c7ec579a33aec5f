#include <gtest/gtest.h>
#include <gtkmm/label.h>

#include "gui/widgets.h"

namespace quenzo::gui {
namespace {

TEST(EncodeMarkupText, PageNamesShowAsWritten) {
    struct Case {
        const char* text;
        const char* markup;
    } cases[] = {
        {"Plain", "Plain"},
        {"Tom & Jerry", "Tom &amp; Jerry"},
        {"a<b>c", "a&lt;b&gt;c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode_markup_text(c.text), c.markup) << c.text;
        Gtk::Label label;
        label.set_markup(encode_markup_text(c.text));
        EXPECT_EQ(label.get_text(), c.text);
    }
}

}  // namespace
}  // namespace quenzo::gui
