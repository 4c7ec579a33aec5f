/*
 * Builds the text, status and headers of the errors that the web server turns into answers. The
 * derived classes only supply fixed texts and a code; they all end in the protected WWWError
 * constructor, which looks up the reason phrase and hands the joined message and the description
 * to Error.
 */
#include "www/errors.h"

#include <stdexcept>

namespace quenzo {

namespace {

// A new code needs its row here first: for an unlisted one the throw leaves the WWWError
// constructor, so no error object comes to be.
std::string status_line(const std::string& code) {
    static const std::vector<std::pair<std::string, std::string>> reasons{
        {"403", "Forbidden"},
        {"421", "Misdirected Request"},
        {"404", "Not Found"},
        {"405", "Method Not Allowed"},
        {"500", "Internal Server Error"},
    };
    for (const auto& [known, reason] : reasons)
        if (known == code) return code + " " + reason;
    throw std::invalid_argument("No reason phrase for HTTP status " + code);
}

// An empty message leaves no dangling dash: "405" with "" gives just "405 Method Not Allowed".
std::string error_msg(const std::string& status, const std::string& message) {
    return message.empty() ? status : status + " - " + message;
}

}  // namespace

WWWError::WWWError(const std::string& message, const std::string& code, HTTPHeaders headers)
    : WWWError(message, code, std::move(headers), std::string()) {}

WWWError::WWWError(const std::string& message, const std::string& code, HTTPHeaders headers, std::string description)
    : Error(error_msg(status_line(code), message), std::move(description)),
      status_(status_line(code)),
      headers_(std::move(headers)) {}

WebPageNotFoundError::WebPageNotFoundError(const std::string& name)
    : WWWError("No such page: " + name, "404", {}, "You tried to open a page that does not exist.\n") {}

WebPathNotValidError::WebPathNotValidError()
    : WWWError("Invalid path", "403", {}, "The requested path is not valid\n") {}

WebHostNotServedError::WebHostNotServedError()
    : WWWError("Host not served", "421", {},
               "This server answers only requests for the address it listens on.\n") {}

WebDocumentRootRefusedError::WebDocumentRootRefusedError()
    : WWWError("Document root not allowed", "403", {},
               "The notebook's document root lies outside the notebook folder, and the user's configuration does "
               "not allow it.\n") {}

}  // namespace quenzo
