/*
 * Exercises the template editor dialog against real folders: a temporary one standing for the
 * user's templates and the source tree's own data folder for the shipped ones. The fixture points
 * the template lookup at this pair before it builds the dialog, and undoes both in the opposite
 * order. Tests select rows in the view, press the dialog's buttons and then look at the button
 * states and at the files on disk. Where a click opens the name prompt, a driver set up beforehand
 * answers it, since the click does not return until the prompt has closed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "gui/mainwindow/templateeditordialog.h"
#include "newfs/local.h"
#include "templates/lookup.h"

#include "../dialog_driver.h"
#include "../xdg_fixture.h"

namespace quenzo::gui {
namespace {

namespace fs = std::filesystem;
using quenzo::gui::testing::DialogDriver;
using quenzo::gui::testing::find_shown;

// The user's data folder first, then the shipped templates.
class TemplateEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(xdg.path("data/quenzo/templates"));
        const std::string user = xdg.path("data/quenzo");
        // The path is captured by value, because the function outlives this scope and may be
        // called whenever templates are looked up.
        set_template_data_dirs([user] {
            return TemplateDataDirs{std::make_shared<LocalFolder>(user),
                                    std::make_shared<LocalFolder>((quenzo::testing::source_dir() / "data").string())};
        });
        // Built last, so that lookups made during construction already go to the test's folders.
        dialog = std::make_unique<TemplateEditorDialog>(nullptr);
    }
    void TearDown() override {
        // The dialog goes first, while the folders it was built on are still set.
        dialog.reset();
        set_template_data_dirs({});
    }

    // A failed assertion leaves only this helper, not the calling test, which then continues with
    // the previous selection.
    void select(const std::string& category, const std::string& name) {
        Gtk::TreePath path = dialog->view().find(category, name);
        ASSERT_FALSE(path.empty()) << category << "/" << name;
        dialog->view().select(path);
    }
    bool sensitive(Gtk::Button& button) { return button.get_sensitive(); }

    // Copies the selected template under `name`, answering the prompt.
    void copy_as(const std::string& name) {
        // Has to exist before the click below, which blocks in the prompt until a step answers it.
        DialogDriver driver({[&] {
            auto* prompt = find_shown<PromptNameDialog>();
            ASSERT_NE(prompt, nullptr);
            prompt->set_input("name", name);
            prompt->response_ok();
        }});
        dialog->copy_button().clicked();
    }

    // Declared before the dialog, so the temporary folders are destroyed after it.
    quenzo::testing::XdgFixture xdg;
    std::unique_ptr<TemplateEditorDialog> dialog;
};

TEST_F(TemplateEditorTest, ButtonsFollowTheSelection) {
    EXPECT_EQ(dialog->get_title(), "Templates");
    for (Gtk::Button* button :
         {&dialog->view_button(), &dialog->copy_button(), &dialog->edit_button(), &dialog->remove_button()})
        EXPECT_FALSE(sensitive(*button));

    select("html", "Default");
    // The pair is the user's file, then the default one. The first names the place where the
    // user's version would be, even though nothing exists there yet.
    auto [user_file, default_file] = dialog->view().get_selected();
    ASSERT_TRUE(user_file && default_file);
    EXPECT_EQ(user_file->path(), xdg.path("data/quenzo/templates/html/Default.html"));
    EXPECT_EQ(default_file->path(), (quenzo::testing::source_dir() / "data/templates/html/Default.html").string());
    EXPECT_TRUE(sensitive(dialog->view_button()));
    EXPECT_TRUE(sensitive(dialog->copy_button()));
    EXPECT_TRUE(sensitive(dialog->edit_button()));
    // Nothing of the user's to remove.
    EXPECT_FALSE(sensitive(dialog->remove_button()));

    // A category row.
    Gtk::TreePath category = dialog->view().find("html", "Default");
    // Goes from the template's row to its parent, the row of the category.
    category.up();
    dialog->view().select(category);
    EXPECT_FALSE(dialog->view().get_selected().first);
    EXPECT_FALSE(sensitive(dialog->copy_button()));
    // Acting on it does nothing.
    dialog->on_remove_clicked();
    // With no template selected both handlers have to return early. No driver is set up here to
    // answer a dialog.
    dialog->on_edit();
}

TEST_F(TemplateEditorTest, CopyMakesTheUsersTemplateAndRemoveTakesItAway) {
    select("html", "Default");
    copy_as("mine");
    const std::string mine = xdg.path("data/quenzo/templates/html/mine.html");
    ASSERT_TRUE(fs::exists(mine));
    EXPECT_EQ(xdg.read("data/quenzo/templates/html/mine.html"),
              LocalFile((quenzo::testing::source_dir() / "data/templates/html/Default.html").string()).read());
    // The shipped one is untouched and has no copy of the user's.
    EXPECT_FALSE(fs::exists(xdg.path("data/quenzo/templates/html/Default.html")));

    select("html", "mine");
    // A template without a shipped counterpart has the user's own file as the second of the pair.
    EXPECT_EQ(dialog->view().get_selected().second->path(), mine);
    EXPECT_TRUE(sensitive(dialog->remove_button()));
    // No driver is waiting, so the removal is expected to go through without a question.
    dialog->remove_button().clicked();
    EXPECT_FALSE(fs::exists(mine));
    EXPECT_TRUE(dialog->view().find("html", "mine").empty());
}

TEST_F(TemplateEditorTest, CopyOfAnotherCategoryKeepsItsExtensionAndCancelDoesNothing) {
    select("wiki", "Default");
    DialogDriver cancel({[&] { find_shown<PromptNameDialog>()->response(Gtk::RESPONSE_CANCEL); }});
    dialog->copy_button().clicked();
    // Not even the category's folder may be made before the name is confirmed.
    EXPECT_FALSE(fs::exists(xdg.path("data/quenzo/templates/wiki")));

    // The row selected before the cancelled copy is still selected, so the second attempt needs no
    // new select().
    copy_as("Notes");
    EXPECT_TRUE(fs::exists(xdg.path("data/quenzo/templates/wiki/Notes.txt")));
}

TEST_F(TemplateEditorTest, PromptNeedsAName) {
    PromptNameDialog prompt(nullptr);
    std::optional<std::string> name;
    // The first step presses OK with no name entered. The second can only find the prompt visible
    // if that press was refused.
    DialogDriver driver({[&] { prompt.response_ok(); },
                         [&] {
                             EXPECT_TRUE(prompt.get_visible());
                             prompt.set_input("name", "x");
                             prompt.response_ok();
                         }});
    name = prompt.run();
    EXPECT_EQ(name, "x");
}

}  // namespace
}  // namespace quenzo::gui
