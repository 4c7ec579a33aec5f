// Generated images in the editor: the dialog draws previews into temporary
// files only, stores on OK, asks before keeping a text without image, shows
// failures and logs; the widget follows its model and offers the editor.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "gui/dialog_driver.h"
#include "gui/errordialog.h"
#include "gui/messagedialogs.h"
#include "gui/pageview/find.h"
#include "newfs/local.h"
#include "notebook/notebook.h"
#include "notebook/page.h"
#include "plugins/imagegenerator/gui/imagegenerator_gui.h"
#include "plugins/imagegenerator/imagegenerator_fixture.h"
#include "search/findquery.h"

namespace quenzo {
namespace {

using gui::testing::DialogDriver;
using gui::testing::find_shown;

// Draws a copy of a real PNG in the temporary folder; the text "fail"
// raises like a failing program, "log" gives only a log.
class FakeGenerator : public ImageGeneratorClass {
public:
    using ImageGeneratorClass::ImageGeneratorClass;
    // Static, so a test can see drawings by generators it never holds: run_dialog_for_model gets
    // only the model, and its generator is made out of the test's reach. The counters outlive a
    // test, which is why the fixture's constructor resets both.
    static inline std::vector<std::string> drawn;
    static inline int cleanups = 0;

    // The text is recorded before anything can fail, so a drawing that throws still counts in
    // `drawn`. A log file is written for "log" and for normal text alike, but the result names it
    // only for "log"; otherwise the result carries the image and a null log.
    GeneratedImage generate_image(const std::string& text) override {
        drawn.push_back(text);
        if (text == "fail") throw Error("Failed to run application: fake", "fake\nreturned non-zero exit status 1");
        log_ = std::make_shared<TmpFile>("fake.log");
        log_->write("log of " + text);
        if (text == "log") return {nullptr, log_};
        image_ = std::make_shared<TmpFile>("fake.png");
        image_->write_binary(png());
        return {image_, nullptr};
    }
    // The existence checks are needed because a file may already be gone by now: storing a drawn
    // image moves it out of the temporary folder. Either pointer is also null when nothing of that
    // kind was drawn.
    void cleanup() override {
        ++cleanups;
        if (image_ && image_->exists()) image_->remove(false);
        if (log_ && log_->exists()) log_->remove(false);
    }
    std::string check_user_input(const std::string& text) override { return text; }

    // A one-pixel image, so that the views have something to load.
    static std::string png() {
        // Encoded once and then reused, so calls return identical bytes and tests can compare a
        // stored file with png() directly.
        static const std::string bytes = [] {
            auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 1, 1);
            gchar* buffer = nullptr;
            gsize size = 0;
            pixbuf->save_to_buffer(buffer, size, "png");
            // The length is passed because PNG data contains zero bytes, at which a plain C string
            // would end. The buffer was allocated by GLib and belongs to the caller, hence g_free
            // after the copy.
            std::string out(buffer, size);
            g_free(buffer);
            return out;
        }();
        return bytes;
    }

private:
    std::shared_ptr<TmpFile> image_, log_;
};

class ImageGeneratorGuiTest : public testing::ImageGeneratorFixture<FakeGenerator> {
protected:
    // The extension of "fake.txt" is also what pairs "fig.png" with the script "fig.txt" in
    // existing().
    ImageGeneratorGuiTest() : ImageGeneratorFixture("fake.txt") {
        add_imagegenerator_gui_extensions(PluginRegistry::builtin());
        FakeGenerator::drawn.clear();
        FakeGenerator::cleanups = 0;
    }

