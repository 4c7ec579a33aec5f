// The HTTP server on libsoup, with a handler of the test's own: what it
// sends for the handler's answers, streamed files, HEAD, the signal per
// request, stopping, and many clients at once.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/strings.h"
#include "base/workers.h"
#include "http_client.h"
#include "support/tempdir.h"
#include "www/server.h"

namespace quenzo {
namespace {

using testing::http_exchange;
using testing::http_get;
using testing::request_text;

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string big;
        big.reserve(3 * 1024 * 1024 + 7);
        for (std::size_t i = 0; big.size() < 3 * 1024 * 1024 + 7; ++i) big += static_cast<char>('a' + i % 26);
        big_file_content = big;
        big_file = tmp.write("big.bin", big);
        server = std::make_unique<WWWServer>([this](const WWWRequest& request) { return answer(request); }, 0, false);
        server->start();
    }

    WWWResponse answer(const WWWRequest& request) {
        requests.push_back(request);
        WWWResponse response;
        if (request.method != "GET" && request.method != "HEAD") {
            response.status = "405 Method Not Allowed";
            response.headers = {{"Allow", "GET, HEAD"}};
        } else if (request.path == "/big.bin") {
            response.status = "200 OK";
            response.headers = {{"Content-Type", "application/octet-stream"}};
            response.file = FilePath(big_file.string());
        } else if (request.path == "/gone.bin") {
            response.status = "200 OK";
            response.file = FilePath((tmp.path() / "gone.bin").string());
        } else if (request.path == "/throw") {
            throw std::runtime_error("fault in handler");
        } else {
            response.status = "404 Not Found";
            response.headers = {{"Content-Type", "text/plain; charset=\"utf-8\""}, {"Allow", "GET, HEAD"}};
            response.body = "404 Not Found - No such page: " + request.path;
        }
        return response;
    }

    testing::TempDir tmp;
    std::filesystem::path big_file;
    std::string big_file_content;
    std::vector<WWWRequest> requests;
    std::unique_ptr<WWWServer> server;
};

TEST_F(ServerTest, SendsTheHandlersAnswer) {
    EXPECT_EQ(server->host_name(), "localhost");
    EXPECT_GT(server->port(), 0);
    auto reply = http_exchange(server->port(), request_text("GET", "/some%2520page.html",
                                                             {"Authorization: Basic eDp5"}));
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.reason, "Not Found");
    EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=\"utf-8\"");
    EXPECT_EQ(reply.header("Allow"), "GET, HEAD");
    // The server decodes the path once; the handler gets the rest.
    EXPECT_EQ(reply.body, "404 Not Found - No such page: /some%20page.html");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].authorization, "Basic eDp5");
}

