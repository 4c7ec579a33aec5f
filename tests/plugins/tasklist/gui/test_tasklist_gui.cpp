// The task list in a main window: the "Task List" action and its window,
// opening a task's page, the filter entry and the selection pane, the
// side-pane tab, and the reload after a page with tasks is saved.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/natural_sort.h"
#include "config/manager.h"
#include "formats/registry.h"
#include "gui/actions.h"
#include "gui/clipboard.h"
#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/mainwindow/private_config.h"
#include "gui/window.h"
#include "notebook/main_loop.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "pluginframework/manager.h"
#include "plugins/tasklist/gui/tasklistextension.h"
#include "support/gui/layout.h"

namespace quenzo {
namespace {

using gui::TaskListNotebookViewExtension;
using gui::TaskListTreeView;
using gui::TaskListWindow;
using quenzo::testing::activate_menu_item;
using quenzo::testing::run_main_loop_until;
using quenzo::testing::run_pending_events;
using quenzo::testing::wait_for_layout;
using Strings = std::vector<std::string>;

// Turns the main loop until the label shows `text`; returns what it shows.
std::string wait_for_label(const Gtk::Label& label, const std::string& text) {
    run_main_loop_until([&] { return label.get_text() == text; });
    return label.get_text();
}

// Closes a window as its close button does.
void close_window(Gtk::Window& window) {
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
    gtk_main_do_event(event);
    gdk_event_free(event);
    run_pending_events();
}

// The descriptions of the visible rows, in the view's order.
Strings shown_descriptions(const TaskListTreeView& view) {
    Strings out;
    for (const VisibleTaskRow& row : view.get_visible_data()) out.push_back(row.description);
    return out;
}

// The check button of a status in the window's status popover.
Gtk::CheckButton& status_check(TaskListWindow& window, int code) {
    auto* box = dynamic_cast<Gtk::Box*>(window.status_popover().get_child());
    return *dynamic_cast<Gtk::CheckButton*>(box->get_children().at(static_cast<std::size_t>(code)));
}

// Another plugin's button in the task list window.
class PrintButtonExtension : public gui::TaskListWindowExtension {
    QUENZO_ACTIONS(PrintButtonExtension)
public:
    using TaskListWindowExtension::TaskListWindowExtension;
    void print_tasks() { ++printed; }
    int printed = 0;
};

const ActionTable& PrintButtonExtension::class_action_table() {
    static const ActionTable table(
        "PrintButtonExtension",
        {action("print_tasks", &PrintButtonExtension::print_tasks,
                {.label = "_Print", .icon = "document-print-symbolic", .menuhints = "view:headerbar"})});
    return table;
}

constexpr const char* PRINT_PLUGIN = "tasklisttestprint";

void register_print_plugin() {
    static bool done = false;
    if (done) return;
    done = true;
    PluginDescriptor d;
    d.key = PRINT_PLUGIN;
    d.config_key = "PrintTestPlugin";
    d.info = {"Print", "A plugin for tests", "Tester", ""};
    d.extension_classes = {ExtensionClass::of<PrintButtonExtension>()};
    PluginRegistry::builtin().add(d);
}

class TaskListGuiTest : public quenzo::testing::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        write_page("Projects", "[ ] TODO write report !! @work\n\t[ ] outline\n[ ] buy milk @home\n[*] done task\n");
        write_page("Errands", "[ ] call plumber @home <2020-01-01\n");
        register_builtin_gui_plugins();
        preferences = &PluginManager().load_plugin("tasklist").preferences();
        // Preferences outlive a test in the process: start from the defaults.
        for (const char* key : {"embedded", "show_inbox_next", "show_due_date_in_pane"})
            preferences->set(key, Value(false));
    }
    void TearDown() override {
        MainWindowFixture::TearDown();
        PluginManager().remove_plugin("tasklist");
    }

    // The shown page's content replaced by this wiki text's.
    void show_wiki_text(const std::string& text) {
        window->pageview()->textbuffer()->set_parsetree(get_parser("wiki")->parse(text));
    }

    TaskListNotebookViewExtension& extension() {
        return find_extension<TaskListNotebookViewExtension>(*window->pageview());
    }
    // The rows are read on a thread: until they are shown.
    TaskListWindow& open_task_list() {
        get_action(extension(), "show_task_list").activate();
        run_main_loop_until([this] { return extension().window() && !extension().window()->reloading(); });
        EXPECT_NE(extension().window(), nullptr);
        return *extension().window();
    }

    quenzo::testing::PrivateConfigFolder config;
    ConfigDict* preferences = nullptr;
};

TEST_F(TaskListGuiTest, ActionOpensWindowWithOpenTasksAndKeepsItWhenClosed) {
    make_window();
    TaskListWindow& tasks = open_task_list();
    EXPECT_TRUE(tasks.get_visible());
    int width = 0, height = 0;
    tasks.get_default_size(width, height);
    EXPECT_EQ(width, 550);
    EXPECT_EQ(height, 400);
    // The divider stands at 75 unless the pane's width asks for more.
    EXPECT_EQ(tasks.uistate->get("hpane_pos").as_int(), 75);
    EXPECT_LE(tasks.hpane().get_position(), 150);
    // Open tasks by priority, then due date.
    EXPECT_EQ(shown_descriptions(*tasks.tasklisttreeview),
              (Strings{"<b>TODO</b> write report <span color=\"#ce5c00\">@work</span>", "outline",
                       "call plumber <span color=\"#ce5c00\">@home</span> ",
                       "buy milk <span color=\"#ce5c00\">@home</span>"}));
    EXPECT_EQ(tasks.count_label().get_text(), "3 shown");
    EXPECT_EQ(tasks.get_title().empty() && tasks.headerbar() ? tasks.headerbar()->get_title() : tasks.get_title(),
              "Tasks  -  Demo");

    tasks.filter_entry->set_text("milk");
    close_window(tasks);
    EXPECT_FALSE(tasks.get_visible()) << "closing only hides";

    EXPECT_EQ(&open_task_list(), &tasks);
    EXPECT_TRUE(tasks.get_visible());
    EXPECT_EQ(tasks.filter_entry->get_text(), "milk");

    // Any preference change forgets the window.
    preferences->set("show_inbox_next", Value(true));
    EXPECT_EQ(extension().window(), nullptr);
}

