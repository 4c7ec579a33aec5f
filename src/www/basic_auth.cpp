/*
 * Turns an Authorization header into a user name, or into nullopt at the first check that fails.
 * The header is split into scheme and payload, the payload is decoded and cut at a colon, and both
 * halves are compared with the expected credentials through SHA-256 digests. Nothing is kept
 * between calls.
 */
#include "www/basic_auth.h"

#include <glib.h>

#include <memory>

#include "base/glib_ptr.h"
#include "base/strings.h"

namespace quenzo::www {

namespace {

// Checked up front because g_base64_decode skips characters outside the alphabet instead of
// reporting them. "YTo=" passes with one padding character; "YTo" fails on its length.
bool is_base64(std::string_view data) {
    if (data.empty() || data.size() % 4 != 0) return false;
    std::size_t padding = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        char c = data[i];
        if (c == '=') {
            ++padding;
            continue;
        }
        if (padding > 0) return false;  // "=" only at the end
        if (!g_ascii_isalnum(c) && c != '+' && c != '/') return false;
    }
    return padding <= 2;
}

std::optional<std::string> decode_base64(std::string_view data) {
    if (!is_base64(data)) return std::nullopt;
    // g_base64_decode needs a terminating zero, which a string_view does not promise.
    std::string text(data);
    gsize length = 0;
    GCharPtr decoded(reinterpret_cast<gchar*>(g_base64_decode(text.c_str(), &length)));
    // Built with the explicit length, so zero bytes in the decoded data do not cut it short.
    return std::string(decoded.get(), length);
}

// Digests of equal length, compared without an early exit, so that the time
// taken tells nothing about how much of a guess was right, not even its
// length.
std::string digest(std::string_view text) {
    std::unique_ptr<GChecksum, decltype(&g_checksum_free)> checksum(g_checksum_new(G_CHECKSUM_SHA256),
                                                                    &g_checksum_free);
    g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
    std::string out(32, '\0');
    // In and out: the buffer's capacity going in, the bytes written coming back.
    gsize length = out.size();
    g_checksum_get_digest(checksum.get(), reinterpret_cast<guint8*>(out.data()), &length);
    return out;
}

bool equal_in_constant_time(std::string_view a, std::string_view b) {
    std::string da = digest(a);
    std::string db = digest(b);
    unsigned char diff = 0;
    // Differences pile up in diff, which stays 0 only if all 32 byte pairs match.
    for (std::size_t i = 0; i < da.size(); ++i) diff |= static_cast<unsigned char>(da[i] ^ db[i]);
    return diff == 0;
}

}  // namespace

std::optional<std::string> check_basic_authorization(std::optional<std::string_view> header,
                                                     const BasicCredentials& expected) {
    if (!header) return std::nullopt;
    std::vector<std::string> words = split_whitespace(*header);
    if (words.size() != 2 || utf8_lower(words[0]) != "basic") return std::nullopt;
    std::optional<std::string> decoded = decode_base64(words[1]);
    if (!decoded || !utf8_valid(*decoded)) return std::nullopt;
    // The first colon separates: "a:b:c" gives user "a" and password "b:c".
    auto colon = decoded->find(':');
    if (colon == std::string::npos) return std::nullopt;
    std::string user = decoded->substr(0, colon);
    std::string password = decoded->substr(colon + 1);
    // Both compared always, so that a wrong user name takes as long as a
    // wrong password.
    bool user_ok = equal_in_constant_time(user, expected.user);
    bool password_ok = equal_in_constant_time(password, expected.password);
    if (!(user_ok & password_ok)) return std::nullopt;
    return user;
}

}  // namespace quenzo::www
