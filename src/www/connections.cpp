#include "www/connections.h"

#include <libsoup/soup.h>
#include <sys/socket.h>

#include <cerrno>

#include "base/log.h"

namespace quenzo::www {

namespace {
const Logger log("quenzo.www");
}  // namespace

struct ConnectionWatch::Idle {
    ConnectionWatch* owner;
    GSocket* socket;  // a reference of its own
    GSource* readable = nullptr;
    GSource* timer = nullptr;
};

void ConnectionWatch::IdleDeleter::operator()(Idle* idle) const noexcept {
    for (GSource* source : {idle->readable, idle->timer}) {
        if (!source) continue;
        g_source_destroy(source);
        g_source_unref(source);
    }
    g_object_unref(idle->socket);
    delete idle;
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

void ConnectionWatch::on_request_read(SoupServer*, SoupServerMessage* message, gpointer self) {
    // A request arrived: the connection is busy until its answer is sent.
    if (GSocket* socket = soup_server_message_get_socket(message))
        static_cast<ConnectionWatch*>(self)->forget(socket);
}

void ConnectionWatch::on_request_done(SoupServer*, SoupServerMessage* message, gpointer self) {
    GSocket* socket = soup_server_message_get_socket(message);
    if (socket && !g_socket_is_closed(socket)) static_cast<ConnectionWatch*>(self)->watch(socket);
}

void ConnectionWatch::watch(GSocket* socket) {
    IdlePtr idle(new Idle{this, G_SOCKET(g_object_ref(socket))});
    idle->readable = g_socket_create_source(socket, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
    g_source_set_callback(idle->readable, G_SOURCE_FUNC(&ConnectionWatch::on_socket_ready), this, nullptr);
    g_source_attach(idle->readable, context_);
    if (idle_timeout_seconds_ > 0) {
        idle->timer = g_timeout_source_new_seconds(static_cast<guint>(idle_timeout_seconds_));
        g_source_set_callback(idle->timer, &ConnectionWatch::on_timeout, idle.get(), nullptr);
        g_source_attach(idle->timer, context_);
    }
    idle_[socket] = std::move(idle);
}

void ConnectionWatch::forget(GSocket* socket) { idle_.erase(socket); }

void ConnectionWatch::close(GSocket* socket) {
    // Taken out first: closing may run libsoup's own handlers.
    auto found = idle_.find(socket);
    if (found == idle_.end()) return;
    IdlePtr idle = std::move(found->second);
    idle_.erase(found);
    if (!g_socket_is_closed(socket)) {
        g_socket_shutdown(socket, TRUE, TRUE, nullptr);
        g_socket_close(socket, nullptr);
    }
}

gboolean ConnectionWatch::on_socket_ready(GSocket* socket, GIOCondition, gpointer self) {
    auto* watch = static_cast<ConnectionWatch*>(self);
    if (g_socket_is_closed(socket)) {
        // libsoup closed it itself; the descriptor may be another's by now.
        watch->forget(socket);
        return G_SOURCE_REMOVE;
    }
    char byte = 0;
    ssize_t n = ::recv(g_socket_get_fd(socket), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
        // The next request is arriving; libsoup reads it.
        watch->forget(socket);
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        log.debug("Closing a connection the client closed");
        watch->close(socket);
    }
    // The source is destroyed with its entry when one of the above dropped it.
    return G_SOURCE_CONTINUE;
}

gboolean ConnectionWatch::on_timeout(gpointer data) {
    auto* idle = static_cast<Idle*>(data);
    log.debug("Closing a connection idle for %i seconds", idle->owner->idle_timeout_seconds_);
    idle->owner->close(idle->socket);
    return G_SOURCE_CONTINUE;
}

}  // namespace quenzo::www
