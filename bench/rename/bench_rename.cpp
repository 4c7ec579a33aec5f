// Renaming a page that N pages link to (default 50,000), as a user does it:
// a main window on the page, the rename dialog with "Update N pages
// linking to this page" on, OK, until the progress dialog closes. Each of
// "Many:P0" .. "Many:P<N-1>" holds "[[Home]]"; the page is renamed from
// "Home" to "Start", and back in the next run, so that the notebook and its
// index are made once and reused. Figures: the whole time, the time until
// the first page was written, the pages written per second over the first
// and the last tenth of them, and the longest main-loop turn (what the user
// waits for with the window unresponsive). With --backlinks the window has
// the back-links pane, which shows the N links of the page renamed.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/rename/bench_rename [pages] [--backlinks] [--folder DIR]
//
// The notebook is made in the folder (default /tmp/quenzo-bench-rename-N).

#include <glib.h>
#include <gtk/gtk.h>
#include <time.h>
#include <gtkmm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/common/gui_bench_notebook.h"
#include "bench/common/loop_figures.h"
#include "bench/common/timing.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/mainwindow/pagedialogs.h"
#include "gui/widgets.h"
#include "notebook/index/index.h"
#include "notebook/notebook.h"
#include "plugins/backlinkpane/backlinkpane.h"
#include "plugins/backlinkpane/gui/backlinkpane_gui.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "pluginframework/manager.h"

namespace fs = std::filesystem;

namespace quenzo::bench {

namespace {

void make_notebook(const fs::path& dir, int pages) {
    if (fs::exists(dir / "pages.txt")) {
        std::ifstream in(dir / "pages.txt");
        int made = 0;
        if (in >> made && made == pages) return;
    }
    fs::remove_all(dir);
    fs::create_directories(dir / "Many");
    std::ofstream(dir / "notebook.quenzo") << "[Notebook]\nname=Rename\nhome=Home\nshared=False\n";
    const std::string header = "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n";
    std::ofstream(dir / "Home.txt") << header << "Home\n";
    for (int i = 0; i < pages; ++i)
        std::ofstream(dir / "Many" / ("P" + std::to_string(i) + ".txt")) << header << "To [[Home]]\n";
    std::ofstream(dir / "pages.txt") << pages << "\n";
}

// The main thread's processor time in milliseconds: on a machine shared
// with other work a turn can take longer than its work, while the thread
// waits for a processor.
double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The longest main-loop turn: the time from one poll of the main context
// to the next, nested loops (the dialogs') included. The poll itself, the
// waiting, is left out. Also the most processor time a turn took.
class TurnMeter {
public:
    TurnMeter() {
        meter_ = this;
        last_ = now_ms();
        last_cpu_ = thread_cpu_ms();
        old_ = g_main_context_get_poll_func(nullptr);
        g_main_context_set_poll_func(nullptr, &TurnMeter::poll);
    }
    ~TurnMeter() {
        g_main_context_set_poll_func(nullptr, old_);
        meter_ = nullptr;
    }
    TurnMeter(const TurnMeter&) = delete;
    TurnMeter& operator=(const TurnMeter&) = delete;

