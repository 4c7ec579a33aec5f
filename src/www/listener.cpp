#include "www/listener.h"

#include <libsoup/soup.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>
#include <utility>
#include <variant>

#include "base/log.h"
#include "base/strings.h"
#include "www/server.h"

namespace quenzo::www {

namespace {

const Logger listener_log("quenzo.www");

// Out of descriptors: accepting waits this long, instead of spinning on a
// socket that stays ready.
constexpr guint kPauseWhenFullMs = 100;

// Before the requests of open connections on the same context: a new
// client does not wait behind them to be accepted.
constexpr int kAcceptPriority = G_PRIORITY_DEFAULT - 10;

struct Failure {
    std::string message;
    // Anything but a port taken by someone else: on a system without IPv6
    // (or without its loopback address) the IPv4 socket serves alone.
    bool unsupported = false;
};

Failure failure(const GErrorPtr& error) {
    if (!error) return Failure{"unknown error", false};
    return Failure{error->message, !g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_ADDRESS_IN_USE)};
}

// A socket bound to `address` and `port`, listening.
std::variant<GObjectPtr<GSocket>, Failure> listening_socket(GInetAddress* address, int port) {
    GError* raw = nullptr;
    GSocketFamily family = g_inet_address_get_family(address);
    auto socket = GObjectPtr<GSocket>::adopt(g_socket_new(family, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &raw));
    GErrorPtr error(raw);
    if (!socket) return failure(error);
    // An IPv6 socket that also took IPv4 would collide with the IPv4 one.
    if (family == G_SOCKET_FAMILY_IPV6) g_socket_set_option(socket.get(), IPPROTO_IPV6, IPV6_V6ONLY, 1, nullptr);
    g_socket_set_listen_backlog(socket.get(), SOMAXCONN);
    g_socket_set_blocking(socket.get(), FALSE);
    auto bind_address =
        GObjectPtr<GSocketAddress>::adopt(g_inet_socket_address_new(address, static_cast<guint16>(port)));
    bool ok = g_socket_bind(socket.get(), bind_address.get(), TRUE, &raw) && g_socket_listen(socket.get(), &raw);
    error.reset(raw);
    if (!ok) return failure(error);
    return socket;
}

int port_of(GSocket* socket) {
    auto local = GObjectPtr<GSocketAddress>::adopt(g_socket_get_local_address(socket, nullptr));
    return local ? static_cast<int>(g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local.get()))) : 0;
}

}  // namespace

struct Listener::Socket {
    GObjectPtr<GSocket> socket;
    GSource* source = nullptr;
};

Listener::Listener(int port, bool is_public, GMainContext* context, Accepted accepted)
    : context_(context ? context : g_main_context_get_thread_default()), accepted_(std::move(accepted)) {
    auto any_or_loopback = [is_public](GSocketFamily family) {
        return GObjectPtr<GInetAddress>::adopt(is_public ? g_inet_address_new_any(family)
                                                         : g_inet_address_new_loopback(family));
    };
    auto ipv4 = listening_socket(any_or_loopback(G_SOCKET_FAMILY_IPV4).get(), port);
    if (auto* failed = std::get_if<Failure>(&ipv4))
        throw WWWServerError(format("Could not serve on port %i: %s", port, failed->message));
    auto first = std::make_unique<Socket>();
    first->socket = std::get<GObjectPtr<GSocket>>(std::move(ipv4));
    port_ = port_of(first->socket.get());
    sockets_.push_back(std::move(first));
    // The same port on IPv6, so that "localhost" reaches the server either way.
    auto ipv6 = listening_socket(any_or_loopback(G_SOCKET_FAMILY_IPV6).get(), port_);
    if (auto* failed = std::get_if<Failure>(&ipv6)) {
        if (!failed->unsupported) {
            sockets_.clear();
            throw WWWServerError(format("Could not serve on port %i: %s", port, failed->message));
        }
        listener_log.debug("No IPv6 listener: %s", failed->message);
    } else {
        auto second = std::make_unique<Socket>();
        second->socket = std::get<GObjectPtr<GSocket>>(std::move(ipv6));
        sockets_.push_back(std::move(second));
    }
    watch_all();
}

Listener::~Listener() {
    unwatch_all();
    if (resume_source_) {
        g_source_destroy(resume_source_);
        g_source_unref(resume_source_);
    }
    for (auto& socket : sockets_) g_socket_close(socket->socket.get(), nullptr);
}

bool Listener::share_with(SoupServer* server, GError** error) const {
    for (const auto& socket : sockets_)
        if (!soup_server_listen_socket(server, socket->socket.get(), SoupServerListenOptions(0), error)) return false;
    return true;
}

void Listener::watch_all() {
    for (auto& socket : sockets_) {
        socket->source = g_socket_create_source(socket->socket.get(), G_IO_IN, nullptr);
        g_source_set_callback(socket->source, G_SOURCE_FUNC(&Listener::on_ready), this, nullptr);
        g_source_set_priority(socket->source, kAcceptPriority);
        g_source_attach(socket->source, context_);
    }
}

void Listener::unwatch_all() {
    for (auto& socket : sockets_) {
        if (!socket->source) continue;
        g_source_destroy(socket->source);
        g_source_unref(socket->source);
        socket->source = nullptr;
    }
}

gboolean Listener::on_ready(GSocket* listening, GIOCondition, gpointer self) {
    auto* listener = static_cast<Listener*>(self);
    // Everything waiting, not one per turn: the busy connections must not
    // hold the new ones back.
    for (;;) {
        GError* raw = nullptr;
        auto socket = GObjectPtr<GSocket>::adopt(g_socket_accept(listening, nullptr, &raw));
        GErrorPtr error(raw);
        if (socket) {
            listener->full_ = false;
            listener->accepted_(socket.get());
            continue;
        }
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) break;
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TOO_MANY_OPEN_FILES)) {
            if (!std::exchange(listener->full_, true)) listener_log.warning("Too many open files, new connections wait");
            listener->unwatch_all();
            listener->resume_source_ = g_timeout_source_new(kPauseWhenFullMs);
            g_source_set_callback(listener->resume_source_, &Listener::on_resume, listener, nullptr);
            g_source_attach(listener->resume_source_, listener->context_);
            // The source was destroyed above; its return value no longer counts.
            return G_SOURCE_REMOVE;
        }
        // A connection that went away before it was accepted, and the like.
        listener_log.debug("Could not accept a connection: %s", error ? error->message : "unknown error");
        break;
    }
    return G_SOURCE_CONTINUE;
}

gboolean Listener::on_resume(gpointer self) {
    auto* listener = static_cast<Listener*>(self);
    g_source_unref(listener->resume_source_);
    listener->resume_source_ = nullptr;
    listener->watch_all();
    return G_SOURCE_REMOVE;
}

}  // namespace quenzo::www
