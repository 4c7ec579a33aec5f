// The bookmarks bar in a main window: the stored list and labels, adding
// with its limits, the shortcuts, the context menu (copy and paste, rename
// from the clipboard, set to the current page), pages that go or move, the
// "save" preference, showing and hiding, and teardown.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <string>
#include <vector>

#include "gui/actions.h"
#include "gui/clipboard.h"
#include "gui/mainwindow/mainwindow_fixture.h"
#include "notebook/notebook.h"
#include "plugins/bookmarksbar/bookmarksbar.h"
#include "plugins/bookmarksbar/gui/bookmarksbar_gui.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "pluginframework/manager.h"

namespace quenzo {
namespace {

using gui::BookmarkBar;
using gui::BookmarksBarMainWindowExtension;
using quenzo::testing::run_main_loop_until;
using quenzo::testing::run_pending_events;

// Drives the bookmarks bar plugin in a real main window and compares its buttons, its list of
// paths and its stored state after each step. The fixture writes the pages, and the first call of
// extension() opens the notebook, fills the plugin's state, makes the window and loads the plugin,
// in that order. bar(), labels(), button(), add() and menu_item() all reach the bar through
// extension(), so they work on whatever window is already there. Preferences belong to the plugin
// and state to the notebook; TearDown puts back the preferences that tests change.
class BookmarksBarTest : public quenzo::testing::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        register_builtin_gui_plugins();
        for (const char* name : {"Work:Notes", "Home:Notes", "P1", "P2", "P3", "P4", "P5", "P6"})
            write_page(name, std::string(name) + "\n");
    }
    void TearDown() override {
        // These come before remove_plugin because preferences() loads the plugin by itself: called
        // after the removal, it would load the plugin again. For the same reason they also work
        // after a test that has removed the plugin.
        preferences().set("max_bookmarks", Value(15));
        preferences().set("save", Value(true));
        preferences().set("add_bookmarks_to_beginning", Value(false));
        PluginManager().remove_plugin(BOOKMARKSBAR_PLUGIN_KEY);
        MainWindowFixture::TearDown();
    }

    // The window on `page`, with the plugin; `state` lines go into the
    // plugin's state section first.
    BookmarksBarMainWindowExtension& extension(const std::string& page = "Home", const ValueMap& state = {}) {
        // Only the first call builds anything; with a window present, `page` and `state` are
        // ignored. A test that wants another page or stored state must therefore call extension()
        // with them before its first bar() or labels().
        if (!window) {
            if (!notebook) open();
            // The state goes in before the plugin loads, so that the bar finds it when it is
            // built. It lives in the notebook, which is why the notebook has to be open by now.
            for (const auto& [key, value] : state) notebook->state()["BookmarksBarPlugin"].input(key, value);
            make_window(Path(page));
            PluginManager().load_plugin(BOOKMARKSBAR_PLUGIN_KEY);
            run_pending_events();
        }
        // Throws std::invalid_argument once the plugin is removed, and so does bar(), which goes
        // through here.
        return find_extension<BookmarksBarMainWindowExtension>(*window);
    }
    BookmarkBar& bar() { return *extension().bar(); }
    static ConfigDict& preferences() {
        PluginManager().load_plugin(BOOKMARKSBAR_PLUGIN_KEY);
        return PluginManager()[BOOKMARKSBAR_PLUGIN_KEY].preferences();
    }
    // Needs an open notebook, so call extension() or open() first.
    ConfigDict& state() { return notebook->state()["BookmarksBarPlugin"]; }

