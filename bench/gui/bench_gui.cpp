// The editor as users feel it: start, page open, typing, autosave, undo
// and memory, on the generator's 10,000-page notebook plus three large
// pages (1 MB of mixed markup, 5,000 checkbox items, 2,000 links). Run it
// under a virtual X server:
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/gui/bench_gui [--rounds N] [--keys N] [--folder DIR]
//       [--screenshot FILE.png] [--only open|huge]
//
// The cold start spawns `quenzo --non-unique NOTEBOOK` (with the index
// built, then with none) and watches its window from outside; the other
// figures come from a MainWindow in a second run of this program
// ("--window NOTEBOOK"), so that its resident memory is the window's.
// Every figure is the median and the worst of its rounds, with the
// processor time beside the wall time: the machine may be busy with other
// work, and the processor time tells what the editor itself spent. The
// notebook is made once in the folder (default /tmp/quenzo-bench-gui) and
// reused; the large pages are written again on every run. "--only open"
// takes the page-open and memory figures alone (no cold start, typing,
// autosave or paste): quick to repeat, and to run under a profiler.
// "--only huge" opens pages of 5,000 to 200,000 tagged lines and one of a
// single 20 MB line, each as the window's first page (huge_pages.h).

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtk/gtk.h>
#include <gtkmm/main.h>

#include "gui/mainwindow/application.h"
#include <unistd.h>

#include "base/process.h"
#include "bench/common/notebook_generator.h"
#include "bench/gui/cold_start.h"
#include "bench/gui/figures.h"
#include "bench/gui/huge_pages.h"
#include "bench/gui/window_figures.h"

