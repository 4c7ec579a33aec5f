// What the main window joins together that was built apart: the object
// types' items in the Insert menu, the custom tools in the Tools menu and
// the toolbar, the formatting buttons that move into the toolbar when the
// edit bar is off, the menu items of page-view extensions, and the notebook
// commands among the window's own actions. Driven as a user would: menu
// items activated, toolbar buttons clicked, preferences changed.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/manager.h"
#include "gui/actions.h"
#include "gui/dialog_driver.h"
#include "base/errors_report.h"
#include "gui/errordialog.h"
#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/mainwindow/preferencesdialog.h"
#include "gui/mainwindow/private_config.h"
#include "gui/mainwindow/searchdialog.h"
#include "gui/mainwindow/uiactions.h"
#include "gui/pageview/editbar.h"
#include "gui/pageview/newfiledialog.h"
#include "insertedobjects/insertedobjects.h"
#include "notebook/index/index.h"
#include "notebook/main_loop.h"
#include "notebook/operations.h"
#include "plugins/key_events.h"
#include "pluginframework/manager.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "support/gui/error_dialogs.h"

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace quenzo::gui::wiring_test {
namespace {

// A plugin with a command for the notebook's main view only and one for
// every page view.
class MarksViewExtension : public NotebookViewExtension {
    QUENZO_ACTIONS(MarksViewExtension)
public:
    using NotebookViewExtension::NotebookViewExtension;
    void show_marks() { ++shown; }
    int shown = 0;
};

const ActionTable& MarksViewExtension::class_action_table() {
    static const ActionTable table("MarksViewExtension",
                                   {action("show_marks", &MarksViewExtension::show_marks,
                                           {.label = "Show _Marks", .icon = "starred", .menuhints = "view"})});
    return table;
}

class WordsViewExtension : public PageViewExtension {
    QUENZO_ACTIONS(WordsViewExtension)
public:
    using PageViewExtension::PageViewExtension;
    void count_words() {}
};

const ActionTable& WordsViewExtension::class_action_table() {
    static const ActionTable table(
        "WordsViewExtension",
        {action("count_words", &WordsViewExtension::count_words, {.label = "Count _Words", .menuhints = "tools"})});
    return table;
}

constexpr const char* PLUGIN_KEY = "mainwindowwiringmarks";

void register_marks_plugin() {
    static bool done = false;
    if (done) return;
    done = true;
    PluginDescriptor d;
    d.key = PLUGIN_KEY;
    d.config_key = "MarksPlugin";
    d.info = {"Marks", "A plugin for tests", "Tester", ""};
    d.extension_classes = {ExtensionClass::of<MarksViewExtension>(), ExtensionClass::of<WordsViewExtension>()};
    PluginRegistry::builtin().add(d);
}

// An object type whose new objects need no dialog.
class StampObjectModel : public InsertedObjectModel {};

class StampType : public InsertedObjectType {
public:
    StampType() : InsertedObjectType({"image+stamp", "Stamp", "", false, {}}) {}
    std::shared_ptr<InsertedObjectWidget> create_widget(InsertedObjectModel&) override { return nullptr; }

protected:
    std::shared_ptr<InsertedObjectModel> do_model_from_data(Notebook*, Page*, ConfigDict&, std::string_view) override {
        return std::make_shared<StampObjectModel>();
    }
    ObjectData do_data_from_model(InsertedObjectModel&) const override {
        return {ValueMap{{"type", Value("image+stamp")}}, "stamp"};
    }
};

// Registered while it lives, also when a test fails half-way.
class RegisteredStamp {
public:
    RegisteredStamp() { inserted_object_types().register_object(type_); }
    ~RegisteredStamp() { unregister(); }
    void unregister() {
        if (registered_) inserted_object_types().unregister_object(type_);
        registered_ = false;
    }

private:
    StampType type_;
    bool registered_ = true;
};

using quenzo::testing::run_pending_events;

// The toolbar as the user reads it: a button's label, "|" for anything else.
std::vector<std::string> toolbar_labels(Gtk::Toolbar& toolbar) {
    std::vector<std::string> labels;
    for (Gtk::Widget* item : toolbar.get_children()) {
        auto* button = dynamic_cast<Gtk::ToolButton*>(item);
        labels.push_back(button ? std::string(button->get_label()) : "|");
    }
    return labels;
}

bool has(const std::vector<std::string>& labels, const std::string& label) {
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

Gtk::ToolButton* toolbar_button(Gtk::Toolbar& toolbar, const std::string& label) {
    for (Gtk::Widget* item : toolbar.get_children())
        if (auto* button = dynamic_cast<Gtk::ToolButton*>(item); button && button->get_label() == label) return button;
    return nullptr;
}

// The toolbar item bound to a "pageview." action, or null.
Gtk::Widget* toolbar_item_for(Gtk::Toolbar& toolbar, const std::string& detailed_action) {
    for (Gtk::Widget* item : toolbar.get_children()) {
        if (!GTK_IS_ACTIONABLE(item->gobj())) continue;
        const char* name = gtk_actionable_get_action_name(GTK_ACTIONABLE(item->gobj()));
        if (name && detailed_action == name) return item;
    }
    return nullptr;
}

// Clicks a tool button as the pointer would, through its inner button.
void click(Gtk::Widget* tool_item) {
    ASSERT_NE(tool_item, nullptr);
    auto* button = dynamic_cast<Gtk::Button*>(dynamic_cast<Gtk::Bin*>(tool_item)->get_child());
    ASSERT_NE(button, nullptr);
    button->clicked();
}

bool has_menu_item(WindowBaseMixin& window, const std::string& path) {
    window.uimanager->ensure_update();
    return window.uimanager->get_widget(path) != nullptr;
}

class MainWindowWiringTest : public quenzo::testing::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        // The toolbar shows where the user wants no header bar. Held here,
        // the preferences are those that the windows of the test read.
        preferences = ConfigManager().preferences();
        interface_preferences = preferences->section("GtkInterface");
        interface_preferences->setdefault("show_headerbar", true);
        interface_preferences->set("show_headerbar", false);
    }
    void TearDown() override {
        MainWindowFixture::TearDown();
        interface_preferences->set("show_headerbar", true);
        interface_preferences.reset();
        preferences.reset();
    }

    PageWindow& open_page_window(const Path& path) {
        window->uiactions().open_new_window(path, std::nullopt);
        run_pending_events();
        return *PageWindow::page_windows().front();
    }

    std::string page_text() const { return window->pageview()->textbuffer()->get_text(); }

    // Custom tools and preferences of these tests stay in a folder of their own.
    quenzo::testing::PrivateConfigFolder config;
    ConfigDictPtr preferences;
    std::shared_ptr<ConfigDict> interface_preferences;
};

TEST_F(MainWindowWiringTest, InsertMenuOffersEachObjectTypeAndInsertsIntoThePage) {
    make_window();
    const std::string item = "/menubar/insert_menu/plugin_items/insert_image_stamp";
    auto stamp = std::make_unique<RegisteredStamp>();
    ASSERT_TRUE(has_menu_item(*window, item));
    auto insert = window->uimanager->get_action(item);
    ASSERT_TRUE(insert);
    EXPECT_EQ(insert->get_label(), "Stamp");
    insert->activate();
    window->pageview()->save_changes();
    // Image types stand in the page as images with their type.
    EXPECT_NE(read("Home.txt").find("type=stamp"), std::string::npos) << read("Home.txt");

    // Page windows show no object-type items of their own.
    PageWindow& page_window = open_page_window(Path("C"));
    for (const auto& group : page_window.uimanager->get_action_groups())
        EXPECT_NE(group->get_name(), "inserted_objects");

    stamp->unregister();
    EXPECT_FALSE(has_menu_item(*window, item));
}

TEST_F(MainWindowWiringTest, CustomToolShowsInToolsMenuAndToolbarAndRunsOnTheShownPage) {
    make_window(Path("A"));
    ASSERT_NE(window->custom_tool_pageview(), nullptr);
    EXPECT_EQ(window->custom_tool_pageview()->tool_page(), window->page());

    CustomToolManager tools;
    auto tool = tools.create("Stamp Word", {{"X-Quenzo-ExecTool", "printf STAMPED"},
                                            {"Comment", "Stamps the word"},
                                            {"X-Quenzo-ReplaceSelection", "true"},
                                            {"X-Quenzo-ShowInToolBar", "true"}});
    const std::string key = tool->key();
    EXPECT_TRUE(has_menu_item(*window, "/menubar/tools_menu/custom_tools/" + key));
    auto labels = toolbar_labels(window->toolbar());
    ASSERT_TRUE(has(labels, "Stamp Word")) << "the tool's button, in the toolbar refilled at once; has: "
                                           << ::testing::PrintToString(labels);
    // Search stays at the far end, after the tools.
    EXPECT_EQ(labels.back(), "_Search...");

    click(toolbar_button(window->toolbar(), "Stamp Word"));
    EXPECT_NE(page_text().find("STAMPED"), std::string::npos) << page_text();

    // The Tools menu item runs it as well.
    window->pageview()->textbuffer()->set_text("again");
    window->uimanager->get_action("/menubar/tools_menu/custom_tools/" + key)->activate();
    EXPECT_NE(page_text().find("STAMPED"), std::string::npos) << page_text();

    // Page windows get the button, not the menu item.
    PageWindow& page_window = open_page_window(Path("C"));
    EXPECT_TRUE(has(toolbar_labels(page_window.toolbar()), "Stamp Word"));
    EXPECT_FALSE(has_menu_item(page_window, "/menubar/tools_menu/custom_tools/" + key));

    tools.remove(key);
    EXPECT_FALSE(has_menu_item(*window, "/menubar/tools_menu/custom_tools/" + key));
    EXPECT_FALSE(has(toolbar_labels(window->toolbar()), "Stamp Word"));
    EXPECT_FALSE(has(toolbar_labels(page_window.toolbar()), "Stamp Word"));
}

// Where an error dialog shows, once the toolkit has placed it: its top and
// bottom, the bottom of its Close button, and the height of the screen.
struct ShownDialog {
    int top = 0, bottom = 0, button_bottom = 0, screen = 0;
};

ShownDialog measure_when_shown(ErrorDialog& dialog) {
    quenzo::testing::run_main_loop_until(
        [&] { return dialog.get_mapped() && dialog.get_allocated_height() > 1; });
    ShownDialog shown;
    int x = 0;
    dialog.get_window()->get_origin(x, shown.top);
    shown.bottom = shown.top + dialog.get_window()->get_height();
    Gdk::Rectangle screen;
    Gdk::Display::get_default()->get_monitor_at_window(dialog.get_window())->get_geometry(screen);
    shown.screen = screen.get_height();
    if (Gtk::Widget* close = dialog.get_widget_for_response(Gtk::RESPONSE_CLOSE)) {
        int bx = 0, by = 0;
        close->translate_coordinates(dialog, 0, 0, bx, by);
        shown.button_bottom = shown.top + by + close->get_allocated_height();
    }
    return shown;
}

TEST_F(MainWindowWiringTest, AFailedLinkShowsAnErrorDialogWellWithinTheScreen) {
    const quenzo::testing::ErrorDialogsShown reported;
    make_window();
    show_new_page("Links", "see [[./missing.pdf]] here\n");
    window->pageview()->textview().grab_focus();
    auto buffer = window->pageview()->textbuffer();
    buffer->place_cursor(buffer->get_iter_at_offset(6));
    std::string message;
    ShownDialog shown;
    testing::DialogDriver driver({[&] {
        auto* error = testing::find_shown<ErrorDialog>();
        ASSERT_NE(error, nullptr);
        message = error->property_text().get_value();
        shown = measure_when_shown(*error);
        error->response(Gtk::RESPONSE_CLOSE);
    }});
    press(GDK_KEY_Return);
    EXPECT_TRUE(driver.done());
    EXPECT_NE(message.find("missing.pdf"), std::string::npos) << message;
    ASSERT_GT(shown.screen, 0);
    EXPECT_GE(shown.top, 0);
    // A message of a line or two takes a small part of the screen.
    EXPECT_LT(shown.bottom - shown.top, shown.screen / 2);
    EXPECT_LE(shown.button_bottom, shown.screen);
}

TEST_F(MainWindowWiringTest, AToolsLongOutputScrollsInsideAnErrorDialogThatFitsTheScreen) {
    const quenzo::testing::ErrorDialogsShown reported;
    make_window(Path("A"));
    dir.write("loud.sh", "for i in $(seq 200); do echo \"line $i of the output\" >&2; done; exit 3\n");
    CustomToolManager tools;
    auto tool = tools.create("Loud Tool", {{"X-Quenzo-ExecTool", "sh " + (dir.path() / "loud.sh").string()},
                                           {"X-Quenzo-ReadOnly", "false"}});
    std::string details;
    ShownDialog shown;
    testing::DialogDriver driver({[&] {
        auto* error = testing::find_shown<ErrorDialog>();
        ASSERT_NE(error, nullptr);
        shown = measure_when_shown(*error);
        if (Gtk::TextView* view = error->details_view()) details = view->get_buffer()->get_text();
        error->response(Gtk::RESPONSE_CLOSE);
    }});
    window->uimanager->get_action("/menubar/tools_menu/custom_tools/" + tool->key())->activate();
    EXPECT_TRUE(driver.done());
    EXPECT_NE(details.find("line 1 of the output\n"), std::string::npos) << details;
    EXPECT_NE(details.find("line 200 of the output"), std::string::npos) << details;
    ASSERT_GT(shown.screen, 0);
    EXPECT_GE(shown.top, 0);
    EXPECT_LE(shown.bottom, shown.screen);
    EXPECT_GT(shown.button_bottom, shown.top);
    EXPECT_LE(shown.button_bottom, shown.screen);
    tools.remove(tool->key());
}

TEST_F(MainWindowWiringTest, FormattingButtonsJoinTheToolbarWhileTheEditBarIsOff) {
    {
        // Off from the start: filled before the first page is shown, the
        // buttons still follow the page, which can be edited.
        auto view_section = preferences->section("PageView");
        view_section->setdefault("show_edit_bar", true);
        view_section->set("show_edit_bar", false);
        make_window();
        Gtk::Widget* strong = toolbar_item_for(window->toolbar(), "pageview.toggle_format_strong");
        ASSERT_NE(strong, nullptr);
        EXPECT_TRUE(strong->is_sensitive());
        EXPECT_TRUE(toolbar_button(window->toolbar(), "_List...")->is_sensitive());
        window->page()->set_readonly(true);
        window->open_page(Path("A"));
        window->open_page(Path("Home"));
        EXPECT_FALSE(toolbar_button(window->toolbar(), "_List...")->is_sensitive()) << "a read-only page";
        window->page()->set_readonly(false);
        window->open_page(Path("A"));
        EXPECT_TRUE(toolbar_button(window->toolbar(), "_List...")->is_sensitive());
        window.reset();
    }
    make_window(Path("Home"));
    ConfigDict& view_preferences = window->pageview()->preferences();
    view_preferences.set("show_edit_bar", true);
    EXPECT_EQ(toolbar_item_for(window->toolbar(), "pageview.toggle_format_strong"), nullptr);
    EXPECT_FALSE(has(toolbar_labels(window->toolbar()), "_List..."));

    view_preferences.set("show_edit_bar", false);
    auto labels = toolbar_labels(window->toolbar());
    for (const char* menu : {"_List...", "_Heading...", "_Insert..."}) EXPECT_TRUE(has(labels, menu)) << menu;
    Gtk::Widget* strong = toolbar_item_for(window->toolbar(), "pageview.toggle_format_strong");
    ASSERT_NE(strong, nullptr);
    EXPECT_TRUE(strong->is_sensitive());
    // They come before the buttons of the window's actions.
    EXPECT_LT(std::find(labels.begin(), labels.end(), "_List...") - labels.begin(),
              std::find(labels.begin(), labels.end(), "Open Attachments _Folder") - labels.begin());

    // Strong applied from the toolbar reaches the page.
    window->pageview()->textbuffer()->set_text("bold");
    auto buffer = window->pageview()->textbuffer();
    buffer->select_range(buffer->begin(), buffer->end());
    click(strong);
    window->pageview()->save_changes();
    EXPECT_NE(read("Home.txt").find("**bold**"), std::string::npos) << read("Home.txt");

    // A read-only window greys them.
    get_toggle_action(*window, "toggle_editable").call(false);
    EXPECT_FALSE(toolbar_item_for(window->toolbar(), "pageview.toggle_format_strong")->is_sensitive());
    get_toggle_action(*window, "toggle_editable").call(true);

    PageWindow& page_window = open_page_window(Path("C"));
    EXPECT_TRUE(has(toolbar_labels(page_window.toolbar()), "_Heading..."));

    view_preferences.set("show_edit_bar", true);
    EXPECT_EQ(toolbar_item_for(window->toolbar(), "pageview.toggle_format_strong"), nullptr);
    EXPECT_FALSE(has(toolbar_labels(page_window.toolbar()), "_Heading..."));
}

TEST_F(MainWindowWiringTest, PageViewExtensionsMergeTheirCommandsIntoTheirWindows) {
    register_marks_plugin();
    make_window();
    PageWindow& page_window = open_page_window(Path("C"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "plugin loaded" : "plugin loaded again");
        PluginManager().load_plugin(PLUGIN_KEY);
        auto& marks = find_extension<MarksViewExtension>(*window->pageview());
        EXPECT_EQ(&marks.window(), static_cast<Window*>(window.get()));
        EXPECT_EQ(&marks.navigation, &window->navigation());
        EXPECT_TRUE(has_menu_item(*window, "/menubar/view_menu/plugin_items/show_marks"));
        EXPECT_TRUE(has_menu_item(*window, "/menubar/tools_menu/plugin_items/count_words"));
        EXPECT_TRUE(has(toolbar_labels(window->toolbar()), "Show _Marks")) << "a view command with an icon";
        // Editor buttons reach it through the view's own group.
        window->pageview()->get_action_group("pageview")->activate_action("show_marks");
        EXPECT_EQ(marks.shown, 1);

        // The main view's extension stays out of page windows; the other
        // one is in both.
        EXPECT_THROW(find_extension<MarksViewExtension>(*page_window.pageview()), std::invalid_argument);
        EXPECT_FALSE(has_menu_item(page_window, "/menubar/view_menu/plugin_items/show_marks"));
        EXPECT_TRUE(has_menu_item(page_window, "/menubar/tools_menu/plugin_items/count_words"));

        PluginManager().remove_plugin(PLUGIN_KEY);
        EXPECT_FALSE(has_menu_item(*window, "/menubar/view_menu/plugin_items/show_marks"));
        EXPECT_FALSE(has_menu_item(page_window, "/menubar/tools_menu/plugin_items/count_words"));
        EXPECT_FALSE(has(toolbar_labels(window->toolbar()), "Show _Marks"));
        EXPECT_FALSE(window->pageview()->get_action_group("pageview")->has_action("show_marks"));
    }
}

TEST_F(MainWindowWiringTest, NotebookCommandsListWithTheWindowsOwnActions) {
    make_window();
    for (WindowBaseMixin* shown_window :
         std::vector<WindowBaseMixin*>{window.get(), &open_page_window(Path("C"))}) {
        std::vector<std::string> names;
        for (const auto& [name, action] : list_actions(*shown_window)) names.push_back(name);
        EXPECT_TRUE(has(names, "toggle_editable"));
        EXPECT_TRUE(has(names, "open_attachments_folder")) << "a command of the window's UIActions";
        // A tools command with an icon gets its button.
        EXPECT_TRUE(has(toolbar_labels(shown_window->toolbar()), "Open Attachments _Folder"));
    }
}

// The items of a menu that show, by label; separators as "|".
std::vector<std::string> item_labels(Gtk::Menu& menu) {
    std::vector<std::string> labels;
    for (Gtk::Widget* child : menu.get_children()) {
        if (!child->get_visible()) continue;
        if (dynamic_cast<Gtk::SeparatorMenuItem*>(child)) {
            labels.push_back("|");
        } else if (auto* item = dynamic_cast<Gtk::MenuItem*>(child)) {
            labels.push_back(item->get_label());
        }
    }
    return labels;
}

Gtk::MenuItem* item_labelled(Gtk::Menu& menu, const std::string& label) {
    for (Gtk::Widget* child : menu.get_children())
        if (auto* item = dynamic_cast<Gtk::MenuItem*>(child); item && item->get_label() == label) return item;
    return nullptr;
}

// A new attachment made from a file template, from Insert > New Attachment
// and from the page's context menu: the submenu lists the templates above
// "File _Templates...", and a template asks for the name of the copy that
// the page then links to.
TEST_F(MainWindowWiringTest, NewAttachmentFromTheInsertMenuAndThePagesContextMenu) {
    dir.write("templates-folder/Meeting_Notes.txt", "agenda\n");
    make_window(Path("A"));
    auto view_section = preferences->section("PageView");
    const Value saved_folder = view_section->get("file_templates_folder", Value());
    view_section->set("file_templates_folder", Value((dir.path() / "templates-folder").string()));
    window->pageview()->textview().grab_focus();
    run_pending_events();

    auto name_the_copy = [](const std::string& name) {
        return std::deque<std::function<void()>>{[name] {
            auto* dialog = testing::find_shown<NewFileDialog>();
            ASSERT_NE(dialog, nullptr);
            dialog->set_input("basename", name);
            dialog->response_ok();
        }};
    };

    window->uimanager->ensure_update();
    auto* menu_item =
        dynamic_cast<Gtk::MenuItem*>(window->uimanager->get_widget("/menubar/insert_menu/insert_new_file_menu"));
    ASSERT_NE(menu_item, nullptr) << "Insert > New Attachment";
    EXPECT_EQ(menu_item->get_label(), "New _Attachment");
    menu_item->activate();  // as opening the submenu does
    ASSERT_NE(menu_item->get_submenu(), nullptr);
    EXPECT_EQ(item_labels(*menu_item->get_submenu()),
              (std::vector<std::string>{"Meeting Notes", "|", "File _Templates..."}));
    {
        testing::DialogDriver driver(name_the_copy("minutes.txt"));
        item_labelled(*menu_item->get_submenu(), "Meeting Notes")->activate();
    }
    window->pageview()->save_changes();
    EXPECT_EQ(read("A/minutes.txt"), "agenda\n");
    EXPECT_NE(read("A.txt").find("[[./minutes.txt]]"), std::string::npos) << read("A.txt");

    // The text view's own context menu, as the menu key opens it.
    gboolean handled = FALSE;
    g_signal_emit_by_name(window->pageview()->textview().gobj(), "popup-menu", &handled);
    Gtk::Menu* popup = nullptr;
    // The text view makes its menu once the clipboard said what it holds.
    ASSERT_TRUE(quenzo::testing::run_main_loop_until(
        [&] {
            for (GList* l = gtk_menu_get_for_attach_widget(GTK_WIDGET(window->pageview()->textview().gobj())); l;
                 l = l->next)
                popup = Glib::wrap(GTK_MENU(l->data));
            return popup != nullptr;
        },
        std::chrono::seconds(10)));
    Gtk::MenuItem* popup_item = item_labelled(*popup, "New _Attachment");
    ASSERT_NE(popup_item, nullptr) << ::testing::PrintToString(item_labels(*popup));
    ASSERT_NE(popup_item->get_submenu(), nullptr);
    EXPECT_EQ(item_labels(*popup_item->get_submenu()),
              (std::vector<std::string>{"Meeting Notes", "|", "File _Templates..."}));
    {
        testing::DialogDriver driver(name_the_copy("second.txt"));
        item_labelled(*popup_item->get_submenu(), "Meeting Notes")->activate();
    }
    popup->popdown();
    window->pageview()->save_changes();
    EXPECT_EQ(read("A/second.txt"), "agenda\n");
    EXPECT_NE(read("A.txt").find("[[./second.txt]]"), std::string::npos) << read("A.txt");

    // A read-only window offers no new attachments.
    get_toggle_action(*window, "toggle_editable").call(false);
    EXPECT_FALSE(menu_item->is_sensitive());
    get_toggle_action(*window, "toggle_editable").call(true);

    // Page windows have the same menu.
    PageWindow& page_window = open_page_window(Path("C"));
    EXPECT_TRUE(has_menu_item(page_window, "/menubar/insert_menu/insert_new_file_menu"));
    view_section->set("file_templates_folder", saved_folder);
}

// The editable toggle's button is highlighted exactly while the window is
// read-only, clicked as often as the user likes.
TEST_F(MainWindowWiringTest, EditableToggleButtonIsHighlightedWhileReadOnly) {
    make_window();
    auto highlighted = [&] {
        Gtk::Widget* item = toolbar_item_for(window->toolbar(), "win.toggle_editable");
        return item && item->get_style_context()->has_class("suggested-action");
    };
    EXPECT_FALSE(highlighted());
    for (bool readonly : {true, false, true, false}) {
        SCOPED_TRACE(readonly ? "made read-only" : "made editable");
        click(toolbar_item_for(window->toolbar(), "win.toggle_editable"));
        run_pending_events();
        EXPECT_EQ(window->pageview()->readonly(), readonly);
        EXPECT_EQ(highlighted(), readonly);
    }
}

// Search > Search this section: the query is ready for more words, with
// the cursor after it, and typing adds to it.
TEST_F(MainWindowWiringTest, SectionSearchLeavesTheCursorAfterTheQuery) {
    make_window(Path("A"));
    window->uimanager->ensure_update();
    auto* item =
        dynamic_cast<Gtk::MenuItem*>(window->uimanager->get_widget("/menubar/search_menu/show_search_section"));
    ASSERT_NE(item, nullptr);
    item->activate();
    SearchDialog* dialog = testing::find_shown<SearchDialog>(*window);
    ASSERT_NE(dialog, nullptr);
    run_pending_events();
    Gtk::Entry& entry = dialog->query_entry;
    // The search runs beside the window; the query is for typing once it
    // has ended.
    ASSERT_TRUE(quenzo::testing::run_main_loop_until([&] { return dialog->state() != SearchDialog::SEARCHING; }));
    run_pending_events();
    const std::string query = "Section: \"A\" ";
    EXPECT_EQ(entry.get_text(), query);
    int start = 0, end = 0;
    EXPECT_FALSE(entry.get_selection_bounds(start, end)) << "selected " << start << " to " << end;
    EXPECT_EQ(entry.get_position(), int(query.size()));
    EXPECT_TRUE(entry.has_focus());
    quenzo::testing::send_key_press(*dialog, dialog->get_window(), GDK_KEY_x);
    EXPECT_EQ(entry.get_text(), query + "x");
    dialog->response(Gtk::RESPONSE_DELETE_EVENT);
}

// A plugin that keeps tables of its own in the index, turned on in
// Preferences while the window is open: the window brings the index up to
// date by itself, so that the search through those tables finds a word
// of a page written before, with no other step of the user.
TEST_F(MainWindowWiringTest, TurningOnFullTextSearchIndexesThePagesThereAre) {
    register_builtin_gui_plugins();
    write_page("Garden", "Rows of zucchini and beans\n");
    make_window(Path("Home"));
    auto index_done = [&] { return notebook->index()->is_uptodate() && !ongoing_operation(*notebook); };
    ASSERT_TRUE(quenzo::testing::run_main_loop_until(index_done));
    ASSERT_FALSE(PluginManager().contains("indexed_fts"));
    // Off again for the other tests, also when this one stops half-way.
    struct TurnOff {
        ~TurnOff() {
            if (PluginManager().contains("indexed_fts")) PluginManager().remove_plugin("indexed_fts");
        }
    } turn_off;
    {
        PreferencesDialog preferences(window.get(), std::string("Plugins"));
        testing::DialogDriver driver({[&] {
            preferences.plugins_tab().toggle("indexed_fts");
            preferences.response(Gtk::RESPONSE_OK);
        }});
        preferences.run();
    }
    ASSERT_TRUE(PluginManager().contains("indexed_fts"));
    const bool updated = quenzo::testing::run_main_loop_until(index_done, std::chrono::seconds(20));

    window->uimanager->ensure_update();
    auto* item = dynamic_cast<Gtk::MenuItem*>(window->uimanager->get_widget("/menubar/search_menu/show_search"));
    ASSERT_NE(item, nullptr);
    // The dialog of this window, not one that an earlier test left.
    auto shown_search_dialogs = [] {
        std::vector<SearchDialog*> shown;
        for (Gtk::Window* toplevel : Gtk::Window::list_toplevels())
            if (auto* found = dynamic_cast<SearchDialog*>(toplevel); found && found->get_visible())
                shown.push_back(found);
        return shown;
    };
    const std::vector<SearchDialog*> earlier = shown_search_dialogs();
    item->activate();
    SearchDialog* dialog = nullptr;
    for (SearchDialog* found : shown_search_dialogs())
        if (std::find(earlier.begin(), earlier.end(), found) == earlier.end()) dialog = found;
    ASSERT_NE(dialog, nullptr);
    dialog->query_entry.set_text("zucchini");
    quenzo::testing::send_key_press(*dialog, dialog->get_window(), GDK_KEY_Return);
    ASSERT_TRUE(quenzo::testing::run_main_loop_until([&] { return dialog->state() != SearchDialog::SEARCHING; }));
    EXPECT_TRUE(updated) << "the index was left behind the pages";
    EXPECT_EQ(dialog->results_treeview.names(), std::vector<std::string>{"Garden"});
    dialog->response(Gtk::RESPONSE_DELETE_EVENT);
}

}  // namespace
}  // namespace quenzo::gui::wiring_test

G_GNUC_END_IGNORE_DEPRECATIONS
