#pragma once
// What kind of target a link text names, and recognising URLs and e-mail
// addresses in running text (the GitHub Flavored Markdown autolink rules).
// Every function is stateless and may be called from any thread.

#include <optional>
#include <string>
#include <string_view>

#include "base/regex.h"

namespace quenzo {

// Characters trimmed from the end of an autolinked URL.
inline constexpr std::string_view url_link_trailing_punctuation = "?!.,:*_~'\"";

// Shared patterns; each is compiled once. Unless said otherwise they are
// meant to be used with Regex::match (at the start of the text).
const Regex& is_uri_re();               // scheme ":"; group 1 the scheme
const Regex& is_url_re();               // scheme "://"; group 1 the scheme
const Regex& is_www_link_re();          // "www." host name
const Regex& is_path_re();              // absolute, relative, home or drive path
const Regex& is_win32_path_re();        // drive letter, ":", slash or backslash
const Regex& is_win32_share_re();       // "\\host\share" or "smb://"
const Regex& is_interwiki_keyword_re(); // use with full_match
// Autolink candidate with the named groups "url" (and "domain"), "email" and
// "fileuri"; searched in text, or matched at a position.
const Regex& url_link_re();
// The older URL rule of the plain-text format and old wiki pages; searched.
const Regex& old_url_link_re();

// "mailto" for e-mail addresses, else the scheme before ":", else nullopt.
std::optional<std::string> uri_scheme(std::string_view link);

// One of "page", "interwiki", "notebook", "file", "mailto", "http", "smb",
// "mid", "cid", or another scheme as written in the link.
std::string link_type(std::string_view link);

// True for the links only this program can resolve ("page", "interwiki").
bool is_wiki_link(std::string_view link);

// A web address written without scheme ("www.example.org/a") as the URL a
// browser opens: "http://" in front. Every other link text unchanged.
std::string web_address_url(std::string_view link);

// True when a browser following the URL would run script: the schemes
// "javascript" and "vbscript", and "data" unless it holds a raster image.
// The scheme is read as browsers read it: in any letter case, with
// leading blanks and control characters dropped and tabs and newlines
// removed wherever they are.
bool is_script_url(std::string_view url);

// Converts a share path between "\\host\share" and "smb://host/share", to
// the form the platform uses; other text is returned unchanged.
std::string normalize_win32_share(std::string_view path);

// The URL, e-mail address or file URI at the start of the text, trimmed by
// the autolink rules; nullopt when there is none.
std::optional<std::string> match_url_link(std::string_view text);

// True when the whole text is one autolink.
bool is_url_link(std::string_view text);

}  // namespace quenzo
