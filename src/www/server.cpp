#include "www/server.h"

#include <libsoup/soup.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <thread>
#include <unordered_map>

#include "base/glib_ptr.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/workers.h"
#include "parse/encode.h"
#include "www/connections.h"
#include "www/early_answer.h"
#include "www/file_body.h"
#include "www/listener.h"

namespace quenzo {

namespace {

const Logger server_log("quenzo.www");

// The reason phrase of a status line "404 Not Found".
std::string reason_of(const std::string& status) {
    auto blank = status.find(' ');
    return blank == std::string::npos ? std::string() : status.substr(blank + 1);
}

// Request bodies up to this size are read (and dropped), as HTTP has it;
// a larger one is not read at all.
constexpr goffset MAX_READ_BODY = 64 * 1024;

bool announces_large_body(SoupMessageHeaders* headers) {
    switch (soup_message_headers_get_encoding(headers)) {
    case SOUP_ENCODING_NONE:
        return false;
    case SOUP_ENCODING_CONTENT_LENGTH:
        return soup_message_headers_get_content_length(headers) > MAX_READ_BODY;
    default:
        return true;  // chunked: no telling how much comes
    }
}

// A request names one host: of two, a check could read one and the page
// be served for the other. libsoup keeps every copy of a header and joins
// them with commas when asked for the list, and no host name holds one.
bool names_one_host(SoupMessageHeaders* headers) {
    const char* hosts = soup_message_headers_get_list(headers, "Host");
    return !hosts || !std::strchr(hosts, ',');
}

}  // namespace

const SignalTable& WWWServer::class_signal_table() {
    static const SignalTable table("WWWServer", {SignalSpec::of<ServedRequest>("request-served")},
                                   {&SignalEmitter::class_signal_table()});
    return table;
}

// One main context that serves requests: libsoup's server there and the
// watch over its connections. A threaded lane runs a context of its own on
// a thread of its own, where its server is made, run and dropped.
class WWWServer::Lane {
public:
    // Serves on `context` (null: the global default context), which the
    // server's owner runs; or, when `threaded`, on a thread of its own.
    // WWWServerError when libsoup does not take the listener's sockets.
    Lane(WWWServer& owner, GMainContext* context, bool threaded, const www::ConnectionWatch::Limits& limits,
         const www::Listener& listener)
        : owner_(owner), context_(context), own_context_(nullptr, &g_main_context_unref), loop_(nullptr, &g_main_loop_unref) {
        if (!threaded) {
            open(limits, listener);
            return;
        }
        own_context_.reset(g_main_context_new());
        context_ = own_context_.get();
        loop_.reset(g_main_loop_new(context_, FALSE));
        std::promise<void> opened;
        std::future<void> open_result = opened.get_future();
        thread_ = std::thread([this, &opened, &limits, &listener] { run(opened, limits, listener); });
        try {
            open_result.get();
        } catch (...) {
            thread_.join();
            throw;
        }
    }

    ~Lane() {
        if (!thread_.joinable()) {
            close();
            return;
        }
        // Quit from inside the loop: a quit before the loop runs would be lost.
        owner_.outbox_->hand_back(context_, alive_, [loop = loop_.get()] { g_main_loop_quit(loop); });
        thread_.join();
    }

    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    // Once a request's header is read, before its body: answered by the
    // owner on this lane's context.
    static void on_request_header(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                                  gpointer lane) {
        auto* self = static_cast<Lane*>(lane);
        self->owner_.handle_header(message, path, self->connections_->socket_of(message),
                                   self->context_ ? self->context_ : g_main_context_default());
    }

    static void on_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer lane) {
        auto* self = static_cast<Lane*>(lane);
        self->owner_.handle(message, path, self->waiting_);
    }

    // A new connection, from the listener; the socket is lent for the call.
    void take(GSocket* socket) {
        if (!thread_.joinable()) {
            accept(socket);
            return;
        }
        // A lane that goes first drops the socket unaccepted, which closes it.
        owner_.outbox_->hand_back(context_, alive_,
                                  [this, socket = GObjectPtr<GSocket>::ref(socket)] { accept(socket.get()); });
    }

