/*
 * Runs the message boxes and checks their answers, titles and sizes. The run call blocks in a main
 * loop of its own, so each test first sets up a DialogDriver whose steps act as the user while the
 * dialog is open, and looks at the outcome once run has returned.
 */
#include <gtest/gtest.h>
#include <gtkmm.h>

#include "base/log.h"
#include "gui/dialog_driver.h"
#include "gui/errordialog.h"
#include "gui/messagedialogs.h"
#include "newfs/local.h"
#include "notebook/notebook_fixtures.h"

namespace quenzo::gui {
namespace {

using testing::DialogDriver;

std::string secondary(Gtk::MessageDialog& dialog) { return dialog.property_secondary_text().get_value(); }

TEST(QuestionDialog, OnlyYesIsTrue) {
    struct Case {
        int response;
        bool answer;
    } cases[] = {{Gtk::RESPONSE_YES, true}, {Gtk::RESPONSE_NO, false}, {Gtk::RESPONSE_DELETE_EVENT, false}};
    for (const auto& c : cases) {
        QuestionDialog dialog(nullptr, "Delete page?", "This cannot be undone");
        EXPECT_EQ(secondary(dialog), "This cannot be undone");
        DialogDriver driver({[&] { dialog.response(c.response); }});
        EXPECT_EQ(dialog.run(), c.answer);
        // The raw response is kept beside the bool, so a caller can still tell No from a closed
        // window.
        EXPECT_EQ(dialog.answer(), c.response);
        EXPECT_FALSE(dialog.get_visible());
    }
    QuestionDialog escaped(nullptr, "Overwrite?");
    // The Escape key has to end the dialog as well, and also as a refusal.
    DialogDriver driver({[&] { testing::press_escape(escaped); }});
    EXPECT_FALSE(escaped.run());
}

// A window without a title is a blank bar in the task list and the
// window switcher: every message box has one, its caller's or its kind's.
TEST(MessageDialogs, EveryOneHasAWindowTitle) {
    QuestionDialog plain_question(nullptr, "Overwrite?");
    QuestionDialog question(nullptr, "Create folder?", "It is missing", "Create Folder");
    MessageDialog plain_message(nullptr, "Done");
    MessageDialog message(nullptr, "Export completed", {}, "Export");
    ErrorDialog error(nullptr, "Could not open: x");
    // The titles given by a caller differ from those of the kind, such as "Create Folder" against
    // "Question", so a mix-up would show.
    const std::pair<Gtk::Window*, std::string> cases[] = {{&plain_question, "Question"},
                                                         {&question, "Create Folder"},
                                                         {&plain_message, "Information"},
                                                         {&message, "Export"},
                                                         {&error, "Error"}};
    for (const auto& [window, title] : cases) EXPECT_EQ(std::string(window->get_title()), title);
}

TEST(MessageDialog, ExtraButtonsDoNotCloseIt) {
    MessageDialog dialog(nullptr, "Export done", "2 pages");
    Gtk::Button log_button("View _Log", true);
    int log_clicks = 0;
    log_button.signal_clicked().connect([&] { ++log_clicks; });
    dialog.add_extra_button(log_button);
    EXPECT_EQ(dialog.get_action_area()->get_children().front(), &log_button) << "pack_start puts it first";
    bool open_after_click = false;
    // Clicking and looking are two separate steps, so a dialog closed by the click would already
    // be gone when the second step reads its visibility.
    DialogDriver driver({
        [&] { log_button.clicked(); },
        [&] {
            open_after_click = dialog.get_visible();
            testing::press_escape(dialog);
        },
    });
    dialog.run();
    EXPECT_EQ(log_clicks, 1);
    EXPECT_TRUE(open_after_click);
    EXPECT_FALSE(dialog.get_visible());
}

class LogFileDialogTest : public quenzo::testing::NotebookFixture {};

TEST_F(LogFileDialogTest, ShowsTheWholeFileAtItsFixedSize) {
    testing::NotebookTestWindow window(Notebook::new_from_dir(FilePath(dir.str())));
    // A size other than the fixed one is stored first, as text in the form a state file holds.
    // Line by line below, the dialog has the stored 900 by 700 in its state but still opens at 600
    // by 300.
    window.notebook()->state()["LogFileDialog"].input("windowsize", "[900, 700]");
    dir.write("export.log", "INFO: one\nWARNING: two\n");
    LocalFile file((dir.path() / "export.log").string());
    LogFileDialog dialog(&window, file);
    EXPECT_EQ(dialog.uistate()["windowsize"], Value(ValueList{900, 700}));
    EXPECT_EQ(dialog.textview().get_buffer()->get_text(), "INFO: one\nWARNING: two\n");
    EXPECT_FALSE(dialog.textview().get_editable());
    int width = 0, height = 0;
    dialog.get_default_size(width, height);
    EXPECT_EQ(width, 600) << "whatever size the last one had";
    EXPECT_EQ(height, 300);
    DialogDriver driver({[&] { dialog.response(Gtk::RESPONSE_OK); }});
    dialog.run();
    // Answering the dialog does more than hide it: after run it has been destroyed.
    EXPECT_TRUE(dialog.destroyed());
}

}  // namespace
}  // namespace quenzo::gui
