// The edit bar and its tool-bar form over a page view of a real notebook:
// the style label and format buttons following the cursor, the Insert key
// mode, the three menus, clicks that give the focus back to the text, and
// the tool-bar items greyed on read-only pages.

#include <gtest/gtest.h>
#include <gtkmm/main.h>
#include <gtkmm/toggletoolbutton.h>
#include <gtkmm/toolbar.h>
#include <gtkmm/window.h>

#include "buffer_setup.h"
#include "gui/dialog_driver.h"
#include "gui/navigation.h"
#include "gui/pageview/editbar.h"
#include "gui/pageview/findbar.h"
#include "gui/pageview/insertdatedialog.h"
#include "gui/pageview/pageview.h"
#include "notebook/notebook_fixtures.h"
#include "support/gui/no_window.h"

namespace quenzo::gui {
namespace {

// Handles events until none is waiting; false keeps an iteration from blocking. GTK does much of
// its showing and layout from the main loop, so state read before this may be stale.
void settle() {
    while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
}

TEST(FormatStyleInfo, CapitalizesEveryWordAndDropsEmptyNames) {
    using Styles = std::optional<std::vector<std::string>>;
    // No styles and an empty list both give an empty string. An empty name is dropped along with
    // its comma, and a name of two words gets two capitals.
    const std::pair<Styles, std::string> cases[] = {
        {std::nullopt, ""},
        {std::vector<std::string>{}, ""},
        {std::vector<std::string>{"strong"}, "Strong"},
        {std::vector<std::string>{"h2"}, "H2"},
        {std::vector<std::string>{"strong", "", "emphasis"}, "Strong, Emphasis"},
        {std::vector<std::string>{"code block"}, "Code Block"},
    };
    for (const auto& [styles, expected] : cases) EXPECT_EQ(format_style_info(styles), expected);
}

class EditBarTest : public quenzo::testing::NotebookFixture {
protected:
    static void SetUpTestSuite() {
        init_buffer_tests();
        // With animations on, a transition could still be running when settle finds no event
        // waiting, and a bar would be checked half shown.
        g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    }

    void SetUp() override {
        NotebookFixture::SetUp();
        // In the buffer this reads "bold text", "Sub" and "plain": "bold" starts at offset 0,
        // "text" at 5, "Sub" at 10 and "plain" at 14. The tests below count on these offsets.
        write_page("A", "**bold** text\n===== Sub =====\nplain\n");
        // The page is written before the notebook is opened, and the notebook must be open before
        // the view is built on it.
        open();
        view = std::make_unique<PageView>(*notebook, navigation);
        box.pack_start(toolbar, false, false);
        box.pack_start(*view, true, true);
        window.add(box);
        window.set_default_size(700, 300);
        window.show_all();
        settle();
        view->set_page(notebook->get_page(Path("A")));
        bar = dynamic_cast<EditBar*>(view->edit_bar());
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests can
        // use bar without checking it.
        ASSERT_NE(bar, nullptr);
    }
    void TearDown() override {
        // Takes the box out of the window first, so the view is no longer on show when it is
        // destroyed. The events this leaves behind are then handled.
        window.remove();
        view.reset();
        settle();
    }

    void place_cursor(int offset) {
        auto buffer = view->textbuffer();
        buffer->place_cursor(buffer->get_iter_at_offset(offset));
    }
    std::string page_text() { return wiki_text(*view->textbuffer()->get_parsetree()); }
    // The index counts the toggles in the order the widget tree is walked, menu buttons left out;
    // 0 is Strong. An index past the end throws.
    Gtk::ToggleButton* format_button(int index) {
        auto children = bar->get_children();
        // The bar's own box holds the packed children.
        std::vector<Gtk::ToggleButton*> toggles;
        collect_toggles(*bar, toggles);
        return toggles.at(index);
    }
    static void collect_toggles(Gtk::Widget& widget, std::vector<Gtk::ToggleButton*>& out) {
        // A menu button is a toggle button too by its class, so it has to be ruled out by name or
        // it would shift the indexes.
        if (auto* toggle = dynamic_cast<Gtk::ToggleButton*>(&widget); toggle && !dynamic_cast<Gtk::MenuButton*>(&widget))
            out.push_back(toggle);
        if (auto* container = dynamic_cast<Gtk::Container*>(&widget))
            for (Gtk::Widget* child : container->get_children()) collect_toggles(*child, out);
    }

