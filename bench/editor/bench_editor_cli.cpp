// The editor beside the command line on a big notebook: the same work done
// in a main window (search dialog, re-index with the side panes shown,
// task list reload after an autosave, link map) and by `quenzo` on the same
// notebook, timed in the same run, so that the ratio holds on a busy
// machine. Run it under a virtual X server:
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/editor/bench_editor_cli [--rounds N] [--folder DIR]
//       [--only search|index|tasks|linkmap|fulltext|wide]
//
// The notebook is the generator's 10,000 pages with task lines, made once
// in the folder (default /tmp/quenzo-bench-editor) and reused, plus a page
// "Bench:Map" whose links reach about 1,000 pages within the link map's
// depth and a page "Bench:Task" holding one task. Every figure gives wall
// and processor time; "longest stall" is the longest gap of a 10 ms timer
// on the main loop while the work runs: what a user feels as a frozen
// window. Never a unit test: it prints figures. The first opening of the
// task list is the first in the process, so run the figures it belongs to
// in a fresh one (the default, or --only tasks). A second notebook ("wide"
// in the folder) has one page with 50,000 children, whose row is expanded
// in the page index.

#include <gtk/gtk.h>
#include <gtkmm.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/strings.h"
#include "bench/common/gui_bench_notebook.h"
#include "bench/common/loop_figures.h"
#include "bench/common/notebook_generator.h"
#include "bench/common/timing.h"
#include "config/basedirs.h"
#include "gui/icons.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/mainwindow/searchdialog.h"
#include "gui/mainwindow/uiactions.h"
#include "gui/pageview/pageview.h"
#include "gui/pageview/savepagehandler.h"
#include "notebook/index/index.h"
#include "notebook/layout.h"
#include "notebook/notebook.h"
#include "notebook/operations.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "plugins/linkmap/gui/linkmap_gui.h"
#include "plugins/linkmap/linkmap.h"
#include "plugins/pageindex/gui/pageindexpane.h"
#include "plugins/pageindex/gui/pagetreemodel.h"
#include "pluginframework/manager.h"
#include "plugins/tasklist/gui/tasklistextension.h"
#include "plugins/tasklist/gui/tasklistwindow.h"

namespace fs = std::filesystem;

