// Side panes over long lists as users feel them: N pages (default 50,000)
// that all link to "Home" and all carry the tag "bulk". Figures: the main
// window opened on "Home" with the back-links pane until every row is in,
// and the tag chosen in the tags pane's cloud until its pages are drawn;
// for each, the whole time and the longest single main-loop turn (what the
// user waits for with the window unresponsive). Run it under a virtual X
// server; with --tags N the first N pages also carry a tag of their own,
// and the cloud of N + 1 tags is built once more:
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/panes/bench_panes [pages] [--tags N] [--folder DIR]
//
// With --tasks N it measures the task list instead (bench_tasklist.cpp).
// With --lists (or --list NAME) it measures the other long lists instead
// (bench_lists.cpp).
//
// The notebook is made once in the folder (default /tmp/quenzo-bench-panes)
// and reused.

#include <gtk/gtk.h>
#include <gtkmm.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/common/gui_bench_notebook.h"
#include "bench/common/loop_figures.h"
#include "bench/common/timing.h"
#include "bench/panes/turns.h"
#include "config/basedirs.h"
#include "gui/icons.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/widgets.h"
#include "notebook/index/index.h"
#include "notebook/notebook.h"
#include "plugins/backlinkpane/backlinkpane.h"
#include "plugins/backlinkpane/gui/backlinkpane_gui.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "plugins/pageindex/gui/pageindexpane.h"
#include "plugins/pageindex/gui/pagetreemodel.h"
#include "pluginframework/manager.h"
#include "plugins/tags/gui/tagspane.h"
#include "plugins/tags/tagtreestores.h"

namespace fs = std::filesystem;

