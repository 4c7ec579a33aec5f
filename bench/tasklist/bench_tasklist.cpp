// The task index on a generated notebook of 10,000 pages with tasks and a
// year of journal pages: the full index build with and without the task
// indexer, the number of tasks, and the time of the lists and the counts
// that the task list window asks for.
//
//   bench_tasklist [pages] [journal pages]
//
// With QUENZO_BENCH_KEEP=1 the notebook and its index stay for a look.
//
// Figures are printed, never asserted. Targets: the task indexer adds at
// most a quarter to the full build; each list and count within 100 ms.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/common/notebook_generator.h"
#include "bench/common/timing.h"
#include "newfs/local.h"
#include "notebook/index/index.h"
#include "notebook/layout.h"
#include "plugins/tasklist/indexer.h"
#include "plugins/tasklist/taskfilter.h"
#include "plugins/tasklist/tasktable.h"
#include "plugins/tasklist/views.h"

using namespace quenzo;
using quenzo::bench::Timing;
using quenzo::bench::timed;

namespace {

void print_ms(const char* what, Timing t, const std::string& extra = "") {
    std::printf("%-36s %8.1f ms (cpu %8.1f ms)%s\n", what, t.wall * 1e3, t.cpu * 1e3, extra.c_str());
}

// The notebook properties of the task list at their defaults.
std::unique_ptr<ConfigDict> default_properties() {
    auto properties = std::make_unique<ConfigDict>();
    properties->setdefault("all_checkboxes", Value(true));
    properties->setdefault("labels", Value("FIXME, TODO"));
    properties->setdefault("waiting_labels", Value("Waiting, Planned"));
    properties->setdefault("nonactionable_tags", Value("@waiting, @planned"));
    properties->setdefault("integrate_with_journal", Value("start"));
    properties->setdefault("included_subtrees", Value(""));
    properties->setdefault("excluded_subtrees", Value(""));
    return properties;
}

std::string rows_text(std::size_t n) { return ", " + std::to_string(n) + " rows"; }

// Counts every row of a view, walking down through the children.
std::size_t walk_count(const AllTasks& view) {
    std::size_t n = 0;
    std::vector<TaskRow> level = view.list_tasks();
    while (!level.empty()) {
        std::vector<TaskRow> next;
        for (const TaskRow& row : level) {
            ++n;
            if (row.haschildren)
                for (TaskRow& child : view.list_tasks(row)) next.push_back(std::move(child));
        }
        level = std::move(next);
    }
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t n_pages = argc > 1 ? std::stoul(argv[1]) : 10000;
    const std::size_t n_journal = argc > 2 ? std::stoul(argv[2]) : 365;
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("quenzo-bench-tasklist-" + std::to_string(getpid()))).string();

    bench::GeneratorOptions options;
    options.tasks = true;
    options.journal_pages = n_journal;
    auto generated = bench::generate_notebook(folder, n_pages, 20260214, options);
    std::printf("notebook: %zu pages (%zu journal pages), %zu checkboxes, %zu task lines, %.1f MB\n",
                generated.page_names.size(), n_journal, generated.n_checkboxes, generated.n_task_lines,
                generated.n_bytes / 1e6);

    auto root = std::make_shared<LocalFolder>(folder);
    auto layout = std::make_shared<FilesLayout>(root);
    const std::string dbfile = folder + "/.quenzo/index.db";

    // Twice each, alternating, so that the file cache is warm for both.
    Timing plain{1e9, 1e9};
    Timing with_tasks{1e9, 1e9};
    const auto properties = default_properties();
    for (int round = 0; round < 2; ++round) {
        std::filesystem::remove(dbfile);
        {
            Index index(FilePath(dbfile), layout);
            const Timing t = timed([&] { index.update(); });
            if (t.cpu < plain.cpu) plain = t;
        }
        std::filesystem::remove(dbfile);
        {
            Index index(FilePath(dbfile), layout);
            index.update_iter()->add_indexer(TasksIndexer::new_from_index(index, *properties));
            const Timing t = timed([&] { index.update(); });
            if (t.cpu < with_tasks.cpu) with_tasks = t;
        }
    }
    print_ms("full build without tasklist", plain);
    char share[64];
    std::snprintf(share, sizeof share, "  (+%.0f %% cpu)", (with_tasks.cpu / plain.cpu - 1) * 100);
    print_ms("full build with tasklist", with_tasks, share);

    {
        Index index(FilePath(dbfile), layout);
        const auto n_tasks = index.db().query_value<std::int64_t>("SELECT count(*) FROM tasklist").value_or(0);
        const auto n_open = index.db().query_value<std::int64_t>("SELECT count(*) FROM tasklist WHERE status = 0").value_or(0);
        std::printf("tasks: %lld (%lld open)\n", static_cast<long long>(n_tasks), static_cast<long long>(n_open));

        AllTasks all(index.db());
        all.set_today(Date(2026, 6, 1));
        ActiveTasks active(index.db());
        active.set_today(Date(2026, 6, 1));
        // Each figure is printed after its timing: the rows are counted by
        // the timed runs.
        std::size_t n = 0;
        Timing t = timed([&] { n = all.list_tasks().size(); }, 5);
        print_ms("All Tasks, top level", t, rows_text(n));
        t = timed([&] { n = walk_count(all); }, 3);
        print_ms("All Tasks, every level", t, rows_text(n));
        t = timed([&] { n = active.list_tasks().size(); }, 5);
        print_ms("Active", t, rows_text(n));
        TaskCounts counts;
        t = timed([&] { counts = all.count_labels_and_tags_pages({"TODO", "FIXME"}); }, 3);
        print_ms("count_labels_and_tags_pages (All)", t, ", " + std::to_string(counts.tags.size()) + " tags");
        t = timed([&] { counts = active.count_labels_and_tags_pages({"TODO", "FIXME"}); }, 3);
        print_ms("count_labels_and_tags_pages (Active)", t);

        // What the task table does with the rows: build its display rows
        // once per refresh, and run the filter on every typed query.
        const TaskTableSettings settings;
        std::vector<TaskTableRow> table;
        t = timed([&] { table = build_task_table_rows(all, settings, Date(2026, 6, 1)); }, 3);
        print_ms("task table rows (All)", t, rows_text(table.size()));
        for (const char* query : {"a", "buy milk", "@home", "<today", "page:Journal -@work", "label:todo due<thismonth"}) {
            TaskFilter filter;
            int shown = 0;
            t = timed([&] {
                filter.set_query(query);
                shown = filter.apply(table, settings.task_labels);
            }, 5);
            const std::string what = std::string("filter \"") + query + "\"";
            print_ms(what.c_str(), t, ", " + std::to_string(shown) + " top-level rows shown");
        }
    }
    if (std::getenv("QUENZO_BENCH_KEEP"))
        std::printf("notebook kept in %s\n", folder.c_str());
    else
        std::filesystem::remove_all(folder);
    return 0;
}
