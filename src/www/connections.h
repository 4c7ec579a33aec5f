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
// Once the first byte of a request has come, the whole header must follow
// within the header time-out, or the connection is closed: a client that
// sends a header line every few seconds would otherwise hold its
// connection for as long as it likes. And there is a cap on the open
// connections, below the process's descriptor limit: a new connection
// beyond it closes the connection that has waited longest without a
// request being answered (idle ones first, then those still sending their
// header), so that a thousand slow clients cannot keep out one more.
//
// Runs on the context that serves the requests; owned by the server and
// dropped before it.

#include <atomic>
#include <cstddef>
#include <memory>
#include <unordered_map>

#include <gio/gio.h>

typedef struct _SoupServer SoupServer;
typedef struct _SoupServerMessage SoupServerMessage;

namespace quenzo::www {

class ConnectionWatch {
public:
    struct Limits {
        // A kept-alive connection may stay silent this long.
        int idle_timeout_seconds = 15;
        // A request's header must be whole this long after its first byte.
        int header_timeout_seconds = 10;
        // Open connections at most; default_max_connections() unless set.
        std::size_t max_connections = 0;
    };

    // `context`: where the server's sockets are watched; null for the
    // global default context.
    ConnectionWatch(SoupServer* server, GMainContext* context, Limits limits);
    ~ConnectionWatch();
    ConnectionWatch(const ConnectionWatch&) = delete;
    ConnectionWatch& operator=(const ConnectionWatch&) = delete;

    // A new connection, idle until its first request. The server's messages
    // name it by `remote`, the address object it was handed to libsoup with.
    // Held here until it closes. At the cap, the longest waiting connection
    // that is not being answered is closed first.
    void add(GSocketConnection* connection, GSocketAddress* remote);

    // The socket of the message's connection, while it is held here.
    GSocket* socket_of(SoupServerMessage* message);

    // Open connections; may be asked on any thread.
    std::size_t size() const { return open_.load(std::memory_order_relaxed); }
    std::size_t max_connections() const { return limits_.max_connections; }

    // What the descriptor limit of the process leaves for connections: the
    // limit less the descriptors open now and a reserve for the files that
    // answers read, the index and the render threads.
    static std::size_t default_max_connections();

private:
    struct Connection;
    struct ConnectionDeleter {
        void operator()(Connection* connection) const noexcept;
    };
    using ConnectionPtr = std::unique_ptr<Connection, ConnectionDeleter>;

    static void on_request_read(SoupServer*, SoupServerMessage* message, gpointer self);
    static void on_request_done(SoupServer*, SoupServerMessage* message, gpointer self);
    static gboolean on_socket_ready(GSocket* socket, GIOCondition condition, gpointer connection);
    // Once a second while there are connections: closes those that
    // waited past their time-out.
    static gboolean on_timer(gpointer self);
    void start_timer();

    Connection* find(SoupServerMessage* message);
    // Idle: waiting for the first byte of a request.
    void watch(Connection& connection);
    // A request is arriving: its header must be whole in time.
    void expect_header(Connection& connection);
    static void unwatch(Connection& connection);
    // Closes the connection waiting longest, idle ones first; false when
    // all are being answered.
    bool close_longest_waiting();
    // Closes the connection's socket and forgets it.
    void close(Connection& connection);
    void forget(Connection& connection);

    SoupServer* server_;
    GMainContext* context_;
    Limits limits_;
    gulong handlers_[3] = {0, 0, 0};
    // At the cap with every connection being answered: said once.
    bool told_full_ = false;
    GSource* timer_ = nullptr;
    std::unordered_map<GSocketAddress*, ConnectionPtr> connections_;
    std::atomic<std::size_t> open_ = 0;
};

}  // namespace quenzo::www