TEST_F(TaskListGuiTest, FilterEntryNarrowsTheTableAfterAPause) {
    make_window();
    TaskListWindow& tasks = open_task_list();
    tasks.filter_entry->set_text("@home");
    run_pending_events();
    EXPECT_EQ(tasks.count_label().get_text(), "3 shown") << "not before the pause";
    EXPECT_EQ(wait_for_label(tasks.count_label(), "2 shown"), "2 shown");
    tasks.filter_entry->set_text("nothing like this");
    EXPECT_EQ(wait_for_label(tasks.count_label(), "0 shown"), "0 shown");
    EXPECT_EQ(tasks.table_stack->get_visible_child_name(), "placeholder");
    tasks.filter_entry->set_text("");
    run_main_loop_until([&] { return tasks.table_stack->get_visible_child_name() == "treeview"; });
    EXPECT_EQ(tasks.table_stack->get_visible_child_name(), "treeview");
}

TEST_F(TaskListGuiTest, ActivatingATaskOpensItsPage) {
    make_window(Path("Home"));
    TaskListWindow& tasks = open_task_list();
    TaskListTreeView& view = *tasks.tasklisttreeview;
    // The second top-level row: "call plumber" on Errands.
    Gtk::TreeModel::Path path;
    path.push_back(1);
    view.row_activated(path, view.view_column("task"));
    run_pending_events();
    EXPECT_EQ(shown(), "Errands");
}

TEST_F(TaskListGuiTest, SelectionPaneNarrowsByTagAndSwitchesLists) {
    make_window();
    TaskListWindow& tasks = open_task_list();
    Strings names;
    for (const auto& row : tasks.tag_list->row_infos())
        if (row.shown) names.push_back(row.type + ":" + row.name + "=" + std::to_string(row.count));
    EXPECT_EQ(names, (Strings{"label:TODO=1", "tag:home=2", "tag:work=2", "page:Errands=1", "page:Projects=3"}))
        << ::testing::PrintToString(names);

    tasks.tag_list->_set_selected_labels_tags_pages({{}, {"work"}, {}});
    EXPECT_EQ(tasks.count_label().get_text(), "1 shown");
    tasks.tag_list->unselect_all();
    EXPECT_EQ(tasks.count_label().get_text(), "3 shown");

    ASSERT_TRUE(tasks.selection_list->_select("waiting"));
    EXPECT_EQ(tasks.count_label().get_text(), "0 shown");
    EXPECT_FALSE(tasks.selection_list->_select("inbox")) << "GTD lists are off";
    ASSERT_TRUE(tasks.selection_list->_select("all"));

    // Closed tasks join when their status is checked.
    tasks._set_selection_state({"all", {0, 1}, {}});
    EXPECT_EQ(tasks.count_label().get_text(), "4 shown");
}

