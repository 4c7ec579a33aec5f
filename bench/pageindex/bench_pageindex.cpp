// The page index pane as users feel it on the generator's 10,000-page
// notebook: the time from enabling the plugin in an open main window to
// the pane's first drawing, and the time to follow the current page
// (bold row, sections opened and closed, drawn). Beside each figure: the
// SQL statements it ran, which shows that neither walks the index; and
// what a page tree on screen adds to building the index from scratch. Run it
// under a virtual X server:
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench_pageindex [--rounds N] [--folder DIR]
//
// The notebook is made once in the folder (default
// /tmp/quenzo-bench-pageindex) and reused.

#include <gtk/gtk.h>
#include <gtkmm.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/process.h"
#include "bench/common/gui_bench_notebook.h"
#include "bench/common/loop_figures.h"
#include "bench/common/notebook_generator.h"
#include "bench/common/timing.h"
#include "config/basedirs.h"
#include "gui/icons.h"
#include "gui/mainwindow/mainwindow.h"
#include "notebook/index/index.h"
#include "notebook/notebook.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "pluginframework/manager.h"
#include "plugins/pageindex/gui/pageindexpane.h"
#include "plugins/pageindex/gui/pagetreemodel.h"

namespace fs = std::filesystem;

namespace quenzo::bench {
namespace {

// Builds the index of a fresh copy of the notebook, with or without a
// tree view following it: every row that the index adds reaches the
// view as a row signal.
double index_build_seconds(const fs::path& folder, bool with_view) {
    const fs::path fresh = folder / "fresh";
    fs::remove_all(fresh);
    generate_notebook(fresh.string(), 10000);
    NotebookPtr notebook = build_notebook(FilePath(fresh.string())).first;
    std::unique_ptr<Gtk::Window> window;
    Gtk::TreeView* view = nullptr;
    if (with_view) {
        window = std::make_unique<Gtk::Window>();
        view = Gtk::make_managed<Gtk::TreeView>(
            gui::make_page_tree_model(std::make_shared<PageTreeStore>(*notebook->index())));
        view->append_column("name", *Gtk::make_managed<Gtk::CellRendererText>());
        view->get_column(0)->add_attribute(*view->get_column(0)->get_first_cell(), "text", NAME_COL);
        window->add(*view);
        window->show_all();
        quiet(300);
    }
    const Timing build = timed([&] {
        notebook->index()->check_and_update();
        quiet(0);
    });
    if (view) gui::page_tree_store(view->get_model())->teardown();
    window.reset();
    notebook.reset();
    fs::remove_all(fresh);
    return build.wall;
}

int run(const fs::path& folder, int rounds) {
    auto [notebook, names] = open_gui_bench_notebook(folder, QUENZO_SOURCE_DIR);
    const Timing indexing = timed([&] { notebook->index()->check_and_update(); });
    std::printf("notebook: %zu pages; index brought up to date in %s\n", names.size(), indexing.text().c_str());

    const double without_view = index_build_seconds(folder, false);
    const double with_view = index_build_seconds(folder, true);
    std::printf("index built from scratch: %.2f s without a page tree shown, %.2f s with one following it\n",
                without_view, with_view);
    std::fflush(stdout);

    register_builtin_gui_plugins();
    // Deepest pages first: the hardest to follow.
    std::vector<std::string> deep = names;
    std::stable_sort(deep.begin(), deep.end(), [](const std::string& a, const std::string& b) {
        return std::count(a.begin(), a.end(), ':') > std::count(b.begin(), b.end(), ':');
    });
    auto window = show_bench_window(notebook, Path(deep.front()));

    StatementCounter counter(notebook->index()->db().handle());
    Figures show;
    for (int round = 0; round < rounds; ++round) {
        counter.take();
        bool drawn = false;
        const double start = now_ms();
        PluginManager().load_plugin("pageindex");
        auto& pane = find_extension<gui::PageIndexNotebookViewExtension>(*window->pageview());
        sigc::connection watch = pane.treeview().signal_draw().connect_notify([&](const auto&) { drawn = true; }, true);
        run_until([&] { return drawn; });
        show.ms.push_back(now_ms() - start);
        show.statements.push_back(counter.take());
        watch.disconnect();
        if (round == 0)
            std::printf("rows cached after the first drawing: %zu; rows at the top level: %lld\n",
                        pane.store()->cache().size(), static_cast<long long>(pane.store()->n_children_top()));
        quiet(200);
        if (round + 1 < rounds) {
            PluginManager().remove_plugin("pageindex");
            quiet(200);
        }
    }
    show.print("page index pane shown (plugin enabled to first drawing)");

    auto& pane = find_extension<gui::PageIndexNotebookViewExtension>(*window->pageview());
    std::mt19937 random(7);
    Figures follow;
    for (int round = 0; round < rounds * 20; ++round) {
        const std::string& name = names[random() % names.size()];
        counter.take();
        bool drawn = false;
        sigc::connection watch = pane.treeview().signal_draw().connect_notify([&](const auto&) { drawn = true; }, true);
        const double start = now_ms();
        pane.treeview().set_current_page(Path(name));
        run_until([&] { return drawn; }, 2000);
        follow.ms.push_back(now_ms() - start);
        follow.statements.push_back(counter.take());
        watch.disconnect();
        quiet(50);
    }
    follow.print("current page followed (selected, sections opened/closed, drawn)");
    std::printf("rows cached now: %zu\n", pane.store()->cache().size());
    window.reset();
    return 0;
}

}  // namespace
}  // namespace quenzo::bench

int main(int argc, char** argv) {
    fs::path folder = "/tmp/quenzo-bench-pageindex";
    int rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--folder") folder = argv[i + 1];
        else {
            std::fprintf(stderr, "Unknown option: %s\n", option.c_str());
            return 1;
        }
    }
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "Cannot open the display (run under xvfb-run)\n");
        return 1;
    }
    Gtk::Main::init_gtkmm_internals();
    quenzo::set_quenzo_executable(QUENZO_PROGRAM);
    return quenzo::bench::run(folder, rounds);
}
