// "quenzo --server" on a notebook that changes while it serves: the index
// of the whole notebook ("/") after each of a number of index changes.
//
//   bench_www_index_changes [PAGES] [CHANGES]     (100,000 and 10)
//
// The generated notebook of PAGES pages is made once in a folder below the
// temporary folder and reused by later runs (its index brought up to date
// here, in the bench's own process). The server runs as a user runs it, a
// process of its own; each change is a page stored by the bench, which
// commits to the index the server reads. After each change: how long "/"
// took (and the server's processor time for it), the most the server was
// resident while making it (VmHWM, reset before the request) and what it
// was resident right after and after a second of rest (VmRSS). Figures are
// printed, never judged.
//
// QUENZO_BINARY names the program to serve with (an older build, for the
// figures before a change); by default the build's own.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <gio/gio.h>

#include "base/glib_ptr.h"
#include "bench/common/bench_notebook.h"
#include "bench/common/notebook_generator.h"
#include "base/strings.h"
#include "notebook/page.h"
#include "notebook/page_format.h"

using namespace quenzo;
namespace fs = std::filesystem;

namespace {

// A field of /proc/<pid>/status in MiB; -1 when the process is gone.
double status_mib(GPid pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field + ":")) return std::stod(line.substr(field.size() + 1)) / 1024;
    return -1;
}

// Sets the process's peak resident size (VmHWM) to what is resident now.
void reset_peak(GPid pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

// User and system processor seconds the process has used.
double cpu_seconds_of(GPid pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name, which may hold blanks, in ().
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field && i <= 15; ++i)
        if (i >= 14) ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Answer {
    int status = 0;
    std::size_t body_bytes = 0;
};

// One GET on the loopback interface, read to its end; status 0 when the
// server cannot be reached.
Answer http_get(int port, const std::string& path) {
    Answer answer;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return answer;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return answer;
    }
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
        close(fd);
        return answer;
    }
    std::string head;
    std::size_t total = 0;
    char buffer[65536];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
        if (head.size() < 64) head.append(buffer, static_cast<std::size_t>(std::min<ssize_t>(got, 64)));
        total += static_cast<std::size_t>(got);
    }
    close(fd);
    if (head.starts_with("HTTP/1.")) answer.status = std::atoi(head.c_str() + 9);
    answer.body_bytes = total;
    return answer;
}

// "quenzo --server" on the notebook, on a free port of the loopback
// interface; stopped when this goes.
class ServerProcess {
public:
    ServerProcess(const std::string& program, const fs::path& notebook, const fs::path& log) : log_(log) {
        // The log of an earlier run names its port.
        fs::remove(log);
        GError* raw_error = nullptr;
        auto launcher = GObjectPtr<GSubprocessLauncher>::adopt(g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE));
        g_subprocess_launcher_set_stderr_file_path(launcher.get(), log.c_str());
        const char* argv[] = {program.c_str(), "--server", "--verbose", "--private", "--port", "0",
                              notebook.c_str(), nullptr};
        process_ = GObjectPtr<GSubprocess>::adopt(g_subprocess_launcher_spawnv(launcher.get(), argv, &raw_error));
        GErrorPtr error(raw_error);
        if (!process_) throw std::runtime_error(error ? error->message : "the server could not be started");
        pid_ = std::stoi(g_subprocess_get_identifier(process_.get()));
    }
    ~ServerProcess() {
        g_subprocess_send_signal(process_.get(), SIGTERM);
        g_subprocess_wait(process_.get(), nullptr, nullptr);
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    GPid pid() const { return pid_; }

    // The port, once the server says it serves; nullopt when it ended.
    std::optional<int> wait_for_port() const {
        // The server checks the index before it serves.
        for (int tries = 0; tries < 6000; ++tries) {
            std::ifstream log(log_);
            for (std::string line; std::getline(log, line);)
                if (auto at = line.find(" port "); at != std::string::npos && line.find("Serving HTTP") != std::string::npos)
                    return std::atoi(line.c_str() + at + 6);
            if (g_subprocess_get_identifier(process_.get()) == nullptr) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return std::nullopt;
    }

private:
    fs::path log_;
    GObjectPtr<GSubprocess> process_;
    GPid pid_ = 0;
};

// The generated notebook, made once and reused; its index is kept with it.
fs::path bench_notebook(const fs::path& folder, std::size_t pages) {
    const fs::path notebook = folder / "notebook";
    if (!fs::exists(folder / "generated")) {
        fs::remove_all(folder);
        bench::generate_notebook(notebook.string(), pages);
        std::ofstream(folder / "generated") << pages << "\n";
    }
    return notebook;
}

struct Figures {
    double seconds = 0, cpu = 0, peak = 0, resident = 0, rested = 0;
    std::size_t bytes = 0;
};

// "/" now, with the server's memory around it.
Figures ask_index(const ServerProcess& server, int port) {
    Figures figures;
    reset_peak(server.pid());
    const double cpu_before = cpu_seconds_of(server.pid());
    const auto start = std::chrono::steady_clock::now();
    const Answer answer = http_get(port, "/");
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (answer.status != 200) throw std::runtime_error("\"/\" answered " + std::to_string(answer.status));
    figures.cpu = cpu_seconds_of(server.pid()) - cpu_before;
    figures.bytes = answer.body_bytes;
    figures.peak = status_mib(server.pid(), "VmHWM");
    figures.resident = status_mib(server.pid(), "VmRSS");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    figures.rested = status_mib(server.pid(), "VmRSS");
    return figures;
}

void print_row(const std::string& what, const Figures& figures) {
    std::printf("%-12s %7.2f s %7.2f s %9.0f %9.0f %9.0f %8zu\n", what.c_str(), figures.seconds, figures.cpu,
                figures.peak, figures.resident, figures.rested, figures.bytes / 1024);
    std::fflush(stdout);
}

}  // namespace