    // Each button's label, "*" before the active ones.
    std::vector<std::string> labels() {
        std::vector<std::string> list;
        for (gui::BookmarkButton* button : bar().buttons())
            list.push_back((button->get_active() ? "*" : "") + std::string(button->get_label()));
        return list;
    }
    void add(const std::vector<std::string>& pages) {
        // One page at a time through the bar's own method, so the maximum and the preference for
        // the beginning apply to each page as it comes.
        for (const std::string& page : pages) bar().add_new_page(Path(page));
    }
    gui::BookmarkButton& button(const std::string& name) {
        // Matched by page name and not by label, so a button is still found after its label was
        // changed.
        for (gui::BookmarkButton* candidate : bar().buttons())
            if (candidate->page_name == name) return *candidate;
        throw std::invalid_argument("no button for " + name);
    }
    // Activates the item of that label in the context menu of a bookmark.
    void menu_item(const std::string& name, const std::string& label, bool right_half = false) {
        gui::BookmarkButton& target = button(name);
        int width = 0, height = 0;
        target.get_size_request(width, height);
        // The x position picks the side for "Paste": 1 lies in the left half and puts the bookmark
        // before the target, width - 1 lies in the right half and puts it after.
        bar().show_bookmark_menu(target, right_half ? width - 1 : 1, nullptr);
        for (Gtk::Widget* child : bar().menu()->get_children())
            if (auto* item = dynamic_cast<Gtk::MenuItem*>(child); item && item->get_label() == label) {
                // activate() only emits the item's signal and does not close the menu as a click
                // would, so the menu is closed by hand first.
                bar().menu()->popdown();
                item->activate();
                run_pending_events();
                return;
            }
        // FAIL() leaves only this helper: the test is marked as failed but goes on with its next
        // line.
        FAIL() << "no menu item " << label;
    }
};

TEST_F(BookmarksBarTest, StoredBookmarksOfExistingPagesOnceWithTheirLabels) {
    // "Gone" has no page and the second "P2" is a repeat, so P2 and P1 remain, in stored order.
    // The label of P1 loses its outer white space and its inner run becomes one space; the star is
    // there because the window is on P1.
    extension("P1", {{"bookmarks", Value(ValueList{Value("P2"), Value("Gone"), Value("P1"), Value("P2")})},
                     {"bookmarks_names", Value(ValueMap{{"P1", Value("  First \t page  ")}, {"Gone", Value("x")}})}});
    EXPECT_EQ(bar().paths(), (std::vector<std::string>{"P2", "P1"}));
    EXPECT_EQ(labels(), (std::vector<std::string>{"P2", "*First page"}));
    EXPECT_EQ(button("P1").get_tooltip_text(), "P1");

    // Shown by default, above the page; F4 hides and shows it.
    EXPECT_NE(bar().get_parent(), nullptr);
    auto& toggle = get_toggle_action(extension(), "toggle_show_bookmarks");
    EXPECT_TRUE(toggle.get_active());
    toggle.call(false);
    // Hiding takes the bar out of its parent but keeps the widget, so bar() stays valid and the
    // same bar can be put back.
    EXPECT_EQ(bar().get_parent(), nullptr);
    EXPECT_FALSE(state().get("show_bar").truthy());
    toggle.call(true);
    EXPECT_NE(bar().get_parent(), nullptr);
    EXPECT_EQ(bar().plus_button().get_tooltip_text(), "Add bookmark/Show settings");
}

TEST_F(BookmarksBarTest, AHiddenBarStaysOutOfTheWindow) {
    extension("Home", {{"show_bar", Value(false)}});
    EXPECT_EQ(bar().get_parent(), nullptr);
    EXPECT_FALSE(get_toggle_action(extension(), "toggle_show_bookmarks").get_active());
}

