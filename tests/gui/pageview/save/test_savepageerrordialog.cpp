#include <gtest/gtest.h>
#include <gtkmm.h>

#include <system_error>

#include "save_fixture.h"
// After the fixture: its buffer helpers name quenzo::testing.
#include "gui/dialog_driver.h"
#include "base/log.h"
#include "gui/errordialog.h"
#include "gui/messagedialogs.h"
#include "gui/pageview/savecopydialog.h"
#include "gui/pageview/savepageerrordialog.h"
#include "newfs/local.h"
#include "notebook/notebook.h"

namespace quenzo::gui {
namespace {

using testing::DialogDriver;
using testing::DialogStep;
using testing::find_shown;

class SavePageErrorDialogTest : public savetest::PageBufferFixture {
protected:
    // A failed store of the page, with the edits still in the buffer.
    std::exception_ptr failed_store() {
        type("unsaved edits\n");
        change_file_on_disk();
        try {
            notebook->store_page(*page);
        } catch (...) {
            return std::current_exception();
        }
        ADD_FAILURE() << "the store went ahead";
        return nullptr;
    }

    // A step that runs once the shown copy dialog names `path`, as the
    // user sees the name in place before pressing Save.
    static DialogStep when_copy_named(const std::string& path, std::function<void()> action) {
        return testing::when(
            "the copy dialog to name \"" + path + "\"",
            [path] {
                auto* copy = find_shown<SaveCopyDialog>();
                return copy && testing::chooser_has(copy->filechooser(), {path});
            },
            std::move(action));
    }

    LogCapture logs;
};

TEST_F(SavePageErrorDialogTest, MessageAndButtons) {
    SavePageErrorDialog dialog(&window, *notebook, page, std::make_exception_ptr(Error("  Disk full \n")));
    EXPECT_EQ(std::string(dialog.property_text().get_value()), "Could not save page: A");
    EXPECT_EQ(std::string(dialog.get_title()), "Page Not Saved");
    const std::string secondary = dialog.property_secondary_text().get_value();
    EXPECT_EQ(secondary.substr(0, secondary.find('\n')), "Disk full");
    EXPECT_NE(secondary.find("\n\nTo continue you can save a copy of this page or discard\n"), std::string::npos);
    std::vector<std::string> labels;
    for (Gtk::Widget* child : dialog.get_action_area()->get_children())
        if (auto* button = dynamic_cast<Gtk::Button*>(child)) labels.push_back(button->get_label());
    EXPECT_EQ(labels, (std::vector<std::string>{"_Cancel", "_Discard Changes", "_Save Copy"}));
}

TEST_F(SavePageErrorDialogTest, AFullDiskIsToldWholeBehindALongPath) {
    // The file layer's failure names the side file, whose path can be long;
    // what matters stands at its end.
    const std::string path = "/home/someone/Notebooks/" + std::string(60, 'N') + "/Projects/Plan.txt.quenzo-new~";
    auto error = std::make_exception_ptr(
        std::system_error(ENOSPC, std::generic_category(), "Could not write " + path));
    SavePageErrorDialog dialog(&window, *notebook, page, error);
    std::vector<std::string> shown;
    bool ellipsized = true;
    DialogDriver driver({[&] {
        ellipsized = false;
        for (Gtk::Widget* child : dialog.get_message_area()->get_children()) {
            auto* label = dynamic_cast<Gtk::Label*>(child);
            if (!label || !label->get_visible()) continue;
            shown.push_back(label->get_text());
            ellipsized = ellipsized || pango_layout_is_ellipsized(label->get_layout()->gobj());
        }
        dialog.cancel_button().clicked();
    }});
    dialog.run();
    EXPECT_FALSE(ellipsized);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0], "Could not save page: A");
    EXPECT_NE(shown[1].find(path + ": No space left on device"), std::string::npos) << shown[1];
    // Not wider than the screen's half either: the long path is broken.
    EXPECT_LT(dialog.get_allocated_width(), 800);
}