namespace quenzo::bench {
namespace {

constexpr const char* WIKI_HEADER = "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n";
constexpr std::size_t MAP_NODES = 1000;

// Wall and processor milliseconds of one piece of work.
struct Cost {
    double wall = 0;
    double cpu = 0;
};

double process_cpu_ms() { return cpu_seconds() * 1000; }

// Runs the program to its end, output thrown away; its wall and processor
// time (user and system of the child).
Cost run_command(const std::vector<std::string>& args) {
    std::fflush(nullptr);  // the child must not write our buffers again
    const double start = now_ms();
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "%s failed\n", args[1].c_str());
    return {now_ms() - start, cpu};
}

// The longest gap of a 10 ms timer while it lives: a frozen main loop.
class StallWatch {
public:
    StallWatch() {
        last_ = now_ms();
        ticker_ = Glib::signal_timeout().connect(
            [this] {
                const double t = now_ms();
                longest_ = std::max(longest_, t - last_);
                last_ = t;
                return true;
            },
            10);
    }
    ~StallWatch() { ticker_.disconnect(); }
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;
    // Counts the gap still open.
    double longest() const { return std::max(longest_, now_ms() - last_); }

private:
    sigc::connection ticker_;
    double last_ = 0;
    double longest_ = 0;
};

struct Row {
    std::string what;
    Cost editor;
    double stall = -1;
    std::string reference;
    Cost command;
};

void print_rows(const std::vector<Row>& rows) {
    std::printf("\n%-44s %9s %9s %9s  %-24s %9s %9s  %6s %6s\n", "editor", "ms", "cpu ms", "stall ms", "command line",
                "ms", "cpu ms", "ratio", "cpu");
    for (const Row& row : rows) {
        std::printf("%-44s %9.0f %9.0f %9s  %-24s", row.what.c_str(), row.editor.wall, row.editor.cpu,
                    row.stall < 0 ? "" : std::to_string(static_cast<long>(row.stall)).c_str(),
                    row.reference.c_str());
        if (row.command.wall > 0)
            std::printf(" %9.0f %9.0f  %6.2f %6.2f", row.command.wall, row.command.cpu, row.editor.wall / row.command.wall,
                        row.editor.cpu / row.command.cpu);
        std::printf("\n");
    }
    std::fflush(stdout);
}

Cost median(std::vector<Cost> costs) {
    std::sort(costs.begin(), costs.end(), [](const Cost& a, const Cost& b) { return a.wall < b.wall; });
    return costs[costs.size() / 2];
}

struct Setting {
    fs::path folder;
    fs::path notebook;
    std::string program = QUENZO_PROGRAM;
    std::vector<std::string> names;
};

void write_page(const fs::path& notebook, const std::string& name, const std::string& text) {
    const fs::path file = notebook / (encode_filename(name) + ".txt");
    fs::create_directories(file.parent_path());
    std::ofstream(file) << WIKI_HEADER << text;
}

// The notebook, made once: the generator's pages with tasks, and the
// pages the figures use.
Setting make_setting(const fs::path& folder) {
    Setting setting;
    setting.folder = folder;
    setting.notebook = folder / "notebook";
    if (!fs::exists(folder / "names.txt")) {
        fs::remove_all(folder);
        GeneratorOptions options;
        options.tasks = true;
        const GeneratedNotebook generated = generate_notebook(setting.notebook.string(), 10000, 1, options);
        std::ofstream list(folder / "names.txt");
        for (const std::string& name : generated.page_names) list << name << "\n";
    }
    if (!fs::exists(setting.notebook / "Bench" / "Task.txt"))
        write_page(setting.notebook, "Bench:Task", "One task here:\n[ ] water the garden @home\n");
    std::ifstream list(folder / "names.txt");
    for (std::string line; std::getline(list, line);) setting.names.push_back(line);
    use_bench_folders(folder, QUENZO_SOURCE_DIR);
    // The task list as a side-pane tab too, as the figures had it.
    fs::create_directories(folder / "config" / "quenzo");
    std::ofstream(folder / "config" / "quenzo" / "preferences.conf")
        << "[TaskListPlugin]\nembedded=True\n[TagsPlugin]\npane=left_pane\n";
    return setting;
}

// Links from "Bench:Map" to as many pages as make its map reach about
// MAP_NODES pages. Needs the index up to date.
std::size_t write_map_page(const Setting& setting, Notebook& notebook) {
    std::size_t nodes = 0;
    for (std::size_t links = 1; links < setting.names.size(); links += std::max<std::size_t>(1, links / 4)) {
        std::string text = "Links:\n";
        for (std::size_t i = 0; i < links; ++i) text += "[[:" + setting.names[(i * 37) % setting.names.size()] + "]]\n";
        write_page(setting.notebook, "Bench:Map", text);
        notebook.index()->check_and_update();
        std::set<std::string> pages;
        for (const IndexLink& link : LinkMap(notebook, Path("Bench:Map")).links()) {
            pages.insert(link.source.name());
            pages.insert(link.target.name());
        }
        nodes = pages.size();
        if (nodes >= MAP_NODES) break;
    }
    return nodes;
}

// Opening the notebook with no index: the editor's "Updating index" with
// the page index, tags pane and task tab shown, beside --index on a new
// cache folder.
// `quenzo --index` on a new cache folder.
Cost new_index_command(const Setting& setting) {
    const fs::path cli_cache = setting.folder / "cli-cache";
    fs::remove_all(cli_cache);
    setenv("XDG_CACHE_HOME", cli_cache.c_str(), 1);
    const Cost command = run_command({setting.program, "--index", setting.notebook.string()});
    setenv("XDG_CACHE_HOME", (setting.folder / "cache").c_str(), 1);
    fs::remove_all(cli_cache);
    return command;
}

Row index_figure(const Setting& setting) {
    const Cost command = new_index_command(setting);

    fs::remove_all(setting.folder / "cache");
    NotebookPtr notebook = build_notebook(FilePath(setting.notebook.string())).first;
    auto window = show_bench_window(notebook, Path(setting.names.front()));
    StallWatch stalls;
    const double cpu = process_cpu_ms(), start = now_ms();
    window->uiactions().check_and_update_index(true);
    Row row{"open with no index: index update, panes shown", {now_ms() - start, process_cpu_ms() - cpu}, -1,
            "--index (new index)", command};
    window.reset();
    quiet(200);
    return row;
}

Row search_figure(const Setting& setting, const NotebookPtr& notebook, gui::MainWindow& window, int rounds) {
    std::vector<Cost> editor, command;
    double stall = 0;
    std::size_t listed = 0;
    for (int round = 0; round < rounds; ++round) {
        command.push_back(run_command({setting.program, "--search", setting.notebook.string(), "garden"}));
        auto dialog = gui::SearchDialog::open(&window, notebook, std::nullopt, {});
        dialog->present();
        quiet(300);
        StallWatch stalls;
        const double cpu = process_cpu_ms(), start = now_ms();
        dialog->search("garden");
        run_until([&] { return dialog->state() != gui::SearchDialog::SEARCHING; }, 300000);
        editor.push_back({now_ms() - start, process_cpu_ms() - cpu});
        stall = std::max(stall, stalls.longest());
        listed = dialog->results_treeview.n_rows();
        dialog->response(Gtk::RESPONSE_CLOSE);
        quiet(300);
    }
    return {"search dialog \"garden\" (" + std::to_string(listed) + " pages listed)", median(editor), stall,
            "--search garden", median(command)};
}

// A key typed on a page holding one task, then the autosave; the stall
// lasts until the store and the task list's reload are over.
Row autosave_figure(const NotebookPtr& notebook, gui::MainWindow& window, const std::string& what, int rounds) {
    window.open_page(Path("Bench:Task"));
    quiet(500);
    gui::PageView& view = *window.pageview();
    std::vector<Cost> costs;
    double stall = 0;
    for (int round = 0; round < rounds; ++round) {
        auto buffer = view.textbuffer();
        buffer->insert(buffer->end(), round % 2 ? "x" : "y");
        quiet(100);
        StallWatch stalls;
        const double cpu = process_cpu_ms(), start = now_ms();
        view.save_handler()->do_try_save_page();
        bool stored = false;
        double ended_at = -1;
        run_until([&] {
            if (ongoing_operation(*notebook)) {
                stored = true;
            } else if (ended_at < 0 && (stored || now_ms() - start > 2000)) {
                ended_at = now_ms();
            }
            return ended_at >= 0 && now_ms() - ended_at > 300;
        });
        costs.push_back({ended_at - start, process_cpu_ms() - cpu});
        stall = std::max(stall, stalls.longest());
    }
    return {"autosave of a page with a task, " + what, median(costs), stall, "", {}};
}

// The map from the button press until it is laid out and drawn; then one
// drawing of it at the dialog's size, fitted and at the normal size (what
// every frame of a drag or a zoom costs).
std::vector<Row> linkmap_figures(gui::MainWindow& window, std::size_t nodes, int rounds) {
    window.open_page(Path("Bench:Map"));
    quiet(500);
    PluginManager().load_plugin("linkmap");
    auto& extension = find_extension<gui::LinkMapPageViewExtension>(*window.pageview());
    StallWatch stalls;
    const double cpu = process_cpu_ms(), start = now_ms();
    extension.show_linkmap();
    gui::LinkMapDialog* dialog = extension.dialogs().back();
    run_until([&] { return !dialog->xdotview().layout().nodes.empty(); }, 600000);
    const Cost shown{now_ms() - start, process_cpu_ms() - cpu};
    // The first frames with the map in them.
    quiet(500);
    std::vector<Row> rows = {{"link map of " + std::to_string(nodes) + " pages, shown (" +
                                  std::to_string(dialog->xdotview().layout().nodes.size()) + " drawn)",
                              shown, stalls.longest(), "", {}}};
    gui::DotViewerWidget& view = dialog->xdotview();
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, std::max(1, view.get_allocated_width()),
                                               std::max(1, view.get_allocated_height()));
    auto cr = Cairo::Context::create(surface);
    for (const bool fit : {true, false}) {
        fit ? view.zoom_to_fit() : view.zoom_100();
        const Timing drawing = timed([&] { gtk_widget_draw(GTK_WIDGET(view.gobj()), cr->cobj()); }, rounds);
        rows.push_back({std::string("  one drawing of the map, ") + (fit ? "fitted" : "normal size"),
                        {drawing.wall * 1e3, drawing.cpu * 1e3}, -1, "", {}});
    }
    dialog->response(Gtk::RESPONSE_CLOSE);
    quiet(300);
    // Closed while the graph is read from the index, and while Graphviz
    // lays it out: the dialog must let go at once.
    for (const int after : {50, 1500}) {
        extension.show_linkmap();
        gui::LinkMapDialog* early = extension.dialogs().back();
        quiet(after);
        const bool laid_out = !early->xdotview().layout().nodes.empty();
        StallWatch closing;
        const double close_cpu = process_cpu_ms(), close_start = now_ms();
        early->response(Gtk::RESPONSE_CLOSE);
        quiet(200);
        rows.push_back({"  closed " + std::to_string(after) + " ms after the press" + (laid_out ? " (was done)" : ""),
                        {now_ms() - close_start, process_cpu_ms() - close_cpu}, closing.longest(), "", {}});
    }
    return rows;
}

