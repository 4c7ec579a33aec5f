// Version control in a main window: making a repository and saving a
// version from the dialogs, autosaving when the window opens and closes,
// and the versions browser (list order and selection, comment, changes,
// restoring a page, side-by-side comparison in an outside tool).

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/strings.h"
#include "gui/dialog_driver.h"
#include "gui/errordialog.h"
#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/messagedialogs.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "plugins/key_events.h"
#include "pluginframework/manager.h"
#include "plugins/versioncontrol/backends.h"
#include "plugins/versioncontrol/gui/versioncontrol_gui.h"
#include "plugins/versioncontrol/vcs_fixture.h"

namespace quenzo {
namespace {

using gui::testing::DialogDriver;
using gui::testing::find_shown;
using quenzo::testing::run_pending_events;
using Steps = std::deque<std::function<void()>>;

// The last argument includes hidden characters, so the whole buffer is compared.
std::string text_of(Gtk::TextView& view) {
    auto buffer = view.get_buffer();
    return buffer->get_text(buffer->begin(), buffer->end(), true);
}

TEST(VersionsTreeViewTest, ListsNewestNumberFirstAndSelectsFirstAndLastRows) {
    gui::VersionsTreeView view;
    // The numbers are chosen so that sorting as text shows: descending text order would give 9, 2,
    // 10, while by number it is 10, 9, 2.
    view.load_versions({{"2", "d2", "ann", "two"}, {"9", "d9", "bob", "nine"}, {"10", "d10", "ann", "ten"}});
    std::vector<std::string> order;
    for (int row = 0; row < 3; ++row) order.push_back(view.row_text(row, gui::VersionsTreeView::REV_COL));
    EXPECT_EQ(order, (std::vector<std::string>{"10", "9", "2"}));
    EXPECT_EQ(view.row_text(0, gui::VersionsTreeView::MSG_COL), "ten");

    EXPECT_TRUE(view.get_versions().empty());
    // Clears the selection first, since select() adds to what is selected in a list that allows
    // several rows. The numbers are row positions as shown, not revisions.
    auto select = [&](std::vector<int> rows) {
        view.get_selection()->unselect_all();
        for (int row : rows) view.get_selection()->select(Gtk::TreeModel::Path(std::to_string(row)));
    };
    select({1});
    EXPECT_EQ(view.get_versions(), (Versions{"9"}));
    // Of three rows, the first and the last in the list's order.
    select({2, 0, 1});
    // Rows 0, 1 and 2 hold 10, 9 and 2. The middle one is dropped, and the order in which the rows
    // were selected does not matter.
    EXPECT_EQ(view.get_versions(), (Versions{"10", "2"}));
}

TEST(VersionsTreeViewTest, ListsHashNamedVersionsNewestFirst) {
    gui::VersionsTreeView view;
    // Hash names say nothing about age, so the caller tells with `newest_first` which way the
    // records come, and the view keeps or turns that order.
    auto order = [&](const VersionRecords& records, bool newest_first) {
        view.load_versions(records, newest_first);
        std::vector<std::string> ids;
        for (int row = 0; row < int(records.size()); ++row)
            ids.push_back(view.row_text(row, gui::VersionsTreeView::REV_COL));
        return ids;
    };
    const VersionRecords records = {{"ff01", "", "", ""}, {"0a02", "", "", ""}, {"7c03", "", "", ""}};
    // Oldest first is turned round, newest first stays as given. Neither result is the order of
    // the names as text, so a sort by name would fail one of the checks.
    EXPECT_EQ(order(records, false), (std::vector<std::string>{"7c03", "0a02", "ff01"}));
    EXPECT_EQ(order(records, true), (std::vector<std::string>{"ff01", "0a02", "7c03"}));
}

// Runs the plugin against a real git repository in the notebook's folder. A test prepares the
// repository with a backend of its own, before the window opens, and then works through the
// window's extension. Both autosave preferences start switched off, so the versions counted are
// those the test asked for.
class VersionControlWindowTest : public quenzo::testing::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        // The skip leaves this function alone: TearDown() still runs, with no window and the
        // plugin not loaded, and a derived SetUp() has to ask IsSkipped() itself.
        if (!GITApplicationBackend::tryexec()) GTEST_SKIP() << "git is not installed";
        register_builtin_gui_plugins();
        PluginManager().load_plugin(VERSIONCONTROL_PLUGIN_KEY);
        preferences().set("autosave", Value(false));
        preferences().set("autosave_at_interval", Value(false));
        folder = std::make_shared<LocalFolder>(dir.str());
    }
    void TearDown() override {
        // Some tests close and release the window themselves, so it may be null here.
        if (window) window->destroy_window();
        MainWindowFixture::TearDown();
        PluginManager().remove_plugin(VERSIONCONTROL_PLUGIN_KEY);
    }

