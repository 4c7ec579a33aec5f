#pragma once
// The listening sockets of the web server. libsoup's own listen calls keep
// the socket layer's small default backlog (10), so a burst of new
// connections, as a browser or a load test opens them, gets refused or
// times out; these sockets take the system's usual backlog instead.

typedef struct _SoupServer SoupServer;

namespace quenzo::www {

// Makes `server` listen on `port` (0: a free port the system picks) on every
// interface when `is_public`, else on the loopback addresses; IPv4 always,
// IPv6 where the system has it. Returns the port listened on.
// WWWServerError with the system's message when the port cannot be bound.
// Call with the context that serves the requests as thread-default.
int listen_on(SoupServer* server, int port, bool is_public);

}  // namespace quenzo::www