    quenzo::testing::NoWindow stub;
    // Holds a reference to stub, so stub must be declared before it.
    NavigationModel navigation{stub};
    Gtk::Window window;
    Gtk::Box box{Gtk::ORIENTATION_VERTICAL};
    Gtk::Toolbar toolbar;
    std::unique_ptr<PageView> view;
    // Belongs to the view: null until SetUp has found it, and not to be used once the view is
    // reset.
    EditBar* bar = nullptr;
};

TEST_F(EditBarTest, TheStyleLabelAndButtonsFollowTheCursor) {
    EXPECT_TRUE(bar->get_visible());
    Gtk::ToggleButton* strong = format_button(0);
    place_cursor(2);  // inside "bold"
    EXPECT_EQ(bar->style_info_label.get_text(), "Strong");
    EXPECT_TRUE(strong->get_active());
    place_cursor(12);  // inside "Sub"
    EXPECT_EQ(bar->style_info_label.get_text(), "H2");
    EXPECT_FALSE(strong->get_active());
    // Counted back from the end: "i", "n" and the line break follow the cursor, which puts it
    // inside "plain".
    place_cursor(view->textbuffer()->get_char_count() - 3);  // inside "plain"
    EXPECT_EQ(bar->style_info_label.get_text(), "");
    EXPECT_FALSE(bar->style_info_label.get_sensitive()) << "drawn greyed";
}

TEST_F(EditBarTest, TheInsertKeySwitchesTheModeLabel) {
    EXPECT_EQ(bar->insert_state_label.get_text(), "INS  ");
    // Runs the key binding on the text view directly, so no key event has to reach a focused
    // window.
    gtk_bindings_activate(G_OBJECT(view->textview().gobj()), GDK_KEY_Insert, GdkModifierType(0));
    EXPECT_TRUE(view->textview().get_overwrite());
    EXPECT_EQ(bar->insert_state_label.get_text(), "OVR  ");
    gtk_bindings_activate(G_OBJECT(view->textview().gobj()), GDK_KEY_Insert, GdkModifierType(0));
    EXPECT_EQ(bar->insert_state_label.get_text(), "INS  ");
}

TEST_F(EditBarTest, StrongOnASelectionMakesItStrongAndGivesTheFocusBack) {
    auto buffer = view->textbuffer();
    buffer->select_range(buffer->get_iter_at_offset(5), buffer->get_iter_at_offset(9));  // "text"
    Gtk::ToggleButton* strong = format_button(0);
    EXPECT_EQ(strong->get_tooltip_text(), "Strong");
    // The focus is moved to the button first; otherwise the text might have had it all along and
    // the check below would prove nothing.
    strong->grab_focus();
    strong->clicked();
    EXPECT_EQ(page_text(), "**bold** **text**\n===== Sub =====\nplain\n");
    EXPECT_TRUE(view->textview().is_focus());

    // Nothing is selected anew in between. Only "text" loses its style, so the selection has to
    // outlive the first click.
    bar->clear_button()->grab_focus();
    bar->clear_button()->clicked();
    EXPECT_EQ(page_text(), "**bold** text\n===== Sub =====\nplain\n");
    EXPECT_TRUE(view->textview().is_focus());
}

TEST_F(EditBarTest, TheMenusHoldTheirActionsSectionBySection) {
    ASSERT_EQ(bar->edit_menus.size(), 3u);
    EXPECT_EQ(bar->edit_menus[0].label, "_List");
    EXPECT_EQ(bar->edit_menus[1].label, "_Heading");
    EXPECT_EQ(bar->edit_menus[2].label, "_Insert");
    using Names = std::vector<std::string>;
    EXPECT_EQ(EditActionMixin::menu_action_names(bar->edit_menus[0].menu),
              (Names{"pageview.uncheck_checkbox", "pageview.toggle_checkbox", "pageview.xtoggle_checkbox",
                     "pageview.migrate_checkbox", "pageview.transmigrate_checkbox",
                     "pageview.apply_format_bullet_list", "pageview.apply_format_numbered_list",
                     "pageview.apply_format_checkbox_list", "pageview.clear_list_format"}));
    // get_n_items counts the top level, where each section is one item, while menu_action_names
    // goes into the sections and lists nine actions.
    EXPECT_EQ(bar->edit_menus[0].menu->get_n_items(), 3) << "three sections";
    EXPECT_EQ(EditActionMixin::menu_action_names(bar->edit_menus[1].menu),
              (Names{"pageview.apply_format_h1", "pageview.apply_format_h2", "pageview.apply_format_h3",
                     "pageview.apply_format_h4", "pageview.apply_format_h5", "pageview.clear_heading_format"}));
    // Without plugins the plugin section shows nothing; the list commands
    // of the Insert menu of the window stay out.
    EXPECT_EQ(EditActionMixin::menu_action_names(bar->edit_menus[2].menu),
              (Names{"pageview.attach_file", "pageview.show_insert_image", "pageview.insert_text_from_file",
                     "pageview.insert_date", "pageview.insert_line", "pageview.insert_link"}));
    EXPECT_EQ(bar->edit_menus[2].menu->get_n_items(), 3);
    // The same menu is emptied and filled again. If the old entries stayed, the count would be 12
    // and not 6.
    bar->rebuild_insert_menu();
    EXPECT_EQ(EditActionMixin::menu_action_names(bar->edit_menus[2].menu).size(), 6u) << "rebuilt, not appended";
}

TEST_F(EditBarTest, TheFindBarTakesTheEditBarsPlace) {
    view->show_find();
    settle();
    EXPECT_FALSE(bar->get_visible());
    view->hide_find();
    settle();
    EXPECT_TRUE(bar->get_visible());
    view->set_readonly(true);
    EXPECT_FALSE(bar->get_visible());
    view->show_find();
    // Closing the find bar normally brings the edit bar back, so this must look at the read-only
    // state as well.
    view->hide_find();
    settle();
    EXPECT_FALSE(bar->get_visible()) << "not on a read-only page";
}

TEST_F(EditBarTest, TheToolBarCarriesTheSameControlsGreyedWhenReadOnly) {
    ToolBarEditBarManager manager(*view, toolbar);
    manager.populate_toolbar(toolbar);
    auto items = manager.formatting_items();
    // Items 0 to 6 are the format buttons and 7 to 9 the three menus. The separator is not among
    // them, hence 11 on the tool bar.
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(toolbar.get_n_items(), 11) << "and a separator";
    std::vector<std::string> labels;
    for (std::size_t i = 7; i < items.size(); ++i) {
        auto* button = dynamic_cast<Gtk::ToggleToolButton*>(items[i]);
        ASSERT_NE(button, nullptr);
        labels.push_back(button->get_label());
        EXPECT_TRUE(button->get_is_important());
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"_List...", "_Heading...", "_Insert..."}));
    // The tooltip sits on the item's child, and its text is the label without the underscore that
    // marks the shortcut letter.
    EXPECT_EQ(items[7]->get_child()->get_tooltip_text(), "List...");
    gchar* detailed = nullptr;
    // For a string property g_object_get hands out a copy that the caller has to free.
    g_object_get(items[0]->gobj(), "action-name", &detailed, nullptr);
    EXPECT_STREQ(detailed, "pageview.toggle_format_strong");
    g_free(detailed);

