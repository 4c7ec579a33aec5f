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
#include "bench/common/sql_profile.h"
#include "bench/common/timing.h"
#include "newfs/local.h"
#include "notebook/index/index.h"
#include "notebook/layout.h"

using namespace quenzo;
using quenzo::bench::SqlProfile;
using quenzo::bench::Timing;
using quenzo::bench::timed;

namespace {

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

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
            SqlProfile::detach(index.db().handle());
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
