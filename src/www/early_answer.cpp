#include "www/early_answer.h"

#include <memory>
#include <utility>

#include "base/strings.h"

namespace quenzo::www {

namespace {

// What is read and dropped of the client's body after the answer, at most:
// enough for a client that sends a little more before it reads, far less
// than an upload.
constexpr gsize MAX_DRAINED = 64 * 1024;
// And for this long at most: a client that sends nothing more and keeps
// its side open does not keep the connection.
constexpr guint DRAIN_SECONDS = 2;

// One connection on its way out; owns itself from the write to the close.
struct ClosingConnection {
    ClosingConnection(GObjectPtr<GIOStream> stream, GObjectPtr<GSocket> socket, std::string answer,
                      GMainContext* context)
        : stream(std::move(stream)), socket(std::move(socket)), answer(std::move(answer)), context(context) {}

    GObjectPtr<GIOStream> stream;
    GObjectPtr<GSocket> socket;
    std::string answer;
    GMainContext* context;
    GObjectPtr<GCancellable> cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    GSource* timer = nullptr;
    char buffer[8192];
    gsize drained = 0;

    static void written(GObject* source, GAsyncResult* result, gpointer data);
    static void read(GObject* source, GAsyncResult* result, gpointer data);
    static void closed(GObject* source, GAsyncResult* result, gpointer data);
    void drain();
    void close();
};

void ClosingConnection::written(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<ClosingConnection*>(data);
    GError* raw = nullptr;
    const bool whole = g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, &raw);
    GErrorPtr error(raw);
    if (!whole) {
        self->close();
        return;
    }
    // The client sees the end of the answer, though it may still be sending.
    if (self->socket) g_socket_shutdown(self->socket.get(), FALSE, TRUE, nullptr);
    self->timer = g_timeout_source_new_seconds(DRAIN_SECONDS);
    g_source_set_callback(
        self->timer,
        +[](gpointer data) -> gboolean {
            g_cancellable_cancel(static_cast<ClosingConnection*>(data)->cancellable.get());
            return G_SOURCE_CONTINUE;
        },
        self, nullptr);
    g_source_attach(self->timer, self->context);
    self->drain();
}

void ClosingConnection::drain() {
    g_input_stream_read_async(g_io_stream_get_input_stream(stream.get()), buffer, sizeof buffer, G_PRIORITY_DEFAULT,
                              cancellable.get(), &ClosingConnection::read, this);
}

void ClosingConnection::read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<ClosingConnection*>(data);
    GError* raw = nullptr;
    const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &raw);
    GErrorPtr error(raw);
    if (n <= 0 || (self->drained += static_cast<gsize>(n)) >= MAX_DRAINED) {
        self->close();
        return;
    }
    self->drain();
}

void ClosingConnection::close() {
    if (timer) {
        g_source_destroy(timer);
        g_source_unref(std::exchange(timer, nullptr));
    }
    g_io_stream_close_async(stream.get(), G_PRIORITY_DEFAULT, nullptr, &ClosingConnection::closed, this);
}

void ClosingConnection::closed(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ClosingConnection> self(static_cast<ClosingConnection*>(data));
    g_io_stream_close_finish(G_IO_STREAM(source), result, nullptr);
}

}  // namespace

std::string closing_answer_text(int code, std::string_view reason, const HTTPHeaders& headers,
                                std::string_view body, bool head_only) {
    std::string text = format("HTTP/1.1 %i %s\r\n", code, std::string(reason));
    for (const auto& [name, value] : headers) {
        if (g_ascii_strcasecmp(name.c_str(), "Content-Length") == 0 || g_ascii_strcasecmp(name.c_str(), "Connection") == 0)
            continue;
        text += name + ": " + value + "\r\n";
    }
    text += format("Content-Length: %i\r\nConnection: close\r\n\r\n", body.size());
    if (!head_only) text += body;
    return text;
}

void send_and_close(GObjectPtr<GIOStream> stream, GObjectPtr<GSocket> socket, std::string answer,
                    GMainContext* context) {
    // Owned by its callbacks until the last one, closed().
    auto* connection =
        std::make_unique<ClosingConnection>(std::move(stream), std::move(socket), std::move(answer), context).release();
    // Its callbacks come on the thread-default context of this moment.
    g_main_context_push_thread_default(context);
    g_output_stream_write_all_async(g_io_stream_get_output_stream(connection->stream.get()), connection->answer.data(),
                                    connection->answer.size(), G_PRIORITY_DEFAULT, connection->cancellable.get(),
                                    &ClosingConnection::written, connection);
    g_main_context_pop_thread_default(context);
}

}  // namespace quenzo::www
