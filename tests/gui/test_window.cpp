/*
 * Checks how a window shows, hides, sizes and remembers its side panes, first through the whole
 * window and then on single panes and their minimized strips. The window fixture opens a notebook,
 * hands its "MainWindow" section to the window as uistate and adds a central page; tests then add
 * pane widgets, show the window and read back pane visibility, sizes or stored text. Order counts,
 * because stored state is applied on the first show: values and the widgets they name have to be
 * in place before show_all. The last tests cover a state property with a fallback value and the
 * forming of window titles.
 */
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <stdexcept>

#include "base/log.h"
#include "gui/sidepane.h"
#include "gui/window.h"
#include "notebook/notebook_fixtures.h"
#include "notebook/main_loop.h"

namespace quenzo::gui {
namespace {

// A side-pane widget; with `embed` it takes the pane's close button.
class PaneWidget : public Gtk::Box, public WindowSidePaneWidget {
public:
    explicit PaneWidget(std::string name, bool embed = false) : embed_(embed) {
        // Set in the body because it is a member of the base class. It has to be filled before the
        // widget joins a pane, since a pane refuses a widget with an empty title.
        title = std::move(name);
        pack_start(entry, true, true);
    }
    // True means the widget deals with the button itself; false makes the pane show its own title
    // bar instead. An earlier button is taken out first, so repeated calls never leave two packed,
    // and a null button just removes the current one.
    bool set_embeded_closebutton(Gtk::Button* button) override {
        if (!embed_) return false;
        if (embedded) remove_embedded();
        if (button) {
            pack_end(*button, false, false);
            embedded = button;
        }
        return true;
    }
    // Needs an embedded button. The pointer is cleared afterwards so that the next
    // set_embeded_closebutton does not remove the same button twice.
    void remove_embedded() {
        Gtk::Box::remove(*embedded);
        embedded = nullptr;
    }
    Gtk::Entry entry;
    Gtk::Button* embedded = nullptr;

private:
    bool embed_;
};

std::vector<std::string> visible_keys(Window& window) {
    std::vector<std::string> keys;
    // Keeps the order in which the window lists its panes, so comparisons with the result check
    // the order as well as the set of panes.
    for (WindowSidePane* pane : window.get_visible_panes()) keys.push_back(pane->key());
    return keys;
}

class WindowTest : public quenzo::testing::NotebookFixture {
protected:
    // The base set-up and open() come first because the state section is taken from the notebook
    // they provide. Tests may still edit uistate afterwards, as the window is not shown here.
    void SetUp() override {
        NotebookFixture::SetUp();
        open();
        window.uistate = notebook->state().section("MainWindow");
        window.add(main);
    }
    // Declared before the page and the pane widgets, and so destroyed after them: each child can
    // still leave a living container.
    Window window;
    Gtk::Label main{"page"};
    // The underscores mark mnemonics and do not show in the displayed title: "Tas_ks" appears as
    // "Tasks".
    PaneWidget index{"Inde_x"}, tags{"T_ags"}, journal{"_Journal"}, tasks{"Tas_ks"};
};

TEST_F(WindowTest, PaneStateIsStoredAsCompactJson) {
    window.add_sidepane_widget("PageIndexWidget", index, LEFT_PANE);
    window.show_all();
    window.set_pane_state(LEFT_PANE, true, 250);
    window.save_uistate();
    ConfigDict& state = *window.uistate;
    // A pane is stored as visibility, size and active tab, in that order and without spaces.
    EXPECT_EQ(state.value_text(LEFT_PANE, state[LEFT_PANE]), "[true,250,\"PageIndexWidget\"]");
    // A right pane never shown has no size yet.
    EXPECT_EQ(state.value_text(RIGHT_PANE, state[RIGHT_PANE]), "[false,-1,null]");
    EXPECT_EQ(state.value_text("left_pane_order", state["left_pane_order"]), "PageIndexWidget");
    // The same value is then looked for in the file itself, so the text form above is also proven
    // to be what is written to disk.
    notebook->state().write();
    EXPECT_NE(read(".quenzo/state.conf").find("left_pane=[true,250,\"PageIndexWidget\"]"), std::string::npos)
        << read(".quenzo/state.conf");
}

TEST_F(WindowTest, ShowAllPanesIsAnActionWithItsAccelerator) {
    window.add_sidepane_widget("PageIndexWidget", index, LEFT_PANE);
    window.add_sidepane_widget("TagsWidget", tags, RIGHT_PANE);
    window.add_sidepane_widget("JournalWidget", journal, BOTTOM_PANE);
    window.show_all();
    // Everything is hidden first, so the panes seen at the end can only have come back through the
    // action.
    window.toggle_panes(false);
    EXPECT_TRUE(visible_keys(window).empty());

    ASSERT_TRUE(hasaction(window, "show_all_panes"));
    ActionMethod& action = get_action(window, "show_all_panes");
    EXPECT_EQ(action.label(), "_All Panes");
    EXPECT_EQ(action.declaration().accelerator(), "<Primary>F9");
    action.activate();
    EXPECT_EQ(visible_keys(window), (std::vector<std::string>{LEFT_PANE, RIGHT_PANE, BOTTOM_PANE}));
}

TEST_F(WindowTest, StoredStateIsAppliedOnFirstShowAndBadValuesFallBack) {
    // These go in as text, in the form the state file holds. The left value is well formed, while
    // the right one has the wrong shape and falls back to the default, which is why the right pane
    // shows.
    window.uistate->input(LEFT_PANE, "[false,300,\"TagsWidget\"]");
    window.uistate->input(RIGHT_PANE, "[1,2]");
    window.uistate->input("toggle_panes", "[\"left_pane\",\"middle\"]");
    window.add_sidepane_widget("PageIndexWidget", index, LEFT_PANE);
    window.add_sidepane_widget("TagsWidget", tags, LEFT_PANE);
    window.add_sidepane_widget("JournalWidget", journal, RIGHT_PANE);
    window.show_all();
    EXPECT_EQ(visible_keys(window), (std::vector<std::string>{RIGHT_PANE}));
    EXPECT_EQ(window.get_pane_state(LEFT_PANE), (PaneState{false, 300, "TagsWidget"}));
    EXPECT_TRUE(window.minimized_tabs(LEFT_PANE).get_visible());
    // One unknown name discards the whole list and the default of all four panes takes its place.
    // Merely dropping "middle" would have left a single entry.
    EXPECT_EQ((*window.uistate)["toggle_panes"].as_list().size(), 4u);
    // The tab stored for a hidden pane is kept until it shows: "TagsWidget" was added second, so
    // page 1 comes up although only visibility is passed here.
    window.set_pane_state(LEFT_PANE, true);
    EXPECT_EQ(window.pane(LEFT_PANE).notebook().get_current_page(), 1);
}

TEST_F(WindowTest, TogglePanesShowsExactlyThePanesShownBefore) {
    window.add_sidepane_widget("PageIndexWidget", index, LEFT_PANE);
    window.add_sidepane_widget("JournalWidget", journal, RIGHT_PANE);
    window.add_sidepane_widget("TagsWidget", tags, TOP_PANE);
    window.add_sidepane_widget("TaskListWidget", tasks, BOTTOM_PANE);
    window.show_all();
    window.set_pane_state(RIGHT_PANE, false);
    window.set_pane_state(TOP_PANE, false);
    ASSERT_EQ(visible_keys(window), (std::vector<std::string>{LEFT_PANE, BOTTOM_PANE}));
    window.toggle_panes(false);
    EXPECT_TRUE(visible_keys(window).empty());
    // The list is taken at the moment of hiding. Right and top were already hidden by then, so
    // they are left out and do not reappear with the next toggle.
    EXPECT_EQ(window.uistate->value_text("toggle_panes", (*window.uistate)["toggle_panes"]),
              "[\"left_pane\",\"bottom_pane\"]");
    window.toggle_panes(false);  // nothing shown: the memory stays
    EXPECT_EQ((*window.uistate)["toggle_panes"].as_list().size(), 2u);
    window.toggle_panes();
    EXPECT_EQ(visible_keys(window), (std::vector<std::string>{LEFT_PANE, BOTTOM_PANE}));

    // Across a restart: a new window on the state written by this one.
    window.toggle_panes(false);
    window.save_uistate();
    notebook->state().write();
    // Parsed anew from disk into an object of its own, so the second window can know only what was
    // really written and shares no memory with the first.
    INIConfigFile reread(std::make_shared<LocalFile>(at(".quenzo/state.conf")));
    Window second;
    second.uistate = reread.section("MainWindow");
    // A GTK widget has one parent at a time, so the second window needs its own widgets, added
    // under the same keys.
    PaneWidget index2{"Inde_x"}, journal2{"_Journal"}, tags2{"T_ags"}, tasks2{"Tas_ks"};
    second.add_sidepane_widget("PageIndexWidget", index2, LEFT_PANE);
    second.add_sidepane_widget("JournalWidget", journal2, RIGHT_PANE);
    second.add_sidepane_widget("TagsWidget", tags2, TOP_PANE);
    second.add_sidepane_widget("TaskListWidget", tasks2, BOTTOM_PANE);
    second.show_all();
    EXPECT_TRUE(visible_keys(second).empty());
    // All four panes were stored as hidden, so only the remembered list can tell which two to
    // bring back.
    second.toggle_panes(true);
    EXPECT_EQ(visible_keys(second), (std::vector<std::string>{LEFT_PANE, BOTTOM_PANE}));
}

TEST_F(WindowTest, StoredOrderReordersTabsAndSkipsUnknownKeys) {
    // Added as PageIndex, Journal, Tags. The known names in the stored list come first in its
    // order, the missing plugin's key is skipped, and Journal, which the list does not mention,
    // follows at the end.
    window.uistate->input("left_pane_order", "TagsWidget,GonePluginWidget,PageIndexWidget");
    window.add_sidepane_widget("PageIndexWidget", index, LEFT_PANE);
    window.add_sidepane_widget("JournalWidget", journal, LEFT_PANE);
    window.add_sidepane_widget("TagsWidget", tags, LEFT_PANE);
    window.show_all();
    EXPECT_EQ(window.pane(LEFT_PANE).get_ordering(),
              (std::vector<std::string>{"TagsWidget", "PageIndexWidget", "JournalWidget"}));
}

TEST_F(WindowTest, RemovingTheLastWidgetHidesThePane) {
    window.add_sidepane_widget("PageIndexWidget", index, LEFT_PANE);
    window.show_all();
    std::vector<std::pair<std::string, bool>> changes;
    // Connected after the window is shown, so the list holds only changes caused by the removal:
    // exactly one, not one for the widget and another for the pane.
    window.signal_pane_state_changed().connect(
        [&](std::string key, bool visible, std::optional<std::string>) { changes.emplace_back(key, visible); });
    // The same call serves pane widgets and the central page, as the rest of this test shows; a
    // widget that is in neither place is refused with an exception.
    window.remove(index);
    EXPECT_FALSE(window.pane(LEFT_PANE).get_visible());
    EXPECT_TRUE(window.minimized_tabs(LEFT_PANE).get_visible());
    EXPECT_EQ(changes, (std::vector<std::pair<std::string, bool>>{{LEFT_PANE, false}}));
    Gtk::Label stranger;
    EXPECT_THROW(window.remove(stranger), std::invalid_argument);
    window.remove(main);
    EXPECT_EQ(main.get_parent(), nullptr);
}

TEST_F(WindowTest, StripClickShowsThePaneAtThatTab) {
    window.add_sidepane_widget("PageIndexWidget", index, LEFT_PANE);
    window.add_sidepane_widget("TagsWidget", tags, LEFT_PANE);
    window.show_all();
    window.set_pane_state(LEFT_PANE, false);
    // Emitting the signal with a widget key stands for a click on that tab's button. The pane and
    // its strip swap places, so one of the two is visible at a time.
    window.minimized_tabs(LEFT_PANE).signal_clicked().emit("TagsWidget");
    EXPECT_TRUE(window.pane(LEFT_PANE).get_visible());
    EXPECT_FALSE(window.minimized_tabs(LEFT_PANE).get_visible());
    EXPECT_EQ(window.get_pane_state(LEFT_PANE).activetab, "TagsWidget");
}

// A right or bottom pane's size counts the page before its divider, so a
// fixed first size would squeeze the page of a wide window. Both shown
// for the first time, one before the window shows and one after (a plugin
// enabled later), leave the page most of the window; a stored size keeps
// its meaning.
TEST_F(WindowTest, FirstShownRightAndBottomPanesLeaveThePageMostOfTheWindow) {
    using quenzo::testing::run_main_loop_until;
    window.set_default_size(1200, 800);
    window.add_sidepane_widget("PageIndexWidget", index, LEFT_PANE);
    window.add_sidepane_widget("TagsWidget", tags, RIGHT_PANE);
    window.show_all();
    // A GTK 3 widget has an allocation of 1 by 1 until it is laid out, so a larger one shows that
    // the main loop has done the layout and the sizes below are real.
    ASSERT_TRUE(run_main_loop_until([&] { return window.get_allocated_width() == 1200 && main.get_allocated_width() > 1; }));
    window.add_sidepane_widget("JournalWidget", journal, BOTTOM_PANE);
    ASSERT_TRUE(run_main_loop_until([&] { return journal.get_allocated_height() > 1; }));
    // Half of the 1200 by 800 window in each direction is the least the page may keep.
    EXPECT_GE(main.get_allocated_width(), 600);
    EXPECT_GE(main.get_allocated_height(), 400);
    EXPECT_GT(tags.get_allocated_width(), 100) << "the pane is no sliver either";
    EXPECT_GT(journal.get_allocated_height(), 100);
    // For the right pane the size is the divider's position, not the pane's own width: a position
    // of 900 in this window leaves the pane about 300.
    EXPECT_EQ(window.get_pane_state(RIGHT_PANE).size, window.paned(RIGHT_PANE).get_position());

    // A stored size counts what lies before the divider.
    Window again;
    // Both windows now use the same section object. The size is therefore set after the first
    // window is hidden and right before this one shows, so that 300 is the value it reads.
    again.uistate = window.uistate;
    Gtk::Label page{"page"};
    PaneWidget side{"T_ags"};
    again.add(page);
    again.set_default_size(1200, 800);
    again.add_sidepane_widget("TagsWidget", side, RIGHT_PANE);
    window.hide();
    again.uistate->set(RIGHT_PANE, pane_state_to_value(PaneState{true, 300, "TagsWidget"}));
    again.show_all();
    ASSERT_TRUE(run_main_loop_until([&] { return again.get_allocated_width() == 1200 && page.get_allocated_width() > 1; }));
    EXPECT_EQ(again.paned(RIGHT_PANE).get_position(), 300);
    // The page lies before the divider, so a stored 300 limits the page while the pane gets the
    // rest of the 1200.
    EXPECT_LE(page.get_allocated_width(), 300);
}

TEST(WindowSidePane, TopBarTabsAndEmbeddedCloseButton) {
    Gtk::Window window;
    WindowSidePane pane(LEFT_PANE);
    window.add(pane);
    PaneWidget first("One", true), second("Two");
    pane.add_sidepane_widget("One", first);
    // With one widget that takes the close button, neither title bar nor tabs are needed. The flag
    // matters because a later show_all on the window would otherwise bring the bar back.
    EXPECT_TRUE(pane.topbar().get_no_show_all());
    EXPECT_FALSE(pane.notebook().get_show_tabs());
    EXPECT_NE(first.embedded, nullptr);
    pane.add_sidepane_widget("Two", second);
    // With two pages the button can no longer belong to one of them, so it is taken back from the
    // first and the tabs appear.
    EXPECT_EQ(first.embedded, nullptr);
    EXPECT_TRUE(pane.notebook().get_show_tabs());
    pane.remove_sidepane_widget(first);
    EXPECT_FALSE(pane.notebook().get_show_tabs());
    EXPECT_FALSE(pane.topbar().get_no_show_all());  // "Two" refuses the button: title bar shown
    window.show_all();
    int closes = 0;
    pane.signal_close().connect([&] { ++closes; });
    GdkEventKey key{};
    key.type = GDK_KEY_PRESS;
    key.keyval = GDK_KEY_Escape;
    // Only a realized widget has a GDK window, so the event is built after show_all. It is sent
    // straight to the pane, which makes keyboard focus irrelevant.
    key.window = window.get_window()->gobj();
    gtk_widget_event(GTK_WIDGET(pane.gobj()), reinterpret_cast<GdkEvent*>(&key));
    EXPECT_EQ(closes, 1);
    PaneWidget untitled("");
    EXPECT_THROW(pane.add_sidepane_widget("x", untitled), std::logic_error);
    // The parameter accepts a plain label, so the missing side-pane interface is found at run time
    // and reported like the empty title.
    Gtk::Label plain;
    EXPECT_THROW(pane.add_sidepane_widget("x", plain), std::logic_error);
}

TEST(WindowSidePane, SetOrderingMovesNamedPagesToTheFront) {
    WindowSidePane pane(RIGHT_PANE);
    PaneWidget a("A"), b("B"), c("C");
    pane.add_sidepane_widget("a", a);
    pane.add_sidepane_widget("b", b);
    pane.add_sidepane_widget("c", c);
    // The unknown "x" is skipped, and "c", which is not named, keeps its place behind the named
    // ones.
    pane.set_ordering({"b", "x", "a"});
    EXPECT_EQ(pane.get_ordering(), (std::vector<std::string>{"b", "a", "c"}));
}

TEST(WindowSidePane, InfoTextReachesEveryTitleLabel) {
    WindowSidePane pane(BOTTOM_PANE);
    // Built while the pane is still empty, so its button has to appear and change by following the
    // pane.
    HMinimizedTabs strip(pane);
    PaneWidget tasks("Tas_ks");
    pane.add_sidepane_widget("TaskListWidget", tasks);
    Gtk::Label* tab = dynamic_cast<Gtk::Label*>(
        dynamic_cast<Gtk::Bin*>(pane.notebook().get_tab_label(tasks))->get_child());
    tasks.set_info("Tasks (3)");
    EXPECT_EQ(std::string(tab->get_text()), "Tasks (3)");
    bool strip_follows = false;
    for (Gtk::Widget* child : strip.get_children())
        if (auto* button = dynamic_cast<Gtk::Button*>(child))
            strip_follows = dynamic_cast<Gtk::Label*>(button->get_child())->get_text() == "Tasks (3)";
    EXPECT_TRUE(strip_follows);
    // Without an info text the label returns to the title, shown without its mnemonic underscore.
    tasks.set_info(std::nullopt);
    EXPECT_EQ(std::string(tab->get_text()), "Tasks");
    EXPECT_THROW(VMinimizedTabs(pane, 45), std::logic_error);
}

TEST(WindowSidePane, StatusbarStripHasFlatStatusbarButtons) {
    WindowSidePane pane(BOTTOM_PANE);
    HMinimizedTabs strip(pane);
    PaneWidget tasks("Tas_ks");
    pane.add_sidepane_widget("TaskListWidget", tasks);
    // Searches the strip on each call instead of keeping pointers, so the checks hold whether a
    // style change reuses the buttons or replaces them.
    const auto buttons = [&] {
        std::vector<Gtk::Button*> found;
        for (Gtk::Widget* child : strip.get_children())
            if (auto* button = dynamic_cast<Gtk::Button*>(child)) found.push_back(button);
        return found;
    };
    ASSERT_EQ(buttons().size(), 1u);
    EXPECT_EQ(buttons()[0]->get_relief(), Gtk::RELIEF_NONE);
    EXPECT_NE(buttons()[0]->get_name(), "quenzo-statusbar-button");
    strip.set_statusbar_style(true);
    ASSERT_EQ(buttons().size(), 1u);
    EXPECT_EQ(buttons()[0]->get_name(), "quenzo-statusbar-button");
    EXPECT_EQ(buttons()[0]->get_relief(), Gtk::RELIEF_NONE);
}

TEST(UIStateProperty, StoredValueOrDefaultWithWarning) {
    auto uistate = std::make_shared<ConfigDict>();
    uistate->input("icon_size", "128");
    uistate->input("task_status", "sideways");
    UIStateProperty icon_size(uistate, "icon_size", 64, ConfigCheck::choices({32, 64, 128}));
    UIStateProperty status(uistate, "task_status", "open", ConfigCheck::choices({"open", "closed"}));
    // Starts after both properties are built, so the warning has to come from reading the value
    // below.
    LogCapture logs;
    EXPECT_EQ(icon_size.get(), Value(128));
    EXPECT_EQ(status.get(), Value("open"));
    EXPECT_TRUE(logs.contains("sideways", LogLevel::Warning));
    icon_size = 32;
    EXPECT_EQ((*uistate)["icon_size"], Value(32));
    // Reading and writing differ on purpose: a bad stored value gives the default and a warning,
    // but assigning one throws.
    EXPECT_THROW(icon_size = 33, ConfigValueError);
}

TEST(FormatTitle, AppendsTheProgramName) {
    EXPECT_EQ(format_title("Home"), "Home - Quenzo");
    // A title that already ends in the program name is refused; otherwise it would become "Notes -
    // Quenzo - Quenzo".
    EXPECT_THROW(format_title("Notes - Quenzo"), std::logic_error);
}

}  // namespace
}  // namespace quenzo::gui
