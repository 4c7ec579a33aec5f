#include <gtest/gtest.h>
#include <gtkmm.h>

#include "gui/insertedobjectwidget.h"
#include "newfs/local.h"
#include "notebook/notebook_fixtures.h"

namespace quenzo {
namespace {

TEST(UnknownInsertedObject, AttributesAndDataComeBackUnchanged) {
    UnknownInsertedObject type;
    const ValueMap attrib{{"type", "sequencediagram"}, {"lang", "x"}, {"width", "20"}, {"odd key", "1 2"}};
    const std::string data = "a -> b\n  b -> c\n";
    auto model = type.model_from_data(nullptr, nullptr, attrib, data);
    ObjectData back = type.data_from_model(*model);
    EXPECT_EQ(back.attrib, attrib);
    EXPECT_EQ(back.data, data);

    // A missing type becomes the stand-in's own name; an id is kept.
    auto untyped = type.model_from_data(nullptr, nullptr, ValueMap{{"id", "x1"}}, "");
    EXPECT_EQ(type.data_from_model(*untyped).attrib, (ValueMap{{"type", "unknown"}, {"id", "x1"}}));
}

TEST(UnknownInsertedObject, EditedTextIsTheNewDataAndAnnounced) {
    UnknownInsertedObject type;
    auto model = type.model_from_data(nullptr, nullptr, ValueMap{{"type", "nosuch"}}, "old");
    int changes = 0;
    model->connect("changed", [&](SignalEmitter&, SignalArgs) { ++changes; });
    auto widget = type.create_widget(*model);
    auto* text = dynamic_cast<UnkownObjectWidget*>(widget.get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text->header_label().get_text()), "No plugin available to display objects of type: nosuch");
    // No plugin is known for "nosuch", so there is nothing to offer a button for and the pointer
    // is null.
    EXPECT_EQ(text->enable_button(), nullptr);
    // The edit goes into the widget's buffer, yet the model returns it, so the text needs no
    // separate save step.
    text->buffer->set_text("new");
    EXPECT_EQ(type.data_from_model(*model).data, "new");
    // At least one, because replacing the text deletes the old and inserts the new and may be
    // announced more than once.
    EXPECT_GE(changes, 1);
}

class UnknownImageTest : public quenzo::testing::NotebookFixture {};

TEST_F(UnknownImageTest, MissingFileShowsTheIconAndKeepsTheObject) {
    write_page("Home", "x\n");
    Notebook& notebook = open();
    UnknownInsertedImageObject type;
    const ValueMap attrib{{"type", "image+plot"}, {"src", "./plot.png"}, {"width", "300"}};
    // No page is given, so "./plot.png" is looked up in the notebook folder itself. The src
    // attribute still comes back as it was written, not as the resolved path.
    auto model = type.model_from_data(&notebook, nullptr, attrib, "data 1 2 3");
    ObjectData back = type.data_from_model(*model);
    EXPECT_EQ(back.attrib, attrib);
    EXPECT_EQ(back.data, "data 1 2 3");
    auto& image = dynamic_cast<UnkownImage&>(*model);
    ASSERT_TRUE(image.file);
    EXPECT_EQ(image.file->path(), at("plot.png"));
    auto widget = type.create_widget(*model);
    auto* file_widget = dynamic_cast<ImageFileWidget*>(widget.get());
    ASSERT_NE(file_widget, nullptr);
    EXPECT_FALSE(file_widget->expand());
    // The file does not exist yet, so a named icon takes the place of a picture.
    EXPECT_EQ(file_widget->image().get_storage_type(), Gtk::IMAGE_ICON_NAME);

    // Once the file is there it shows at its natural size.
    auto pixels = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 7, 5);
    pixels->fill(0x336699ff);
    pixels->save(at("plot.png"), "png");
    // The same file is set again to make the widget load the picture that now exists.
    file_widget->set_file(image.file);
    ASSERT_EQ(file_widget->image().get_storage_type(), Gtk::IMAGE_PIXBUF);
    // The size is that of the saved picture, 7 by 5 pixels; the width of 300 in the attributes
    // does not scale it here.
    EXPECT_EQ(file_widget->image().get_pixbuf()->get_width(), 7);
    EXPECT_EQ(file_widget->image().get_pixbuf()->get_height(), 5);
}