    std::size_t open_connections() const { return connections_ ? connections_->size() : 0; }

private:
    void run(std::promise<void>& opened, const www::ConnectionWatch::Limits& limits, const www::Listener& listener) {
        g_main_context_push_thread_default(context_);
        try {
            open(limits, listener);
        } catch (...) {
            g_main_context_pop_thread_default(context_);
            opened.set_exception(std::current_exception());
            return;
        }
        opened.set_value();
        g_main_loop_run(loop_.get());
        close();
        g_main_context_pop_thread_default(context_);
    }

    void open(const www::ConnectionWatch::Limits& limits, const www::Listener& listener) {
        server_ = GObjectPtr<SoupServer>::adopt(soup_server_new(nullptr, nullptr));
        soup_server_add_early_handler(server_.get(), nullptr, &Lane::on_request_header, this, nullptr);
        waiting_ = std::make_shared<Waiting>(owner_);
        soup_server_add_handler(server_.get(), nullptr, &Lane::on_request, this, nullptr);
        connections_ = std::make_unique<www::ConnectionWatch>(server_.get(), context_, limits);
        g_main_context_push_thread_default(owner_.unwatched_context_.get());
        GError* raw = nullptr;
        bool shared = listener.share_with(server_.get(), &raw);
        g_main_context_pop_thread_default(owner_.unwatched_context_.get());
        GErrorPtr error(raw);
        if (!shared) {
            close();
            throw WWWServerError(
                format("Could not serve on port %i: %s", listener.port(), error ? error->message : "unknown error"));
        }
    }

    void close() {
        if (!server_) return;
        // Here, on the lane's thread, with the messages they hold: answers
        // that come later find them gone.
        waiting_.reset();
        connections_.reset();
        soup_server_remove_handler(server_.get(), nullptr);
        soup_server_disconnect(server_.get());
        server_ = {};
    }

    // Hands the connection to libsoup, on the lane's context.
    void accept(GSocket* socket) {
        auto connection = GObjectPtr<GSocketConnection>::adopt(g_socket_connection_factory_create_connection(socket));
        auto local = GObjectPtr<GSocketAddress>::adopt(g_socket_get_local_address(socket, nullptr));
        auto remote = GObjectPtr<GSocketAddress>::adopt(g_socket_get_remote_address(socket, nullptr));
        if (!remote || !server_) {
            g_socket_close(socket, nullptr);  // gone already
            return;
        }
        connections_->add(connection.get(), remote.get());
        // libsoup watches a connection on the thread-default context of the
        // moment it takes it.
        if (context_) g_main_context_push_thread_default(context_);
        GError* raw = nullptr;
        bool taken =
            soup_server_accept_iostream(server_.get(), G_IO_STREAM(connection.get()), local.get(), remote.get(), &raw);
        if (context_) g_main_context_pop_thread_default(context_);
        GErrorPtr error(raw);
        if (!taken) server_log.debug("Could not take a connection: %s", error ? error->message : "unknown error");
    }

