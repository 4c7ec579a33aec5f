// The full-text index on a generated notebook of 10,000 wiki pages with a
// large, skewed vocabulary: the full index build and the size of index.db
// without and with the full-text tables, and text searches answered from
// them (a rare word, a word on nearly every page, a prefix, a phrase)
// beside the plain content scan and "grep -rl" over the same folder.
//
//   bench_indexed_fts [PAGES [VOCABULARY]]
//
// With QUENZO_BENCH_KEEP=1 the notebook and its index stay for a look.
//
// Figures are printed, never asserted. Targets: a rare word within 50 ms,
// a common word within 150 ms, the full build with the tables within twice
// the build without.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/common/grep.h"
#include "bench/common/notebook_generator.h"
#include "bench/common/timing.h"
#include "config/basedirs.h"
#include "newfs/local.h"
#include "notebook/index/index.h"
#include "notebook/layout.h"
#include "notebook/notebook.h"
#include "plugins/builtin/builtin.h"
#include "plugins/indexed_fts/indexer.h"
#include "pluginframework/manager.h"
#include "search/pagesearch.h"

using namespace quenzo;
using quenzo::bench::Timing;
using quenzo::bench::timed;

namespace {

constexpr int RUNS = 5;

std::size_t run_search(const NotebookPtr& notebook, PluginManagerClass& plugins, const std::string& text) {
    PageSearch page_search(notebook, {}, plugins);
    auto results = page_search.search_pages(page_search.parse_page_search_query(text));
    std::size_t n = 0;
    while (results.next()) ++n;
    return n;
}

std::size_t grep(const std::string& word, const std::string& folder) {
    return bench::grep_count({"-rl"}, word, folder);
}

// The best wall time of the runs, and the mean processor time.
void row(const std::string& label, const std::function<std::size_t()>& run) {
    std::size_t found = 0;
    double best = 1e30;
    double cpu = 0;
    for (int i = 0; i < RUNS; ++i) {
        const Timing t = timed([&] { found = run(); });
        best = std::min(best, t.wall);
        cpu += t.cpu / RUNS;
    }
    std::printf("%-44s %9.1f %9.1f %7zu\n", label.c_str(), best * 1e3, cpu * 1e3, found);
}

double megabytes(const std::string& file) { return static_cast<double>(std::filesystem::file_size(file)) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    const std::size_t n_pages = argc > 1 ? std::stoul(argv[1]) : 10000;
    const std::size_t n_words = argc > 2 ? std::stoul(argv[2]) : 50000;
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("quenzo-bench-fts-" + std::to_string(getpid()));
    const std::filesystem::path folder = home / "notebook";
    std::filesystem::create_directories(home / "cache");
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    set_basedirs();

    bench::GeneratorOptions options;
    options.vocabulary = n_words;
    const auto generated = bench::generate_notebook(folder.string(), n_pages, 20261214, options);
    std::printf("notebook: %zu pages, %.1f MB, %zu words drawn from a vocabulary of %zu\n",
                generated.page_names.size(), static_cast<double>(generated.n_bytes) / 1e6,
                generated.n_vocabulary_words, n_words);

    // The full build, twice each and alternating so that the file cache is
    // warm for both; the best processor time counts.
    auto layout = std::make_shared<FilesLayout>(std::make_shared<LocalFolder>(folder.string()));
    const std::string dbfile = (home / "build.db").string();
    Timing plain{1e9, 1e9};
    Timing with_fts{1e9, 1e9};
    double plain_mb = 0;
    double fts_mb = 0;
    for (int round = 0; round < 2; ++round) {
        for (bool fts : {false, true}) {
            std::filesystem::remove(dbfile);
            {
                Index index(FilePath(dbfile), layout);
                if (fts) index.update_iter()->add_indexer(FTSIndexer::new_from_index(index, {}));
                const Timing t = timed([&] {
                    index.update();
                    index.db().commit();
                });
                Timing& best = fts ? with_fts : plain;
                if (t.cpu < best.cpu) best = t;
            }
            (fts ? fts_mb : plain_mb) = megabytes(dbfile);
        }
    }
    std::printf("%-44s %9.1f ms (cpu %9.1f ms), index.db %6.1f MB\n", "full build without full-text tables",
                plain.wall * 1e3, plain.cpu * 1e3, plain_mb);
    std::printf("%-44s %9.1f ms (cpu %9.1f ms), index.db %6.1f MB  (%.2fx cpu)\n", "full build with full-text tables",
                with_fts.wall * 1e3, with_fts.cpu * 1e3, fts_mb, with_fts.cpu / plain.cpu);
    std::filesystem::remove(dbfile);

    // Searches on the notebook opened as the program opens it, with the
    // plugin enabled; the content scan runs through a search without it.
    register_builtin_plugins();
    install_index_opener();
    PluginManager().load_plugin("indexed_fts");
    PluginRegistry no_plugins;
    PluginManagerClass plain_search(no_plugins, std::make_shared<SectionedConfigDict>());
    auto notebook = Notebook::new_from_dir(LocalFolder(folder.string()));
    notebook->index()->check_and_update();

    const std::string rare = bench::vocabulary_word(10000);
    const std::string common = bench::vocabulary_word(0);
    const std::string prefix = bench::vocabulary_word(1).substr(0, 2) + "*";
    const std::string phrase = "\"" + common + " " + bench::vocabulary_word(1) + "\"";
    grep(common, folder.string());  // the page cache, warm

    std::printf("%-44s %9s %9s %7s\n", "", "best ms", "cpu ms", "pages");
    for (const std::string& word : {rare, common}) {
        row("full-text text:" + word, [&] { return run_search(notebook, PluginManager(), "text:" + word); });
        row("content scan text:" + word, [&] { return run_search(notebook, plain_search, "text:" + word); });
        row("grep -rl " + word, [&] { return grep(word, folder.string()); });
    }
    row("full-text text:" + prefix, [&] { return run_search(notebook, PluginManager(), "text:" + prefix); });
    row("content scan text:" + prefix, [&] { return run_search(notebook, plain_search, "text:" + prefix); });
    row("full-text text:" + phrase, [&] { return run_search(notebook, PluginManager(), "text:" + phrase); });
    row("content scan text:" + phrase, [&] { return run_search(notebook, plain_search, "text:" + phrase); });

    notebook.reset();
    if (std::getenv("QUENZO_BENCH_KEEP"))
        std::printf("notebook kept in %s\n", home.c_str());
    else
        std::filesystem::remove_all(home);
    return 0;
}