// The pane's rows are rebuilt when the list, the statuses or the labels
// change; a tag selected before is gone then, and so must be its filter.
TEST_F(TaskListGuiTest, RebuiltSelectionPaneLeavesNoHiddenFilter) {
    make_window();
    TaskListWindow& tasks = open_task_list();
    struct Case {
        const char* name;
        std::function<void()> rebuild;
    };
    const std::vector<Case> cases = {
        {"switching lists", [&] { ASSERT_TRUE(tasks.selection_list->_select("active")); }},
        {"checking a status", [&] { status_check(tasks, 1).set_active(true); }},
        {"changing the labels", [&] {
             find_extension<TaskListNotebookExtension>(window->pageview()->notebook())
                 .properties()
                 .set("labels", Value("TODO, FIXME, XXX"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(tasks.selection_list->_select("all"));
        tasks.tag_list->_set_selected_labels_tags_pages({{}, {"work"}, {}});
        ASSERT_EQ(tasks.count_label().get_text(), "1 shown");
        c.rebuild();
        run_pending_events();
        EXPECT_EQ(tasks.tag_list->_get_selected_labels_tags_pages(), gui::LabelAndTagView::Selected{});
        const auto& rows = tasks.tasklisttreeview->rows();
        EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](const TaskTableRow& row) { return row.visible; }))
            << "the table still follows a tag no longer selected";
        EXPECT_FALSE(tasks.selection_pane->clear_button().get_sensitive());
    }
    // A reload keeps the selection, and the table its filter.
    ASSERT_TRUE(tasks.selection_list->_select("all"));
    tasks.tag_list->_set_selected_labels_tags_pages({{}, {"work"}, {}});
    tasks.TaskListWidgetMixin::reload_view();
    EXPECT_EQ(tasks.tag_list->_get_selected_labels_tags_pages().tags, Strings{"work"});
    EXPECT_EQ(tasks.count_label().get_text(), "1 shown");
    EXPECT_TRUE(tasks.selection_pane->clear_button().get_sensitive());
}

// Clicks the primary button over a row of the pane, as the pointer does.
void click_row(gui::LabelAndTagView& list, const std::string& name) {
    ASSERT_TRUE(wait_for_layout(list)) << "the pane was never laid out";
    const std::optional<Gtk::TreePath> path = list.path_of("tag", name);
    ASSERT_TRUE(path) << "no row " << name;
    quenzo::testing::click_tree_row(list, *path);
}

// A click on a selected tag unselects it; the click after that is a click
// like any other.
TEST_F(TaskListGuiTest, ClickingASelectedTagUnselectsIt) {
    make_window();
    TaskListWindow& tasks = open_task_list();
    click_row(*tasks.tag_list, "work");
    EXPECT_EQ(tasks.tag_list->_get_selected_labels_tags_pages().tags, Strings{"work"});
    EXPECT_EQ(tasks.count_label().get_text(), "1 shown");
    click_row(*tasks.tag_list, "work");
    EXPECT_EQ(tasks.tag_list->_get_selected_labels_tags_pages(), gui::LabelAndTagView::Selected{});
    EXPECT_EQ(tasks.count_label().get_text(), "3 shown");
    click_row(*tasks.tag_list, "home");
    EXPECT_EQ(tasks.tag_list->_get_selected_labels_tags_pages().tags, Strings{"home"});
    EXPECT_EQ(tasks.count_label().get_text(), "2 shown");
}

TEST_F(TaskListGuiTest, ReloadsAfterAPageWithTasksIsSaved) {
    make_window(Path("A"));
    TaskListWindow& tasks = open_task_list();
    preferences->set("embedded", Value(true));  // forgets the window, adds the tab
    TaskListWindow& again = open_task_list();
    ASSERT_NE(extension().widget(), nullptr);
    gui::TaskListWidget& tab = *extension().widget();
    (void)tasks;

    show_wiki_text("[ ] a brand new task\n");
    window->pageview()->save_changes();
    auto has_new = [](const TaskListTreeView& view) {
        for (const TaskTableRow& row : view.rows())
            if (row.description.find("a brand new task") != std::string::npos) return true;
        return false;
    };
    run_main_loop_until([&] { return has_new(*again.tasklisttreeview) && has_new(*tab.tasklisttreeview); });
    EXPECT_TRUE(has_new(*again.tasklisttreeview));
    EXPECT_TRUE(has_new(*tab.tasklisttreeview));

    // A closed window waits for its next showing.
    close_window(again);
    show_wiki_text("[ ] one more task\n");
    window->pageview()->save_changes();
    auto has_more = [](const TaskListTreeView& view) {
        for (const TaskTableRow& row : view.rows())
            if (row.description.find("one more task") != std::string::npos) return true;
        return false;
    };
    // The shown tab reloads; by then the closed window would have too.
    run_main_loop_until([&] { return has_more(*tab.tasklisttreeview); });
    EXPECT_FALSE(has_more(*again.tasklisttreeview));
    EXPECT_TRUE(has_more(*tab.tasklisttreeview));
    EXPECT_EQ(&open_task_list(), &again);
    run_main_loop_until([&] { return has_more(*again.tasklisttreeview); });
    EXPECT_TRUE(has_more(*again.tasklisttreeview));
}

// A reload reads the index on a thread; the list the user picks
// meanwhile is what the window goes on showing.
TEST_F(TaskListGuiTest, AListPickedWhileAReloadReadsStaysShown) {
    make_window(Path("A"));
    TaskListWindow& tasks = open_task_list();
    ASSERT_EQ(tasks.count_label().get_text(), "3 shown");
    show_wiki_text("[ ] a brand new task\n");
    window->pageview()->save_changes();
    ASSERT_TRUE(run_main_loop_until([&] { return tasks.reloading(); }));
    ASSERT_TRUE(tasks.selection_list->_select("waiting"));
    EXPECT_EQ(tasks.count_label().get_text(), "0 shown");
    ASSERT_TRUE(run_main_loop_until([&] { return !tasks.reloading(); }));
    run_pending_events();
    EXPECT_EQ(tasks.count_label().get_text(), "0 shown");
    ASSERT_TRUE(tasks.selection_list->_select("all"));
    EXPECT_EQ(tasks.count_label().get_text(), "4 shown");
}

TEST_F(TaskListGuiTest, ASavedPageChangesOnlyItsRowsAndAPassOfTheIndexReloadsOnce) {
    make_window(Path("Errands"));
    TaskListWindow& tasks = open_task_list();
    TaskListTreeView& view = *tasks.tasklisttreeview;
    const Glib::RefPtr<Gtk::TreeStore> store = view.store();
    const Glib::RefPtr<Gtk::TreeModel> pane_rows = tasks.tag_list->get_model();
    auto count_of = [&](const std::string& type, const std::string& name) {
        for (const auto& info : tasks.tag_list->row_infos())
            if (info.type == type && info.name == name) return info.count;
        return -1;
    };
    EXPECT_EQ(count_of("tag", "home"), 2);

    // Typed in the page and saved, as the autosave saves it.
    show_wiki_text("[ ] call plumber @home <2020-01-01\n[ ] buy stamps @home\n");
    window->pageview()->save_changes();
    run_main_loop_until([&] { return count_of("tag", "home") == 3; });
    EXPECT_EQ(count_of("tag", "home"), 3);
    // The rows shown changed in place: the same store and the same rows
    // of the selection pane, with the new task among the others.
    EXPECT_EQ(view.store(), store);
    EXPECT_EQ(tasks.tag_list->get_model(), pane_rows);
    view.store()->set_sort_column(TaskListTreeView::PAGE_COL, Gtk::SORT_ASCENDING);
    EXPECT_EQ(view.get_visible_data_as_csv(),
              "0,\"call plumber @home \",2020-01-01,,Errands\n"
              "0,\"buy stamps @home\",,,Errands\n"
              "2,\"TODO write report @work\",,,Projects\n"
              "2,\"outline\",,,Projects\n"
              "0,\"buy milk @home\",,,Projects\n");

    // A pass of the index over many changed pages tells the windows once,
    // at its end.
    int told = 0;
    find_extension<TaskListNotebookExtension>(*notebook).connect("tasklist-changed", [&told] { ++told; });
    for (int i = 0; i < 5; ++i) write_page("Chores:Day " + std::to_string(i), "[ ] chore " + std::to_string(i) + "\n");
    notebook->index()->check_and_update();
    EXPECT_EQ(told, 1);
}

TEST_F(TaskListGuiTest, SidePaneTabShowsPriorityAndTaskOnly) {
    preferences->set("embedded", Value(true));
    make_window();
    ASSERT_NE(extension().widget(), nullptr);
    gui::TaskListWidget& tab = *extension().widget();
    Strings visible;
    for (const std::string& key : TaskListTreeView::view_column_keys())
        if (tab.tasklisttreeview->view_column(key).get_visible()) visible.push_back(key);
    EXPECT_EQ(visible, (Strings{"prio", "task"}));
    EXPECT_EQ(window->get_pane_state(RIGHT_PANE).visible, true);

    preferences->set("show_due_date_in_pane", Value(true));
    EXPECT_TRUE(extension().widget()->tasklisttreeview->view_column("due").get_visible());

    // The pop-out window takes the tab's list and is not the kept one.
    extension().widget()->selection_list->_select("active");
    extension().widget()->popout_button().clicked();
    run_pending_events();
    ASSERT_EQ(extension().popped_out().size(), 1u);
    TaskListWindow& popped = *extension().popped_out().front();
    EXPECT_EQ(popped.taskselection_type(), "active");
    EXPECT_EQ(extension().window(), nullptr);
    // Closing it (with a tag chosen) lets it go.
    popped.tag_list->_set_selected_labels_tags_pages({{}, {"home"}, {}});
    close_window(popped);
    EXPECT_TRUE(extension().popped_out().empty());

    preferences->set("show_inbox_next", Value(true));
    ASSERT_NE(extension().widget(), nullptr);
    EXPECT_EQ(extension().widget()->selection_list->keys().size(), 6u) << "rebuilt with the GTD lists";
    preferences->set("embedded", Value(false));
    EXPECT_EQ(extension().widget(), nullptr);
}

// Each window and the tab go with everything they hold, while tags are
// chosen in them (their views then tell their owner of a selection as they
// go): the kept window when a preference changes, the tab when it is
// rebuilt, a popped-out window when it is closed, and all of them with the
// plugin. The owner let go of its views after the widgets had gone.
TEST_F(TaskListGuiTest, WindowsAndTabGoWithPreferencesClosingAndThePlugin) {
    preferences->set("embedded", Value(true));
    make_window();
    const gui::LabelAndTagView::Selected home{{}, {"home"}, {}};
    open_task_list().tag_list->_set_selected_labels_tags_pages(home);
    extension().widget()->tag_list->_set_selected_labels_tags_pages(home);
    preferences->set("show_inbox_next", Value(true));
    run_pending_events();
    EXPECT_EQ(extension().window(), nullptr) << "a preference change drops the kept window";
    ASSERT_NE(extension().widget(), nullptr);
    EXPECT_EQ(extension().widget()->selection_list->keys().size(), 6u) << "the tab was rebuilt";

    for (int i = 0; i < 2; ++i) {
        extension().widget()->popout_button().clicked();
        run_main_loop_until([this] { return !extension().popped_out().back()->reloading(); });
    }
    ASSERT_EQ(extension().popped_out().size(), 2u);
    TaskListWindow& closed = *extension().popped_out().front();
    closed.tag_list->_set_selected_labels_tags_pages(home);
    close_window(closed);
    ASSERT_TRUE(run_main_loop_until([this] { return extension().popped_out().size() == 1; }));

    extension().popped_out().front()->tag_list->_set_selected_labels_tags_pages(home);
    extension().widget()->tag_list->_set_selected_labels_tags_pages(home);
    open_task_list().tag_list->_set_selected_labels_tags_pages(home);
    PluginManager().remove_plugin("tasklist");
    run_pending_events();
    EXPECT_THROW(extension(), std::invalid_argument);
    for (Gtk::Window* shown : Gtk::Window::list_toplevels())
        EXPECT_EQ(dynamic_cast<TaskListWindow*>(shown), nullptr) << "a task list window outlived the plugin";
}

TEST_F(TaskListGuiTest, SortAndExports) {
    make_window();
    TaskListWindow& tasks = open_task_list();
    TaskListTreeView& view = *tasks.tasklisttreeview;
    view.store()->set_sort_column(TaskListTreeView::PAGE_COL, Gtk::SORT_ASCENDING);
    EXPECT_EQ(view.get_visible_data_as_csv(),
              "0,\"call plumber @home \",2020-01-01,,Errands\n"
              "2,\"TODO write report @work\",,,Projects\n"
              "2,\"outline\",,,Projects\n"
              "0,\"buy milk @home\",,,Projects\n");
    // The sort survives a filter pass, and the window stores it on close.
    view.set_filter("o");
    EXPECT_EQ(view.get_sort().first, TaskListTreeView::PAGE_COL);
    tasks.save_uistate();
    EXPECT_EQ(tasks.uistate->get("sort_column").as_int(), TaskListTreeView::PAGE_COL);
    EXPECT_EQ(tasks.uistate->get("sort_order").as_int(), 0);
    const std::string html = view.get_visible_data_as_html();
    EXPECT_NE(html.find("<td>&nbsp;&nbsp;&nbsp;&nbsp;outline</td>"), std::string::npos) << html;
}

// A long list is added between main-loop turns: its first rows show at
// once and stay put while the rest come, and every row ends up in the
// table and the pane, in order; a sort the user picked holds for a list
// that is added anew.
TEST_F(TaskListGuiTest, ALongListComesInStepsAndEndsWhole) {
    constexpr int PAGES = 250;
    for (int i = 0; i < PAGES; ++i) {
        const std::string n = std::to_string(1000 + i).substr(1);
        write_page("Many:P" + n, "[ ] first of P" + n + " @t" + n + "\n[ ] second of P" + n + "\n[ ] third of P" + n +
                                     " @t" + n + "\n");
    }
    make_window();
    get_action(extension(), "show_task_list").activate();
    auto top_rows = [this]() -> std::size_t {
        TaskListWindow* shown = extension().window();
        if (!shown || !shown->tasklisttreeview->store()) return 0;
        return shown->tasklisttreeview->store()->children().size();
    };
    ASSERT_TRUE(run_main_loop_until([&] { return top_rows() > 0; }));
    TaskListWindow& tasks = *extension().window();
    TaskListTreeView& view = *tasks.tasklisttreeview;
    EXPECT_TRUE(view.filling()) << "the whole list was added in one main-loop turn";
    EXPECT_TRUE(tasks.reloading());
    EXPECT_LT(top_rows(), 3u * PAGES);
    const Strings first = shown_descriptions(view);
    ASSERT_TRUE(run_main_loop_until([&] { return !tasks.reloading(); }, std::chrono::seconds(30)));

    Strings own_order;
    for (const TaskTableRow& row : view.rows())
        if (row.visible) own_order.push_back(row.description);
    EXPECT_EQ(own_order.size(), 3u * PAGES + 4u);
    EXPECT_EQ(shown_descriptions(view), own_order);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), own_order.begin())) << "the first rows moved";
    EXPECT_EQ(tasks.count_label().get_text(), std::to_string(3 * PAGES + 3) + " shown");

    // The pane: every tag, each kind of row in its group, names in order.
    std::map<std::string, Strings> names;
    Strings kinds;
    for (const auto& info : tasks.tag_list->row_infos()) {
        names[info.type].push_back(info.name);
        if (kinds.empty() || kinds.back() != info.type) kinds.push_back(info.type);
    }
    EXPECT_EQ(kinds, (Strings{"label", "tag", "page"}));
    for (const auto& [kind, list] : names) EXPECT_EQ(list, natural_sorted(list)) << kind;
    EXPECT_EQ(std::count_if(names["tag"].begin(), names["tag"].end(),
                            [](const std::string& tag) { return tag.size() == 4 && tag[0] == 't'; }),
              PAGES);
    EXPECT_GE(names["page"].size(), static_cast<std::size_t>(PAGES));

    // Sorted by a header, then added anew through a filter pass.
    view.view_column("task").clicked();
    Strings by_task = shown_descriptions(view);
    ASSERT_NE(by_task, own_order);
    view.set_filter("of P");
    EXPECT_TRUE(view.filling());
    ASSERT_TRUE(run_main_loop_until([&] { return !view.filling(); }, std::chrono::seconds(30)));
    std::erase_if(by_task, [](const std::string& text) { return text.find("of P") == std::string::npos; });
    EXPECT_EQ(shown_descriptions(view), by_task);
    EXPECT_EQ(view.get_sort().first, TaskListTreeView::DESC_COL);

    // A header clicked while the rows come: its sort holds once all are in.
    view.set_filter("");
    ASSERT_TRUE(view.filling());
    view.view_column("page").clicked();
    ASSERT_TRUE(run_main_loop_until([&] { return !view.filling(); }, std::chrono::seconds(30)));
    EXPECT_EQ(view.get_sort().first, TaskListTreeView::PAGE_COL);
    const std::vector<VisibleTaskRow> by_page = view.get_visible_data();
    EXPECT_EQ(by_page.size(), own_order.size());
    EXPECT_TRUE(std::is_sorted(by_page.begin(), by_page.end(), [](const VisibleTaskRow& a, const VisibleTaskRow& b) {
        return a.depth == 0 && b.depth == 0 && a.page < b.page;
    }));
}