    WWWServer& owner_;
    GMainContext* context_;
    std::unique_ptr<GMainContext, decltype(&g_main_context_unref)> own_context_;
    std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop_;
    GObjectPtr<SoupServer> server_;
    std::unique_ptr<www::ConnectionWatch> connections_;
    std::shared_ptr<Waiting> waiting_;
    std::thread thread_;
    // Calls handed to the lane's thread that come after it went are dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

WWWServer::WWWServer(Handler handler, int port, bool is_public, GMainContext* context)
    : handler_(std::move(handler)),
      port_(port),
      is_public_(is_public),
      context_(context ? g_main_context_ref(context) : nullptr, &g_main_context_unref),
      unwatched_context_(g_main_context_new(), &g_main_context_unref),
      outbox_(std::make_shared<ContextOutbox>()) {}

WWWServer::~WWWServer() { stop(); }

unsigned WWWServer::default_serving_threads() { return std::clamp(std::thread::hardware_concurrency() / 2, 1u, 3u); }

void WWWServer::start() {
    if (serving()) return;
    // Null: the global default context.
    serving_context_ = context_ ? context_.get() : g_main_context_get_thread_default();
    www::ConnectionWatch::Limits limits{idle_timeout_seconds_, header_timeout_seconds_,
                                        max_connections_ ? max_connections_ : www::ConnectionWatch::default_max_connections()};
    listener_ = std::make_unique<www::Listener>(port_, is_public_, serving_context_, [this](GSocket* socket) {
        if (lanes_.empty()) return;  // still starting
        lanes_[next_lane_++ % lanes_.size()]->take(socket);
    });
    lanes_threaded_ = serving_threads_ > 0;
    if (lanes_threaded_) make_glib_state_before_lanes();
    try {
        if (!lanes_threaded_) {
            lanes_.push_back(std::make_unique<Lane>(*this, serving_context_, false, limits, *listener_));
        } else {
            // Connections go to the lanes in turn: each keeps its share.
            limits.max_connections = std::max<std::size_t>(1, limits.max_connections / serving_threads_);
            for (unsigned i = 0; i < serving_threads_; ++i)
                lanes_.push_back(std::make_unique<Lane>(*this, nullptr, true, limits, *listener_));
        }
    } catch (...) {
        lanes_.clear();
        listener_.reset();
        throw;
    }
    port_ = listener_->port();
}

// GLib makes a class, its signals and the names they use, and the lock of
// its error domains, on their first use, under locks of its own that
// ThreadSanitizer does not see (GLib is not built with it): made by the
// first request of one lane while another looks them up, they count as
// races there. Made here, before the lanes' threads, every lane sees them
// made.
void WWWServer::make_glib_state_before_lanes() {
    for (GType type : {SOUP_TYPE_SERVER, SOUP_TYPE_SERVER_MESSAGE, SOUP_TYPE_MESSAGE_BODY, G_TYPE_SOCKET_CONNECTION,
                       G_TYPE_TCP_CONNECTION, G_TYPE_INET_SOCKET_ADDRESS, G_TYPE_SOCKET, G_TYPE_IO_STREAM,
                       G_TYPE_FILTER_INPUT_STREAM, G_TYPE_FILTER_OUTPUT_STREAM, G_TYPE_TLS_CONNECTION})
        if (G_TYPE_IS_CLASSED(type)) g_type_class_unref(g_type_class_ref(type));
    g_error_free(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK, ""));
    // What libsoup makes for a connection and a request: one request on a
    // socket pair, answered by libsoup alone (no handler: 404) in a context
    // of this call's own, and dropped.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    auto context = std::unique_ptr<GMainContext, decltype(&g_main_context_unref)>(g_main_context_new(),
                                                                                  &g_main_context_unref);
    g_main_context_push_thread_default(context.get());
    {
        auto server = GObjectPtr<SoupServer>::adopt(soup_server_new(nullptr, nullptr));
        auto socket = GObjectPtr<GSocket>::adopt(g_socket_new_from_fd(ends[0], nullptr));
        if (socket) {
            auto connection =
                GObjectPtr<GSocketConnection>::adopt(g_socket_connection_factory_create_connection(socket.get()));
            auto address = GObjectPtr<GSocketAddress>::adopt(g_socket_get_local_address(socket.get(), nullptr));
            const char request[] = "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n";
            (void)!::write(ends[1], request, sizeof request - 1);
            if (address && soup_server_accept_iostream(server.get(), G_IO_STREAM(connection.get()), address.get(),
                                                       address.get(), nullptr)) {
                for (int turn = 0; turn < 100 && g_main_context_iteration(context.get(), FALSE); ++turn) {
                }
            }
        } else {
            ::close(ends[0]);
        }
        soup_server_disconnect(server.get());
    }
    ::close(ends[1]);
    while (g_main_context_iteration(context.get(), FALSE)) {
    }
    g_main_context_pop_thread_default(context.get());
}

void WWWServer::stop() {
    if (!serving()) return;
    listener_.reset();
    lanes_.clear();
}

void WWWServer::set_serving_threads(unsigned count) { serving_threads_ = count; }

void WWWServer::set_idle_timeout(int seconds) { idle_timeout_seconds_ = seconds; }

void WWWServer::set_header_timeout(int seconds) { header_timeout_seconds_ = seconds; }

void WWWServer::set_max_connections(std::size_t count) { max_connections_ = count; }

std::size_t WWWServer::open_connections() const {
    std::size_t open = 0;
    for (const auto& lane : lanes_) open += lane->open_connections();
    return open;
}

std::string WWWServer::host_name() const { return is_public_ ? std::string(g_get_host_name()) : "localhost"; }

std::string WWWServer::emitter_description() const {
    return format("<WWWServer: %s port %i>", host_name(), port_);
}

