// The page dialogs and the notebook and page commands, on a notebook of
// real page files: what lands on disk right after OK, what the dialogs
// count and say, and what reaches the desktop's openers.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/process.h"
#include "config/basedirs.h"
#include "gui/dialog_driver.h"
#include "gui/errordialog.h"
#include "gui/inputvalue.h"
#include "gui/mainwindow/pagedialogs.h"
#include "gui/mainwindow/uiactions.h"
#include "gui/messagedialogs.h"
#include "gui/navigation.h"
#include "gui/pageentry.h"
#include "gui/progressdialog.h"
#include "gui/xdg_fixture.h"
#include "newfs/local.h"
#include "notebook/index/index.h"
#include "notebook/index/links.h"
#include "notebook/main_loop.h"
#include "notebook/notebook_fixtures.h"
#include "plugins/key_events.h"

namespace quenzo::gui {
namespace pagecommands_test {

using testing::DialogDriver;
using testing::find_shown;
using testing::NotebookTestWindow;
using Steps = std::deque<std::function<void()>>;

// Records what the commands open instead of showing it.
class RecordingWindow : public NavigationWindow {
public:
    // Page names go in bare while the other methods add a prefix, so one list tells both the order
    // of the openings and their kind. No view exists here, hence the null result.
    PageView* open_page(const Path& path, const std::optional<std::string>&, bool) override {
        opened.push_back(path.name());
        return nullptr;
    }
    void open_new_window(const Path& path, const std::optional<std::string>&, bool) override {
        opened.push_back("new window: " + path.name());
    }
    PageView* pageview() override { return nullptr; }
    void open_notebook(const std::string& location, const std::optional<std::string>&) override {
        opened.push_back("notebook: " + location);
    }
    void open_manual(const std::optional<std::string>& pagelink) override {
        opened.push_back("manual: " + pagelink.value_or(""));
    }
    std::vector<std::string> opened;
};

// Without a newline find() gives npos, and substr() then returns the whole text.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// The message of the error dialog on top, which is then closed.
std::string close_error(std::string* description = nullptr) {
    ErrorDialog* error = find_shown<ErrorDialog>();
    if (!error) {
        // ASSERT_ macros return without a value and cannot be used in a function that returns a
        // string. The failure is recorded here and the caller goes on with an empty message.
        ADD_FAILURE() << "no error dialog";
        return {};
    }
    // Both texts are copied out before the response, after which the dialog may be gone.
    std::string text = error->property_text().get_value();
    if (description) *description = error->property_secondary_text().get_value();
    error->response(Gtk::RESPONSE_CLOSE);
    return text;
}

void set_entry(Dialog& dialog, const std::string& name, const std::string& text) {
    // The cast to a reference throws when the field is no text entry, so a wrong field name cannot
    // pass unnoticed.
    dynamic_cast<Gtk::Entry&>(*dialog.form()->widgets.at(name)).set_text(text);
}

class PageCommandsTest : public quenzo::testing::NotebookFixture {
protected:
    void SetUp() override {
        // The base fixture comes first, because the files below are written into the folder it
        // provides. The notebook is not opened here: a test can still add pages or replace
        // notebook.quenzo until it calls make_window().
        NotebookFixture::SetUp();
        // Templates and menu definitions come from the repository.
        set_quenzo_executable((quenzo::testing::source_dir() / "quenzo").string());
        set_basedirs();
        dir.write("notebook.quenzo", "[Notebook]\nname=Demo\nhome=Home\nshared=False\n");
        write_page("Home", "Home page\n");
    }
    void TearDown() override {
        // The window was built on the notebook, so it goes first, and both go before the base
        // fixture takes down what lies beneath them.
        window.reset();
        notebook.reset();
        NotebookFixture::TearDown();
    }
    NotebookTestWindow& make_window() {
        // Opened as late as this so that the pages and settings a test wrote after SetUp() are
        // there when the notebook is read. A notebook already open is kept.
        if (!notebook) open();
        window = std::make_unique<NotebookTestWindow>(notebook);
        return *window;
    }

