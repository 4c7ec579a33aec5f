/*
 * Turns path texts, file URLs and lists of names into absolute, folded paths and answers questions
 * about how they relate. Text goes through parse_text or parse_uri to names plus two flags, rooted
 * and share; from_names folds "." and "..", puts the root or share prefix on the first name and
 * joins the text. Since that prefix lives in the first name, paths can be compared name by name,
 * and names taken from an existing path go back into from_names with both flags false. Simple
 * local parents and children skip the folding. Input that does not give an absolute path throws
 * std::invalid_argument.
 */
#include "newfs/filepath.h"

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "base/regex.h"
#include "base/strings.h"
#include "parse/encode.h"

namespace quenzo {

namespace {

constexpr std::string_view kSeparators = "/\\";

// At least two word characters before the colon, so "C:/x" is not taken for a URL; it is then
// refused as not absolute.
const Regex& uri_prefix_regex() {
    static const Regex regex(R"(^\w{2,}:/)");
    return regex;
}

const Regex& share_prefix_regex() {
    static const Regex regex(R"(^\\\\\w)");
    return regex;
}

bool starts_with_word_char(std::string_view text) {
    static const Regex regex(R"(^\w)");
    return regex.match(text).has_value();
}

// Splits at every run of either separator, after dropping separators at
// both ends; an empty text gives one empty name.
std::vector<std::string> split_at_separators(std::string_view text) {
    // With both ends stripped, a name follows every run of separators, so the search for the next
    // start cannot fail. "/a//b/" gives "a" and "b".
    std::string stripped = strip(text, kSeparators);
    std::vector<std::string> names;
    std::size_t start = 0;
    while (true) {
        std::size_t end = stripped.find_first_of(kSeparators, start);
        names.push_back(stripped.substr(start, end - start));
        if (end == std::string::npos) break;
        start = stripped.find_first_not_of(kSeparators, end);
    }
    return names;
}

// An empty HOME counts as unset.
std::string home_text() {
    const char* home = g_getenv("HOME");
    return home && *home ? std::string(home) : std::string(g_get_home_dir());
}

std::optional<std::string> platform_user_home(const std::string& user) {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may return -1 when it knows no limit, hence the fallback size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* result = nullptr;
    if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result ||
        !result->pw_dir || !*result->pw_dir)
        return std::nullopt;
    return std::string(result->pw_dir);
}

// "~" and "~user" at the start of a path text.
std::string expand_home(std::string_view text) {
    // Backslashes become "/" first, so "~\notes" expands like "~/notes". Only the first name is
    // replaced; the rest is put back behind the home folder.
    std::string slashed = strip(replace_all(text, "\\", "/"), "/");
    std::vector<std::string> parts = split(slashed, "/");
    std::string first = parts.front();
    parts.erase(parts.begin());
    std::string base;
    if (first == "~") {
        base = home_text();
    } else {
        std::string user = first.substr(1);
        if (auto home = platform_user_home(user)) {
            base = *home;
        } else {
            // Assume the user lives beside us.
            auto dir = home_path().dirname();
            // With our home at "/home/ann", "~bob" becomes "/home/bob". A home of one name, such
            // as "/root", has no dirname; the doubled separator this gives is collapsed when
            // parse_text splits the result.
            base = (dir ? *dir : std::string(SEP)) + std::string(SEP) + user;
        }
    }
    parts.insert(parts.begin(), base);
    return join(parts, SEP);
}

struct ParsedPath {
    std::vector<std::string> names;
    bool rooted = false;
    bool share = false;
};

ParsedPath parse_uri(std::string_view text) {
    std::string slashed = replace_all(text, "\\", "/");
    std::size_t colon = slashed.find(":/");
    std::string scheme = slashed.substr(0, colon);
    std::string rest = slashed.substr(colon + 2);
    if (scheme != "file" && scheme != "smb")
        throw std::invalid_argument(format("Not a file URL: %s", text));
    ParsedPath parsed;
    parsed.rooted = true;
    if (rest.starts_with("/localhost/"))
        rest.erase(0, std::string_view("/localhost/").size());
    else
        parsed.share = scheme == "smb" || (rest.starts_with("/") &&
                                           starts_with_word_char(std::string_view(rest).substr(1)));
    // Decoded only after the host test, so an encoded character cannot change whether this is a
    // share.
    parsed.names = split(strip(url_decode(rest, URL_ENCODE_PATH), "/"), "/");
    return parsed;
}

ParsedPath parse_text(std::string_view text) {
    if (uri_prefix_regex().match(text)) return parse_uri(text);
    std::string expanded = text.starts_with("~") ? expand_home(text) : std::string(text);
    ParsedPath parsed;
    // Both flags are read from the text before it is split, since splitting drops the leading
    // separators that carry them.
    parsed.rooted = text.starts_with("~") || expanded.starts_with("/");
    parsed.share = share_prefix_regex().match(expanded).has_value();
    parsed.names = split_at_separators(expanded);
    return parsed;
}

// Resolves "." and ".." left to right. A root "/" in front of the first
// name does not take part; it only makes the result rooted.
std::vector<std::string> fold_names(std::vector<std::string> names, bool& rooted) {
    // The names of an existing path come in with "/" on the first one, as in "/n", "a". It is
    // taken off here so that ".." can remove that name like the others, and from_names puts it
    // back.
    if (!names.empty() && names.front().starts_with("/")) {
        rooted = true;
        names.front().erase(0, 1);
        // The root followed by names leaves an empty name to drop; alone it must stay, or the root
        // would fold to nothing.
        if (names.front().empty() && names.size() > 1) names.erase(names.begin());
    }
    std::vector<std::string> folded;
    for (auto& name : names) {
        if (name == ".") {
            // Below the root a "." has something to refer to.
            if (folded.empty() && !rooted) folded.push_back(name);
        } else if (name == "..") {
            if (!folded.empty() && folded.back() == ".") {
                folded.back() = "..";
                rooted = false;
            } else if (!folded.empty() && folded.back() != "..") {
                folded.pop_back();
            } else {
                folded.push_back(name);
                // Climbing past the start loses the root: "/a/../../b" folds to "..", "b", which
                // from_names then refuses as not absolute.
                rooted = false;
            }
        } else {
            folded.push_back(std::move(name));
        }
    }
    return folded;
}

}  // namespace