void WWWServer::handle_header(SoupServerMessage* message, const char* path, GSocket* socket, GMainContext* context) {
    soup_message_body_set_accumulate(soup_server_message_get_request_body(message), FALSE);
    if (!announces_large_body(soup_server_message_get_request_headers(message))) return;
    WWWRequest request = request_of(message, path);
    ServedRequest served = served_of(message, request);
    WWWResponse response;
    if (request.method == "GET" || request.method == "HEAD") {
        response = plain_error_response(SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE);
    } else {
        // Refused, or authentication asked for: nothing that reads a body.
        response = handler_answer(message, request);
        if (response.deferred || response.file) {
            server_log.error("Unexpected error: an answer made later or from a file to a %s request with a body",
                             request.method);
            response = plain_error_response(SOUP_STATUS_INTERNAL_SERVER_ERROR);
        }
    }
    served.status = response.status_code();
    auto connection = GObjectPtr<GIOStream>::adopt(soup_server_message_steal_connection(message));
    www::send_and_close(std::move(connection), GObjectPtr<GSocket>::ref(socket),
                        www::closing_answer_text(served.status, reason_of(response.status), response.headers,
                                                 response.text(), request.method == "HEAD"),
                        context);
    announce_answered(request, std::move(served));
}

WWWRequest WWWServer::request_of(SoupServerMessage* message, const char* path) {
    WWWRequest request;
    request.method = soup_server_message_get_method(message);
    request.path = path ? path : "/";
    SoupMessageHeaders* request_headers = soup_server_message_get_request_headers(message);
    const char* authorization = soup_message_headers_get_one(request_headers, "Authorization");
    if (authorization) request.authorization = authorization;
    if (const char* host = soup_message_headers_get_one(request_headers, "Host")) request.host = host;
    return request;
}

ServedRequest WWWServer::served_of(SoupServerMessage* message, const WWWRequest& request) {
    const char* remote = soup_server_message_get_remote_host(message);
    return ServedRequest{request.method, request.path, 0, remote ? remote : ""};
}

WWWResponse WWWServer::handler_answer(SoupServerMessage* message, const WWWRequest& request) {
    if (!names_one_host(soup_server_message_get_request_headers(message)))
        return plain_error_response(SOUP_STATUS_BAD_REQUEST);
    try {
        return handler_(request);
    } catch (const std::exception& error) {
        // The handler answers its own failures; this is a fault in it.
        server_log.error("Unexpected error: %s", error.what());
        return plain_error_response(SOUP_STATUS_INTERNAL_SERVER_ERROR);
    }
}

WWWResponse WWWServer::plain_error_response(guint code) {
    WWWResponse response;
    response.status = format("%i %s", static_cast<int>(code), soup_status_get_phrase(code));
    response.headers.emplace_back("Content-Type", "text/plain");
    response.body = soup_status_get_phrase(code);
    return response;
}

// The requests of one lane whose answers come later, each paused until its
// answer is handed over or its client goes. Made, used and freed on the
// lane's thread only: the function that answers names its request by
// number, so that no copy of that function, wherever it goes and whoever
// drops it last, holds the request, its message or the handler connected
// to that.
class WWWServer::Waiting {
public:
    explicit Waiting(WWWServer& server) : server_(server) {}
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

    // Pauses the message; its answer comes with the number returned.
    std::uint64_t add(SoupServerMessage* message, WWWRequest request, ServedRequest served) {
        const std::uint64_t number = ++last_number_;
        auto waiting = std::make_unique<Request>(*this, number, message, std::move(request), std::move(served));
        requests_.emplace(number, std::move(waiting));
        soup_server_message_pause(message);
        return number;
    }

    // Sends the answer, unless the client went first.
    void answer(std::uint64_t number, WWWResponse response) {
        auto found = requests_.find(number);
        if (found == requests_.end()) return;
        const std::unique_ptr<Request> waiting = std::move(found->second);
        requests_.erase(found);
        SoupServerMessage* message = waiting->message.get();
        server_.answer(message, waiting->request, std::move(waiting->served), std::move(response));
        soup_server_message_unpause(message);
    }

private:
    struct Request {
        Request(Waiting& owner, std::uint64_t number, SoupServerMessage* message, WWWRequest request,
                ServedRequest served)
            : owner(owner), number(number), message(GObjectPtr<SoupServerMessage>::ref(message)),
              request(std::move(request)), served(std::move(served)) {
            // A client that goes away first ends the message; the answer
            // then has nowhere to go.
            finished_handler = g_signal_connect(message, "finished", G_CALLBACK(&Request::on_finished), this);
        }
        ~Request() { g_signal_handler_disconnect(message.get(), finished_handler); }
        Request(const Request&) = delete;
        Request& operator=(const Request&) = delete;

