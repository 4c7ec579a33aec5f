// The index on a generated notebook of 10,000 pages: full build, a check
// when nothing changed, a check after a few edits, and memory.
//
//   bench_index [pages] [folder]
//
// With QUENZO_BENCH_SQL=1 the time spent in each SQL statement during the
// full build is summed and the costliest statements are printed.
//
// The notebook is written to a temporary folder (or the given one) and the
// database to its ".quenzo" folder. Figures are printed, never asserted.

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/common/notebook_generator.h"
#include "bench/common/timing.h"
#include "newfs/local.h"
#include "notebook/index/index.h"
#include "notebook/layout.h"

using namespace quenzo;
using quenzo::bench::Timing;
using quenzo::bench::timed;

namespace {

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Nanoseconds and runs per SQL text, from the engine's profile callback.
struct SqlProfile {
    struct Cost {
        long long ns = 0;
        long runs = 0;
    };
    std::map<std::string, Cost> costs;

    void attach(sqlite3* db) { sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, &SqlProfile::on_profile, this); }
    static int on_profile(unsigned, void* self, void* stmt, void* ns) {
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
        auto& cost = static_cast<SqlProfile*>(self)->costs[sql ? sql : "?"];
        cost.ns += *static_cast<long long*>(ns);
        ++cost.runs;
        return 0;
    }
    void print(std::size_t top) const {
        std::vector<std::pair<std::string, Cost>> sorted(costs.begin(), costs.end());
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second.ns > b.second.ns; });
        long long total = 0;
        for (const auto& [sql, cost] : sorted) total += cost.ns;
        std::printf("SQL time: %.3f s in %zu statements\n", total / 1e9, sorted.size());
        for (std::size_t i = 0; i < sorted.size() && i < top; ++i)
            std::printf("  %7.3f s %8ld x  %.150s\n", sorted[i].second.ns / 1e9, sorted[i].second.runs,
                        sorted[i].first.c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    const std::size_t n_pages = argc > 1 ? std::stoul(argv[1]) : 10000;
    std::string folder = argc > 2 ? argv[2] : "";
    bool remove = false;
    if (folder.empty()) {
        folder = (std::filesystem::temp_directory_path() / ("quenzo-bench-index-" + std::to_string(getpid()))).string();
        remove = true;
    }

    auto generated = bench::generate_notebook(folder, n_pages, 20260214);
    std::printf("notebook: %zu pages, %zu links, %zu tags, %zu checkboxes, %.1f MB in %s\n",
                generated.page_names.size(), generated.n_links, generated.n_tags, generated.n_checkboxes,
                generated.n_bytes / 1e6, folder.c_str());
    const long rss_before = peak_rss_kib();

    auto root = std::make_shared<LocalFolder>(folder);
    auto layout = std::make_shared<FilesLayout>(root);
    const std::string dbfile = folder + "/.quenzo/index.db";
    std::filesystem::remove(dbfile);
    {
        Index index(FilePath(dbfile), layout);
        SqlProfile profile;
        const bool profiling = std::getenv("QUENZO_BENCH_SQL") != nullptr;
        if (profiling) profile.attach(index.db().handle());
        const Timing build = timed([&] { index.update(); });
        if (profiling) {
            sqlite3_trace_v2(index.db().handle(), 0, nullptr, nullptr);
            profile.print(25);
        }
        auto pages = new_from_index<PagesView>(index);
        auto tags = new_from_index<TagsView>(index);
        std::printf("full build: %s, %.0f pages/s; %lld page rows, %lld tags\n", build.text().c_str(),
                    generated.page_names.size() / build.cpu, static_cast<long long>(pages.n_all_pages()),
                    static_cast<long long>(tags.n_list_all_tags()));
        std::printf("peak memory: %.1f MB (%.1f MB before the build)\n", peak_rss_kib() / 1024.0,
                    rss_before / 1024.0);

        const Timing check = timed([&] { index.check_and_update(); });
        std::printf("no-change check: %s\n", check.text().c_str());

        // Ten pages edited and one added behind the index's back.
        for (int i = 0; i < 10; ++i) {
            auto file = root->file(encode_filename(generated.page_names[i * 97]) + ".txt");
            file->write(file->read() + "\nEdited [[Somewhere new]] @edited\n");
            file->set_mtime(file->mtime() + 10);
        }
        root->file("Brand_new.txt")->write("Content-Type: text/x-quenzo-wiki\n\n[[Area 1]]\n");
        root->set_mtime(root->mtime() + 10);
        const Timing edits = timed([&] { index.check_and_update(); });
        std::printf("check after 10 edits and 1 new page: %s\n", edits.text().c_str());
    }
    {
        const Timing reopen = timed([&] {
            Index index(FilePath(dbfile), layout);
            index.check_and_update();
        });
        std::printf("reopen and no-change check: %s\n", reopen.text().c_str());
    }
    std::printf("database size: %.1f MB\n", std::filesystem::file_size(dbfile) / 1e6);
    if (remove) std::filesystem::remove_all(folder);
    return 0;
}