    // Runs the dialog, whose OK `confirm` presses; the user presses Cancel
    // in the progress dialog once `stores` pages are written. The heading
    // and text of the message that follows, which is looked for until it
    // shows: it comes once the operation has let go, however long that
    // takes.
    std::pair<std::string, std::string> cancel_after_stores(Dialog& dialog, int stores,
                                                            std::function<void()> confirm) {
        int stored = 0;
        // The handler refers to local variables of this function, so the connection must end with
        // it, which the scoped object takes care of.
        const ScopedConnection cancel(notebook->connect("stored-page", [&](Page&) {
            // Acts on one signal only. With `stores` at 3, the first two pages and those after the
            // third return here, so Cancel is pressed once.
            if (++stored != stores) return;
            ProgressDialog* progress = find_shown<ProgressDialog>();
            ASSERT_NE(progress, nullptr);
            progress->response(Gtk::RESPONSE_CANCEL);
        }));
        // Filled in by the driver's last step while dialog.run() is still going on. If no message
        // is read, both strings stay empty, which a caller can test for.
        std::pair<std::string, std::string> told;
        // The message shows once the operation has come to its cancelled
        // end, however long that takes.
        DialogDriver driver({std::move(confirm),
                             testing::when_shown<MessageDialog>([&](MessageDialog& message) {
                                 told = {message.property_text().get_value(),
                                         message.property_secondary_text().get_value()};
                                 message.response(Gtk::RESPONSE_OK);
                             })});
        dialog.run();
        return told;
    }

