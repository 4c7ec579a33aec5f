#include "http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "base/strings.h"

namespace quenzo::testing {

namespace {

std::string exchange_on_socket(int port, const std::string& raw) {
    int fd = connect_to_loopback(port);
    if (fd < 0) throw std::runtime_error("connect");
    // A server that stopped answering fails the test instead of hanging it.
    // A bound, not a wait: a large page rendered under the sanitizers on a
    // busy machine takes more than ten seconds.
    timeval timeout{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::size_t sent = 0;
    // One send may take just a part of the request, so the rest is offered again from where it
    // stopped. MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE could end
    // the test program.
    while (sent < raw.size()) {
        ssize_t n = ::send(fd, raw.data() + sent, raw.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string reply;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero is the peer's close, a negative value an error or the timeout. Either way the bytes
        // so far are returned, and parse_reply throws when they do not reach the blank line after
        // the headers.
        if (n <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return reply;
}

HttpReply parse_reply(const std::string& raw, bool head) {
    HttpReply reply;
    auto end = raw.find("\r\n\r\n");
    if (end == std::string::npos) throw std::runtime_error("no complete reply: " + raw);
    auto lines = split(raw.substr(0, end), "\r\n");
    // At most two cuts, so the reason keeps its spaces: "HTTP/1.1 404 Not Found" gives "404" and
    // "Not Found".
    auto status = split(lines.at(0), " ", 2);
    reply.status = std::stoi(status.at(1));
    reply.reason = status.size() > 2 ? status[2] : "";
    for (std::size_t i = 1; i < lines.size(); ++i) {
        auto colon = lines[i].find(':');
        reply.headers.emplace_back(lines[i].substr(0, colon), strip(lines[i].substr(colon + 1)));
    }
    reply.body = raw.substr(end + 4);
    // A HEAD reply may announce the length of a body it does not carry, so it is not measured. For
    // other replies, 7 bytes under a Content-Length of 10 count as truncated.
    if (!head && reply.has_header("Content-Length"))
        reply.truncated = reply.body.size() < std::stoull(reply.header("Content-Length"));
    return reply;
}

}  // namespace

int connect_to_loopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int keep_alive_get_then_close(int port, const std::string& target) {
    int fd = connect_to_loopback(port);
    if (fd < 0) return 0;
    // A server that stopped answering fails the test instead of hanging it.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\nAccept: */*\r\n\r\n";
    int status = 0;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        std::string reply;
        char buffer[16384];
        for (;;) {
            auto end = reply.find("\r\n\r\n");
            if (end != std::string::npos) {
                HttpReply head = parse_reply(reply.substr(0, end + 4), true);
                std::size_t length = std::stoul(head.header("Content-Length").empty() ? "0" : head.header("Content-Length"));
                // With the blank line at offset 100 and a length of 50, the answer is complete at
                // 154 bytes. Until then the status stays 0, which is what a timeout or an early
                // close returns.
                if (reply.size() >= end + 4 + length) {
                    status = head.status;
                    break;
                }
            }
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            reply.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return status;
}

std::string HttpReply::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (utf8_lower(key) == utf8_lower(name)) return value;
    return {};
}

bool HttpReply::has_header(const std::string& name) const {
    for (const auto& header : headers)
        if (utf8_lower(header.first) == utf8_lower(name)) return true;
    return false;
}

std::string request_text(const std::string& method, const std::string& target,
                         const std::vector<std::string>& extra_headers) {
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n";
    for (const auto& line : extra_headers) text += line + "\r\n";
    if (method == "POST") text += "Content-Length: 0\r\n";
    return text + "\r\n";
}

void run_beside_loop(const std::function<void()>& work, GMainContext* context) {
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        // Set before the wakeup: the other way round, the loop could wake, still see false and
        // block again in its next iteration.
        done = true;
        g_main_context_wakeup(context);
    });
    while (!done) g_main_context_iteration(context, TRUE);
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

HttpReply http_exchange(int port, const std::string& raw_request, GMainContext* context) {
    std::string raw;
    run_beside_loop([&] { raw = exchange_on_socket(port, raw_request); }, context);
    return parse_reply(raw, raw_request.starts_with("HEAD "));
}

HttpReply http_get(int port, const std::string& target, GMainContext* context) {
    return http_exchange(port, request_text("GET", target), context);
}

int free_loopback_port(int first, int last) {
    const int count = last - first + 1;
    // For the range 8000 to 8099 and process 1234, 1234 * 7919 = 9772046 leaves 46 modulo 100: the
    // search begins at 8046, runs to 8099 and wraps to 8000, so each port is tried once at most.
    const int start = static_cast<int>((static_cast<long>(::getpid()) * 7919) % count);
    for (int i = 0; i < count; ++i) {
        const int port = first + (start + i) % count;
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) break;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (free) return port;
    }
    throw std::runtime_error("no free port");
}

HttpReply get_beside_loop(int port, const std::string& target) {
    return parse_reply(exchange_on_socket(port, request_text("GET", target)), false);
}

}  // namespace quenzo::testing
