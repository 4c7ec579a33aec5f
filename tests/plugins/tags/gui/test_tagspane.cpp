// The tags pane in a main window, used as a user would: tags chosen in the
// cloud narrow the tree and the cloud, the tree follows the window's page,
// the context menus switch the tree's mode and the cloud's order, and what
// the pane stores comes back in the next window.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/mainwindow/private_config.h"
#include "gui/pageview/menu_labels.h"
#include "support/gui/layout.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "pluginframework/manager.h"
#include "plugins/pageindex/gui/pagetree_rows.h"
#include "plugins/pageindex/pagetree_walk.h"
#include "plugins/tags/gui/tagspane.h"
#include "plugins/tags/tagtreestores.h"
#include "support/run_program.h"

namespace quenzo::testing {
namespace {

using gui::TagsNotebookViewExtension;
using gui::TagsPluginWidget;

class TagsPaneTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        write_page("Projects", "Projects\n");
        write_page("Projects:Roof", "Fix the roof @work @home\n");
        write_page("Office", "Desk @work\n");
        write_page("Garden", "Seeds @home @spring\n");
        register_builtin_gui_plugins();
        PluginManager().load_plugin("tags");
    }
    void TearDown() override {
        MainWindowFixture::TearDown();
        PluginManager().remove_plugin("tags");
    }

    TagsPluginWidget& pane() { return find_extension<TagsNotebookViewExtension>(*window->pageview()).widget(); }
    gui::TagsPageTreeView& view() { return pane().treeview(); }
    std::vector<std::string> rows() {
        settle();
        return tree(*view().store());
    }
    std::vector<std::string> bold() {
        settle();
        return bold_rows(view().get_model());
    }