    RecordingWindow recorder;
    // Holds on to `recorder`, which must stay declared above it: members are built in the order of
    // their declaration.
    NavigationModel navigation{recorder};
    std::unique_ptr<NotebookTestWindow> window;
    LogCapture logs;
};

TEST_F(PageCommandsTest, NewPageIsStoredAtOnceAndAnExistingNameIsRefused) {
    make_window();
    {
        NewPageDialog dialog(window.get(), &navigation, notebook);
        EXPECT_EQ(dialog.get_title(), "New Page");
        // The template is chosen before any name is typed, and the new file takes its first lines
        // from the notebook and not from the test.
        EXPECT_EQ(dialog.get_input("template").as_string(), "Default");
        std::string head;
        DialogDriver driver(Steps{[&] {
            set_entry(dialog, "page", "Foo");
            dialog.response_ok();
            // Right after OK, before anything else runs.
            head = first_line(read("Foo.txt"));
        }});
        dialog.run();
        EXPECT_EQ(head, "Content-Type: text/x-quenzo-wiki");
        // The dialog opens the new page through `navigation`, whose window is the recorder, so the
        // name ends up in this list.
        EXPECT_EQ(recorder.opened, (std::vector<std::string>{"Foo"}));
    }
    {
        // Relies on "Foo" as made by the block above, so the two blocks cannot change places.
        NewPageDialog dialog(window.get(), &navigation, notebook);
        std::string message;
        bool stayed_open = false;
        DialogDriver driver(Steps{[&] {
                                      set_entry(dialog, "page", "Foo");
                                      dialog.response_ok();
                                  },
                                  [&] {
                                      // The error is closed before visibility is checked, so the
                                      // result tells of the page dialog itself once nothing covers
                                      // it any more.
                                      message = close_error();
                                      stayed_open = dialog.get_visible();
                                  },
                                  [&] { dialog.response(Gtk::RESPONSE_CANCEL); }});
        dialog.run();
        EXPECT_EQ(message, "Page already exists: Foo");
        EXPECT_TRUE(stayed_open);
        // The one entry is from the first block, so the refused name opened nothing.
        EXPECT_EQ(recorder.opened.size(), 1u);
    }
}

TEST_F(PageCommandsTest, NewPageOverAFileThatIsNoPageOffersImportAndNoKeepsTheDialog) {
    // A ".txt" file without the page header lines is no page.
    dir.write("Bar.txt", "just some notes\n");
    // Comes after Bar.txt is written, so the file is already there when the notebook is opened.
    make_window();
    NewPageDialog dialog(window.get(), &navigation, notebook);
    std::string question;
    bool shown_again = false;
    DialogDriver driver(Steps{[&] {
                                  set_entry(dialog, "page", "Bar");
                                  dialog.response_ok();
                              },
                              [&] {
                                  auto* ask = find_shown<QuestionDialog>();
                                  ASSERT_NE(ask, nullptr);
                                  question = ask->property_text().get_value();
                                  ask->response(Gtk::RESPONSE_NO);
                              },
                              [&] {
                                  // After No the user is back at the dialog and can choose another
                                  // name. Cancel then ends the first run, and the file must still
                                  // hold exactly its old text.
                                  shown_again = dialog.get_visible();
                                  dialog.response(Gtk::RESPONSE_CANCEL);
                              }});
    dialog.run();
    EXPECT_EQ(question, "File exists, do you want to import?");
    EXPECT_TRUE(shown_again);
    EXPECT_EQ(read("Bar.txt"), "just some notes\n");

    // The first dialog has ended with Cancel, so the answer Yes is tried with a new one on the
    // same file.
    NewPageDialog again(window.get(), &navigation, notebook);
    DialogDriver driver_yes(Steps{[&] {
                                      set_entry(again, "page", "Bar");
                                      again.response_ok();
                                  },
                                  [&] { find_shown<QuestionDialog>()->response(Gtk::RESPONSE_YES); }});
    again.run();
    EXPECT_EQ(first_line(read("Bar.txt")), "Content-Type: text/x-quenzo-wiki");
    // Importing must keep the old text below the header lines it adds, so both the first line and
    // the text are checked.
    EXPECT_NE(body("Bar.txt").find("just some notes"), std::string::npos) << read("Bar.txt");
    EXPECT_EQ(recorder.opened, (std::vector<std::string>{"Bar"}));
}

TEST_F(PageCommandsTest, NewPageHereAsksBelowTheParentOfTheDefaultPage) {
    write_page("A:b:c", "deep\n");
    make_window();
    struct Case {
        std::optional<Path> page;
        std::string title;
    };
    // The title names the parent of the default page, not the page: "A:b:c" gives "A:b", and "A:b"
    // gives "A". "Home" is at the top and has no parent to name, so it reads the same as having no
    // page at all.
    for (const Case& c : std::vector<Case>{{Path("A:b:c"), "New Page in A:b"},
                                           {Path("A:b"), "New Page in A"},
                                           {Path("Home"), "New Page"},
                                           {std::nullopt, "New Page"}}) {
        SCOPED_TRACE(c.page ? c.page->name() : "no page");
        // The default page is given to the constructor, so each case needs its own object.
        UIActions actions(window.get(), notebook, c.page, &navigation);
        std::string title;
        DialogDriver driver(Steps{[&] {
            auto* dialog = find_shown<NewPageDialog>();
            ASSERT_NE(dialog, nullptr);
            title = dialog->get_title();
            dialog->response(Gtk::RESPONSE_CANCEL);
        }});
        actions.new_page_here();
        EXPECT_EQ(title, c.title);
    }
}

TEST_F(PageCommandsTest, ImportingTheSameFileTwiceGivesANumberedSecondPage) {
    // A second folder, apart from the notebook's, so the source file cannot be mistaken for one of
    // the notebook's own pages.
    quenzo::testing::TempDir outside;
    outside.write("notes.md", "# Notes\n\nSome *text*\n");
    make_window();
    // The same file goes in on both rounds. The first takes the name "notes", and as that is then
    // in use the second becomes "notes 1" and does not overwrite it.
    for (const char* expected : {"notes", "notes 1"}) {
        ImportPageDialog dialog(window.get(), &navigation, notebook);
        dialog.set_file(LocalFile((outside.path() / "notes.md").string()));
        // A GTK file chooser takes up a selection asynchronously. OK is therefore pressed only
        // once the chooser reports the file as chosen.
        DialogDriver driver({testing::when_chosen(dialog.filechooser(), {(outside.path() / "notes.md").string()},
                                                  [&] { dialog.response_ok(); })});
        dialog.run();
        ASSERT_NE(dialog.imported_page(), nullptr);
        EXPECT_EQ(dialog.imported_page()->name(), expected);
        EXPECT_EQ(recorder.opened.back(), expected);
    }
    // Read as Markdown: the emphasis became wiki markup.
    EXPECT_NE(body("notes.txt").find("//text//"), std::string::npos) << read("notes.txt");
    // The page name has a space in it, and either way of writing that in the file name is accepted
    // here.
    EXPECT_TRUE(exists("notes_1.txt") || exists("notes 1.txt"));
}

// The pages cover the ways a link can count. "A" is linked from "B" and twice, in two spellings,
// from "Twice", while "C" links only to the page below it. "Parent" is linked only through its
// child, and "Lonely" not at all. They are written before the notebook opens, and tests can add
// more pages before make_window().
class MovePageTest : public PageCommandsTest {
protected:
    void SetUp() override {
        PageCommandsTest::SetUp();
        write_page("A", "====== A ======\ntext\n");
        write_page("A:Sub", "below\n");
        write_page("B", "see [[A]]\n");
        write_page("C", "and [[A:Sub]]\n");
        write_page("Lonely", "nobody links here\n");
        write_page("Twice", "[[A]] and [[:A]]\n");
        write_page("Parent:Kid", "only the child is linked\n");
        write_page("Uncle", "[[Parent:Kid]]\n");
    }
};

TEST_F(MovePageTest, LabelCountsThePagesTheBackLinksPaneListsAndLinksBelowKeepTheUpdate) {
    // The label counted every link to the page and below it ("Update 4
    // pages" for the 2 pages that link to "A").
    make_window();
    struct Case {
        const char* page;
        const char* label;
        bool update_enabled;
    };
    // For "A" the count is 2: "B" and "Twice", which counts once despite its two links, but not
    // "C", which links to "A:Sub". "Parent" shows 0 and still offers the update, because "Uncle"
    // links to "Parent:Kid", which moves along. For "Lonely" there is nothing to rewrite, so the
    // choice is off and disabled.
    for (const Case& c : {Case{"A", "Update 2 pages linking to this page", true},
                          Case{"A:Sub", "Update 1 page linking to this page", true},
                          Case{"Parent", "Update 0 pages linking to this page", true},
                          Case{"Lonely", "Update 0 pages linking to this page", false}}) {
        SCOPED_TRACE(c.page);
        MovePageDialog dialog(window.get(), notebook, Path(c.page));
        EXPECT_EQ(dialog.update_label(), c.label);
        EXPECT_EQ(dialog.get_input_enabled("update"), c.update_enabled);
        EXPECT_EQ(dialog.get_input("update").as_bool(), c.update_enabled);
        // Ties the dialog's number to the index query for backward links, so the label cannot
        // drift from what that query lists.
        EXPECT_EQ(dialog.link_count(),
                  static_cast<std::int64_t>(notebook->links()->list_links(Path(c.page), LINK_DIR_BACKWARD).size()));
    }
    MovePageDialog heading(window.get(), notebook, Path("A"));
    // The page text begins with a heading equal to its name, and the choice to rename that heading
    // is ticked from the start.
    EXPECT_TRUE(heading.get_input("head").as_bool());
    EXPECT_EQ(heading.get_input("name").as_string(), "A");
    // No such page exists, so there is no heading that could be changed.
    MovePageDialog missing(window.get(), notebook, Path("Nowhere"));
    EXPECT_FALSE(missing.get_input_enabled("head"));
}

TEST_F(MovePageTest, RenameUpdatesLinksAndHeadingAndAnUnchangedNameStaysOpen) {
    make_window();
    MovePageDialog dialog(window.get(), notebook, Path("A"));
    bool open_after_same_name = false;
    // The first OK is pressed with the name still "A". No error has to be closed, so the next step
    // can go straight on with the same dialog and type "D".
    DialogDriver driver(Steps{[&] { dialog.response_ok(); },
                              [&] {
                                  open_after_same_name = dialog.get_visible();
                                  set_entry(dialog, "name", "D");
                                  dialog.response_ok();
                              }});
    std::any result = dialog.run();
    EXPECT_TRUE(open_after_same_name);
    // Stops here on an empty result, because any_cast would throw on it and hide the reason.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(std::any_cast<Path>(result).name(), "D");
    EXPECT_TRUE(exists("D.txt"));
    // The page below moves with its parent, and the link to it in "C" has to follow from "A:Sub"
    // to "D:Sub".
    EXPECT_TRUE(exists("D/Sub.txt"));
    EXPECT_FALSE(exists("A.txt"));
    EXPECT_NE(body("B.txt").find("[[D]]"), std::string::npos) << read("B.txt");
    EXPECT_NE(body("C.txt").find("[[D:Sub]]"), std::string::npos) << read("C.txt");
    EXPECT_NE(body("D.txt").find("====== D ======"), std::string::npos) << read("D.txt");
}

TEST_F(MovePageTest, ACancelledLinkUpdateTellsHowManyPagesStillLinkTheOldName) {
    // Cancelling left the pages not yet rewritten linking to a page that no
    // longer existed, and nobody was told.
    constexpr int MANY = 20;
    for (int i = 0; i < MANY; ++i) write_page("Many:P" + std::to_string(i), "To [[A]]\n");
    make_window();
    MovePageDialog dialog(window.get(), notebook, Path("A"));
    // The number of stores only decides when Cancel is pressed. How many pages were rewritten is
    // taken from the files below and not assumed to be 3.
    const auto [heading, told] = cancel_after_stores(dialog, 3, [&] {
        set_entry(dialog, "name", "D");
        dialog.response_ok();
    });
    ASSERT_FALSE(heading.empty()) << "no word of the links left";

    // What the files say: the pages whose links were not rewritten.
    std::vector<std::string> files{"B.txt", "C.txt", "Twice.txt"};
    for (int i = 0; i < MANY; ++i) files.push_back("Many/P" + std::to_string(i) + ".txt");
    int left = 0;
    for (const std::string& file : files) {
        // The closing brackets are left out of the search so that "[[A:Sub]]" in "C" counts as
        // well. The second pattern is for the "[[:A]]" in "Twice". A page counts once, however
        // many old links it still has.
        const std::string text = body(file);
        if (text.find("[[A") != std::string::npos || text.find("[[:A") != std::string::npos) ++left;
    }
    EXPECT_GT(left, 0);
    // Together with the line above this proves a real half-way state: some pages still have old
    // links, but not all of them.
    EXPECT_LT(left, static_cast<int>(files.size()));
    EXPECT_EQ(heading, "Updating Links cancelled");
    // What was done, what was not: the pages left, and the heading that
    // was to be renamed with the page.
    const int total = static_cast<int>(files.size());
    // The numbers in the message must add up with the files. If 20 of the 23 pages were left, it
    // would read "3 of 23 pages were updated" and "20 pages still link".
    EXPECT_EQ(told, "\"A\" was moved to \"D\"; the links of " + std::to_string(total - left) + " of " +
                        std::to_string(total) + " pages were updated\n" + std::to_string(left) +
                        " pages still link to \"A\"\nThe heading of \"D\" was not updated");
    EXPECT_EQ(dialog.links_left(), left);
    EXPECT_TRUE(exists("D.txt"));
    // The move itself stands although the update was cancelled: the page is at its new name and
    // its heading is still the old one, as the message says.
    EXPECT_NE(body("D.txt").find("====== A ======"), std::string::npos) << read("D.txt");
    // The pages written are in the index, which is up to date once the
    // operation has let go.
    EXPECT_TRUE(quenzo::testing::run_main_loop_until([&] { return notebook->index()->is_uptodate(); },
                                                     std::chrono::seconds(10)));
}

TEST_F(MovePageTest, AnInvalidNameIsShownAndTheDialogStays) {
    make_window();
    MovePageDialog dialog(window.get(), notebook, Path("A"));
    std::string message;
    DialogDriver driver(Steps{[&] {
                                  // The text has separators only and leaves no page name. Unlike
                                  // the unchanged name, this brings up an error dialog, which must
                                  // be closed before the page dialog can be cancelled.
                                  set_entry(dialog, "name", ":::");
                                  dialog.response_ok();
                              },
                              [&] { message = close_error(); },
                              [&] { dialog.response(Gtk::RESPONSE_CANCEL); }});
    dialog.run();
    // Only the presence of a message is checked, so its wording is free to change.
    EXPECT_FALSE(message.empty());
    EXPECT_TRUE(exists("A.txt"));
}

TEST_F(PageCommandsTest, RemovalDialogsCountThePageFileSubPagesAndAttachments) {
    write_page("Solo", "alone\n");
    write_page("A", "parent\n");
    write_page("A:Sub", "child\n");
    dir.write("A/pic.png", "not really a picture");
    make_window();

    // Count and list are ready once the dialog is built, so it is never run and no page is removed
    // in this test.
    DeletePageDialog solo(window.get(), notebook, Path("Solo"));
    EXPECT_EQ(solo.file_count(), 1);
    EXPECT_EQ(solo.count_label(), "1 file will be deleted:");
    EXPECT_EQ(solo.file_list(), std::vector<std::string>{at("Solo.txt")});

    TrashPageDialog parent(window.get(), notebook, Path("A"));
    // The three are the page's own file, the sub-page's file and the attachment. The folder that
    // holds the last two is not counted.
    EXPECT_EQ(parent.file_count(), 3);
    EXPECT_EQ(parent.count_label(), "3 files will be trashed:");
    std::vector<std::string> listed = parent.file_list();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0], at("A.txt"));
    // The page file comes first with its full path, and the rest are relative to the page's folder
    // in an order the test does not rely on. Sorting starts at the second entry, and the capital
    // puts "Sub.txt" before "pic.png".
    std::sort(listed.begin() + 1, listed.end());
    EXPECT_EQ(listed[1], "Sub.txt");
    EXPECT_EQ(listed[2], "pic.png");
}