    static ConfigDict& preferences() { return PluginManager()[VERSIONCONTROL_PLUGIN_KEY].preferences(); }
    gui::VersionControlMainWindowExtension& extension() {
        return find_extension<gui::VersionControlMainWindowExtension>(*window);
    }
    // Null while the notebook has no repository. versions() uses the result unchecked, so it needs
    // a repository and an open window.
    VCSBackendPtr vcs() { return extension().notebook_extension().vcs(); }
    // The oldest version comes first: front() is the first one made and back() the latest.
    VersionRecords versions() { return vcs()->list_versions(); }

    // Goes past the plugin, so a repository can be there before a window looks for one.
    void make_repository() {
        GITApplicationBackend git(folder, folder);
        git.init_repo();
        git.commit_version("first version");
    }
    // Writes the page file and commits it as a version of its own.
    void commit_page(const std::string& name, const std::string& text, const std::string& message) {
        write_page(name, text);
        GITApplicationBackend git(folder, folder);
        git.commit_version(message);
    }

    std::shared_ptr<LocalFolder> folder;
};

TEST_F(VersionControlWindowTest, SavingWithoutRepositoryOffersOneAndThenSavesTheComment) {
    make_window();
    EXPECT_FALSE(vcs());
    EXPECT_FALSE(get_action(extension(), "show_versions").get_sensitive());
    // The commands sit in the window's menus, "Versions" greyed out.
    ASSERT_TRUE(extension().actiongroup());
    // Asserted before the next line uses the action, as a missing one would come back null.
    ASSERT_TRUE(extension().actiongroup()->get_action("save_version"));
    EXPECT_FALSE(extension().actiongroup()->get_action("show_versions")->get_sensitive());
    EXPECT_NE(std::string(window->uimanager->get_ui()).find("save_version"), std::string::npos);

    // Cancelling the choice changes nothing.
    DialogDriver cancel(Steps{[] { find_shown<gui::VersionControlInitDialog>()->response(Gtk::RESPONSE_CANCEL); }});
    // Stays in the dialog until the driver has answered it, so the folder can be checked right
    // after.
    extension().save_version();
    EXPECT_FALSE(exists(".git"));

    std::string details;
    bool stayed_open = false;
    // The steps answer the dialogs in the order they come: choose git, try a blank comment, then
    // give a real one. The third step finds a dialog because a comment of nothing but white space
    // is refused and leaves the save dialog open.
    DialogDriver driver(Steps{
        [] {
            auto* init = find_shown<gui::VersionControlInitDialog>();
            ASSERT_NE(init, nullptr);
            gui::gtk_combobox_set_active_text(init->combobox(), VCS::GIT());
            init->response_ok();
        },
        [&] {
            auto* save = find_shown<gui::SaveVersionDialog>();
            ASSERT_NE(save, nullptr);
            details = text_of(save->details_view());
            EXPECT_EQ(text_of(save->comment_view()), "Saved version from quenzo");
            save->comment_view().get_buffer()->set_text("  \n ");
            save->response_ok();
        },
        [&] {
            auto* save = find_shown<gui::SaveVersionDialog>();
            // Noted instead of asserted, so that a dialog that closed too early is reported by the
            // check after save_version() returns.
            stayed_open = save != nullptr;
            if (!save) return;
            save->comment_view().get_buffer()->set_text("  My own version \n");
            save->response_ok();
        }});
    extension().save_version();
    // True once the three steps have run, so no dialog was left out.
    EXPECT_TRUE(driver.done());
    EXPECT_TRUE(stayed_open);
    EXPECT_TRUE(exists(".git"));
    // The status shows the staged pages.
    EXPECT_NE(details.find("Home.txt"), std::string::npos) << details;
    ASSERT_TRUE(vcs());
    EXPECT_TRUE(get_action(extension(), "show_versions").get_sensitive());
    EXPECT_TRUE(extension().actiongroup()->get_action("show_versions")->get_sensitive());
    // The blank try made no version, just the one with a real comment.
    ASSERT_EQ(versions().size(), 1u);
    // The blanks around the comment are cut off, and the line end is the one git puts after a
    // message.
    EXPECT_EQ(versions().back().message, "My own version\n");
}