TEST_F(SavePageErrorDialogTest, WithoutCountdownButtonsAreSensitiveAndCancelKeepsTheEdits) {
    SavePageErrorDialog dialog(&window, *notebook, page, failed_store());
    bool sensitive = false;
    std::deque<std::function<void()>> steps;
    steps.push_back([&] {
        sensitive = dialog.cancel_button().get_sensitive() && dialog.discard_button().get_sensitive();
        dialog.cancel_button().clicked();
    });
    DialogDriver driver(std::move(steps));
    dialog.run();
    EXPECT_TRUE(sensitive);
    EXPECT_FALSE(dialog.done());
    EXPECT_TRUE(page->modified());
    EXPECT_NE(buffer->get_text().find("unsaved edits"), std::string::npos);
}

TEST_F(SavePageErrorDialogTest, DiscardReloadsThePageFromItsFile) {
    SavePageErrorDialog dialog(&window, *notebook, page, failed_store());
    std::deque<std::function<void()>> steps;
    steps.push_back([&] { dialog.discard_button().clicked(); });
    DialogDriver driver(std::move(steps));
    dialog.run();
    EXPECT_TRUE(dialog.done());
    EXPECT_FALSE(dialog.get_visible());
    EXPECT_FALSE(page->modified());
    EXPECT_EQ(buffer->get_text(), "Changed elsewhere, longer than before\n");
}

TEST_F(SavePageErrorDialogTest, SaveCopyCancelledKeepsTheDialogAndSavedReloads) {
    SavePageErrorDialog dialog(&window, *notebook, page, failed_store());
    bool open_after_cancel = false;
    std::string proposed;
    std::deque<DialogStep> steps;
    steps.push_back([&] { dialog.save_copy_button().clicked(); });  // runs the file dialog
    steps.push_back([&] {
        auto* copy = find_shown<SaveCopyDialog>();
        ASSERT_NE(copy, nullptr);
        proposed = copy->filechooser().get_current_name();
        copy->response(Gtk::RESPONSE_CANCEL);
    });
    steps.push_back([&] {
        open_after_cancel = dialog.get_visible() && !dialog.done();
        dialog.save_copy_button().clicked();
    });
    steps.push_back([&] {
        auto* copy = find_shown<SaveCopyDialog>();
        ASSERT_NE(copy, nullptr);
        copy->filechooser().set_current_folder(dir.str());
        copy->filechooser().set_current_name("copy.md");
    });
    steps.push_back(when_copy_named(at("copy.md"), [] { find_shown<SaveCopyDialog>()->response_ok(); }));
    DialogDriver driver(std::move(steps));
    dialog.run();
    // Beside the page file, whose own name is taken.
    EXPECT_EQ(proposed, "A-001.txt");
    EXPECT_TRUE(open_after_cancel);
    EXPECT_TRUE(dialog.done());
    // The copy holds the edits, as a Markdown page file; the page is back
    // to its file.
    const std::string copy = read("copy.md");
    EXPECT_TRUE(copy.starts_with("---\nCreation-Date: ")) << copy;
    EXPECT_TRUE(copy.ends_with("\n---\n\nHello\nunsaved edits\n")) << copy;
    EXPECT_FALSE(page->modified());
    EXPECT_EQ(buffer->get_text(), "Changed elsewhere, longer than before\n");
    EXPECT_TRUE(logs.contains("Saving a copy of A using format 'markdown'"));

}

// The file chooser of "_Save Copy" as the user meets it after the page file
// was changed by another program: the name it proposes, the Save button on
// an existing file, and what lands on disk.
class SaveCopyChooserTest : public SavePageErrorDialogTest {
protected:
    static void click_save(SaveCopyDialog& copy) {
        auto* save = dynamic_cast<Gtk::Button*>(copy.get_widget_for_response(Gtk::RESPONSE_OK));
        ASSERT_NE(save, nullptr);
        save->clicked();
    }
    // Steps that type `name` into the chooser of the open copy dialog and
    // press its Save button.
    void choose(std::deque<DialogStep>& steps, const std::string& name) {
        steps.push_back([name] {
            auto* copy = find_shown<SaveCopyDialog>();
            ASSERT_NE(copy, nullptr);
            copy->filechooser().set_current_name(name);
        });
        steps.push_back(when_copy_named(at(name), [] { click_save(*find_shown<SaveCopyDialog>()); }));
    }
};

