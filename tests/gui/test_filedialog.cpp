/*
 * Tests FileDialog against a live GTK file chooser and files in temporary folders. A run call
 * blocks until the dialog gets a response, so tests that run one first set up a DialogDriver,
 * whose steps act from inside that run. GTK loads folders and selections in the main loop, so
 * steps wait for the chooser to reach a state before they answer. Tests of labels, previews,
 * filters and shortcuts need no run and read the dialog directly. Folder memory goes through one
 * ConfigDict that several dialogs share.
 */
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <stdexcept>

#include "base/log.h"
#include "gui/dialog_driver.h"
#include "gui/filedialog.h"
#include "newfs/local.h"
#include "notebook/notebook_fixtures.h"
#include "support/tempdir.h"

namespace quenzo::gui {
namespace {

using testing::DialogDriver;
using testing::DialogStep;

class FileDialogTest : public ::testing::Test {
protected:
    std::string at(const std::string& name) const { return (dir.path() / name).string(); }
    void write_image(const std::string& name, int width, int height) const {
        auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, width, height);
        pixbuf->fill(0x3366ccff);
        pixbuf->save(at(name), "png");
    }
    // A step that runs once the chooser of `dialog` shows `folder`.
    static DialogStep when_showing(FileDialog& dialog, const std::string& folder, std::function<void()> action) {
        // The dialog is held by reference and must outlive the step, while the folder name is
        // copied because the step runs after this call has returned.
        return testing::when(
            "the chooser to show \"" + folder + "\"",
            [&dialog, folder] { return dialog.filechooser().get_current_folder() == folder; }, std::move(action));
    }

    quenzo::testing::TempDir dir;
    LogCapture logs;
};

TEST_F(FileDialogTest, OkButtonNamedByTheAction) {
    const auto ok_label = [](FileDialog& dialog) {
        // The label comes back with its mnemonic underscore, so the expected texts have it too.
        return std::string(dynamic_cast<Gtk::Button*>(dialog.get_widget_for_response(Gtk::RESPONSE_OK))->get_label());
    };
    FileDialog open(nullptr, "Open");
    FileDialog save(nullptr, "Save", Gtk::FILE_CHOOSER_ACTION_SAVE);
    FileDialog folder(nullptr, "Folder", Gtk::FILE_CHOOSER_ACTION_SELECT_FOLDER);
    // A button text in the options takes the place of the one the action would give, here "_Open".
    FileDialog own(nullptr, "Attach", Gtk::FILE_CHOOSER_ACTION_OPEN, {.button = "_Attach"});
    EXPECT_EQ(ok_label(open), "_Open");
    EXPECT_EQ(ok_label(save), "_Save");
    EXPECT_EQ(ok_label(folder), "_OK");
    EXPECT_EQ(ok_label(own), "_Attach");
    EXPECT_EQ(open.uistate()["windowsize"], Value(ValueList{500, 400}));
    EXPECT_TRUE(save.filechooser().get_do_overwrite_confirmation());
}

TEST_F(FileDialogTest, OkWithoutChoiceStaysOpenAndCancelGivesNothing) {
    FileDialog dialog(nullptr, "Open");
    dialog.set_current_dir(LocalFolder(dir.str()));
    bool open_after_ok = false;
    DialogDriver driver({
        when_showing(dialog, dir.str(), [&] { dialog.response_ok(); }),
        [&] {
            // This runs after the OK and while run_file is still waiting, so it sees whether the
            // OK closed the dialog. The Cancel is then needed to end the run, which gives null.
            open_after_ok = !dialog.destroyed();
            dialog.response(Gtk::RESPONSE_CANCEL);
        },
    });
    EXPECT_EQ(dialog.run_file(), nullptr);
    EXPECT_TRUE(open_after_ok);
    EXPECT_TRUE(logs.contains("Dialog input not valid", LogLevel::Warning));
}

TEST_F(FileDialogTest, ChosenFileAndDoubleClick) {
    dir.write("notes.txt", "x");
    for (bool double_click : {false, true}) {
        SCOPED_TRACE(double_click ? "double click" : "OK");
        FileDialog dialog(nullptr, "Open");
        dialog.set_file(LocalFile(at("notes.txt")));
        // set_file only asks for the selection, which the chooser makes later in the main loop; an
        // OK before that would find no file chosen.
        DialogDriver driver({testing::when_chosen(dialog.filechooser(), {at("notes.txt")}, [&] {
            // Emits the signal GTK sends for a double click. Nothing else responds in this pass,
            // so run_file returns a file only if the dialog itself turns the signal into an OK.
            if (double_click) g_signal_emit_by_name(dialog.filechooser().gobj(), "file-activated");
            else dialog.response_ok();
        })});
        FilePtr file = dialog.run_file();
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->path(), at("notes.txt"));
    }
}

TEST_F(FileDialogTest, FolderAndMultipleSelection) {
    dir.write("sub/a.txt", "a");
    dir.write("sub/b.txt", "b");
    FileDialog folder(nullptr, "Folder", Gtk::FILE_CHOOSER_ACTION_SELECT_FOLDER);
    folder.set_file(LocalFolder(at("sub")));
    DialogDriver driver({testing::when_chosen(folder.filechooser(), {at("sub")}, [&] { folder.response_ok(); })});
    FolderPtr chosen = folder.run_dir();
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->path(), at("sub"));

    FileDialog multiple(nullptr, "Attach", Gtk::FILE_CHOOSER_ACTION_OPEN, {}, true);
    // The last constructor argument allows several files, and the getters for a single result then
    // throw instead of picking one. get_files can be called before a choice and is empty.
    EXPECT_THROW(multiple.get_file(), std::logic_error);
    EXPECT_THROW(multiple.get_dir(), std::logic_error);
    EXPECT_TRUE(multiple.get_files().empty());
    multiple.set_current_dir(LocalFolder(at("sub")));
    // Select All takes the files the chooser has listed so far: the user
    // presses it again until both show selected.
    DialogDriver multi_driver({testing::when(
        "both files of the folder selected",
        [&] {
            multiple.filechooser().select_all();
            return multiple.filechooser().get_filenames().size() == 2;
        },
        [&] { multiple.response_ok(); })});
    std::vector<FilePtr> files = multiple.run_files();
    ASSERT_EQ(files.size(), 2u);
}