    gui::TagCloudWidget& tagcloud() { return pane().tagcloud(); }
    // Until the cloud's newest rebuild is in, and the tree made for it: the
    // tags are read on a worker thread.
    void settle() {
        EXPECT_TRUE(run_main_loop_until([&] { return !tagcloud().update_pending() && !tagcloud().filling(); }));
    }
    // The tags in the cloud, in order; chosen ones marked "*".
    std::vector<std::string> cloud() {
        settle();
        return cloud_now();
    }
    // The same as shown now.
    std::vector<std::string> cloud_now() {
        std::vector<std::string> names;
        for (const std::string& name : tagcloud().tag_names())
            names.push_back(name + (tagcloud().chosen(name) ? "*" : ""));
        return names;
    }
    // The middle of the tag's word in the cloud's text window, scrolled
    // into view first.
    std::pair<double, double> word_middle(const std::string& name) {
        settle();
        gui::TagCloudWidget& view = tagcloud();
        EXPECT_TRUE(view.tag_area(name).has_value()) << "no word " << name;
        // Lines above it may not be laid out yet: the view scrolls by their
        // estimated heights and the word moves once they are, so the view
        // is scrolled again until it shows the word.
        auto area = [&] { return view.tag_area(name).value_or(Gdk::Rectangle()); };
        Gtk::TextIter at;
        view.get_iter_at_location(at, area().get_x() + 1, area().get_y() + area().get_height() / 2);
        Glib::RefPtr<Gtk::TextMark> mark = view.get_buffer()->create_mark(at);
        EXPECT_TRUE(run_main_loop_until([&] {
            Gdk::Rectangle shown;
            view.get_visible_rect(shown);
            const Gdk::Rectangle word = area();
            if (shown.get_y() <= word.get_y() && word.get_y() + word.get_height() <= shown.get_y() + shown.get_height())
                return true;
            view.scroll_to(mark);
            return false;
        }));
        EXPECT_TRUE(wait_for_layout(view));
        view.get_buffer()->delete_mark(mark);
        const Gdk::Rectangle word = area();
        int wx = 0, wy = 0;
        view.buffer_to_window_coords(Gtk::TEXT_WINDOW_TEXT, word.get_x() + word.get_width() / 2,
                                     word.get_y() + word.get_height() / 2, wx, wy);
        return {wx, wy};
    }
    // The pointer's shape over that place of the cloud's text window.
    std::string cursor_over(std::pair<double, double> at) {
        Glib::RefPtr<Gdk::Window> text = tagcloud().get_window(Gtk::TEXT_WINDOW_TEXT);
        GdkEvent* event = gdk_event_new(GDK_MOTION_NOTIFY);
        event->motion.window = GDK_WINDOW(g_object_ref(text->gobj()));
        event->motion.x = at.first;
        event->motion.y = at.second;
        gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
        gtk_main_do_event(event);
        gdk_event_free(event);
        run_pending_events();
        for (const char* name : {"pointer", "text"})
            if (text->get_cursor() == Gdk::Cursor::create(text->get_display(), name)) return name;
        return "other";
    }
    // A primary-button press on the word `pressed` and its release on
    // `released` (a click when they are the same), as the pointer does,
    // and the rebuild it sets off.
    void click_tag(const std::string& pressed, std::optional<std::string> released = std::nullopt) {
        const auto press_at = word_middle(pressed);
        const auto release_at = released ? word_middle(*released) : press_at;
        button(GDK_BUTTON_PRESS, press_at);
        run_pending_events();
        button(GDK_BUTTON_RELEASE, release_at);
        settle();
    }
    // A primary-button event at that place of the cloud's text window,
    // handled at once: the main loop does not run.
    void button(GdkEventType type, std::pair<double, double> at) {
        GdkEvent* event = gdk_event_new(type);
        event->button.window = GDK_WINDOW(g_object_ref(tagcloud().get_window(Gtk::TEXT_WINDOW_TEXT)->gobj()));
        event->button.button = 1;
        event->button.x = at.first;
        event->button.y = at.second;
        event->button.time = click_time_ += 1000;  // never a double click
        gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    Gtk::CheckMenuItem& menu_item(Gtk::Menu& menu, const std::string& label) {
        for (Gtk::Widget* child : menu.get_children())
            if (auto* check = dynamic_cast<Gtk::CheckMenuItem*>(child); check && check->get_label() == label)
                return *check;
        throw std::invalid_argument(label);
    }

    PrivateConfigFolder config;
    guint32 click_time_ = 1000;
};

TEST_F(TagsPaneTest, PaneShowsEveryTagWithItsPagesAndTheCurrentPageBold) {
    make_window(Path("Projects:Roof"));
    EXPECT_EQ(pane().title, "T_ags");
    EXPECT_NE(pane().get_parent(), nullptr) << "in a side pane of the window";
    EXPECT_EQ(pane().tagcloud().get_name(), "quenzo-tags-tagcloud");
    EXPECT_FALSE(pane().tagcloud().get_editable());
    EXPECT_FALSE(pane().tagcloud().get_cursor_visible());
    const auto over_work = word_middle("work");
    EXPECT_EQ(cursor_over(over_work), "pointer") << "a hand over a word";
    EXPECT_EQ(cursor_over({over_work.first, over_work.second + 100}), "text") << "not below the words";
    EXPECT_EQ(cloud(), (std::vector<std::string>{"home", "work", "spring"})) << "most pages first";
    EXPECT_EQ(rows(), (std::vector<std::string>{"home", "  Garden", "  Projects:Roof", "spring", "  Garden", "work",
                                                "  Office", "  Projects:Roof"}));
    EXPECT_EQ(bold(), (std::vector<std::string>{"Projects:Roof", "Projects:Roof"})) << "under both of its tags";
    ASSERT_TRUE(view().get_selected_path().has_value());
    EXPECT_EQ(view().get_selected_path()->name(), "Projects:Roof");

    window->open_page(Path("Office"));
    EXPECT_EQ(bold(), std::vector<std::string>{"Office"});
    EXPECT_EQ(view().get_selected_path()->name(), "Office");

    // Activating a tag row opens and selects it; no page opens.
    view().row_activated(Gtk::TreePath("0"), *view().get_column(0));
    EXPECT_EQ(shown(), "Office");
    EXPECT_TRUE(view().row_expanded(Gtk::TreePath("0")));

    PluginManager().remove_plugin("tags");
    EXPECT_THROW(pane(), std::invalid_argument);
}

TEST_F(TagsPaneTest, ChosenTagsNarrowTheTreeAndTheCloud) {
    make_window(Path("Projects:Roof"));
    click_tag("home", "work");
    EXPECT_EQ(cloud(), (std::vector<std::string>{"home", "work", "spring"})) << "a drag chooses nothing";
    click_tag("work");
    EXPECT_EQ(cloud(), (std::vector<std::string>{"work*", "home"})) << "spring is on no page with work";
    EXPECT_EQ(rows(), (std::vector<std::string>{"Office", "Projects:Roof"}));
    click_tag("home");
    EXPECT_EQ(cloud(), (std::vector<std::string>{"home*", "work*"}));
    EXPECT_EQ(rows(), std::vector<std::string>{"Projects:Roof"});
    view().get_selection()->select(Gtk::TreePath("0"));

    // A page without the tags: nothing is bold and the selection stays.
    window->open_page(Path("Office"));
    EXPECT_TRUE(bold().empty());
    EXPECT_EQ(view().get_selected_path()->name(), "Projects:Roof");

    click_tag("home");
    click_tag("work");
    EXPECT_EQ(cloud(), (std::vector<std::string>{"home", "work", "spring"}));
    EXPECT_EQ(rows().front(), "home") << "the tags tree is back";
}

// A click on a word while the tags of a rebuild are still being read (the
// main loop has not run since it began) counts once, on the choice that
// rebuild reads: neither lost nor taken twice.
TEST_F(TagsPaneTest, AClickWhileTheCloudIsReadCountsOnceOnTheNewestChoice) {
    struct Case {
        std::string clicked;
        std::vector<std::string> cloud;
        std::string first_row;
    };
    for (const Case& c : {Case{"home", {"home*", "work*"}, "Projects:Roof"},
                          Case{"work", {"home", "work", "spring"}, "home"}}) {
        SCOPED_TRACE(c.clicked);
        make_window(Path("Home"));
        const auto at = word_middle(c.clicked);
        tagcloud().toggle("work");
        ASSERT_TRUE(tagcloud().filling()) << "the tags are read on a worker thread";
        ASSERT_EQ(cloud_now(), (std::vector<std::string>{"home", "work", "spring"})) << "the words shown stay";
        button(GDK_BUTTON_PRESS, at);
        button(GDK_BUTTON_RELEASE, at);
        EXPECT_EQ(cloud(), c.cloud);
        EXPECT_EQ(rows().front(), c.first_row);
        window.reset();
    }
}

// Without a pointer: the arrows go from word to word in the focused cloud,
// Space and Enter toggle the word they are on, and the keys go on from it.
TEST_F(TagsPaneTest, KeysChooseTheTagAtTheCursor) {
    make_window(Path("Home"));
    tagcloud().grab_focus();
    ASSERT_TRUE(tagcloud().is_focus()) << "the cloud takes the focus";
    press(GDK_KEY_Right);
    press(GDK_KEY_Right);
    press(GDK_KEY_space);
    EXPECT_EQ(cloud(), (std::vector<std::string>{"work*", "home"}));
    EXPECT_EQ(rows(), (std::vector<std::string>{"Office", "Projects:Roof"}));
    press(GDK_KEY_Right);
    press(GDK_KEY_Return);
    EXPECT_EQ(cloud(), (std::vector<std::string>{"home*", "work*"}));
    press(GDK_KEY_Right);
    press(GDK_KEY_space);
    EXPECT_EQ(cloud(), (std::vector<std::string>{"home*", "spring", "work"}));
    EXPECT_EQ(rows(), (std::vector<std::string>{"Garden", "Projects:Roof"}));
}

TEST_F(TagsPaneTest, ContextMenuSwitchesTreeModeAndFullNames) {
    make_window(Path("Home"));
    view().get_selection()->unselect_all();
    std::unique_ptr<Gtk::Menu> menu = view().get_popup();
    ASSERT_TRUE(menu);
    std::vector<std::string> items = gui::menu_labels(*menu);
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(items.begin(), items.begin() + 3),
              (std::vector<std::string>{"Sort pages by tags", "Show full page name", "-"}));
    EXPECT_TRUE(menu_item(*menu, "Sort pages by tags").get_active());

