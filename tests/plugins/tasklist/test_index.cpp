// The task index on a notebook: rows written by the indexer (journal dates,
// sections, tags, nesting), the six views with a fixed today, counting, and
// the wiring of the indexer to the notebook's index.

#include <gtest/gtest.h>

#include "datetimetz/calendar.h"
#include "plugins/notebook_fixture.h"
#include "plugins/tasklist/tasklist.h"
#include "plugins/tasklist/views.h"

namespace quenzo {
namespace {

// Runs the tasklist plugin against a temporary notebook and compares the resulting SQL rows and
// task lists with expected strings. Each notebook test writes its pages, then opens the notebook,
// which fills the tasklist table. From there the tests query the table directly, build views over
// the same database, or change pages, settings and plugins and bring the index up to date again.
// The helper below turns a query into one string per row, with columns joined by "|" and nulls
// shown as "NULL", so a whole result fits in one comparison.
std::vector<std::string> rows(sqlite::Database& db, const std::string& sql) {
    std::vector<std::string> out;
    auto stmt = db.prepare(sql);
    while (stmt.step()) {
        std::string line;
        for (int i = 0; i < stmt.column_count(); ++i)
            line += (i ? "|" : "") + (stmt.is_null(i) ? std::string("NULL") : stmt.get<std::string>(i));
        out.push_back(line);
    }
    return out;
}

// Keeps the order of the list it is given, so comparing the result also checks how a view sorts.
std::vector<std::string> descriptions(const std::vector<TaskRow>& tasks) {
    std::vector<std::string> out;
    for (const auto& task : tasks) out.push_back(task.description);
    return out;
}

using Strings = std::vector<std::string>;

// Ordering by id within a page makes the expected rows follow the order in which the indexer wrote
// them.
const char* const BY_PAGE =
    "SELECT pages.name, tasklist.start, tasklist.due, tasklist.tags, tasklist.description FROM tasklist "
    "JOIN pages ON pages.id = tasklist.source ORDER BY pages.name, tasklist.id";

class TaskIndexTest : public ::testing::Test {
protected:
    // The week start decides which day ends a week page, so it is fixed before each test. The due
    // date expected for "Week 19" depends on it.
    void SetUp() override { set_first_day_of_week(MONDAY); }

