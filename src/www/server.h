#pragma once
// The HTTP server of the web interface, on libsoup. It runs on a GLib main
// context: every request is handled on that context's thread, one after
// the other, while libsoup keeps many connections open at once. Or, when
// asked, on several threads of its own, each running a context of its own,
// new connections handed to them in turn: requests of different
// connections are then handled side by side. Files are streamed from disk
// in chunks as the client takes them, so a slow client never holds up the
// loop. New connections are accepted by the server's own listener and
// kept-alive connections are watched while idle (www/listener.h,
// www/connections.h), so that many clients at once are served fairly and
// closed connections free their descriptors.
//
// The body of a request is never used: it is not kept while it arrives.
// A request that announces a body beyond a small size is answered as soon
// as its header is read, before any of the body comes, and its connection
// is closed after the answer: GET and HEAD with "413", any other method
// with the handler's answer (a method refused, or authentication asked
// for), so that large uploads cost the server neither memory nor time.
//
// Signal "request-served" (const ServedRequest&): after each answer was
// decided, before its body is sent; emitted on the server's context also
// when requests are served on threads of its own, and then a moment later.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glib.h>

#include "base/error.h"
#include "signals/signals.h"
#include "www/http.h"

typedef struct _GSocket GSocket;
typedef struct _SoupServer SoupServer;
typedef struct _SoupServerMessage SoupServerMessage;

namespace quenzo {

class ContextOutbox;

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
    bool serving() const { return !lanes_.empty(); }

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
    // Serves requests on `count` threads of its own from the next start();
    // 0 (the default) on the server's context. The handler is then called
    // on those threads, several at once, and must allow that.
    void set_serving_threads(unsigned count);
    // A thread for every two processors, at least 1 and at most 3: the
    // pages themselves render elsewhere (on as many as 4 threads), and
    // beyond that the threads cost each other more than they serve.
    static unsigned default_serving_threads();

    // "localhost", or the machine's name for a public server.
    std::string host_name() const;
    // The port listened on (the one picked when 0 was asked for).
    int port() const { return port_; }
    bool is_public() const { return is_public_; }

    std::string emitter_description() const override;

private:
    static void make_glib_state_before_lanes();
    class Lane;
    // The requests of one lane whose answers come later.
    class Waiting;
    // Once a request's header is read, before its body, on the context
    // that serves its connection: a large body is answered now. `socket`:
    // the connection's, when known.
    void handle_header(SoupServerMessage* message, const char* path, GSocket* socket, GMainContext* context);
    // On the lane whose requests wait in `waiting`.
    void handle(SoupServerMessage* message, const char* path, const std::shared_ptr<Waiting>& waiting);
    static WWWRequest request_of(SoupServerMessage* message, const char* path);
    static ServedRequest served_of(SoupServerMessage* message, const WWWRequest& request);
    // The handler's answer, or 500 for a fault in it; 400 for a request
    // that names more than one host.
    WWWResponse handler_answer(SoupServerMessage* message, const WWWRequest& request);
    static WWWResponse plain_error_response(guint code);
    // Pauses the message until `deferred` hands over the answer.
    void answer_later(SoupServerMessage* message, WWWRequest request, ServedRequest served,
                      std::function<void(WWWResponse::Answer)> deferred, const std::shared_ptr<Waiting>& waiting);
    void answer(SoupServerMessage* message, const WWWRequest& request, ServedRequest served, WWWResponse response);
    // Logs the answer and announces it.
    void announce_answered(const WWWRequest& request, ServedRequest served);
    // Emits "request-served" on the server's context.
    void announce(ServedRequest served);

    Handler handler_;
    int port_;
    bool is_public_;
    std::unique_ptr<GMainContext, decltype(&g_main_context_unref)> context_;
    int idle_timeout_seconds_ = 15;
    int header_timeout_seconds_ = 10;
    std::size_t max_connections_ = 0;
    unsigned serving_threads_ = 0;
    GMainContext* serving_context_ = nullptr;
    // Where libsoup watches the listening sockets it is lent: a context
    // nobody runs, so that only the listener accepts.
    std::unique_ptr<GMainContext, decltype(&g_main_context_unref)> unwatched_context_;
    std::unique_ptr<www::Listener> listener_;
    std::vector<std::unique_ptr<Lane>> lanes_;
    bool lanes_threaded_ = false;
    std::size_t next_lane_ = 0;
    std::shared_ptr<ContextOutbox> outbox_;
    // Answers that come after the server went are dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quenzo