    menu_item(*menu, "Show full page name").set_active(false);
    EXPECT_EQ(rows()[2], "  Roof");
    EXPECT_FALSE(pane().uistate().get("show_full_page_name").truthy());

    menu = view().get_popup();
    menu_item(*menu, "Sort pages by tags").set_active(false);
    EXPECT_EQ(pane().uistate().get("treeview").as_string(), "tagged");
    EXPECT_NE(dynamic_cast<PageTreeStore*>(view().store()), nullptr) << "the plain page tree";
    EXPECT_EQ(rows().front(), "A");

    // With a tag chosen the mode cannot switch, the full names can.
    click_tag("work");
    menu = view().get_popup();
    EXPECT_FALSE(menu_item(*menu, "Sort pages by tags").get_sensitive());
    EXPECT_EQ(rows(), (std::vector<std::string>{"Office", "Roof"}));
    menu_item(*menu, "Show full page name").set_active(true);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Office", "Projects:Roof"}));
}

TEST_F(TagsPaneTest, CloudFollowsTheIndexAndKeepsItsOrder) {
    make_window(Path("Home"));
    // Sorting alphabetically from the cloud's own menu.
    Gtk::Menu menu;
    g_signal_emit_by_name(pane().tagcloud().gobj(), "populate-popup", menu.gobj());
    const std::vector<std::string> labels = gui::menu_labels(menu);
    EXPECT_EQ(labels, (std::vector<std::string>{"Sort alphabetically"})) << "once, nothing else in an empty menu";
    menu_item(menu, "Sort alphabetically").set_active(true);
    EXPECT_EQ(cloud(), (std::vector<std::string>{"home", "spring", "work"}));
    EXPECT_EQ(pane().uistate().get("tagcloud_sorting").as_string(), "alpha");

    // A new tag shows once the index has taken it in; a chosen tag that
    // leaves the index leaves the choice.
    click_tag("spring");
    write_page("Garden", "Seeds @home @autumn\n");
    notebook->index()->check_and_update();
    run_pending_events();
    EXPECT_EQ(cloud(), (std::vector<std::string>{"autumn", "home", "work"}));
    EXPECT_EQ(rows().front(), "autumn");

    // The divider and the order come back in the next window.
    pane().set_position(80);
    EXPECT_EQ(pane().uistate().get("vpane_pos").as_int(), 80);
    window.reset();
    make_window(Path("Home"));
    EXPECT_EQ(pane().get_position(), 80);
    EXPECT_EQ(cloud(), (std::vector<std::string>{"autumn", "home", "work"}));
}