TEST_F(BookmarksBarTest, AddingRespectsDuplicatesTheMaximumAndTheShortcuts) {
    extension("P1");
    get_action(extension(), "add_bookmark").call();
    EXPECT_EQ(labels(), (std::vector<std::string>{"*P1"}));
    // Twice: refused, and the plus button blinks.
    EXPECT_TRUE(bar().plus_button().enabled());
    get_action(extension(), "add_bookmark").call();
    EXPECT_EQ(bar().paths().size(), 1u);
    // Checked before the main loop runs again, since the end of the blink comes from there.
    EXPECT_FALSE(bar().plus_button().enabled()) << "blinking";
    EXPECT_TRUE(run_main_loop_until([&] { return !bar().plus_button().blinking(); }));
    EXPECT_TRUE(bar().plus_button().enabled()) << "back after the blink";
    // A double click blinks twice: each blink flips back on its own, so
    // the button ends as it was, not showing the limit.
    get_action(extension(), "add_bookmark").call();
    get_action(extension(), "add_bookmark").call();
    EXPECT_TRUE(bar().plus_button().blinking());
    EXPECT_TRUE(run_main_loop_until([&] { return !bar().plus_button().blinking(); }));
    EXPECT_TRUE(bar().plus_button().enabled()) << "back after two blinks";

    preferences().set("max_bookmarks", Value(5));
    add({"P2", "P3", "P4", "P5"});
    // One bookmark was there and four are added: 1 + 4 = 5, the maximum.
    EXPECT_EQ(bar().paths().size(), 5u);
    EXPECT_FALSE(bar().plus_button().enabled()) << "the limit shows";
    // P6 is not bookmarked yet, so the refusal that follows comes from the limit and not from the
    // check for duplicates.
    window->open_page(Path("P6"));
    get_action(extension(), "add_bookmark").call();
    EXPECT_EQ(bar().paths().size(), 5u);

    // Alt+2 opens the second; Alt+6 with five does nothing.
    get_action(extension(), "bookmark_2").call();
    EXPECT_EQ(shown(), "P2");
    EXPECT_EQ(labels()[1], "*P2");
    get_action(extension(), "bookmark_6").call();
    EXPECT_EQ(shown(), "P2");

    // Lowering the maximum keeps the bookmarks.
    preferences().set("max_bookmarks", Value(5));
    preferences().set("add_bookmarks_to_beginning", Value(true));
    // With room for 20 the sixth bookmark gets in, and it goes to the front because of the
    // preference set just before.
    preferences().set("max_bookmarks", Value(20));
    bar().add_new_page(Path("P6"));
    EXPECT_EQ(bar().paths().front(), "P6");
    EXPECT_TRUE(bar().plus_button().enabled());
}

TEST_F(BookmarksBarTest, ClickingOpensAndMarkingOpensNothing) {
    extension("Home");
    add({"P1", "P2"});
    int openings = 0;
    window->signal_page_changed().connect([&](const PagePtr&) { ++openings; });
    // The window still shows Home here: set_page moves the mark alone, and the counter proves that
    // no page was opened.
    bar().set_page(Path("P2"));
    EXPECT_EQ(openings, 0);
    EXPECT_EQ(labels(), (std::vector<std::string>{"P1", "*P2"}));
    button("P1").clicked();
    run_pending_events();
    EXPECT_EQ(openings, 1);
    EXPECT_EQ(shown(), "P1");
    EXPECT_EQ(labels(), (std::vector<std::string>{"*P1", "P2"}));
    // The shown page's button clicked again stays marked.
    button("P1").clicked();
    EXPECT_EQ(labels(), (std::vector<std::string>{"*P1", "P2"}));
}

TEST_F(BookmarksBarTest, AltAndADigitFromTheKeyboard) {
    // Real key presses, not action calls: the editor's menus have
    // mnemonics on the same digits ("Heading _2"), which the window
    // would try before any accelerator.
    open();
    // The plugin is loaded before the window here, the reverse of extension(), so the window has
    // to pick up the extension while it is made. The later bar() calls find this window and build
    // nothing.
    PluginManager().load_plugin(BOOKMARKSBAR_PLUGIN_KEY);
    make_window(Path("P3"));
    window->show_all();
    run_pending_events();
    auto press = [&](guint keyval) {
        GdkKeymapKey* keys = nullptr;
        gint n = 0;
        // GTK matches shortcuts by hardware key code, group and modifiers, not by the key value
        // alone, so the event needs a code and group that yield this key on the current keymap.
        gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &n);
        ASSERT_GT(n, 0);
        GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
        // gdk_event_free() drops a reference to the event's window, so one is taken here; without
        // it the window would lose a reference it still needs.
        event->key.window = GDK_WINDOW(g_object_ref(window->get_window()->gobj()));
        event->key.keyval = keyval;
        event->key.state = GDK_MOD1_MASK;
        event->key.hardware_keycode = guint16(keys[0].keycode);
        event->key.group = guint8(keys[0].group);
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
        g_free(keys);
        gtk_main_do_event(event);
        gdk_event_free(event);
        run_pending_events();
    };
    add({"P1", "P2"});
    // Alt+0 adds the shown page, P3, behind the two that are there.
    press(GDK_KEY_0);
    EXPECT_EQ(bar().paths(), (std::vector<std::string>{"P1", "P2", "P3"}));
    add({"P4", "P5", "P6"});
    struct Case {
        guint key;
        const char* shown;
    } cases[] = {{GDK_KEY_2, "P2"}, {GDK_KEY_6, "P6"}, {GDK_KEY_1, "P1"}, {GDK_KEY_9, "P1"} /* none there */};
    // The order of the cases matters: Alt+9 finds no ninth bookmark among the six, so the page
    // expected there is the one Alt+1 has just opened.
    for (const Case& c : cases) {
        press(c.key);
        EXPECT_EQ(shown(), c.shown) << gdk_keyval_name(c.key);
    }
}