// Indexed Full-Text Search turned on with the window shown, as from the
// Preferences dialog, and then a page saved as the user goes on: until
// the index is up to date again (at most two minutes). Last, as it leaves
// the plugin on.
Row fulltext_figure(const Setting& setting, const NotebookPtr& notebook, gui::MainWindow& window) {
    const Cost command = new_index_command(setting);
    window.open_page(Path("Bench:Task"));
    quiet(500);
    StallWatch stalls;
    const double cpu = process_cpu_ms(), start = now_ms();
    PluginManager().load_plugin("indexed_fts");
    auto buffer = window.pageview()->textbuffer();
    buffer->insert(buffer->end(), "z");
    window.pageview()->save_handler()->do_try_save_page();
    auto updated = [&] { return notebook->index()->is_uptodate() && !ongoing_operation(*notebook); };
    run_until(updated, 120000);
    const bool done = updated();
    return {std::string("full-text search turned on, index ") + (done ? "updated" : "NOT updated in 2 min"),
            {now_ms() - start, process_cpu_ms() - cpu}, stalls.longest(), "--index (new index)", command};
}

// A notebook of one page with WIDE_CHILDREN children, made once beside
// the other.
constexpr std::size_t WIDE_CHILDREN = 50000;

fs::path make_wide_notebook(const fs::path& folder) {
    const fs::path notebook = folder / "wide";
    if (fs::exists(notebook / "done")) return notebook;
    fs::remove_all(notebook);
    write_page(notebook, "Home", "Home\n");
    write_page(notebook, "Wide", "Many pages below\n");
    fs::create_directories(notebook / "Wide");
    for (std::size_t i = 0; i < WIDE_CHILDREN; ++i)
        std::ofstream(notebook / "Wide" / ("Child_" + std::to_string(i) + ".txt")) << WIKI_HEADER << "child\n";
    std::ofstream(notebook / "done") << "";
    return notebook;
}