TEST_F(VersionControlWindowTest, AutosavesWhenTheWindowOpensAndWhenItCloses) {
    make_repository();
    // Gives the opening window something to commit; the preference in the next line is set before
    // the window exists, because the saving happens as it opens.
    write_page("A", "changed before opening\n");
    preferences().set("autosave", Value(true));
    make_window();
    // A commit starts at once on a worker thread.
    ASSERT_TRUE(extension().saver().last_commit());
    // The worker has to finish before the versions are counted: the first version and the
    // automatic one make two.
    extension().saver().wait_for_commit();
    EXPECT_EQ(versions().size(), 2u);

    // A window that only hides on close saves at every close.
    window->hideonclose = true;
    // The texts differ, so each close has a change to commit, and show() makes the window ready
    // for the next close. Two versions before and one for each of the two closes make four.
    for (const char* text : {"hidden once\n", "hidden twice\n"}) {
        write_page("C", text);
        window->close();
        EXPECT_FALSE(window->get_visible());
        window->show();
    }
    EXPECT_EQ(versions().size(), 4u);

    window->hideonclose = false;
    write_page("C", "changed before closing\n");
    // Kept before the window goes, since vcs() reaches the backend through the window's extension.
    VCSBackendPtr backend = vcs();
    window->destroy_window();
    window.reset();
    const VersionRecords after = backend->list_versions();
    // The four from before and one for the final close.
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(after.back().message, automatic_version_message() + "\n");
}

TEST_F(VersionControlWindowTest, FollowsChangesOfThePreferencesAndTheNotebookProperties) {
    make_repository();
    make_window();
    // SetUp() switched the interval preference off, so no timer starts with the window.
    EXPECT_FALSE(extension().saver().timer_running());
    preferences().set("autosave_at_interval", Value(true));
    EXPECT_TRUE(extension().saver().timer_running());
    ConfigDict& properties = extension().notebook_extension().properties();
    // The user allowed this notebook's own autosave settings before.
    extension().notebook_extension().confirm_own_autosave();
    properties.set("notebook_override", Value(true));
    // With the override on, the notebook's own value counts. It has not been set, so the timer
    // stops although the user's preference is still on.
    EXPECT_FALSE(extension().saver().timer_running());
    properties.set("notebook_autosave_at_interval", Value(true));
    EXPECT_TRUE(extension().saver().timer_running());
    // Hands the decision back to the user's preference, which the next line switches off, so the
    // timer has to stop for that reason.
    properties.set("notebook_override", Value(false));
    preferences().set("autosave_at_interval", Value(false));
    EXPECT_FALSE(extension().saver().timer_running());
    // Lets a commit that may still be running end before the window and the folder go.
    extension().saver().wait_for_commit();
}

// Presses the button of that response, as the user's click does.
void click(Gtk::Dialog& dialog, int response) {
    // Null when the dialog has no button for that response. The assertion then leaves this
    // function alone, and the caller goes on.
    auto* button = dynamic_cast<Gtk::Button*>(dialog.get_widget_for_response(response));
    ASSERT_NE(button, nullptr);
    // Goes through the button's own handlers, which a direct response() on the dialog would pass
    // by.
    button->clicked();
}

// Answers the first dialog of type T that shows, from the main loop (also
// the nested loop of a dialog's run), however late it comes; a dialog
// that never shows fails the test when the answerer goes.
template <class T>
class AnswerWhenShown {
public:
    // Wraps the answer as the single step of a driver. The object has to be alive when the dialog
    // comes, so it is made before the action that shows the dialog.
    explicit AnswerWhenShown(std::function<void(T&)> answer)
        : driver_({gui::testing::when_shown<T>(std::move(answer))}) {}
    // Checks at the end of the scope, so a test need not ask answered() itself unless it has to
    // wait for it.
    ~AnswerWhenShown() { EXPECT_TRUE(answered()) << "no dialog showed"; }
    bool answered() const { return driver_.done(); }

private:
    gui::testing::DialogDriver driver_;
};

// Turns the main loop until `done` holds, or a while has passed.
void iterate_until(const std::function<bool()>& done) {
    // Returns quietly when the thirty seconds are over, so callers have to check afterwards what
    // they waited for.
    quenzo::testing::run_main_loop_until(done, std::chrono::seconds(30));
}

// A notebook received together with its repository, whose configuration
// names programs that touch a file in `markers` when the tool runs them.
struct ReceivedRepository {
    // The tool's name as VCS knows it, matched with the test's parameter. `install` gets the
    // notebook's folder and the folder for the marks.
    std::string tool;
    std::function<void(const std::string& root, const std::string& markers)> install;
};