FilePath::FilePath(std::string_view path) {
    ParsedPath parsed = parse_text(path);
    *this = from_names(std::move(parsed.names), parsed.rooted, parsed.share, path);
}

// No flags are passed, so the first name must itself start with "/" or two backslashes.
FilePath::FilePath(const std::vector<std::string>& names) {
    *this = from_names(names, false, false, join(names, SEP));
}

FilePath FilePath::from_names(std::vector<std::string> names, bool rooted, bool share,
                              std::string_view input) {
    std::vector<std::string> folded = fold_names(std::move(names), rooted);
    // Names that cancel out, as in "/a/..", end here rather than at the root.
    if (folded.empty()) throw std::invalid_argument("path reduces to empty string");
    // A reference into folded, so the prefix added below also ends up in pathnames_. Rooted "n",
    // "a" become "/n", "a" with the text "/n/a"; the single empty name of the root becomes "/".
    std::string& first = folded.front();
    if (share)
        first.insert(0, "\\\\");
    else if (rooted && !first.starts_with("/"))
        first.insert(0, "/");

    FilePath result;
    if (first.starts_with("\\\\"))
        result.path_ = join(folded, "\\");
    else if (first == "/" && folded.size() == 1)
        result.path_ = "/";
    else if (first.starts_with("/"))
        result.path_ = join(folded, "/");
    else
        throw std::invalid_argument(format("Not an absolute path: %s", input));
    // Has to come before the move below, because `first` refers into folded.
    result.islocal_ = !first.starts_with("\\\\");
    result.pathnames_ = std::move(folded);
    return result;
}

std::string FilePath::uri() const {
    if (!islocal_) {
        std::vector<std::string> rest(pathnames_.begin() + 1, pathnames_.end());
        std::string uri = "file://" + url_encode(pathnames_.front().substr(2), URL_ENCODE_PATH);
        if (!rest.empty()) uri += "/" + url_encode(join(rest, "/"), URL_ENCODE_PATH);
        return uri;
    }
    return "file://" + url_encode(join(pathnames_, "/"), URL_ENCODE_PATH);
}

