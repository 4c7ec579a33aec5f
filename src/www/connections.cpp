#include "www/connections.h"

#include <libsoup/soup.h>
#include <sys/socket.h>

#include <cerrno>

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
    ConnectionWatch* owner;
    GSocketConnection* stream;  // a reference of its own
    GSocket* socket;            // the stream's
    GSocketAddress* remote;     // a reference of its own; the key
    GSource* readable = nullptr;
    GSource* timer = nullptr;
};

void ConnectionWatch::ConnectionDeleter::operator()(Connection* connection) const noexcept {
    unwatch(*connection);
    g_object_unref(connection->stream);
    g_object_unref(connection->remote);
    delete connection;
}

ConnectionWatch::ConnectionWatch(SoupServer* server, GMainContext* context, int idle_timeout_seconds)
    : server_(server), context_(context), idle_timeout_seconds_(idle_timeout_seconds) {
    handlers_[0] = g_signal_connect(server, "request-read", G_CALLBACK(&ConnectionWatch::on_request_read), this);
    handlers_[1] = g_signal_connect(server, "request-finished", G_CALLBACK(&ConnectionWatch::on_request_done), this);
    handlers_[2] = g_signal_connect(server, "request-aborted", G_CALLBACK(&ConnectionWatch::on_request_done), this);
}

ConnectionWatch::~ConnectionWatch() {
    for (gulong handler : handlers_) g_signal_handler_disconnect(server_, handler);
}

void ConnectionWatch::add(GSocketConnection* stream, GSocketAddress* remote) {
    ConnectionPtr connection(new Connection{this, G_SOCKET_CONNECTION(g_object_ref(stream)),
                                            g_socket_connection_get_socket(stream),
                                            G_SOCKET_ADDRESS(g_object_ref(remote))});
    watch(*connection);
    connections_[remote] = std::move(connection);
}

ConnectionWatch::Connection* ConnectionWatch::find(SoupServerMessage* message) {
    auto found = connections_.find(soup_server_message_get_remote_address(message));
    return found == connections_.end() ? nullptr : found->second.get();
}

void ConnectionWatch::on_request_read(SoupServer*, SoupServerMessage* message, gpointer self) {
    // A request arrived: the connection is busy until its answer is sent.
    if (Connection* connection = static_cast<ConnectionWatch*>(self)->find(message)) unwatch(*connection);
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
    connection.readable =
        g_socket_create_source(connection.socket, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
    g_source_set_callback(connection.readable, G_SOURCE_FUNC(&ConnectionWatch::on_socket_ready), &connection, nullptr);
    g_source_attach(connection.readable, context_);
    if (idle_timeout_seconds_ > 0) {
        connection.timer = g_timeout_source_new_seconds(static_cast<guint>(idle_timeout_seconds_));
        g_source_set_callback(connection.timer, &ConnectionWatch::on_timeout, &connection, nullptr);
        g_source_attach(connection.timer, context_);
    }
}

void ConnectionWatch::unwatch(Connection& connection) {
    destroy_source(connection.readable);
    destroy_source(connection.timer);
}

void ConnectionWatch::forget(Connection& connection) { connections_.erase(connection.remote); }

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
        // The next request is arriving; libsoup reads it.
        unwatch(connection);
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        connections_log.debug("Closing a connection the client closed");
        connection.owner->close(connection);
    }
    // Whatever dropped the source above, its return value no longer counts.
    return G_SOURCE_CONTINUE;
}

gboolean ConnectionWatch::on_timeout(gpointer data) {
    auto& connection = *static_cast<Connection*>(data);
    connections_log.debug("Closing a connection idle for %i seconds", connection.owner->idle_timeout_seconds_);
    connection.owner->close(connection);
    return G_SOURCE_REMOVE;
}

}  // namespace quenzo::www
