#pragma once
// The HTTP server of the web interface, on libsoup. It runs on a GLib main
// context: every request is handled on that context's thread, one after
// the other, while libsoup keeps many connections open at once; files are
// streamed from disk in chunks as the client takes them, so a slow client
// never holds up the loop. New connections are accepted by the server's
// own listener and kept-alive connections are watched while idle
// (www/listener.h, www/connections.h), so that many clients at once are
// served fairly and closed connections free their descriptors.
//
// Signal "request-served" (const ServedRequest&): after each answer was
// decided, before its body is sent.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include <glib.h>

#include "base/error.h"
#include "base/glib_ptr.h"
#include "signals/signals.h"
#include "www/http.h"

typedef struct _GSocket GSocket;
typedef struct _SoupServer SoupServer;
typedef struct _SoupServerMessage SoupServerMessage;

namespace quenzo {

namespace www {
class ConnectionWatch;
class Listener;
}

// The server could not listen (the port is taken, or not ours to use).
QUENZO_DECLARE_ERROR(WWWServerError, Error, "");

struct ServedRequest {
    std::string method;
    std::string path;
    int status = 0;
    // The client's address.
    std::string remote_host;
};

class WWWServer : public SignalEmitter {
    QUENZO_SIGNALS(WWWServer)
public:
    using Handler = std::function<WWWResponse(const WWWRequest&)>;

    // `port` 0 picks a free port when started. Loopback only unless
    // `is_public`. `context`: where the requests are served; null for the
    // thread-default context at start().
    WWWServer(Handler handler, int port, bool is_public, GMainContext* context = nullptr);
    ~WWWServer() override;
    WWWServer(const WWWServer&) = delete;
    WWWServer& operator=(const WWWServer&) = delete;

    // Listens (again after stop()); WWWServerError with the system's message
    // when the port cannot be bound. Nothing happens while serving.
    void start();
    // Stops listening and closes the open connections.
    void stop();
    bool serving() const { return static_cast<bool>(server_); }

    // Seconds a kept-alive connection may stay silent before the server
    // closes it; takes effect at the next start(). Default 15.
    void set_idle_timeout(int seconds);
    // Seconds a request's header may take from its first byte to its end
    // before the server closes the connection; at the next start().
    // Default 10.
    void set_header_timeout(int seconds);
    // Connections kept open at most; 0 (the default) for what the
    // process's descriptor limit leaves. At the next start().
    void set_max_connections(std::size_t count);
    std::size_t open_connections() const;

    // "localhost", or the machine's name for a public server.
    std::string host_name() const;
    // The port listened on (the one picked when 0 was asked for).
    int port() const { return port_; }
    bool is_public() const { return is_public_; }

    std::string emitter_description() const override;

private:
    static void on_request(SoupServer* server, SoupServerMessage* message, const char* path, GHashTable* query,
                           gpointer self);
    void handle(SoupServerMessage* message, const char* path);
    // Pauses the message until `deferred` hands over the answer.
    struct Pending;
    void answer_later(SoupServerMessage* message, WWWRequest request, ServedRequest served,
                      std::function<void(WWWResponse::Answer)> deferred);
    void answer(SoupServerMessage* message, const WWWRequest& request, ServedRequest served, WWWResponse response);
    // Hands a new connection to libsoup.
    void accept(GSocket* socket);

    Handler handler_;
    int port_;
    bool is_public_;
    std::unique_ptr<GMainContext, decltype(&g_main_context_unref)> context_;
    int idle_timeout_seconds_ = 15;
    int header_timeout_seconds_ = 10;
    std::size_t max_connections_ = 0;
    GMainContext* serving_context_ = nullptr;
    std::unique_ptr<www::ConnectionWatch> connections_;
    std::unique_ptr<www::Listener> listener_;
    GObjectPtr<SoupServer> server_;
    // Answers that come after the server went are dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quenzo
