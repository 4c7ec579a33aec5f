#include <algorithm>

#include "base/lines.h"
#include "base/strings.h"
#include "formats/escape_text.h"
#include "formats/headers.h"
#include "formats/tables.h"
#include "formats/wiki.h"
#include "parse/assertion.h"
#include "parse/encode.h"
#include "parse/links.h"

namespace quenzo::formats::wiki {

namespace {

using Strings = DumperClass::Strings;

std::string tabs(long long count) { return std::string(static_cast<std::size_t>(std::max(count, 0LL)), '\t'); }

// Indents every line. The grammar knows only "\n" as a line end, so other
// line separators in the text (a carriage return, a form feed) must not get
// an indent, or every save would add one more.
Strings indent_lines(long long count, const Strings& strings) {
    const std::string prefix = tabs(count);
    std::string text = join(strings, "");
    Strings out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        end = end == std::string::npos ? text.size() : end + 1;
        out.push_back(prefix + text.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

Strings indented_block(const Attributes& attrib, Strings strings) {
    if (!has_attrib(attrib, "indent")) return strings;
    return indent_lines(attrib_int(attrib, "indent"), strings);
}

// Lines that close a verbatim block or an object must start a line, so the
// content before them ends with a newline.
std::string with_final_newline(std::string text) {
    if (!text.empty() && !text.ends_with('\n')) text += '\n';
    return text;
}

// Header fields the dumper writes itself; the tree's meta cannot override
// them, or the page would read back in another format or version.
bool is_format_field(std::string_view name) { return name == "Content-Type" || name == "Wiki-Format"; }

// "**", "//", "__", "~~", "''" start and end styles and verbatim blocks,
// "[[" and "{{" links, images and objects, "_{" and "^{" sub- and
// superscripts.
bool wiki_pairs_at(std::string_view text, std::size_t at) {
    const char first = text[at];
    const char second = text[at + 1];
    switch (first) {
    case '*':
    case '/':
    case '~':
    case '\'':
    case '[':
    case '{':
        return second == first;
    case '_':
        return second == '_' || second == '{';
    case '^':
        return second == '{';
    default:
        return false;
    }
}

const PlainTextMarkup& wiki_markup() {
    static const PlainTextMarkup markup{
        .marks = "*/_~'[]{^@",
        .pairs_at = wiki_pairs_at,
        .backslashed = {},
        .joining_at_start = "*/_~",
        .joining_at_end = "*/_~",
        .line_reads_as_block = line_reads_as_block,
    };
    return markup;
}

}  // namespace

Strings Dumper::dump_page_file(const ParseTree& tree) {
    Strings body = dump(tree);
    if (!body.empty() && !body.back().ends_with('\n')) body.back() += '\n';

    HeaderFields headers{{"Content-Type", "text/x-quenzo-wiki"}, {"Wiki-Format", std::string(WIKI_FORMAT_VERSION)}};
    for (const auto& [name, value] : tree.meta)
        if (!is_format_field(name)) headers.set(name, value);
    std::string header_block = dump_header_lines(headers) + "\n";

    Strings lines;
    for (std::string_view line : split_lines_keepends(header_block)) lines.emplace_back(line);
    std::move(body.begin(), body.end(), std::back_inserter(lines));
    return lines;
}

const DumperClass::TagTable& Dumper::tags() const {
    static const TagTable table = {
        {"emphasis", {"//", "//"}}, {"strong", {"**", "**"}}, {"mark", {"__", "__"}},
        {"strike", {"~~", "~~"}},   {"code", {"''", "''"}},   {"tag", {"", ""}},
        {"sub", {"_{", "}"}},       {"sup", {"^{", "}"}},
    };
    return table;
}

std::string Dumper::encode_text(std::string_view tag, std::string_view text) const {
    // A tag element holds its text as written.
    if (tag == VERBATIM || tag == VERBATIM_BLOCK || tag == HEADDATA || tag == TAG) return std::string(text);
    TextPlace place = text_place(*this, tag);
    // Emphasis does not end at "//" after ":", as in a URL.
    if (tag == EMPHASIS) place.joining_at_end = ":";
    return escape_plain_text(text, wiki_markup(), place);
}

Strings Dumper::dump_p(std::string_view, Attributes& attrib, Strings strings) {
    return indented_block(attrib, std::move(strings));
}

Strings Dumper::dump_div(std::string_view, Attributes& attrib, Strings strings) {
    return indented_block(attrib, std::move(strings));
}

Strings Dumper::dump_ul(std::string_view, Attributes& attrib, Strings strings) {
    if (has_attrib(attrib, "indent")) return indented_block(attrib, std::move(strings));
    if (parent_context().tag == LISTITEM) return indent_lines(1, strings);  // a sub-list
    return strings;
}

Strings Dumper::dump_ol(std::string_view tag, Attributes& attrib, Strings strings) {
    return dump_ul(tag, attrib, std::move(strings));
}

Strings Dumper::dump_h(std::string_view, Attributes& attrib, Strings strings) {
    long long level = std::clamp(attrib_int(attrib, "level", 1), 1LL, 5LL);
    if (!strings.empty()) strings.back() = rstrip(strings.back());
    std::string text = join(strings, "");
    // Markers around nothing would read back as a heading of "=" marks;
    // a heading without text keeps only its line.
    if (is_blank(text)) return {"\n"};
    std::string marker(static_cast<std::size_t>(7 - level), '=');
    return {marker + " " + text + " " + marker + "\n"};
}

Strings Dumper::dump_pre(std::string_view, Attributes& attrib, Strings strings) {
    return indented_block(attrib, {"'''\n", with_final_newline(join(strings, "")), "'''\n"});
}

Strings Dumper::dump_link(std::string_view, Attributes& attrib, Strings strings) {
    std::string label = join(strings, "");
    if (!has_attrib(attrib, "href"))
        throw AssertionError(format("BUG: link misses href: %s \"%s\"", attrib_text(attrib, "type"), label));
    std::string href = attrib_text(attrib, "href");
    if (label.empty() || without_no_markup(label) == href) {
        if (is_url_link(href)) return {href};
        return {"[[" + href + "]]"};
    }
    return {"[[" + href + "|" + label + "]]"};
}

Strings Dumper::dump_img(std::string_view, Attributes& attrib, Strings) {
    std::vector<std::string> options;
    for (const auto* entry : sorted_attributes(attrib)) {
        const std::string& name = entry->first;
        if (name == "src" || name == "alt" || name.starts_with('_') || !entry->second.truthy()) continue;
        options.push_back(name + "=" + url_encode(entry->second.to_string(), URL_ENCODE_DATA));
    }
    std::string location = attrib_text(attrib, "src");
    if (!options.empty()) location += "?" + join(options, "&");
    std::string alt = attrib_text(attrib, "alt");
    if (!alt.empty()) location += "|" + alt;
    return {"{{" + location + "}}"};
}

Strings Dumper::dump_anchor(std::string_view, Attributes& attrib, Strings) {
    return {"{{id: " + attrib_text(attrib, "name") + "}}"};
}

Strings Dumper::dump_object_fallback(std::string_view, Attributes& attrib, Strings strings) {
    if (!has_attrib(attrib, "type")) throw AssertionError("Undefined type of object");
    std::string header = "{{{" + attrib_text(attrib, "type") + ":";
    for (const auto* entry : sorted_attributes(attrib)) {
        const std::string& name = entry->first;
        if (name == "type" || name == "indent" || entry->second.is_null()) continue;
        header += " " + name + "=\"" + replace_all(entry->second.to_string(), "\"", "\"\"") + "\"";
    }
    std::string data = with_final_newline(join(strings, ""));
    // Data holding the object's end marker as a line would end it early,
    // and the rest would read as page text.
    if (auto escaped = escape_object_data(data)) {
        header += " " + std::string(OBJECT_ESCAPED_PARAMETER) + "=\"" + std::string(OBJECT_ESCAPED_VALUE) + "\"";
        data = std::move(*escaped);
    }
    return {header + "\n", std::move(data), "}}}\n"};
}

Strings Dumper::dump_th(std::string_view, Attributes&, Strings strings) {
    return {escape_string(join(strings, ""), "|")};
}

Strings Dumper::dump_td(std::string_view tag, Attributes& attrib, Strings strings) {
    return dump_th(tag, attrib, std::move(strings));
}

Strings Dumper::dump_table(std::string_view, Attributes& attrib, Strings) {
    const auto& rows = table_rows();
    if (rows.empty()) return {};
    for (const auto& row : rows)
        if (row.size() != rows.front().size())
            throw AssertionError(format("Table row has %i cells, the header %i", row.size(), rows.front().size()));

    auto [aligns, wraps] = TableParser::get_options(attrib);
    auto widths = TableParser::width2dim(rows);
    Strings out{TableParser::headline(rows.front(), widths, aligns, wraps) + "\n",
                TableParser::headsep(widths, aligns) + "\n"};
    for (std::size_t i = 1; i < rows.size(); ++i) out.push_back(TableParser::rowline(rows[i], widths, aligns) + "\n");
    return out;
}

}  // namespace quenzo::formats::wiki
