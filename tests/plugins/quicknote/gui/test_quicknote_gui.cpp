// The quick-note dialog: what it presets from the request and its stored
// state, the title that follows the text, storing the note, and closing.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <string>
#include <vector>

#include "config/manager.h"
#include "gui/dialog_driver.h"
#include "gui/inputentry.h"
#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/messagedialogs.h"
#include "notebook/notebook.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "pluginframework/manager.h"
#include "plugins/quicknote/gui/quicknote_gui.h"
#include "plugins/quicknote/gui/quicknotedialog.h"
#include "plugins/quicknote/quicknote.h"

namespace quenzo {
namespace {

using gui::QuickNoteDialog;
using gui::testing::DialogDriver;
using gui::testing::find_shown;
using quenzo::testing::run_pending_events;

// Runs the quick-note dialog against a real notebook and a real config file. Tests build a
// request, open the dialog with make(), change its entries or text, and send a response; then they
// look at the stored pages, the saved state and the recorded page openings. The config file is
// shared by name between dialogs, so SetUp removes it to let each test start from no remembered
// notebook, page or mode. The last two tests open the dialog through the window action and the
// command's function instead.
class QuickNoteDialogTest : public quenzo::testing::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        register_builtin_gui_plugins();
        ConfigManager().get_config_file(QUICKNOTE_CONFIG_FILE)->remove();
        // Pages to open are recorded as pairs of notebook URI and page name, so no other window
        // has to be started.
        QuickNoteDialog::set_page_opener([this](const std::string& uri, const std::string& page) {
            opened.emplace_back(uri, page);
        });
        write_page("Journal:Idea", "An old idea\n");
    }
    // The dialog goes first, while the opener, the plugin and the notebook folder it may use are
    // still there. Only tests of the window action load the plugin, hence the lookup before
    // removing it.
    void TearDown() override {
        dialog.reset();
        QuickNoteDialog::set_page_opener({});
        if (PluginManager().contains(QUICKNOTE_PLUGIN_KEY)) PluginManager().remove_plugin(QUICKNOTE_PLUGIN_KEY);
        MainWindowFixture::TearDown();
    }

    std::string uri() const { return "file://" + dir.str(); }
    QuickNoteRequest request_here() const {
        QuickNoteRequest request;
        request.notebook = std::make_shared<NotebookInfo>(uri());
        return request;
    }
    // The new dialog is constructed before the assignment destroys an old one. A test that needs
    // the old one gone first has to reset the member itself.
    QuickNoteDialog& make(const QuickNoteRequest& request) {
        dialog = std::make_unique<QuickNoteDialog>(nullptr, request);
        dialog->show_all();
        run_pending_events();
        return *dialog;
    }
    // The name must be that of a text entry in the form: at() throws for an unknown name, and the
    // cast result is dereferenced without a check.
    Gtk::Entry& entry(const std::string& name) { return *dynamic_cast<Gtk::Entry*>(dialog->form()->widgets.at(name)); }
    bool sensitive(const std::string& name) { return dialog->form()->widgets.at(name)->get_sensitive(); }
    // Replaces the whole text, so the title rule sees only the new text and nothing of what was
    // typed before.
    void type(const std::string& text) { dialog->textview().get_buffer()->set_text(text); }
    std::shared_ptr<ConfigDict> state(const std::string& section) {
        return ConfigManager().get_config_dict(QUICKNOTE_CONFIG_FILE)->section(section);
    }

    std::unique_ptr<QuickNoteDialog> dialog;
    std::vector<std::pair<std::string, std::string>> opened;
};

TEST_F(QuickNoteDialogTest, SectionAndTitlePresetTheNewPageAndStopTheAutomaticTitle) {
    QuickNoteRequest request = request_here();
    request.namespace_ = "Journal";
    request.basename = "Idea";
    request.text = "== Something else ==\n";
    make(request);
    // 21 is the length of the heading with its newline. Only this prefix is compared, so text that
    // the template adds after it does not matter.
    EXPECT_EQ(dialog->get_text().substr(0, 21), "== Something else ==\n");
    EXPECT_EQ(entry("page").get_text(), "Journal:Idea");
    EXPECT_EQ(entry("namespace").get_text(), "Journal");
    EXPECT_EQ(entry("basename").get_text(), "Idea");
    EXPECT_TRUE(dialog->get_input("new_page").truthy());
    EXPECT_TRUE(dialog->title_set_by_hand());
    EXPECT_FALSE(sensitive("page"));
    EXPECT_TRUE(sensitive("namespace"));
    EXPECT_TRUE(sensitive("basename"));
    // A new heading would normally change the title, but a basename given in the request counts as
    // set by hand.
    type("== Meeting notes ==\n");
    EXPECT_EQ(entry("basename").get_text(), "Idea");
    EXPECT_EQ(dialog->notebookcombobox().get_notebook(), uri());
}