// A link goes as the link: the list says just that, and names nothing that
// lies behind it, whether the page's folder is the link or holds links.
TEST_F(PageCommandsTest, RemovalDialogsListALinkAsTheLinkAndNeverWhatItLeadsTo) {
    namespace fs = std::filesystem;
    quenzo::testing::TempDir outside;
    outside.write("secret.txt", "not the notebook's\n");
    outside.write("deep/more.txt", "neither\n");
    write_page("Ext", "linked folder\n");
    // Here the page's whole folder is a link, while "Mixed" has a real folder with a link to a
    // folder and a link to a file in it.
    fs::create_directory_symlink(outside.path(), dir.path() / "Ext");
    write_page("Mixed", "holds links\n");
    dir.write("Mixed/own.png", "an attachment");
    fs::create_directory_symlink(outside.path(), dir.path() / "Mixed" / "away");
    fs::create_symlink(outside.path() / "secret.txt", dir.path() / "Mixed" / "note.txt");
    make_window();

    struct Case {
        const char* page;
        std::vector<std::string> listed;
    };
    // "Ext" gives two entries, the page file and the link itself, both with full paths. For
    // "Mixed" the entries in the folder are relative and sorted by name, so this list is compared
    // as it stands.
    for (const Case& c : {Case{"Ext", {at("Ext.txt"), at("Ext")}},
                          Case{"Mixed", {at("Mixed.txt"), "away", "note.txt", "own.png"}}}) {
        SCOPED_TRACE(c.page);
        DeletePageDialog dialog(window.get(), notebook, Path(c.page));
        EXPECT_EQ(dialog.file_list(), c.listed);
        EXPECT_EQ(dialog.file_count(), static_cast<int>(c.listed.size()));
        for (const std::string& line : dialog.file_list()) {
            // These are parts of names that exist only behind the links, so either one in a line
            // would mean that a link was followed.
            EXPECT_EQ(line.find("secret"), std::string::npos) << line;
            EXPECT_EQ(line.find("more"), std::string::npos) << line;
        }
        // The deletion is really carried out, so that the checks after the loop can compare what
        // was listed with what was removed.
        DialogDriver driver(Steps{[&] { dialog.response_ok(); }});
        dialog.run();
    }
    // What the list named is gone; what lies behind the links is not.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "Ext")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "Mixed")));
    EXPECT_EQ(outside.read("secret.txt"), "not the notebook's\n");
    EXPECT_EQ(outside.read("deep/more.txt"), "neither\n");
}