// Takes the root mark off a path of one name, so "/n" gives "n", while "/" stays as it is.
std::string FilePath::basename() const {
    const std::string& last = pathnames_.back();
    if (pathnames_.size() == 1 && last.size() > 1 && last.starts_with("/")) return last.substr(1);
    return last;
}

std::optional<std::string> FilePath::dirname() const {
    if (auto p = parent()) return p->path();
    return std::nullopt;
}

// The home folder is no child of itself, so it is shown in full, not as "~".
std::string FilePath::userpath() const {
    if (ischild(home_path())) return "~" + std::string(SEP) + relpath(home_path());
    return path_;
}

std::optional<FilePath> FilePath::parent() const {
    // A path of one name has no parent: for "/n" the answer is nothing, not "/".
    if (pathnames_.size() < 2) return std::nullopt;
    // A local path is folded and its text is its names joined by "/":
    // without the last name it stays folded, so nothing is folded again
    // (every output file's linker asks for its folder).
    if (islocal_) {
        FilePath result;
        // Cuts the last name and the separator before it: "/n/a/b" has 9 characters, less 1 for
        // "b" and 1 for "/", which leaves the 7 of "/n/a".
        result.path_.assign(path_, 0, path_.size() - pathnames_.back().size() - 1);
        result.pathnames_.assign(pathnames_.begin(), pathnames_.end() - 1);
        return result;
    }
    // The first name of a share still has its backslashes, so from_names recognises it without the
    // flag.
    std::vector<std::string> names(pathnames_.begin(), pathnames_.end() - 1);
    return from_names(std::move(names), false, false, path_);
}

std::vector<FilePath> FilePath::parents() const {
    // Nearest folder first, ending with the path of one name.
    std::vector<FilePath> result;
    for (auto p = parent(); p; p = p->parent()) result.push_back(*p);
    return result;
}

