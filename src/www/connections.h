#pragma once
// Keeps the web server's connections from piling up. Between two requests
// a kept-alive connection is idle; when the client closes it then (plain
// curl does, after every answer), libsoup reads the end of the stream and
// stops watching the socket without closing it, so the socket would stay in
// CLOSE-WAIT for good and cost a descriptor per client until the server can
// accept nobody. While a connection is idle this watch looks at its socket:
// it closes the connection when the peer has closed its side, and when the
// client stays silent longer than the idle time-out.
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
    // global default context.
    ConnectionWatch(SoupServer* server, GMainContext* context, int idle_timeout_seconds);
    ~ConnectionWatch();
    ConnectionWatch(const ConnectionWatch&) = delete;
    ConnectionWatch& operator=(const ConnectionWatch&) = delete;

    // A new connection, idle until its first request. The server's messages
    // name it by `remote`, the address object it was handed to libsoup with.
    // Held here until it closes.
    void add(GSocketConnection* connection, GSocketAddress* remote);

private:
    struct Connection;
    struct ConnectionDeleter {
        void operator()(Connection* connection) const noexcept;
    };
    using ConnectionPtr = std::unique_ptr<Connection, ConnectionDeleter>;

    static void on_request_read(SoupServer*, SoupServerMessage* message, gpointer self);
    static void on_request_done(SoupServer*, SoupServerMessage* message, gpointer self);
    static gboolean on_socket_ready(GSocket* socket, GIOCondition condition, gpointer connection);
    static gboolean on_timeout(gpointer connection);

    Connection* find(SoupServerMessage* message);
    void watch(Connection& connection);
    static void unwatch(Connection& connection);
    // Closes the connection's socket and forgets it.
    void close(Connection& connection);
    void forget(Connection& connection);

    SoupServer* server_;
    GMainContext* context_;
    int idle_timeout_seconds_;
    gulong handlers_[3] = {0, 0, 0};
    std::unordered_map<GSocketAddress*, ConnectionPtr> connections_;
};

}  // namespace quenzo::www
