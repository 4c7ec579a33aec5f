/*
 * Drives a real main window over a notebook on disk and checks what the user would notice: the
 * page shown, the title, menus, dialogs, log lines and the files left behind. The fixture supplies
 * the notebook and window; the tests act through actions, accelerators, hand-built toolkit events
 * or direct calls, then compare window state with file contents. Saving needs care: a dialog
 * appears while the triggering call is still running, so a DialogDriver with the answers has to
 * exist before that call. Several tests destroy the window and make it again to see what was
 * remembered. Some effects arrive only with pending events, which is why events are flushed before
 * certain checks.
 */
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "base/log.h"
#include "base/process.h"
#include "config/basedirs.h"
#include "config/manager.h"
#include "gui/actions.h"
#include "gui/dialog_driver.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/mainwindow/mainwindowfactory.h"
#include "gui/mainwindow/openpagedialog.h"
#include "gui/mainwindow/pagedialogs.h"
#include "gui/mainwindow/pagewindow.h"
#include "gui/mainwindow/uiactions.h"
#include "gui/pageview/savepageerrordialog.h"
#include "gui/pageview/savepagehandler.h"
#include "notebook/notebook_fixtures.h"
#include "plugins/key_events.h"
#include "pluginframework/manager.h"

namespace quenzo::gui {
namespace {

// A plugin with a command in the tools menu of main windows, and a part that
// belongs to the notebook's main view only.
class ThingWindowExtension : public MainWindowExtension {
    QUENZO_ACTIONS(ThingWindowExtension)
public:
    using MainWindowExtension::MainWindowExtension;
    void do_thing() {}
};

// The table is built on the first call and shared by all instances. The "tools" hint decides where
// the command lands: the plugin test finds it at /menubar/tools_menu/plugin_items/do_thing, the
// last part being the action name given here.
const ActionTable& ThingWindowExtension::class_action_table() {
    static const ActionTable table("ThingWindowExtension",
                                   {action("do_thing", &ThingWindowExtension::do_thing,
                                           {.label = "_Thing", .icon = "go-home", .menuhints = "tools"})});
    return table;
}

// Empty on purpose: the plugin test only asks whether an instance of this type is attached to a
// given page view.
class ThingViewExtension : public NotebookViewExtension {
public:
    using NotebookViewExtension::NotebookViewExtension;
};

// Adds the test plugin to the built-in registry. The static flag turns every later call in the
// same process into a no-op, so the descriptor is added once however often a test body runs.
void register_thing_plugin() {
    static bool done = false;
    if (done) return;
    done = true;
    PluginDescriptor d;
    // This key is the name that load_plugin and remove_plugin are given in the plugin test; change
    // them together.
    d.key = "mainwindowtestthing";
    d.config_key = "ThingPlugin";
    d.info = {"Thing", "A plugin for tests", "Tester", ""};
    d.extension_classes = {ExtensionClass::of<ThingWindowExtension>(), ExtensionClass::of<ThingViewExtension>()};
    PluginRegistry::builtin().add(d);
}

// A side-pane tab with something to focus.
class PaneEntry : public Gtk::Entry, public WindowSidePaneWidget {
public:
    // The title member is inherited, so it is assigned in the body; an initializer list could not
    // name it.
    PaneEntry() { title = "_Index"; }
};

// Runs the events already pending, so that work queued by the toolkit has happened before the next
// check.
void flush_events() { quenzo::testing::run_pending_events(); }

// Cancel on the dialog shown (the save-error dialog keeps the edits).
void cancel_shown_dialog() {
    auto* dialog = testing::find_shown<Gtk::Dialog>();
    // A fatal assertion in a helper returns from the helper only. The test itself goes on, with
    // the failure recorded and no answer sent to a dialog.
    ASSERT_NE(dialog, nullptr);
    dialog->response(Gtk::RESPONSE_CANCEL);
}

// Adds the page A:B to the base fixture's notebook, so that there is a parent with a child to
// navigate, move and delete, and offers two ways to send keys: press for accelerators alone,
// type_key for the whole path of a key event.
class MainWindowTest : public quenzo::testing::MainWindowFixture {
protected:
    void SetUp() override {
        // The base part is set up first because write_page, called next, relies on what the base
        // fixture prepares.
        MainWindowFixture::SetUp();
        write_page("A:B", "Page A:B\n");
    }

    // Asks the window's accelerator groups directly and returns whether one of them handled the
    // key. No key event is sent, so the focused widget plays no part, unlike with type_key.
    bool press(guint key, GdkModifierType mods) {
        return gtk_accel_groups_activate(G_OBJECT(window->gobj()), key, mods);
    }

    // A key typed into the window, as the keyboard sends it.
    void type_key(guint keyval, guint state = 0) {
        // The event goes to the window, which passes it on to the focused widget. Tests that type
        // text therefore call grab_focus on the text view first.
        quenzo::testing::send_key_press(*window, window->get_window(), keyval, state);
        flush_events();
    }