TEST_F(FileDialogTest, PreviewFitsImagesInto128) {
    write_image("small.png", 100, 60);
    write_image("large.png", 400, 200);
    dir.write("text.txt", "not an image");
    FileDialog dialog(nullptr, "Insert Image");
    // One factor fits the preview into 128 by 128: 400x200 takes 128/400 = 0.32 and becomes
    // 128x64. 100x60 fits already and is not enlarged.
    struct Case {
        const char* name;
        bool active;
        int width, height;
    } cases[] = {{"small.png", true, 100, 60}, {"large.png", true, 128, 64}, {"text.txt", false, 0, 0}, {"", false, 0, 0}};
    // One dialog takes the cases in turn, so the inactive ones follow a shown image and also check
    // that the preview is switched off again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialog.preview_file(*c.name ? at(c.name) : "");
        EXPECT_EQ(dialog.filechooser().get_preview_widget_active(), c.active);
        if (c.active) {
            EXPECT_EQ(dialog.preview_widget().get_pixbuf()->get_width(), c.width);
            EXPECT_EQ(dialog.preview_widget().get_pixbuf()->get_height(), c.height);
        }
    }
}

TEST_F(FileDialogTest, FiltersStartWithAllFiles) {
    FileDialog dialog(nullptr, "Open");
    auto text = dialog.add_filter("Text", "*.txt");
    auto names = [&] {
        std::vector<std::string> result;
        for (const auto& filter : dialog.filechooser().list_filters()) result.push_back(filter->get_name());
        return result;
    };
    // Only "Text" was added by hand, yet "All Files" stands before it. Adding a filter also makes
    // it the current one.
    EXPECT_EQ(names(), (std::vector<std::string>{"All Files", "Text"}));
    EXPECT_EQ(dialog.filechooser().get_filter(), text);
    auto images = dialog.add_filter_images();
    EXPECT_EQ(names(), (std::vector<std::string>{"All Files", "Text", "Images"}));
    EXPECT_EQ(dialog.filechooser().get_filter(), images);
}

TEST_F(FileDialogTest, LastFolderIsRememberedPerSection) {
    dir.write("pictures/p.txt", "x");
    auto section = std::make_shared<ConfigDict>();
    {
        FileDialog dialog(nullptr, "Insert Image", Gtk::FILE_CHOOSER_ACTION_OPEN, {.uistate = section});
        dialog.load_last_folder();
        EXPECT_TRUE((*section)["last_folder_uri"].is_null());
        dialog.set_current_dir(LocalFolder(at("pictures")));
        // The save waits until the chooser shows the folder, as set_current_dir takes effect only
        // later in the main loop.
        DialogDriver driver({when_showing(dialog, at("pictures"), [&] {
            dialog.save_last_folder();
            dialog.response(Gtk::RESPONSE_CANCEL);
        })});
        dialog.run();
    }
    EXPECT_EQ((*section)["last_folder_uri"], Value(LocalFolder(at("pictures")).uri()));
    FileDialog next(nullptr, "Insert Image", Gtk::FILE_CHOOSER_ACTION_OPEN, {.uistate = section});
    next.load_last_folder();
    std::string shown;
    // Waits for just some folder, not the expected one, so a wrong folder fails below with its
    // name instead of stalling the step.
    DialogDriver driver({testing::when(
        "the chooser to show a folder", [&] { return !next.filechooser().get_current_folder().empty(); },
        [&] {
            shown = next.filechooser().get_current_folder();
            next.response(Gtk::RESPONSE_CANCEL);
        })});
    next.run();
    EXPECT_EQ(shown, at("pictures"));

    section->set("last_folder_uri", LocalFolder(at("gone")).uri());
    FileDialog gone(nullptr, "Insert Image", Gtk::FILE_CHOOSER_ACTION_OPEN, {.uistate = section});
    gone.load_last_folder();
    EXPECT_TRUE(logs.contains("Could not set current folder to: ", LogLevel::Warning));
}

class FileDialogShortcutTest : public quenzo::testing::NotebookFixture {};

TEST_F(FileDialogShortcutTest, NotebookFolderAndThePagesFolder) {
    write_page("Journal:Today", "text");
    Notebook& notebook = open();
    FileDialog dialog(nullptr, "Attach File");
    const Path page("Journal:Today");
    // The first call adds two shortcuts: the notebook folder and, for Journal:Today, the folder
    // "Journal" rather than one for "Today". Without the skipping of repeats the second call would
    // make it four.
    dialog.add_shortcut(notebook, &page);
    dialog.add_shortcut(notebook, &page);  // already there: skipped
    std::vector<std::string> uris;
    for (const auto& uri : dialog.filechooser().list_shortcut_folder_uris()) uris.push_back(uri);
    EXPECT_EQ(uris, (std::vector<std::string>{notebook.folder()->uri(), LocalFolder(at("Journal")).uri()}));
}

}  // namespace
}  // namespace quenzo::gui
