// "quenzo --server" in a process of its own, with the usual limit of 1,024
// descriptors, against 1,100 clients that each send a header line now and
// then and never end their request: a normal request is answered all the
// same.

#include <gtest/gtest.h>

#include <glib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/glib_ptr.h"
#include "http_client.h"
#include "support/run_program.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

constexpr rlim_t SERVER_DESCRIPTORS = 1024;
constexpr int SLOW_CLIENTS = 1100;

// The server's process: started with its descriptor limit, stopped (by
// its id) when the test ends.
class ServerProcess {
public:
    explicit ServerProcess(const std::filesystem::path& home) : home_(home) {
        std::vector<std::string> argv{testing::quenzo_program(), "--server", "-V", "--port", "0",
                                      (home / "notebook").string()};
        std::vector<gchar*> c_argv;
        for (auto& word : argv) c_argv.push_back(word.data());
        c_argv.push_back(nullptr);
        GStrvPtr environment(g_get_environ());
        for (auto [name, sub] : {std::pair{"XDG_CACHE_HOME", "cache"}, {"XDG_CONFIG_HOME", "config"}, {"TMPDIR", "tmp"}}) {
            std::filesystem::create_directories(home / sub);
            environment.reset(g_environ_setenv(environment.release(), name, (home / sub).c_str(), TRUE));
        }
        GError* raw = nullptr;
        gint err_fd = -1;
        const bool started = g_spawn_async_with_pipes(
            nullptr, c_argv.data(), environment.get(), G_SPAWN_DO_NOT_REAP_CHILD,
            [](gpointer) {
                rlimit limit{SERVER_DESCRIPTORS, SERVER_DESCRIPTORS};
                ::setrlimit(RLIMIT_NOFILE, &limit);
            },
            nullptr, &pid_, nullptr, nullptr, &err_fd, &raw);
        GErrorPtr error(raw);
        if (!started) {
            ADD_FAILURE() << "cannot start the server: " << (error ? error->message : "");
            return;
        }
        err_ = err_fd;
        read_port();
    }
    ~ServerProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            g_spawn_close_pid(pid_);
        }
        if (err_ >= 0) ::close(err_);
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int port() const { return port_; }

private:
    // Its "Serving HTTP on localhost port N..." line, within 30 seconds.
    void read_port() {
        const std::string serving = "Serving HTTP on localhost port ";
        std::string text;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            pollfd readable{err_, POLLIN, 0};
            if (::poll(&readable, 1, 1000) != 1) continue;
            char buffer[4096];
            ssize_t n = ::read(err_, buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
            if (auto at = text.find(serving); at != std::string::npos && text.find("...", at) != std::string::npos) {
                port_ = std::stoi(text.substr(at + serving.size()));
                return;
            }
        }
        ADD_FAILURE() << "the server did not say its port: " << text;
    }

    std::filesystem::path home_;
    GPid pid_ = 0;
    int err_ = -1;
    int port_ = 0;
};

void send_text(int fd, const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

// The status of a GET of `target`, or -1 when no answer came within ten
// seconds (starved clients waited for as long as the slow ones kept on).
int get_status(int port, const std::string& target) {
    const int fd = testing::connect_to_loopback(port);
    if (fd < 0) return -1;
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    send_text(fd, testing::request_text("GET", target));
    std::string reply;
    char buffer[65536];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    if (!reply.starts_with("HTTP/1.1 ")) return -1;
    return std::stoi(reply.substr(9, 3));
}

TEST(SlowClients, ThousandsSendingHeaderLinesKeepNobodyOut) {
    // The clients live in this process: it needs more descriptors than the
    // server has.
    rlimit own{};
    ::getrlimit(RLIMIT_NOFILE, &own);
    const rlim_t wanted = SLOW_CLIENTS + 256;
    if (own.rlim_max != RLIM_INFINITY && own.rlim_max < wanted) GTEST_SKIP() << "needs " << wanted << " descriptors";
    const rlimit saved = own;
    if (own.rlim_cur != RLIM_INFINITY && own.rlim_cur < wanted) own.rlim_cur = wanted;
    ::setrlimit(RLIMIT_NOFILE, &own);

    testing::TempDir home;
    home.write("notebook/notebook.quenzo", "[Notebook]\nname=Slow\n");
    home.write("notebook/Home.txt", "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\nWelcome\n");
    ServerProcess server(home.path());
    ASSERT_GT(server.port(), 0);

    std::vector<int> slow;
    for (int i = 0; i < SLOW_CLIENTS; ++i) {
        const int fd = testing::connect_to_loopback(server.port());
        ASSERT_GE(fd, 0) << "client " << i;
        send_text(fd, "GET /Home.html HTTP/1.1\r\n");
        slow.push_back(fd);
    }
    // Each round the slow clients send one more header line, and a normal
    // request comes: every one is answered.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (int fd : slow) send_text(fd, "X-Round: " + std::to_string(round) + "\r\n");
        EXPECT_EQ(get_status(server.port(), "/Home.html"), 200);
    }
    for (int fd : slow) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

}  // namespace
}  // namespace quenzo
