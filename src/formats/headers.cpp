#include "formats/headers.h"

#include <optional>

#include "base/regex.h"
#include "base/strings.h"

namespace quenzo {

namespace {

// A header line is a name of word characters and "-", a ":", then either
// blanks up to the line end (an empty value) or at least one blank and the
// value; a continuation line is blanks followed by more text. Blanks are
// white space other than the newline. Beyond ASCII, which characters are
// blanks and word characters is the engine's \s and \w (with Unicode
// rules), asked one character at a time: such characters are rare in
// header lines, and the rest of the format reads them by those rules too.
class HeaderScanner {
public:
    explicit HeaderScanner(std::string_view text) : text_(text) {}

    // The name of a header line at `pos` and where its value starts (after
    // the ":"); nullopt when no name and ":" stand there.
    std::optional<std::pair<std::string_view, std::size_t>> name(std::size_t pos) const {
        std::size_t end = pos;
        while (std::size_t n = word(end)) end += n;
        if (end == pos || end >= text_.size() || text_[end] != ':') return std::nullopt;
        return std::pair{text_.substr(pos, end - pos), end + 1};
    }

    // The value of a header line whose ":" ends before `pos`, and the
    // start of the next line; nullopt when the line does not end or no
    // blank parts the value from the ":".
    std::optional<std::pair<std::string_view, std::size_t>> value(std::size_t pos) const {
        const std::size_t start = skip_blanks(pos).first;
        const std::size_t eol = text_.find('\n', start);
        if (eol == std::string_view::npos || (start == pos && start != eol)) return std::nullopt;
        return std::pair{text_.substr(start, eol - start), eol + 1};
    }

    // The text of a continuation line at `pos`, and the start of the next
    // line. A line of blanks only continues the field when it holds two
    // or more, and then its text is its last blank.
    std::optional<std::pair<std::string_view, std::size_t>> continuation(std::size_t pos) const {
        const auto [start, last] = skip_blanks(pos);
        if (start == pos) return std::nullopt;
        const std::size_t eol = text_.find('\n', start);
        if (eol == std::string_view::npos) return std::nullopt;
        if (start < eol) return std::pair{text_.substr(start, eol - start), eol + 1};
        if (start - pos == last) return std::nullopt;  // a single blank
        return std::pair{text_.substr(start - last, last), eol + 1};
    }

private:
    // The first character after the blanks at `pos`, and the length of
    // the last blank.
    std::pair<std::size_t, std::size_t> skip_blanks(std::size_t pos) const {
        std::size_t last = 0;
        while (std::size_t n = blank(pos)) {
            pos += n;
            last = n;
        }
        return {pos, last};
    }

    // The length of the character at `pos` when it is a blank, else 0.
    std::size_t blank(std::size_t pos) const {
        if (pos >= text_.size()) return 0;
        const auto c = static_cast<unsigned char>(text_[pos]);
        if (c < 0x80) return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' ? 1 : 0;
        static const Regex blank_re(R"([^\S\n])");
        return wide(pos, blank_re);
    }

    // The length of the character at `pos` when it may stand in a name.
    std::size_t word(std::size_t pos) const {
        if (pos >= text_.size()) return 0;
        const auto c = static_cast<unsigned char>(text_[pos]);
        if (c < 0x80)
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ? 1 : 0;
        static const Regex word_re(R"(\w)");
        return wide(pos, word_re);
    }

    // The length of the character beyond ASCII at `pos` when the class
    // matches it; 0 for a byte that starts no valid character.
    std::size_t wide(std::size_t pos, const Regex& of_class) const {
        const auto lead = static_cast<unsigned char>(text_[pos]);
        const std::size_t length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || text_.size() - pos < length) return 0;
        const std::string_view character = text_.substr(pos, length);
        if (!Regex::valid_utf8(character)) return 0;
        return of_class.match(character, 0, Regex::Utf8::Valid) ? length : 0;
    }

    std::string_view text_;
};

void write_field(std::string& out, const std::string& name, const std::string& value) {
    std::vector<std::string> lines;
    for (const auto& line : split(strip(value), "\n"))
        if (!strip(line).empty()) lines.push_back(line);
    if (lines.empty()) return;
    out += name;
    out += ": ";
    out += join(lines, "\n\t");
    out += '\n';
}

}  // namespace

HeaderLineReader::HeaderLineReader(std::string_view text, Regex::Utf8 utf8) : text_(text) {
    if (utf8 == Regex::Utf8::Check && !Regex::valid_utf8(text))
        throw RegexError("UTF-8 error: header lines are not valid UTF-8");
}

std::optional<std::string_view> HeaderLineReader::next() {
    if (done_) return std::nullopt;
    const HeaderScanner scan(text_);
    const auto name = scan.name(pos_);
    const auto first = name ? scan.value(name->second) : std::nullopt;
    if (!first) {
        done_ = true;
        return std::nullopt;
    }
    any_ = true;
    first_ = first->first;
    inner_start_ = pos_ = first->second;
    while (const auto more = scan.continuation(pos_)) pos_ = more->second;
    return name->first;
}

std::string HeaderLineReader::value() const {
    const HeaderScanner scan(text_);
    std::string value = strip(first_);
    for (std::size_t pos = inner_start_; pos < pos_;) {
        const auto more = scan.continuation(pos);
        value += '\n';
        value += strip(more->first);
        pos = more->second;
    }
    return value;
}

std::string_view HeaderLineReader::rest() const {
    const bool blank_line = any_ && pos_ < text_.size() && text_[pos_] == '\n';
    return text_.substr(pos_ + (blank_line ? 1 : 0));
}

std::pair<std::string, HeaderFields> parse_header_lines(std::string_view text) {
    return parse_header_lines(text, Regex::Utf8::Check);
}

std::pair<std::string, HeaderFields> parse_header_lines(std::string_view text, Regex::Utf8 utf8) {
    HeaderLineReader reader(text, utf8);
    HeaderFields headers;
    while (const auto name = reader.next()) headers.set(std::string(*name), reader.value());
    return {std::string(reader.rest()), std::move(headers)};
}

std::string dump_header_lines(const HeaderFields& headers) {
    std::string out;
    for (const auto& [name, value] : headers) write_field(out, name, value);
    return out;
}

std::string dump_header_lines(const HeaderPairs& headers) {
    std::string out;
    for (const auto& [name, value] : headers) write_field(out, name, value);
    return out;
}

}  // namespace quenzo