// Thousands of tasks, each with a tag of its own: the table and the
// pane's tags scroll in their own windows, in the task list window and in
// the side-pane tab, the windows stay and every task and tag is listed.
TEST_F(TaskListGuiTest, ThousandsOfTasksScrollInWindowsThatStay) {
    constexpr int PAGES = 50;
    constexpr int PER_PAGE = 100;
    for (int page = 0; page < PAGES; ++page) {
        std::string text;
        for (int i = 0; i < PER_PAGE; ++i)
            text += "[ ] task " + std::to_string(page * PER_PAGE + i) + " @t" + std::to_string(page * PER_PAGE + i) + "\n";
        write_page("Many:P" + std::to_string(page), text);
    }
    // With the four tasks of every test.
    constexpr std::size_t ALL = PAGES * PER_PAGE + 4;
    preferences->set("embedded", Value(true));
    make_window();
    TaskListWindow& tasks = open_task_list();
    TaskListTreeView& view = *tasks.tasklisttreeview;
    ASSERT_TRUE(run_main_loop_until([&] { return !tasks.reloading() && !view.filling(); }, std::chrono::seconds(60)));
    EXPECT_EQ(view.get_visible_data().size(), ALL);
    EXPECT_TRUE(GTK_IS_SCROLLED_WINDOW(view.get_parent()->gobj())) << "the view scrolls itself";
    EXPECT_LE(view.get_allocated_height(), tasks.get_allocated_height());
    gui::LabelAndTagView& pane = *tasks.tag_list;
    const auto infos = pane.row_infos();
    EXPECT_EQ(std::count_if(infos.begin(), infos.end(),
                            [](const auto& info) { return info.type == "tag" && info.shown && info.count == 1; }),
              PAGES * PER_PAGE);
    EXPECT_TRUE(GTK_IS_SCROLLED_WINDOW(pane.get_parent()->gobj())) << "the pane's tags scroll themselves";
    ASSERT_TRUE(wait_for_layout(pane));
    EXPECT_LE(pane.get_allocated_height(), tasks.get_allocated_height());
    // The last tag chosen, as the user scrolls down to it.
    const std::optional<Gtk::TreePath> last = pane.path_of("tag", "t" + std::to_string(PAGES * PER_PAGE - 1));
    ASSERT_TRUE(last);
    pane.scroll_to_row(*last);
    pane.get_selection()->select(*last);
    EXPECT_EQ(tasks.count_label().get_text(), "1 shown");
    run_pending_events();
    EXPECT_TRUE(tasks.get_realized());

    ASSERT_NE(extension().widget(), nullptr);
    TaskListTreeView& tab = *extension().widget()->tasklisttreeview;
    ASSERT_TRUE(tab.get_mapped()) << "the tab is shown";
    ASSERT_TRUE(run_main_loop_until([&] { return !tab.filling() && tab.get_visible_data().size() == ALL; },
                                    std::chrono::seconds(60)));
    EXPECT_LE(tab.get_allocated_height(), window->get_allocated_height());
    EXPECT_TRUE(window->get_realized());
}

