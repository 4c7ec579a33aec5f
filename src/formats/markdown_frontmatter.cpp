// The front matter of a Markdown page file: header fields between "---"
// lines. Only the subset of YAML this program writes is read: one
// "name: value" line per field, values plain or double-quoted.

#include "base/log.h"
#include "base/regex.h"
#include "base/strings.h"
#include "formats/markdown.h"

namespace quenzo::formats::markdown {

namespace {

const Logger markdown_frontmatter_log("quenzo.formats.markdown");

const Regex& front_matter_re() {
    static const Regex re(R"(\A---[ \t]*\n(.*?\n)---[ \t]*\n\n?)", Regex::DotAll);
    return re;
}

// A field never reaches into the next line: "a:" with nothing after it has
// an empty value instead of taking the next line.
const Regex& field_re() {
    static const Regex re(R"(^([\w\-]+):(?:[ \t]+(.*))?$)", Regex::Multiline);
    return re;
}

const Regex& field_name_re() {
    static const Regex re(R"([\w\-]+)");
    return re;
}

bool enclosed_in(std::string_view value, char quote) {
    return value.size() >= 2 && value.front() == quote && value.back() == quote;
}

// Undoes the two escapes the writer makes inside double quotes; any other
// backslash stays.
std::string unescape_quoted(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size() && (value[i + 1] == '\\' || value[i + 1] == '"')) ++i;
        out += value[i];
    }
    return out;
}

std::string read_value(std::string_view raw) {
    std::string value = strip(raw);
    if (enclosed_in(value, '"')) return unescape_quoted(std::string_view(value).substr(1, value.size() - 2));
    if (enclosed_in(value, '\'')) return value.substr(1, value.size() - 2);
    return value;
}

std::string write_value(std::string_view raw) {
    // A line break would end the field (or the whole block) early.
    std::string value = strip(replace_all(replace_all(raw, "\r", " "), "\n", " "));
    if (value.find_first_of(":#'\"\\") == std::string::npos) return value;
    std::string out = "\"";
    for (char c : value) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::pair<std::string, HeaderFields> parse_yaml_front_matter(std::string_view text) {
    HeaderFields fields;
    auto block = front_matter_re().match(text);
    if (!block) return {std::string(text), std::move(fields)};
    for (const auto& field : field_re().find_all(block->str(1)))
        fields.set(std::string(field.str(1)), read_value(field.str(2)));
    return {std::string(text.substr(block->end())), std::move(fields)};
}

std::string dump_yaml_front_matter(const HeaderFields& meta) {
    if (meta.empty()) return {};
    std::string out = "---\n";
    for (const auto& [name, value] : meta) {
        if (!field_name_re().full_match(name)) {
            markdown_frontmatter_log.warning("Header field \"%s\" can not be written in front matter", name);
            continue;
        }
        out += name + ": " + write_value(value) + "\n";
    }
    return out + "---\n";
}

}  // namespace quenzo::formats::markdown