    // An object whose script holds `text`, with a drawn image.
    std::shared_ptr<ImageGeneratorModelBase> existing(const std::string& text) {
        attachments->file("fig.txt")->write(text);
        attachments->file("fig.png")->write_binary(FakeGenerator::png());
        // A drawn image carries its script's time, and a newer script marks the object as changed.
        // Copying the time makes this pair look freshly drawn, however long the two writes took.
        attachments->file("fig.png")->set_mtime(attachments->file("fig.txt")->mtime());
        return model<ImageGeneratorModelBase>("./fig.png");
    }
    static void edit(ImageGeneratorDialog& dialog, const std::string& text) {
        dialog.textview().get_buffer()->set_text(text);
    }
};

// The image file given to the dialog does not exist while the text is not empty, so the
// constructor draws by itself. After each drawing the preview button goes insensitive until the
// text is edited again.
TEST_F(ImageGeneratorGuiTest, DialogDrawsADeletedImageAtOnceAndPreviewFollowsEdits) {
    FakeGenerator generator(plugin, nullptr, nullptr);
    // The generator is declared before the dialog, so it is destroyed after it.
    ImageGeneratorDialog dialog(nullptr, "Fake", generator, attachments->file("gone.png"), "a -> b", std::nullopt);
    EXPECT_EQ(dialog.get_title(), "Edit Fake");
    EXPECT_EQ(FakeGenerator::drawn, std::vector<std::string>{"a -> b"});
    ASSERT_TRUE(dialog.image_file());
    EXPECT_TRUE(dialog.image_file()->exists());
    EXPECT_FALSE(dialog.preview_button().get_sensitive());
    EXPECT_FALSE(attachments->file("gone.png")->exists()) << "previews stay in the temporary folder";

    edit(dialog, "b -> c");
    EXPECT_TRUE(dialog.preview_button().get_sensitive());
    dialog.preview_button().clicked();
    EXPECT_EQ(FakeGenerator::drawn, (std::vector<std::string>{"a -> b", "b -> c"}));
    EXPECT_FALSE(dialog.preview_button().get_sensitive());
}

TEST_F(ImageGeneratorGuiTest, OkStoresWhatTheDialogShows) {
    struct Case {
        std::string name;
        std::string edited;  // empty: not edited
        std::vector<std::string> drawn;
    };
    const Case cases[] = {
        {"unedited OK rewrites the script and keeps the image", "", {}},
        {"edited OK without preview draws once", "x -> y", {"x -> y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeGenerator::drawn.clear();
        auto m = existing("a -> b");
        // The extra "old" makes these bytes differ from what the fake draws, so the check below
        // can tell a kept image from a redrawn one.
        attachments->file("fig.png")->write_binary(FakeGenerator::png() + "old");
        // The driver has to be set up before the dialog runs, because run_dialog_for_model returns
        // only once the dialog has been answered.
        DialogDriver driver({[&] {
            auto* dialog = find_shown<ImageGeneratorDialog>();
            ASSERT_NE(dialog, nullptr);
            if (!c.edited.empty()) edit(*dialog, c.edited);
            dialog->response_ok();
        }});
        ImageGeneratorDialog::run_dialog_for_model(nullptr, *m, "Fake", std::nullopt);
        EXPECT_EQ(FakeGenerator::drawn, c.drawn);
        EXPECT_EQ(attachments->file("fig.txt")->read(), c.edited.empty() ? "a -> b" : c.edited);
        // Compares two truths: unedited, the file still ends in "old" and both sides are true;
        // edited to "x -> y", it holds plain png() and both are false.
        EXPECT_EQ(attachments->file("fig.png")->read_binary() == FakeGenerator::png() + "old", c.edited.empty());
        EXPECT_TRUE(attachments->file("fig.png")->exists());
    }
    // One cleanup for each dialog run, including the first, which drew nothing. Unlike `drawn`,
    // this counter is not reset within the loop, so it sums up both cases.
    EXPECT_EQ(FakeGenerator::cleanups, 2);
}

TEST_F(ImageGeneratorGuiTest, CancelAfterPreviewsLeavesTheFilesAlone) {
    auto m = existing("a -> b");
    // Taken before the dialog runs, to show that Cancel does not even rewrite the script with the
    // same text, which a check of the content alone would miss.
    const double script_time = attachments->file("fig.txt")->mtime();
    DialogDriver driver({[&] {
        auto* dialog = find_shown<ImageGeneratorDialog>();
        ASSERT_NE(dialog, nullptr);
        edit(*dialog, "one");
        dialog->preview_button().clicked();
        edit(*dialog, "two");
        dialog->preview_button().clicked();
        dialog->response(Gtk::RESPONSE_CANCEL);
    }});
    ImageGeneratorDialog::run_dialog_for_model(nullptr, *m, "Fake", std::nullopt);
    EXPECT_EQ(FakeGenerator::drawn, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(attachments->file("fig.txt")->read(), "a -> b");
    EXPECT_EQ(attachments->file("fig.txt")->mtime(), script_time);
    EXPECT_EQ(attachments->file("fig.png")->read_binary(), FakeGenerator::png());
    // Two previews but one cleanup: it belongs to the end of the dialog, not to each drawing.
    EXPECT_EQ(FakeGenerator::cleanups, 1);
}

TEST_F(ImageGeneratorGuiTest, FailuresShowAsErrorOrAsLog) {
    FakeGenerator generator(plugin, nullptr, nullptr);
    ImageGeneratorDialog dialog(nullptr, "Fake", generator, nullptr, "", std::nullopt);

    // A raising program: an error dialog, an empty preview, no log.
    std::string shown;
    edit(dialog, "fail");
    {
        // The block ends this driver before the next one is made. The click below returns after
        // the error dialog is closed, so `shown` is filled by the time it is checked.
        DialogDriver driver({[&] {
            auto* error = find_shown<gui::ErrorDialog>();
            ASSERT_NE(error, nullptr);
            shown = error->property_text().get_value();
            error->response(Gtk::RESPONSE_CLOSE);
        }});
        LogCapture quiet;
        dialog.preview_button().clicked();
    }
    EXPECT_EQ(shown, "Failed to run application: fake");
    EXPECT_FALSE(dialog.image_file());
    EXPECT_FALSE(dialog.log_button().get_sensitive());

    // A failure told by a log only: no error dialog, the log can be read.
    edit(dialog, "log");
    // No driver is active here, so an error dialog would find nobody to answer it.
    dialog.preview_button().clicked();
    EXPECT_FALSE(dialog.image_file());
    ASSERT_TRUE(dialog.log_file());
    EXPECT_TRUE(dialog.log_button().get_sensitive());
    std::string log_text;
    DialogDriver driver({[&] {
        auto* log = find_shown<gui::LogFileDialog>();
        ASSERT_NE(log, nullptr);
        log_text = log->textview().get_buffer()->get_text();
        log->response(Gtk::RESPONSE_CLOSE);
    }});
    dialog.log_button().clicked();
    // The fake writes "log of " followed by the text, and the text here is itself "log".
    EXPECT_EQ(log_text, "log of log");
}

// The text "log" gives no image and raises no error dialog, so OK leads straight to the question.
// Answering No returns to the open editor, a second OK asks again, and Yes stores the text and
// removes the image.
TEST_F(ImageGeneratorGuiTest, OkWithoutImageAsksBeforeKeepingTheText) {
    auto m = existing("a -> b");
    int questions = 0;
    bool still_open_after_no = false;
    // The steps run in this order, one for each dialog expected in turn: editor, question, editor,
    // question.
    DialogDriver driver({
        [&] {
            auto* dialog = find_shown<ImageGeneratorDialog>();
            ASSERT_NE(dialog, nullptr);
            edit(*dialog, "log");
            dialog->response_ok();
        },
        [&] {
            auto* question = find_shown<gui::QuestionDialog>();
            ASSERT_NE(question, nullptr);
            ++questions;
            question->answer_no();
        },
        [&] {
            auto* dialog = find_shown<ImageGeneratorDialog>();
            // Noted in a flag instead of asserted, so that the outcome is judged after the run,
            // together with the number of questions.
            still_open_after_no = dialog != nullptr;
            if (dialog) dialog->response_ok();
        },
        [&] {
            auto* question = find_shown<gui::QuestionDialog>();
            ASSERT_NE(question, nullptr);
            ++questions;
            question->answer_yes();
        },
    });
    ImageGeneratorDialog::run_dialog_for_model(nullptr, *m, "Fake", std::nullopt);
    EXPECT_EQ(questions, 2);
    EXPECT_TRUE(still_open_after_no);
    EXPECT_EQ(attachments->file("fig.txt")->read(), "log");
    EXPECT_FALSE(attachments->file("fig.png")->exists()) << "the old image goes with the text it showed";
}

TEST_F(ImageGeneratorGuiTest, CancelledNewObjectIsNoObjectAndWritesNothing) {
    // Cancel after a preview, and the window closed on an empty dialog.
    for (Gtk::ResponseType answer : {Gtk::RESPONSE_CANCEL, Gtk::RESPONSE_DELETE_EVENT}) {
        DialogDriver driver({[&] {
            auto* dialog = find_shown<ImageGeneratorDialog>();
            ASSERT_NE(dialog, nullptr);
            if (answer == Gtk::RESPONSE_CANCEL) {
                edit(*dialog, "a -> b");
                dialog->preview_button().clicked();
            }
            dialog->response(answer);
        }});
        // Cancelling is reported by an exception, so the caller never receives a half-made model.
        EXPECT_THROW(type.new_model_interactive(nullptr, notebook.get(), page.get()), ObjectCreationCancelled);
        // Accepts a missing folder as well as an empty one; the names are listed only if the
        // folder exists.
        EXPECT_FALSE(attachments->exists() && !attachments->list_names().empty());
    }
}

TEST_F(ImageGeneratorGuiTest, WidgetFollowsItsModelAndOffersTheEditor) {
    auto m = existing("Alpha -> Beta");
    auto widget = std::dynamic_pointer_cast<ImageGeneratorWidget>(type.create_widget(*m));
    ASSERT_TRUE(widget);
    EXPECT_EQ(widget->file()->path(), attachments->file("fig.png")->path());
    EXPECT_EQ(widget->image().get_storage_type(), Gtk::IMAGE_PIXBUF);

    Gtk::Menu menu;
    EXPECT_TRUE(widget->populate_popup(menu));
    auto items = menu.get_children();
    ASSERT_EQ(items.size(), 1u);
    // The underscore is GTK's mark for the mnemonic key, and get_label returns it as part of the
    // text.
    EXPECT_EQ(dynamic_cast<Gtk::MenuItem*>(items[0])->get_label(), "_Edit...");
    EXPECT_TRUE(items[0]->get_sensitive());
    widget->set_editable(false);
    // A fresh menu, because populate_popup adds to the menu it is given: item 0 here is surely the
    // one built after the widget became read-only.
    Gtk::Menu readonly_menu;
    widget->populate_popup(readonly_menu);
    EXPECT_FALSE(readonly_menu.get_children()[0]->get_sensitive());
    bool opened = false;
    {
        // No dialog is expected, so the step does not assert one. Should one open, it is recorded
        // and cancelled, which lets edit_object return and the check below report it.
        DialogDriver driver({[&] {
            if (auto* dialog = find_shown<ImageGeneratorDialog>()) {
                opened = true;
                dialog->response(Gtk::RESPONSE_CANCEL);
            }
        }});
        widget->edit_object();
    }
    EXPECT_FALSE(opened) << "a read-only page opens no editor";

    // Saving the text without image shows the missing-image icon.
    m->set_from_generator("x", nullptr);
    EXPECT_EQ(widget->image().get_storage_type(), Gtk::IMAGE_ICON_NAME);

    // The page's find searches the source.
    auto* simple = dynamic_cast<gui::PluginInsertedObjectFindMixin::SimpleMatch*>(m.get());
    ASSERT_NE(simple, nullptr);
    EXPECT_TRUE(simple->find_simple_match(FindQuery("x")));
    // The script held "Alpha -> Beta" until "x" replaced it. As the search ignores case by
    // default, "alpha" would have matched the old text, so this shows that the current source is
    // searched.
    EXPECT_FALSE(simple->find_simple_match(FindQuery("alpha")));
}

}  // namespace
}  // namespace quenzo
