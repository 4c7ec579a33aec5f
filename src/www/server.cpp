#include "www/server.h"

#include <libsoup/soup.h>

#include <exception>
#include <memory>

#include "base/log.h"
#include "base/strings.h"
#include "parse/encode.h"
#include "www/connections.h"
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

void set_plain_error(SoupServerMessage* message, guint code) {
    soup_server_message_set_status(message, code, nullptr);
    std::string text = soup_status_get_phrase(code);
    soup_server_message_set_response(message, "text/plain", SOUP_MEMORY_COPY, text.data(), text.size());
}

}  // namespace

const SignalTable& WWWServer::class_signal_table() {
    static const SignalTable table("WWWServer", {SignalSpec::of<ServedRequest>("request-served")},
                                   {&SignalEmitter::class_signal_table()});
    return table;
}

WWWServer::WWWServer(Handler handler, int port, bool is_public, GMainContext* context)
    : handler_(std::move(handler)),
      port_(port),
      is_public_(is_public),
      context_(context ? g_main_context_ref(context) : nullptr, &g_main_context_unref) {}

WWWServer::~WWWServer() { stop(); }

void WWWServer::start() {
    if (server_) return;
    auto server = GObjectPtr<SoupServer>::adopt(soup_server_new(nullptr, nullptr));
    soup_server_add_handler(server.get(), nullptr, &WWWServer::on_request, this, nullptr);
    // Null: the global default context.
    serving_context_ = context_ ? context_.get() : g_main_context_get_thread_default();
    auto connections = std::make_unique<www::ConnectionWatch>(
        server.get(), serving_context_,
        www::ConnectionWatch::Limits{idle_timeout_seconds_, header_timeout_seconds_, max_connections_});
    try {
        listener_ = std::make_unique<www::Listener>(port_, is_public_, serving_context_,
                                                    [this](GSocket* socket) { accept(socket); });
    } catch (const WWWServerError&) {
        soup_server_remove_handler(server.get(), nullptr);
        throw;
    }
    if (serving_context_) g_main_context_push_thread_default(serving_context_);
    GError* raw = nullptr;
    bool shared = listener_->share_with(server.get(), &raw);
    if (serving_context_) g_main_context_pop_thread_default(serving_context_);
    GErrorPtr error(raw);
    if (!shared) {
        listener_.reset();
        soup_server_remove_handler(server.get(), nullptr);
        throw WWWServerError(format("Could not serve on port %i: %s", port_, error ? error->message : "unknown error"));
    }
    port_ = listener_->port();
    connections_ = std::move(connections);
    server_ = std::move(server);
}

void WWWServer::accept(GSocket* socket) {
    auto connection = GObjectPtr<GSocketConnection>::adopt(g_socket_connection_factory_create_connection(socket));
    auto local = GObjectPtr<GSocketAddress>::adopt(g_socket_get_local_address(socket, nullptr));
    auto remote = GObjectPtr<GSocketAddress>::adopt(g_socket_get_remote_address(socket, nullptr));
    if (!remote) {
        g_socket_close(socket, nullptr);  // gone already
        return;
    }
    connections_->add(connection.get(), remote.get());
    // libsoup watches a connection on the thread-default context of the
    // moment it takes it.
    if (serving_context_) g_main_context_push_thread_default(serving_context_);
    GError* raw = nullptr;
    bool taken = soup_server_accept_iostream(server_.get(), G_IO_STREAM(connection.get()), local.get(), remote.get(), &raw);
    if (serving_context_) g_main_context_pop_thread_default(serving_context_);
    GErrorPtr error(raw);
    if (!taken) server_log.debug("Could not take a connection: %s", error ? error->message : "unknown error");
}

void WWWServer::stop() {
    if (!server_) return;
    listener_.reset();
    connections_.reset();
    soup_server_remove_handler(server_.get(), nullptr);
    soup_server_disconnect(server_.get());
    server_ = {};
}

void WWWServer::set_idle_timeout(int seconds) { idle_timeout_seconds_ = seconds; }

void WWWServer::set_header_timeout(int seconds) { header_timeout_seconds_ = seconds; }

void WWWServer::set_max_connections(std::size_t count) { max_connections_ = count; }

std::size_t WWWServer::open_connections() const { return connections_ ? connections_->size() : 0; }