    // Ctrl+S, with the save-error dialog that must show answered by
    // `answer`: the dialog's text and secondary text.
    std::pair<std::string, std::string> save_with_error_dialog(
        const std::function<void(SavePageErrorDialog&)>& answer) {
        // Both strings are filled by the driver's step while type_key is still running, so they
        // are ready when it returns. If no dialog shows, they stay empty and the caller's
        // comparison fails as well.
        std::string told, why;
        testing::DialogDriver driver({[&] {
            auto* dialog = testing::find_shown<SavePageErrorDialog>();
            ASSERT_NE(dialog, nullptr);
            // The texts are copied before the answer is given, since answering may close the
            // dialog.
            told = dialog->property_text().get_value();
            why = dialog->property_secondary_text().get_value();
            answer(*dialog);
        }});
        type_key(GDK_KEY_s, GDK_CONTROL_MASK);
        return {told, why};
    }
};

TEST_F(MainWindowTest, TitleNamesPageAndNotebookAndMarksReadOnlyPages) {
    make_window();
    EXPECT_EQ(shown(), "Home");
    EXPECT_EQ(window->get_title(), "Home - Demo");
    window->open_page(Path("A:B"));
    EXPECT_EQ(window->get_title(), "A:B - Demo");

    // The flag is set on the page object, behind the window's back, so the title is refreshed by
    // hand before it is compared.
    window->page()->set_readonly(true);
    window->update_window_title();
    EXPECT_EQ(window->get_title(), "A:B - Demo [readonly]");
    // A read-only page cannot be made editable from the window.
    window->set_toggle_editable_state(true);
    EXPECT_FALSE(get_toggle_action(*window, "toggle_editable").get_sensitive());
}

TEST_F(MainWindowTest, BackAndForwardWalkTheHistoryWithAltArrows) {
    make_window();
    window->open_page(Path("A"));
    window->open_page(Path("C"));
    // The history is now Home, A, C with C as the current entry: there is somewhere to go back to
    // and nothing ahead.
    EXPECT_TRUE(get_action(*window, "open_page_back").get_sensitive());
    EXPECT_FALSE(get_action(*window, "open_page_forward").get_sensitive());

    EXPECT_TRUE(press(GDK_KEY_Left, GDK_MOD1_MASK));
    EXPECT_EQ(shown(), "A");
    EXPECT_EQ(window->get_title(), "A - Demo");
    EXPECT_TRUE(get_action(*window, "open_page_forward").get_sensitive());
    // The second accelerator of Back.
    EXPECT_TRUE(press(GDK_KEY_Back, GdkModifierType(0)));
    // Two steps back from C reach the first entry, so Back must now be greyed out.
    EXPECT_EQ(shown(), "Home");
    EXPECT_FALSE(get_action(*window, "open_page_back").get_sensitive());

    EXPECT_TRUE(press(GDK_KEY_Right, GDK_MOD1_MASK));
    EXPECT_EQ(shown(), "A");
    // Going back and forth adds no entries.
    EXPECT_EQ(window->history().get_history().size(), 3u);
}

TEST_F(MainWindowTest, MouseButtonsGoBackAndForwardWhileThatStepExists) {
    make_window();
    window->open_page(Path("A"));
    // Hands a button press straight to the window's event handling, with no pointer and no main
    // loop involved. The event is zeroed first, and just the type, the window and the button are
    // filled in.
    auto click = [this](guint button) {
        GdkEventButton event{};
        event.type = GDK_BUTTON_PRESS;
        event.window = window->get_window()->gobj();
        event.button = button;
        return window->event(reinterpret_cast<GdkEvent*>(&event));
    };
    // With the default preferences button 8 goes back and button 9 goes forward.
    click(8);
    EXPECT_EQ(shown(), "Home");
    click(8);  // the first entry: nothing to go back to
    EXPECT_EQ(shown(), "Home");
    click(9);
    EXPECT_EQ(shown(), "A");
    // Button 9 now means back, so the same click that opened A a moment ago leads from A to Home.
    // The change reaches a window that already exists, which shows that the preference is not
    // fixed when the window is made.
    window->preferences->set("mouse_nav_button_back", 9);
    click(9);
    EXPECT_EQ(shown(), "Home");
}

TEST_F(MainWindowTest, ParentChildAndHomeFollowTheTree) {
    make_window(Path("A:B"));
    EXPECT_TRUE(get_action(*window, "open_page_parent").get_sensitive());
    window->open_page_parent();
    EXPECT_EQ(shown(), "A");
    EXPECT_TRUE(get_action(*window, "open_page_child").get_sensitive());
    window->open_page_home();
    EXPECT_EQ(shown(), "Home");
    // Home is a top-level page and has no parent, so the command must be disabled there.
    EXPECT_FALSE(get_action(*window, "open_page_parent").get_sensitive());
    window->open_page(Path("A"));
    // The history proposes the child that was visited.
    window->open_page_child();
    EXPECT_EQ(shown(), "A:B");
}

TEST_F(MainWindowTest, RememberedPageOpensAgainAndOneThatCannotFallsBackToHome) {
    make_window();
    window->open_page(Path("C"));
    // Destroying the window is what gets the state written; the history and window sections are
    // looked for in the file right after it.
    ASSERT_TRUE(window->destroy_window());
    window.reset();
    EXPECT_NE(read(".quenzo/state.conf").find("[History]"), std::string::npos);
    EXPECT_NE(read(".quenzo/state.conf").find("[MainWindow]"), std::string::npos);

    make_window();
    EXPECT_EQ(shown(), "C");
    // Home and C, as before closing: opening the remembered page again must not add a second entry
    // for C.
    EXPECT_EQ(window->history().get_history().size(), 2u);
    ASSERT_TRUE(window->destroy_window());
    window.reset();
    // The notebook object goes as well as the window, so nothing it held in memory about page C
    // carries over to the next opening.
    notebook.reset();

    // A file that is no page now takes the remembered page's place.
    dir.write("C.txt", "plain text, not a page\n");
    make_window();
    EXPECT_EQ(shown(), "Home");
}

TEST_F(MainWindowTest, DeletedPageGoesBackAndMovedPageIsFollowed) {
    make_window();
    window->open_page(Path("A:B"));
    // Moving A takes its child along: the window showed A:B and must now show X:B without being
    // told to open anything.
    notebook->move_page(Path("A"), Path("X"));
    EXPECT_EQ(shown(), "X:B");
    // Counted after the move and before the deletion. Deleting X also removes the shown child X:B,
    // which sends the window back to Home, yet the number of history entries has to stay the same.
    auto entries = window->history().get_history().size();

    notebook->delete_page(Path("X"));
    EXPECT_EQ(shown(), "Home");
    EXPECT_EQ(window->history().get_history().size(), entries);
}

TEST_F(MainWindowTest, EditableToggleDisablesCommandsThatChangeThePageAndIsRemembered) {
    make_window();
    auto group = get_gtk_actiongroup(*window->pageview());
    // Ends up as the last action in the page view's group whose read-only flag is false, which is
    // one that must go grey when editing is off. It stays null if the group has no such action,
    // and the check below is then skipped.
    auto* undo_like = static_cast<Gtk::Action*>(nullptr);
    for (const auto& gtk_action : group->get_actions())
        if (gtk_action_readonly_flag(gtk_action) == false) undo_like = gtk_action.operator->();
    get_toggle_action(*window, "toggle_editable").call(false);
    EXPECT_TRUE(window->uistate->get("readonly").as_bool());
    if (undo_like) {
        EXPECT_FALSE(undo_like->get_sensitive());
    }
    // Navigation does not change the page, so it remains available while editing is off.
    EXPECT_TRUE(get_action(*window, "open_page_home").get_sensitive());
    ASSERT_TRUE(window->destroy_window());
    window.reset();

    make_window();
    EXPECT_FALSE(get_toggle_action(*window, "toggle_editable").get_active());
}

TEST_F(MainWindowTest, MenusHoldPlaceholdersAndCommands) {
    make_window();
    for (const char* path : {"/menubar/file_menu/quit", "/menubar/file_menu/close", "/menubar/go_menu/open_page_back",
                             "/menubar/tools_menu/check_and_update_index", "/menubar/file_menu/open_new_window"})
        EXPECT_NE(window->uimanager->get_widget(path), nullptr) << path;
    // Placeholders and popups are searched for by name in the merged UI description, whereas the
    // commands above are looked up as real widgets by their menu path.
    std::string ui = window->uimanager->get_ui();
    for (const char* name : {"notebook_plugin_items", "page_plugin_items", "plugin_items", "custom_tools",
                             "page_edit_popup", "page_root_popup", "page_access_popup", "text_popup", "page_popup"})
        EXPECT_NE(ui.find(std::string("name=\"") + name + "\""), std::string::npos) << name;
}

TEST_F(MainWindowTest, JumpDialogKeepsOpenOnEmptyEntryAndOpensTheEnteredPage) {
    make_window();
    std::optional<Path> jumped;
    OpenPageDialog dialog(window.get(), Path("Home"), [&](const Path& path) { jumped = path; });
    // The steps answer the dialog one after the other. The first presses OK with nothing entered;
    // that the second finds the dialog still visible shows that an empty entry does not close it.
    testing::DialogDriver driver({
        [&] { dialog.response_ok(); },
        [&] {
            EXPECT_TRUE(dialog.get_visible());
            // The leading colon makes the name start at the top of the notebook, so the result is
            // A:B although the dialog was opened with Home as its reference page.
            dialog.set_input("page", ":A:B");
            dialog.response_ok();
        },
    });
    dialog.run();
    ASSERT_TRUE(jumped);
    EXPECT_EQ(jumped->name(), "A:B");
}

TEST_F(MainWindowTest, PageWindowShowsItsPageAndClosesWhenThePageMoves) {
    make_window();
    window->uiactions().open_new_window(Path("C"), std::nullopt);
    auto windows = PageWindow::page_windows();
    ASSERT_EQ(windows.size(), 1u);
    PageWindow& page_window = *windows.front();
    EXPECT_TRUE(page_window.get_visible());
    EXPECT_EQ(page_window.get_title(), "C");
    EXPECT_EQ(page_window.page()->name(), "C");
    // The page window has no navigation of its own; it uses the main window's, which is why links
    // followed in it open over there.
    EXPECT_EQ(&page_window.navigation(), &window->navigation());

    notebook->move_page(Path("C"), Path("D"));
    EXPECT_FALSE(page_window.get_visible());
    // The window is hidden as soon as its page moves but leaves the list of page windows only once
    // pending events have run.
    flush_events();
    EXPECT_TRUE(PageWindow::page_windows().empty());
}

TEST_F(MainWindowTest, QuitClosesEveryWindow) {
    make_window();
    window->uiactions().open_new_window(Path("C"), std::nullopt);
    get_action(window->uiactions(), "quit").call();
    EXPECT_FALSE(window->get_visible());
    // By now a page window may have left the list or still be in it, hidden. Both are fine, as
    // only the listed ones are checked.
    for (PageWindow* page_window : PageWindow::page_windows()) EXPECT_FALSE(page_window->get_visible());
}

TEST_F(MainWindowTest, CloseWithHideOnCloseOnlyHidesAndKeepsThePage) {
    make_window();
    window->open_page(Path("A"));
    int closed = 0;
    window->signal_close().connect([&] { ++closed; });
    window->hideonclose = true;
    get_action(*window, "close").call();
    EXPECT_FALSE(window->get_visible());
    // The close signal is emitted even though the window is merely hidden, and just once for one
    // close.
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(shown(), "A");
    window->present();
    EXPECT_TRUE(window->get_visible());
}

TEST_F(MainWindowTest, HidingOnCloseSavesThePageFirst) {
    // The hidden window may never come back (the program quits from the
    // tray icon), so what was typed must be on disk once it hides.
    make_window();
    window->hideonclose = true;
    // The cursor of a freshly opened page stands at the start of the text, so the buffer begins
    // "typed Home", the string looked for in the file below.
    window->pageview()->textbuffer()->insert_at_cursor("typed ");
    ASSERT_TRUE(window->page()->modified());
    get_action(*window, "close").call();
    EXPECT_FALSE(window->get_visible());
    EXPECT_FALSE(window->page()->modified());
    EXPECT_NE(read("Home.txt").find("typed Home"), std::string::npos) << read("Home.txt");

    // A page that cannot be saved keeps the window, as a real close does.
    window->present();
    window->pageview()->textbuffer()->insert_at_cursor("more ");
    std::filesystem::remove(at("Home.txt"));
    // A folder with the page file's name makes the write fail whatever permissions the test runs
    // with, which a read-only mode would not do for a privileged user.
    std::filesystem::create_directories(at("Home.txt"));
    testing::DialogDriver driver({cancel_shown_dialog});
    get_action(*window, "close").call();
    EXPECT_TRUE(window->get_visible());
    EXPECT_TRUE(window->page()->modified());
    // Frees the name again, so that the page, still modified, is no longer blocked from being
    // saved.
    std::filesystem::remove(at("Home.txt"));
}

TEST_F(MainWindowTest, AnEndingSessionSavesWhatCanBeSavedWithoutAsking) {
    make_window();
    window->pageview()->textbuffer()->insert_at_cursor("typed ");
    // Called on the class and not on a window: it has to find the open windows and their pages by
    // itself.
    WindowBaseMixin::save_all_pages_unattended();
    EXPECT_FALSE(window->page()->modified());
    EXPECT_NE(read("Home.txt").find("typed Home"), std::string::npos) << read("Home.txt");

    // A page that cannot be saved is logged, and no dialog waits for an answer.
    window->pageview()->textbuffer()->insert_at_cursor("more ");
    std::filesystem::remove(at("Home.txt"));
    std::filesystem::create_directories(at("Home.txt"));
    LogCapture log;
    // There is deliberately no DialogDriver here. If this call did open a dialog, nobody would
    // answer it.
    WindowBaseMixin::save_all_pages_unattended();
    EXPECT_TRUE(window->page()->modified());
    EXPECT_TRUE(log.contains("Could not save page Home"));
    std::filesystem::remove(at("Home.txt"));
}

TEST_F(MainWindowTest, EmptyingAPageNeverDeletesTextAnotherProgramWrote) {
    // Ctrl+A, Delete, and another program writes the page's file before
    // Ctrl+S: the save is refused as for any other edit, with the dialog,
    // and the file keeps that program's text.
    make_window(Path("A"));
    window->pageview()->textview().grab_focus();
    flush_events();
    type_key(GDK_KEY_a, GDK_CONTROL_MASK);
    type_key(GDK_KEY_Delete);
    // Makes sure the keys really emptied the buffer; otherwise the save below would test an
    // ordinary edit.
    ASSERT_EQ(window->pageview()->textbuffer()->get_text(), "");
    write_page("A", "Written by another program\n");
    // Moves the modification time five seconds ahead, so that it differs from the one seen at
    // loading even where the file system keeps coarse times.
    std::filesystem::last_write_time(at("A.txt"),
                                     std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));