    // The turn running now counts from here.
    void restart() {
        last_ = now_ms();
        last_cpu_ = thread_cpu_ms();
    }
    double longest_ms() const { return std::max(longest_, now_ms() - last_); }
    double longest_cpu_ms() const { return std::max(longest_cpu_, thread_cpu_ms() - last_cpu_); }
    // When the longest turn began.
    double longest_at_ms() const { return longest_at_; }

private:
    static gint poll(GPollFD* fds, guint n, gint timeout) {
        TurnMeter& self = *meter_;
        if (now_ms() - self.last_ > self.longest_) {
            self.longest_ = now_ms() - self.last_;
            self.longest_at_ = self.last_;
        }
        self.longest_cpu_ = std::max(self.longest_cpu_, thread_cpu_ms() - self.last_cpu_);
        const gint result = self.old_(fds, n, timeout);
        self.last_ = now_ms();
        self.last_cpu_ = thread_cpu_ms();
        return result;
    }
    static inline TurnMeter* meter_ = nullptr;
    GPollFunc old_ = nullptr;
    double last_ = 0;
    double longest_ = 0;
    double longest_at_ = 0;
    double last_cpu_ = 0;
    double longest_cpu_ = 0;
};

// Pages per second over the first or last tenth of the stores.
double rate(const std::vector<double>& at, bool at_start) {
    if (at.size() < 20) return 0;
    const std::size_t tenth = at.size() / 10;
    const double span = at_start ? at[tenth] - at[0] : at.back() - at[at.size() - 1 - tenth];
    return span > 0 ? tenth * 1000.0 / span : 0;
}

int run(const fs::path& folder, int pages, bool backlinks) {
    const fs::path dir = folder / "notebook";
    make_notebook(dir, pages);
    start_gui_bench(folder, QUENZO_SOURCE_DIR);
    const std::string from = fs::exists(dir / "Home.txt") ? "Home" : "Start";
    const std::string to = from == "Home" ? "Start" : "Home";
    NotebookPtr notebook =
        indexed_bench_notebook(dir, "notebook: " + std::to_string(pages) + " pages linking to " + from);

    register_builtin_gui_plugins();
    if (backlinks)
        PluginManager().load_plugin(BACKLINKPANE_PLUGIN_KEY);
    else
        PluginManager().remove_plugin(BACKLINKPANE_PLUGIN_KEY);
    auto window = std::make_unique<gui::MainWindow>(notebook, Path(from));
    window->set_default_size(1000, 800);
    window->show_all();
    run_until([&] { return window->get_realized(); });
    if (backlinks) {
        BackLinksWidget& pane = find_extension<BackLinksPanePageViewExtension>(*window->pageview()).widget();
        run_until([&] { return !pane.filling(); }, 120000);
        std::printf("back-links pane: %zu rows\n", std::size_t(pane.treeview().model()->children().size()));
    }
    quiet(1000);

    std::vector<double> stored;
    notebook->connect("stored-page", [&](SignalEmitter&, SignalArgs) { stored.push_back(now_ms()); });
    gui::MovePageDialog dialog(window.get(), notebook, Path(from));
    dynamic_cast<Gtk::Entry&>(*dialog.form()->widgets.at("name")).set_text(to);
    std::printf("%s, back-links pane %s: %s\n", from.c_str(), backlinks ? "on" : "off", dialog.update_label().c_str());
    std::fflush(stdout);

    TurnMeter meter;
    const double start = now_ms();
    const double cpu_start = cpu_seconds();
    meter.restart();
    dialog.response_ok();
    const double end = now_ms();
    const double cpu = cpu_seconds() - cpu_start;
    const double longest = meter.longest_ms();
    const double longest_cpu = meter.longest_cpu_ms();

    const bool moved = fs::exists(dir / (to + ".txt")) && !fs::exists(dir / (from + ".txt"));
    std::printf("renamed %s to %s: %s; %.1f s in all (cpu %.1f s), first page written after %.1f s, the last "
                "%.1f s before the end; %zu pages written, %.0f pages/s over the first tenth, %.0f pages/s over the "
                "last tenth; longest main-loop turn %.1f ms, %.1f s after OK; most processor time in a turn %.1f ms\n",
                from.c_str(), to.c_str(), moved ? "done" : "NOT DONE", (end - start) / 1000, cpu,
                stored.empty() ? 0.0 : (stored.front() - start) / 1000,
                stored.empty() ? 0.0 : (end - stored.back()) / 1000, stored.size(), rate(stored, true),
                rate(stored, false), longest, (std::max(meter.longest_at_ms(), start) - start) / 1000, longest_cpu);
    std::fflush(stdout);
    window.reset();
    return moved ? 0 : 1;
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
    bool backlinks = false;
    fs::path folder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--folder" && i + 1 < argc)
            folder = argv[++i];
        else if (arg == "--backlinks")
            backlinks = true;
        else
            pages = std::atoi(arg.c_str());
    }
    if (folder.empty()) folder = "/tmp/quenzo-bench-rename-" + std::to_string(pages);
    return quenzo::bench::run(folder, pages, backlinks);
}