TEST_F(SaveCopyChooserTest, ExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
    write_page("Other", "Keep me\n");
    SavePageErrorDialog dialog(&window, *notebook, page, failed_store());
    const std::string page_file = read("A.txt");
    std::string proposed, question;
    bool asked_again = false, open_after_no = false;
    std::deque<DialogStep> steps;
    steps.push_back([&] { dialog.save_copy_button().clicked(); });
    steps.push_back([&] {
        auto* copy = find_shown<SaveCopyDialog>();
        ASSERT_NE(copy, nullptr);
        proposed = copy->filechooser().get_current_name();
    });
    choose(steps, "Other.txt");
    steps.push_back([&] {
        auto* ask = find_shown<QuestionDialog>();
        ASSERT_NE(ask, nullptr) << "no question before replacing a file";
        question = ask->question();
        ask->answer_no();
    });
    steps.push_back([&] {
        open_after_no = find_shown<SaveCopyDialog>() != nullptr;
        click_save(*find_shown<SaveCopyDialog>());
    });
    steps.push_back([&] {
        auto* ask = find_shown<QuestionDialog>();
        asked_again = ask != nullptr;
        if (ask) ask->answer_yes();
    });
    DialogDriver driver(std::move(steps));
    dialog.run();
    EXPECT_NE(proposed, "A.txt");
    EXPECT_NE(question.find("\"Other.txt\" already exists"), std::string::npos) << question;
    EXPECT_TRUE(open_after_no);
    EXPECT_TRUE(asked_again);
    EXPECT_TRUE(dialog.done());
    // A whole page file: header lines, the edits, the final line end.
    const std::string copy = read("Other.txt");
    EXPECT_TRUE(copy.starts_with("Content-Type: text/x-quenzo-wiki\nWiki-Format: ")) << copy;
    EXPECT_NE(copy.find("\nCreation-Date: "), std::string::npos) << copy;
    EXPECT_TRUE(copy.ends_with("\n\nHello\nunsaved edits\n")) << copy;
    // The other program's change stays in the page file.
    EXPECT_EQ(read("A.txt"), page_file);
}

TEST_F(SaveCopyChooserTest, ThePagesOwnFileIsRefused) {
    SavePageErrorDialog dialog(&window, *notebook, page, failed_store());
    const std::string page_file = read("A.txt");
    std::string refusal;
    bool copy_open = false;
    std::deque<DialogStep> steps;
    steps.push_back([&] { dialog.save_copy_button().clicked(); });
    choose(steps, "A.txt");
    steps.push_back([&] {
        // Agreeing to replace it must not write it either.
        if (auto* ask = find_shown<QuestionDialog>()) ask->answer_yes();
    });
    steps.push_back([&] {
        auto* copy = find_shown<SaveCopyDialog>();
        ASSERT_NE(copy, nullptr);
        // Over the chooser: the save-error dialog below is one too.
        auto* error = find_shown<ErrorDialog>(*copy);
        ASSERT_NE(error, nullptr) << "the page's own file was taken";
        refusal = error->property_text().get_value();
        error->response(Gtk::RESPONSE_OK);
    });
    steps.push_back([&] {
        auto* copy = find_shown<SaveCopyDialog>();
        copy_open = copy != nullptr;
        if (copy) copy->response(Gtk::RESPONSE_CANCEL);
    });
    steps.push_back([&] { dialog.cancel_button().clicked(); });
    DialogDriver driver(std::move(steps));
    dialog.run();
    EXPECT_EQ(refusal, "A copy cannot replace the page's own file");
    EXPECT_TRUE(copy_open);
    EXPECT_EQ(read("A.txt"), page_file);
    EXPECT_TRUE(page->modified());
}

TEST(SaveCopyFormatTest, MarkdownByExtension) {
    EXPECT_EQ(save_copy_format("copy.md"), "markdown");
    EXPECT_EQ(save_copy_format("copy.txt"), "wiki");
    EXPECT_EQ(save_copy_format("copy"), "wiki");
}

}  // namespace
}  // namespace quenzo::gui