int run(int argc, char** argv) {
    const std::size_t pages = argc > 1 ? std::stoul(argv[1]) : 100000;
    const int changes = argc > 2 ? std::stoi(argv[2]) : 10;
    const char* binary = std::getenv("QUENZO_BINARY");
    const std::string program = binary ? binary : std::string(QUENZO_BINARY_DIR) + "/quenzo";

    const fs::path folder = fs::temp_directory_path() / ("quenzo-bench-www-changes-" + std::to_string(pages));
    const fs::path notebook_dir = bench_notebook(folder, pages);
    bench::start_bench(folder, QUENZO_SOURCE_DIR);
    NotebookPtr notebook = bench::indexed_bench_notebook(notebook_dir, std::to_string(pages) + " pages in " + notebook_dir.string());
    // Pages of earlier runs go, so that every run serves the same notebook.
    if (fs::exists(notebook_dir / "Bench_Changes")) {
        fs::remove_all(notebook_dir / "Bench_Changes");
        fs::remove(notebook_dir / "Bench_Changes.txt");
        notebook->index()->check_and_update();
    }

    std::printf("on %u processors, load %s", std::thread::hardware_concurrency(),
                [] {
                    std::ifstream load("/proc/loadavg");
                    std::string line;
                    std::getline(load, line);
                    return line.substr(0, line.find(' ', line.find(' ', line.find(' ') + 1) + 1)) + "\n";
                }()
                    .c_str());
    ServerProcess server(program, notebook_dir, folder / "server.log");
    const std::optional<int> port = server.wait_for_port();
    if (!port) {
        std::fprintf(stderr, "the server did not start: see %s\n", (folder / "server.log").c_str());
        return 1;
    }
    std::printf("server %s, pid %d, port %d; at rest %.0f MiB\n", program.c_str(), server.pid(), *port,
                status_mib(server.pid(), "VmRSS"));
    std::printf("%-12s %9s %9s %9s %9s %9s %8s\n", "\"/\"", "time", "cpu", "peak MiB", "res MiB", "rest MiB",
                "KiB");
    print_row("first", ask_index(server, *port));
    print_row("unchanged", ask_index(server, *port));
    const PageFormatPtr wiki = get_page_format("wiki");
    for (int change = 1; change <= changes; ++change) {
        PagePtr page = notebook->get_page(Path(format("Bench Changes:Page %i", change)));
        page->parse(*wiki, format("Change %i, written while the notebook is served.\n", change));
        notebook->store_page(*page);
        print_row(format("change %i", change), ask_index(server, *port));
    }
    return 0;
}

int main(int argc, char** argv) {
    // A failure ends the server too.
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