TEST_F(QuickNoteDialogTest, TitleFollowsTheTextUntilTypedByHand) {
    make(request_here());
    EXPECT_FALSE(dialog->title_set_by_hand());
    type("====== Meeting notes ======\nagenda");
    EXPECT_EQ(entry("basename").get_text(), "Meeting notes");
    // The colon is dropped because it separates the parts of a page name; kept, it would turn the
    // title into a section and a page.
    type("About: this");
    EXPECT_EQ(entry("basename").get_text(), "About this");
    // Blank text suggests nothing: the title stays.
    type("  \n");
    EXPECT_EQ(entry("basename").get_text(), "About this");
    // This change comes from outside the dialog's own title updates and so counts as typing. From
    // here on the text no longer drives the title.
    entry("basename").set_text("My own");
    EXPECT_TRUE(dialog->title_set_by_hand());
    type("Other text");
    EXPECT_EQ(entry("basename").get_text(), "My own");
}

TEST_F(QuickNoteDialogTest, ModeTogglesWhichEntriesCount) {
    QuickNoteRequest request = request_here();
    request.append = true;
    request.page = "Home";
    make(request);
    // Append mode is the new_page input switched off: the page entry is then the live one, and the
    // namespace and basename entries are greyed out.
    EXPECT_FALSE(dialog->get_input("new_page").truthy());
    EXPECT_TRUE(sensitive("page"));
    EXPECT_FALSE(sensitive("namespace"));
    EXPECT_FALSE(sensitive("basename"));
    dialog->form()->set("new_page", Value(true));
    EXPECT_FALSE(sensitive("page"));
    EXPECT_TRUE(sensitive("basename"));
}

TEST_F(QuickNoteDialogTest, OkStoresANewPageUnderAFreeNameWithAttachmentsAndOpensIt) {
    // The file lies beside the notebook folder, not in it, so finding it under the new page later
    // proves that it was copied in.
    dir.write("../files/pic.png", "PNG");
    QuickNoteRequest request = request_here();
    request.namespace_ = "Journal";
    request.basename = "Idea";
    // The first line is indented and has a space after the brackets, so it becomes a checkbox. The
    // second has a letter right after them and stays as typed.
    request.text = "    [] check this\n[]not this\n";
    request.attachments = (dir.path().parent_path() / "files").string();
    make(request);
    dialog->response_ok();
    run_pending_events();
    EXPECT_TRUE(dialog->destroyed());
    // SetUp already wrote Journal:Idea, so the note becomes "Journal:Idea 1". On disk the space
    // turns into an underscore, for the page file and for its attachment folder alike, while the
    // opener gets the name with the space.
    const std::string text = read("Journal/Idea_1.txt");
    EXPECT_NE(text.find("[ ] check this"), std::string::npos) << text;
    EXPECT_NE(text.find("[]not this"), std::string::npos) << text;
    EXPECT_EQ(read("Journal/Idea_1/pic.png"), "PNG");
    EXPECT_EQ(opened, (std::vector<std::pair<std::string, std::string>>{{uri(), "Journal:Idea 1"}}));

    // What the next dialog starts from.
    EXPECT_EQ(state("QuickNoteDialog")->get("lastnotebook").to_string(), uri());
    // The section is remembered per notebook, with the notebook's URI as key.
    EXPECT_EQ(state("Namespaces")->get(uri()).to_string(), "Journal");
    EXPECT_TRUE(state("QuickNoteDialog")->get("windowsize").is_list());
}

TEST_F(QuickNoteDialogTest, OkAppendsToThePageAndRemembersItForTheNotebook) {
    QuickNoteRequest request = request_here();
    request.append = true;
    request.open_page = false;
    request.page = "A";
    request.text = "appended";
    make(request);
    dialog->response_ok();
    run_pending_events();
    EXPECT_TRUE(dialog->destroyed());
    const std::string text = read("A.txt");
    // The three positions must rise: the page's old text, the horizontal line, then the note.
    EXPECT_LT(text.find("Page A"), text.find("------"));
    EXPECT_LT(text.find("------"), text.find("appended"));
    EXPECT_TRUE(opened.empty());
    dialog.reset();

    // No notebook given: the last one and its page come back, and so does
    // the mode.
    make(QuickNoteRequest{});
    EXPECT_EQ(dialog->notebookcombobox().get_notebook(), uri());
    // The page appended to comes back in the namespace entry as well, although that entry was not
    // in use when the note was stored.
    EXPECT_EQ(entry("namespace").get_text(), "A");
    EXPECT_FALSE(dialog->get_input("new_page").truthy());
    EXPECT_FALSE(dialog->get_input("open_page").truthy());
}