const std::vector<ReceivedRepository>& received_repositories() {
    // Made once and kept until the program ends, so iterators and pointers into it stay good.
    static const std::vector<ReceivedRepository> table = {
        {VCS::GIT(),
         [](const std::string& root, const std::string& markers) {
             for (const char* name : {"fsmonitor", "hooks/pre-commit"}) {
                 const std::string script = root + "/.git/" + name;
                 // The mark bears the script's own name, so a failing check tells which one ran:
                 // "hooks/pre-commit" leaves a file "pre-commit".
                 LocalFile(script).write("#!/bin/sh\ntouch '" + markers + "/" + LocalFile(script).basename() + "'\n");
                 // Git runs a hook just when it is executable, so without this the test would pass
                 // without proving anything.
                 std::filesystem::permissions(script, std::filesystem::perms::owner_all);
             }
             // The pre-commit hook is found by its place, but the file system monitor has to be
             // named in the configuration. Git asks it when it looks for changed files.
             Application(std::vector<std::string>{"git", "config", "core.fsmonitor", root + "/.git/fsmonitor"})
                 .run({}, FilePath(root));
         }},
        {VCS::HG(),
         [](const std::string& root, const std::string& markers) {
             // Mercurial takes hooks as shell commands in its configuration. "pre-" and a
             // command's name runs before that command, so adding, status, commit and log each
             // leave a mark of their own, such as "pre-log".
             std::string hooks = "[hooks]\n";
             for (const char* hook : {"pre-add", "pre-status", "pre-commit", "precommit", "pre-log"})
                 hooks += std::string(hook) + " = touch '" + markers + "/" + hook + "'\n";
             // The .hg folder has to exist by now, so the repository is made before this runs.
             LocalFile(root + "/.hg/hgrc").write(hooks);
         }},
    };
    return table;
}

// Runs once for each tool. The inherited SetUp() needs git in both cases, and the test itself asks
// for the tool of its parameter.
class ReceivedNotebookTest : public VersionControlWindowTest, public ::testing::WithParamInterface<std::string> {};

// The repository's programs stay off whatever the program does by itself,
// and the notebook's own lines that turn on autosaving wait for the user.
TEST_P(ReceivedNotebookTest, RunsNoRepositoryProgramAndSavesNoVersionUntilTheUserAllows) {
    if (!VCS::check_dependencies(GetParam())) GTEST_SKIP() << GetParam() << " is not installed";
    const auto& table = received_repositories();
    auto received = std::find_if(table.begin(), table.end(), [](const auto& row) { return row.tool == GetParam(); });
    // A tool without a row in the table stops here, before the iterator is used.
    ASSERT_NE(received, table.end());
    VCS::create(GetParam(), folder, folder)->init_repo();
    // Committed before the programs are installed, since this commit by the test would leave marks
    // as well.
    VCS::create(GetParam(), folder, folder)->commit_version("as received");
    // Outside the notebook, so that marks do not turn up as new files in the repository.
    testing::TempDir markers;
    received->install(dir.str(), markers.str());
    // Keeps the notebook's own lines and adds the section, with all autosaving turned on. The text
    // is kept to show later that the file was not rewritten.
    const std::string config = read("notebook.quenzo") +
                               "[VersionControlPlugin]\nnotebook_override=True\nnotebook_autosave=True\n"
                               "notebook_autosave_at_interval=True\nnotebook_autosave_interval=1\n";
    dir.write("notebook.quenzo", config);
    // The names of the programs that ran; an empty string means that none did.
    auto marked = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(markers.path()))
            names.push_back(entry.path().filename().string());
        return join(names, " ");
    };
    // Asks a backend of its own, because it is also called when no window is open.
    auto version_count = [&] { return VCS::create(GetParam(), folder, folder)->list_versions().size(); };

    // Opening asks; the user says no.
    std::string question;
    AnswerWhenShown<gui::QuestionDialog> declining([&](gui::QuestionDialog& ask) {
        question = ask.property_secondary_text().get_value();
        click(ask, Gtk::RESPONSE_NO);
    });
    make_window();
    // The question may come after make_window() has returned, so the loop is turned until it is
    // answered.
    iterate_until([&] { return declining.answered(); });
    // The question names the notebook, so the user can tell which one asks.
    EXPECT_NE(question.find("\"Demo\""), std::string::npos) << question;

    // A new page, typed and saved with the keys: the tool adds its file.
    window->open_page(Path("New"));
    // Keys go to the text's own window, as they would from the keyboard, and spell "hello". The
    // save key goes to the main window.
    auto& view = window->pageview()->textview();
    for (guint key : {GDK_KEY_h, GDK_KEY_e, GDK_KEY_l, GDK_KEY_l, GDK_KEY_o})
        quenzo::testing::send_key_press(view, view.get_window(Gtk::TEXT_WINDOW_TEXT), key);
    quenzo::testing::send_key_press(*window, window->get_window(), GDK_KEY_s, GDK_CONTROL_MASK);
    // Saving may finish after the key press has been handled, so wait for the file and then assert
    // that it came.
    iterate_until([&] { return exists("New.txt"); });
    ASSERT_TRUE(exists("New.txt"));
    EXPECT_NE(read("New.txt").find("hello"), std::string::npos);
    // After the refusal no commit has been started, and the timer is off in spite of the
    // notebook's line for it.
    EXPECT_FALSE(extension().saver().last_commit());
    EXPECT_FALSE(extension().saver().timer_running());
    // Closing saves nothing either.
    window->destroy_window();
    window.reset();
    // Still the one version "as received", although a changed page was saved and the window
    // closed.
    EXPECT_EQ(version_count(), 1u);
    EXPECT_EQ(marked(), "");
    // The answer is not written into the notebook's file, which travels with the notebook.
    EXPECT_EQ(read("notebook.quenzo"), config);

    // Opened again, it asks again; allowed, it saves at once, with the
    // repository's programs still off.
    AnswerWhenShown<gui::QuestionDialog> allowing([](gui::QuestionDialog& ask) { click(ask, Gtk::RESPONSE_YES); });
    make_window();
    iterate_until([&] { return allowing.answered(); });
    // Asserted before the wait, which would otherwise have no commit to wait for.
    ASSERT_TRUE(extension().saver().last_commit());
    extension().saver().wait_for_commit();
    EXPECT_TRUE(extension().saver().timer_running());
    // The version as received and the one saved now, which takes in the changes made since.
    EXPECT_EQ(version_count(), 2u);
    EXPECT_EQ(marked(), "");
    // The permission too stays out of the notebook's file.
    EXPECT_EQ(read("notebook.quenzo"), config);
}

