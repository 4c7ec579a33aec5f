/*
 * Checks that the button keeps the chosen file apart from the picture it manages to show for it,
 * and that a click opens a FileDialog whose cancel leaves the choice alone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "dialog_driver.h"
#include "gui/filedialog.h"
#include "gui/iconchooserbutton.h"
#include "newfs/local.h"
#include "support/tempdir.h"

namespace quenzo::gui {
namespace {

const std::string fixture = (quenzo::testing::source_dir() / "tests/gui/data/rotated6.jpg").string();

TEST(IconChooserButton, ShowsTheChosenImageAtDialogSize) {
    IconChooserButton button;
    EXPECT_EQ(button.get_file(), nullptr);
    // This pointer is read again after each set_file, so the button has to change its image widget
    // in place; putting in a new child would leave the pointer stale.
    auto* image = dynamic_cast<Gtk::Image*>(button.get_child());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->get_storage_type(), Gtk::IMAGE_ICON_NAME);

    button.set_file(std::make_shared<LocalFile>(fixture));
    ASSERT_TRUE(button.get_file());
    ASSERT_EQ(image->get_storage_type(), Gtk::IMAGE_PIXBUF);
    // 40x30 stored, turned upright: 30 wide, 40 high; small enough to stay.
    EXPECT_EQ(image->get_pixbuf()->get_width(), 30);
    EXPECT_EQ(image->get_pixbuf()->get_height(), 40);

    // A file that cannot be shown is still the choice.
    button.set_file(std::make_shared<LocalFile>("/nonexistent/icon.png"));
    EXPECT_EQ(button.get_file()->path(), "/nonexistent/icon.png");
    EXPECT_EQ(image->get_storage_type(), Gtk::IMAGE_ICON_NAME);
}

TEST(IconChooserButton, ClickOpensTheFileDialogOnTheCurrentFile) {
    IconChooserButton button;
    button.set_file(std::make_shared<LocalFile>(fixture));
    std::string title;
    // The step must be set up before clicked(), which runs the dialog. The test has no handle on
    // that dialog, so the step looks it up among the shown ones.
    testing::DialogDriver driver({[&] {
        auto* dialog = testing::find_shown<FileDialog>();
        ASSERT_TRUE(dialog);
        title = dialog->get_title();
        dialog->response(Gtk::RESPONSE_CANCEL);
    }});
    button.clicked();
    EXPECT_EQ(title, "Select File");
    EXPECT_EQ(button.get_file()->path(), fixture);  // cancelled: unchanged
}

}  // namespace
}  // namespace quenzo::gui
