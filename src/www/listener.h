#pragma once
// The listening sockets of the web server, and the accepting of new
// connections, which it hands on. libsoup's own listener keeps the socket
// layer's small default backlog (10) and accepts one connection per turn of
// the main loop, so that under many clients at once (a browser opening
// several, a load test opening hundreds) new connections wait for seconds
// behind the busy ones. These sockets take the system's usual backlog and
// accept everything waiting at each turn.

#include <functional>
#include <memory>
#include <vector>

#include <gio/gio.h>

#include "base/glib_ptr.h"

typedef struct _SoupServer SoupServer;

namespace quenzo::www {

class Listener {
public:
    // Called with each new connection; the socket is lent for the call.
    using Accepted = std::function<void(GSocket* socket)>;

    // Listens on `port` (0: a free port the system picks) on every
    // interface when `is_public`, else on the loopback addresses; IPv4
    // always, IPv6 where the system has it. Connections are accepted on
    // `context` (null: the thread-default one at construction).
    // WWWServerError with the system's message when the port cannot be
    // bound.
    Listener(int port, bool is_public, GMainContext* context, Accepted accepted);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // The port listened on.
    int port() const { return port_; }

    // Registers the sockets with `server` as well: libsoup keeps connections
    // alive only while it has listeners of its own. libsoup watches them on
    // the thread-default context of the call: call it with one that nobody
    // runs, so that only this listener accepts. False, with `error` set,
    // when libsoup refused.
    bool share_with(SoupServer* server, GError** error) const;

private:
    struct Socket;
    static gboolean on_ready(GSocket* socket, GIOCondition, gpointer self);
    static gboolean on_resume(gpointer self);
    void watch_all();
    void unwatch_all();

    GMainContext* context_;
    Accepted accepted_;
    int port_ = 0;
    std::vector<std::unique_ptr<Socket>> sockets_;
    GSource* resume_source_ = nullptr;
    // Out of descriptors since the last accepted connection: said once.
    bool full_ = false;
};

}  // namespace quenzo::www
