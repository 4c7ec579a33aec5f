#pragma once
// HTTP Basic authentication of the web server. Credentials are compared in
// constant time and never logged.

#include <optional>
#include <string>
#include <string_view>

namespace quenzo {

struct BasicCredentials {
    std::string user;
    std::string password;
};

namespace www {

// The realm named in the challenge.
inline constexpr std::string_view AUTH_REALM = "quenzoAuth";

// The user name when the Authorization header holds the scheme "Basic" (in
// any letter case), white space and the Base64 form of "user:password" in
// UTF-8 matching `expected`; nullopt for a missing header, any other form
// or other credentials. The password may itself hold ":".
std::optional<std::string> check_basic_authorization(std::optional<std::string_view> header,
                                                     const BasicCredentials& expected);

}  // namespace www
}  // namespace quenzo