// The pane's rows come in idle steps: a tag chosen before its row is in
// is selected all the same, the table shows its task at once, and the
// pane narrows to the tag once its counts are read; nothing chosen, every
// tag shows again.
TEST_F(TaskListGuiTest, ATagChosenWhileThePaneFillsIsSelectedAndNarrowsIt) {
    constexpr int TASKS = 1000;
    for (int page = 0; page < TASKS / 100; ++page) {
        std::string text;
        for (int i = page * 100; i < page * 100 + 100; ++i)
            text += "[ ] task " + std::to_string(i) + " @t" + std::to_string(i) + "\n";
        write_page("Many:P" + std::to_string(page), text);
    }
    make_window();
    get_action(extension(), "show_task_list").activate();
    ASSERT_TRUE(run_main_loop_until([&] {
        return extension().window() && extension().window()->tag_list->filling() &&
               !extension().window()->tag_list->row_infos().empty();
    }));
    TaskListWindow& tasks = *extension().window();
    gui::LabelAndTagView& pane = *tasks.tag_list;
    const std::string last = "t" + std::to_string(TASKS - 1);
    ASSERT_FALSE(pane.path_of("tag", last)) << "the last row is not in yet";
    pane._set_selected_labels_tags_pages({{}, {last}, {}});
    EXPECT_EQ(pane._get_selected_labels_tags_pages().tags, Strings{last});
    EXPECT_EQ(tasks.count_label().get_text(), "1 shown");
    ASSERT_TRUE(run_main_loop_until([&] { return !tasks.reloading(); }, std::chrono::seconds(30)));
    EXPECT_EQ(tasks.count_label().get_text(), "1 shown");
    auto shown_tags = [&] {
        Strings names;
        for (const auto& info : pane.row_infos())
            if (info.type == "tag" && info.shown) names.push_back(info.name);
        return names;
    };
    EXPECT_EQ(shown_tags(), Strings{last});
    EXPECT_EQ(pane._get_selected_labels_tags_pages().tags, Strings{last});
    ASSERT_TRUE(pane.path_of("tag", last));
    EXPECT_EQ(pane.get_model()->children().size(), 5u) << "the tag and its page's parts, Many and P9, under headers";

    pane.unselect_all();
    EXPECT_EQ(shown_tags().size(), std::size_t(TASKS) + 2) << "with home and work";
    ASSERT_TRUE(run_main_loop_until([&] { return !tasks.reloading(); }, std::chrono::seconds(30)));
    const auto infos = pane.row_infos();
    EXPECT_EQ(pane.get_model()->children().size(),
              std::count_if(infos.begin(), infos.end(), [](const auto& info) { return info.shown; }) + 3)
        << "the rows with a count under three headers";
}