TEST(TextViewWidget, CursorLeavesAtTheEdgesAndFollowsTheParentsEditableState) {
    auto buffer = Gtk::TextBuffer::create();
    buffer->set_text("abc");
    TextViewWidget widget(buffer);
    EXPECT_TRUE(widget.has_cursor());
    EXPECT_EQ(widget.view().get_buffer(), buffer);
    EXPECT_TRUE(widget.view().get_monospace());
    EXPECT_EQ(widget.view().get_left_margin(), 5);
    EXPECT_TRUE(widget.view().get_editable());
    std::vector<int> released;
    widget.signal_release_cursor().connect([&](int position) { released.push_back(position); });
    widget.grab_cursor(POSITION_END);
    EXPECT_TRUE(buffer->get_insert()->get_iter().is_end());
    // The cursor stands behind "abc", so one more step to the right has nowhere to go and is
    // released at the end. The events are emitted on the C object, as a key binding would do.
    g_signal_emit_by_name(widget.view().gobj(), "move-cursor", GTK_MOVEMENT_VISUAL_POSITIONS, 1, FALSE);
    widget.grab_cursor(POSITION_BEGIN);
    g_signal_emit_by_name(widget.view().gobj(), "move-cursor", GTK_MOVEMENT_VISUAL_POSITIONS, -1, FALSE);
    // The last argument asks to extend the selection. Such a move at the edge must not leave the
    // widget, so only the two plain moves are recorded.
    g_signal_emit_by_name(widget.view().gobj(), "move-cursor", GTK_MOVEMENT_VISUAL_POSITIONS, -1, TRUE);
    EXPECT_EQ(released, (std::vector<int>{POSITION_END, POSITION_BEGIN}));
    // Home and End (and lines down or up) at the ends keep the cursor in.
    released.clear();
    g_signal_emit_by_name(widget.view().gobj(), "move-cursor", GTK_MOVEMENT_DISPLAY_LINE_ENDS, -1, FALSE);
    widget.grab_cursor(POSITION_END);
    g_signal_emit_by_name(widget.view().gobj(), "move-cursor", GTK_MOVEMENT_DISPLAY_LINE_ENDS, 1, FALSE);
    g_signal_emit_by_name(widget.view().gobj(), "move-cursor", GTK_MOVEMENT_PARAGRAPH_ENDS, 1, FALSE);
    EXPECT_TRUE(released.empty());

    Gtk::TextView page;
    page.set_editable(false);
    auto anchor = page.get_buffer()->create_child_anchor(page.get_buffer()->end());
    // Editing is switched off before the widget is added and on again afterwards, so both the
    // state found on embedding and later changes are covered.
    page.add_child_at_anchor(widget, anchor);
    EXPECT_FALSE(widget.view().get_editable());
    page.set_editable(true);
    EXPECT_TRUE(widget.view().get_editable());
    EXPECT_TRUE(widget.view().get_cursor_visible());
}

TEST(InsertedObjectWidget, WrapWidthOnlyForExpandingWidgets) {
    InsertedObjectWidget framed;
    framed.set_textview_wrap_width(400);
    int width = 0, height = 0;
    // The wrap width becomes the requested width, 400, of a widget that expands.
    framed.get_size_request(width, height);
    EXPECT_EQ(width, 400);
    EXPECT_EQ(framed.inner_box().get_name(), "quenzo-inserted-object");
    ImageFileWidget image(nullptr, "inline");
    image.set_textview_wrap_width(400);
    image.get_size_request(width, height);
    // An image does not expand, so its size request keeps -1, GTK's mark for "not set".
    EXPECT_EQ(width, -1);
    EXPECT_EQ(image.inner_box().get_name(), "quenzo-inserted-object-inline");
}

}  // namespace
}  // namespace quenzo
