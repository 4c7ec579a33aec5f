// Full HTML export of a generated notebook with the default template, on
// one thread: pages per second, and the share spent before the first page
// (resources, index walk).
//
//   bench_export [pages] [folder]
//
// The notebook and the output go to a temporary folder (or the given one).
// Figures are printed, never asserted.

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/common/notebook_generator.h"
#include "export/export.h"
#include "newfs/local.h"
#include "notebook/index/index.h"
#include "notebook/notebook.h"
#include "templates/lookup.h"

using namespace quenzo;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor time of this process (user and system): on a busy machine it
// says more about the export's own cost than the time on the clock.
double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t n_pages = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
    std::filesystem::path base = argc > 2 ? std::filesystem::path(argv[2])
                                          : std::filesystem::temp_directory_path() / "quenzo-bench-export";
    std::filesystem::remove_all(base);
    const std::string folder = (base / "notebook").string();
    const std::string output = (base / "html").string();

    bench::GeneratedNotebook generated = bench::generate_notebook(folder, n_pages);
    set_template_data_dirs(
        [] { return TemplateDataDirs{std::make_shared<LocalFolder>(std::string(QUENZO_SOURCE_DIR) + "/data")}; });
    install_index_opener();
    NotebookPtr notebook = Notebook::new_from_dir(FilePath(folder));
    auto start = std::chrono::steady_clock::now();
    notebook->index()->check_and_update();
    double index_seconds = seconds_since(start);

    auto exporter = build_notebook_exporter(std::make_shared<LocalFolder>(output), "html", std::string("Default"));
    start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds();
    long pages = 0;
    double first_page = 0;
    for (ExportItem& item : exporter->export_iter(std::make_shared<AllPages>(notebook))) {
        if (std::holds_alternative<PagePtr>(item) && pages++ == 0) first_page = seconds_since(start);
    }
    double seconds = seconds_since(start);
    double cpu = cpu_seconds() - cpu_start;

    std::printf("generated: %zu page files, %zu bytes\n", generated.page_names.size(), generated.n_bytes);
    std::printf("index build: %.2f s\n", index_seconds);
    std::printf("export: %ld pages (placeholders included) in %.2f s, %.0f pages/s; first page after %.3f s\n", pages,
                seconds, pages / seconds, first_page);
    std::printf("export processor time: %.2f s, %.0f pages per processor second\n", cpu, pages / cpu);
    std::filesystem::remove_all(base);
    return 0;
}
