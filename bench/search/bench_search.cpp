// Page search on the generated notebook of 10,000 wiki pages: content
// searches for a common and a rare word beside "grep -rl" over the same
// folder in the same run, and searches by name and by tag. Prints the best of several runs of each, after a warm-up
// that brings the files into the page cache.
//
//   bench_search [PAGES [QUERY]]     with a query: only that, for profiling
//
// QUENZO_BENCH_KEEP=folder keeps the notebook and its index there and uses
// them again on the next run.

#include <glib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/common/grep.h"
#include "bench/common/notebook_generator.h"
#include "config/basedirs.h"
#include "newfs/local.h"
#include "notebook/index/index.h"
#include "notebook/notebook.h"
#include "search/pagesearch.h"

using namespace quenzo;

namespace {

constexpr const char* COMMON_WORD = "garden";  // one word in 24 of the generated text
constexpr const char* RARE_WORD = "zeppelin";  // added to one page in a thousand
constexpr int RUNS = 5;

struct Timing {
    double wall_ms = 1e30;  // best of the runs
    double cpu_ms = 0;      // mean processor time per run, threads and children included
    double main_ms = 1e30;  // processor time of this thread, the part no worker takes over: best of the runs
};

double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double cpu_ms_so_far() {
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        for (const timeval& t : {usage.ru_utime, usage.ru_stime}) total += t.tv_sec * 1e3 + t.tv_usec / 1e3;
    }
    return total;
}

Timing measure(const std::function<std::size_t()>& run, std::size_t& found) {
    Timing timing;
    const double cpu_start = cpu_ms_so_far();
    for (int i = 0; i < RUNS; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const double main_start = thread_cpu_ms();
        found = run();
        timing.main_ms = std::min(timing.main_ms, thread_cpu_ms() - main_start);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        timing.wall_ms = std::min(timing.wall_ms, took.count());
    }
    timing.cpu_ms = (cpu_ms_so_far() - cpu_start) / RUNS;
    return timing;
}

std::size_t run_search(const NotebookPtr& notebook, const std::string& text) {
    PageSearch page_search(notebook);
    auto results = page_search.search_pages(page_search.parse_page_search_query(text));
    std::size_t n = 0;
    while (results.next()) ++n;
    return n;
}

// Files grep lists, counted from its output.
std::size_t grep(const std::vector<std::string>& options, const std::string& word, const std::string& folder) {
    return bench::grep_count(options, word, folder);
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::stoi(argv[1]) : 10000;
    const char* keep = std::getenv("QUENZO_BENCH_KEEP");
    const std::filesystem::path home =
        keep ? std::filesystem::path(keep)
             : std::filesystem::temp_directory_path() / ("quenzo-bench-search-" + std::to_string(getpid()));
    const bool generate = !std::filesystem::exists(home / "notebook");
    const std::filesystem::path folder = home / "notebook";
    std::filesystem::create_directories(home / "cache");
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    set_basedirs();

    if (generate) {
        const auto generated = bench::generate_notebook(folder.string(), static_cast<std::size_t>(count));
        for (std::size_t i = 7; i < generated.page_names.size(); i += 1000) {
            std::ofstream page(folder / (encode_filename(generated.page_names[i]) + ".txt"), std::ios::app);
            page << "A " << RARE_WORD << " went over.\n";
        }
        std::printf("notebook: %zu pages, %.1f MB in %s\n", generated.page_names.size(),
                    static_cast<double>(generated.n_bytes) / (1024.0 * 1024.0), folder.c_str());
    }

    install_index_opener();
    auto notebook = Notebook::new_from_dir(LocalFolder(folder.string()));
    auto start = std::chrono::steady_clock::now();
    notebook->index()->check_and_update();
    std::chrono::duration<double> indexing = std::chrono::steady_clock::now() - start;
    std::printf("index: %.1f s\n", indexing.count());

    grep({"-rl"}, COMMON_WORD, folder.string());  // the page cache, warm
    run_search(notebook, std::string("text:") + COMMON_WORD);

    std::printf("%-34s %10s %10s %10s %8s\n", "", "best ms", "cpu ms", "main ms", "pages");
    auto row = [](const std::string& label, const std::function<std::size_t()>& run) {
        std::size_t found = 0;
        const Timing timing = measure(run, found);
        std::printf("%-34s %10.1f %10.1f %10.1f %8zu\n", label.c_str(), timing.wall_ms, timing.cpu_ms, timing.main_ms,
                    found);
    };
    if (argc > 2) {
        const std::string query = argv[2];
        row("search " + query, [&] { return run_search(notebook, query); });
    } else {
        for (const std::string word : {COMMON_WORD, RARE_WORD}) {
            row("grep -rl " + word, [&] { return grep({"-rl"}, word, folder.string()); });
            row("grep -rli " + word, [&] { return grep({"-rli"}, word, folder.string()); });
            row("search text:" + word, [&] { return run_search(notebook, "text:" + word); });
            row("search " + word + " (any keyword)", [&] { return run_search(notebook, word); });
        }
        for (const std::string query : {"name:\"Topic 7\"", "namespace:\"Area 3:Project 7\"", "tag:tag42", "@tag4"})
            row("search " + query, [&] { return run_search(notebook, query); });
    }

    notebook.reset();
    if (!keep) std::filesystem::remove_all(home);
    return 0;
}