namespace quenzo::bench {

// The other lists, in bench_lists.cpp, and the task list, in bench_tasklist.cpp.
int run_lists(const fs::path& folder, int rows, const std::string& only);
int run_tasklist(const fs::path& folder, int tasks);

namespace {

void make_notebook(const fs::path& dir, int pages, int own_tags) {
    if (fs::exists(dir / "pages.txt")) {
        std::ifstream in(dir / "pages.txt");
        int made = 0;
        int made_tags = 0;
        if (in >> made >> made_tags && made == pages && made_tags == own_tags) return;
    }
    fs::remove_all(dir);
    fs::create_directories(dir / "Many");
    std::ofstream(dir / "notebook.quenzo") << "[Notebook]\nname=Panes\nhome=Home\nshared=False\n";
    const std::string header = "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n";
    std::ofstream(dir / "Home.txt") << header << "Home\n";
    for (int i = 0; i < pages; ++i)
        std::ofstream(dir / "Many" / ("P" + std::to_string(100000 + i) + ".txt"))
            << header << "To [[:Home]] @bulk" << (i < own_tags ? " @t" + std::to_string(i) : "") << "\n";
    std::ofstream(dir / "pages.txt") << pages << " " << own_tags << "\n";
}

int run(const fs::path& folder, int pages, int own_tags) {
    const fs::path dir = folder / "notebook";
    make_notebook(dir, pages, own_tags);
    start_gui_bench(folder, QUENZO_SOURCE_DIR);
    NotebookPtr notebook = indexed_bench_notebook(
        dir, "notebook: " + std::to_string(pages) + " pages linking to Home under one tag");

    register_builtin_gui_plugins();
    PluginManager().load_plugin(BACKLINKPANE_PLUGIN_KEY);
    PluginManager().load_plugin("tags");
    PluginManager().load_plugin("pageindex");
    std::unique_ptr<gui::MainWindow> window;
    BackLinksWidget* backlinks = nullptr;
    const Turns open = run_turns(
        [&] {
            window = std::make_unique<gui::MainWindow>(notebook, Path("Home"));
            window->set_default_size(1000, 800);
            window->show_all();
            backlinks = &find_extension<BackLinksPanePageViewExtension>(*window->pageview()).widget();
        },
        [&] { return window->get_realized() && !backlinks->filling(); });
    print_turns("window on Home with the back-links pane, every row in", open);
    std::printf("back-link rows: %zu\n", std::size_t(backlinks->treeview().model()->children().size()));
    window->open_page(Path("Many:P100000"));
    quiet(500);
    print_turns("Home opened again in the window, every back-link row in",
                run_turns([&] { window->open_page(Path("Home")); }, [&] { return !backlinks->filling(); }));

    // A row of 50,000 children opened in a page tree view, until the store
    // has shown the view every child and the view has drawn.
    const auto expand_turns = [&](gui::PageTreeView& view, const TreePath& row) {
        for (Gtk::Widget* tab = &view; tab->get_parent(); tab = tab->get_parent())
            if (auto* tabs = dynamic_cast<Gtk::Notebook*>(tab->get_parent())) tabs->set_current_page(tabs->page_num(*tab));
        quiet(500);
        bool shown = false;
        sigc::connection seen = view.signal_draw().connect_notify([&](const auto&) { shown = true; }, true);
        const Turns turns = run_turns([&] { view.expand_row(gui::to_gtk_path(row), false); },
                                      [&] { return shown && !view.store()->revealing(); });
        seen.disconnect();
        return turns;
    };
    auto& index_view = find_extension<gui::PageIndexNotebookViewExtension>(*window->pageview()).treeview();
    print_turns("page index: \"Many\" expanded, every child shown", expand_turns(index_view, index_view.store()->find(Path("Many"))));
    auto& tags_pane = find_extension<gui::TagsNotebookViewExtension>(*window->pageview()).widget();
    tags_pane.reload_model();
    print_turns("tags pane, tags tree: the tag expanded, every page shown",
                expand_turns(tags_pane.treeview(), dynamic_cast<TagsPageTreeStore&>(*tags_pane.treeview().store())
                                                       .find(IndexTag("bulk", 0))));
    index_view.collapse_all();
    tags_pane.reload_model();

    auto& tags = find_extension<gui::TagsNotebookViewExtension>(*window->pageview()).widget();
    if (auto* tabs = dynamic_cast<Gtk::Notebook*>(tags.get_parent())) tabs->set_current_page(tabs->page_num(tags));
    quiet(500);
    bool drawn = false;
    sigc::connection watch = tags.treeview().signal_draw().connect_notify([&](const auto&) { drawn = true; }, true);
    // The cloud may read its tags on a worker: drawn counts from the new
    // tree on.
    sigc::connection chosen = tags.tagcloud().signal_selection_changed().connect([&] { drawn = false; });
    const Turns choose = run_turns(
        [&] { tags.tagcloud().toggle("bulk"); },
        [&] { return drawn && !tags.tagcloud().filling() && !tags.treeview().store()->revealing(); });
    chosen.disconnect();
    watch.disconnect();
    print_turns("tag chosen in the tags pane, its pages drawn", choose);
    std::printf("tagged rows: %zu\n", std::size_t(tags.treeview().get_model()->children().size()));
    // A page deep in a wide level opened while a page tree shows it: the
    // page index opens "Many" and selects the page; then the tags pane,
    // its tag chosen and freshly shown, selects it.
    const auto open_deep = [&](gui::PageTreeView& view, const char* what) {
        for (Gtk::Widget* tab = &view; tab->get_parent(); tab = tab->get_parent())
            if (auto* tabs = dynamic_cast<Gtk::Notebook*>(tab->get_parent())) tabs->set_current_page(tabs->page_num(*tab));
        print_turns(what, run_turns([&] { window->open_page(Path("Many:P149000")); }, [&] {
                        const std::optional<PageIndexRecord> selected = view.get_selected_path();
                        return selected && selected->name() == "Many:P149000";
                    }));
    };
    window->open_page(Path("Home"));
    index_view.collapse_all();
    quiet(500);
    open_deep(index_view, "page index: \"Many:P149000\" opened, \"Many\" expanded and the row selected");
    window->open_page(Path("Home"));
    tags.reload_model();
    quiet(100);
    open_deep(tags.treeview(), "tags pane, tag chosen: \"Many:P149000\" opened and its row selected");

    if (own_tags > 0) {
        tags.tagcloud().toggle("bulk");
        quiet(500);
        bool cloud_drawn = false;
        sigc::connection cloud_watch = tags.tagcloud().signal_draw().connect_notify(
            [&](const auto&) { cloud_drawn = true; }, true);
        print_turns("tag cloud built again and drawn, every word in",
                    run_turns([&] { tags.tagcloud().update(); },
                              [&] { return cloud_drawn && !tags.tagcloud().filling(); }));
        cloud_watch.disconnect();
        std::printf("cloud tags: %zu\n", tags.tagcloud().tag_names().size());

        // The cloud alone in a window of its own: its share, without the
        // pane's page tree, which is made again after every rebuild.
        gui::TagCloudWidget alone(notebook->index().get(), "score");
        Gtk::Window holder;
        holder.set_default_size(250, 600);
        holder.add(*gui::ScrolledWindow(alone));
        holder.show_all();
        quiet(500);
        bool alone_drawn = false;
        sigc::connection alone_watch =
            alone.signal_draw().connect_notify([&](const auto&) { alone_drawn = true; }, true);
        print_turns("tag cloud alone built again and drawn, every word in",
                    run_turns([&] { alone.update(); }, [&] { return alone_drawn && !alone.filling(); }));
        alone_watch.disconnect();
    }
    // The end of a long pass of the index while a tree of N rows at its top
    // is shown (the section "Many" in the page index): 150 pages changed on
    // disk, then the index checked, until the view has the new top level.
    index_view.set_store(std::make_shared<PageTreeStore>(*notebook->index(), Path("Many")));
    run_turns([] {}, [&] { return !index_view.store()->revealing(); });
    for (int i = 0; i < 150; ++i)
        std::ofstream(dir / "Many" / ("P" + std::to_string(100000 + i) + ".txt"))
            << "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\nTo [[:Home]] @bulk\nChanged "
            << g_get_real_time() << "\n";
    print_turns("page index on \"Many\": a pass over 150 changed pages, the new top level shown",
                run_turns([&] { notebook->index()->check_and_update(); },
                          [&] { return !index_view.store()->revealing(); }));
    index_view.set_store(std::make_shared<PageTreeStore>(*notebook->index()));

    window.reset();
    return 0;
}

}  // namespace
}  // namespace quenzo::bench

int main(int argc, char** argv) {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "Cannot open the display (run under xvfb-run)\n");
        return 1;
    }
    Gtk::Main::init_gtkmm_internals();
    int pages = 50000;
    int own_tags = 0;
    int tasks = 0;
    bool lists = false;
    std::string only_list;
    fs::path folder = "/tmp/quenzo-bench-panes";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--folder" && i + 1 < argc)
            folder = argv[++i];
        else if (arg == "--tasks" && i + 1 < argc)
            tasks = std::atoi(argv[++i]);
        else if (arg == "--lists")
            lists = true;
        else if (arg == "--list" && i + 1 < argc) {
            lists = true;
            only_list = argv[++i];
        }
        else if (arg == "--tags" && i + 1 < argc)
            own_tags = std::atoi(argv[++i]);
        else
            pages = std::atoi(arg.c_str());
    }
    if (tasks > 0) return quenzo::bench::run_tasklist(folder, tasks);
    if (lists) return quenzo::bench::run_lists(folder, pages, only_list);
    return quenzo::bench::run(folder, pages, own_tags);
}
