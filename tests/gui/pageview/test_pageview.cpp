// The page view on pages of a real notebook (a copy of the demo notebook):
// new pages and their templates, the read-only rules and what they do to
// the actions, the format toggles following the cursor, selections, and
// the navigation model routing through a stub window.

#include <gtest/gtest.h>
#include <gtkmm/accelmap.h>
#include <gtkmm/entry.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "buffer_setup.h"
#include "gui/actions.h"
#include "gui/dialog_driver.h"
#include "gui/errordialog.h"
#include "gui/navigation.h"
#include "gui/pageview/attachfiledialog.h"
#include "gui/pageview/insertdatedialog.h"
#include "gui/pageview/insertimagedialog.h"
#include "gui/pageview/insertlinkdialog.h"
#include "gui/pageview/inserttextfromfiledialog.h"
#include "gui/pageview/movetextdialog.h"
#include "gui/pageview/pageview.h"
#include "gui/pageview/wordcountdialog.h"
#include "gui/watchdog.h"
#include "gui/pageview/undostack.h"
#include "insertedobjects/insertedobjects.h"
#include "newfs/local.h"
#include "notebook/index/index.h"
#include "notebook/notebook.h"
#include "support/tempdir.h"

// Checks the page view through its public methods, its signals and its two action groups, on a
// fresh notebook copy for each test. The fixture copies and opens the notebook, builds the view on
// request, alone or in a shown window, and drops the widgets before the notebook and its directory
// go. The view gets a navigation model that talks to a recording stub, so link and page requests
// end up as strings to compare. Tests drive the view directly or activate an action, then read
// back the buffer, the action states or the saved files. A second fixture adds one page with known
// text offsets, on which the tests of formats, links, searching and check boxes rely.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace quenzo::gui {
namespace {

namespace fs = std::filesystem;

// Runs what is already queued in the main loop and returns without blocking once nothing is
// pending. Timeouts that are not yet due are not waited for, so it cannot stand in for a delay.
void settle() {
    while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
}

// Records what the navigation model asks of its window.
class StubWindow : public NavigationWindow {
public:
    // Not owned. The fixture sets it when it makes a view, and until then both methods that hand
    // it out return null.
    PageView* view = nullptr;
    // One string per request in the order received: method name, target, then the anchor or page
    // link with "-" when there is none. A request for page Notes with anchor intro that is not
    // silent becomes "open_page Notes intro".
    std::vector<std::string> calls;