TEST_F(TaskListGuiTest, ContextMenuCopiesTheShownRows) {
    make_window();
    TaskListWindow& tasks = open_task_list();
    TaskListTreeView& view = *tasks.tasklisttreeview;
    view.set_filter("milk");
    std::unique_ptr<Gtk::Menu> menu = view.get_popup();
    ASSERT_NE(menu, nullptr);
    Strings items;
    for (Gtk::Widget* child : menu->get_children())
        if (auto* item = dynamic_cast<Gtk::MenuItem*>(child);
            item && child->get_visible() && !dynamic_cast<Gtk::SeparatorMenuItem*>(child))
            items.push_back(item->get_label());
    EXPECT_EQ(items, (Strings{"_Copy", "Expand _All", "_Collapse All"})) << "every item is shown";
    dynamic_cast<Gtk::MenuItem*>(menu->get_children().front())->activate();
    run_pending_events();
    EXPECT_EQ(gui::Clipboard().get_text(), std::optional<std::string>("0,\"buy milk @home\",,,Projects\n"));
}

TEST_F(TaskListGuiTest, CopiedAndPrintedRowsKeepPageNamesWithCommasAndAmpersandsWhole) {
    write_page("Tom & Jerry, friends", "[ ] feed the cat\n");
    make_window();
    TaskListWindow& tasks = open_task_list();
    TaskListTreeView& view = *tasks.tasklisttreeview;
    view.set_filter("cat");
    std::unique_ptr<Gtk::Menu> menu = view.get_popup();
    ASSERT_NE(menu, nullptr);
    dynamic_cast<Gtk::MenuItem*>(menu->get_children().front())->activate();
    run_pending_events();
    EXPECT_EQ(gui::Clipboard().get_text(),
              std::optional<std::string>("0,\"feed the cat\",,,\"Tom & Jerry, friends\"\n"));
    const std::string html = view.get_visible_data_as_html();
    EXPECT_NE(html.find("<td>Tom &amp; Jerry, friends</td></tr>"), std::string::npos) << html;
}