    view->set_readonly(true);
    for (auto* item : manager.formatting_items()) EXPECT_FALSE(item->get_sensitive());
    view->set_readonly(false);
    for (auto* item : manager.formatting_items()) EXPECT_TRUE(item->get_sensitive());

    // Pressing a menu button opens its menu; closing it releases the button.
    auto* insert = dynamic_cast<Gtk::ToggleToolButton*>(items[9]);
    insert->set_active(true);
    settle();
    insert->set_active(false);
    settle();

    // The window empties its tool bar and fills it again, greyed now.
    for (Gtk::Widget* child : toolbar.get_children()) toolbar.remove(*child);
    settle();
    view->set_readonly(true);  // only items that still exist are touched
    // Read-only was set while there were no items, so the new ones must take the state from the
    // view when they are made.
    manager.populate_toolbar(toolbar);
    EXPECT_EQ(manager.formatting_items().size(), 10u);
    EXPECT_EQ(toolbar.get_n_items(), 11);
    for (auto* item : manager.formatting_items()) EXPECT_FALSE(item->get_sensitive());

    Gtk::Toolbar other;
    // The manager is tied to the tool bar it was built with and refuses to fill another.
    EXPECT_THROW(manager.populate_toolbar(other), std::logic_error);
}

// The page view's entry points of the two dialogs.
using PageViewDialogsTest = EditBarTest;

