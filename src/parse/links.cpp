/*
 * Decides what kind of target a link has and recognises addresses typed directly into text.
 * link_type returns early for plain page names and otherwise tries its rules in a fixed order,
 * where the first match wins; is_wiki_link builds on its answer. match_url_link first matches a
 * broad pattern, then rejects or shortens the result with the trim helpers, and is_url_link asks
 * whether anything was cut. The regexes are function-local statics, compiled on first use.
 */
#include "parse/links.h"

#include <glib.h>

#include <algorithm>

#include "base/strings.h"
#include "parse/encode.h"

namespace quenzo {

namespace {

// A scheme: a word character, then word characters, "+", "-" or ".".
#define QUENZO_SCHEME R"(\w[\w\+\-\.]*)"

const Regex& is_email_re() {
    // Without "mailto:" the part before the "@" may hold no colon, so "mid:" and "cid:" links do
    // not match and are left to their own rule in link_type.
    static const Regex re(R"((?:mailto:\S+|[^\s:]+)@\S+\.\w+(?:\?.+)?)");
    return re;
}

const Regex& is_interwiki_re() {
    // The raw literal's text starts with the ")" that closes the scheme group. DotAll lets the
    // part after "?" run over newlines.
    static const Regex re("(" QUENZO_SCHEME R"()\?(.*))", Regex::DotAll);
    return re;
}

const Regex& entity_at_end_re() {
    static const Regex re(R"(&\w+;$)");
    return re;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::optional<std::string> trim_email(std::string text) {
    while (!text.empty()) {
        // Endings are cut one after another until something else stands last: "x__." loses the
        // dot, then the underscores, and gives "x". The pair must be tested before the single "_",
        // which rejects the whole address.
        if (text.back() == '.') {
            text.pop_back();
        } else if (text.size() >= 2 && text.ends_with("__")) {
            text.resize(text.size() - 2);
        } else if (text.back() == '-' || text.back() == '_') {
            return std::nullopt;
        } else {
            return text;
        }
    }
    return std::nullopt;
}

// Only the last two labels count: "a_b.c.d" passes, while "a.b_c.d" and "a.b.c_d" are refused.
bool domain_has_bad_underscore(std::string_view domain) {
    auto labels = split(domain, ".");
    if (labels.back().find('_') != std::string::npos) return true;
    return labels.size() >= 2 && labels[labels.size() - 2].find('_') != std::string::npos;
}

std::optional<std::string> trim_url(std::string text) {
    while (!text.empty()) {
        char last = text.back();
        // A closing bracket is cut only while the text has more closing than opening ones.
        // "a_(b))" loses one and keeps the other. The counts are taken afresh for each character
        // cut.
        if (url_link_trailing_punctuation.find(last) != std::string_view::npos ||
            (last == ')' && std::count(text.begin(), text.end(), ')') >
                                std::count(text.begin(), text.end(), '('))) {
            text.pop_back();
        } else if (last == ';') {
            // A whole entity at the end is cut, not just its semicolon: "a&gt;" becomes "a", while
            // "a b;" loses only the ";".
            auto entity = entity_at_end_re().search(text);
            text.resize(entity ? entity->start() : text.size() - 1);
        } else {
            return text;
        }
    }
    return std::nullopt;
}

}  // namespace

const Regex& is_uri_re() {
    static const Regex re("(" QUENZO_SCHEME "):");
    return re;
}

const Regex& is_url_re() {
    static const Regex re("(" QUENZO_SCHEME ")://");
    return re;
}

const Regex& is_www_link_re() {
    static const Regex re(R"(www\.(?:[\w\-]+\.)+[\w\-]+)");
    return re;
}

const Regex& is_path_re() {
    static const Regex re(R"(/|\.\.?[/\\]|~.*[/\\]|[A-Za-z]:\\)");
    return re;
}

const Regex& is_win32_path_re() {
    static const Regex re(R"([A-Za-z]:[\\/])");
    return re;
}

const Regex& is_win32_share_re() {
    static const Regex re(R"(\\\\[^\\]+\\.+|smb://)");
    return re;
}

const Regex& is_interwiki_keyword_re() {
    static const Regex re(QUENZO_SCHEME);
    return re;
}

const Regex& url_link_re() {
    // The start is a word character not preceded by another one.
    static const Regex re(R"(
        (?<!\w)(?=\w)
        (?:
            (?P<url>
                (?!__)
                (?: www\. | https?:// | \w+:// )
                (?P<domain> (?:[\w\-]+\.)* [\w\-]+ )
                [^\s<]*
            )
          | (?P<email>
                (?!__)
                (?:mailto:)?
                [\w\.\-_\+]+ @ (?:[\w\-_]+\.)+ [\w\-_]+
            )
          | (?P<fileuri>
                file:/+ [^\s"<>']+
            )
        )
    )",
                          Regex::Extended);
    return re;
}

const Regex& old_url_link_re() {
    // The first alternative that matches wins, so the forms with brackets stand before the plain
    // ones. The plain form must end in a word character or slash and would lose a closing "]".
    static const Regex re(R"(
        \b \w[\w\+\-\.]+:// [^\s"<>']* \[ [^\s"<>']+ \] (?: [^\s"<>']* [\w/] )?
      | \b \w[\w\+\-\.]+:// [^\s"<>']* [\w/]
      | \b mailto: [^\s"<>']+ @ [^\s"<>']* \[ [^\s"<>']+ \] (?: [^\s"<>']* [\w/] )?
      | \b mailto: [^\s"<>']+ @ [^\s"<>']* [\w/]
      | \b [^\s"<>']+ @ [^\s"<>']+ \. \w+ \b
    )",
                          Regex::Extended);
    return re;
}

#undef QUENZO_SCHEME

std::optional<std::string> uri_scheme(std::string_view link) {
    // Comes first because an address without "mailto:" has no scheme to find, yet is reported as
    // "mailto".
    if (is_email_re().full_match(link)) return std::string("mailto");
    if (auto m = is_uri_re().match(link)) return std::string(m->str(1));
    return std::nullopt;
}

namespace {

// Every rule below but the last needs one of these characters ("://",
// "file:/", paths and shares a slash or backslash, e-mail and message ids
// an "@", "www." a dot, interwiki links a "?"). Most links in a notebook
// are page names; they are told apart without running the rules. Text
// that is not UTF-8 still goes through them, and meets their failure.
bool needs_no_rule(std::string_view link) {
    bool ascii = true;
    for (const char c : link) {
        if (c == '/' || c == '\\' || c == '@' || c == '.' || c == '?') return false;
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    }
    return ascii || Regex::valid_utf8(link);
}

}  // namespace

std::string link_type(std::string_view link) {
    // A new rule below is reached only by links with one of the characters tested in
    // needs_no_rule, so a rule that can match without them needs that test extended.
    if (needs_no_rule(link)) return "page";
    if (auto m = is_url_re().match(link))
        return starts_with(link, "quenzo+") ? "notebook" : std::string(m->str(1));
    // Addresses with "://" have already returned their scheme, so this catches the form with a
    // single slash.
    if (starts_with(link, "file:/")) return "file";
    if (is_email_re().full_match(link)) return "mailto";
    if (is_www_link_re().match(link)) return "http";
    if (link.find('@') != std::string_view::npos &&
        (starts_with(link, "mid:") || starts_with(link, "cid:")))
        return std::string(link.substr(0, 3));
    if (is_win32_share_re().match(link)) return "smb";
    if (is_path_re().match(link)) return "file";
    if (is_interwiki_re().match(link)) return "interwiki";
    return "page";
}

bool is_wiki_link(std::string_view link) {
    auto type = link_type(link);
    return type == "page" || type == "interwiki";
}

std::string web_address_url(std::string_view link) {
    if (!is_url_re().match(link) && is_www_link_re().match(link)) return "http://" + std::string(link);
    return std::string(link);
}

bool is_script_url(std::string_view url) {
    // The URL standard drops leading C0 controls and blanks, and removes
    // every tab and newline before it looks for the scheme.
    std::string seen;
    bool leading = true;
    for (char c : url) {
        auto byte = static_cast<unsigned char>(c);
        if (leading && byte <= 0x20) continue;
        leading = false;
        if (c == '\t' || c == '\n' || c == '\r') continue;
        // Lowers ASCII letters only, whatever the locale, so the comparisons below hold for any
        // spelling in upper or lower case.
        seen += static_cast<char>(g_ascii_tolower(c));
    }
    auto colon = seen.find(':');
    if (colon == std::string::npos) return false;
    std::string_view scheme = std::string_view(seen).substr(0, colon);
    if (scheme == "javascript" || scheme == "vbscript") return true;
    if (scheme != "data") return false;
    // SVG is an image that can hold script of its own.
    std::string_view media = std::string_view(seen).substr(colon + 1);
    // Any "data:" content that is not declared as an image counts as script, also when no media
    // type is given. "image/png" returns false and "image/svg+xml" returns true.
    return !media.starts_with("image/") || media.starts_with("image/svg");
}

std::string normalize_win32_share(std::string_view path) {
#ifdef G_OS_WIN32
    if (starts_with(path, "smb://"))
        return url_decode(replace_all(path.substr(4), "/", "\\"), URL_ENCODE_PATH);
#else
    if (starts_with(path, "\\\\"))
        return "smb:" + url_encode(replace_all(path, "\\", "/"), URL_ENCODE_PATH);
#endif
    return std::string(path);
}

std::optional<std::string> match_url_link(std::string_view text) {
    auto m = url_link_re().match(text);
    if (!m) return std::nullopt;
    std::string found(m->str(0));
    // E-mail addresses have trimming rules of their own. The underscore test applies to the url
    // branch alone, since the other two set no domain group.
    if (m->matched("email")) return trim_email(std::move(found));
    if (m->matched("url") && domain_has_bad_underscore(m->str("domain"))) return std::nullopt;
    return trim_url(std::move(found));
}

bool is_url_link(std::string_view text) {
    auto found = match_url_link(text);
    // Text that had to be trimmed is not a link as a whole, so a trailing unbalanced ")" gives
    // false here although match_url_link finds an address.
    return found && *found == text;
}

}  // namespace quenzo
