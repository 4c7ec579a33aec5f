/*
 * Reads text into a flat tree whose only markup is links, and writes trees as text without style
 * marks. Each dump method takes an element's content as strings and returns the strings that stand
 * for it. Indented blocks and sub-lists become lines with tabs in front. Table rows take another
 * way: dump_thead and dump_trow hand their cells to the parent and return nothing, and dump_table
 * later lays out the collected rows, so it ignores its own strings. Numbered lists keep their
 * running number in the attributes of the list element.
 */
#include "formats/plain.h"

#include "base/strings.h"
#include "formats/lists.h"
#include "formats/registry.h"
#include "formats/tables.h"
#include "parse/assertion.h"
#include "parse/links.h"
#include "parse/ruleparser.h"
#include "parse/text_cleanup.h"

namespace quenzo::formats::plain {

namespace {

// A negative count gives no tabs; cast to an unsigned size unchecked, it would ask for an enormous
// string.
std::string tabs(long long count) { return std::string(static_cast<std::size_t>(count > 0 ? count : 0), '\t'); }

// Built on the first call and shared by all later ones. The whole match serves as both the target
// and the visible text of the link.
const RegexParser& url_grammar() {
    static const RegexParser parser(Rule(LINK, old_url_link_re(), [](Builder& builder, const RuleArgs& args) {
        builder.append(LINK, Attributes{{"href", args.at(0)}}, args.at(0));
    }));
    return parser;
}

}  // namespace

const FormatInfo& info() {
    static const FormatInfo table{"plain", "Plain text", "text/plain", "txt", {}, false, true, true, true};
    return table;
}

ParseTree Parser::do_parse(std::string_view input, bool) {
    std::string text = fix_unicode_whitespace(input);
    ParseTreeBuilder builder;
    builder.start(FORMATTEDTEXT);
    // Empty input skips the grammar and still gives a tree, with a root that has no content.
    if (!text.empty()) url_grammar()(builder, text);
    builder.end(FORMATTEDTEXT);
    return builder.get_parsetree();
}

const DumperClass::TagTable& Dumper::tags() const {
    static const TagTable table = {
        {"emphasis", {"", ""}}, {"strong", {"", ""}}, {"mark", {"", ""}}, {"strike", {"", ""}},
        {"code", {"", ""}},     {"sub", {"", ""}},    {"sup", {"", ""}},  {"tag", {"", ""}},
        {"h", {"", ""}},
    };
    return table;
}

const DumperClass::BulletTable& Dumper::bullets() const {
    static const BulletTable table = {
        {"unchecked-box", "[ ]"}, {"xchecked-box", "[x]"},      {"checked-box", "[*]"},
        {"migrated-box", "[>]"},  {"transmigrated-box", "[<]"}, {"*", "*"},
    };
    return table;
}

DumperClass::Strings Dumper::dump_indented_block(const Attributes& attrib, Strings strings) const {
    if (has_attrib(attrib, "indent")) return prefix_lines(tabs(attrib_int(attrib, "indent")), strings);
    return strings;
}

DumperClass::Strings Dumper::dump_p(std::string_view, Attributes& attrib, Strings strings) {
    return dump_indented_block(attrib, std::move(strings));
}

DumperClass::Strings Dumper::dump_div(std::string_view, Attributes& attrib, Strings strings) {
    return dump_indented_block(attrib, std::move(strings));
}

DumperClass::Strings Dumper::dump_pre(std::string_view, Attributes& attrib, Strings strings) {
    return dump_indented_block(attrib, std::move(strings));
}

DumperClass::Strings Dumper::dump_ul(std::string_view, Attributes& attrib, Strings strings) {
    // An indent on the list itself decides its depth and rules out the sub-list tab. Without one,
    // depth adds up from nesting: the lines of a third-level list get one tab here and another
    // when the second-level list around them is dumped.
    if (has_attrib(attrib, "indent")) return dump_indented_block(attrib, std::move(strings));
    if (parent_context().tag == LISTITEM) return prefix_lines("\t", strings);  // a sub-list
    return strings;
}

DumperClass::Strings Dumper::dump_ol(std::string_view tag, Attributes& attrib, Strings strings) {
    return dump_ul(tag, attrib, std::move(strings));
}

std::string Dumper::list_item_label(const Attributes& attrib, std::string_view indent_text) {
    DumperContextElement& parent = parent_context();
    const BulletTable& labels = bullets();
    if (parent.tag == BULLETLIST) {
        // Within a bullet list, a missing or unknown bullet falls back to "*".
        auto found = labels.find(attrib_text(attrib, "bullet"));
        return found != labels.end() ? found->second : labels.at("*");
    }
    if (parent.tag == NUMBEREDLIST) {
        // "_iter" holds the number for the next item. The first item finds none and takes "start",
        // or else "1". With a start of "3" it is labelled "3." and the value following "3" is
        // stored. The parent is held by reference so that this reaches the next item; on a copy,
        // every item would repeat the first number. A value that cannot be increased makes the
        // next item "1".
        std::string value = attrib_text(parent.attrib, "_iter");
        if (value.empty()) value = attrib_text(parent.attrib, "start");
        if (value.empty()) value = "1";
        parent.attrib.set("_iter", Value(increase_list_iter(value).value_or("1")));
        return value + ".";
    }
    // An item without list element, as the page editor gives them.
    std::string bullet = attrib_text(attrib, "bullet");
    if (bullet.empty()) bullet = "*";
    auto found = labels.find(bullet);
    // Unlike in a bullet list, an unknown bullet is written as it stands, so an item that carries
    // its own number keeps it.
    std::string label = found != labels.end() ? found->second : bullet;
    std::string indent;
    for (long long i = 0; i < attrib_int(attrib, "indent"); ++i) indent += indent_text;
    return indent + label;
}

// Making the label moves a numbered list on, so this has to run once per item, in document order.
DumperClass::Strings Dumper::dump_li(std::string_view, Attributes& attrib, Strings strings) {
    Strings out{list_item_label(attrib, "\t"), " "};
    std::move(strings.begin(), strings.end(), std::back_inserter(out));
    return out;
}

DumperClass::Strings Dumper::dump_anchor(std::string_view, Attributes&, Strings) { return {}; }

DumperClass::Strings Dumper::dump_link(std::string_view, Attributes& attrib, Strings strings) {
    if (!has_attrib(attrib, "href")) throw AssertionError("Link without href");
    // The pieces are joined for the test because a list of empty strings is not itself empty.
    // Visible text wins over the target, which is then not written.
    if (!join(strings, "").empty()) return strings;
    return {attrib_text(attrib, "href")};
}

DumperClass::Strings Dumper::dump_img(std::string_view, Attributes& attrib, Strings) {
    std::string alt = attrib_text(attrib, "alt");
    return {alt.empty() ? attrib_text(attrib, "src") : alt};
}

DumperClass::Strings Dumper::dump_object_fallback(std::string_view, Attributes&, Strings strings) {
    return strings;
}

// One string per cell, however many pieces its content came in: the row passes its strings on as
// cells, so an unjoined cell would spread over several columns.
DumperClass::Strings Dumper::dump_th(std::string_view, Attributes&, Strings strings) { return {join(strings, "")}; }

DumperClass::Strings Dumper::dump_td(std::string_view, Attributes&, Strings strings) { return {join(strings, "")}; }

DumperClass::Strings Dumper::dump_thead(std::string_view, Attributes&, Strings strings) {
    add_row_to_parent(std::move(strings));
    return {};
}

DumperClass::Strings Dumper::dump_trow(std::string_view, Attributes&, Strings strings) {
    add_row_to_parent(std::move(strings));
    return {};
}

std::size_t Dumper::cell_width(std::string_view text) const { return display_width(text); }

DumperClass::Strings Dumper::dump_table(std::string_view, Attributes& attrib, Strings) {
    const auto& rows = table_rows();
    if (rows.empty()) return {};
    const auto options = TableParser::get_options(attrib);
    const auto& aligns = options.first;
    // Nested three deep: rows, the text lines of each row, and the cells of each line.
    auto lines = TableParser::convert_to_multiline_cells(rows);
    const TableParser::TextWidth width = [this](std::string_view text) { return cell_width(text); };
    // Widths are measured with the same function that later pads the cells; two different measures
    // would put the column borders out of line. As cell_width is virtual, a derived dumper changes
    // both at once.
    auto widths = TableParser::width3dim(lines, width);
    auto separator = [&widths](std::string_view fill) { return TableParser::rowsep(widths, "+", fill) + "\n"; };
    auto text_line = [&](const TableParser::Row& line) {
        return TableParser::rowline(line, widths, aligns, "|", " ", width) + "\n";
    };

    // The first row is taken as the head, between a "-" and a "=" line. A head with two rows gives
    // "-", head, "=", row, "-", row, "-"; a head alone ends at the "=" line.
    Strings out{separator("-")};
    for (const auto& line : lines.front()) out.push_back(text_line(line));
    out.push_back(separator("="));
    for (std::size_t row = 1; row < lines.size(); ++row) {
        for (const auto& line : lines[row]) out.push_back(text_line(line));
        out.push_back(separator("-"));
    }
    return out;
}

DumperClass::Strings Dumper::dump_line(std::string_view, Attributes&, Strings) {
    return {std::string(20, '-') + "\n"};
}

}  // namespace quenzo::formats::plain