TEST_F(BookmarksBarTest, CopyAndPasteMoveToEitherSide) {
    extension("Home");
    add({"P1", "P2", "P3", "P4"});
    menu_item("P1", "Paste", true);
    EXPECT_EQ(bar().paths(), (std::vector<std::string>{"P1", "P2", "P3", "P4"})) << "nothing copied";
    menu_item("P1", "Copy");
    EXPECT_EQ(bar().copied_bookmark(), std::optional<std::string>("P1"));
    menu_item("P3", "Paste", true);
    EXPECT_EQ(bar().paths(), (std::vector<std::string>{"P2", "P3", "P1", "P4"}));
    // Nothing is copied anew: P1 is still the copied bookmark after the first paste, and now moves
    // from third place to the front.
    menu_item("P2", "Paste", false);
    EXPECT_EQ(bar().paths(), (std::vector<std::string>{"P1", "P2", "P3", "P4"}));
    menu_item("P1", "Paste", true);
    EXPECT_EQ(bar().paths(), (std::vector<std::string>{"P1", "P2", "P3", "P4"})) << "onto itself";

    menu_item("P4", "Remove");
    EXPECT_EQ(bar().paths(), (std::vector<std::string>{"P1", "P2", "P3"}));
    // Set to Current Page: Home takes P2's place.
    menu_item("P2", "Set to Current Page");
    EXPECT_EQ(bar().paths(), (std::vector<std::string>{"P1", "Home", "P3"}));
    // A page bookmarked already cannot take another's place.
    menu_item("P3", "Set to Current Page");
    EXPECT_EQ(bar().paths(), (std::vector<std::string>{"P1", "Home", "P3"}));

    // With true it only puts up a menu of one item, and the bookmarks go when that item is
    // activated.
    bar().delete_all(true);
    EXPECT_EQ(bar().paths().size(), 3u) << "asks first";
    auto items = bar().menu()->get_children();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(dynamic_cast<Gtk::MenuItem*>(items[0])->get_label(), "Do you want to delete all bookmarks?");
    dynamic_cast<Gtk::MenuItem*>(items[0])->activate();
    EXPECT_TRUE(bar().paths().empty());
}

TEST_F(BookmarksBarTest, RenameTakesTheClipboardAndGoesBack) {
    extension("Home");
    add({"Work:Notes"});
    struct Case {
        const char* clipboard;
        const char* label;
    } cases[] = {
        {"   \t ", "Notes"},  // only white space: unchanged
        {"  Weekly   notes of the team meeting", "Weekly notes of the t"},
    };
    // The cases run in order on one bookmark. White space alone leaves "Notes", the last part of
    // the page name. The second text has its white space collapsed to "Weekly notes of the team
    // meeting" and is then cut to 21 characters, which ends it at "the t".
    for (const Case& c : cases) {
        gui::Clipboard().set_text(c.clipboard);
        run_pending_events();
        menu_item("Work:Notes", "Set New Name");
        EXPECT_EQ(labels(), std::vector<std::string>{c.label}) << c.clipboard;
    }
    EXPECT_EQ(state().get("bookmarks_names"), Value(ValueMap{{"Work:Notes", Value("Weekly notes of the t")}}));
    menu_item("Work:Notes", "Back to Original Name");
    EXPECT_EQ(labels(), std::vector<std::string>{"Notes"});
    // Going back removes the entry instead of storing "Notes" as a name.
    EXPECT_EQ(state().get("bookmarks_names"), Value(ValueMap{}));

    // Full names on request, from the plus button's menu.
    bar().show_plus_menu(nullptr);
    auto* check = dynamic_cast<Gtk::CheckMenuItem*>(bar().menu()->get_children().at(0));
    ASSERT_NE(check, nullptr);
    EXPECT_FALSE(check->get_active());
    bar().menu()->popdown();
    // Activating a check item flips it, here from off to on, and the existing button changes its
    // label at once.
    check->activate();
    EXPECT_EQ(labels(), std::vector<std::string>{"Work:Notes"});
}