TEST_F(TaskListGuiTest, HeaderBarButtonFollowsItsPreference) {
    preferences->set("button_in_headerbar", Value(true));
    make_window();
    run_pending_events();
    auto buttons_in_headerbar = [&] {
        int n = 0;
        for (Gtk::Widget* widget : gui::proxy_widgets(get_bound_action(extension(), "show_task_list")))
            for (Gtk::Widget* up = widget; up; up = up->get_parent())
                if (dynamic_cast<Gtk::HeaderBar*>(up)) ++n;
        return n;
    };
    EXPECT_EQ(buttons_in_headerbar(), 1);
    preferences->set("button_in_headerbar", Value(false));
    EXPECT_EQ(buttons_in_headerbar(), 0);
    preferences->set("button_in_headerbar", Value(true));
    EXPECT_EQ(buttons_in_headerbar(), 1);
}

TEST_F(TaskListGuiTest, StatusChecksNarrowAllTasksButNotActive) {
    make_window();
    TaskListWindow& tasks = open_task_list();
    std::vector<Gtk::CheckButton*> checks;
    auto* box = dynamic_cast<Gtk::Box*>(tasks.status_popover().get_child());
    ASSERT_NE(box, nullptr);
    for (Gtk::Widget* child : box->get_children()) checks.push_back(dynamic_cast<Gtk::CheckButton*>(child));
    ASSERT_EQ(checks.size(), 5u);
    EXPECT_EQ(checks[0]->get_label(), "Show open tasks");
    EXPECT_TRUE(checks[0]->get_active());
    checks[0]->set_active(false);
    EXPECT_EQ(tasks.count_label().get_text(), "0 shown");
    EXPECT_EQ(tasks.uistate->get("task_status"), Value(ValueList{}));
    checks[1]->set_active(true);
    EXPECT_EQ(shown_descriptions(*tasks.tasklisttreeview), Strings{"done task"});
    // Active lists open tasks whatever the checks say.
    tasks.selection_list->_select("active");
    EXPECT_EQ(tasks.count_label().get_text(), "3 shown");
}

// A window opened on another's selection (the tab's pop-out button) shows
// that selection's statuses in its popover too.
TEST_F(TaskListGuiTest, StatusChecksFollowAnAppliedSelection) {
    make_window();
    TaskListWindow& tasks = open_task_list();
    status_check(tasks, 1).set_active(true);
    ASSERT_EQ(tasks.status(), (std::set<int>{0, 1}));
    tasks._set_selection_state({"all", {0, 2}, {}});
    for (int code = 0; code < 5; ++code)
        EXPECT_EQ(status_check(tasks, code).get_active(), code == 0 || code == 2) << "status " << code;
    EXPECT_EQ(tasks.status(), (std::set<int>{0, 2})) << "setting the checks changed nothing more";
    // The checks go on working from there.
    status_check(tasks, 2).set_active(false);
    EXPECT_EQ(tasks.status(), (std::set<int>{0}));
    EXPECT_EQ(tasks.count_label().get_text(), "3 shown");
}

TEST_F(TaskListGuiTest, SearchBarFollowsTypingAndControlF) {
    make_window();
    TaskListWindow& tasks = open_task_list();
    EXPECT_FALSE(tasks.search_bar().get_search_mode());
    auto key = [&](guint keyval, guint state) {
        GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
        event->key.window = GDK_WINDOW(g_object_ref(tasks.get_window()->gobj()));
        event->key.keyval = keyval;
        event->key.state = state;
        GdkKeymapKey* keys = nullptr;
        gint n = 0;
        if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &n) && n)
            event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        g_free(keys);
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
        gtk_main_do_event(event);
        gdk_event_free(event);
        run_pending_events();
    };
    key(GDK_KEY_f, GDK_CONTROL_MASK);
    EXPECT_TRUE(tasks.search_bar().get_search_mode());
    EXPECT_TRUE(get_toggle_action(tasks, "show_search").get_active());
    key(GDK_KEY_f, GDK_CONTROL_MASK);
    EXPECT_FALSE(tasks.search_bar().get_search_mode());
    key(GDK_KEY_m, 0);
    EXPECT_TRUE(tasks.search_bar().get_search_mode()) << "typing opens the search bar";
    EXPECT_EQ(tasks.filter_entry->get_text(), "m");
}

TEST_F(TaskListGuiTest, UnsortedWindowStoresTheViewsOwnOrder) {
    make_window();
    TaskListWindow& tasks = open_task_list();
    tasks.save_uistate();
    EXPECT_EQ(tasks.uistate->get("sort_column").as_int(), TaskListTreeView::VIS_COL);
    EXPECT_EQ(tasks.uistate->get("sort_order").as_int(), 1);
    // The next window shows the view's own order, most urgent first.
    preferences->set("show_inbox_next", Value(true));
    TaskListWindow& next = open_task_list();
    EXPECT_EQ(next.tasklisttreeview->get_sort(), std::make_pair(int(TaskListTreeView::VIS_COL), Gtk::SORT_DESCENDING));
    const std::vector<VisibleTaskRow> rows = next.tasklisttreeview->get_visible_data();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows.front().description, "<b>TODO</b> write report <span color=\"#ce5c00\">@work</span>");
    // The Inbox hides priority and due date whatever is remembered.
    next.selection_list->_select("inbox");
    EXPECT_FALSE(next.tasklisttreeview->view_column("prio").get_visible());
    EXPECT_FALSE(next.tasklisttreeview->view_column("due").get_visible());
    next.selection_list->_select("all");
    EXPECT_TRUE(next.tasklisttreeview->view_column("prio").get_visible());
}

