#pragma once
// Failures of the web server that become HTTP error answers: each carries
// its status line and any headers the answer needs; its text form is the
// body of the answer.

#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace quenzo {

using HTTPHeaders = std::vector<std::pair<std::string, std::string>>;

// `code` is one of "403", "404", "405", "421", "500" (anything else is a
// programming fault, std::invalid_argument). msg() is the status line, then
// " - " and the message when there is one.
class WWWError : public Error {
public:
    explicit WWWError(const std::string& message, const std::string& code = "500", HTTPHeaders headers = {});
    const char* class_name() const noexcept override { return "WWWError"; }

    // The code, a blank and the reason phrase: "404 Not Found".
    const std::string& status() const noexcept { return status_; }
    const HTTPHeaders& headers() const noexcept { return headers_; }

protected:
    WWWError(const std::string& message, const std::string& code, HTTPHeaders headers, std::string description);

private:
    std::string status_;
    HTTPHeaders headers_;
};

// `name`: the page name or request path that was asked for.
class WebPageNotFoundError : public WWWError {
public:
    explicit WebPageNotFoundError(const std::string& name);
    const char* class_name() const noexcept override { return "WebPageNotFoundError"; }
};

class WebPathNotValidError : public WWWError {
public:
    WebPathNotValidError();
    const char* class_name() const noexcept override { return "WebPathNotValidError"; }
};

// The request names a host that the server does not stand for: a web page
// that made its own name lead to this machine (DNS rebinding) must not read
// the notebook through the user's browser.
class WebHostNotServedError : public WWWError {
public:
    WebHostNotServedError();
    const char* class_name() const noexcept override { return "WebHostNotServedError"; }
};

// The notebook names a document root outside its folder that the user's own
// configuration does not allow (export/bounds.h).
class WebDocumentRootRefusedError : public WWWError {
public:
    WebDocumentRootRefusedError();
    const char* class_name() const noexcept override { return "WebDocumentRootRefusedError"; }
};

}  // namespace quenzo