// A request that names two hosts could pass a check of one and be served
// for the other: it is refused before the handler sees it.
TEST_F(ServerTest, RequestWithMoreThanOneHostIsRefused) {
    struct Case {
        std::string hosts;
        int status;
    };
    const std::vector<Case> cases = {
        {"Host: evil.example\r\nHost: localhost", 400},
        {"Host: localhost\r\nHost: localhost", 400},
        {"Host: evil.example, localhost", 400},
        {"Host: localhost", 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hosts);
        requests.clear();
        auto reply = http_exchange(server->port(), "GET /x HTTP/1.1\r\n" + c.hosts + "\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(requests.size(), c.status == 400 ? 0u : 1u);
    }
}

TEST_F(ServerTest, HeadGetsHeadersAndLengthWithoutBody) {
    auto get = http_get(server->port(), "/x");
    auto head = http_exchange(server->port(), request_text("HEAD", "/x"));
    EXPECT_EQ(head.status, 404);
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(head.header("Content-Length"), std::to_string(get.body.size()));
    EXPECT_EQ(head.header("Content-Type"), get.header("Content-Type"));
}

TEST_F(ServerTest, StreamsFiles) {
    auto reply = http_get(server->port(), "/big.bin");
    EXPECT_EQ(reply.status, 200);
    EXPECT_FALSE(reply.truncated);
    EXPECT_EQ(reply.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(reply.header("Content-Length"), std::to_string(big_file_content.size()));
    EXPECT_TRUE(reply.body == big_file_content);

    auto head = http_exchange(server->port(), request_text("HEAD", "/big.bin"));
    EXPECT_EQ(head.header("Content-Length"), std::to_string(big_file_content.size()));
    EXPECT_EQ(head.body, "");
}

TEST_F(ServerTest, FileThatVanishedIsNotFound) {
    auto reply = http_get(server->port(), "/gone.bin");
    EXPECT_EQ(reply.status, 404);
}

TEST_F(ServerTest, FaultInHandlerGivesInternalServerError) {
    auto reply = http_get(server->port(), "/throw");
    EXPECT_EQ(reply.status, 500);
    // The server goes on serving.
    EXPECT_EQ(http_get(server->port(), "/x").status, 404);
}

TEST_F(ServerTest, ReportsEveryRequest) {
    std::vector<ServedRequest> served;
    server->connect("request-served", [&](const ServedRequest& request) { served.push_back(request); });
    http_get(server->port(), "/x");
    http_exchange(server->port(), request_text("HEAD", "/big.bin"));
    ASSERT_EQ(served.size(), 2u);
    EXPECT_EQ(served[0].method, "GET");
    EXPECT_EQ(served[0].path, "/x");
    EXPECT_EQ(served[0].status, 404);
    EXPECT_EQ(served[0].remote_host, "127.0.0.1");
    EXPECT_EQ(served[1].method, "HEAD");
    EXPECT_EQ(served[1].status, 200);
}

// What came back for a request header sent alone, its body held back: the
// answer, and whether the server then closed the connection (rather than
// waiting for the body to come).
struct AnswerBeforeBody {
    std::string raw;
    bool closed = false;
};

AnswerBeforeBody send_header_without_body(int port, const std::string& header) {
    AnswerBeforeBody result;
    testing::run_beside_loop([&] {
        int fd = testing::connect_to_loopback(port);
        if (fd < 0) return;
        // A bound, not a wait: a server that waits for the body never answers.
        timeval timeout{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::send(fd, header.data(), header.size(), MSG_NOSIGNAL);
        char buffer[4096];
        for (;;) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                result.closed = n == 0;
                break;
            }
            result.raw.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
    });
    return result;
}

TEST_F(ServerTest, LargeRequestBodiesAreAnsweredWithoutBeingRead) {
    struct Case {
        const char* method;
        const char* body_header;
        const char* status_line;
    };
    const Case cases[] = {
        {"POST", "Content-Length: 209715200", "HTTP/1.1 405 Method Not Allowed\r\n"},
        {"PUT", "Transfer-Encoding: chunked", "HTTP/1.1 405 Method Not Allowed\r\n"},
        {"GET", "Content-Length: 209715200", "HTTP/1.1 413 Request Entity Too Large\r\n"},
        {"HEAD", "Content-Length: 1000000", "HTTP/1.1 413 Request Entity Too Large\r\n"},
        {"GET", "Transfer-Encoding: chunked", "HTTP/1.1 413 Request Entity Too Large\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " with " + c.body_header);
        std::vector<ServedRequest> served;
        ScopedConnection connection(
            server->connect("request-served", [&](const ServedRequest& request) { served.push_back(request); }));
        const std::string header = std::string(c.method) + " /x HTTP/1.1\r\nHost: localhost\r\n" + c.body_header + "\r\n\r\n";
        AnswerBeforeBody reply = send_header_without_body(server->port(), header);
        EXPECT_TRUE(reply.raw.starts_with(c.status_line)) << reply.raw;
        EXPECT_NE(reply.raw.find("\r\nConnection: close\r\n"), std::string::npos) << reply.raw;
        EXPECT_TRUE(reply.closed) << "the connection stayed open for the body";
        ASSERT_EQ(served.size(), 1u);
        EXPECT_EQ(served[0].method, c.method);
    }
    // A small body is read and goes unused; the connection serves on.
    auto small = http_exchange(server->port(), "POST /x HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n"
                                               "Content-Length: 5\r\n\r\nhello");
    EXPECT_EQ(small.status, 405);
    EXPECT_EQ(small.header("Allow"), "GET, HEAD");
    EXPECT_EQ(http_get(server->port(), "/x").status, 404);
}

TEST_F(ServerTest, TakenPortFails) {
    WWWServer second([](const WWWRequest&) { return WWWResponse{}; }, server->port(), false);
    EXPECT_THROW(second.start(), WWWServerError);
    EXPECT_FALSE(second.serving());
}

bool can_connect(int port) {
    int fd = testing::connect_to_loopback(port);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

TEST_F(ServerTest, StopsAndStartsAgain) {
    int port = server->port();
    server->stop();
    EXPECT_FALSE(server->serving());
    EXPECT_FALSE(can_connect(port));
    server->start();
    EXPECT_EQ(http_get(server->port(), "/x").status, 404);
}

TEST_F(ServerTest, SlowClientHoldsUpNobody) {
    // A client asks for the big file and reads nothing: its answer waits in
    // the socket buffers while the others are served in full.
    int slow = testing::connect_to_loopback(server->port());
    ASSERT_GE(slow, 0);
    int small_buffer = 4096;
    setsockopt(slow, SOL_SOCKET, SO_RCVBUF, &small_buffer, sizeof small_buffer);
    std::string request = request_text("GET", "/big.bin");
    ASSERT_EQ(::send(slow, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));

    std::atomic<int> complete{0};
    int port = server->port();
    testing::run_beside_loop([&] {
        std::vector<std::thread> clients;
        for (int i = 0; i < 16; ++i)
            clients.emplace_back([&] {
                std::string raw;
                int fd = testing::connect_to_loopback(port);
                if (fd >= 0) {
                    std::string text = request_text("GET", "/big.bin");
                    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
                    char chunk[65536];
                    for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) raw.append(chunk, n);
                }
                if (fd >= 0) ::close(fd);
                if (raw.ends_with(big_file_content.substr(big_file_content.size() - 100))) ++complete;
            });
        for (auto& client : clients) client.join();
    });
    EXPECT_EQ(complete, 16);
    ::close(slow);
}

// The descriptors this process has open.
std::size_t open_descriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// Lowers the process's descriptor limit for a scope, as "prlimit --nofile"
// does for a command.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

private:
    rlimit saved_{};
};

// Runs the default context until `done` holds or `seconds` have passed.
bool iterate_until(const std::function<bool()>& done, double seconds) {
    gint64 end = g_get_monotonic_time() + static_cast<gint64>(seconds * G_USEC_PER_SEC);
    while (!done()) {
        if (g_get_monotonic_time() > end) return false;
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(2000);
    }
    return true;
}

TEST_F(ServerTest, ClientsClosingKeptAliveConnectionsCostNoDescriptors) {
    // Plain curl: a keep-alive request, the answer, and the client closes.
    // Each connection left open on the server's side would hold a
    // descriptor; with 256 of them the server would soon accept nobody.
    DescriptorLimit limit(256);
    const std::size_t before = open_descriptors();
    int answered = 0;
    const int port = server->port();
    testing::run_beside_loop([&] {
        for (int i = 0; i < 2000; ++i) {
            if (testing::keep_alive_get_then_close(port, "/page") != 404) break;
            ++answered;
        }
    });
    EXPECT_EQ(answered, 2000);
    // The last closes reach the server on its next turns.
    EXPECT_TRUE(iterate_until([&] { return open_descriptors() <= before + 10; }, 30))
        << before << " descriptors before, " << open_descriptors() << " after";
}

// A keep-alive GET of `path`, sent on `fd`, whose receive time-out is set.
void send_keep_alive_request(int fd, const std::string& path = "/x") {
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
}

// Reads on `fd` until the answer to that request, ending in `body`, is
// complete; false when the connection ended or timed out first.
bool read_answer(int fd, const std::string& body = "404 Not Found - No such page: /x") {
    std::string reply;
    char buffer[4096];
    while (!reply.ends_with(body)) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

TEST_F(ServerTest, ConnectionsStayAliveBetweenRequests) {
    // Three requests on one connection, each answered in full.
    int fd = testing::connect_to_loopback(server->port());
    ASSERT_GE(fd, 0);
    int answered = 0;
    testing::run_beside_loop([&] {
        for (int i = 0; i < 3; ++i) {
            send_keep_alive_request(fd);
            if (!read_answer(fd)) break;
            ++answered;
        }
    });
    ::close(fd);
    EXPECT_EQ(answered, 3);
}

TEST_F(ServerTest, OutOfDescriptorsNewConnectionsWaitTheirTurn) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    // The sanitizers' own checks need descriptors too; run out of them and
    // they report false errors about objects that are fine.
    GTEST_SKIP() << "needs a process that may run out of descriptors";
#endif
#endif
    // Clients and server share this process's descriptors: with room for
    // only two more, the server takes two connections, and the others once
    // the first clients are done and have closed theirs.
    const int port = server->port();
    std::vector<int> clients;
    std::size_t base = open_descriptors();
    DescriptorLimit limit(base + 4 + 2);
    for (int i = 0; i < 4; ++i) clients.push_back(testing::connect_to_loopback(port));
    for (int fd : clients) ASSERT_GE(fd, 0);
    LogCapture capture;
    int answered = 0;
    testing::run_beside_loop([&] {
        for (int fd : clients) send_keep_alive_request(fd);
        for (int fd : clients) {
            if (read_answer(fd)) ++answered;
            ::close(fd);
        }
    });
    EXPECT_EQ(answered, 4);
    // Said at most once, however long the shortage lasts.
    EXPECT_LE(capture.messages(LogLevel::Warning).size(), 1u);
}

TEST_F(ServerTest, SilentKeptAliveConnectionIsClosedAfterTheIdleTimeout) {
    server->stop();
    server->set_idle_timeout(1);
    server->start();
    int fd = testing::connect_to_loopback(server->port());
    ASSERT_GE(fd, 0);
    std::string request = "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    // The answer, then the end of the stream once the server gave up.
    std::string reply;
    bool closed = iterate_until(
        [&] {
            char buffer[4096];
            ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) reply.append(buffer, static_cast<std::size_t>(n));
            return n == 0;
        },
        30);
    ::close(fd);
    EXPECT_TRUE(closed);
    EXPECT_EQ(reply.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << reply;
}

TEST_F(ServerTest, RequestWhoseHeaderNeverEndsIsClosedAfterTheHeaderTimeout) {
    // Long before the idle time-out: the header's time runs from its
    // first byte.
    server->stop();
    server->set_idle_timeout(30);
    server->set_header_timeout(1);
    server->start();
    int fd = testing::connect_to_loopback(server->port());
    ASSERT_GE(fd, 0);
    const std::string start = "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    ASSERT_EQ(::send(fd, start.data(), start.size(), MSG_NOSIGNAL), static_cast<ssize_t>(start.size()));
    const gint64 sent = g_get_monotonic_time();
    bool closed = iterate_until(
        [&] {
            char buffer[4096];
            return ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) == 0;
        },
        30);
    const double seconds = static_cast<double>(g_get_monotonic_time() - sent) / G_USEC_PER_SEC;
    ::close(fd);
    EXPECT_TRUE(closed);
    EXPECT_GE(seconds, 0.9);
}

TEST_F(ServerTest, ServesConnectionsSideBySideOnThreadsOfItsOwn) {
    std::mutex mutex;
    std::set<std::thread::id> handler_threads;
    // "/later/..." is answered on a later turn of the loop that asked.
    auto outbox = std::make_shared<ContextOutbox>();
    auto alive = std::make_shared<bool>(true);
    WWWServer threaded(
        [&](const WWWRequest& request) {
            {
                std::lock_guard lock(mutex);
                handler_threads.insert(std::this_thread::get_id());
            }
            WWWResponse response;
            response.status = "200 OK";
            response.body = "page " + request.path;
            if (!request.path.starts_with("/later/")) return response;
            WWWResponse later;
            later.deferred = [&, response](WWWResponse::Answer answer) {
                outbox->hand_back(g_main_context_get_thread_default(), alive, [answer, response] { answer(response); });
            };
            return later;
        },
        0, false);
    threaded.set_serving_threads(3);
    threaded.start();
    std::vector<ServedRequest> served;
    std::set<std::thread::id> signal_threads;
    threaded.connect("request-served", [&](const ServedRequest& request) {
        served.push_back(request);
        signal_threads.insert(std::this_thread::get_id());
    });

    // Six clients at once, five requests each on one kept-alive connection.
    const int port = threaded.port();
    std::atomic<int> answered = 0;
    testing::run_beside_loop([&] {
        std::vector<std::thread> clients;
        for (int client = 0; client < 6; ++client)
            clients.emplace_back([&, client] {
                int fd = testing::connect_to_loopback(port);
                for (int i = 0; i < 5 && fd >= 0; ++i) {
                    const std::string path = format("/%s/%i/%i", i % 2 ? "later" : "now", client, i);
                    send_keep_alive_request(fd, path);
                    if (read_answer(fd, "page " + path)) ++answered;
                }
                if (fd >= 0) ::close(fd);
            });
        for (auto& client : clients) client.join();
    });
    EXPECT_EQ(answered, 30);
    // The connections went to the three threads in turn; none to this one.
    EXPECT_EQ(handler_threads.size(), 3u);
    EXPECT_EQ(handler_threads.count(std::this_thread::get_id()), 0u);
    // Each request is told of on the server's context, here.
    EXPECT_TRUE(iterate_until([&] { return served.size() == 30; }, 30)) << served.size();
    EXPECT_EQ(signal_threads, std::set<std::thread::id>{std::this_thread::get_id()});

    // Stopping closes the connections the threads hold.
    EXPECT_TRUE(iterate_until([&] { return threaded.open_connections() == 0; }, 30));
    int idle = testing::connect_to_loopback(port);
    ASSERT_GE(idle, 0);
    EXPECT_TRUE(iterate_until([&] { return threaded.open_connections() == 1; }, 30));
    threaded.stop();
    EXPECT_EQ(threaded.open_connections(), 0u);
    timeval timeout{5, 0};
    ::setsockopt(idle, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char byte;
    EXPECT_EQ(::recv(idle, &byte, 1, 0), 0);
    ::close(idle);
    EXPECT_FALSE(can_connect(port));
}

// The function that takes a later answer belongs to the thread that serves
// the request: called on another it is refused, and logged, and the
// request waits for the answer from its own thread. A worker may hold and
// drop the function anywhere: it holds nothing of the request.
TEST(ServerLaterAnswerTest, IsTakenOnlyOnTheThreadThatServesTheRequest) {
    for (const unsigned serving_threads : {0u, 2u}) {
        SCOPED_TRACE(::testing::Message() << serving_threads << " serving threads");
        LogCapture capture;
        auto outbox = std::make_shared<ContextOutbox>();
        auto alive = std::make_shared<bool>(true);
        std::mutex mutex;
        std::vector<std::thread> workers;
        WWWServer server(
            [&](const WWWRequest&) {
                WWWResponse later;
                later.deferred = [&](WWWResponse::Answer answer) {
                    GMainContext* serving = g_main_context_get_thread_default();
                    std::lock_guard lock(mutex);
                    workers.emplace_back([answer, serving, outbox, alive] {
                        WWWResponse response;
                        response.status = "200 OK";
                        response.body = "from a worker";
                        answer(response);
                        response.body = "from the serving thread";
                        outbox->hand_back(serving, alive, [answer, response] { answer(response); });
                    });
                };
                return later;
            },
            0, false);
        server.set_serving_threads(serving_threads);
        server.start();
        testing::HttpReply reply;
        testing::run_beside_loop([&] { reply = testing::get_beside_loop(server.port(), "/x"); });
        server.stop();
        for (auto& worker : workers) worker.join();
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, "from the serving thread");
        EXPECT_TRUE(capture.contains("an answer handed over on another thread than its request's", LogLevel::Error));
    }
}

}  // namespace
}  // namespace quenzo
