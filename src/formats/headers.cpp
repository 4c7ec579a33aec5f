#include "formats/headers.h"

#include "base/regex.h"
#include "base/strings.h"

namespace quenzo {

namespace {

// Nothing after the ":" ends the field at the line end; otherwise at least
// one blank, then the value up to the newline.
const Regex& header_line_re() {
    static const Regex re(R"(([\w\-]+):(?:[^\S\n]*\n|[^\S\n]+([^\n]*)\n))");
    return re;
}

const Regex& continuation_line_re() {
    static const Regex re(R"([^\S\n]+([^\n]+)\n)");
    return re;
}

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

std::pair<std::string, HeaderFields> parse_header_lines(std::string_view text) {
    // Each match would check the whole text again; matches end after a
    // newline, so every later one starts at a character.
    return parse_header_lines(text, Regex::valid_utf8(text) ? Regex::Utf8::Valid : Regex::Utf8::Check);
}

std::pair<std::string, HeaderFields> parse_header_lines(std::string_view text, Regex::Utf8 utf8) {
    HeaderFields headers;
    std::size_t pos = 0;
    while (auto header = header_line_re().match(text, pos, utf8)) {
        std::string value = strip(header->str(2));
        pos = header->end();
        while (auto more = continuation_line_re().match(text, pos, utf8)) {
            value += "\n" + strip(more->str(1));
            pos = more->end();
        }
        headers.set(std::string(header->str(1)), std::move(value));
    }
    if (!headers.empty() && pos < text.size() && text[pos] == '\n') ++pos;
    return {std::string(text.substr(pos)), std::move(headers)};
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