TEST_F(BookmarksBarTest, RenamedLabelsStillShortenInTheMiddle) {
    // A label that changes in place must keep fitting the room the row
    // gave the button: a long page name shortens, it does not overflow.
    const std::string name = "Notes:A page with a name far too long for any button of the bar";
    write_page(name, "text\n");
    extension("Home");
    // Set before the page is added, so the button starts with the full name, "Notes:" included.
    state().set("show_full_page_name", Value(true));
    add({name});
    // The child is looked up afresh on each call, because GtkButton builds a new label widget when
    // its text is set, and the new one starts without ellipsizing.
    auto ellipsized = [&] {
        auto* label = dynamic_cast<Gtk::Label*>(button(name).get_child());
        return label && label->get_ellipsize() == Pango::ELLIPSIZE_MIDDLE && !label->get_use_underline();
    };
    ASSERT_TRUE(ellipsized());
    // The underscore matters: with use_underline on, it would be taken as a mnemonic mark and
    // vanish from the label.
    gui::Clipboard().set_text("short_name");
    run_pending_events();
    for (const char* item : {"Set New Name", "Back to Original Name"}) {
        menu_item(name, item);
        EXPECT_TRUE(ellipsized()) << item;
    }
    EXPECT_EQ(labels(), std::vector<std::string>{name});
}

TEST_F(BookmarksBarTest, DeletedPagesGoMovedOnesStay) {
    extension("Home");
    add({"P1", "P2", "P3"});
    notebook->delete_page(Path("P2"));
    run_pending_events();
    EXPECT_EQ(bar().paths(), (std::vector<std::string>{"P1", "P3"}));
    notebook->move_page(Path("P3"), Path("P9"));
    run_pending_events();
    // The bookmark keeps the old path P3 after the move; it neither goes nor turns into P9.
    EXPECT_EQ(bar().paths(), (std::vector<std::string>{"P1", "P3"}));
}

TEST_F(BookmarksBarTest, WithoutSaveTheStoredListIsEmptied) {
    extension("Home");
    add({"P1", "P2"});
    EXPECT_EQ(state().get("bookmarks"), Value(ValueList{Value("P1"), Value("P2")}));
    preferences().set("save", Value(false));
    bar().add_new_page(Path("P3"));
    EXPECT_EQ(bar().paths().size(), 3u);
    // The bar keeps its three bookmarks in memory, while the stored list is written as an empty
    // one when P3 is added.
    EXPECT_EQ(state().get("bookmarks"), Value(ValueList{}));
    EXPECT_EQ(state().get("bookmarks_names"), Value(ValueMap{}));
}

TEST_F(BookmarksBarTest, TeardownTakesTheBarOut) {
    extension("Home");
    Gtk::Container* column = bar().get_parent();
    ASSERT_NE(column, nullptr);
    // The parent and its count are taken beforehand, as the bar cannot be reached through bar()
    // once the plugin is gone.
    const auto before = column->get_children().size();
    PluginManager().remove_plugin(BOOKMARKSBAR_PLUGIN_KEY);
    run_pending_events();
    EXPECT_EQ(column->get_children().size(), before - 1);
    EXPECT_THROW(find_extension<BookmarksBarMainWindowExtension>(*window), std::invalid_argument);
}

}  // namespace
}  // namespace quenzo