std::string WWWServer::host_name() const { return is_public_ ? std::string(g_get_host_name()) : "localhost"; }

std::string WWWServer::emitter_description() const {
    return format("<WWWServer: %s port %i>", host_name(), port_);
}

void WWWServer::on_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self) {
    static_cast<WWWServer*>(self)->handle(message, path);
}

// A request whose answer comes later: the message waits, paused, and is
// let go when its connection ends before the answer.
struct WWWServer::Pending {
    std::weak_ptr<bool> server_alive;
    WWWServer* server;
    GObjectPtr<SoupServerMessage> message;
    WWWRequest request;
    ServedRequest served;
    bool finished = false;
    gulong finished_handler = 0;

    ~Pending() {
        if (finished_handler) g_signal_handler_disconnect(message.get(), finished_handler);
    }
};

void WWWServer::handle(SoupServerMessage* message, const char* path) {
    WWWRequest request;
    request.method = soup_server_message_get_method(message);
    request.path = path ? path : "/";
    SoupMessageHeaders* request_headers = soup_server_message_get_request_headers(message);
    const char* authorization = soup_message_headers_get_one(request_headers, "Authorization");
    if (authorization) request.authorization = authorization;
    if (const char* host = soup_message_headers_get_one(request_headers, "Host")) request.host = host;
    const char* remote = soup_server_message_get_remote_host(message);
    ServedRequest served{request.method, request.path, 0, remote ? remote : ""};

    WWWResponse response;
    try {
        response = handler_(request);
    } catch (const std::exception& error) {
        // The handler answers its own failures; this is a fault in it.
        server_log.error("Unexpected error: %s", error.what());
        set_plain_error(message, SOUP_STATUS_INTERNAL_SERVER_ERROR);
        served.status = SOUP_STATUS_INTERNAL_SERVER_ERROR;
        emit("request-served", served);
        return;
    }
    if (response.deferred) {
        answer_later(message, std::move(request), std::move(served), std::move(response.deferred));
        return;
    }
    answer(message, request, std::move(served), std::move(response));
}

void WWWServer::answer_later(SoupServerMessage* message, WWWRequest request, ServedRequest served,
                             std::function<void(WWWResponse::Answer)> deferred) {
    auto pending = std::make_shared<Pending>();
    pending->server_alive = alive_;
    pending->server = this;
    pending->message = GObjectPtr<SoupServerMessage>::ref(message);
    pending->request = std::move(request);
    pending->served = std::move(served);
    // A client that goes away first ends the message; the answer then has
    // nowhere to go.
    pending->finished_handler = g_signal_connect(
        message, "finished", G_CALLBACK(+[](SoupServerMessage*, gpointer data) { *static_cast<bool*>(data) = true; }),
        &pending->finished);
    soup_server_message_pause(message);
    deferred([pending](WWWResponse response) {
        if (pending->finished || !pending->server_alive.lock()) return;
        SoupServerMessage* waiting = pending->message.get();
        pending->server->answer(waiting, pending->request, pending->served, std::move(response));
        soup_server_message_unpause(waiting);
    });
}

void WWWServer::answer(SoupServerMessage* message, const WWWRequest& request, ServedRequest served,
                       WWWResponse response) {
    bool head = request.method == "HEAD";
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    if (response.file && !www::set_file_body(message, *response.file, head)) {
        set_plain_error(message, SOUP_STATUS_NOT_FOUND);
        served.status = SOUP_STATUS_NOT_FOUND;
        emit("request-served", served);
        return;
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
        // Handed over, not copied: a page is sent as it was rendered.
        auto text = std::make_unique<std::string>(std::move(response.body));
        GBytes* bytes = g_bytes_new_with_free_func(text->data(), text->size(),
                                                   [](gpointer data) { std::unique_ptr<std::string>(static_cast<std::string*>(data)); },
                                                   text.get());
        text.release();
        soup_message_body_append_bytes(body, bytes);
        g_bytes_unref(bytes);
        soup_message_body_complete(body);
    }
    if (log_enabled(LogLevel::Debug))
        server_log.debug("%s \"%s %s\" %i", served.remote_host, request.method, escape_string(request.path), served.status);
    emit("request-served", served);
}

}  // namespace quenzo
