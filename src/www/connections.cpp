#include "www/connections.h"

#include <libsoup/soup.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <cerrno>
#include <optional>
#include <cstdint>
#include <cstddef>
#include <utility>
#include <vector>

#include "base/log.h"

namespace quenzo::www {

namespace {
const Logger connections_log("quenzo.www");

void destroy_source(GSource*& source) {
    if (!source) return;
    g_source_destroy(source);
    g_source_unref(source);
    source = nullptr;
}
}  // namespace

struct ConnectionWatch::Connection {
    enum class State { Idle, Header, Busy };
    ConnectionWatch* owner;
    GSocketConnection* stream;  // a reference of its own
    GSocket* socket;            // the stream's
    GSocketAddress* remote;     // a reference of its own; the key
    GSource* readable = nullptr;
    State state = State::Idle;
    gint64 since = 0;  // monotonic time the state began
    // Bytes the socket had received when it became idle, where known: more
    // mean a request has begun, even when libsoup read its first bytes
    // before the idle watch saw them.
    std::optional<std::uint64_t> received_when_idle{};
};

namespace {
// Bytes the socket has received so far; none when the system does not say.
std::optional<std::uint64_t> bytes_received(GSocket* socket) {
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(g_socket_get_fd(socket), IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return std::nullopt;
    return info.tcpi_bytes_received;
}
}  // namespace

void ConnectionWatch::ConnectionDeleter::operator()(Connection* connection) const noexcept {
    unwatch(*connection);
    g_object_unref(connection->stream);
    g_object_unref(connection->remote);
    delete connection;
}

ConnectionWatch::ConnectionWatch(SoupServer* server, GMainContext* context, Limits limits)
    : server_(server), context_(context), limits_(limits) {
    if (limits_.max_connections == 0) limits_.max_connections = default_max_connections();
    handlers_[0] = g_signal_connect(server, "request-read", G_CALLBACK(&ConnectionWatch::on_request_read), this);
    handlers_[1] = g_signal_connect(server, "request-finished", G_CALLBACK(&ConnectionWatch::on_request_done), this);
    handlers_[2] = g_signal_connect(server, "request-aborted", G_CALLBACK(&ConnectionWatch::on_request_done), this);
}

ConnectionWatch::~ConnectionWatch() {
    for (gulong handler : handlers_) g_signal_handler_disconnect(server_, handler);
    destroy_source(timer_);
}

void ConnectionWatch::start_timer() {
    if (timer_ || (limits_.idle_timeout_seconds <= 0 && limits_.header_timeout_seconds <= 0)) return;
    // One timer for all connections, while there are any: a source per
    // connection and request would cost the loop more than the answer.
    timer_ = g_timeout_source_new_seconds(1);
    g_source_set_callback(timer_, &ConnectionWatch::on_timer, this, nullptr);
    g_source_attach(timer_, context_);
}

gboolean ConnectionWatch::on_timer(gpointer self) {
    auto* owner = static_cast<ConnectionWatch*>(self);
    const gint64 now = g_get_monotonic_time();
    auto overdue = [&](const Connection& connection) {
        int seconds = 0;
        if (connection.state == Connection::State::Idle) seconds = owner->limits_.idle_timeout_seconds;
        if (connection.state == Connection::State::Header) seconds = owner->limits_.header_timeout_seconds;
        return seconds > 0 && now - connection.since >= seconds * G_USEC_PER_SEC;
    };
    std::vector<Connection*> closing;
    for (auto& [remote, connection] : owner->connections_) {
        // Taken over from libsoup and closed since (an answer sent before
        // the body, www/early_answer.h): no signal tells of those.
        if (g_socket_is_closed(connection->socket)) {
            closing.push_back(connection.get());
            continue;
        }
        if (connection->state == Connection::State::Idle && owner->limits_.header_timeout_seconds > 0) {
            // Asked here, once a second, rather than at every answer: an
            // idle time that began since the last look starts counting now.
            const std::optional<std::uint64_t> received = bytes_received(connection->socket);
            if (!connection->received_when_idle) {
                connection->received_when_idle = received;
            } else if (received && *received > *connection->received_when_idle) {
                connection->state = Connection::State::Header;
                connection->since = now;
            }
        }
        if (overdue(*connection)) closing.push_back(connection.get());
    }
    for (Connection* connection : closing) {
        if (g_socket_is_closed(connection->socket)) {
            owner->forget(*connection);
            continue;
        }
        if (connection->state == Connection::State::Idle)
            connections_log.debug("Closing a connection idle for %i seconds", owner->limits_.idle_timeout_seconds);
        else
            connections_log.debug("Closing a connection whose request was not whole within %i seconds",
                                  owner->limits_.header_timeout_seconds);
        owner->close(*connection);
    }
    if (!owner->connections_.empty()) return G_SOURCE_CONTINUE;
    g_source_unref(std::exchange(owner->timer_, nullptr));
    return G_SOURCE_REMOVE;
}

std::size_t ConnectionWatch::default_max_connections() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 65536;
    std::size_t open_now = 0;
    if (GDir* fds = g_dir_open("/proc/self/fd", 0, nullptr)) {
        while (g_dir_read_name(fds)) ++open_now;
        g_dir_close(fds);
    }
    // Each answer may read a file, the index holds its database and
    // journal, and every render thread its own.
    constexpr std::size_t RESERVE = 64;
    const auto available = static_cast<std::size_t>(limit.rlim_cur);
    return available > open_now + RESERVE + 8 ? available - open_now - RESERVE : 8;
}

bool ConnectionWatch::close_longest_waiting() {
    Connection* longest = nullptr;
    for (auto& [remote, connection] : connections_) {
        if (connection->state == Connection::State::Busy) continue;
        // Idle ones first: a client that sends its header is at least
        // asking for something.
        if (!longest || connection->state < longest->state ||
            (connection->state == longest->state && connection->since < longest->since))
            longest = connection.get();
    }
    if (!longest) return false;
    connections_log.debug("Closing the connection that waited longest: %i connections open", connections_.size());
    close(*longest);
    return true;
}

void ConnectionWatch::add(GSocketConnection* stream, GSocketAddress* remote) {
    if (connections_.size() >= limits_.max_connections && !close_longest_waiting() &&
        !std::exchange(told_full_, true))
        connections_log.warning("%i connections are being answered, more than the %i kept open at most",
                                connections_.size(), limits_.max_connections);
    ConnectionPtr connection(new Connection{this, G_SOCKET_CONNECTION(g_object_ref(stream)),
                                            g_socket_connection_get_socket(stream),
                                            G_SOCKET_ADDRESS(g_object_ref(remote))});
    watch(*connection);
    connection->received_when_idle = 0;  // whatever came is a request
    connections_[remote] = std::move(connection);
    open_.store(connections_.size(), std::memory_order_relaxed);
    start_timer();
}

ConnectionWatch::Connection* ConnectionWatch::find(SoupServerMessage* message) {
    auto found = connections_.find(soup_server_message_get_remote_address(message));
    return found == connections_.end() ? nullptr : found->second.get();
}

GSocket* ConnectionWatch::socket_of(SoupServerMessage* message) {
    Connection* connection = find(message);
    return connection ? connection->socket : nullptr;
}

void ConnectionWatch::on_request_read(SoupServer*, SoupServerMessage* message, gpointer self) {
    // A request arrived: the connection is busy until its answer is sent.
    if (Connection* connection = static_cast<ConnectionWatch*>(self)->find(message)) {
        unwatch(*connection);
        connection->state = Connection::State::Busy;
        connection->since = g_get_monotonic_time();
    }
}

void ConnectionWatch::on_request_done(SoupServer*, SoupServerMessage* message, gpointer self) {
    auto* owner = static_cast<ConnectionWatch*>(self);
    Connection* connection = owner->find(message);
    if (!connection) return;
    if (g_socket_is_closed(connection->socket))
        owner->forget(*connection);
    else
        owner->watch(*connection);
}

void ConnectionWatch::watch(Connection& connection) {
    unwatch(connection);
    told_full_ = false;
    connection.state = Connection::State::Idle;
    connection.since = g_get_monotonic_time();
    connection.received_when_idle.reset();
    connection.readable =
        g_socket_create_source(connection.socket, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
    // Left in the loop's poll set while it runs: taking it out and back
    // around each call wakes the loop twice for nothing.
    g_source_set_can_recurse(connection.readable, TRUE);
    g_source_set_callback(connection.readable, G_SOURCE_FUNC(&ConnectionWatch::on_socket_ready), &connection, nullptr);
    g_source_attach(connection.readable, context_);
}

void ConnectionWatch::expect_header(Connection& connection) {
    // libsoup reads the request from here on; this side only keeps time.
    unwatch(connection);
    connection.state = Connection::State::Header;
    connection.since = g_get_monotonic_time();
}

void ConnectionWatch::unwatch(Connection& connection) { destroy_source(connection.readable); }

void ConnectionWatch::forget(Connection& connection) {
    connections_.erase(connection.remote);
    open_.store(connections_.size(), std::memory_order_relaxed);
}

void ConnectionWatch::close(Connection& connection) {
    GSocket* socket = connection.socket;
    if (!g_socket_is_closed(socket)) {
        g_socket_shutdown(socket, TRUE, TRUE, nullptr);
        g_socket_close(socket, nullptr);
    }
    forget(connection);
}

gboolean ConnectionWatch::on_socket_ready(GSocket* socket, GIOCondition, gpointer data) {
    auto& connection = *static_cast<Connection*>(data);
    if (g_socket_is_closed(socket)) {
        // libsoup closed it itself; the descriptor may be another's by now.
        connection.owner->forget(connection);
        return G_SOURCE_REMOVE;
    }
    char byte = 0;
    ssize_t n = ::recv(g_socket_get_fd(socket), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
        connection.owner->expect_header(connection);
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        connections_log.debug("Closing a connection the client closed");
        connection.owner->close(connection);
    }
    // Whatever dropped the source above, its return value no longer counts.
    return G_SOURCE_CONTINUE;
}

}  // namespace quenzo::www