// Quitting and starting again shows the tasks in the order the user last
// saw them: the view's own order (most urgent first) when no header was
// clicked, a header's sort when one was. A raw-priority-ascending sort
// stored by earlier versions for an unsorted window reads as the view's
// own order.
TEST_F(TaskListGuiTest, TheSortSeenComesBackAfterARestart) {
    // The window opened from the View menu, as the user opens it.
    auto open_from_menu = [this]() -> TaskListWindow& {
        EXPECT_TRUE(activate_menu_item(window->uimanager, "/menubar/view_menu/plugin_items/show_task_list"));
        run_main_loop_until([this] { return extension().window() && !extension().window()->reloading(); });
        return *extension().window();
    };
    // The task window closed with its close button, then the program quit
    // and started again; `after_close` changes what the window stored.
    auto restart = [&](TaskListWindow& tasks, const std::function<void()>& after_close = {}) -> TaskListWindow& {
        close_window(tasks);
        if (after_close) after_close();
        EXPECT_TRUE(window->destroy_window());
        window.reset();
        notebook.reset();
        make_window();
        return open_from_menu();
    };
    make_window();
    TaskListWindow* tasks = &open_from_menu();
    const Strings own_order = shown_descriptions(*tasks->tasklisttreeview);
    ASSERT_EQ(own_order.size(), 4u);
    EXPECT_NE(own_order.front().find("write report"), std::string::npos) << "most urgent first";
    for (int start = 0; start < 2; ++start) {
        tasks = &restart(*tasks);
        EXPECT_EQ(shown_descriptions(*tasks->tasklisttreeview), own_order) << "start " << start;
    }

    tasks->tasklisttreeview->view_column("page").clicked();
    const Strings by_page = shown_descriptions(*tasks->tasklisttreeview);
    ASSERT_NE(by_page, own_order);
    tasks = &restart(*tasks);
    EXPECT_EQ(shown_descriptions(*tasks->tasklisttreeview), by_page);

    tasks = &restart(*tasks, [this] {
        auto state = notebook->state().section("TaskListWindow");
        state->set("sort_column", Value(std::int64_t{TaskListTreeView::PRIO_COL}));
        state->set("sort_order", Value(std::int64_t{0}));
    });
    EXPECT_EQ(shown_descriptions(*tasks->tasklisttreeview), own_order);
}

TEST_F(TaskListGuiTest, ToolbarWithoutHeaderBar) {
    auto preferences_file = ConfigManager().preferences();
    auto interface = preferences_file->section("GtkInterface");
    interface->setdefault("show_headerbar", true);
    interface->set("show_headerbar", false);
    make_window();
    TaskListWindow& tasks = open_task_list();
    interface->set("show_headerbar", true);
    ASSERT_EQ(tasks.headerbar(), nullptr);
    ASSERT_NE(tasks._toolbar, nullptr);
    Strings items;
    for (Gtk::Widget* item : tasks._toolbar->get_children()) {
        if (auto* separator = dynamic_cast<Gtk::SeparatorToolItem*>(item))
            items.push_back(separator->get_expand() ? "gap" : "|");
        else if (auto* toggle = dynamic_cast<Gtk::ToggleToolButton*>(item))
            items.push_back(toggle->get_icon_name());
        else
            items.push_back(dynamic_cast<Gtk::ToolItem*>(item)->get_child() == &tasks.count_label() ? "count" : "?");
    }
    EXPECT_EQ(items, (Strings{"gap", "count", "edit-find-symbolic", "open-menu-symbolic"}));
    EXPECT_EQ(tasks.get_title(), "Tasks  -  Demo");
}

TEST_F(TaskListGuiTest, WindowExtensionsAddHeaderBarButtons) {
    register_print_plugin();
    PluginManager().load_plugin(PRINT_PLUGIN);
    make_window();
    TaskListWindow& tasks = open_task_list();
    auto& extension = find_extension<PrintButtonExtension>(tasks);
    ASSERT_NE(tasks.headerbar(), nullptr);
    Gtk::Button* print = nullptr;
    for (Gtk::Widget* child : tasks.headerbar()->get_children())
        if (auto* button = dynamic_cast<Gtk::Button*>(child); button && button->get_tooltip_text() == "Print")
            print = button;
    ASSERT_NE(print, nullptr);
    print->clicked();
    EXPECT_EQ(extension.printed, 1);
    PluginManager().remove_plugin(PRINT_PLUGIN);
    EXPECT_THROW(find_extension<PrintButtonExtension>(tasks), std::invalid_argument);
}

// The statuses chosen come back from the notebook's state file as the text
// it holds, "[0,2]", and the next window starts with them.
TEST_F(TaskListGuiTest, StatusesStoredInTheStateFileAreReadBack) {
    make_window();
    TaskListWindow& tasks = open_task_list();
    tasks.uistate->set("task_status", Value(std::string("[0,2]")));
    EXPECT_EQ(tasks.status(), (std::set<int>{0, 2}));
    tasks.uistate->set("task_status", Value(std::string("1, 3")));
    EXPECT_EQ(tasks.status(), (std::set<int>{1, 3}));
}

}  // namespace
}  // namespace quenzo