namespace quenzo::bench {

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

namespace {

bool measured(const std::string& name, const Samples& samples) {
    if (!samples.wall.empty() && *std::min_element(samples.wall.begin(), samples.wall.end()) >= 0) return true;
    std::printf("%s: not measured (no frame came)\n", name.c_str());
    return false;
}

}  // namespace

void print_median_worst(const std::string& name, const Samples& samples) {
    if (!measured(name, samples)) return;
    std::printf("%s: median %.1f ms, worst %.1f ms (processor: median %.1f ms) [%zu rounds]\n", name.c_str(),
                percentile(samples.wall, 0.5), percentile(samples.wall, 1), percentile(samples.cpu, 0.5),
                samples.wall.size());
    std::fflush(stdout);
}

void print_median_p99(const std::string& name, const Samples& samples) {
    if (!measured(name, samples)) return;
    std::printf("%s: median %.1f ms, p99 %.1f ms, worst %.1f ms (processor: median %.1f ms, p99 %.1f ms) [%zu keys]\n",
                name.c_str(), percentile(samples.wall, 0.5), percentile(samples.wall, 0.99),
                percentile(samples.wall, 1), percentile(samples.cpu, 0.5), percentile(samples.cpu, 0.99),
                samples.wall.size());
    std::fflush(stdout);
}

double resident_mb(const std::string& pid) {
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return -1;
}

double process_cpu_ms(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name (which may hold spaces): state is the
    // 3rd field, utime the 14th and stime the 15th.
    std::size_t at = text.rfind(')');
    if (at == std::string::npos) return -1;
    std::vector<std::string> fields;
    std::string field;
    for (char c : text.substr(at + 2)) {
        if (c == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    if (fields.size() < 13) return -1;
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return (std::strtod(fields[11].c_str(), nullptr) + std::strtod(fields[12].c_str(), nullptr)) * 1000.0 / ticks;
}

namespace {

namespace fs = std::filesystem;

int run_program(const std::vector<std::string>& args, const std::map<std::string, std::string>& environment,
                bool quiet = false) {
    std::string command;
    for (const auto& [key, value] : environment) command += key + "='" + value + "' ";
    for (const std::string& arg : args) command += "'" + arg + "' ";
    if (quiet) command += ">/dev/null 2>&1";
    return std::system(command.c_str());
}

void cold_starts(const std::string& notebook, const std::map<std::string, std::string>& environment,
                 const fs::path& cache, int rounds) {
    ColdStartWatch watch;
    for (const bool indexed : {true, false}) {
        if (indexed && run_program({QUENZO_PROGRAM, "--index", notebook}, environment, true) != 0)
            throw std::runtime_error("quenzo --index failed");
        Samples frame, map;
        std::vector<double> rss;
        std::string title;
        for (int round = 0; round < rounds; ++round) {
            // No index, no window state: a notebook opened for the first
            // time on this machine.
            if (!indexed) fs::remove_all(cache);
            // The home page, not the page that the last window showed.
            std::vector<fs::path> states;
            if (fs::exists(cache))
                for (const auto& entry : fs::recursive_directory_iterator(cache))
                    if (entry.path().filename() == "state.conf") states.push_back(entry.path());
            for (const fs::path& state : states) fs::remove(state);
            const ColdStart start = watch.run(QUENZO_PROGRAM, notebook, environment);
            frame.add(start.wall_ms, start.cpu_ms);
            map.add(start.map_ms, 0);
            rss.push_back(start.rss_mb);
            title = start.title;
        }
        const std::string what = indexed ? "with the index built" : "with no index";
        print_median_worst("cold start " + what + ": spawn to first drawn frame", frame);
        std::printf("  (window mapped after median %.1f ms; title then \"%s\"; resident memory then %.0f MB)\n",
                    percentile(map.wall, 0.5), title.c_str(), percentile(rss, 0.5));
    }
}

}  // namespace

}  // namespace quenzo::bench

int main(int argc, char** argv) {
    using namespace quenzo::bench;
    namespace fs = std::filesystem;
    int rounds = 5, keys = 500;
    fs::path folder = "/tmp/quenzo-bench-gui";
    std::string window_notebook, screenshot;
    bool open_only = false, huge_only = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--rounds") rounds = std::atoi(argv[i + 1]);
        else if (option == "--keys") keys = std::atoi(argv[i + 1]);
        else if (option == "--folder") folder = argv[i + 1];
        else if (option == "--window") window_notebook = argv[i + 1];
        else if (option == "--screenshot") screenshot = argv[i + 1];
        else if (option == "--only" && std::string(argv[i + 1]) == "open") open_only = true;
        else if (option == "--only" && std::string(argv[i + 1]) == "huge") huge_only = true;
        else {
            std::fprintf(stderr, "Unknown option: %s\n", option.c_str());
            return 1;
        }
    }
    try {
        quenzo::set_quenzo_executable(QUENZO_PROGRAM);
        if (!window_notebook.empty()) {
            // The display as the program opens it.
            if (!quenzo::gui::open_editor_display()) throw std::runtime_error("Cannot open the display");
            Gtk::Main::init_gtkmm_internals();
            return run_window_figures({.notebook = window_notebook, .rounds = rounds, .keys = keys,
                                       .screenshot = screenshot, .open_only = open_only});
        }

        const fs::path notebook = folder / "notebook";
        const std::map<std::string, std::string> environment{{"XDG_CONFIG_HOME", (folder / "config").string()},
                                                             {"XDG_CACHE_HOME", (folder / "cache").string()},
                                                             {"XDG_DATA_HOME", (folder / "data").string()}};
        if (huge_only) {
            huge_page_figures(QUENZO_PROGRAM, folder.string(), environment, rounds);
            return 0;
        }
        if (!fs::exists(notebook / "notebook.quenzo")) {
            fs::remove_all(folder);
            const GeneratedNotebook generated = generate_notebook(notebook.string(), 10000);
            std::printf("generated %zu pages, %.1f MB\n", generated.page_names.size(),
                        static_cast<double>(generated.n_bytes) / 1e6);
            std::ofstream(folder / "names.txt") << [&] {
                std::string all;
                for (const std::string& name : generated.page_names) all += name + "\n";
                return all;
            }();
        }
        std::vector<std::string> names;
        {
            std::ifstream list(folder / "names.txt");
            for (std::string line; std::getline(list, line);) names.push_back(line);
        }
        for (const LargePage& page : write_large_pages(notebook.string(), names))
            std::printf("large page %s (%s): %.2f MB\n", page.name.c_str(), page.label.c_str(),
                        static_cast<double>(page.bytes) / 1e6);
        std::fflush(stdout);

        if (!open_only) cold_starts(notebook.string(), environment, folder / "cache", rounds);
        if (run_program({QUENZO_PROGRAM, "--index", notebook.string()}, environment, true) != 0)
            throw std::runtime_error("quenzo --index failed");
        std::fflush(stdout);
        std::vector<std::string> args{argv[0], "--rounds", std::to_string(rounds), "--keys", std::to_string(keys),
                                      "--window", notebook.string()};
        if (!screenshot.empty()) args.insert(args.end(), {"--screenshot", screenshot});
        if (open_only) args.insert(args.end(), {"--only", "open"});
        return run_program(args, environment) == 0
                   ? 0
                   : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_gui: %s\n", e.what());
        return 1;
    }
}