// A query that is passed in comes first, then that of a visible find bar, then the selection. The
// three calls go up this order, each with the lower sources still in place.
TEST_F(PageViewDialogsTest, FindAndReplaceTakesTheQueryFromWhereTheUserIs) {
    auto buffer = view->textbuffer();
    buffer->select_range(buffer->get_iter_at_offset(5), buffer->get_iter_at_offset(9));
    auto& dialog = show_find_and_replace_dialog(*view, std::nullopt, std::string("words"), false);
    EXPECT_EQ(dialog.find_entry.get_text(), "text") << "the selection";
    EXPECT_EQ(dialog.replace_entry.get_text(), "words");
    EXPECT_TRUE(dialog.get_visible());

    view->show_find(FindQuery("plain"), false);
    // The addresses are compared, so a second dialog with the same contents would fail.
    EXPECT_EQ(&show_find_and_replace_dialog(*view, std::nullopt, std::nullopt, false), &dialog) << "one per view";
    EXPECT_EQ(dialog.find_entry.get_text(), "plain") << "the visible find bar's query";

    show_find_and_replace_dialog(*view, FindQuery("bold", SEARCH_CASE_SENSITIVE), std::nullopt, true);
    EXPECT_EQ(dialog.find_entry.get_text(), "bold");
    EXPECT_TRUE(dialog.case_option_checkbox.get_active());
    EXPECT_TRUE(dialog.highlight_checkbox.get_active());
    // The last two calls passed no replacement, so "words" from the first one must still be in the
    // entry. The new word keeps the strong style of "bold".
    dialog.replace_all();
    EXPECT_EQ(page_text(), "**words** text\n===== Sub =====\nplain\n");
    dialog.response(Gtk::RESPONSE_DELETE_EVENT);
}

TEST_F(PageViewDialogsTest, InsertDateGoesInAtTheCursorOfThePage) {
    place_cursor(0);
    std::string inserted;
    // run_insert_date_dialog does not return until the dialog is answered, so the steps are handed
    // over beforehand and run while it is open.
    testing::DialogDriver driver({[&] {
        auto* dialog = testing::find_shown<InsertDateDialog>();
        // Inside the lambda a failed ASSERT only leaves the lambda. The check that inserted is not
        // empty then stops the test itself.
        ASSERT_NE(dialog, nullptr);
        dialog->view().get_selection()->select(Gtk::TreeModel::Path("0"));
        dialog->response(Gtk::RESPONSE_OK);
        inserted = dialog->result_as<std::string>();
    }});
    run_insert_date_dialog(*view);
    ASSERT_FALSE(inserted.empty());
    // The date text depends on the day of the run, so the page is compared with what the dialog
    // returned.
    EXPECT_EQ(page_text(), inserted + "**bold** text\n===== Sub =====\nplain\n");
}

}  // namespace
}  // namespace quenzo::gui
