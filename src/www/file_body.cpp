/*
 * Feeds a file to libsoup piece by piece through a loop of callbacks. set_file_body announces the
 * length, hangs a FileBody on the message and starts the first read; on_chunk_read appends what
 * came and lets libsoup write it, and the "wrote-chunk" signal then starts the next read. The loop
 * ends when the announced length has been appended, when a read fails or finds the file too short,
 * or when "finished" cancels it.
 */
#include "www/file_body.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "base/glib_ptr.h"
#include "base/log.h"

namespace quenzo::www {

namespace {

const Logger file_body_log("quenzo.www");

constexpr gsize CHUNK_SIZE = 64 * 1024;
constexpr const char* FILE_BODY_KEY = "quenzo-file-body";

using GBytesPtr = std::unique_ptr<GBytes, decltype(&g_bytes_unref)>;

// Kept on the message (object data), so it goes with the message.
struct FileBody {
    GObjectPtr<GInputStream> stream;
    GObjectPtr<GCancellable> cancellable;
    // Bytes of the announced length not yet appended to the answer.
    std::int64_t remaining = 0;
    // True while a read is pending: a GInputStream takes only one operation at a time.
    bool reading = false;
};

FileBody* file_body_of(SoupServerMessage* message) {
    return static_cast<FileBody*>(g_object_get_data(G_OBJECT(message), FILE_BODY_KEY));
}

// The Content-Length has gone out already: a file that shrank on disk can
// only end the answer by closing the connection, which tells the client
// that the body is incomplete.
void abort_connection(SoupServerMessage* message) {
    // Stealing hands over libsoup's reference, so it is adopted here and dropped at the end of the
    // function.
    auto connection = GObjectPtr<GIOStream>::adopt(soup_server_message_steal_connection(message));
    if (connection) g_io_stream_close(connection.get(), nullptr, nullptr);
}

void read_next_chunk(SoupServerMessage* message);

void on_chunk_read(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes over the reference added in read_next_chunk, which kept the message and its FileBody
    // alive during the read; each return below drops it.
    auto message = GObjectPtr<SoupServerMessage>::adopt(SOUP_SERVER_MESSAGE(data));
    GError* raw_error = nullptr;
    GBytesPtr bytes(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &raw_error), &g_bytes_unref);
    GErrorPtr error(raw_error);
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // answer is over

    FileBody* body = file_body_of(message.get());
    if (!body) return;
    body->reading = false;
    // No read starts with nothing remaining, so zero bytes here mean that the file ended too
    // early.
    gsize size = bytes ? g_bytes_get_size(bytes.get()) : 0;
    if (error || size == 0) {
        file_body_log.warning("Could not read file to the end: %s", error ? error->message : "file became shorter");
        abort_connection(message.get());
        return;
    }
    if (static_cast<std::int64_t>(size) > body->remaining) {  // file grew: send what was announced
        size = static_cast<gsize>(body->remaining);
        bytes.reset(g_bytes_new_from_bytes(bytes.get(), 0, size));
    }
    body->remaining -= static_cast<std::int64_t>(size);
    SoupMessageBody* out = soup_server_message_get_response_body(message.get());
    soup_message_body_append_bytes(out, bytes.get());
    if (body->remaining == 0) soup_message_body_complete(out);
    // Appending alone does not wake a message that waits for data.
    soup_server_message_unpause(message.get());
}

void read_next_chunk(SoupServerMessage* message) {
    FileBody* body = file_body_of(message);
    // The signal also comes after the last chunk, when nothing remains to be read.
    if (!body || body->reading || body->remaining == 0) return;
    body->reading = true;
    // A file of 150000 bytes is asked for as 65536, 65536 and 18928; a read that returns less only
    // lowers `remaining` by what came, and the next one makes up for it.
    gsize size = static_cast<gsize>(std::min<std::int64_t>(body->remaining, CHUNK_SIZE));
    g_input_stream_read_bytes_async(body->stream.get(), size, G_PRIORITY_DEFAULT, body->cancellable.get(),
                                    on_chunk_read, g_object_ref(message));
}

void on_wrote_chunk(SoupServerMessage* message, gpointer) { read_next_chunk(message); }

void on_finished(SoupServerMessage* message, gpointer) {
    // Also reached when the client goes away in the middle of a read: that read then ends as
    // cancelled and touches the answer no more.
    if (FileBody* body = file_body_of(message)) g_cancellable_cancel(body->cancellable.get());
}

}  // namespace

bool set_file_body(SoupServerMessage* message, const FilePath& file, bool head_only) {
    auto gfile = GObjectPtr<GFile>::adopt(g_file_new_for_path(file.path().c_str()));
    GError* raw_error = nullptr;
    auto stream = GObjectPtr<GFileInputStream>::adopt(g_file_read(gfile.get(), nullptr, &raw_error));
    GErrorPtr error(raw_error);
    if (!stream) {
        file_body_log.warning("Could not open file: %s", error ? error->message : file.path());
        return false;
    }
    // The size of the file opened, not of whatever the name means by now.
    auto info = GObjectPtr<GFileInfo>::adopt(
        g_file_input_stream_query_info(stream.get(), G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, &raw_error));
    // The open succeeded, so raw_error was still null when passed a second time, as GLib requires.
    error.reset(raw_error);
    if (!info) {
        file_body_log.warning("Could not open file: %s", error ? error->message : file.path());
        return false;
    }
    std::int64_t size = g_file_info_get_size(info.get());

    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_set_content_length(headers, size);
    SoupMessageBody* out = soup_server_message_get_response_body(message);
    // An empty file must be completed here: read_next_chunk would start no read for it, and the
    // body would never end.
    if (head_only || size == 0) {
        soup_message_body_complete(out);
        return true;
    }

    // Lets libsoup drop each chunk once written instead of keeping the whole file until the answer
    // ends.
    soup_message_body_set_accumulate(out, FALSE);
    auto body = std::make_unique<FileBody>(FileBody{GObjectPtr<GInputStream>::adopt(G_INPUT_STREAM(stream.release())),
                                                    GObjectPtr<GCancellable>::adopt(g_cancellable_new()), size, false});
    // Set before the first read, since the callbacks find their state only under this key.
    g_object_set_data_full(G_OBJECT(message), FILE_BODY_KEY, body.release(),
                           [](gpointer data) { std::unique_ptr<FileBody> owner(static_cast<FileBody*>(data)); });
    g_signal_connect(message, "wrote-chunk", G_CALLBACK(on_wrote_chunk), nullptr);
    g_signal_connect(message, "finished", G_CALLBACK(on_finished), nullptr);
    // Started by hand, as no chunk has been written yet that could raise the signal.
    read_next_chunk(message);
    return true;
}

}  // namespace quenzo::www
