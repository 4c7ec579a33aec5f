#include "formats/html.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "base/regex.h"
#include "base/strings.h"
#include "formats/registry.h"
#include "parse/assertion.h"
#include "parse/encode.h"
#include "parse/links.h"

namespace quenzo::formats::html {

namespace {

constexpr std::string_view kBreak = "<br>\n";

// Removes a trailing "<br>" plus newline, or else a trailing newline, from
// the last piece that holds anything.
void strip_last_newline(DumperClass::Strings& strings) {
    for (auto piece = strings.rbegin(); piece != strings.rend(); ++piece) {
        if (piece->empty()) continue;
        if (piece->ends_with(kBreak))
            piece->resize(piece->size() - kBreak.size());
        else if (piece->ends_with('\n'))
            piece->pop_back();
        return;
    }
}

// A size attribute as a whole number, 0 when it is not a number.
long long whole_number(const std::string& text) {
    std::string value = strip(text);
    if (value.empty()) return 0;
    char* end = nullptr;
    double number = std::strtod(value.c_str(), &end);
    if (end != value.c_str() + value.size() || !std::isfinite(number)) return 0;
    return static_cast<long long>(number);
}

// The start of a numbered list as HTML attributes: letters become the
// list type and their place in the alphabet.
std::string numbered_list_attributes(const Attributes& attrib) {
    if (!has_attrib(attrib, "start")) return {};
    std::string start = attrib_text(attrib, "start");
    if (start.size() == 1 && start[0] >= 'a' && start[0] <= 'z')
        return format("type=\"a\" start=\"%i\"", start[0] - 'a' + 1);
    if (start.size() == 1 && start[0] >= 'A' && start[0] <= 'Z')
        return format("type=\"A\" start=\"%i\"", start[0] - 'A' + 1);
    return format("type=\"1\" start=\"%s\"", encode_xml_attrib(start));
}

std::string cell_alignment(const std::string& align) {
    if (align == "left" || align == "right" || align == "center") return format(" align=\"%s\"", align);
    return {};
}

bool is_list(std::string_view tag) { return tag == BULLETLIST || tag == NUMBEREDLIST; }

// The href of a link as the linker gives it, or "" for a link that would
// run script in the reader's browser: a page from someone else must not.
// What the browser gets is judged, not the text as written, so that a
// page in a namespace "Javascript" stays a link and an interwiki URL
// that turns into script does not.
std::string safe_href(BaseLinker& linker, const std::string& href) {
    std::string url = linker.link(href);
    return is_script_url(url) ? std::string() : url;
}

}  // namespace

const FormatInfo& info() {
    static const FormatInfo table{"html", "HTML", "text/html", "html", {}, false, false, true, true};
    return table;
}

std::string html_to_text(std::string_view html) {
    // Most link labels are plain words: nothing to strip or decode.
    if (html.find_first_of("<&") == std::string_view::npos) return std::string(html);
    static const Regex tag_re("<[^>]*>");
    return decode_xml(tag_re.replace(html, ""));
}

// Each dump starts with no writing direction decided.
void Dumper::begin_dump() { direction_ = Direction::Undecided; }

const DumperClass::TagTable& Dumper::tags() const {
    static const TagTable table = {
        {"emphasis", {"<i>", "</i>"}},
        {"strong", {"<b>", "</b>"}},
        {"mark", {"<u>", "</u>"}},
        {"strike", {"<s>", "</s>"}},
        {"code", {"<tt>", "</tt>"}},
        {"tag", {"<span class=\"quenzo-tag\">", "</span>"}},
        {"sub", {"<sub>", "</sub>"}},
        {"sup", {"<sup>", "</sup>"}},
    };
    return table;
}

ConfigDict::Definitions Dumper::template_option_definitions() const {
    return {
        {"empty_lines", std::make_shared<Choice>(Value("default"), ValueList{Value("default"), Value("remove")})},
        {"line_breaks", std::make_shared<Choice>(Value("default"), ValueList{Value("default"), Value("remove")})},
    };
}

const Dumper::TextOptions& Dumper::text_options() const {
    if (!text_options_) {
        // The options dictionary is built on first use; reading it changes
        // no state of this writer that anyone can see.
        ConfigDict& options = const_cast<Dumper*>(this)->template_options();
        text_options_ = TextOptions{options.get("empty_lines").to_string() == "remove",
                                    options.get("line_breaks").to_string() == "remove"};
    }
    return *text_options_;
}

BaseLinker& Dumper::required_linker() const {
    if (!linker()) throw std::logic_error("HTML dumper needs a linker object");
    return *linker();
}

std::string Dumper::encode_text(std::string_view tag, std::string_view text) const {
    bool blank = strip_view(text).empty();
    if (tag == FORMATTEDTEXT && blank) return text_options().remove_empty_lines ? "\n" : std::string(kBreak);

    if (direction_ == Direction::Undecided && !blank) {
        if (auto rtl = isrtl(text)) direction_ = *rtl ? Direction::RightToLeft : Direction::LeftToRight;
    }

    std::string escaped = encode_xml_text(text);
    if (tag == VERBATIM_BLOCK || tag == VERBATIM || text_options().remove_line_breaks ||
        escaped.find('\n') == std::string::npos)
        return escaped;
    return replace_all(escaped, "\n", kBreak);
}

std::string Dumper::take_direction_attribute() {
    bool rtl = direction_ == Direction::RightToLeft;
    direction_ = Direction::Undecided;
    return rtl ? " dir='rtl'" : "";
}

DumperClass::Strings Dumper::dump_h(std::string_view, Attributes& attrib, Strings strings) {
    strip_last_newline(strings);
    long long level = std::clamp(attrib_int(attrib, "level", 1), 1LL, 6LL);
    std::string content = join(strings, "");
    std::string id = heading_id();
    std::string start = format("<h%i%s>", level, take_direction_attribute());
    std::string anchor = id.empty() ? "" : format("<a id=\"%s\" class=\"h_anchor\"></a>", encode_xml_attrib(id));
    return {start, content, format("%s</h%i>\n", anchor, level)};
}

DumperClass::Strings Dumper::dump_block(std::string_view tag, const Attributes& attrib, Strings strings,
                                        std::string_view extra_attributes) {
    strip_last_newline(strings);
    std::string start = "<" + std::string(tag) + take_direction_attribute();
    if (has_attrib(attrib, "indent"))
        start += format(" style='padding-left: %ipt'", 30 * attrib_int(attrib, "indent"));
    if (!extra_attributes.empty()) start += " " + std::string(extra_attributes);
    start += ">\n";

    std::string end;
    if (is_list(tag)) {
        // Each item leaves its "</li>" to the next one; the list closes the last.
        if (std::any_of(strings.begin(), strings.end(), [](const std::string& piece) { return !piece.empty(); }))
            end = "</li>\n";
        end += format("</%s>\n", tag);
        if (is_list(parent_context().tag)) start = "\n" + start;
    } else {
        end = format("\n</%s>\n", tag);
    }
    strings.insert(strings.begin(), start);
    strings.push_back(end);
    return strings;
}

DumperClass::Strings Dumper::dump_p(std::string_view tag, Attributes& attrib, Strings strings) {
    return dump_block(tag, attrib, std::move(strings));
}

DumperClass::Strings Dumper::dump_div(std::string_view tag, Attributes& attrib, Strings strings) {
    return dump_block(tag, attrib, std::move(strings));
}

DumperClass::Strings Dumper::dump_pre(std::string_view tag, Attributes& attrib, Strings strings) {
    return dump_block(tag, attrib, std::move(strings));
}

DumperClass::Strings Dumper::dump_ul(std::string_view tag, Attributes& attrib, Strings strings) {
    DumperContextElement& parent = parent_context();
    if (parent.tag == LISTITEM) {
        // A sub-list starts on the line after its item's text.
        strip_last_newline(parent.text);
        parent.text.push_back("\n");
    }
    std::string extra = tag == NUMBEREDLIST ? numbered_list_attributes(attrib) : std::string();
    return dump_block(tag, attrib, std::move(strings), extra);
}

DumperClass::Strings Dumper::dump_ol(std::string_view tag, Attributes& attrib, Strings strings) {
    return dump_ul(tag, attrib, std::move(strings));
}

DumperClass::Strings Dumper::dump_li(std::string_view, Attributes& attrib, Strings strings) {
    strip_last_newline(strings);
    DumperContextElement& parent = parent_context();
    std::string bullet = attrib_text(attrib, "bullet");
    std::string start = "<li";
    if (parent.tag == BULLETLIST && !bullet.empty() && bullet != BULLET)
        start += format(" class=\"%s\"", encode_xml_attrib(bullet));
    start += take_direction_attribute() + ">";

    if (!is_list(parent.tag)) {
        // An item without list element (as the page editor gives them)
        // closes itself.
        strings.insert(strings.begin(), start);
        strings.push_back("</li>\n");
        return strings;
    }
    bool first_item = !has_attrib(parent.attrib, "_items");
    parent.attrib.set("_items", Value(true));
    strings.insert(strings.begin(), first_item ? start : "</li>\n" + start);
    return strings;
}

DumperClass::Strings Dumper::dump_anchor(std::string_view, Attributes& attrib, Strings) {
    std::string id = anchor_id(attrib_text(attrib, "name"), false);
    if (id.empty()) return {};
    return {format("<a id=\"%s\" class=\"anchor\"></a>", encode_xml_attrib(id))};
}

DumperClass::Strings Dumper::dump_link(std::string_view, Attributes& attrib, Strings strings) {
    if (!has_attrib(attrib, "href")) throw AssertionError("Link without href");
    std::string href = attrib_text(attrib, "href");
    std::string url = safe_href(required_linker(), href);
    std::string text = join(strings, "");
    if (text.empty()) text = encode_xml_text(href);
    std::string title = encode_xml_attrib(html_to_text(text));
    std::string kind = encode_xml_attrib(link_type(href));
    // Without a target (an interwiki key without URL, a script) the label
    // stays a link in looks only.
    // Pages are made of links: the element is put together directly rather
    // than through format's parse of a pattern.
    std::string link = "<a ";
    if (!url.empty()) link.append("href=\"").append(encode_xml_attrib(url)).append("\" ");
    link.append("title=\"").append(title).append("\" class=\"").append(kind).append("\">");
    link.append(text).append("</a>");
    return {std::move(link)};
}

DumperClass::Strings Dumper::dump_img(std::string_view, Attributes& attrib, Strings) {
    BaseLinker& linker = required_linker();
    std::string source = encode_xml_attrib(linker.img(attrib_text(attrib, "src")));
    std::string options;
    if (has_attrib(attrib, "alt")) options += format(" alt=\"%s\"", encode_xml_attrib(attrib_text(attrib, "alt")));
    for (const char* size : {"width", "height"}) {
        long long value = whole_number(attrib_text(attrib, size));
        if (value > 0) options += format(" %s=\"%i\"", size, value);
    }
    std::string image = format("<img src=\"%s\"%s>", source, options);
    if (!has_attrib(attrib, "href")) return {image};
    std::string url = safe_href(linker, attrib_text(attrib, "href"));
    if (url.empty()) return {image};
    return {format("<a href=\"%s\">%s</a>", encode_xml_attrib(url), image)};
}

DumperClass::Strings Dumper::dump_object(std::string_view tag, Attributes& attrib, Strings strings) {
    bool image = attrib_text(attrib, "type").starts_with("image+");
    Strings out = DumperClass::dump_object(tag, attrib, std::move(strings));
    if (image) return out;
    out.insert(out.begin(), "<div class=\"quenzo-object\">\n");
    out.push_back("</div>\n");
    return out;
}

DumperClass::Strings Dumper::dump_object_fallback(std::string_view, Attributes&, Strings strings) {
    return {"<pre>\n", encode_xml_text(join(strings, "")), "</pre>\n"};
}

DumperClass::Strings Dumper::dump_table(std::string_view, Attributes&, Strings strings) {
    strings.insert(strings.begin(), "<table>\n");
    strings.push_back("</table>\n");
    return strings;
}

DumperClass::Strings Dumper::dump_thead(std::string_view, Attributes&, Strings strings) {
    strings.insert(strings.begin(), "<thead><tr>\n");
    strings.push_back("</tr></thead>\n");
    return strings;
}

DumperClass::Strings Dumper::dump_trow(std::string_view, Attributes&, Strings strings) {
    strings.insert(strings.begin(), "<tr>\n");
    strings.push_back("</tr>\n");
    return strings;
}

DumperClass::Strings Dumper::dump_cell(std::string_view tag, Strings strings) {
    // The row is the parent; the table holds the alignments by column.
    DumperContextElement& row = parent_context();
    long long column = attrib_int(row.attrib, "_column", 0);
    row.attrib.set("_column", Value(column + 1));

    std::string align;
    const auto& open = context();
    if (open.size() >= 2) {
        std::vector<std::string> aligns = split(attrib_text(open[open.size() - 2].attrib, "aligns"), ",");
        if (static_cast<std::size_t>(column) < aligns.size()) align = cell_alignment(strip(aligns[column]));
    }
    strings.insert(strings.begin(), format("  <%s%s>", tag, align));
    strings.push_back(format("</%s>\n", tag));
    return strings;
}

DumperClass::Strings Dumper::dump_th(std::string_view tag, Attributes&, Strings strings) {
    return dump_cell(tag, std::move(strings));
}

DumperClass::Strings Dumper::dump_td(std::string_view tag, Attributes&, Strings strings) {
    if (join(strings, "") == " ") strings = {"&nbsp;"};
    return dump_cell(tag, std::move(strings));
}

DumperClass::Strings Dumper::dump_line(std::string_view, Attributes&, Strings) { return {"\n<hr>\n"}; }

}  // namespace quenzo::formats::html
