// The tags pane as users feel it on the generator's 10,000-page notebook
// (about 200 tags, up to two on a page): the time from enabling the plugin
// in an open main window to the tree's first drawing, from choosing a tag
// in the cloud to the narrowed tree and cloud drawn, and to follow the
// current page (bold wherever it shows). Beside each figure the SQL
// statements it ran. Run it under a virtual X server:
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/tags/bench_tags [--rounds N] [--folder DIR]
//
// The notebook is made once in the folder (default /tmp/quenzo-bench-tags)
// and reused.

#include <gtk/gtk.h>
#include <gtkmm.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
#include "plugins/tags/gui/tagspane.h"

namespace fs = std::filesystem;

namespace quenzo::bench {
namespace {

// Runs the main loop until the widget drew itself.
double time_to_draw(Gtk::Widget& widget, const std::function<void()>& action) {
    bool drawn = false;
    sigc::connection watch = widget.signal_draw().connect_notify([&](const auto&) { drawn = true; }, true);
    const double start = now_ms();
    action();
    run_until([&] { return drawn; }, 5000);
    watch.disconnect();
    return now_ms() - start;
}

int run(const fs::path& folder, int rounds) {
    auto [notebook, names] = open_gui_bench_notebook(folder, QUENZO_SOURCE_DIR);
    const Timing indexing = timed([index = notebook->index()] { index->check_and_update(); });
    std::printf("notebook: %zu pages; index brought up to date in %s\n", names.size(), indexing.text().c_str());

    register_builtin_gui_plugins();
    auto window = show_bench_window(notebook, Path(names.front()));

    StatementCounter counter(notebook->index()->db().handle());
    Figures show;
    for (int round = 0; round < rounds; ++round) {
        counter.take();
        bool drawn = false;
        const double start = now_ms();
        PluginManager().load_plugin("tags");
        auto& pane = find_extension<gui::TagsNotebookViewExtension>(*window->pageview()).widget();
        // The pane is a tab of the side pane: it draws once it is shown.
        if (auto* notebook_tabs = dynamic_cast<Gtk::Notebook*>(pane.get_parent()))
            notebook_tabs->set_current_page(notebook_tabs->page_num(pane));
        sigc::connection watch = pane.treeview().signal_draw().connect_notify([&](const auto&) { drawn = true; }, true);
        run_until([&] { return drawn; });
        show.ms.push_back(now_ms() - start);
        show.statements.push_back(counter.take());
        watch.disconnect();
        if (round == 0)
            std::printf("tags in the cloud: %zu; rows cached after the first drawing: %zu\n",
                        pane.tagcloud().tag_names().size(), pane.treeview().store()->mixin().cache().size());
        quiet(200);
        if (round + 1 < rounds) {
            PluginManager().remove_plugin("tags");
            quiet(200);
        }
    }
    show.print("tags pane shown (plugin enabled to the tree's first drawing)");

    auto& pane = find_extension<gui::TagsNotebookViewExtension>(*window->pageview()).widget();
    std::mt19937 random(7);
    Figures choose;
    for (int round = 0; round < rounds * 4; ++round) {
        const std::vector<std::string> shown = pane.tagcloud().tag_names();
        const std::string& name = shown[random() % shown.size()];
        counter.take();
        choose.ms.push_back(time_to_draw(pane.treeview(), [&] { pane.tagcloud().toggle(name); }));
        choose.statements.push_back(counter.take());
        quiet(50);
        pane.tagcloud().toggle(name);
        quiet(50);
    }
    choose.print("tag chosen in the cloud (tree and cloud rebuilt, tree drawn)");

    Figures follow;
    for (int round = 0; round < rounds * 20; ++round) {
        const std::string& name = names[random() % names.size()];
        counter.take();
        follow.ms.push_back(time_to_draw(pane.treeview(), [&] { pane.set_page(Path(name)); }));
        follow.statements.push_back(counter.take());
        quiet(50);
    }
    follow.print("current page followed in the tags tree (bold rows, selected, drawn)");
    window.reset();
    return 0;
}

}  // namespace
}  // namespace quenzo::bench

int main(int argc, char** argv) {
    fs::path folder = "/tmp/quenzo-bench-tags";
    int rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--folder")
            folder = argv[i + 1];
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