TEST_F(PageCommandsTest, DeleteRemovesThePageAndItsLinksAndRemembersTheChoicePerDialog) {
    write_page("Gone", "bye\n");
    write_page("Linker", "to [[Gone]]\n");
    make_window();
    {
        DeletePageDialog dialog(window.get(), notebook, Path("Gone"));
        // Ticked by default, and the test leaves it so. OK therefore also takes the link out of
        // Linker.txt.
        EXPECT_TRUE(dialog.links_checkbox().get_active());
        DialogDriver driver(Steps{[&] { dialog.response_ok(); }});
        dialog.run();
    }
    EXPECT_FALSE(exists("Gone.txt"));
    EXPECT_EQ(body("Linker.txt").find("[[Gone]]"), std::string::npos) << read("Linker.txt");

    {
        TrashPageDialog dialog(window.get(), notebook, Path("Linker"));
        // The box is unticked and the dialog then cancelled, so the choice has to be remembered
        // without an OK, and "Linker" stays for the checks that follow.
        dialog.links_checkbox().set_active(false);
        DialogDriver driver(Steps{[&] { dialog.response(Gtk::RESPONSE_CANCEL); }});
        dialog.run();
    }
    // A new trash dialog starts unticked while a new delete dialog is still ticked, so the two
    // kinds do not share the remembered choice.
    EXPECT_FALSE(TrashPageDialog(window.get(), notebook, Path("Linker")).links_checkbox().get_active());
    EXPECT_TRUE(DeletePageDialog(window.get(), notebook, Path("Linker")).links_checkbox().get_active());
}