    TaskListNotebookExtension& extension(Notebook& notebook) {
        return find_extension<TaskListNotebookExtension>(notebook);
    }
};

// Dates come from the page name even outside Journal: "Notes:2024:05:08" starts its task on that
// day and "Projects:2024" on 2024-01-01. A date in the task itself wins, as ">2024-06-01" does.
// Without dates, start is 0 and due is 9999. Tags are stored sorted, and a child takes its
// parent's: "done" has none in its own text but gets "a,b".
TEST_F(TaskIndexTest, RowsOfPages) {
    testing::PluginNotebook nb({"tasklist"});
    nb.write_page("Journal:2024:05:08", "[ ] a\n[ ] own >2024-06-01\n");
    nb.write_page("Notes:2024:05:08", "[ ] n\n");
    nb.write_page("Projects:2024", "[ ] p\n");
    nb.write_page("Home", "[ ] x @b @a\n\t[*] done\n");
    sqlite::Database& db = nb.open()->index()->db();
    EXPECT_EQ(rows(db, BY_PAGE), (Strings{"Home|0|9999|a,b|x @b @a", "Home|0|9999|a,b|done",
                                          "Journal:2024:05:08|2024-05-08|9999||a",
                                          "Journal:2024:05:08|2024-06-01|9999||own >2024-06-01",
                                          "Notes:2024:05:08|2024-05-08|9999||n", "Projects:2024|2024-01-01|9999||p"}));
    // Depth first: the parent's row comes before its child's and holds it.
    EXPECT_EQ(rows(db, "SELECT t.description, t.parent = 0, t.haschildren, t.hasopenchildren, t.status, "
                       "(SELECT description FROM tasklist AS p WHERE p.id = t.parent) FROM tasklist AS t "
                       "JOIN pages ON pages.id = t.source WHERE pages.name = 'Home' ORDER BY t.id"),
              (Strings{"x @b @a|1|1|0|0|NULL", "done|0|0|0|1|x @b @a"}));
    EXPECT_EQ(nb.notebook->index()->get_property("tasklist"), "0.9");
}

// An excluded subtree wins over the included one around it, so "Work:Old:X" yields no row, and
// Home is in no included subtree. With journal dates used as due dates, a week page is due on its
// last day: week 19 of 2024 runs from Monday 6 May to Sunday 12 May.
TEST_F(TaskIndexTest, SectionsAndDueIntegration) {
    testing::PluginNotebook nb({"tasklist"},
                               "[TaskListPlugin]\nincluded_subtrees=Work, Journal\nexcluded_subtrees=Work:Old\n"
                               "integrate_with_journal=due\n");
    for (const char* page : {"Work", "Work:New", "Work:Old:X", "Home", "Journal:2024:Week 19"})
        nb.write_page(page, "[ ] task\n");
    EXPECT_EQ(rows(nb.open()->index()->db(), "SELECT pages.name, due FROM tasklist JOIN pages ON pages.id = source "
                                             "ORDER BY pages.name"),
              (Strings{"Journal:2024:Week 19|2024-05-12", "Work|9999", "Work:New|9999"}));
}

TEST_F(TaskIndexTest, ChangeSignal) {
    testing::PluginNotebook nb({"tasklist"});
    nb.write_page("Plain", "no tasks\n");
    nb.write_page("Tasks", "[ ] one\n");
    const NotebookPtr& notebook = nb.open();
    int changes = 0;
    // The callback writes to a local variable by reference, so it is disconnected at the end of
    // the test, before the notebook is torn down.
    auto connection = extension(*notebook).connect("tasklist-changed", [&] { ++changes; });

    // The page has no tasks before or after this edit, so re-indexing it must not raise the
    // signal.
    nb.write_page("Plain", "still none\n");
    notebook->index()->check_and_update();
    EXPECT_EQ(changes, 0);
    nb.write_page("Tasks", "none left\n");
    notebook->index()->check_and_update();
    EXPECT_EQ(changes, 1);
    nb.write_page("Tasks", "[ ] back\n");
    notebook->index()->check_and_update();
    EXPECT_EQ(changes, 2);
    nb.folder->file("Tasks.txt")->remove(false);
    // Moves the folder's modification time explicitly, so the check sees a changed folder even if
    // the removal left the time as it was.
    nb.folder->set_mtime(nb.folder->mtime() + 1);
    notebook->index()->check_and_update();
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(rows(notebook->index()->db(), "SELECT id FROM tasklist").empty());
    connection.disconnect();
}

// Shared by Views and Counting, so any edit here shifts the expected lists and totals of both. It
// holds 13 tasks, 11 of them open: nine at the top level and two nested by a tab.
const char* const VIEW_PAGE =
    "[ ] low !\n"
    "[ ] high !!!\n"
    "[ ] later >2024-05-11\n"
    "[ ] proj\n"
    "\t[ ] sub open\n"
    "\t[*] sub done\n"
    "[ ] inbox item\n"
    "[ ] due item <2024-06-01\n"
    "[ ] Waiting for mail\n"
    "\t[ ] Waiting child\n"
    "[*] closed\n"
    "[ ] TODO tagged @Home\n"
    "[ ] FIXME tagged @home\n";

TEST_F(TaskIndexTest, Views) {
    testing::PluginNotebook nb({"tasklist"});
    nb.write_page("Area:Home", VIEW_PAGE);
    nb.write_page("Other", "[ ] Waiting elsewhere !\n");
    sqlite::Database& db = nb.open()->index()->db();
    const Date today(2024, 5, 10);
    // Takes the view by value, so each call works on its own copy and no date or status filter
    // carries over to the next check.
    auto list = [&](auto view, std::set<int> statuses = {0}) {
        view.set_today(today);
        view.set_status_included(statuses);
        return descriptions(view.list_tasks());
    };

    EXPECT_EQ(list(AllTasks(db)), (Strings{"high !!!", "low !", "due item <2024-06-01", "proj", "inbox item",
                                           "TODO tagged @Home", "FIXME tagged @home", "Waiting elsewhere !",
                                           "Waiting for mail", "later >2024-05-11"}));
    EXPECT_EQ(list(AllTasks(db), {}), Strings{});
    // "sub done" is missing because only top-level tasks are listed here, and its parent is open.
    EXPECT_EQ(list(AllTasks(db), {1}), (Strings{"closed"}));
    // A task with open children gives way to them, so "sub open" stands where "proj" was. Waiting
    // and not yet started tasks are left out.
    EXPECT_EQ(list(ActiveTasks(db)), (Strings{"high !!!", "low !", "due item <2024-06-01", "sub open", "inbox item",
                                              "TODO tagged @Home", "FIXME tagged @home"}));
    // Next actions and the inbox split the active list between them: a task with a priority, a due
    // date or a parent is a next action, and the rest are inbox items.
    EXPECT_EQ(list(NextActionTasks(db)), (Strings{"high !!!", "low !", "due item <2024-06-01", "sub open"}));
    EXPECT_EQ(list(InboxTasks(db)), (Strings{"inbox item", "TODO tagged @Home", "FIXME tagged @home"}));
    EXPECT_EQ(list(OpenProjectsTasks(db)), (Strings{"proj", "Waiting for mail"}));
    EXPECT_EQ(list(WaitingTasks(db)), (Strings{"Waiting elsewhere !", "Waiting for mail"}));
    // The day after, the later task has started.
    AllTasks tomorrow(db);
    // The start date is inclusive. On 2024-05-11 the task marked ">2024-05-11" moves up among the
    // started ones, which leaves a waiting task at the end.
    tomorrow.set_today(Date(2024, 5, 11));
    EXPECT_EQ(descriptions(tomorrow.list_tasks()).back(), "Waiting for mail");

    AllTasks all(db);
    all.set_today(today);
    all.set_status_included({0, 1});
    const auto top = all.list_tasks();
    const TaskRow proj = *std::find_if(top.begin(), top.end(), [](const auto& t) { return t.description == "proj"; });
    EXPECT_EQ(descriptions(all.list_tasks(proj)), (Strings{"sub open", "sub done"}));
    EXPECT_EQ(proj.name, "Area:Home");
    EXPECT_EQ(all.get_path(proj).name(), "Area:Home");
    EXPECT_EQ(all.get_task(proj.id)->description, "proj");
    // Rows from a listing carry their page name, but a row fetched by id leaves it unset. Code
    // holding such a row cannot rely on the name.
    EXPECT_EQ(all.get_task(proj.id)->name, std::nullopt);
    EXPECT_EQ(all.get_task(999999), std::nullopt);
    EXPECT_EQ(AllTasks(db).style(), std::string("default"));
    EXPECT_EQ(InboxTasks(db).style(), std::string("inbox"));
    EXPECT_EQ(WaitingTasks(db).style(), std::string("waiting"));

    WaitingTasks waiting(db);
    waiting.set_today(today);
    const auto waiting_top = waiting.list_tasks();
    // The last waiting task is "Waiting for mail", since the priority of "Waiting elsewhere !"
    // puts that one first.
    EXPECT_EQ(descriptions(waiting.list_tasks(waiting_top.back())), (Strings{"Waiting child"}));
}

TEST_F(TaskIndexTest, Counting) {
    testing::PluginNotebook nb({"tasklist"});
    nb.write_page("Area:Home", VIEW_PAGE);
    sqlite::Database& db = nb.open()->index()->db();
    AllTasks all(db);
    all.set_today(Date(2024, 5, 10));
    // Children are counted along with top-level tasks, giving 11 in all. Tags differing only in
    // case are merged, so "@Home" and "@home" make 2 and leave 9 untagged. Each part of a page
    // name is counted separately, hence 11 for both "Area" and "Home".
    const TaskCounts counts = all.count_labels_and_tags_pages({"TODO", "FIXME"});
    EXPECT_EQ(counts.labels, (std::map<std::string, int>{{"FIXME", 1}, {"TODO", 1}}));
    // Nine open tasks at the top level, one open child each below "proj"
    // and "Waiting for mail"; closed ones are not listed.
    EXPECT_EQ(counts.tags, (std::map<std::string, int>{{"Home", 2}, {NO_TAGS, 9}}));
    EXPECT_EQ(counts.pages, (std::map<std::string, int>{{"Area", 11}, {"Home", 11}}));

    // The selection matches tags regardless of case. The untagged entry stays in the result even
    // when its count is 0, whereas other tags without a match are absent.
    const TaskCounts tagged = all.count_labels_and_tags_pages({"TODO", "FIXME"}, TaskSelection{{}, {"HOME"}, {}});
    EXPECT_EQ(tagged.tags, (std::map<std::string, int>{{"Home", 2}, {NO_TAGS, 0}}));
    const TaskCounts labelled = all.count_labels_and_tags_pages({"TODO", "FIXME"}, TaskSelection{{"TODO"}, {}, {}});
    EXPECT_EQ(labelled.labels, (std::map<std::string, int>{{"TODO", 1}}));
    const TaskCounts untagged = all.count_labels_and_tags_pages({}, TaskSelection{{}, {NO_TAGS}, {}});
    EXPECT_EQ(untagged.tags, (std::map<std::string, int>{{NO_TAGS, 9}}));
}

TEST_F(TaskIndexTest, ViewWithoutTable) {
    sqlite::Database db(":memory:");
    // The constructor itself must throw, not the first query. Braces matter here: "AllTasks(db);"
    // as a statement would declare a new variable called db.
    EXPECT_THROW(AllTasks{db}, NoTasklistError);
}

TEST_F(TaskIndexTest, Wiring) {
    testing::PluginNotebook nb({"tasklist"});
    nb.write_page("Home", "[ ] plain\nTODO labelled\nFIXME fixed\n");
    const NotebookPtr& notebook = nb.open();
    Index& index = *notebook->index();
    // Asks the index for its database on every call rather than keeping a reference, because the
    // flush further down rebuilds it.
    auto descriptions_in_table = [&] {
        return rows(index.db(), "SELECT description FROM tasklist ORDER BY id");
    };
    EXPECT_EQ(descriptions_in_table(), (Strings{"plain", "TODO labelled", "FIXME fixed"}));

    TaskListNotebookExtension& ext = extension(*notebook);
    auto count_indexers = [&] {
        int n = 0;
        for (const auto& indexer : index.update_iter()->indexers()) n += dynamic_cast<TasksIndexer*>(indexer.get()) != nullptr;
        return n;
    };
    // A weak pointer does not keep the indexer alive, so its expiry below proves that both the
    // extension and the index have let go of the old one.
    const std::weak_ptr<TasksIndexer> first = ext.indexer();

    // A view setting keeps the indexer.
    ext.properties().set("use_workweek", Value(true));
    EXPECT_EQ(ext.indexer(), first.lock());
    // A parser setting replaces it and re-indexes every page.
    ext.properties().set("labels", Value("FIXME"));
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(count_indexers(), 1);
    EXPECT_FALSE(index.is_uptodate());
    index.update();
    EXPECT_EQ(descriptions_in_table(), (Strings{"plain", "FIXME fixed"}));

    // A rebuilt database gets exactly one indexer on its new chain.
    index.flush();
    index.update();
    EXPECT_EQ(count_indexers(), 1);
    EXPECT_EQ(descriptions_in_table(), (Strings{"plain", "FIXME fixed"}));

    // Disabling drops the table and its key; enabling rebuilds them.
    PluginManager().remove_plugin("tasklist");
    EXPECT_EQ(index.get_property("tasklist"), std::nullopt);
    EXPECT_TRUE(rows(index.db(), "SELECT name FROM sqlite_master WHERE name = 'tasklist'").empty());
    EXPECT_EQ(count_indexers(), 0);
    PluginManager().load_plugin("tasklist");
    EXPECT_EQ(index.get_property("tasklist"), "0.9");
    index.check_and_update();
    EXPECT_EQ(descriptions_in_table(), (Strings{"plain", "FIXME fixed"}));
}

TEST_F(TaskIndexTest, PagesChangedInARunWithThePluginOffAreIndexedWhenItIsBack) {
    testing::PluginNotebook nb({"tasklist"});
    nb.write_page("Home", "[ ] old task\n");
    nb.write_page("Shed", "[ ] sharpen tools\n");
    nb.open();
    const std::string by_page = "SELECT pages.name, description FROM tasklist JOIN pages ON pages.id = source "
                                "ORDER BY pages.name";
    EXPECT_EQ(rows(nb.notebook->index()->db(), by_page), (Strings{"Home|old task", "Shed|sharpen tools"}));
    // Dropping the notebook ends one run of the program, and the next open starts another on the
    // same folder and index.
    nb.notebook.reset();

    // A run of the program without the plugin: a page changes, another
    // goes, and the index follows them.
    PluginManager().remove_plugin("tasklist");
    nb.write_page("Home", "[ ] new task\n");
    nb.folder->file("Shed.txt")->remove();
    nb.open();
    nb.notebook.reset();

    // The plugin is back in the next run: the new task, not the old ones.
    PluginManager().load_plugin("tasklist");
    nb.open();
    // Opening alone has to bring the tasks up to date. The index already followed the page changes
    // while the plugin was off, so comparing pages again would not reveal that the task rows are
    // stale.
    EXPECT_EQ(rows(nb.notebook->index()->db(), by_page), (Strings{"Home|new task"}));

    // A run with the plugin that changes nothing rebuilds nothing.
    nb.notebook.reset();
    nb.open();
    EXPECT_TRUE(nb.notebook->index()->is_uptodate());
    EXPECT_EQ(rows(nb.notebook->index()->db(), by_page), (Strings{"Home|new task"}));
}

TEST_F(TaskIndexTest, OtherVersionIsRebuilt) {
    testing::PluginNotebook nb({"tasklist"});
    nb.write_page("Home", "[ ] a\n");
    nb.open();
    Index& index = *nb.notebook->index();
    index.set_property("tasklist", "0.8");
    // Emptying the table makes a rebuild visible, as the row for "a" can only return if the page
    // is indexed again. The commit is needed for both changes to outlast the closing of the
    // notebook.
    index.db().execute("DELETE FROM tasklist");
    index.db().commit();
    nb.notebook.reset();
    nb.open();
    EXPECT_EQ(nb.notebook->index()->get_property("tasklist"), "0.9");
    EXPECT_EQ(rows(nb.notebook->index()->db(), "SELECT description FROM tasklist"), (Strings{"a"}));
}

}  // namespace
}  // namespace quenzo