// Another program tags pages and indexes them (three times) while the
// window shows Home; then the user types a new tag on Home and saves with
// the keys. The tree had patched its rows at places counted in an index
// whose new rows it was never told of, and the toolkit aborted the program
// with the unsaved window; now the window stays, the page is saved and the
// tree lists every tag.
TEST_F(TagsPaneTest, ANewTagSavedAfterAnotherProgramIndexedTagsKeepsTheWindow) {
    constexpr int PAGES = 40;
    for (int i = 0; i < PAGES; ++i) write_page("Bulk:P" + std::to_string(i), "untagged\n");
    make_window(Path("Home"));
    ASSERT_EQ(shown(), "Home");
    EXPECT_EQ(rows().front(), "home");
    for (int run = 0; run < 3; ++run) {
        for (int i = run; i < PAGES; i += 3)
            write_page("Bulk:P" + std::to_string(i), "tagged @bulk" + std::to_string(i % 9) + " @day" + std::to_string(run) + "\n");
        const ProgramRun indexed = run_program({quenzo_program(), "--index", dir.str()});
        ASSERT_EQ(indexed.status, 0) << indexed.err;
    }

    window->pageview()->textview().grab_focus();
    press(GDK_KEY_End, GDK_CONTROL_MASK);
    // The word ends: the editor makes a tag of it.
    type_text(*window, window->get_window(), " @fresh1 ");
    press(GDK_KEY_s, GDK_CONTROL_MASK);
    EXPECT_NE(body("Home.txt").find("@fresh1"), std::string::npos);
    EXPECT_FALSE(window->page()->modified());

    std::vector<std::string> tags;
    for (const std::string& row : rows())
        if (!row.starts_with(" ")) tags.push_back(row);
    // The other program's tags sort before the new one, so the new tag's
    // place was past the rows the tree had been told of.
    std::vector<std::string> expected;
    for (int i = 0; i < 9; ++i) expected.push_back("bulk" + std::to_string(i));
    for (int run = 0; run < 3; ++run) expected.push_back("day" + std::to_string(run));
    expected.insert(expected.end(), {"fresh1", "home", "spring", "work"});
    EXPECT_EQ(tags, expected);
}

