// The task list's window and side-pane tab over N tasks (default 50,000),
// each with a tag of its own, in pages of 100: `bench_panes --tasks N`.
// For each step the whole time and the longest main-loop turn: the window
// opened until its table and label-and-tag pane are filled, a tag chosen
// in the pane, the tag unchosen, a word typed in the filter entry, the
// side-pane tab made, and its list button opened on the pane.

#include <gtkmm.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "bench/common/gui_bench_notebook.h"
#include "bench/common/loop_figures.h"
#include "bench/common/timing.h"
#include "bench/panes/turns.h"
#include "config/basedirs.h"
#include "gui/icons.h"
#include "gui/mainwindow/mainwindow.h"
#include "notebook/index/index.h"
#include "notebook/notebook.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "pluginframework/manager.h"
#include "plugins/tasklist/gui/tasklistextension.h"

namespace fs = std::filesystem;

namespace quenzo::bench {
namespace {

// Tens of thousands of tasks take their time to come in.
Turns task_turns(const std::function<void()>& action, const std::function<bool()>& done) {
    // Doubles the 60,000 ms default of run_turns. A step that runs out of time returns its figures
    // like any other, so a total near 120,000 ms means the step was cut off, not that it finished.
    return run_turns(action, done, 120000);
}

// Leaves the notebook as it is when tasks.txt holds the same count, so repeated runs skip the
// writing. With another count, or none that can be read, the directory is built anew.
void make_task_notebook(const fs::path& dir, int tasks) {
    if (fs::exists(dir / "tasks.txt")) {
        std::ifstream in(dir / "tasks.txt");
        int made = 0;
        if (in >> made && made == tasks) return;
    }
    // Takes the old marker and pages away together. Going from 50,000 tasks to 1,000 would
    // otherwise leave P10 to P499 behind and spoil the row counts.
    fs::remove_all(dir);
    fs::create_directories(dir / "Many");
    std::ofstream(dir / "notebook.quenzo") << "[Notebook]\nname=Tasks\nhome=Home\nshared=False\n";
    const std::string header = "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n";
    std::ofstream(dir / "Home.txt") << header << "Home\n";
    // Rounds up to whole pages: 250 tasks give P0, P1 and P2, the last with tasks 200 to 249 only,
    // through the std::min below.
    for (int page = 0; page * 100 < tasks; ++page) {
        std::ofstream out(dir / "Many" / ("P" + std::to_string(page) + ".txt"));
        out << header;
        for (int i = page * 100; i < std::min(tasks, page * 100 + 100); ++i)
            out << "[ ] task " << i << " @t" << i << "\n";
    }
    // Written last, so that a run broken off among the pages leaves no marker and the next one
    // starts over.
    std::ofstream(dir / "tasks.txt") << tasks << "\n";
}

}  // namespace

// The steps build on each other: the window opened first serves the tag and filter steps, and is
// hidden before the tab is made.
int run_tasklist(const fs::path& folder, int tasks) {
    const fs::path dir = folder / "tasks-notebook";
    make_task_notebook(dir, tasks);
    start_gui_bench(folder, QUENZO_SOURCE_DIR);
    NotebookPtr notebook =
        indexed_bench_notebook(dir, "notebook: " + std::to_string(tasks) + " tasks, each with a tag of its own");

    register_builtin_gui_plugins();
    ConfigDict& preferences = PluginManager().load_plugin("tasklist").preferences();
    preferences.set("embedded", Value(false));
    std::unique_ptr<gui::MainWindow> window = show_bench_window(notebook, Path("Home"));
    auto& extension = find_extension<gui::TaskListNotebookViewExtension>(*window->pageview());

    // window() can be null until the action has taken effect, so it is tested before reloading()
    // is asked.
    print_turns("task list window opened, table and pane filled",
                     task_turns([&] { extension.show_task_list(); },
                                [&] { return extension.window() && !extension.window()->reloading(); }));
    gui::TaskListWindow& tasks_window = *extension.window();
    gui::LabelAndTagView& pane = *tasks_window.tag_list;
    gui::TaskListTreeView& view = *tasks_window.tasklisttreeview;
    std::printf("pane rows: %zu, table rows: %zu\n", pane.row_infos().size(), view.rows().size());
    quiet(500);

    // Tags run from t0 to t<N-1>, so with 50,000 tasks this is t49999, carried by a single task.
    const std::string last = "t" + std::to_string(tasks - 1);
    // run_turns asks the condition right after the action, before any turn of the loop. The figure
    // therefore relies on reloading() being true as soon as the selection has changed.
    print_turns("tag chosen in the pane, the table filtered",
                     task_turns(
                         [&] {
                             if (auto path = pane.path_of("tag", last)) pane.get_selection()->select(*path);
                         },
                         [&] { return !tasks_window.reloading(); }));
    std::printf("table rows shown: %zu\n", std::size_t(view.store()->children().size()));
    quiet(500);
    print_turns("tag unchosen, every row shown again",
                     task_turns([&] { pane.unselect_all(); }, [&] { return !tasks_window.reloading(); }));
    quiet(500);

    // Here reloading() alone is not enough: if filtering starts only in a later turn, it is still
    // false after set_text, and the step would end at once. The flag holds the step open until the
    // view reports a change.
    bool filtered = false;
    sigc::connection watch = view.signal_view_changed().connect([&](int) { filtered = true; });
    tasks_window.show_search(true);
    print_turns("\"task 4\" typed in the filter entry, the table filtered",
                     task_turns([&] { tasks_window.filter_entry->set_text("task 4"); },
                                [&] { return filtered && !tasks_window.reloading(); }));
    // The handler writes to a local by reference and has no use after this step, as clearing the
    // entry below is not measured.
    watch.disconnect();
    std::printf("table rows shown: %zu\n", std::size_t(view.store()->children().size()));
    tasks_window.filter_entry->set_text("");
    quiet(1500);
    tasks_window.hide();
    quiet(500);

    print_turns("side-pane tab made, table and pane filled",
                     task_turns([&] { preferences.set("embedded", Value(true)); },
                                [&] { return extension.widget() && !extension.widget()->reloading(); }));
    gui::TaskListWidget& tab = *extension.widget();
    quiet(500);
    bool drawn = false;
    // Connected to run after the default handler, so the flag tells that the pane has been drawn,
    // not that drawing is about to begin.
    sigc::connection draw = tab.tag_list->signal_draw().connect_notify([&](const auto&) { drawn = true; }, true);
    print_turns("the tab's list button opened on its pane, the pane drawn",
                     task_turns([&] { tab.list_button().set_active(true); }, [&] { return drawn; }));
    draw.disconnect();
    tab.list_button().set_active(false);
    quiet(500);
    // The extension, tab and preceding widget references were reached through this window, so
    // nothing may use them from here on.
    window.reset();
    return 0;
}

}  // namespace quenzo::bench