// The row of "Wide" expanded in the page index, as a click on its arrow
// does, until its children are shown and a second passed.
Row wide_figure(const Setting& setting) {
    const fs::path folder = make_wide_notebook(setting.folder);
    NotebookPtr notebook = build_notebook(FilePath(folder.string())).first;
    notebook->index()->check_and_update();
    auto window = show_bench_window(notebook, Path("Home"));
    auto& pane = find_extension<gui::PageIndexNotebookViewExtension>(*window->pageview());
    gui::PageTreeView& view = pane.treeview();
    const Gtk::TreePath path = gui::to_gtk_path(pane.store()->find(Path("Wide")));
    view.collapse_all();
    quiet(500);
    StallWatch stalls;
    const double cpu = process_cpu_ms(), start = now_ms();
    view.expand_row(path, false);
    Gtk::TreePath last = path;
    last.push_back(static_cast<int>(WIDE_CHILDREN) - 1);
    run_until([&] { return view.get_model()->get_iter(last) && view.row_expanded(path); }, 60000);
    const Cost shown{now_ms() - start, process_cpu_ms() - cpu};
    quiet(1000);
    Row row{"index pane: a row of 50,000 children expanded", shown, stalls.longest(), "", {}};
    window.reset();
    quiet(200);
    return row;
}