    const auto [told, why] =
        save_with_error_dialog([](SavePageErrorDialog& dialog) { dialog.cancel_button().clicked(); });
    EXPECT_EQ(told, "Could not save page: A");
    ASSERT_TRUE(std::filesystem::exists(at("A.txt")));
    EXPECT_NE(read("A.txt").find("Written by another program"), std::string::npos) << read("A.txt");
    EXPECT_TRUE(window->page()->modified());
}

// Type, Ctrl+S; another program writes the page's file and leaves the
// modification time as it was (a file system with one-second times within
// that second, or "cp -p", "touch -r"); type more, Ctrl+S: the save is
// refused with the dialog, and the other program's text stays on disk.
TEST_F(MainWindowTest, ASaveAfterAnotherProgramsWriteThatKeptTheTimeShowsTheDialog) {
    struct Case {
        const char* page;
        bool same_size;
    };
    // For page A the foreign text has the same length, so time and size both match the last save
    // and only the content differs. For page C a line is added, so the size differs while the time
    // does not.
    const Case cases[] = {{"A", true}, {"C", false}};
    make_window(Path("Home"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        ASSERT_TRUE(window->open_page(Path(c.page)));
        flush_events();
        window->pageview()->textview().grab_focus();
        flush_events();
        // The x lands before the page's first word, which gives the "xPage" that both the saved
        // file and the replacement below depend on.
        type_key(GDK_KEY_x);
        type_key(GDK_KEY_s, GDK_CONTROL_MASK);
        const std::string file = at(std::string(c.page) + ".txt");
        const std::string saved = read(std::string(c.page) + ".txt");
        ASSERT_NE(saved.find("xPage"), std::string::npos) << saved;
        // Taken after the window's own save, so this is the time the window has reason to expect
        // on the file.
        const auto kept_time = std::filesystem::last_write_time(file);

        std::string theirs = saved;
        if (c.same_size)
            theirs.replace(theirs.find("xPage"), 5, "THEIR");
        else
            theirs += "Their line\n";
        // The unnamed stream is closed at the end of this statement. That matters for the order:
        // the write is complete before the old time is put back, and no later flush can move it
        // again.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << theirs;
        std::filesystem::last_write_time(file, kept_time);

        // The cursor still stands behind the x, so the unsaved buffer now contains "xy".
        type_key(GDK_KEY_y);
        const auto [told, why] =
            save_with_error_dialog([](SavePageErrorDialog& dialog) { dialog.discard_button().clicked(); });
        EXPECT_EQ(told, std::string("Could not save page: ") + c.page);
        EXPECT_NE(why.find("File changed on disk"), std::string::npos) << why;
        EXPECT_EQ(read(std::string(c.page) + ".txt"), theirs);
        // Discarding the edits shows the other program's text.
        const std::string shown_text = window->pageview()->textbuffer()->get_text();
        // The test looks for "xy" and not for "x", because in the case of page C the other
        // program's text still holds the saved "xPage".
        EXPECT_EQ(shown_text.find("xy"), std::string::npos) << shown_text;
        EXPECT_FALSE(window->page()->modified());
    }
}

TEST_F(MainWindowTest, ASaveThroughALinkedFolderIsRefusedAndKeepsTheEdits) {
    // A received notebook holds "Ext", a link to a folder outside it: the
    // page Ext:Inner is the outside file. Typing and Ctrl+S must not write
    // there; the user is told, and the edits stay in the window.
    const std::filesystem::path outside = dir.path().parent_path() / (dir.path().filename().string() + "-outside");
    std::filesystem::create_directories(outside);
    const std::string original = "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\nNot the notebook's\n";
    std::ofstream(outside / "Inner.txt") << original;
    std::filesystem::create_directory_symlink(outside, at("Ext"));
    // Removes the outside folder when the test ends, also when a failed ASSERT leaves it early.
    // The folder lies beside the notebook, so it gets its own cleanup.
    struct RemoveOutside {
        std::filesystem::path path;
        ~RemoveOutside() { std::filesystem::remove_all(path); }
    } cleanup{outside};

    make_window(Path("Ext:Inner"));
    window->pageview()->textview().grab_focus();
    flush_events();
    type_key(GDK_KEY_x);
    type_key(GDK_KEY_y);
    ASSERT_TRUE(window->page()->modified());

    const auto [told, why] =
        save_with_error_dialog([](SavePageErrorDialog& dialog) { dialog.cancel_button().clicked(); });
    EXPECT_EQ(told, "Could not save page: Ext:Inner");
    EXPECT_NE(why.find("outside the notebook"), std::string::npos) << why;
    std::ifstream in(outside / "Inner.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), original);
    // Inner.txt must be the only entry. A temporary or backup file left by the refused save would
    // raise the count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), {}), 1) << "no side file left outside";
    EXPECT_TRUE(window->page()->modified());
    EXPECT_NE(window->pageview()->textbuffer()->get_text().find("xy"), std::string::npos);

    // The autosave's turn meets the same refusal, in the foreground, and
    // the page stays modified: the edits are never taken for saved.
    testing::DialogDriver again({cancel_shown_dialog});
    // This path saves without a key press, so the driver above has to be in place to cancel the
    // dialog that the refusal brings up.
    window->pageview()->save_handler()->try_save_page();
    flush_events();
    EXPECT_TRUE(window->page()->modified());
    in = std::ifstream(outside / "Inner.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), original);
}

TEST_F(MainWindowTest, APageWhoseFileIsALinkIsShownReadOnlyWithANotice) {
    // Read, never written: a save would write where the link leads or part
    // the page from the file it shares.
    std::filesystem::create_symlink("A.txt", at("Twin.txt"));
    make_window(Path("Twin"));
    EXPECT_NE(window->pageview()->textbuffer()->get_text().find("Page A"), std::string::npos);
    EXPECT_FALSE(window->pageview()->textview().get_editable());
    EXPECT_EQ(window->get_title(), "Twin - Demo [readonly: the page file is a link]");
    // Page A is the very file that Twin leads to, yet it is editable: the restriction belongs to
    // the linked page, and the window drops it on changing pages.
    window->open_page(Path("A"));
    EXPECT_EQ(window->get_title(), "A - Demo");
    EXPECT_TRUE(window->pageview()->textview().get_editable());
}

TEST_F(MainWindowTest, CheckAndUpdateIndexEndsWhateverTheFolderHolds) {
    // A named pipe in the notebook held "Updating index" for good, and a
    // file name that is not UTF-8 failed the folder and left the page
    // index empty.
    make_window();
    // Opening a named pipe for reading waits until some program writes to it, and none does here.
    // The index update can end only if it does not try to read this one.
    ASSERT_EQ(::mkfifo(at("Fifo.txt").c_str(), 0600), 0);
    // The byte E9 followed by a dot is not valid UTF-8, so this name cannot be decoded like the
    // others.
    dir.write("caf\xE9.txt", "bytes");
    write_page("New", "New page\n");
    LogCapture quiet;
    // The checks follow at once, so the command must have finished indexing by the time activate
    // returns.
    window->uimanager->get_action("/menubar/tools_menu/check_and_update_index")->activate();
    EXPECT_TRUE(indexed("New"));
    EXPECT_TRUE(indexed("A:B"));
    EXPECT_FALSE(indexed("Fifo"));
}

TEST_F(MainWindowTest, BadGeometryIsLoggedAndTheWindowStillShows) {
    // The notebook is opened without a window, because the window is built by hand below to pass
    // the geometry string.
    open();
    LogCapture log;
    window = std::make_unique<MainWindow>(notebook, std::nullopt, "not a geometry");
    window->show_all();
    flush_events();
    EXPECT_TRUE(log.contains("Parsing geometry string \"not a geometry\" failed"));
    EXPECT_TRUE(window->get_visible());
}

TEST_F(MainWindowTest, PluginExtensionsMergeIntoTheMainWindowOnlyAndLeaveCleanly) {
    register_thing_plugin();
    make_window();
    // Both windows exist before the plugin is loaded, so loading has to reach windows that are
    // already open.
    window->uiactions().open_new_window(Path("C"), std::nullopt);
    PageWindow& page_window = *PageWindow::page_windows().front();
    // The second round repeats everything after a removal, so a menu item or extension left over
    // from the first round, or one that cannot be added twice, would show.
    for (int round = 0; round < 2; ++round) {
        // Loading and removing go through separate temporary managers, so the set of loaded
        // plugins cannot live in the manager object.
        PluginManager().load_plugin("mainwindowtestthing");
        auto& extension = find_extension<ThingWindowExtension>(*window);
        EXPECT_EQ(&extension.window, window.get());
        // The UI manager merges menu changes in an idle handler. This forces the merge now, so
        // that the lookup below sees the new item, and after the removal its absence.
        window->uimanager->ensure_update();
        EXPECT_NE(window->uimanager->get_widget("/menubar/tools_menu/plugin_items/do_thing"), nullptr);
        auto& view_extension = find_extension<ThingViewExtension>(*window->pageview());
        EXPECT_EQ(&view_extension.window(), static_cast<Window*>(window.get()));
        EXPECT_THROW(find_extension<ThingViewExtension>(*page_window.pageview()), std::invalid_argument);

        PluginManager().remove_plugin("mainwindowtestthing");
        window->uimanager->ensure_update();
        EXPECT_EQ(window->uimanager->get_widget("/menubar/tools_menu/plugin_items/do_thing"), nullptr);
        EXPECT_THROW(find_extension<ThingWindowExtension>(*window), std::invalid_argument);
    }
}

TEST_F(MainWindowTest, ClosingSavesThePageAndRefusesWhileItCannotBeSaved) {
    make_window();
    window->pageview()->textbuffer()->insert_at_cursor("typed ");
    ASSERT_TRUE(window->page()->modified());
    ASSERT_TRUE(window->destroy_window());
    EXPECT_NE(read("Home.txt").find("typed Home"), std::string::npos) << read("Home.txt");
    window.reset();

    make_window();
    window->pageview()->textbuffer()->insert_at_cursor("more ");
    // The page file cannot be replaced: a folder takes its name.
    std::filesystem::remove(at("Home.txt"));
    std::filesystem::create_directories(at("Home.txt"));
    // Cancel on the save-error dialog keeps the edits.
    testing::DialogDriver driver({cancel_shown_dialog, cancel_shown_dialog});
    EXPECT_FALSE(window->destroy_window());
    EXPECT_TRUE(window->get_visible());
    EXPECT_TRUE(window->page()->modified());
    // Another page does not open either.
    EXPECT_FALSE(window->open_path(Path("A")));
    EXPECT_EQ(shown(), "Home");
    std::filesystem::remove(at("Home.txt"));
    // With the folder gone the page can be written, so the same close that was refused above now
    // goes through.
    EXPECT_TRUE(window->destroy_window());
}

TEST_F(MainWindowTest, LinksFollowedInAPageWindowOpenInTheMainWindow) {
    make_window();
    window->uiactions().open_new_window(Path("C"), std::nullopt);
    PageWindow& page_window = *PageWindow::page_windows().front();
    page_window.pageview()->navigation().open_page(Path("A"));
    EXPECT_EQ(shown(), "A");
    EXPECT_EQ(page_window.page()->name(), "C");
    EXPECT_EQ(page_window.pageview()->page()->name(), "C");
}

TEST_F(MainWindowTest, AboutBoxGivesTheLicenceTheProgramShips) {
    make_window();
    // Stays empty if the dialog never shows, so the comparison below fails and does not pass by
    // accident on a default value.
    std::optional<Gtk::License> licence;
    testing::DialogDriver driver({[&] {
        auto* about = testing::find_shown<MyAboutDialog>();
        ASSERT_NE(about, nullptr);
        licence = about->get_license_type();
        about->response(Gtk::RESPONSE_CLOSE);
    }});
    ASSERT_TRUE(quenzo::testing::activate_menu_item(window->uimanager, "/menubar/help_menu/show_about"));
    EXPECT_EQ(licence, Gtk::LICENSE_GPL_3_0);
    std::ifstream file(quenzo::testing::source_dir() / "LICENSE");
    std::stringstream shipped;
    shipped << file.rdbuf();
    // The line break and the indentation are part of the match, so the LICENSE file has to keep
    // the heading laid out as it is.
    EXPECT_NE(shipped.str().find("GNU GENERAL PUBLIC LICENSE\n                       Version 3"), std::string::npos);
}

// A page extension that is no extension (a path here) gives way to the
// default, with a warning: the notebook opens and new pages land inside it.
TEST_F(MainWindowTest, ABadPageExtensionOpensTheNotebookWithTheDefault) {
    dir.write("notebook.quenzo",
              "[Notebook]\nname=Demo\nhome=Home\nshared=False\ndefault_file_extension=/../../x\n");
    // Capturing starts before the notebook is opened, since the warning comes up on the way to the
    // first window.
    LogCapture logs;
    make_window();
    EXPECT_EQ(shown(), "Home");
    EXPECT_TRUE(logs.contains("Invalid config value for default_file_extension", LogLevel::Warning));
    ASSERT_TRUE(window->open_page(Path("New")));
    flush_events();
    window->pageview()->textbuffer()->insert_at_cursor("new text\n");
    EXPECT_NE(save_and_read("New").find("new text"), std::string::npos);
}

TEST_F(MainWindowTest, ApplicationShowsTheWindowAsAPlainToolkitWindow) {
    open();
    // The size is put into the notebook's state before the adapter is made, because the window
    // takes its default size from there.
    notebook->state()["MainWindow"].input("windowsize", "[420,330]");
    ApplicationWindowAdapter adapter(notebook, Path("A"), std::nullopt);
    adapter.toplevel().present();
    flush_events();
    // The adapter provides this window, so the test works on it and leaves the fixture's own
    // window pointer alone.
    MainWindow& shown_window = adapter.window();
    EXPECT_TRUE(shown_window.pageview()->get_visible());
    EXPECT_TRUE(shown_window.menubar->get_visible());
    int width = 0, height = 0;
    // The default size is what the window asked for. It is compared in place of the actual size,
    // which the display server may decide.
    shown_window.get_default_size(width, height);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(420, 330));
    EXPECT_TRUE(adapter.open_page(Path("C")));
    EXPECT_EQ(shown_window.page()->name(), "C");
    EXPECT_TRUE(adapter.check_and_update_index(true));
    EXPECT_TRUE(shown_window.destroy_window());
}

TEST_F(MainWindowTest, FocusKeyOpensThePanesWhichCloseAgainWhenThePageTakesTheFocus) {
    make_window();
    auto* entry = Gtk::make_managed<PaneEntry>();
    window->add_sidepane_widget("PaneEntry", *entry, LEFT_PANE);
    // Starts with the panes hidden, so that only the focus key can be what opens them.
    get_toggle_action(*window, "toggle_panes").call(false);
    ASSERT_TRUE(window->get_visible_panes().empty());

    EXPECT_TRUE(window->do_focus_sidepane_key_toggle());
    EXPECT_FALSE(window->get_visible_panes().empty());
    EXPECT_TRUE(get_toggle_action(*window, "toggle_panes").get_active());

    // The page taking the focus hides the panes that the key opened.
    window->pageview()->textview().grab_focus();
    EXPECT_TRUE(window->get_visible_panes().empty());
    EXPECT_FALSE(get_toggle_action(*window, "toggle_panes").get_active());

    // Panes shown by the toggle itself stay when the page takes the focus.
    get_toggle_action(*window, "toggle_panes").call(true);
    window->pageview()->textview().grab_focus();
    EXPECT_FALSE(window->get_visible_panes().empty());
}

TEST_F(MainWindowTest, ToolbarWithoutHeaderBarOffersLeavingFullscreen) {
    open();
    auto preferences = ConfigManager().preferences()->section("GtkInterface");
    preferences->setdefault("show_headerbar", true);
    preferences->set("show_headerbar", false);
    // The window comes after the preference, which has to be in place when it is built for the
    // header bar to be left out.
    make_window();
    EXPECT_EQ(window->headerbar(), nullptr);
    // Reads the toolbar afresh on each call, so it can be compared before and after the state
    // change. Children that are not tool buttons, such as separators, come out as "|".
    auto labels = [this] {
        std::vector<std::string> out;
        for (Gtk::Widget* item : window->toolbar().get_children()) {
            auto* button = dynamic_cast<Gtk::ToolButton*>(item);
            out.push_back(button ? std::string(button->get_label()) : "|");
        }
        return out;
    };
    auto before = labels();
    ASSERT_GE(before.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(before.begin(), before.begin() + 5),
              (std::vector<std::string>{"_Back", "_Home", "_Forward", "|", "Toggle _Editable"}));
    EXPECT_EQ(std::count(before.begin(), before.end(), "Leave Fullscreen"), 0);

    // The window manager reports fullscreen.
    GdkEventWindowState event{};
    event.type = GDK_WINDOW_STATE;
    event.window = window->get_window()->gobj();
    event.changed_mask = GDK_WINDOW_STATE_FULLSCREEN;
    event.new_window_state = GDK_WINDOW_STATE_FULLSCREEN;
    window->event(reinterpret_cast<GdkEvent*>(&event));
    EXPECT_TRUE(window->isfullscreen);
    EXPECT_TRUE(get_toggle_action(*window, "toggle_fullscreen").get_active());
    EXPECT_EQ(labels().back(), "Leave Fullscreen");
    preferences->set("show_headerbar", true);
}

TEST_F(MainWindowTest, ChangedKeyBindingsAreWrittenToAccelmap) {
    make_window();
    ASSERT_TRUE(change_key_binding("<Actions>/MainWindow/open_page_home", GDK_KEY_h, Gdk::CONTROL_MASK));
    auto file = ConfigManager().get_config_file("accelmap")->file();
    ASSERT_TRUE(file->exists());
    const std::string written = file->read();
    // The toolkit writes the Control modifier as <Primary> in its accelerator names.
    EXPECT_NE(written.find("\"<Actions>/MainWindow/open_page_home\" \"<Primary>h\""), std::string::npos) << written;
    // The toolkit reads it back as it reads its own.
    ASSERT_TRUE(change_key_binding("<Actions>/MainWindow/open_page_home", GDK_KEY_g, Gdk::CONTROL_MASK));
    file->write(written);
    Gtk::AccelMap::load(file->path());
    Gtk::AccelKey key;
    ASSERT_TRUE(Gtk::AccelMap::lookup_entry("<Actions>/MainWindow/open_page_home", key));
    EXPECT_EQ(key.get_key(), guint(GDK_KEY_h));
    EXPECT_EQ(key.get_mod(), Gdk::CONTROL_MASK);
}

TEST_F(MainWindowTest, PageWindowsShareOneRememberedSize) {
    make_window();
    window->uiactions().open_new_window(Path("A"), std::nullopt);
    PageWindow& first = *PageWindow::page_windows().front();
    int width = 0, height = 0;
    first.get_default_size(width, height);
    // Nothing is remembered yet, so this is the built-in size.
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(500, 400));
    // Wider than the menu bar and header bar need, so the window takes it.
    first.resize(760, 430);
    // The display server answers a resize in its own time.
    quenzo::testing::run_main_loop_until([&] {
        first.get_size(width, height);
        return width == 760 && height == 430;
    });
    first.close();
    // Closing is what stores the size, as a list of width and height, and it is there as soon as
    // close returns.
    EXPECT_EQ(notebook->state()["PageWindow"].get("windowsize"), Value(ValueList{760, 430}));
    // Lets the closed window leave the list of page windows. Otherwise front() below could still
    // be the first window and not the one opened for page C.
    flush_events();
    window->uiactions().open_new_window(Path("C"), std::nullopt);
    PageWindow& second = *PageWindow::page_windows().front();
    second.get_default_size(width, height);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(760, 430));
}

TEST_F(MainWindowTest, ContextMenusComeFromThePopupsOfTheMenuFile) {
    make_window();
    // These actions are made for page A, although the window shows another page: a context menu
    // acts on the page it was opened for.
    UIActions actions(window.get(), notebook, Path("A"), &window->navigation());
    Gtk::Menu menu;
    actions.populate_menu_with_actions(PAGE_EDIT_ACTIONS, menu);
    std::vector<std::string> labels;
    for (Gtk::Widget* item : menu.get_children())
        if (auto* menuitem = dynamic_cast<Gtk::MenuItem*>(item)) labels.push_back(menuitem->get_label());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Open in New _Window"), labels.end());
    // An unknown popup name is an error for the caller and does not quietly give an empty menu.
    EXPECT_THROW(actions.populate_menu_with_actions("page_nowhere", menu), std::invalid_argument);
}

}  // namespace
}  // namespace quenzo::gui