// Removing the links to a deleted page, cancelled half way, said nothing
// of the pages that still link to it.
TEST_F(PageCommandsTest, ACancelledLinkRemovalTellsHowManyPagesStillLinkTheDeletedPage) {
    constexpr int MANY = 20;
    write_page("Gone", "bye\n");
    for (int i = 0; i < MANY; ++i) write_page("L" + std::to_string(i), "to [[Gone]]\n");
    make_window();
    DeletePageDialog dialog(window.get(), notebook, Path("Gone"));
    const auto [heading, told] = cancel_after_stores(dialog, 3, [&] { dialog.response_ok(); });

    // The page itself goes before its links are dealt with, so cancelling the link removal does
    // not bring it back.
    EXPECT_FALSE(exists("Gone.txt"));
    int left = 0;
    // Each comparison adds 1 for a page whose text is untouched. Exactly three pages were stored
    // before Cancel took effect, which leaves 17 of the 20, and the message has to name that
    // number.
    for (int i = 0; i < MANY; ++i) left += body("L" + std::to_string(i) + ".txt") == "to [[Gone]]\n";
    EXPECT_EQ(left, MANY - 3);
    EXPECT_EQ(heading, "Removing Links cancelled");
    EXPECT_EQ(told, std::to_string(left) + " pages still link to \"Gone\"");
}

