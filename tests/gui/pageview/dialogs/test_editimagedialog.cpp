// Editing an image in place: the size fields keep the aspect ratio and the
// image stores only the dimension set last.

#include "dialogs_fixture.h"
#include "gui/pageview/editimagedialog.h"
#include "gui/pageview/undostack.h"

namespace quenzo::gui::testing {
namespace {

// Works with a picture of 400 by 100, so a width is four times its height in the numbers below.
class EditImageTest : public PageDialogTest {
protected:
    // A page holding the image element text, the cursor just after it.
    Glib::RefPtr<TextBuffer> page_with(const std::string& image) {
        // The files have to be there before open_window(), and the real size of the picture is
        // what the dialog's fields start from.
        write_image("P/pic.png", 400, 100);
        write_image("P/other.png", 30, 10);
        write_page("P", "Before " + image + " after\n");
        open_window();
        auto buffer = buffer_of("P");
        // "Before " takes offsets 0 to 6 and the image, however long its wiki text, a single
        // position at 7. Offset 8 is therefore just after it.
        buffer->place_cursor(buffer->get_iter_at_offset(8));
        return buffer;
    }
    // Turns the two output parameters into a pair, so that both limits are compared at once.
    static std::pair<double, double> range(Gtk::SpinButton& button) {
        double min = 0, max = 0;
        button.get_range(min, max);
        return {min, max};
    }
};

TEST_F(EditImageTest, SettingTheWidthShowsTheMatchingHeightAndStoresOnlyTheWidth) {
    auto buffer = page_with("{{./pic.png}}");
    EditImageDialog dialog(&inside, buffer, notebook, Path("P"));
    EXPECT_EQ(dialog.get_title(), "Edit Image");
    EXPECT_EQ(dialog.width_button().get_value_as_int(), 400);
    EXPECT_EQ(dialog.height_button().get_value_as_int(), 100);
    // The upper limit is four times the picture's real size: 4 x 400 = 1600 for the width, 4 x 100
    // = 400 for the height.
    EXPECT_EQ(range(dialog.width_button()), std::make_pair(0.0, 1600.0));
    EXPECT_EQ(range(dialog.height_button()), std::make_pair(0.0, 400.0));

    // Changing one field updates the other by the ratio: 200 x 100 / 400 = 50. That update must
    // not count as the user setting the height, or the height would be stored in place of the
    // width.
    dialog.width_button().set_value(200);
    EXPECT_EQ(dialog.height_button().get_value_as_int(), 50);
    run(dialog, {[&] { dialog.response(Gtk::RESPONSE_OK); }});
    EXPECT_EQ(text_of(buffer), "Before {{./pic.png?width=200}} after\n");
}

TEST_F(EditImageTest, AStoredHeightShowsBothAndStaysAHeight) {
    auto buffer = page_with("{{./pic.png?height=50}}");
    EditImageDialog dialog(&inside, buffer, notebook, Path("P"));
    EXPECT_EQ(dialog.height_button().get_value_as_int(), 50);
    // Worked out from the stored height: 50 x 400 / 100 = 200. Filling this field must not turn
    // the stored height into a width when OK follows.
    EXPECT_EQ(dialog.width_button().get_value_as_int(), 200);
    run(dialog, {[&] { dialog.response(Gtk::RESPONSE_OK); }});
    EXPECT_EQ(text_of(buffer), "Before {{./pic.png?height=50}} after\n");
}

TEST_F(EditImageTest, ResetSizeDropsTheStoredSize) {
    auto buffer = page_with("{{./pic.png?width=100}}");
    EditImageDialog dialog(&inside, buffer, notebook, Path("P"));
    EXPECT_EQ(dialog.height_button().get_value_as_int(), 25);
    // An edit made before the reset, to show that the reset drops it along with the stored width
    // of 100.
    dialog.width_button().set_value(300);
    dialog.reset_dimensions();
    // Back at the picture's real width, yet OK then writes no size at all, not "width=400".
    EXPECT_EQ(dialog.width_button().get_value_as_int(), 400);
    run(dialog, {[&] { dialog.response(Gtk::RESPONSE_OK); }});
    EXPECT_EQ(text_of(buffer), "Before {{./pic.png}} after\n");
}

TEST_F(EditImageTest, TheCursorMayStandBeforeTheImage) {
    auto buffer = page_with("{{./pic.png}}");
    // Just before the image, where page_with() had put the cursor just after it.
    buffer->place_cursor(buffer->get_iter_at_offset(7));
    EditImageDialog dialog(&inside, buffer, notebook, Path("P"));
    run(dialog, {[&] {
            dialog.set_input("alt", "a picture");
            dialog.response(Gtk::RESPONSE_OK);
        }});
    EXPECT_EQ(text_of(buffer), "Before {{./pic.png|a picture}} after\n");
}

TEST_F(EditImageTest, LinkIdAndOtherAttributesAreEditedOrKept) {
    auto buffer = page_with("{{./pic.png?href=Foo&id=old}}");
    // A key the dialog does not show, as a plugin might keep on an image.
    Attributes attrib = *buffer->get_image_data(buffer->get_iter_at_offset(7));
    // Added on the buffer's own data, because the wiki text does not show this key.
    attrib.set("mine", "kept");
    // Takes out the image's single position, so that the same image can be put back there with the
    // additional key.
    buffer->erase(buffer->get_iter_at_offset(7), buffer->get_iter_at_offset(8));
    buffer->place_cursor(buffer->get_iter_at_offset(7));
    buffer->insert_image_at_cursor(nullptr, "./pic.png", attrib);
    EditImageDialog dialog(&inside, buffer, notebook, Path("P"));
    EXPECT_EQ(dialog.get_input("href"), Value("Foo"));
    EXPECT_EQ(dialog.get_input("anchor"), Value("old"));
    run(dialog, {[&] {
            // An emptied field removes the attribute from the image and does not leave an empty
            // one.
            dialog.set_input("href", "");
            // The field is called "anchor", but the value is stored as the image's "id".
            dialog.set_input("anchor", "new");
            dialog.response(Gtk::RESPONSE_OK);
        }});
    EXPECT_EQ(text_of(buffer), "Before {{./pic.png?id=new}} after\n");
    // Read from the buffer, since the text compared above stays silent about the key.
    const auto data = buffer->get_image_data(buffer->get_iter_at_offset(7));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->get("mine"), Value("kept"));
}

TEST_F(EditImageTest, AFileLinkIsStoredRelativeToThePage) {
    // Written before page_with(), which opens the notebook.
    write_file("P/doc.pdf", "pdf");
    auto buffer = page_with("{{./pic.png}}");
    EditImageDialog dialog(&inside, buffer, notebook, Path("P"));
    run(dialog, {[&] {
            // An absolute path goes in and "./doc.pdf" is stored, so the link still holds when the
            // notebook is moved.
            dialog.set_input("href", at("P/doc.pdf"));
            dialog.response(Gtk::RESPONSE_OK);
        }});
    // The wiki format writes the link encoded.
    EXPECT_EQ(text_of(buffer), "Before {{./pic.png?href=.%2Fdoc.pdf}} after\n");
}

TEST_F(EditImageTest, AnotherFileKeepsTheSizeUntilReset) {
    auto buffer = page_with("{{./pic.png?width=200}}");
    EditImageDialog dialog(&inside, buffer, notebook, Path("P"));
    run(dialog, {[&] {
            dialog.set_input("file", "./other.png");
            // The new picture is only 30 by 10, but the width stored for the old one is kept.
            EXPECT_EQ(dialog.width_button().get_value_as_int(), 200);
            dialog.response(Gtk::RESPONSE_OK);
        }});
    EXPECT_EQ(text_of(buffer), "Before {{./other.png?width=200}} after\n");
}

TEST_F(EditImageTest, AnEmptyFileKeepsTheDialogOpen) {
    auto buffer = page_with("{{./pic.png}}");
    EditImageDialog dialog(&inside, buffer, notebook, Path("P"));
    // The field is emptied just before OK. The helper then cancels the dialog, so the page must
    // come out unchanged.
    EXPECT_TRUE(ok_keeps_open(dialog, [&] { dialog.set_input("file", ""); }));
    EXPECT_EQ(text_of(buffer), "Before {{./pic.png}} after\n");
}

TEST_F(EditImageTest, UndoBringsBackTheOldImageInOneStep) {
    auto buffer = page_with("{{./pic.png?width=100}}");
    EditImageDialog dialog(&inside, buffer, notebook, Path("P"));
    // The height is now the dimension set last, so it replaces the stored width and does not join
    // it.
    dialog.height_button().set_value(50);
    run(dialog, {[&] { dialog.response(Gtk::RESPONSE_OK); }});
    EXPECT_EQ(text_of(buffer), "Before {{./pic.png?height=50}} after\n");
    // One undo has to cover both taking out the old image and putting in the new one. Otherwise it
    // would leave the page without an image.
    buffer->undostack().undo();
    EXPECT_EQ(text_of(buffer), "Before {{./pic.png?width=100}} after\n");
}

TEST_F(EditImageTest, AnUnreadableImageStillOpensAndKeepsItsSize) {
    // Named like a picture but not readable as one, so there is no real size to take a ratio from.
    // page_with() is not used because its picture is a readable one.
    write_file("P/broken.png", "not a picture");
    write_page("P", "Before {{./broken.png?width=300}} after\n");
    open_window();
    auto buffer = buffer_of("P");
    buffer->place_cursor(buffer->get_iter_at_offset(8));
    EditImageDialog dialog(&inside, buffer, notebook, Path("P"));
    // Without a ratio the width cannot be edited sensibly, so its field is switched off.
    EXPECT_FALSE(dialog.width_button().get_sensitive());
    run(dialog, {[&] { dialog.response(Gtk::RESPONSE_OK); }});
    // OK still writes the image back, and the stored width has to survive although no field could
    // show it to be right.
    EXPECT_EQ(text_of(buffer), "Before {{./broken.png?width=300}} after\n");
}

}  // namespace
}  // namespace quenzo::gui::testing