// The environment variables of a scope, restored when it ends.
class ScopedEnvironment {
public:
    // Copies the value before unsetting, as the pointer from g_getenv() may not outlive the
    // change. A variable that was not set is noted as empty.
    void unset(const char* name) {
        const char* value = g_getenv(name);
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        g_unsetenv(name);
    }
    // Puts back the variables that had a value. The others need nothing, as they were unset before
    // and still are.
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_)
            if (value) g_setenv(name.c_str(), value->c_str(), TRUE);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A commit the tool refuses (here: no identity known to git) shows the
// tool's own message over the save dialog, which stays open for another
// try, and no version is made.
TEST_F(VersionControlWindowTest, SaveVersionShowsTheToolsMessageWhenTheCommitFails) {
    make_repository();
    // Keeps git from making up an identity from the login and host names. Set after
    // make_repository(), whose own commit has to succeed.
    Application(std::vector<std::string>{"git", "config", "user.useConfigOnly", "true"}).run({}, FilePath(dir.str()));
    // These variables would give git an identity in spite of the setting above. They come back
    // when the test's body ends.
    ScopedEnvironment environment;
    for (const char* name : {"GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL",
                             "EMAIL"})
        environment.unset(name);
    // Without a change there would be nothing to commit, and the refusal could have another
    // reason.
    write_page("A", "changed\n");
    make_window();

    std::string message, description;
    bool save_stayed_open = false;
    // The two answerers work nested: the click on OK leads to the failing commit, whose error
    // dialog shows while the save dialog still runs.
    AnswerWhenShown<gui::SaveVersionDialog> saving([](gui::SaveVersionDialog& save) {
        save.comment_view().get_buffer()->set_text("Before the trip");
        click(save, Gtk::RESPONSE_OK);
    });
    AnswerWhenShown<gui::ErrorDialog> error([&](gui::ErrorDialog& shown) {
        message = shown.property_text().get_value();
        description = shown.property_secondary_text().get_value();
        click(shown, Gtk::RESPONSE_CLOSE);
        // Put off until the main loop is idle, when the click on the close button has been
        // handled. The save dialog should then still be there, and cancelling it ends the command,
        // which would wait for ever otherwise.
        Glib::signal_idle().connect_once([&] {
            auto* save = find_shown<gui::SaveVersionDialog>();
            save_stayed_open = save != nullptr;
            if (save) click(*save, Gtk::RESPONSE_CANCEL);
        });
    });
    // The menu item's action.
    extension().actiongroup()->get_action("save_version")->activate();
    // activate() comes back after both dialogs are closed, so the texts can be read without
    // waiting.
    EXPECT_TRUE(error.answered());
    EXPECT_NE(message.find("git"), std::string::npos) << message;
    // Git's own words, so the cause reaches the user and not just the fact that it failed.
    EXPECT_NE(description.find("Please tell me who you are"), std::string::npos) << description;
    EXPECT_TRUE(save_stayed_open);
    // The first version alone; the failed try left none.
    EXPECT_EQ(versions().size(), 1u);
}