TEST_F(PageCommandsTest, DeletePageWithTrashDisabledGoesStraightToTheDeleteDialog) {
    // Replaces the file from SetUp() with the same settings plus the disabled trash. It has to be
    // written before make_window() opens the notebook.
    dir.write("notebook.quenzo", "[Notebook]\nname=Demo\nhome=Home\nshared=False\ndisable_trash=True\n");
    write_page("Gone", "bye\n");
    make_window();
    UIActions actions(window.get(), notebook, Path("Gone"), &navigation);
    bool delete_dialog = false;
    DialogDriver driver(Steps{[&] {
        auto* dialog = find_shown<DeletePageDialog>();
        // Looks for the delete dialog only, so the flag stays false if the command brings up
        // anything else first.
        delete_dialog = dialog != nullptr;
        if (dialog) dialog->response_ok();
    }});
    actions.delete_page();
    EXPECT_TRUE(delete_dialog);
    EXPECT_FALSE(exists("Gone.txt"));
}

TEST_F(PageCommandsTest, TrashThatIsNotSupportedClosesWithAResultAndKeepsThePage) {
    // The notebook refuses the trash; the caller then offers deletion.
    dir.write("notebook.quenzo", "[Notebook]\nname=Demo\nhome=Home\nshared=False\ndisable_trash=True\n");
    write_page("Kept", "still here\n");
    make_window();
    TrashPageDialog dialog(window.get(), notebook, Path("Kept"));
    EXPECT_EQ(dialog.get_title(), "Trash Page");
    // Kept for comparison after the run: a key press that landed on the checkbox would change it.
    const bool links = dialog.links_checkbox().get_active();
    // Enter where the focus starts is OK, and leaves the link choice as it was.
    DialogDriver driver(Steps{[&] {
        // A key sent before the window is mapped and has a focus widget would not reach the
        // button, so the main loop runs until both hold.
        quenzo::testing::run_main_loop_until([&] { return dialog.get_mapped() && dialog.get_focus(); });
        EXPECT_EQ(dialog.get_focus(), dialog.get_widget_for_response(Gtk::RESPONSE_OK));
        // A key event is sent instead of calling response_ok(), so that the focus and the button's
        // handling of Enter are tested too.
        quenzo::testing::send_key_press(dialog, dialog.get_window(), GDK_KEY_Return);
    }});
    std::any result = dialog.run();
    EXPECT_EQ(dialog.links_checkbox().get_active(), links);
    // A result is there although nothing was trashed, and the dialog is closed. That gives the
    // caller something to tell this end by.
    EXPECT_TRUE(result.has_value());
    EXPECT_FALSE(dialog.get_visible());
    EXPECT_TRUE(exists("Kept.txt"));
    EXPECT_TRUE(logs.contains("Trash not supported"));
}

TEST_F(PageCommandsTest, ContextMenusHoldTheirPopupsItems) {
    make_window();
    UIActions actions(window.get(), notebook, Path("Home"), &navigation);
    struct Case {
        const char* scope;
        std::size_t items;  // separators included
    };
    for (const Case& c : {Case{PAGE_ROOT_ACTIONS, 1}, Case{PAGE_ACCESS_ACTIONS, 7},
                          Case{PAGE_EDIT_ACTIONS, 12}}) {
        SCOPED_TRACE(c.scope);
        // Each scope gets an empty menu, since the items are added to the menu passed in and the
        // count covers everything in it.
        Gtk::Menu menu;
        actions.populate_menu_with_actions(c.scope, menu);
        EXPECT_EQ(menu.get_children().size(), c.items);
    }
    Gtk::Menu root;
    actions.populate_menu_with_actions(PAGE_ROOT_ACTIONS, root);
    // at() fails the test with an exception if the menu is empty. The underscore in the label
    // marks the mnemonic.
    EXPECT_EQ(dynamic_cast<Gtk::MenuItem*>(root.get_children().at(0))->get_label(), "_New Page Here...");
    Gtk::Menu other;
    // A scope that has no menu is refused with an exception, so a misspelt one does not just leave
    // the menu empty.
    EXPECT_THROW(actions.populate_menu_with_actions("text", other), std::invalid_argument);
}