        static void on_finished(SoupServerMessage*, gpointer self) {
            auto* request = static_cast<Request*>(self);
            request->owner.requests_.erase(request->number);
        }

        Waiting& owner;
        std::uint64_t number;
        GObjectPtr<SoupServerMessage> message;
        WWWRequest request;
        ServedRequest served;
        gulong finished_handler = 0;
    };

    WWWServer& server_;
    std::uint64_t last_number_ = 0;
    std::unordered_map<std::uint64_t, std::unique_ptr<Request>> requests_;
};

void WWWServer::handle(SoupServerMessage* message, const char* path, const std::shared_ptr<Waiting>& waiting) {
    WWWRequest request = request_of(message, path);
    ServedRequest served = served_of(message, request);
    WWWResponse response = handler_answer(message, request);
    if (response.deferred) {
        answer_later(message, std::move(request), std::move(served), std::move(response.deferred), waiting);
        return;
    }
    answer(message, request, std::move(served), std::move(response));
}

void WWWServer::answer_later(SoupServerMessage* message, WWWRequest request, ServedRequest served,
                             std::function<void(WWWResponse::Answer)> deferred,
                             const std::shared_ptr<Waiting>& waiting) {
    const std::uint64_t number = waiting->add(message, std::move(request), std::move(served));
    deferred([waiting = std::weak_ptr<Waiting>(waiting), number,
              serving = std::this_thread::get_id()](WWWResponse response) {
        // Only the lane's thread may look for the request, and it alone
        // lets go of what waits there.
        if (std::this_thread::get_id() != serving) {
            server_log.error("Unexpected error: an answer handed over on another thread than its request's");
            return;
        }
        if (const auto lane = waiting.lock()) lane->answer(number, std::move(response));
    });
}

void WWWServer::answer(SoupServerMessage* message, const WWWRequest& request, ServedRequest served,
                       WWWResponse response) {
    bool head = request.method == "HEAD";
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    if (response.file && !www::set_file_body(message, *response.file, head)) {
        response = plain_error_response(SOUP_STATUS_NOT_FOUND);
    }
    served.status = response.status_code();
    soup_server_message_set_status(message, static_cast<guint>(served.status), reason_of(response.status).c_str());
    for (const auto& [name, value] : response.headers) {
        // libsoup counts the body itself; a second Content-Length would be
        // a broken answer.
        if (g_ascii_strcasecmp(name.c_str(), "Content-Length") == 0) continue;
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    if (!response.file) {
        SoupMessageBody* body = soup_server_message_get_response_body(message);
        // libsoup takes no empty chunk.
        if (response.text().empty()) {
            soup_message_body_complete(body);
            announce_answered(request, std::move(served));
            return;
        }
        // Handed over, not copied: a page is sent as it was rendered, a
        // kept one shared with the other answers that send it.
        using SharedText = std::shared_ptr<const std::string>;
        auto text = std::make_unique<SharedText>(response.shared_body ? std::move(response.shared_body)
                                                                       : std::make_shared<const std::string>(std::move(response.body)));
        GBytes* bytes = g_bytes_new_with_free_func((*text)->data(), (*text)->size(),
                                                   [](gpointer data) { std::unique_ptr<SharedText>(static_cast<SharedText*>(data)); },
                                                   text.get());
        text.release();
        soup_message_body_append_bytes(body, bytes);
        g_bytes_unref(bytes);
        soup_message_body_complete(body);
    }
    announce_answered(request, std::move(served));
}

void WWWServer::announce_answered(const WWWRequest& request, ServedRequest served) {
    if (log_enabled(LogLevel::Debug))
        server_log.debug("%s \"%s %s\" %i", served.remote_host, request.method, escape_string(request.path), served.status);
    announce(std::move(served));
}

void WWWServer::announce(ServedRequest served) {
    if (!lanes_threaded_) {
        emit("request-served", served);
        return;
    }
    outbox_->hand_back(serving_context_, alive_, [this, served = std::move(served)] { emit("request-served", served); });
}

}  // namespace quenzo
