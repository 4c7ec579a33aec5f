// The task list window on a generated notebook with about 10,000 tasks,
// run under xvfb-run: opening the window (the table filled, the selection
// pane counted, the first drawing), a reload, filter passes as typing
// gives them, and a tag chosen in the selection pane.
//
//   bench_tasklist_gui [pages] [journal pages]
//
// With QUENZO_BENCH_SCREENSHOT=<file.png> the window is photographed (the
// whole screen, by ImageMagick's "import") before the notebook goes.
//
// Figures are printed, never asserted. Target: no step the user waits for
// takes over 100 ms... or as close as the toolkit's tree view allows.

#include <gtkmm.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/common/notebook_generator.h"
#include "bench/common/timing.h"
#include "notebook/index/index.h"
#include "notebook/notebook.h"
#include "plugins/builtin/builtin.h"
#include "pluginframework/manager.h"
#include "plugins/tasklist/gui/tasklistwindow.h"
#include "plugins/tasklist/tasklist.h"

using namespace quenzo;
using quenzo::bench::Timing;
using quenzo::bench::timed;

namespace {

void print_ms(const std::string& what, Timing t, const std::string& extra = "") {
    std::printf("%-40s %8.1f ms (cpu %8.1f ms)%s\n", what.c_str(), t.wall * 1e3, t.cpu * 1e3, extra.c_str());
}

void run_pending_events() {
    while (g_main_context_iteration(nullptr, FALSE)) {}
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "Cannot open the display (run under xvfb-run)\n");
        return 1;
    }
    Gtk::Main::init_gtkmm_internals();
    const std::size_t n_pages = argc > 1 ? std::stoul(argv[1]) : 10000;
    const std::size_t n_journal = argc > 2 ? std::stoul(argv[2]) : 365;
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("quenzo-bench-tasklist-gui-" + std::to_string(getpid()))).string();
    bench::GeneratorOptions options;
    options.tasks = true;
    options.journal_pages = n_journal;
    bench::generate_notebook(folder, n_pages, 20260214, options);

    register_builtin_plugins();
    install_index_opener();
    PluginManager().load_plugin("tasklist");
    {
        NotebookPtr notebook = Notebook::new_from_dir(FilePath(folder));
        notebook->index()->check_and_update();
        sqlite::Database& db = notebook->index()->db();
        const auto n_tasks = db.query_value<std::int64_t>("SELECT count(*) FROM tasklist").value_or(0);
        const auto n_open = db.query_value<std::int64_t>("SELECT count(*) FROM tasklist WHERE status = 0").value_or(0);
        std::printf("notebook: %zu pages, %lld tasks (%lld open)\n", n_pages + n_journal,
                    static_cast<long long>(n_tasks), static_cast<long long>(n_open));
        ConfigDict& properties = find_extension<TaskListNotebookExtension>(*notebook).properties();

        std::unique_ptr<gui::TaskListWindow> window;
        Timing t = timed([&] {
            window = std::make_unique<gui::TaskListWindow>(*notebook, db, nullptr, properties, false, true);
            window->show_all();
            // Its rows are read on a thread.
            while (window->reloading()) g_main_context_iteration(nullptr, TRUE);
            run_pending_events();
        });
        auto& view = *window->tasklisttreeview;
        print_ms("open window (All Tasks, open)", t, ", " + std::to_string(view.rows().size()) + " rows");
        t = timed([&] { window->reload_view(); run_pending_events(); }, 3);
        print_ms("reload (table and selection pane)", t);
        t = timed([&] { view.refresh(); run_pending_events(); }, 3);
        print_ms("table refresh alone", t);

        // What typing "groceries" gives, one filter pass per pause.
        std::string typed;
        for (const char* query : {"g", "gro", "groceries", "@home", "<today", "page:Journal -@work", ""}) {
            int shown = 0;
            sigc::connection counter = view.signal_view_changed().connect([&](int n) { shown = n; });
            t = timed([&] { view.set_filter(query); run_pending_events(); }, 3);
            counter.disconnect();
            print_ms(std::string("filter \"") + query + "\"", t, ", " + std::to_string(shown) + " top-level rows");
        }
        const auto infos = window->tag_list->row_infos();
        std::string tag;
        for (const auto& info : infos)
            if (info.type == "tag" && info.shown) {
                tag = info.name;
                break;
            }
        t = timed([&] {
            window->tag_list->_set_selected_labels_tags_pages({{}, {tag}, {}});
            run_pending_events();
        });
        print_ms("select tag \"" + tag + "\" in the pane", t);
        t = timed([&] {
            window->tag_list->_set_selected_labels_tags_pages({});
            run_pending_events();
        });
        print_ms("clear the pane's selection", t);
        t = timed([&] { window->selection_list->_select("active"); run_pending_events(); });
        print_ms("switch to Active", t, ", " + std::to_string(view.rows().size()) + " rows");
        t = timed([&] { window->selection_list->_select("all"); run_pending_events(); });
        print_ms("switch to All Tasks", t, ", " + std::to_string(view.rows().size()) + " rows");

        if (const char* shot = std::getenv("QUENZO_BENCH_SCREENSHOT")) {
            window->resize(900, 600);
            window->move(0, 0);
            for (int i = 0; i < 50; ++i) {
                run_pending_events();
                g_usleep(10000);
            }
            const std::string command = std::string("import -window root '") + shot + "'";
            if (std::system(command.c_str()) != 0) std::fprintf(stderr, "screenshot failed\n");
        }
        window.reset();
    }
    PluginManager().remove_plugin("tasklist");
    std::filesystem::remove_all(folder);
    return 0;
}