    PageView* open_page(const Path& path, const std::optional<std::string>& anchor, bool silent) override {
        calls.push_back("open_page " + path.name() + " " + anchor.value_or("-") + (silent ? " silent" : ""));
        return view;
    }
    void open_new_window(const Path& path, const std::optional<std::string>& anchor, bool silent) override {
        calls.push_back("open_new_window " + path.name() + " " + anchor.value_or("-") + (silent ? " silent" : ""));
    }
    PageView* pageview() override { return view; }
    void open_notebook(const std::string& location, const std::optional<std::string>& pagelink) override {
        calls.push_back("open_notebook " + location + " " + pagelink.value_or("-"));
    }
    void open_manual(const std::optional<std::string>& pagelink) override {
        calls.push_back("open_manual " + pagelink.value_or("-"));
    }
};

class PageViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        init_buffer_tests();
        // Done once for the whole suite and ahead of SetUp, so that it is in place before the
        // first notebook is opened.
        install_index_opener();
        // The find bar slides in and out; tests want it at once.
        g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    }

    void SetUp() override {
        fs::copy(quenzo::testing::demo_notebook_dir(), dir.path() / "notebook", fs::copy_options::recursive);
        // The notebook is opened on the copy, so tests may save pages and change permissions
        // without touching the demo notebook.
        notebook = Notebook::new_from_dir(FilePath((dir.path() / "notebook").string()));
    }
    void TearDown() override {
        // The preferences live as long as the process: the next test gets
        // the defaults again.
        auto& preferences = (*ConfigManager().preferences())["PageView"];
        // The lookup tells whether the preference has been defined in this process at all. A test
        // that makes no view may leave it undefined, and then there is nothing to put back.
        if (preferences.definition("read_only_cursor")) {
            preferences.set("read_only_cursor", Value(false));
            preferences.set("show_link_label", Value(true));
        }
        // The view goes first because it was built on a plain reference to the notebook, and
        // children go before the box and window that hold them. A gtkmm widget removes itself from
        // its container when it is deleted. The last settle lets work queued by the closing
        // widgets run while the notebook still exists.
        view.reset();
        side_entry.reset();
        box.reset();
        window.reset();
        settle();
    }

    // A view of its own, or inside a shown window.
    PageView& make_view(bool in_window = false) {
        // Passes the notebook by reference, so the fixture's pointer has to stay set while this
        // view lives. A second call replaces the earlier view.
        view = std::make_unique<PageView>(*notebook, navigation);
        // The stub must know the view before a test routes anything through the navigation model,
        // since it returns this pointer as the opened page's view.
        stub.view = view.get();
        if (in_window) {
            window = std::make_unique<Gtk::Window>();
            window->set_default_size(500, 300);
            window->add(*view);
            window->show_all();
            settle();
        }
        return *view;
    }

    // The view in a window beside an entry that stands for a side pane.
    Gtk::Entry& place_view_beside_entry() {
        // Needs a view from make_view() that is not in a window yet. Whether a page is set before
        // or after this call matters: the view follows the focus if it was in a window at its
        // first page, and otherwise does not.
        window = std::make_unique<Gtk::Window>();
        box = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
        side_entry = std::make_unique<Gtk::Entry>();
        box->pack_start(*side_entry, false, false);
        box->pack_start(*view, true, true);
        window->add(*box);
        window->show_all();
        return *side_entry;
    }

    PagePtr page(const std::string& name) { return notebook->get_page(Path(name)); }
    // Takes a path relative to the notebook directory. A file that cannot be opened gives an empty
    // string, so a check that some text is absent proves something only beside a check that other
    // text is present.
    std::string file_text(const std::string& relpath) {
        std::ifstream in(dir.path() / "notebook" / relpath);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Asks the view for its buffer on each call, because showing another page can put a different
    // buffer in place. The last argument includes invisible text.
    std::string buffer_text() {
        auto buffer = view->textbuffer();
        return buffer->get_text(buffer->begin(), buffer->end(), true);
    }
    // State in the toolkit's action group, which also holds the twins for second accelerators.
    // Focus changes affect this state, while the Gio state below can stay on, so tests ask for the
    // two separately.
    bool toolkit_sensitive(const std::string& name) { return view->actiongroup()->get_action(name)->get_sensitive(); }
    bool gio_enabled(const std::string& name) {
        auto group = Glib::RefPtr<Gio::ActionGroup>::cast_dynamic(view->get_action_group("pageview"));
        return group->get_action_enabled(name);
    }
    // New pages of the notebook take this template.
    void use_template(const std::string& text) {
        // The template lies beside the notebook directory, not in it, so it does not turn up as a
        // page. The handler captures the path by value because it runs long after this method has
        // returned. Call this before the new page is set on the view.
        std::string file = dir.write("templates/Mine.txt", text).string();
        template_connection = notebook->connect("get-page-template", [file](const Path&) { return file; });
    }
    std::vector<std::string> sensitive_names(bool sensitive) {
        std::vector<std::string> names;
        for (const auto& action : view->actiongroup()->get_actions())
            if (action->get_sensitive() == sensitive) names.push_back(action->get_name());
        // Sorted so that the result can be compared with a literal list, whatever order the group
        // returns its actions in.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Declared first and so destroyed last: the notebook works on files below this directory until
    // its own end.
    quenzo::testing::TempDir dir;
    std::shared_ptr<Notebook> notebook;
    StubWindow stub;
    // Built on the stub, so it has to be declared after it. The views in turn refer to this model
    // and are declared later still.
    NavigationModel navigation{stub};
    std::unique_ptr<Gtk::Window> window;
    std::unique_ptr<Gtk::Box> box;
    std::unique_ptr<Gtk::Entry> side_entry;
    // Last of the widgets, so that even without TearDown it would be destroyed before the entry,
    // the box and the window.
    std::unique_ptr<PageView> view;
    Connection template_connection;
};

TEST_F(PageViewTest, ShowsAPageWithTheCursorAtTheStart) {
    auto& v = make_view(true);
    EXPECT_TRUE(v.readonly());  // no page yet
    std::vector<std::string> events;
    // Comparing the old buffer with the new one inside the handler shows whether the view reused
    // its buffer. The string also records that the buffer signal comes before the page signal.
    v.connect("textbuffer-changed", [&](Glib::RefPtr<TextBuffer> old, Glib::RefPtr<TextBuffer> now) {
        events.push_back(std::string("textbuffer-changed") + (old == now ? " same" : " other"));
    });
    v.connect("page-changed", [&](PagePtr p) { events.push_back("page-changed " + p->name()); });
    v.set_page(page("Home"));
    EXPECT_FALSE(v.readonly());
    EXPECT_EQ(v.get_cursor_pos(), 0);
    EXPECT_NE(buffer_text().find("Welcome"), std::string::npos) << buffer_text();
    EXPECT_EQ(events, (std::vector<std::string>{"textbuffer-changed other", "page-changed Home"}));
    // The same page again: one buffer as old and new.
    events.clear();
    // A cursor of -1 means the end of the text. An offset past the end, such as 100000 below, is
    // clamped to the same place.
    v.set_page(page("Home"), -1);
    EXPECT_EQ(events, (std::vector<std::string>{"textbuffer-changed same", "page-changed Home"}));
    EXPECT_EQ(v.get_cursor_pos(), v.textbuffer()->get_char_count());
    v.set_page(page("Home"), 100000);
    EXPECT_EQ(v.get_cursor_pos(), v.textbuffer()->get_char_count());
}

// --- New pages ------------------------------------------------------------------------------

TEST_F(PageViewTest, NewPageShowsItsTemplateWithTheCursorAtTheMark) {
    // The mark takes no room in the shown text. "Title" is 5 characters, the two line breaks make
    // 7 and "before" makes 13, which is the cursor offset expected below.
    use_template("Title\n\nbefore[% place_cursor() %]after\n");
    auto& v = make_view(true);
    auto p = page("Fresh:Page");
    v.set_page(p);
    EXPECT_EQ(buffer_text(), "Title\n\nbeforeafter\n");
    EXPECT_EQ(v.get_cursor_pos(), 13);
    EXPECT_FALSE(v.textbuffer()->get_modified());
    // Filling the buffer from the template must not count as an edit. Otherwise just looking at a
    // page that does not exist would mark it as changed.
    EXPECT_FALSE(p->modified());
    EXPECT_TRUE(v.textbuffer()->showing_template());
    // Showing the template is nothing the user could undo.
    EXPECT_FALSE(v.textbuffer()->undostack().undo());
    EXPECT_EQ(buffer_text(), "Title\n\nbeforeafter\n");
    // A given cursor wins over the mark.
    v.set_page(page("Fresh:Other"), 2);
    EXPECT_EQ(v.get_cursor_pos(), 2);
}

TEST_F(PageViewTest, TemplateMarkNeverReachesThePageFile) {
    // The mark as the template's very first character, then saved both
    // unedited (the save action writes the template) and after an edit.
    use_template("[% place_cursor() %]Hello\n");
    auto& v = make_view(true);
    v.set_page(page("Marked:First"));
    EXPECT_EQ(buffer_text(), "Hello\n");
    EXPECT_EQ(v.get_cursor_pos(), 0);
    EXPECT_FALSE(v.textbuffer()->get_modified());
    // The buffer is unmodified here, yet this call writes the page. Saving by request thus turns a
    // shown template into a real file.
    v.save_page();
    std::string stored = file_text("Marked/First.txt");
    // Looking for the real text first rules out an empty or missing file, for which the search for
    // the mark in the next check would succeed without meaning.
    EXPECT_NE(stored.find("Hello"), std::string::npos) << stored;
    EXPECT_EQ(stored.find(Notebook::TEMPLATE_CURSOR_MARK), std::string::npos) << stored;

    v.set_page(page("Marked:Second"));
    // The mark stood at offset 0, so the typed text lands in front of the template and the stored
    // page reads "Typed Hello".
    v.textbuffer()->insert_at_cursor("Typed ");
    // The page is looked up by name again, which shows that the notebook's page carries the flag
    // and not just the buffer.
    EXPECT_TRUE(page("Marked:Second")->modified());
    v.save_changes();
    stored = file_text("Marked/Second.txt");
    EXPECT_NE(stored.find("Typed Hello"), std::string::npos) << stored;
    EXPECT_EQ(stored.find(Notebook::TEMPLATE_CURSOR_MARK), std::string::npos) << stored;
}

TEST_F(PageViewTest, PageWithoutFileInAReadOnlyPlaceShowsNoTemplate) {
    use_template("Template text\n");
    auto& v = make_view(true);
    auto p = page("Locked:New");
    // Set before the page is shown, since the choice between a template and an empty buffer is
    // made while the page is being set.
    p->set_readonly(true);
    v.set_page(p);
    EXPECT_EQ(buffer_text(), "");
    EXPECT_FALSE(v.textbuffer()->showing_template());
}

// --- Read-only state ------------------------------------------------------------------------

TEST_F(PageViewTest, ReadOnlyPageDisablesEditingActionsOnly) {
    auto& v = make_view(true);
    auto p = page("Home");
    p->set_readonly(true);  // as a read-only notebook marks its pages
    v.set_page(p);
    EXPECT_TRUE(v.readonly());
    EXPECT_FALSE(v.textview().get_editable());
    EXPECT_FALSE(v.textview().get_cursor_visible());
    // Actions that change the page, in both groups.
    for (const char* name :
         {"save_page", "undo", "redo", "redo_alt1", "copy", "paste", "apply_format_strong", "toggle_format_strong",
          "insert_link", "insert_date", "insert_new_file_menu", "show_find_and_replace", "toggle_checkbox"})
        EXPECT_FALSE(toolkit_sensitive(name)) << name;
    for (const char* name : {"save_page", "redo", "insert_link", "toggle_format_strong"})
        EXPECT_FALSE(gio_enabled(name)) << name;
    // Actions that only look, find or move elsewhere.
    for (const char* name : {"reload_page", "zoom_in", "zoom_in_alt1", "zoom_out", "zoom_reset", "show_find",
                             "show_find_alt1", "find_next", "find_previous", "move_text", "show_word_count"})
        EXPECT_TRUE(toolkit_sensitive(name)) << name;
    for (const char* name : {"reload_page", "zoom_in", "show_find", "move_text"})
        EXPECT_TRUE(gio_enabled(name)) << name;

    // The cursor shows on read-only pages when asked to.
    v.preferences().set("read_only_cursor", Value(true));
    EXPECT_TRUE(v.textview().get_cursor_visible());

    // Typing does nothing.
    auto before = buffer_text();
    v.textview().grab_focus();
    settle();
    // The second argument is the editability used where no tag says otherwise. With the text view
    // not editable the buffer refuses the insertion and returns false, as it does for typed keys.
    EXPECT_FALSE(v.textbuffer()->insert_interactive_at_cursor("x", v.textview().get_editable()));
    EXPECT_EQ(buffer_text(), before);
}

TEST_F(PageViewTest, ViewMayKeepItsNotebookAlive) {
    std::weak_ptr<Notebook> weak = notebook;
    {
        // Moving the pointer in leaves the fixture's own pointer empty, so the view holds the
        // notebook from here on. That is why the page is fetched through the view below, and why
        // make_view() would not work in this test.
        PageView owning(std::move(notebook), navigation);
        EXPECT_FALSE(weak.expired());
        owning.set_page(owning.notebook().get_page(Path("Home")));
        EXPECT_FALSE(owning.readonly());
    }
    // Expired as soon as the view is gone, so neither the navigation model nor a leftover handler
    // still holds the notebook.
    EXPECT_TRUE(weak.expired());
    EXPECT_THROW(PageView(std::shared_ptr<Notebook>(), navigation), std::invalid_argument);
}

TEST_F(PageViewTest, ActionGroupHoldsEveryActionWithSecondAcceleratorTwins) {
    auto& v = make_view();
    auto group = v.actiongroup();
    EXPECT_EQ(group->get_name(), "PageView");
    for (const char* name : {"redo_alt1", "show_find_alt1", "find_next_alt1", "find_previous_alt1", "zoom_in_alt1",
                             "insert_new_file_menu", "toggle_format_sub", "apply_format_h5", "delete"})
        EXPECT_TRUE(group->get_action(name)) << name;
    // Undo has one accelerator and therefore no twin. Twins exist where a second key has to
    // trigger the same action, because an action in the toolkit group holds one accelerator path.
    EXPECT_FALSE(group->get_action("undo_alt1"));
    // Twins live only in the toolkit group.
    auto gio = Glib::RefPtr<Gio::ActionGroup>::cast_dynamic(v.get_action_group("pageview"));
    ASSERT_TRUE(gio);
    EXPECT_TRUE(gio->has_action("redo"));
    EXPECT_FALSE(gio->has_action("redo_alt1"));
    EXPECT_FALSE(gio->has_action("insert_new_file_menu"));
    EXPECT_EQ(group->get_action("redo_alt1")->property_label().get_value(), "_Redo");
    // Each holds its own accelerator.
    for (const auto& [name, accelerator] :
         std::vector<std::pair<std::string, std::string>>{{"redo", "<Primary><Shift>z"},
                                                          {"redo_alt1", "<Primary>y"},
                                                          {"find_next_alt1", "F3"},
                                                          {"toggle_checkbox", "F12"},
                                                          {"apply_format_sub", "<Primary><Shift>b"}}) {
        Gtk::AccelKey key;
        // The path is built from the group name and the action name, so renaming the group would
        // change the key under which each accelerator is found.
        ASSERT_TRUE(Gtk::AccelMap::lookup_entry("<Actions>/PageView/" + name, key)) << name;
        // Both sides go through the same naming function, so different spellings of one key
        // combination compare equal.
        EXPECT_EQ(Gtk::AccelGroup::name(key.get_key(), key.get_mod()),
                  Gtk::AccelGroup::name(Gtk::AccelKey(accelerator).get_key(), Gtk::AccelKey(accelerator).get_mod()))
            << name;
    }
    EXPECT_EQ(group->get_action("toggle_format_strong")->property_tooltip().get_value(), "Strong");
}

TEST_F(PageViewTest, ReadOnlyNotebook) {
    // This takes the write bits from the notebook directory itself and leaves those of the files
    // inside alone. That is enough for the notebook to open as read-only.
    fs::permissions(dir.path() / "notebook", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // Permission bits do not stop root from writing, so the notebook would not count as read-only.
    // The owner's bit is given back before the skip, as at the end of the test.
    if (::geteuid() == 0) {
        fs::permissions(dir.path() / "notebook", fs::perms::owner_write, fs::perm_options::add);
        GTEST_SKIP() << "root can write anything";
    }
    // A second notebook object is opened after the change, since the fixture's own was opened
    // while the directory could still be written.
    auto readonly_notebook = Notebook::new_from_dir(FilePath((dir.path() / "notebook").string()));
    ASSERT_TRUE(readonly_notebook->readonly());
    PageView v(*readonly_notebook, navigation);
    v.set_page(readonly_notebook->get_page(Path("Home")));
    EXPECT_TRUE(v.readonly());
    EXPECT_FALSE(v.textview().get_editable());
    EXPECT_FALSE(v.actiongroup()->get_action("insert_link")->get_sensitive());
    EXPECT_TRUE(v.actiongroup()->get_action("reload_page")->get_sensitive());
    // Entries of a directory can be removed only with write permission on it, so the bit comes
    // back before the fixture clears up.
    fs::permissions(dir.path() / "notebook", fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(PageViewTest, SetReadonlyAnnouncesItsFlagAndTheStateFollowsAllFlags) {
    auto& v = make_view(true);
    std::vector<bool> announced;
    // Announces the flag passed to set_readonly(), not the combined state. Setting a page that is
    // read-only on its own adds nothing to this list.
    v.connect("readonly-changed", [&](bool flag) { announced.push_back(flag); });
    v.set_page(page("Home"));
    EXPECT_TRUE(toolkit_sensitive("undo"));
    v.set_readonly(true);
    EXPECT_TRUE(v.readonly());
    EXPECT_FALSE(toolkit_sensitive("undo"));
    EXPECT_FALSE(v.textview().get_editable());
    v.set_readonly(false);
    EXPECT_FALSE(v.readonly());
    EXPECT_TRUE(toolkit_sensitive("undo"));
    // On a read-only page the own flag is announced, the state stays.
    auto locked = page("Notes");
    locked->set_readonly(true);
    v.set_page(locked);
    // The view's own flag is off, but the page's flag still holds, so readonly() stays true. This
    // call accounts for the third entry, the second false.
    v.set_readonly(false);
    EXPECT_TRUE(v.readonly());
    EXPECT_EQ(announced, (std::vector<bool>{true, false, false}));
}

// --- Focus ----------------------------------------------------------------------------------

TEST_F(PageViewTest, ActionsWorkOnlyWhileTheTextHasTheFocus) {
    make_view();
    // The view goes into its window before its first page is set, which is the order in which it
    // starts to follow the focus.
    Gtk::Entry& side_entry = place_view_beside_entry();
    view->set_page(page("Home"));

    side_entry.grab_focus();
    EXPECT_FALSE(toolkit_sensitive("copy"));
    EXPECT_FALSE(toolkit_sensitive("paste"));
    EXPECT_FALSE(toolkit_sensitive("show_find"));
    // The edit bar and tool bar keep working: their Gio actions stay on.
    EXPECT_TRUE(gio_enabled("toggle_format_strong"));

    view->textview().grab_focus();
    EXPECT_TRUE(toolkit_sensitive("copy"));
    EXPECT_TRUE(toolkit_sensitive("paste"));

    view->show_find();
    settle();
    std::vector<std::string> expected = {"find_next",          "find_next_alt1", "find_previous",
                                         "find_previous_alt1", "show_find",      "show_find_alt1"};
    // With the focus in the find bar just the search actions stay on, so copy and paste keys reach
    // the bar's entry. Comparing the complete list also catches an action that stays on by
    // mistake.
    EXPECT_EQ(sensitive_names(true), expected);

    // Escape in the find bar closes it and gives the text the focus.
    GdkEventKey escape{};
    // A hand-made event on the stack. The window pointer is borrowed without a reference, which is
    // fine as the event is not freed through GDK.
    escape.type = GDK_KEY_PRESS;
    escape.keyval = GDK_KEY_Escape;
    escape.window = view->get_window()->gobj();
    EXPECT_TRUE(view->find_bar().widget().get_visible());
    // Sends the event straight to the view's handlers and returns whether one consumed it, with no
    // need for the test window to have real keyboard focus on the desktop.
    bool handled = view->event(reinterpret_cast<GdkEvent*>(&escape));
    EXPECT_TRUE(handled);
    settle();
    EXPECT_FALSE(view->find_bar().widget().get_visible());
    EXPECT_TRUE(view->textview().is_focus());
    EXPECT_TRUE(toolkit_sensitive("copy"));
}

TEST_F(PageViewTest, ViewNotInAWindowAtItsFirstPageNeverFollowsTheFocus) {
    // As a page window does: the page first, then the view goes in.
    make_view().set_page(page("Home"));
    Gtk::Entry& side_entry = place_view_beside_entry();
    settle();
    side_entry.grab_focus();
    EXPECT_TRUE(toolkit_sensitive("copy"));
}

TEST_F(PageViewTest, PageShownWhileTheFocusIsElsewhereLeavesTheKeysAlone) {
    make_view();
    Gtk::Entry& side_entry = place_view_beside_entry();
    view->set_page(page("Home"));
    side_entry.grab_focus();
    // A page chosen in a side pane: the side pane keeps copy and paste.
    view->set_page(page("Notes"));
    // Switching the flag on and off makes the view work out its action states twice. Neither pass
    // may turn copy back on while the entry has the focus.
    view->set_readonly(true);
    view->set_readonly(false);
    EXPECT_FALSE(toolkit_sensitive("copy"));
    EXPECT_FALSE(toolkit_sensitive("move_text"));
    view->textview().grab_focus();
    EXPECT_TRUE(toolkit_sensitive("copy"));
}

// --- Load failures, modified state, object types ----------------------------------------------

TEST_F(PageViewTest, PageThatCannotBeShownLeavesTheViewReadOnly) {
    auto& v = make_view(true);
    // A page that shows properly comes first, so the read-only and insensitive states seen later
    // are known to come from the failure.
    v.set_page(page("Home"));
    // New pages fail to show: their template is missing.
    template_connection =
        notebook->connect("get-page-template", [](const Path&) { return std::string("/nonexistent/template.txt"); });
    std::vector<std::string> events;
    v.connect("page-changed", [&](PagePtr p) { events.push_back(p->name()); });
    std::string shown;
    // Has to exist before set_page(), because the error dialog is opened and answered within that
    // call. The step copies the message out while the dialog is still there.
    testing::DialogDriver driver({[&] {
        auto* dialog = testing::find_shown<ErrorDialog>();
        ASSERT_TRUE(dialog);
        shown = dialog->property_text().get_value();
        dialog->response(Gtk::RESPONSE_CLOSE);
    }});
    auto broken = page("Broken:Page");
    v.set_page(broken);
    EXPECT_TRUE(driver.done());
    EXPECT_FALSE(shown.empty());
    EXPECT_TRUE(events.empty());
    // The failed page still becomes the current one although page-changed was not emitted. Code
    // that uses page() after a failure must therefore check the state as well.
    EXPECT_EQ(v.page(), broken);
    EXPECT_TRUE(v.readonly());
    EXPECT_FALSE(v.get_sensitive());
    EXPECT_FALSE(toolkit_sensitive("paste"));
    // The next page that shows ends it.
    v.set_page(page("Notes"));
    EXPECT_FALSE(v.readonly());
    EXPECT_TRUE(v.get_sensitive());
    EXPECT_EQ(events, std::vector<std::string>{"Notes"});
}

TEST_F(PageViewTest, EditsAnnounceModifiedOnceAndEndTheTemplate) {
    use_template("Title\n");
    auto& v = make_view(true);
    int announced = 0;
    v.connect("modified-changed", [&] { ++announced; });
    v.set_page(page("Brand:New"));
    EXPECT_EQ(announced, 0);
    // The first insertion turns the flag from false to true and is announced; the second finds it
    // true already. The stored text begins with "xy" in front of the template's title.
    v.textbuffer()->insert_at_cursor("x");
    v.textbuffer()->insert_at_cursor("y");
    EXPECT_EQ(announced, 1);
    EXPECT_FALSE(v.textbuffer()->showing_template());
    EXPECT_TRUE(page("Brand:New")->modified());
    EXPECT_EQ(v.edited_pages().back(), page("Brand:New"));
    // Saving clears the flag without another announcement.
    v.save_changes();
    EXPECT_EQ(announced, 1);
    EXPECT_FALSE(page("Brand:New")->modified());
    EXPECT_EQ(file_text("Brand/New.txt").find("xy") != std::string::npos, true);
}

TEST_F(PageViewTest, ObjectTypesChangingSavesAndReloadsThePage) {
    auto& v = make_view(true);
    auto p = page("Notes");
    v.set_page(p);
    auto buffer = v.textbuffer();
    buffer->place_cursor(buffer->end());
    buffer->insert_at_cursor("Added line\n");
    ASSERT_TRUE(p->modified());
    // Emitted on the shared registry and not on the view, so each view listening to it reacts. The
    // page has to be saved before it is reloaded, or the line just added would be lost.
    inserted_object_types().emit("changed");
    EXPECT_FALSE(p->modified());
    EXPECT_NE(file_text("Notes.txt").find("Added line"), std::string::npos);
    EXPECT_NE(buffer_text().find("Added line"), std::string::npos);
    EXPECT_FALSE(v.textbuffer()->get_modified());
}

// --- Format toggles, selection, links ----------------------------------------------------------

class PageViewContentTest : public PageViewTest {
protected:
    void SetUp() override {
        PageViewTest::SetUp();
        // Written after the base SetUp has copied and opened the notebook. Without markup the text
        // has these offsets: plain 0 to 5, bold 6 to 10, and 11 to 14, slanted 15 to 22, first 23
        // to 28, second 28 to 34, end 35 to 38. Changing the text shifts the numbers used
        // throughout the tests below.
        dir.write("notebook/Fmt.txt",
                  "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\nplain **bold** and //slanted// "
                  "[[Notes|first]][[Home|second]] end\n");
        make_view(true);
        view->set_page(page("Fmt"));
    }
    void place(int offset) {
        auto buffer = view->textbuffer();
        buffer->place_cursor(buffer->get_iter_at_offset(offset));
    }
    bool active(const std::string& name) { return get_toggle_action(*view, name).get_active(); }
    bool gio_state(const std::string& name) {
        auto group = Glib::RefPtr<Gio::ActionGroup>::cast_dynamic(view->get_action_group("pageview"));
        // Returns a reference that the caller owns, or null when the action does not exist or has
        // no state. Null is turned into an exception here, as reading a boolean from it would be
        // invalid.
        GVariant* state = g_action_group_get_action_state(group->gobj(), name.c_str());
        if (!state) throw std::logic_error("no state: " + name);
        bool value = g_variant_get_boolean(state);
        g_variant_unref(state);
        return value;
    }
};

TEST_F(PageViewContentTest, FormatTogglesFollowTheStyleAtTheCursor) {
    // "plain bold and slanted first second end"
    place(8);  // inside "bold"
    // The toolkit toggle and the Gio state are two separate records of the same format, so both
    // are checked after a cursor move.
    EXPECT_TRUE(active("toggle_format_strong"));
    EXPECT_TRUE(gio_state("toggle_format_strong"));
    EXPECT_FALSE(active("toggle_format_emphasis"));
    place(18);  // inside "slanted"
    EXPECT_FALSE(active("toggle_format_strong"));
    EXPECT_TRUE(active("toggle_format_emphasis"));
    place(2);
    EXPECT_FALSE(active("toggle_format_strong"));
    EXPECT_FALSE(active("toggle_format_emphasis"));
    // Following the cursor changes no text.
    EXPECT_FALSE(view->textbuffer()->get_modified());
}

TEST_F(PageViewContentTest, FormatActionsToggleTheStyleOfTheWordAtTheCursor) {
    place(2);  // in "plain"; autoselect takes the word
    // There is no selection, so the action works on the word around offset 2. The nine characters
    // compared below are the word with its two pairs of asterisks.
    get_action(*view, "apply_format_strong").activate();
    auto tree = view->textbuffer()->get_parsetree();
    ASSERT_TRUE(tree);
    EXPECT_EQ(wiki_text(*tree).substr(0, 9), "**plain**");
    // A toggle activated whatever its state toggles the style again.
    get_toggle_action(*view, "toggle_format_strong").activate();
    EXPECT_EQ(wiki_text(*view->textbuffer()->get_parsetree()).substr(0, 6), "plain ");
    EXPECT_THROW(view->do_toggle_format_action("toggle_nothing"), std::logic_error);
    // Undo through the action takes both steps back.
    view->undo();
    EXPECT_EQ(wiki_text(*view->textbuffer()->get_parsetree()).substr(0, 9), "**plain**");
    view->redo();
    EXPECT_EQ(wiki_text(*view->textbuffer()->get_parsetree()).substr(0, 6), "plain ");
    // The edit bar's way: the Gio action.
    auto gio = Glib::RefPtr<Gio::ActionGroup>::cast_dynamic(view->get_action_group("pageview"));
    place(2);
    // Activating a toggle through Gio has to change the text and the recorded state together; a
    // second activation reverses both.
    gio->activate_action("toggle_format_emphasis");
    EXPECT_EQ(wiki_text(*view->textbuffer()->get_parsetree()).substr(0, 9), "//plain//");
    EXPECT_TRUE(gio_state("toggle_format_emphasis"));
    gio->activate_action("toggle_format_emphasis");
    EXPECT_EQ(wiki_text(*view->textbuffer()->get_parsetree()).substr(0, 6), "plain ");
    EXPECT_FALSE(gio_state("toggle_format_emphasis"));
}

TEST_F(PageViewContentTest, SelectionAndWordGetters) {
    place(1);
    EXPECT_EQ(view->get_selection(), std::nullopt);
    place(5);  // white space after "plain"
    EXPECT_EQ(view->get_word(), std::nullopt);
    place(8);
    // Besides returning the word this call selects it, which is why the next line can read
    // "**bold**" as the selection without selecting anything itself.
    EXPECT_EQ(view->get_word(), "bold");
    EXPECT_EQ(view->get_selection("wiki"), "**bold**");
    EXPECT_TRUE(view->textbuffer()->get_has_selection());
    // The replacement takes on the format of the text it replaces, as the strong "BOLD" in the
    // later comparison shows, and it leaves no selection behind.
    view->replace_selection("BOLD");
    EXPECT_EQ(view->get_selection(), std::nullopt);
    place(1);
    // The strings are put in one after another with no separator. With "word" the whole word
    // around offset 1 is replaced, so "plain" becomes "ABCD" and the space after it stays.
    view->replace_selection(std::vector<std::string>{"AB", "CD"}, "word");
    EXPECT_EQ(wiki_text(*view->textbuffer()->get_parsetree()).substr(0, 13), "ABCD **BOLD**");
    // "word" is accepted as the way to select text automatically, but "line" is refused with an
    // exception and not quietly ignored.
    EXPECT_THROW(view->replace_selection("x", "line"), std::logic_error);
}

TEST_F(PageViewContentTest, CursorEntersAndLeavesLinks) {
    std::vector<std::string> events;
    view->connect("link-caret-enter",
                  [&](const Attributes& link) { events.push_back("enter " + link.get("href").to_string()); });
    view->connect("link-caret-leave",
                  [&](const Attributes& link) { events.push_back("leave " + link.get("href").to_string()); });
    // "plain bold and slanted first" puts "first" at 23..28, "second" right after
    place(24);
    place(25);  // within one link: nothing
    // Offset 30 lies in "second", which touches "first" with no text between them. The old link
    // must be left before the new one is entered, so this single move adds two events.
    place(30);  // straight into the next link
    place(2);
    EXPECT_EQ(events, (std::vector<std::string>{"enter Notes", "leave Notes", "enter Home", "leave Home"}));
    // The mark rule: link actions follow the cursor.
    place(24);
    EXPECT_TRUE(toolkit_sensitive("remove_link"));
    place(2);
    EXPECT_FALSE(toolkit_sensitive("remove_link"));
    EXPECT_FALSE(toolkit_sensitive("move_text"));
    // Moving text needs a selection, so the action comes on as soon as the range exists, with no
    // further cursor move.
    view->textbuffer()->select_range(view->textbuffer()->get_iter_at_offset(0),
                                     view->textbuffer()->get_iter_at_offset(3));
    EXPECT_TRUE(toolkit_sensitive("move_text"));
}

TEST_F(PageViewContentTest, EditingActionsDoWhatTheKeysDo) {
    auto buffer = view->textbuffer();
    // Gives the text the focus first, because the editing actions are off while another widget has
    // it.
    view->textview().grab_focus();
    // Offsets 0 to 6 cover "plain" and the space after it, so what is left after cutting starts
    // with the strong word.
    buffer->select_range(buffer->get_iter_at_offset(0), buffer->get_iter_at_offset(6));
    view->cut();
    EXPECT_EQ(wiki_text(*buffer->get_parsetree()).substr(0, 8), "**bold**");
    view->undo();
    EXPECT_EQ(wiki_text(*buffer->get_parsetree()).substr(0, 6), "plain ");
    place(0);
    // Without a selection this deletes the character after the cursor, here the "p" at offset 0.
    view->delete_();
    EXPECT_EQ(wiki_text(*buffer->get_parsetree()).substr(0, 5), "lain ");
    // The action itself, as a menu or key runs it.
    get_action(*view, "undo").activate();
    EXPECT_EQ(wiki_text(*buffer->get_parsetree()).substr(0, 6), "plain ");
    get_action(*view, "redo").activate();
    EXPECT_EQ(wiki_text(*buffer->get_parsetree()).substr(0, 5), "lain ");
    // The second accelerator's twin redoes the same.
    view->undo();
    view->actiongroup()->get_action("redo_alt1")->activate();
    EXPECT_EQ(wiki_text(*buffer->get_parsetree()).substr(0, 5), "lain ");
}

TEST_F(PageViewContentTest, CheckboxActionsFollowTheLine) {
    auto buffer = view->textbuffer();
    buffer->place_cursor(buffer->end());
    buffer->insert_parsetree_at_cursor(wiki("[ ] a task\n"));
    // The inserted text ends with a line break, which leaves the cursor on the line below the
    // task. One is subtracted to get the task's own line.
    auto line = buffer->get_insert_iter().get_line() - 1;
    place(2);
    EXPECT_FALSE(toolkit_sensitive("toggle_checkbox"));
    buffer->place_cursor(buffer->get_iter_at_line_offset(line, 3));
    EXPECT_TRUE(toolkit_sensitive("toggle_checkbox"));
    EXPECT_TRUE(toolkit_sensitive("xtoggle_checkbox"));
    // The three calls work on one box in turn: open becomes "[*]", then "[x]", then open again.
    // Each result is the starting point of the next call.
    view->toggle_checkbox();
    EXPECT_NE(wiki_text(*buffer->get_parsetree()).find("[*] a task"), std::string::npos);
    view->xtoggle_checkbox();
    EXPECT_NE(wiki_text(*buffer->get_parsetree()).find("[x] a task"), std::string::npos);
    view->uncheck_checkbox();
    EXPECT_NE(wiki_text(*buffer->get_parsetree()).find("[ ] a task"), std::string::npos);
}

TEST_F(PageViewContentTest, FindActions) {
    auto& bar = view->find_bar().widget();
    place(0);
    // Nothing is searched on this first call, so the cursor stays at 0 while the bar appears.
    view->find_next();  // a hidden bar only opens
    EXPECT_TRUE(bar.get_visible());
    EXPECT_EQ(view->get_cursor_pos(), 0);
    // The text holds "nd" at 12 in "and", at 32 in "second" and at 36 in "end". The search starts
    // from the cursor at 0 and stops at 12; going forward and back must return there.
    view->show_find(FindQuery("nd"), false);
    EXPECT_EQ(view->get_cursor_pos(), 12);  // "plain bold and"
    view->find_next();
    EXPECT_NE(view->get_cursor_pos(), 12);
    view->find_previous();
    EXPECT_EQ(view->get_cursor_pos(), 12);
    view->hide_find();
    EXPECT_FALSE(bar.get_visible());
    // Without a query the bar takes the selection.
    view->textbuffer()->select_range(view->textbuffer()->get_iter_at_offset(6),
                                     view->textbuffer()->get_iter_at_offset(10));
    view->show_find();
    EXPECT_EQ(view->find_bar().get_query().string, "bold");
}

TEST_F(PageViewContentTest, LinkLabelPreviewsTheTarget) {
    place(24);
    EXPECT_TRUE(view->link_label().get_visible());
    EXPECT_EQ(view->link_label().get_text(), "Go to \"Notes\"");
    place(2);
    EXPECT_FALSE(view->link_label().get_visible());
    place(24);
    // Turning the preference off hides a label that is showing at that moment, and entering
    // another link afterwards does not bring it back.
    view->preferences().set("show_link_label", Value(false));
    EXPECT_FALSE(view->link_label().get_visible());
    place(30);
    EXPECT_FALSE(view->link_label().get_visible());
}

// --- Navigation model -----------------------------------------------------------------------

TEST_F(PageViewTest, NavigationModelRoutesThroughItsWindow) {
    auto& v = make_view();
    EXPECT_EQ(navigation.open_page(Path("Notes"), "intro"), &v);
    // The last two arguments ask for a new window and for silence. The stub's method for new
    // windows returns nothing, so the view that comes back here is the one the stub reports as its
    // current view.
    EXPECT_EQ(navigation.open_page(Path("Projects"), std::nullopt, true, true), &v);
    navigation.open_notebook("file:///tmp/other", Path("Some:Page"));
    // A file path is turned into a file URI before it reaches the window, and a page link given as
    // a string is passed on with its anchor intact.
    navigation.open_notebook(FilePath("/tmp/third"), std::string("Page#anchor"));
    navigation.open_notebook("file:///tmp/fourth");
    navigation.open_manual(Path("Help:Start"));
    navigation.open_manual();
    EXPECT_EQ(stub.calls, (std::vector<std::string>{
                              "open_page Notes intro",
                              "open_new_window Projects - silent",
                              "open_notebook file:///tmp/other Some:Page",
                              "open_notebook file:///tmp/third Page#anchor",
                              "open_notebook file:///tmp/fourth -",
                              "open_manual Help:Start",
                              "open_manual -",
                          }));
}

// Each dialog action opens its dialog on the shown page; cancelling it
// leaves the page as it was.
TEST_F(PageViewTest, DialogActionsOpenTheirDialogs) {
    struct Case {
        const char* action;
        // Looks for the dialog of the expected type when called, so it has to run while the dialog
        // is open. The result is null if no such dialog is shown.
        std::function<Gtk::Dialog*()> shown;
    };
    const std::vector<Case> cases = {
        {"insert_link", [] { return gui::testing::find_shown<InsertLinkDialog>(); }},
        {"show_insert_image", [] { return gui::testing::find_shown<InsertImageDialog>(); }},
        {"attach_file", [] { return gui::testing::find_shown<AttachFileDialog>(); }},
        {"insert_text_from_file", [] { return gui::testing::find_shown<InsertTextFromFileDialog>(); }},
        {"show_word_count", [] { return gui::testing::find_shown<WordCountDialog>(); }},
        {"move_text", [] { return gui::testing::find_shown<MoveTextDialog>(); }},
        {"insert_date", [] { return gui::testing::find_shown<InsertDateDialog>(); }},
    };
    make_view(true).set_page(page("Home"));
    const std::string before = buffer_text();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        auto buffer = view->textbuffer();
        // Moving text needs a selection, and an insensitive toolkit action does nothing when
        // activated. The range is set anew for each case so that no case depends on what the
        // previous dialog left behind.
        buffer->select_range(buffer->begin(), buffer->get_iter_at_offset(4));
        bool seen = false;
        // Set up before the action is activated, because the dialog is opened and answered before
        // that call returns. Cancelling closes it, and "seen" can then be read directly
        // afterwards.
        gui::testing::DialogDriver driver({[&] {
            Gtk::Dialog* dialog = c.shown();
            seen = dialog != nullptr;
            if (dialog) dialog->response(Gtk::RESPONSE_CANCEL);
        }});
        view->actiongroup()->get_action(c.action)->activate();
        EXPECT_TRUE(seen);
    }
    // Compared once after all the cases, so an edit left behind by any one of them shows up here.
    EXPECT_EQ(buffer_text(), before);
    EXPECT_FALSE(page("Home")->modified());
}

// Pages shown one after another in one handler, with no main-loop turn
// between them, as the main window does after deleting a page (back,
// parent, home); the page shown last has the longest text.
TEST_F(PageViewTest, PagesShownOneAfterAnotherWithoutAMainLoopTurn) {
    // "Home page" with its line break is 10 characters and "Page A" with its own is 7, so the
    // pages differ in length and each switch has to fit the cursor to the new text.
    dir.write("notebook/Turn/Home.txt", "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\nHome page\n");
    dir.write("notebook/Turn/A.txt", "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\nPage A\n");
    auto& v = make_view(true);
    // Declared ahead of the page changes so that it covers them all and lasts to the end of the
    // test.
    testing::HangWatchdog watchdog("pages shown before a main-loop turn");
    v.set_page(page("Turn:Home"), 0);
    v.set_page(page("Turn:A"), 0);
    // There must be no settle() between these calls. A main-loop turn would finish the work queued
    // for one page before the next arrives, and the case under test would not occur.
    v.set_page(page("Turn:Home"), 0);
    EXPECT_EQ(buffer_text(), "Home page\n");
    EXPECT_EQ(v.get_cursor_pos(), 0);
    v.set_page(page("Turn:A"), -1);
    // The end of "Page A" plus its line break is offset 7, which shows that -1 is worked out from
    // the new page's text and not from the longer one before it.
    EXPECT_EQ(v.get_cursor_pos(), 7);
}

}  // namespace
}  // namespace quenzo::gui

// Closes the region opened above the namespaces. The toolkit actions and action groups used in
// these tests are deprecated in GTK 3 and would otherwise give warnings throughout.
G_GNUC_END_IGNORE_DEPRECATIONS