TEST_F(QuickNoteDialogTest, InvalidInputKeepsTheDialogOpen) {
    make(request_here());
    // Blank text suggests no title, so nothing refills the basename entry when it is emptied on
    // the next line.
    type("   ");
    entry("basename").set_text("");
    dialog->response_ok();
    run_pending_events();
    EXPECT_FALSE(dialog->destroyed());
    // The cast to a reference throws if the entry is of another class, so a wrong widget fails the
    // test at once.
    EXPECT_FALSE(dynamic_cast<gui::InputEntry&>(entry("basename")).get_input_valid());
    // Typing a title clears the mark.
    entry("basename").set_text("x");
    EXPECT_TRUE(dynamic_cast<gui::InputEntry&>(entry("basename")).get_input_valid());

    // In append mode the page entry is the one that counts. The title "x" typed above does not
    // help, and an empty page name is refused as well.
    dialog->form()->set("new_page", Value(false));
    entry("page").set_text("");
    dialog->response_ok();
    run_pending_events();
    EXPECT_FALSE(dialog->destroyed());
}

TEST_F(QuickNoteDialogTest, ClosingAModifiedNoteAsksFirst) {
    make(request_here());
    // Inserting text marks the note as modified, which is what makes closing ask.
    dialog->textview().get_buffer()->insert_at_cursor("typed");
    {
        // The answer is lined up before Escape is pressed. The block ends this driver before the
        // next one is made with the opposite answer.
        DialogDriver driver({[] { find_shown<gui::QuestionDialog>()->answer_no(); }});
        gui::testing::press_escape(*dialog);
        run_pending_events();
    }
    EXPECT_FALSE(dialog->destroyed());
    EXPECT_TRUE(dialog->get_visible());
    {
        DialogDriver driver({[] { find_shown<gui::QuestionDialog>()->answer_yes(); }});
        gui::testing::press_escape(*dialog);
        run_pending_events();
    }
    EXPECT_TRUE(dialog->destroyed());
    EXPECT_FALSE(dialog->get_visible());

    // An untouched note closes at once.
    QuickNoteRequest request = request_here();
    // Text that arrives with the request is not a change by the user, so Escape closes without a
    // question and no driver is needed.
    request.text = "given";
    make(request);
    gui::testing::press_escape(*dialog);
    run_pending_events();
    EXPECT_TRUE(dialog->destroyed());
}

TEST_F(QuickNoteDialogTest, TheWindowActionShowsOneDialogForTheWindowsNotebook) {
    make_window(Path("Home"));
    PluginManager().load_plugin(QUICKNOTE_PLUGIN_KEY);
    run_pending_events();
    auto& extension = find_extension<gui::QuickNoteMainWindowExtension>(*window);
    get_action(extension, "show_quick_note").call();
    run_pending_events();
    auto* shown = find_shown<QuickNoteDialog>();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->notebookcombobox().get_notebook(), uri());
    EXPECT_EQ(shown->get_transient_for(), window.get());
    get_action(extension, "show_quick_note").call();
    run_pending_events();
    // Calling the action again while the dialog is up yields the same object, not a second dialog.
    EXPECT_EQ(find_shown<QuickNoteDialog>(), shown);
    // This dialog is not held by the fixture's own pointer, so TearDown would not close it; the
    // test does so with a response.
    shown->response(Gtk::RESPONSE_CANCEL);
    run_pending_events();
}

TEST_F(QuickNoteDialogTest, TheCommandsDialogHasNoParent) {
    QuickNoteRequest request = request_here();
    request.text = "from the command line";
    QuickNoteDialog& shown = gui::show_quick_note_dialog(request);
    run_pending_events();
    EXPECT_TRUE(shown.get_visible());
    // With no main window involved the dialog must stand alone, unlike the one from the window
    // action, which is tied to its window.
    EXPECT_FALSE(shown.get_transient_for());
    EXPECT_EQ(shown.get_text().substr(0, 21), "from the command line");
    shown.response(Gtk::RESPONSE_CANCEL);
    run_pending_events();
}

}  // namespace
}  // namespace quenzo
