#pragma once
// Answers sent before the request's body was read. libsoup reads a whole
// request, body and all, before it sends any answer, unless the client
// asked to wait (Expect: 100-continue); a client that posts 200 MB would
// make the server read them all only to refuse them. Such an answer is
// written here instead, on the connection taken over from libsoup: the
// answer, then the end of the server's side, then at most a small part of
// what the client still sends is read and dropped (so that the client
// reads the answer rather than a reset), and the connection is closed.
//
// Runs on the context given, the one that serves the connection.

#include <string>
#include <string_view>

#include <gio/gio.h>

#include "base/glib_ptr.h"
#include "www/errors.h"

namespace quenzo::www {

// The bytes of an HTTP/1.1 answer that closes its connection: status
// line, `headers` (less any Content-Length or Connection), the length of
// `body`, then `body` unless `head_only`.
std::string closing_answer_text(int code, std::string_view reason, const HTTPHeaders& headers,
                                std::string_view body, bool head_only);

// Writes `answer` to `stream`, ends the sending side of `socket` (the one
// below the stream), drains the stream as above and closes it; all of it
// asynchronously on `context`.
void send_and_close(GObjectPtr<GIOStream> stream, GObjectPtr<GSocket> socket, std::string answer,
                    GMainContext* context);

}  // namespace quenzo::www
