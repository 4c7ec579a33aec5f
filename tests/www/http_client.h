#pragma once
// A plain HTTP/1.1 client for the server tests: sends a request exactly as
// written (so that paths reach the server unnormalised) from a thread of
// its own, while the calling thread runs the server's main context.

#include <glib.h>

#include <functional>

#include <string>
#include <utility>
#include <vector>

namespace quenzo::testing {

struct HttpReply {
    int status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The connection ended before the announced body did.
    bool truncated = false;

    // The first header of that name, any letter case; "" when missing.
    std::string header(const std::string& name) const;
    bool has_header(const std::string& name) const;
};

// "GET /x HTTP/1.1" with Host and "Connection: close" headers and the
// extra header lines given; the reply read to the end of the connection.
std::string request_text(const std::string& method, const std::string& target,
                         const std::vector<std::string>& extra_headers = {});

// Sends the raw request to 127.0.0.1:port and reads the reply, iterating
// `context` (null: the default one) meanwhile. A reply to HEAD has no body.
HttpReply http_exchange(int port, const std::string& raw_request, GMainContext* context = nullptr);

HttpReply http_get(int port, const std::string& target, GMainContext* context = nullptr);

// The same GET from a thread beside the server's loop (run_beside_loop),
// which it does not iterate.
HttpReply get_beside_loop(int port, const std::string& target);

// A GET as plain curl sends it: HTTP/1.1 that keeps the connection alive;
// the answer is read as far as its Content-Length says, then the client
// closes the connection. Call it beside the server's loop. The status, or 0
// when no complete answer came.
int keep_alive_get_then_close(int port, const std::string& target);

// A socket connected to 127.0.0.1:port, or -1.
int connect_to_loopback(int port);

// A port of [first, last] that 127.0.0.1 can be bound to now. Test programs
// run side by side, so each starts its search at a place of its own in the
// range: two that look at the same moment rarely pick the same port.
int free_loopback_port(int first, int last);

// Runs `work` on a thread while iterating the context, until it returns.
void run_beside_loop(const std::function<void()>& work, GMainContext* context = nullptr);

}  // namespace quenzo::testing
