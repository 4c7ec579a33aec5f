// The web server under load: wrk with 64 connections for 10 seconds on a
// page of a generated notebook of 10,000 pages, twice, over loopback.
// Prints requests per second, errors and the server's resident memory
// before and after the runs.
//
//   bench_www [pages] [seconds] [connections]
//
// The server runs in this process on the main loop, as "--server" does;
// wrk runs as a child process. Figures are printed, never asserted.

#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/glib_ptr.h"
#include "base/regex.h"
#include "bench/common/notebook_generator.h"
#include "newfs/local.h"
#include "notebook/index/index.h"
#include "notebook/layout.h"
#include "notebook/notebook.h"
#include "templates/lookup.h"
#include "www/interface.h"

using namespace quenzo;

namespace {

long rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

struct WrkResult {
    std::string output;
    bool ok = false;
};

// Runs wrk to its end while the main loop serves its requests.
WrkResult run_wrk(const std::vector<std::string>& args) {
    std::vector<const char*> argv;
    for (const auto& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    GError* raw_error = nullptr;
    auto process = GObjectPtr<GSubprocess>::adopt(g_subprocess_newv(
        argv.data(), GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_MERGE), &raw_error));
    GErrorPtr error(raw_error);
    WrkResult result;
    if (!process) {
        result.output = error ? error->message : "wrk could not be started";
        return result;
    }
    struct Pending {
        bool done = false;
        std::string out;
    } pending;
    g_subprocess_communicate_utf8_async(
        process.get(), nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
            auto* p = static_cast<Pending*>(data);
            gchar* out = nullptr;
            g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), res, &out, nullptr, nullptr);
            p->out = take_gchar(out);
            p->done = true;
        },
        &pending);
    while (!pending.done) g_main_context_iteration(nullptr, TRUE);
    result.output = pending.out;
    result.ok = g_subprocess_get_if_exited(process.get()) && g_subprocess_get_exit_status(process.get()) == 0;
    return result;
}

// "Requests/sec:" and the error lines of wrk's report.
void report(const std::string& name, const WrkResult& result) {
    if (!result.ok) {
        std::printf("%s: wrk failed:\n%s\n", name.c_str(), result.output.c_str());
        return;
    }
    double rate = 0;
    long errors = 0;
    for (const auto& line : split(result.output, "\n")) {
        if (auto m = Regex(R"(Requests/sec:\s+([0-9.]+))").search(line)) rate = std::stod(std::string(m->str(1)));
        if (auto m = Regex(R"(Non-2xx or 3xx responses:\s+(\d+))").search(line)) errors += std::stol(std::string(m->str(1)));
        if (auto m = Regex(R"(Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+))").search(line))
            for (int i = 1; i <= 4; ++i) errors += std::stol(std::string(m->str(i)));
    }
    std::printf("%s: %.0f requests/s, %ld errors\n", name.c_str(), rate, errors);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t n_pages = argc > 1 ? std::stoul(argv[1]) : 10000;
    const std::string seconds = argc > 2 ? argv[2] : "10";
    const std::string connections = argc > 3 ? argv[3] : "64";

    std::string folder =
        (std::filesystem::temp_directory_path() / ("quenzo-bench-www-" + std::to_string(getpid()))).string();
    auto generated = bench::generate_notebook(folder, n_pages, 20260214);
    std::printf("notebook: %zu pages in %s\n", generated.page_names.size(), folder.c_str());

    install_index_opener();
    auto notebook = Notebook::new_from_dir(FilePath(folder));
    notebook->index()->check_and_update();
    set_template_data_dirs(
        [] { return TemplateDataDirs{std::make_shared<LocalFolder>(std::string(QUENZO_SOURCE_DIR) + "/data")}; });

    auto server = make_server(notebook, 0, false, std::nullopt, std::string("Default"));
    // A page some levels down, with links, tags and checkboxes.
    const std::string& page = generated.page_names[generated.page_names.size() / 2];
    std::string url = format("http://127.0.0.1:%i/%s.html", server->port(), encode_filename(page));
    std::printf("page: %s\nurl: %s\n", page.c_str(), url.c_str());

    std::vector<std::string> wrk{"wrk", "-t4", "-c" + connections, "-d" + seconds + "s", "--latency", url};
    run_wrk({"wrk", "-t1", "-c1", "-d1s", url});  // warm-up
    long rss_before = rss_kib();
    report("run 1", run_wrk(wrk));
    long rss_between = rss_kib();
    report("run 2", run_wrk(wrk));
    long rss_after = rss_kib();
    std::printf("server RSS: before %ld KiB, after run 1 %ld KiB, after run 2 %ld KiB\n", rss_before, rss_between,
                rss_after);

    server->stop();
    std::filesystem::remove_all(folder);
    return 0;
}