// Accepts only text that folding would leave unchanged, which lets get_childpath append it
// untouched. "a/b" passes; "a//b", "/a", "a/" and "a/../b" do not, as they hold an empty name or
// "..".
bool is_plain_relpath(std::string_view relpath) {
    if (relpath.empty() || relpath.find('\\') != std::string_view::npos) return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = relpath.find('/', start);
        const std::string_view name = relpath.substr(start, end - start);
        if (name.empty() || name == "." || name == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

FilePath FilePath::get_childpath(std::string_view relpath) const {
    // Callers name children by index rows and page files by the thousand:
    // plain names join the parent's as they are, without folding the whole
    // path again.
    if (islocal_ && path_ != "/" && is_plain_relpath(relpath)) {
        FilePath child;
        child.path_.reserve(path_.size() + 1 + relpath.size());
        child.path_.append(path_).append("/").append(relpath);
        child.pathnames_.reserve(pathnames_.size() + 4);
        child.pathnames_ = pathnames_;
        for (std::size_t start = 0;;) {
            const std::size_t end = relpath.find('/', start);
            child.pathnames_.emplace_back(relpath.substr(start, end - start));
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
        return child;
    }
    return get_childpath(split_at_separators(relpath));
}

FilePath FilePath::get_childpath(const std::vector<std::string>& names) const {
    bool rooted = false;
    // Folded apart from the parent, so that a path which leaves it is refused even if it comes
    // back: below "/n", "../n/a" throws although it would end at "/n/a". "a/../b" never leaves and
    // is accepted.
    std::vector<std::string> folded = fold_names(names, rooted);
    if (folded.empty()) throw std::invalid_argument("path reduces to empty string");
    std::string input = join(names, SEP);
    if (folded.front() == "..")
        throw std::invalid_argument(format("Relative path not below parent: %s", input));
    std::vector<std::string> all = pathnames_;
    all.insert(all.end(), folded.begin(), folded.end());
    FilePath child = from_names(std::move(all), false, false, input);
    // Catches what the test for ".." lets through, such as ".", which folds to the parent itself.
    if (!child.ischild(*this))
        throw std::invalid_argument(format("Relative path not below parent: %s", input));
    return child;
}

// Text that is no absolute path by itself is taken relative to this one. Unlike get_childpath it
// may climb: from "/n/a", "../b" gives "/n/b".
FilePath FilePath::get_abspath(std::string_view path) const {
    try {
        return FilePath(path);
    } catch (const std::invalid_argument&) {
        return get_abspath(split_at_separators(path));
    }
}

FilePath FilePath::get_abspath(const std::vector<std::string>& names) const {
    std::vector<std::string> all = pathnames_;
    all.insert(all.end(), names.begin(), names.end());
    return from_names(std::move(all), false, false, join(names, SEP));
}

namespace {

// The root alone is the single name "/", while its children carry the "/"
// in their own first name; so the root needs a case of its own wherever
// names are compared.
bool is_root(const FilePath& path) { return path.path() == "/"; }
bool is_below_root(const FilePath& path) { return path.path().starts_with("/") && !is_root(path); }

}  // namespace

// Compares whole names, so "/ab" is not a child of "/a", and a path is not its own child.
bool FilePath::ischild(const FilePath& parent) const {
    if (is_root(parent)) return is_below_root(*this);
    const auto& mine = pathnames_;
    const auto& theirs = parent.pathnames_;
    return theirs.size() < mine.size() && std::equal(theirs.begin(), theirs.end(), mine.begin());
}

// Without allowupward, start must be this path or a folder above it; the path itself gives an
// empty text. With it, "/n/a/b" from "/n/c" goes through the common parent "/n": one ".." for "c",
// then "a/b", giving "../a/b".
std::string FilePath::relpath(const FilePath& start, bool allowupward) const {
    if (is_root(start) && is_below_root(*this)) return path_.substr(1);
    if (!allowupward || ischild(start)) {
        const auto& prefix = start.pathnames_;
        // The sizes are compared first because std::equal would otherwise read past the end of the
        // shorter list.
        if (prefix.size() > pathnames_.size() ||
            !std::equal(prefix.begin(), prefix.end(), pathnames_.begin()))
            throw std::invalid_argument(format("Not a parent path: %s", start.path_));
        std::vector<std::string> rest(
            pathnames_.begin() + static_cast<std::ptrdiff_t>(prefix.size()), pathnames_.end());
        return join(rest, SEP);
    }
    auto common = commonparent(start);
    if (!common)
        throw std::invalid_argument(
            format("No common parent between %s and %s", path_, start.path_));
    std::string result;
    for (std::size_t i = common->pathnames_.size(); i < start.pathnames_.size(); ++i)
        result += ".." + std::string(SEP);
    return result + relpath(*common);
}

std::optional<FilePath> FilePath::commonparent(const FilePath& other) const {
    if (is_root(*this) && (is_root(other) || is_below_root(other))) return *this;
    if (is_root(other) && is_below_root(*this)) return FilePath(other.pathnames_);
    // First names carry the root mark, so "/home/a" and "/tmp/b" have no common parent here,
    // although both lie below "/".
    if (pathnames_.front() != other.pathnames_.front()) return std::nullopt;
    if (ischild(other)) return FilePath(other.pathnames_);
    if (other.ischild(*this) || other.pathnames_ == pathnames_) return FilePath(pathnames_);
    // The first names are equal at this point, so common holds at least one name and FilePath
    // accepts it.
    std::vector<std::string> common;
    for (std::size_t i = 0; i < pathnames_.size() && i < other.pathnames_.size(); ++i) {
        if (pathnames_[i] != other.pathnames_[i]) break;
        common.push_back(pathnames_[i]);
    }
    return FilePath(common);
}

const FilePath& home_path() {
    // Fixed at the first call: a later change of HOME is not seen here, whereas "~" in a path text
    // reads HOME anew.
    static const FilePath home(home_text());
    return home;
}

bool is_abs_filepath(std::string_view text) {
    try {
        FilePath path(text);
        return true;
    } catch (const std::invalid_argument&) {
        return false;
    }
}

}  // namespace quenzo