// The cloud follows updates of the index while the page index's tab is
// the one shown in the pane, without its own tab being shown again: a tag
// that got another page moves up (the cloud is ordered by pages), a new tag
// comes and one that lost its last page goes; what another program indexed
// is in once the window opens a page, in the tree below as well.
TEST_F(TagsPaneTest, CloudFollowsIndexUpdatesWhileItsTabIsNotShown) {
    PluginManager().load_plugin("pageindex");
    make_window(Path("Home"));
    EXPECT_EQ(cloud(), (std::vector<std::string>{"home", "work", "spring"}));
    window->set_pane_state(LEFT_PANE, true, std::nullopt, "PageIndexWidget");
    run_pending_events();
    ASSERT_EQ(window->get_pane_state(LEFT_PANE).activetab, "PageIndexWidget");
    ASSERT_FALSE(pane().get_mapped()) << "the tags tab is not shown";
    auto tag_rows = [this] {
        std::vector<std::string> tags;
        for (const std::string& row : rows())
            if (!row.starts_with(" ")) tags.push_back(row);
        return tags;
    };

    write_page("Shed", "Tools @work\n");
    notebook->index()->check_and_update();
    EXPECT_EQ(cloud(), (std::vector<std::string>{"work", "home", "spring"}));

    write_page("Garden", "Seeds @home @autumn\n");
    notebook->index()->check_and_update();
    EXPECT_EQ(cloud(), (std::vector<std::string>{"work", "home", "autumn"}));

    for (const char* name : {"Attic", "Cellar", "Loft", "Porch"}) write_page(name, "A lamp @lamp\n");
    const ProgramRun indexed = run_program({quenzo_program(), "--index", dir.str()});
    ASSERT_EQ(indexed.status, 0) << indexed.err;
    ASSERT_TRUE(window->open_page(Path("Office")));
    EXPECT_EQ(cloud(), (std::vector<std::string>{"lamp", "work", "home", "autumn"}));
    EXPECT_EQ(tag_rows(), (std::vector<std::string>{"autumn", "home", "lamp", "work"}));
    EXPECT_FALSE(pane().get_mapped()) << "still not shown";
    PluginManager().remove_plugin("pageindex");
}

// Page after page indexed one at a time (as a move that updates links in
// many pages saves them) does not read the cloud again for each page: it
// is rebuilt a few times a second at most, and ends with every tag.
TEST_F(TagsPaneTest, CloudIsNotRebuiltForEachPageOfASeriesOfChanges) {
    constexpr int PAGES = 40;
    make_window(Path("Home"));
    settle();
    int rebuilds = 0;
    sigc::connection counting = tagcloud().signal_selection_changed().connect([&] { ++rebuilds; });
    for (int i = 0; i < PAGES; ++i) {
        const std::string name = "Series:S" + std::to_string(i);
        write_page(name, "@s" + std::to_string(i) + "\n");
        notebook->index()->update_file(LocalFile(at(encode_filename(name) + ".txt")));
        run_pending_events();
    }
    settle();
    counting.disconnect();
    EXPECT_EQ(cloud().size(), std::size_t(PAGES + 3));
    EXPECT_GE(rebuilds, 1);
    EXPECT_LT(rebuilds, PAGES / 2) << "not once per page";
}

