#pragma once
// One request and its answer, as they pass between the HTTP server and the
// web interface that handles them. The server does the networking; the
// interface only decides what to answer.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "newfs/filepath.h"
#include "www/errors.h"

namespace quenzo {

struct WWWRequest {
    std::string method = "GET";
    // The path as the HTTP server hands it over: percent-decoded once.
    std::string path = "/";
    // The Authorization header, when the request has one.
    std::optional<std::string> authorization;
    // The Host header, when the request has one.
    std::optional<std::string> host;
};

struct WWWResponse {
    // Code and reason phrase: "200 OK".
    std::string status;
    HTTPHeaders headers;
    // The rendered text; for a HEAD request the interface renders it all
    // the same, so that its length can be told, and the server sends none.
    std::string body;
    // A rendered text kept for many answers, sent in place of `body`
    // without a copy: the index of a large notebook.
    std::shared_ptr<const std::string> shared_body;
    // For a file answer, the checked file whose bytes form the body; the
    // server streams it from disk.
    std::optional<FilePath> file;
    // The user name that Basic authentication accepted.
    std::optional<std::string> remote_user;

    // For an answer made elsewhere (a page rendered on another thread):
    // the server calls this at once with the function that takes the
    // answer once it is made, on the serving context; the other fields
    // are not used then. The server serves other requests meanwhile.
    // That function is called on the thread of the serving context (a
    // call on any other is refused, and logged); it holds nothing of the
    // request, so its copies may be dropped on any thread.
    using Answer = std::function<void(WWWResponse)>;
    std::function<void(Answer)> deferred;

    // The text sent: `shared_body` when there is one, else `body`.
    const std::string& text() const { return shared_body ? *shared_body : body; }
    // The number in `status`.
    int status_code() const;
    // The value of the first header of that name (any letter case).
    std::optional<std::string> header(std::string_view name) const;
};

}  // namespace quenzo