// The tool's name becomes the end of the test's name, so a failure shows which tool it was.
INSTANTIATE_TEST_SUITE_P(Tools, ReceivedNotebookTest, ::testing::Values(VCS::GIT(), VCS::HG()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// Opens the versions dialog on a history of three versions: the first, a change of page A and then
// one of page C. The window shows A, so the page mode has two versions to list and the notebook
// mode three.
class VersionsDialogTest : public VersionControlWindowTest {
protected:
    void SetUp() override {
        VersionControlWindowTest::SetUp();
        // The skip ended just the inherited SetUp(), so without this the lines below would run
        // without git.
        if (IsSkipped()) return;
        make_repository();
        commit_page("A", "Page A second\n", "second of A");
        commit_page("C", "Page C second\n", "second of C");
        // Opened after the commits, so that the dialog reads the finished history.
        make_window(Path("A"));
        extension().show_versions();
        dialog = extension().versions_dialog();
        ASSERT_NE(dialog, nullptr);
    }

    // Held for reading only. The extension answers null once the dialog is closed, so after a
    // response it has to be asked for the new one.
    gui::VersionsDialog* dialog = nullptr;
};

TEST_F(VersionsDialogTest, ShowsTheNotebookHistoryWithTheFirstRowsComment) {
    EXPECT_EQ(dialog->treeview().model()->children().size(), 3u);
    // The dialog selects a row by itself when it opens, so the comment and the changes button have
    // something to work on.
    EXPECT_EQ(dialog->treeview().get_selection()->count_selected_rows(), 1);
    const std::string first_message = dialog->treeview().row_text(0, gui::VersionsTreeView::MSG_COL);
    EXPECT_EQ(text_of(dialog->comment_view()), first_message);
    // Notebook mode: no restoring, no page controls.
    EXPECT_FALSE(dialog->restore_button().get_sensitive());
    EXPECT_TRUE(dialog->changes_button().get_sensitive());
    EXPECT_FALSE(dialog->annotated_button().get_sensitive());
    EXPECT_FALSE(dialog->page_entry().get_sensitive());
    // No file stands for the whole notebook; in page mode it is the page's own file.
    EXPECT_EQ(dialog->page_file(), nullptr);

    // Asking again brings the same dialog.
    extension().show_versions();
    EXPECT_EQ(extension().versions_dialog(), dialog);

    // Changes of the whole repository between the first and last rows.
    dialog->treeview().get_selection()->select_all();
    // Three rows are selected, and the two ends come back. The changes between them include those
    // of the version in the middle, so both A and C appear.
    EXPECT_EQ(dialog->treeview().get_versions().size(), 2u);
    dialog->changes_button().clicked();
    ASSERT_EQ(dialog->text_dialogs().size(), 1u);
    EXPECT_EQ(dialog->text_dialogs().back()->get_title(), "Changes");
    const std::string changes = dialog->text_dialogs().back()->text();
    EXPECT_NE(changes.find("Page A second"), std::string::npos) << changes;
    EXPECT_NE(changes.find("Page C second"), std::string::npos) << changes;

    // Nothing selected compares the working files with the last version.
    dialog->treeview().get_selection()->unselect_all();
    EXPECT_FALSE(dialog->changes_button().get_sensitive());
    // Called directly, because the button is off when nothing is selected.
    dialog->show_changes();
    EXPECT_EQ(dialog->text_dialogs().back()->text(), "=== No Changes\n");

    // The sort and the split are kept in the notebook's state.
    dialog->treeview().model()->set_sort_column(gui::VersionsTreeView::DATE_COL, Gtk::SORT_ASCENDING);
    // Closing writes the state, so it is read after this response.
    dialog->response(Gtk::RESPONSE_OK);
    const auto state = notebook->state().section("VersionsDialog");
    EXPECT_EQ(state->get("sortcol").as_int(), gui::VersionsTreeView::DATE_COL);
    // Zero is GTK's value for ascending order.
    EXPECT_EQ(state->get("sortorder").as_int(), 0);
    // Just the type is checked, as the position depends on the layout of the window.
    EXPECT_TRUE(state->get("vpanepos").is_int());
    EXPECT_EQ(extension().versions_dialog(), nullptr);
}

// The list goes newest first. One selected version shows the changes since
// it, up to the working files, not its own; two show the changes from the
// older to the newer, whatever the list is sorted by.
TEST_F(VersionsDialogTest, ChangesSinceOneVersionOrBetweenTwoReadForwardInTime) {
    gui::VersionsTreeView& list = dialog->treeview();
    std::vector<std::string> messages;
    // Git's message ends with a line break, which is stripped for the comparison.
    for (int row = 0; row < 3; ++row) messages.push_back(strip(list.row_text(row, gui::VersionsTreeView::MSG_COL)));
    EXPECT_EQ(messages, (std::vector<std::string>{"second of C", "second of A", "first version"}));

    auto select = [&](std::vector<int> rows) {
        list.get_selection()->unselect_all();
        for (int row : rows) list.get_selection()->select(Gtk::TreeModel::Path(std::to_string(row)));
    };
    // back() is the dialog just opened; the earlier ones stay in the list.
    auto changes = [&] {
        dialog->changes_button().clicked();
        return dialog->text_dialogs().back()->text();
    };
    select({1});  // "second of A"
    const std::string since = changes();
    // C was changed after the selected version, so its new line shows with a plus. The change of A
    // belongs to the selected version itself and must not show.
    EXPECT_NE(since.find("\n+Page C second"), std::string::npos) << since;
    EXPECT_EQ(since.find("Page A second"), std::string::npos) << since;

    // Oldest first now: "first version", "second of A", "second of C".
    list.model()->set_sort_column(gui::VersionsTreeView::REV_SORT_COL, Gtk::SORT_ASCENDING);
    ASSERT_EQ(strip(list.row_text(0, gui::VersionsTreeView::MSG_COL)), "first version");
    // Now the older version comes first in the list and so in the selection, the reverse of the
    // usual order. The line of A must still read as added: a minus would mean that the two were
    // compared backwards.
    select({0, 1});
    const std::string between = changes();
    EXPECT_NE(between.find("\n+Page A second"), std::string::npos) << between;
    EXPECT_EQ(between.find("\n-Page A second"), std::string::npos) << between;
    EXPECT_EQ(between.find("Page C second"), std::string::npos) << between;
}

TEST_F(VersionsDialogTest, RestoresAnOlderVersionOfThePageShownInTheWindow) {
    dialog->page_radio().set_active(true);
    EXPECT_TRUE(dialog->page_entry().get_sensitive());
    ASSERT_NE(dialog->page_file(), nullptr);
    // The page's own history.
    ASSERT_EQ(dialog->treeview().model()->children().size(), 2u);
    // Page C's version is left out of the list; A has the first version and its own change.
    dialog->annotated_button().clicked();
    ASSERT_FALSE(dialog->text_dialogs().empty());
    EXPECT_EQ(dialog->text_dialogs().back()->get_title(), "Annotated Page Source");
    EXPECT_NE(dialog->text_dialogs().back()->text().find("Page A second"), std::string::npos);

    // Select the older of the two versions.
    const VersionRecords history = vcs()->list_versions(dialog->page_file());
    // list_versions() gives the oldest first while the view shows the newest first, so the row is
    // looked up by its revision and not by its place.
    const std::string older = history.front().revision;
    dialog->treeview().get_selection()->unselect_all();
    for (int i = 0; i < 2; ++i)
        if (dialog->treeview().row_text(i, gui::VersionsTreeView::REV_COL) == older)
            dialog->treeview().get_selection()->select(Gtk::TreeModel::Path(std::to_string(i)));
    EXPECT_TRUE(dialog->restore_button().get_sensitive());

    std::string explanation;
    // Set up before the click, since the button's handler stays in the question until it is
    // answered.
    DialogDriver driver(Steps{[&] {
        auto* ask = find_shown<gui::QuestionDialog>();
        ASSERT_NE(ask, nullptr);
        explanation = ask->property_secondary_text().get_value();
        ask->answer_yes();
    }});
    dialog->restore_button().clicked();
    EXPECT_NE(explanation.find("Do you want to restore page: A\nto saved version: " + older), std::string::npos)
        << explanation;
    // The line break matters: "Page A second" does not contain "Page A" followed by a line end, so
    // this matches the restored text alone.
    EXPECT_NE(read("A.txt").find("Page A\n"), std::string::npos);
    // Lets the window take in the changed file before its buffer is read.
    run_pending_events();
    auto buffer = window->pageview()->textbuffer();
    EXPECT_NE(std::string(buffer->get_text(buffer->begin(), buffer->end(), true)).find("Page A"), std::string::npos);
    EXPECT_EQ(std::string(buffer->get_text(buffer->begin(), buffer->end(), true)).find("second"), std::string::npos);
}

// The repository went away since the list was read: restoring shows the
// tool's message and leaves the page as it is.
TEST_F(VersionsDialogTest, RestoringShowsTheToolsMessageWhenItFails) {
    dialog->page_radio().set_active(true);
    dialog->treeview().get_selection()->unselect_all();
    // Row 1 is the older of the page's two versions, as the list goes newest first.
    dialog->treeview().get_selection()->select(Gtk::TreeModel::Path("1"));
    // Moved after the dialog has its list, so the rows are still there to pick but the tool fails
    // when asked to restore.
    std::filesystem::rename(dir.path() / ".git", dir.path() / "moved.git");
    std::string description;
    // The question comes first and is accepted; the error follows from the failing restore.
    AnswerWhenShown<gui::QuestionDialog> asking([](gui::QuestionDialog& ask) { click(ask, Gtk::RESPONSE_YES); });
    AnswerWhenShown<gui::ErrorDialog> error([&](gui::ErrorDialog& shown) {
        description = shown.property_secondary_text().get_value();
        click(shown, Gtk::RESPONSE_CLOSE);
    });
    dialog->restore_button().clicked();
    EXPECT_NE(description.find("not a git repository"), std::string::npos) << description;
    // A failed restore must not leave the page empty or half written.
    EXPECT_NE(read("A.txt").find("Page A second"), std::string::npos);
}

TEST_F(VersionsDialogTest, ComparesSideBySideWithTheCurrentCopyFirst) {
    // A compare tool that writes down what it was given.
    const std::string out = dir.str() + "/compared.txt";
    const std::string tool = dir.str() + "/compare.sh";
    // Writes the name and the content of each file in the order given. The result goes to a
    // ".part" file and is renamed at the end, so whoever waits for the final name finds it
    // complete.
    dir.write("compare.sh", "#!/bin/sh\nfor f in \"$@\"; do basename \"$f\"; cat \"$f\"; done > '" + out + ".part'\nmv '" +
                                out + ".part' '" + out + "'\n");
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    const char* data_home = g_getenv("XDG_DATA_HOME");
    // A null pointer could not be made into a path.
    ASSERT_NE(data_home, nullptr);
    const std::filesystem::path helpers = std::filesystem::path(data_home) / "quenzo/helpers/compare_files";
    std::filesystem::create_directories(helpers);
    {
        // The inner scope closes the stream, so the entry is on disk before the dialog looks for
        // it. "%F" hands over the files together in one run.
        std::ofstream entry(helpers / "fake.desktop");
        entry << "[Desktop Entry]\nType=Application\nName=Fake compare\nExec=" << tool << " %F\n";
    }
    dialog->response(Gtk::RESPONSE_OK);
    // Opened again now that the entry exists, and the pointer is renewed, as the old dialog is
    // closed.
    extension().show_versions();
    dialog = extension().versions_dialog();
    ASSERT_NE(dialog->compare_tool(), nullptr);
    dialog->page_radio().set_active(true);
    // The page's list came anew, with nothing selected.
    EXPECT_FALSE(dialog->side_by_side_button().get_sensitive());

    dialog->treeview().get_selection()->unselect_all();
    const std::string older = vcs()->list_versions(dialog->page_file()).front().revision;
    for (int i = 0; i < 2; ++i)
        if (dialog->treeview().row_text(i, gui::VersionsTreeView::REV_COL) == older)
            dialog->treeview().get_selection()->select(Gtk::TreeModel::Path(std::to_string(i)));
    // One version is enough here, as the page's current copy is the other side.
    EXPECT_TRUE(dialog->side_by_side_button().get_sensitive());
    dialog->side_by_side_button().clicked();
    // The tool runs as a program of its own, so its result may come after the click has returned.
    iterate_until([&] { return std::filesystem::exists(out); });
    const std::string compared = dir.read("compared.txt");
    const std::size_t current = compared.find("A.txt--CURRENT");
    const std::size_t old = compared.find("A.txt--REV" + older);
    ASSERT_NE(current, std::string::npos) << compared;
    ASSERT_NE(old, std::string::npos) << compared;
    // The names carry "--CURRENT" and "--REV" with the revision, so their places in the output
    // show which file came first.
    EXPECT_LT(current, old);
    // Searching from each name on ties the text to its file: the second text after the current
    // copy, the first text after the old one.
    EXPECT_NE(compared.find("Page A second", current), std::string::npos);
    EXPECT_NE(compared.find("Page A\n", old), std::string::npos);
    // Keeps later tests from finding this compare tool.
    std::filesystem::remove(helpers / "fake.desktop");
}

}  // namespace
}  // namespace quenzo
