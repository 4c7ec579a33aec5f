// One page with many links to pages that do not exist: each target becomes
// a link placeholder. Prints the time of a full index for 5,000, 10,000 and
// 20,000 such links, and for 20,000 links to one existing page, which shows
// what the placeholders themselves cost.
//
//   bench_missing_links [folder]
//
// With QUENZO_BENCH_SQL=1 the costliest SQL statements of each build are
// printed after its figure.
//
// Figures are printed, never asserted.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/common/sql_profile.h"
#include "bench/common/timing.h"
#include "newfs/local.h"
#include "notebook/index/index.h"
#include "notebook/layout.h"

using namespace quenzo;
using quenzo::bench::cpu_seconds;

namespace {

constexpr const char* HEADER = "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n";

// CPU time of the full index: on a busy machine it tells what one core
// needs; the wall time is printed beside it.
double index_seconds(const std::filesystem::path& folder, const std::string& text) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    auto root = std::make_shared<LocalFolder>(folder.string());
    root->file("Links.txt")->write(HEADER + text);
    root->file("Existing.txt")->write(std::string(HEADER) + "Here\n");
    auto layout = std::make_shared<FilesLayout>(root);
    Index index(FilePath((folder / ".quenzo" / "index.db").string()), layout);
    bench::SqlProfile profile;
    const bool profiling = std::getenv("QUENZO_BENCH_SQL") != nullptr;
    if (profiling) profile.attach(index.db().handle());
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds();
    index.update();
    const double cpu = cpu_seconds() - cpu_start;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (profiling) {
        bench::SqlProfile::detach(index.db().handle());
        profile.print(12);
    }
    std::printf("    %lld page rows, wall %.3f s\n", static_cast<long long>(new_from_index<PagesView>(index).n_all_pages()),
                wall);
    return cpu;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path base =
        argc > 1 ? std::filesystem::path(argv[1])
                 : std::filesystem::temp_directory_path() / ("quenzo-bench-links-" + std::to_string(getpid()));
    for (int n : {5000, 10000, 20000}) {
        std::string text;
        for (int i = 0; i < n; ++i) text += "[[Missing " + std::to_string(i) + "]]\n";
        const double seconds = index_seconds(base / ("missing-" + std::to_string(n)), text);
        std::printf("%6d links to missing pages: %.3f s cpu\n", n, seconds);
    }
    {
        std::string text;
        for (int i = 0; i < 20000; ++i) text += "[[Existing|link " + std::to_string(i) + "]]\n";
        const double seconds = index_seconds(base / "existing", text);
        std::printf("%6d links to one existing page: %.3f s cpu\n", 20000, seconds);
    }
    {
        // Placeholders below a placeholder: the parent's child test.
        std::string text;
        for (int i = 0; i < 20000; ++i) text += "[[Missing:Child " + std::to_string(i) + "]]\n";
        const double seconds = index_seconds(base / "nested", text);
        std::printf("%6d links to missing pages below one missing page: %.3f s cpu\n", 20000, seconds);
    }
    if (argc <= 1) std::filesystem::remove_all(base);
    return 0;
}