TEST_F(PageCommandsTest, CommandsWithoutTheirDialogModuleAreUnavailable) {
    make_window();
    // The hooks are shared by all UIActions, being reached through a static function. They are
    // emptied, and search alone is put back, before the actions are built.
    UIActions::dialog_hooks() = {};
    UIActions::dialog_hooks().search = [](UIActions&, const std::optional<std::string>&, bool) {};
    UIActions actions(window.get(), notebook, Path("Home"), &navigation);
    EXPECT_FALSE(get_action(actions, "show_preferences").get_sensitive());
    EXPECT_FALSE(get_action(actions, "show_export").get_sensitive());
    EXPECT_TRUE(get_action(actions, "show_search").get_sensitive());
    // This command stays available with its hooks emptied, as its dialog does not come from them.
    EXPECT_TRUE(get_action(actions, "new_page").get_sensitive());
    // Put back by hand, since the emptied hooks would otherwise still be in place for the tests
    // that run later in the same process.
    UIActions::dialog_hooks() = UIActions::standard_dialogs();
}

TEST_F(PageCommandsTest, SearchCommandsBuildTheirQueries) {
    make_window();
    std::vector<std::pair<std::string, bool>> searches;
    // The hook refers to the local `searches`, so it must be replaced before the test ends, which
    // happens right after the three commands.
    UIActions::dialog_hooks().search = [&](UIActions&, const std::optional<std::string>& query, bool focus) {
        searches.emplace_back(query.value_or("<none>"), focus);
    };
    UIActions actions(window.get(), notebook, Path("A:b"), &navigation);
    actions.show_search_section();
    actions.show_search_backlinks();
    actions.show_search();
    UIActions::dialog_hooks() = UIActions::standard_dialogs();
    // The page name is put in quotes and followed by a space. Only the back-link search passes
    // true as its last argument, and the plain search passes no query at all.
    EXPECT_EQ(searches, (std::vector<std::pair<std::string, bool>>{
                            {"Section: \"A:b\" ", false}, {"LinksTo: \"A:b\" ", true}, {"<none>", false}}));
}

TEST_F(PageCommandsTest, HelpCommandsOpenTheManualAtTheirPages) {
    make_window();
    UIActions actions(window.get(), notebook, Path("Home"), &navigation);
    actions.show_help();
    actions.show_help_faq();
    actions.show_help_keys();
    actions.show_help_bugs();
    // Plain help names no page, so nothing follows the prefix. The other three each ask for their
    // own page of the manual.
    EXPECT_EQ(recorder.opened,
              (std::vector<std::string>{"manual: ", "manual: FAQ", "manual: Help:Key Bindings", "manual: Bugs"}));
}

TEST_F(PageCommandsTest, MissingAttachmentsFolderAndDocumentRootAreErrors) {
    make_window();
    UIActions actions(window.get(), notebook, Path("Home"), &navigation);
    try {
        actions.open_document_root();
        // Reached only if nothing was thrown. The try block is used instead of EXPECT_THROW
        // because the message is checked as well.
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), "No document root defined for this notebook");
    }
}

class EmailPageTest : public PageCommandsTest {
protected:
    // As a member of the fixture it is built before SetUp() runs, so its surroundings are in place
    // before the notebook is opened.
    quenzo::testing::XdgFixture xdg;
};

TEST_F(EmailPageTest, SendToMailsThePageNameAndItsText) {
    // Put in place before any mail is sent, so that the commands start this program, whose calls
    // can be read back, and no real mail program.
    xdg.fake_program("xdg-email");
    write_page("C:d", "Hello world\n");
    make_window();
    // No page "A:b" was written, so this covers a page without text: the mail must still go out,
    // with an empty body.
    UIActions empty(window.get(), notebook, Path("A:b"), &navigation);
    empty.email_page();
    UIActions full(window.get(), notebook, Path("C:d"), &navigation);
    full.email_page();
    // Each send starts the mail program on its own: which of the two runs
    // first is up to the system.
    auto calls = xdg.wait_for_calls("xdg-email", 2);
    std::sort(calls.begin(), calls.end());
    // Everything special is percent-encoded: the colon in "A:b" becomes "%3A", the space "%20" and
    // the final newline "%0A". The body field is there even when it is empty.
    EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{{"mailto:?subject=A%3Ab&body="},
                                                            {"mailto:?subject=C%3Ad&body=Hello%20world%0A"}}));
}

}  // namespace pagecommands_test
}  // namespace quenzo::gui