int run(const fs::path& folder, int rounds, const std::string& only) {
    Setting setting = make_setting(folder);
    set_basedirs();
    gui::init_gui_toolkit();
    install_index_opener();
    register_builtin_gui_plugins();
    // QUENZO_BENCH_PLUGINS="pageindex tags" loads only these (to see what
    // each costs); the default is the page index, tags and task list.
    const char* plugins = std::getenv("QUENZO_BENCH_PLUGINS");
    for (const std::string& key : split_whitespace(plugins ? plugins : "pageindex tags tasklist"))
        PluginManager().load_plugin(key);
    std::printf("notebook: %zu generated pages, on %u processors, load %s\n", setting.names.size(),
                std::thread::hardware_concurrency(), [] {
                    std::ifstream load("/proc/loadavg");
                    std::string text;
                    std::getline(load, text);
                    return text.substr(0, 14);
                }().c_str());
    std::fflush(stdout);

    std::vector<Row> rows;
    if (only.empty() || only == "index") {
        rows.push_back(index_figure(setting));
        print_rows(rows);
    }
    NotebookPtr notebook = build_notebook(FilePath(setting.notebook.string())).first;
    notebook->index()->check_and_update();
    const std::size_t map_nodes = write_map_page(setting, *notebook);
    notebook->index()->check_and_update();
    std::printf("tasks: %lld\n", static_cast<long long>(notebook->index()->db().query_value<std::int64_t>(
                                     "SELECT count(*) FROM tasklist").value_or(0)));
    auto window = show_bench_window(notebook, Path(setting.names.front()));
    if (only.empty() || only == "search") rows.push_back(search_figure(setting, notebook, *window, rounds));
    if (only.empty() || only == "tasks") {
        rows.push_back(autosave_figure(notebook, *window, "task tab shown", rounds));
        auto& tasks = find_extension<gui::TaskListNotebookViewExtension>(*window->pageview());
        {
            // The first press in this process: the window is made. The
            // stall counts the second after the rows are shown too.
            StallWatch stalls;
            const double cpu = process_cpu_ms(), start = now_ms();
            tasks.show_task_list();
            run_until([&] { return tasks.window() && !tasks.window()->reloading(); }, 60000);
            const Cost shown{now_ms() - start, process_cpu_ms() - cpu};
            quiet(1000);
            const std::size_t n_rows = tasks.window() ? tasks.window()->tasklisttreeview->rows().size() : 0;
            rows.push_back({"\"Task List\" first pressed (" + std::to_string(n_rows) + " rows)", shown,
                            stalls.longest(), "", {}});
        }
        rows.push_back(autosave_figure(notebook, *window, "task tab and window", rounds));
        StallWatch stalls;
        const double cpu = process_cpu_ms(), start = now_ms();
        tasks.show_task_list();
        // Until the reload, read on a thread, is shown.
        run_until([&] { return tasks.window() && !tasks.window()->reloading(); }, 60000);
        rows.push_back({"\"Task List\" pressed again (window shown)", {now_ms() - start, process_cpu_ms() - cpu},
                        stalls.longest(), "", {}});
        // The parts of a reload, for where the time goes.
        if (gui::TaskListWindow* shown = tasks.window()) {
            const Timing table = timed([&] { shown->tasklisttreeview->refresh(); }, rounds);
            rows.push_back({"  of a reload: the task table", {table.wall * 1e3, table.cpu * 1e3}, -1, "", {}});
            const Timing pane = timed([&] { shown->tag_list->refresh(); }, rounds);
            rows.push_back({"  of a reload: the selection pane", {pane.wall * 1e3, pane.cpu * 1e3}, -1, "", {}});
        }
    }
    if (only.empty() || only == "linkmap")
        for (Row& row : linkmap_figures(*window, map_nodes, rounds)) rows.push_back(std::move(row));
    if (only.empty() || only == "fulltext") rows.push_back(fulltext_figure(setting, notebook, *window));
    if (only.empty() || only == "wide") rows.push_back(wide_figure(setting));
    print_rows(rows);
    window.reset();
    quiet(200);
    return 0;
}

}  // namespace
}  // namespace quenzo::bench

int main(int argc, char** argv) {
    fs::path folder = "/tmp/quenzo-bench-editor";
    int rounds = 3;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--folder")
            folder = argv[i + 1];
        else if (option == "--only")
            only = argv[i + 1];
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
    try {
        return quenzo::bench::run(folder, rounds, only);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_editor_cli: %s\n", e.what());
        return 1;
    }
}
