#include "www/listener.h"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>
#include <variant>

#include "base/glib_ptr.h"
#include "base/log.h"
#include "base/strings.h"
#include "www/server.h"

namespace quenzo::www {

namespace {

const Logger log("quenzo.www");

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

// A socket bound to `address` and `port`, listening, handed to libsoup.
// Returns the bound port, or the failure.
std::variant<int, Failure> listen_socket(SoupServer* server, GInetAddress* address, int port) {
    GError* raw = nullptr;
    GSocketFamily family = g_inet_address_get_family(address);
    auto socket = GObjectPtr<GSocket>::adopt(g_socket_new(family, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &raw));
    GErrorPtr error(raw);
    if (!socket) return failure(error);
    // An IPv6 socket that also took IPv4 would collide with the IPv4 one.
    if (family == G_SOCKET_FAMILY_IPV6) g_socket_set_option(socket.get(), IPPROTO_IPV6, IPV6_V6ONLY, 1, nullptr);
    g_socket_set_listen_backlog(socket.get(), SOMAXCONN);
    auto bind_address =
        GObjectPtr<GSocketAddress>::adopt(g_inet_socket_address_new(address, static_cast<guint16>(port)));
    bool ok = g_socket_bind(socket.get(), bind_address.get(), TRUE, &raw) && g_socket_listen(socket.get(), &raw) &&
              soup_server_listen_socket(server, socket.get(), SoupServerListenOptions(0), &raw);
    error.reset(raw);
    if (!ok) return failure(error);
    auto local = GObjectPtr<GSocketAddress>::adopt(g_socket_get_local_address(socket.get(), nullptr));
    if (!local) return port;
    return static_cast<int>(g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local.get())));
}

}  // namespace

int listen_on(SoupServer* server, int port, bool is_public) {
    auto any_or_loopback = [is_public](GSocketFamily family) {
        return GObjectPtr<GInetAddress>::adopt(is_public ? g_inet_address_new_any(family)
                                                         : g_inet_address_new_loopback(family));
    };
    auto ipv4 = listen_socket(server, any_or_loopback(G_SOCKET_FAMILY_IPV4).get(), port);
    if (auto* failure = std::get_if<Failure>(&ipv4))
        throw WWWServerError(format("Could not serve on port %i: %s", port, failure->message));
    int bound = std::get<int>(ipv4);
    // The same port on IPv6, so that "localhost" reaches the server either way.
    auto ipv6 = listen_socket(server, any_or_loopback(G_SOCKET_FAMILY_IPV6).get(), bound);
    if (auto* failure = std::get_if<Failure>(&ipv6)) {
        if (!failure->unsupported) {
            soup_server_disconnect(server);
            throw WWWServerError(format("Could not serve on port %i: %s", port, failure->message));
        }
        log.debug("No IPv6 listener: %s", failure->message);
    }
    return bound;
}

}  // namespace quenzo::www