// Thousands of pages under one tag: the tree scrolls in its own window, the
// window stays and every page is there; the last one, opened, ends selected.
TEST_F(TagsPaneTest, ThousandsOfPagesUnderOneTagScrollInAWindowThatStays) {
    constexpr int PAGES = 5000;
    for (int i = 0; i < PAGES; ++i) write_page("Many:P" + std::to_string(10000 + i), "In bulk @bulk\n");
    make_window(Path("Home"));
    ASSERT_TRUE(pane().get_mapped()) << "the pane is shown";
    click_tag("bulk");
    run_pending_events();
    ASSERT_EQ(view().get_model()->children().size(), std::size_t(PAGES));
    EXPECT_TRUE(GTK_IS_SCROLLED_WINDOW(view().get_parent()->gobj())) << "the view scrolls itself";
    Gtk::TreePath last(std::to_string(PAGES - 1));
    view().scroll_to_row(last);
    Gtk::TreePath start, end;
    EXPECT_TRUE(run_main_loop_until([&] { return view().get_visible_range(start, end) && end == last; }));
    EXPECT_LE(view().get_allocated_height(), window->get_allocated_height());
    EXPECT_EQ(rows().back(), "Many:P14999");

    // The last page opened while the tree shows its first rows again: the
    // rows up to it come in steps, then it is selected and bold.
    pane().reload_model();
    ASSERT_TRUE(window->open_page(Path("Many:P14999")));
    EXPECT_LT(view().get_model()->children().size(), std::size_t(PAGES)) << "its rows come in steps";
    EXPECT_TRUE(run_main_loop_until([&] {
        const std::optional<PageIndexRecord> selected = view().get_selected_path();
        return selected && selected->name() == "Many:P14999";
    }));
    EXPECT_EQ(bold(), std::vector<std::string>{"Many:P14999"});
}

// Thousands of tags, one per page: the window stays, every word is laid
// out in the cloud, and clicking one narrows tree and cloud to it.
TEST_F(TagsPaneTest, ThousandsOfTagsAllShowInTheCloudAndOneFilters) {
    constexpr int TAGS = 5000;
    for (int i = 0; i < TAGS; ++i) {
        const std::string n = std::to_string(10000 + i);
        write_page("Many:P" + n, "Own tag @t" + n + "\n");
    }
    make_window(Path("Home"));
    ASSERT_TRUE(pane().get_mapped()) << "the pane is shown";
    ASSERT_EQ(cloud().size(), std::size_t(TAGS + 3));
    // A rebuild while the words of the last one are still going in.
    tagcloud().update();
    const std::string last = tagcloud().tag_names().back();
    ASSERT_TRUE(run_main_loop_until([&] { return !tagcloud().filling(); })) << "every word written";
    const std::string text = tagcloud().get_buffer()->get_text();
    EXPECT_EQ(std::count(text.begin(), text.end(), ' ') + std::count(text.begin(), text.end(), '\n'), TAGS + 2)
        << "each tag once, between spaces and line ends";
    ASSERT_TRUE(tagcloud().tag_area(last));
    EXPECT_GT(tagcloud().tag_area(last)->get_width(), 1);
    EXPECT_LE(tagcloud().tag_area(last)->get_width(), tagcloud().get_allocated_width());
    EXPECT_LE(tagcloud().get_allocated_height(), window->get_allocated_height()) << "the cloud scrolls itself";

    click_tag("t12345");
    EXPECT_EQ(cloud(), std::vector<std::string>{"t12345*"});
    EXPECT_EQ(rows(), std::vector<std::string>{"Many:P12345"});
}

}  // namespace
}  // namespace quenzo::testing
