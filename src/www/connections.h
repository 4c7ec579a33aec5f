#pragma once
// Closes the web server's kept-alive connections that libsoup would keep
// for good. Between two requests a connection is idle; when the client
// closes it then (plain curl does, after every answer), libsoup reads the
// end of the stream and stops watching the socket without closing it, so
// the socket stays in CLOSE-WAIT and one descriptor leaks per client until
// the server can accept nobody. While a connection is idle this watch looks
// at its socket: it closes it when the peer has closed its side, and when
// the client stays silent longer than the idle time-out.
//
// Runs on the context that serves the requests; owned by the server and
// dropped before it.

#include <memory>
#include <unordered_map>

#include <gio/gio.h>

typedef struct _SoupServer SoupServer;
typedef struct _SoupServerMessage SoupServerMessage;

namespace quenzo::www {

class ConnectionWatch {
public:
    // `context`: where the server's sockets are watched; null for the
    // thread-default context.
    ConnectionWatch(SoupServer* server, GMainContext* context, int idle_timeout_seconds);
    ~ConnectionWatch();
    ConnectionWatch(const ConnectionWatch&) = delete;
    ConnectionWatch& operator=(const ConnectionWatch&) = delete;

private:
    struct Idle;
    struct IdleDeleter {
        void operator()(Idle* idle) const noexcept;
    };
    using IdlePtr = std::unique_ptr<Idle, IdleDeleter>;

    static void on_request_read(SoupServer*, SoupServerMessage* message, gpointer self);
    static void on_request_done(SoupServer*, SoupServerMessage* message, gpointer self);
    static gboolean on_socket_ready(GSocket* socket, GIOCondition condition, gpointer self);
    static gboolean on_timeout(gpointer idle);

    void watch(GSocket* socket);
    void forget(GSocket* socket);
    void close(GSocket* socket);

    SoupServer* server_;
    GMainContext* context_;
    int idle_timeout_seconds_;
    gulong handlers_[3] = {0, 0, 0};
    std::unordered_map<GSocket*, IdlePtr> idle_;
};

}  // namespace quenzo::www
