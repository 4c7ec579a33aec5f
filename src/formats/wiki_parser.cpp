#include <glib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <tuple>

#include "base/log.h"
#include "base/regex.h"
#include "base/strings.h"
#include "formats/headers.h"
#include "formats/wiki.h"
#include "parse/encode.h"
#include "parse/links.h"
#include "parse/text_cleanup.h"

namespace quenzo::formats::wiki {

namespace {

const Logger wiki_parser_log("quenzo.formats.wiki");

// A list bullet and the blanks after it: "*", "•", a checkbox, or a number
// or a single letter with a point.
#define QUENZO_WIKI_BULLET R"((?:[\*\x{2022}]|\[[\ \*x><]\]|[0-9]+\.|[a-zA-Z]\.)[\ \t]+)"

struct BulletText {
    std::string_view text;
    std::string_view value;
};
constexpr std::array<BulletText, 6> BULLETS{{
    {"[ ]", UNCHECKED_BOX},
    {"[x]", XCHECKED_BOX},
    {"[*]", CHECKED_BOX},
    {"[>]", MIGRATED_BOX},
    {"[<]", TRANSMIGRATED_BOX},
    {"*", BULLET},
}};

std::optional<std::string_view> bullet_value(std::string_view text) {
    for (const auto& bullet : BULLETS)
        if (bullet.text == text) return bullet.value;
    return std::nullopt;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The bullet at the start of a list line, as QUENZO_WIKI_BULLET reads it,
// and where the item text after its blanks starts. Read by hand: lists are
// common and this runs once per line.
std::optional<std::pair<std::string_view, std::size_t>> match_bullet(std::string_view line) {
    std::size_t size = 0;
    if (line.starts_with("*")) {
        size = 1;
    } else if (line.starts_with("\u2022")) {
        size = std::string_view("\u2022").size();
    } else if (line.size() >= 3 && line[0] == '[' && line[2] == ']' &&
               std::string_view(" *x><").find(line[1]) != std::string_view::npos) {
        size = 3;
    } else {
        std::size_t digits = 0;
        while (digits < line.size() && is_ascii_digit(line[digits])) ++digits;
        if (digits == 0 && !line.empty() && is_ascii_letter(line[0])) digits = 1;
        if (digits > 0 && digits < line.size() && line[digits] == '.') size = digits + 1;
    }
    std::size_t item = size;
    while (item < line.size() && (line[item] == ' ' || line[item] == '\t')) ++item;
    if (size == 0 || item == size) return std::nullopt;
    return std::pair{line.substr(0, size), item};
}

// Characters of a word as the URL pattern reads them, and of the local part
// of an e-mail address; every byte beyond ASCII counts in, which only makes
// may_start_url() say yes more often.
bool is_url_word_byte(unsigned char c) {
    return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool is_local_part_byte(unsigned char c) { return is_url_word_byte(c) || c == '.' || c == '-' || c == '+'; }

// The end of the run of bytes from `position` that `in_run` takes, kept in
// `stretch` with whether `holds` is true of it: every position of a run
// ends it at the same place.
template <typename InRun, typename Holds>
bool run_holds(std::string_view text, std::size_t position, CalloutMemo::Stretch& stretch, InRun in_run,
               Holds holds) {
    if (!stretch.covers(position)) {
        std::size_t end = position;
        while (end < text.size() && in_run(static_cast<unsigned char>(text[end]))) ++end;
        stretch = {position, end, holds(end)};
    }
    return stretch.holds;
}

// Whether a bare URL can start at `position`, a word start: "www.", a word
// followed by ":" (a scheme, "mailto:", "file:") or an e-mail address whose
// local part runs up to an "@" followed by a domain with a dot. Runs are
// long only in text like "a-a-a-...", with a word start after every "-";
// `memo` keeps the answer for the run, so a line is scanned about once.
bool may_start_url(std::string_view text, std::size_t position, CalloutMemo& memo) {
    if (text.substr(position, 4) == "www.") return true;
    auto domain_byte = [&](std::size_t at) {
        return at < text.size() && (is_url_word_byte(static_cast<unsigned char>(text[at])) || text[at] == '-');
    };
    if (run_holds(text, position, memo.stretches[0], is_url_word_byte,
                  [&](std::size_t end) { return end < text.size() && text[end] == ':'; }))
        return true;
    return run_holds(text, position, memo.stretches[1], is_local_part_byte, [&](std::size_t end) {
        if (end >= text.size() || text[end] != '@') return false;
        std::size_t domain = end + 1;
        while (domain_byte(domain)) ++domain;
        return domain > end + 1 && domain < text.size() && text[domain] == '.' && domain_byte(domain + 1);
    });
}

// A last line of blanks without its newline counts as empty too: read as
// an indented block it would vanish on the next save.
const Regex& empty_lines_re() {
    static const Regex re(R"((?:^[\ \t]*(?:\n|\z))+)", Regex::Extended | Regex::Multiline);
    return re;
}

const Regex& object_parameter_re() {
    static const Regex re(R"re((?P<name>[\w\-]+)=(?:"(?P<quoted>(?:[^"]|"")*)"|(?P<plain>\S*)))re",
                          Regex::Extended);
    return re;
}

std::size_t leading_tabs(std::string_view line) {
    std::size_t n = line.find_first_not_of('\t');
    return n == std::string_view::npos ? line.size() : n;
}

// The text cut after every newline, each line keeping its newline.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        end = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return lines;
}

// A line that, behind its backslashes, is "}}}" and blanks: written
// without backslashes it would end an object.
bool is_escapable_object_line(std::string_view line, bool needs_backslash) {
    const std::size_t backslashes = line.find_first_not_of('\\');
    if (backslashes == std::string_view::npos || (needs_backslash && backslashes == 0)) return false;
    line.remove_prefix(backslashes);
    if (!line.starts_with("}}}")) return false;
    line.remove_prefix(3);
    if (line.ends_with('\n')) line.remove_suffix(1);
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

// Removes `indent` from the start of every line that begins with it.
std::string remove_indent(std::string_view text, std::string_view indent) {
    if (indent.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::string_view line : lines_of(text))
        out += line.starts_with(indent) ? line.substr(indent.size()) : line;
    return out;
}

std::size_t utf8_char_size(std::string_view text) {
    if (text.empty()) return 0;
    const char* next = g_utf8_next_char(text.data());
    return std::min(static_cast<std::size_t>(next - text.data()), text.size());
}

// The regular expressions need valid UTF-8; stray bytes become replacement
// characters instead of failing the whole page. NUL characters stay.
std::string make_valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    while (!text.empty()) {
        const gchar* end = nullptr;
        if (g_utf8_validate_len(text.data(), text.size(), &end)) {
            out += text;
            break;
        }
        auto valid = static_cast<std::size_t>(end - text.data());
        out += text.substr(0, valid);
        out += text[valid] == '\0' ? std::string_view("\0", 1) : std::string_view("\uFFFD");
        text.remove_prefix(valid + 1);
    }
    return out;
}

Attributes indent_attrib(std::size_t indent) {
    Attributes attrib;
    if (indent > 0) attrib.set("indent", static_cast<int>(indent));
    return attrib;
}

std::optional<Attributes> or_null(Attributes attrib) {
    if (attrib.empty()) return std::nullopt;
    return attrib;
}

// "|a|b|" to its cells, escapes kept.
std::vector<std::string> split_row(std::string_view line) {
    return split_escaped_string(strip(strip(line), "|"), '|');
}

std::string cell_text(std::string_view raw) {
    std::string text = unescape_string(strip(raw));
    return text.empty() ? std::string(" ") : text;
}

std::string column_align(std::string_view piece) {
    std::string mark = strip(piece);
    bool left = mark.starts_with(':');
    bool right = mark.ends_with(':');
    if (left && right) return "center";
    if (left) return "left";
    if (right) return "right";
    return "normal";
}

}  // namespace

// ---- the rules ---------------------------------------------------------------

WikiParser::WikiParser(bool backward_indented_blocks, bool backward_url_parsing)
    : backward_indented_blocks_(backward_indented_blocks),
      backward_url_parsing_(backward_url_parsing),
      inline_parser_(inline_rules()),
      nested_inline_parser_below_link_(style_rules(false)),
      list_and_indent_parser_(list_and_indent_rules()),
      block_parser_(block_rules()) {
    inline_parser_.set_process_unmatched(emit_plain_text);
    nested_inline_parser_below_link_.set_process_unmatched(emit_plain_text);
    list_and_indent_parser_.set_process_unmatched(
        [this](Builder& builder, std::string_view text) { inline_parser_.parse(builder, text); });
    block_parser_.set_process_unmatched(
        [this](Builder& builder, std::string_view text) { parse_block_text(builder, text); });
    // Inline rules start with one of a few punctuation characters, except
    // the bare URL, which starts a word; positions inside ASCII words are
    // thus none of theirs, and they are most of the text. Spelling out the
    // characters a word can start with lets the engine skip blanks too.
    // (The older URL pattern may start after a word, at a "-" say.)
    if (!backward_url_parsing_) inline_parser_.set_start_guard(start_guards::word_start_or(R"(\[{@/*_^~')"));
    inline_parser_.set_callout([](std::string_view text, std::size_t position, int, CalloutMemo& memo) {
        return may_start_url(text, position, memo);
    });
}

std::vector<Rule> WikiParser::block_rules() {
    auto process = [this](auto method) {
        return [this, method](Builder& builder, const RuleArgs& args) { (this->*method)(builder, args); };
    };
    return {
        Rule(VERBATIM_BLOCK,
             R"(^(?P<pre_indent>\t*) ''' [\ \t]* \n
                (?P<pre_content> (?s:.*?) )
                ^(?P=pre_indent) ''' [\ \t]* \n)",
             process(&WikiParser::parse_verbatim)),
        Rule(OBJECT,
             R"(^(?P<obj_indent>\t*) \{\{\{ \s* (?P<obj_header> [^\s:]+ : .* ) \n
                (?P<obj_body> (?s:.*?) )
                ^(?P=obj_indent) \}\}\} [\ \t]* \n)",
             process(&WikiParser::parse_object)),
        Rule(HEADING,
             R"(^(?P<h_marks> ={2,} ) [\ \t]+ (?P<h_text> \S.*? ) [\ \t]* =* $ \n?)",
             process(&WikiParser::parse_heading)),
        Rule(TABLE,
             R"(^(?P<tbl_head> \|.*\| ) [\ \t]* \n \s*
                (?: ^(?P<tbl_align> \|[\ |:\-]+\| ) [\ \t]* \n \s* )?
                (?P<tbl_rows> (?: ^\|.*\|[\ \t]*\n )++ ))",
             process(&WikiParser::parse_table_rule)),
        // "^" adds nothing to the lookbehind but lets the engine try line
        // starts only, for all block rules.
        Rule(LINE, R"(^(?<=\n) -{5,} \n)",
             [](Builder& builder, const RuleArgs&) { builder.append(LINE); }),
    };
}

std::vector<Rule> WikiParser::list_and_indent_rules() {
    return {
        Rule(BULLETLIST,
             "^" QUENZO_WIKI_BULLET R"(.*\n? (?: ^\t* )" QUENZO_WIKI_BULLET R"(.*\n? )*+)",
             [this](Builder& builder, const RuleArgs& args) { parse_list(builder, args.at(0), std::nullopt); }),
        Rule(BULLETLIST,
             R"((?P<ilist> ^(?P<ilist_indent>\t+) )" QUENZO_WIKI_BULLET
             R"(.*\n? (?: ^(?P=ilist_indent) \t* )" QUENZO_WIKI_BULLET R"(.*\n? )*+ ))",
             [this](Builder& builder, const RuleArgs& args) { parse_indented_list(builder, args); }),
        Rule(BLOCK,
             R"((?P<iblock> ^(?P<iblock_indent>\t+) .*\n?
                (?: ^(?P=iblock_indent) (?! \t | )" QUENZO_WIKI_BULLET R"() .*\n? )*+ ))",
             [this](Builder& builder, const RuleArgs& args) { parse_indented_block(builder, args); }),
    };
}

std::vector<Rule> WikiParser::inline_rules() {
    // The URL pattern is tried at word starts only, and there first asks
    // the callout whether the word can begin one at all.
    const std::string url = backward_url_parsing_ ? old_url_link_re().pattern()
                                                  : R"((?<!\w)(?=\w)(?C1))" + url_link_re().pattern();
    std::vector<Rule> rules{
        Rule(LINK, "(?P<url_all>" + url + "\n)",
             [this](Builder& builder, const RuleArgs& args) { parse_url(builder, args); }),
        Rule(LINK, R"(\[\[ (?!\[) (?C"]]") (?P<link_text> .*? \]* ) \]\])",
             [this](Builder& builder, const RuleArgs& args) { parse_link(builder, args); }),
        Rule(ANCHOR, R"(\{\{id: \s+ (?P<anchor_name> \w[\w\-]+ ) \s* \}\})",
             [](Builder& builder, const RuleArgs& args) {
                 builder.append(ANCHOR, Attributes{{"name", std::string(args.at(0))}});
             }),
        Rule(IMAGE, R"(\{\{ (?!\{) (?C"}}") (?P<img_text> .*? ) \}\})",
             [this](Builder& builder, const RuleArgs& args) { parse_image(builder, args); }),
    };
    for (Rule& rule : style_rules(true)) rules.push_back(std::move(rule));
    return rules;
}

std::vector<Rule> WikiParser::style_rules(bool top_level) {
    // Styles read their content again at their own level: inline text, or
    // the label level inside a link.
    ParseFunc descent = top_level ? ParseFunc([this](Builder& builder, std::string_view text) {
        inline_parser_.parse(builder, text);
    })
                                  : ParseFunc([this](Builder& builder, std::string_view text) {
                                        nested_inline_parser_below_link_.parse(builder, text);
                                    });
    return {
        Rule(TAG, R"((?<!\S) @(?P<tag_name> \w+ ))",
             [](Builder& builder, const RuleArgs& args) {
                 std::string name(args.at(0));
                 builder.append(TAG, Attributes{{"name", name}}, "@" + name);
             }),
        // The callout after the first character of the run: see
        // RegexParser::set_callout.
        Rule(EMPHASIS, R"(// (?!/) (?P<emphasis_text> . (?C"(?<!:)//") .*? ) (?<!:) //)", {}, descent),
        Rule(STRONG, R"(\*\* (?!\*) (?P<strong_text> . (?C"**") .*? ) \*\*)", {}, descent),
        Rule(MARK, R"(__ (?!_) (?P<mark_text> . (?C"__") .*? ) __)", {}, descent),
        Rule(SUBSCRIPT, R"(_\{ (?!~) (?P<sub_text> . (?C"}") .*? ) \})", {}, descent),
        Rule(SUPERSCRIPT, R"(\^\{ (?!~) (?P<sup_text> . (?C"}") .*? ) \})", {}, descent),
        Rule(STRIKE, R"(~~ (?!~) (?P<strike_text> . (?C"~~") .*? ) ~~)", {}, descent),
        Rule(VERBATIM, R"('' (?!') (?P<code_text> . (?C"''") .*? ) '')"),
    };
}

// ---- parsing -----------------------------------------------------------------

void WikiParser::operator()(Builder& builder, std::string_view text) const {
    builder.start(FORMATTEDTEXT);
    if (!text.empty()) {
        if (Regex::valid_utf8(text))
            block_parser_.parse(builder, text, Regex::Utf8::Valid);
        else
            block_parser_.parse(builder, make_valid_utf8(text), Regex::Utf8::Valid);
    }
    builder.end(FORMATTEDTEXT);
}

void WikiParser::parse_inline(Builder& builder, std::string_view text) const {
    if (!text.empty()) inline_parser_.parse(builder, text);
}

void WikiParser::parse_label(Builder& builder, std::string_view text) const {
    if (!text.empty()) nested_inline_parser_below_link_.parse(builder, text);
}

void WikiParser::parse_block_text(Builder& builder, std::string_view text) const {
    auto paragraph = [&](std::string_view piece) {
        if (is_blank(piece)) {
            builder.text(piece);
            return;
        }
        if (backward_indented_blocks_) {
            auto lines = lines_of(piece);
            bool all_indented = std::all_of(lines.begin(), lines.end(), [](std::string_view line) {
                return kWhitespace.find(line.front()) != std::string_view::npos;
            });
            if (all_indented) {
                builder.append(VERBATIM_BLOCK, std::nullopt, piece);
                return;
            }
        }
        std::string converted = convert_space_to_tab(piece);
        builder.start(PARAGRAPH);
        // Spaces to tabs keeps the piece valid UTF-8.
        list_and_indent_parser_.parse(builder, converted, Regex::Utf8::Valid);
        builder.end(PARAGRAPH);
    };

    if (is_blank(text)) {
        builder.text(text);
        return;
    }
    std::size_t pos = 0;
    for (const RegexMatch& empty : empty_lines_re().find_all(text)) {
        if (empty.start() > pos) paragraph(text.substr(pos, empty.start() - pos));
        builder.text(empty.str());
        pos = empty.end();
    }
    if (pos < text.size()) paragraph(text.substr(pos));
}

void WikiParser::parse_verbatim(Builder& builder, const RuleArgs& args) const {
    std::string_view indent = args.at(0);
    builder.append(VERBATIM_BLOCK, or_null(indent_attrib(indent.size())), remove_indent(args.at(1), indent));
}

void WikiParser::parse_object(Builder& builder, const RuleArgs& args) const {
    std::string_view indent = args.at(0);
    std::string_view header = args.at(1);
    std::string_view body = args.at(2);
    std::size_t colon = header.find(':');
    std::string type = utf8_lower(strip(header.substr(0, colon)));
    std::string_view parameters = header.substr(colon + 1);

    if (type == "table") {
        if (!is_blank(parameters)) wiki_parser_log.warning("Table object had unexpected parameters: %s", parameters);
        // The body holds the header row, the alignment row and the rows.
        auto lines = lines_of(body);
        if (lines.size() >= 2) {
            emit_text_table(builder, lines[0], lines[1], std::vector<std::string_view>(lines.begin() + 2, lines.end()),
                            inline_parser_);
            return;
        }
        wiki_parser_log.warning("Could not parse table object");
    }

    Attributes attrib;
    bool escaped = false;
    for (const RegexMatch& param : object_parameter_re().find_all(parameters)) {
        std::string value = param.matched("quoted") ? replace_all(param.str("quoted"), "\"\"", "\"")
                                                    : std::string(param.str("plain"));
        std::string name = utf8_lower(param.str("name"));
        if (name == OBJECT_ESCAPED_PARAMETER && value == OBJECT_ESCAPED_VALUE) {
            escaped = true;  // how the data is written, not part of the object
            continue;
        }
        attrib.set(std::move(name), std::move(value));
    }
    attrib.set("type", type);
    if (!indent.empty()) attrib.set("indent", static_cast<int>(indent.size()));
    std::string data = remove_indent(body, indent);
    builder.append(OBJECT, std::move(attrib), escaped ? unescape_object_data(data) : std::move(data));
}

std::optional<std::string> escape_object_data(std::string_view data) {
    const auto lines = lines_of(data);
    if (std::none_of(lines.begin(), lines.end(), [](std::string_view line) {
            return is_escapable_object_line(line, false) && line.starts_with("}}}");
        }))
        return std::nullopt;
    std::string out;
    out.reserve(data.size() + 8);
    for (std::string_view line : lines) {
        if (is_escapable_object_line(line, false)) out += '\\';
        out += line;
    }
    return out;
}

std::string unescape_object_data(std::string_view data) {
    std::string out;
    out.reserve(data.size());
    for (std::string_view line : lines_of(data))
        out += is_escapable_object_line(line, true) ? line.substr(1) : line;
    return out;
}

void WikiParser::parse_heading(Builder& builder, const RuleArgs& args) const {
    int marks = static_cast<int>(std::min<std::size_t>(args.at(0).size(), 6));
    builder.start(HEADING, Attributes{{"level", 7 - marks}});
    inline_parser_.parse(builder, std::string(args.at(1)) + "\n");
    builder.end(HEADING);
}

void WikiParser::parse_table_rule(Builder& builder, const RuleArgs& args) const {
    // The alignment row is optional, and a group that did not take part is
    // left out of the arguments.
    std::optional<std::string_view> align;
    if (args.size() == 3) align = args.at(1);
    emit_text_table(builder, args.at(0), align, lines_of(args.back()), inline_parser_);
}

void emit_text_table(Builder& builder, std::string_view header_row, std::optional<std::string_view> align_row,
                     const std::vector<std::string_view>& row_lines, const ParseFunc& parse_cell) {
    std::vector<std::string> header = split_row(header_row);
    std::vector<std::vector<std::string>> rows;
    for (std::string_view line : row_lines) rows.push_back(split_row(line));

    std::size_t columns = header.size();
    for (const auto& row : rows) columns = std::max(columns, row.size());

    std::vector<std::string> aligns;
    if (align_row)
        for (const std::string& piece : split(strip(strip(*align_row), "|"), "|"))
            aligns.push_back(column_align(piece));
    while (aligns.size() < columns) aligns.push_back("normal");

    std::vector<std::string> wraps;
    for (std::string& cell : header) {
        std::string trimmed = rstrip(cell);
        bool wrap = trimmed.ends_with('<');
        if (wrap) cell = rstrip(trimmed, "<");
        wraps.push_back(wrap ? "1" : "0");
    }
    header.resize(columns);
    wraps.resize(columns, "0");

    builder.start(TABLE, Attributes{{"aligns", join(aligns, ",")}, {"wraps", join(wraps, ",")}});
    builder.start(HEADROW);
    for (const std::string& cell : header) builder.append(HEADDATA, std::nullopt, cell_text(cell));
    builder.end(HEADROW);
    for (auto& row : rows) {
        row.resize(columns);
        builder.start(TABLEROW);
        for (const std::string& cell : row) {
            builder.start(TABLEDATA);
            parse_cell(builder, cell_text(cell));
            builder.end(TABLEDATA);
        }
        builder.end(TABLEROW);
    }
    builder.end(TABLE);
}

void WikiParser::parse_indented_list(Builder& builder, const RuleArgs& args) const {
    std::string_view indent = args.at(1);
    parse_list(builder, remove_indent(args.at(0), indent), static_cast<int>(indent.size()));
}

void WikiParser::parse_indented_block(Builder& builder, const RuleArgs& args) const {
    std::string_view indent = args.at(1);
    builder.start(BLOCK, indent_attrib(indent.size()));
    parse_inline(builder, remove_indent(args.at(0), indent));
    builder.end(BLOCK);
}

void WikiParser::parse_list(Builder& builder, std::string_view text, std::optional<int> list_indent) const {
    struct OpenList {
        bool numbered;
        int indent;
    };
    std::vector<OpenList> stack{{false, -1}};  // the sentinel stays at the bottom

    auto open_list = [&](bool numbered, std::string_view number, int indent) {
        Attributes attrib;
        if (numbered) attrib.set("start", std::string(number));
        if (stack.size() == 1 && list_indent) attrib.set("indent", *list_indent);
        builder.start(numbered ? NUMBEREDLIST : BULLETLIST, or_null(std::move(attrib)));
        stack.push_back({numbered, indent});
    };
    auto close_list = [&] {
        builder.end(stack.back().numbered ? NUMBEREDLIST : BULLETLIST);
        stack.pop_back();
    };

    for (std::string_view line : lines_of(text)) {
        int indent = static_cast<int>(leading_tabs(line));
        std::string_view rest = line.substr(static_cast<std::size_t>(indent));
        std::string_view bullet = "*";
        std::string_view item = rest;
        if (auto found = match_bullet(rest)) {
            bullet = found->first;
            item = rest.substr(found->second);
        }
        bool numbered = bullet.ends_with('.');
        std::string_view number = bullet.substr(0, bullet.size() - 1);

        if (indent > stack.back().indent) {
            open_list(numbered, number, indent);
        } else {
            while (stack.size() > 2 && indent <= stack[stack.size() - 2].indent) close_list();
            bool mismatch = stack.back().numbered ? bullet_value(bullet).has_value() : numbered;
            if (mismatch) {
                close_list();
                open_list(numbered, number, indent);
            }
        }

        if (stack.back().numbered) {
            builder.start(LISTITEM);
        } else {
            std::string_view value = bullet_value(bullet).value_or(BULLET);
            builder.start(LISTITEM, Attributes{{"bullet", std::string(value)}});
        }
        parse_inline(builder, item);
        builder.end(LISTITEM);
    }
    while (stack.size() > 1) close_list();
}

void WikiParser::parse_url(Builder& builder, const RuleArgs& args) const {
    std::string_view matched = args.at(0);
    if (backward_url_parsing_) {
        builder.append(LINK, Attributes{{"href", std::string(matched)}}, matched);
        return;
    }
    std::optional<std::string> url = match_url_link(matched);
    if (!url || url->empty()) {
        // Not a link after all: the first character is text, the rest is
        // read again.
        std::size_t first = utf8_char_size(matched);
        builder.text(matched.substr(0, first));
        if (first < matched.size()) inline_parser_.backup_parser_offset(matched.size() - first);
        return;
    }
    if (url->size() < matched.size()) inline_parser_.backup_parser_offset(matched.size() - url->size());
    builder.append(LINK, Attributes{{"href", *url}}, *url);
}

void WikiParser::parse_link(Builder& builder, const RuleArgs& args) const {
    // Link markup without a target ("[[]]") is no link, but its text stays
    // text: dropped, it was gone at the next save. `handed_back` characters
    // at its end belong to what follows.
    const auto keep_as_text = [&](std::size_t handed_back) {
        const std::string whole = "[[" + std::string(args.at(0)) + "]]";
        builder.text(whole.substr(0, whole.size() - handed_back));
    };
    std::string text = strip(args.at(0), "|");
    if (is_blank(text)) {
        keep_as_text(0);
        return;
    }
    std::size_t bar = text.find('|');
    bool has_label = bar != std::string::npos;
    std::string href = has_label ? text.substr(0, bar) : text;
    std::string label = has_label ? strip(std::string_view(text).substr(bar + 1), "|") : text;

    // "]" beyond the matching "[" belong after the link: "[[Foo]]]" is a link
    // and a "]". Only the closing brackets at the end of the label are handed
    // back, so no other text of the label gets lost.
    std::size_t cut = 0;
    if (label.ends_with(']')) {
        auto excess = std::count(label.begin(), label.end(), ']') - std::count(label.begin(), label.end(), '[');
        std::size_t last_other = label.find_last_not_of(']');
        std::size_t trailing = last_other == std::string::npos ? label.size() : label.size() - last_other - 1;
        cut = excess > 0 ? std::min(static_cast<std::size_t>(excess), trailing) : 0;
        if (cut > 0) {
            label.resize(label.size() - cut);
            if (!has_label) href = label;
            inline_parser_.backup_parser_offset(cut);
        }
    }
    if (is_blank(href) && !has_label) {
        keep_as_text(cut);
        return;
    }

    builder.start(LINK, Attributes{{"href", href}});
    if (has_label)
        parse_label(builder, label);
    else
        builder.text(label);
    builder.end(LINK);
}

void WikiParser::parse_image(Builder& builder, const RuleArgs& args) const {
    std::string_view text = args.at(0);
    std::size_t bar = text.find('|');
    std::string_view location = text.substr(0, bar);
    Attributes attrib = ParserClass::parse_image_url(location);
    if (bar != std::string_view::npos && bar + 1 < text.size()) attrib.set("alt", std::string(text.substr(bar + 1)));
    if (has_attrib(attrib, "type")) {
        attrib.set("type", "image+" + attrib_text(attrib, "type"));
        builder.append(OBJECT, std::move(attrib));
    } else {
        builder.append(IMAGE, std::move(attrib));
    }
}

// ---- grammars by version -----------------------------------------------------------

const WikiParser& wikiparser() {
    static const WikiParser grammar;
    return grammar;
}

const WikiParser& grammar_for_version(std::string_view version) {
    if (version.empty() || version == WIKI_FORMAT_VERSION) return wikiparser();
    // The older grammars hold no state either, so each is built once too.
    if (version == "quenzo 0.4" || version == "quenzo 0.5") {
        static const WikiParser old_urls(false, true);
        return old_urls;
    }
    static const WikiParser oldest(true, true);
    return oldest;
}

// ---- text without a parse -----------------------------------------------------

namespace {

bool is_ascii_blank(char c) { return c == ' ' || c == '\t'; }

// The place of the first of the characters in the text from `from` on, or
// npos: find_first_of looks each character of the text up in its set by a
// call of its own, which on a page of some kilobytes cost more than the
// rest of reading its text. Sixteen bytes are compared with every
// character at once, and the first that matched is read off the result.
template <char... Chars>
std::size_t find_any_of(std::string_view text, std::size_t from) {
    using Bytes = char __attribute__((vector_size(16)));
    std::size_t i = from;
    for (; i + sizeof(Bytes) <= text.size(); i += sizeof(Bytes)) {
        Bytes run;
        std::memcpy(&run, text.data() + i, sizeof run);
        const auto hits = ((run == Chars) | ...);
        std::uint64_t halves[2];
        static_assert(sizeof hits == sizeof halves);
        std::memcpy(halves, &hits, sizeof halves);
        if (!(halves[0] | halves[1])) continue;
        // Each byte of a match is all ones, the others zero.
        if constexpr (std::endian::native == std::endian::little)
            return i + (halves[0] ? std::countr_zero(halves[0]) : 64 + std::countr_zero(halves[1])) / 8;
        for (std::size_t k = 0;; ++k)
            if (hits[k]) return i + k;
    }
    for (; i < text.size(); ++i)
        if (((text[i] == Chars) || ...)) return i;
    return std::string_view::npos;
}

// Whether `what` stands in the text at `at`: what text.substr(at, n) ==
// what tells, without the calls that cost more than the compare on the
// common characters it is asked for.
bool holds_at(std::string_view text, std::size_t at, std::string_view what) {
    return at <= text.size() && text.size() - at >= what.size() &&
           std::memcmp(text.data() + at, what.data(), what.size()) == 0;
}

// Whether the text holds any of the characters.
template <char... Chars>
bool holds_any_of(std::string_view text) {
    return find_any_of<Chars...>(text, 0) != std::string_view::npos;
}

// Appends the text that the inline level (or the label level, without
// links) makes of `text`, when that text holds only plain characters, tags
// and links whose text needs no parse; false for anything else. No rule but
// the link and the tag can match such text: no other markup character, no
// "://", "www." or "file:" for a bare URL, and no "@" after a word (an
// e-mail address). A tag keeps its text, so it is copied like plain text.
bool append_simple_inline(std::string_view text, std::string& out, bool links) {
    // The characters that need a look; most text has few.
    const auto next_special = [text](std::size_t from) {
        return find_any_of<'[', ']', '{', '}', '/', '*', '_', '^', '~', '\'', '@', ':', '.'>(text, from);
    };
    std::size_t copied = 0;
    for (std::size_t i = next_special(0); i < text.size(); i = next_special(i + 1)) {
        switch (text[i]) {
        case '[': {
            if (!links || text.substr(i, 2) != "[[" || i + 2 >= text.size() || text[i + 2] == '[') return false;
            const std::size_t close = text.find("]]", i + 2);
            if (close == std::string_view::npos || text.substr(close, 3) == "]]]") return false;
            const std::string_view link = text.substr(i + 2, close - i - 2);
            // Brackets, pipes at the ends or a second pipe, and a blank
            // text each have their own handling: left to the parser.
            if (holds_any_of<'[', ']', '\n'>(link) || is_blank(link) || link.front() == '|' ||
                link.back() == '|')
                return false;
            out += text.substr(copied, i - copied);
            const std::size_t bar = link.find('|');
            if (bar == std::string_view::npos) {
                out += link;  // the link's text is its href, not parsed
            } else {
                const std::string_view label = link.substr(bar + 1);
                if (label.find('|') != std::string_view::npos || !append_simple_inline(label, out, false))
                    return false;
            }
            i = close + 1;
            copied = close + 2;
            break;
        }
        case ']':
        case '{':
        case '}':
        case '/':
        case '*':
        case '_':
        case '^':
        case '~':
        case '\'':
            return false;
        case '@':
            if (i > 0 && !is_ascii_blank(text[i - 1])) return false;
            break;
        case ':':
            if (holds_at(text, i, "://") || (i >= 4 && holds_at(text, i - 4, "file:"))) return false;
            break;
        case '.':
            if (i >= 3 && holds_at(text, i - 3, "www.")) return false;
            break;
        default:
            break;
        }
    }
    out += text.substr(copied);
    return true;
}

// The text of a heading line as the heading rule reads it (the text after
// the marks, without the blanks and marks at its end, plus a newline), or
// nullopt when the line is no heading.
std::optional<std::string> heading_text(std::string_view line) {
    std::string_view content = line.substr(0, line.find('\n'));
    const std::size_t marks = content.find_first_not_of('=');
    if (marks < 2 || marks == std::string_view::npos || !is_ascii_blank(content[marks])) return std::nullopt;
    const std::size_t start = content.find_first_not_of(" \t", marks);
    // A first character beyond ASCII might be a blank of Unicode.
    if (start == std::string_view::npos || static_cast<unsigned char>(content[start]) >= 0x80 ||
        kWhitespace.find(content[start]) != std::string_view::npos)
        return std::nullopt;
    // The shortest text of at least one character that leaves blanks
    // followed by marks.
    std::string_view rest = content.substr(start);
    std::size_t end = rest.size();
    while (end > 0 && rest[end - 1] == '=') --end;
    while (end > 0 && is_ascii_blank(rest[end - 1])) --end;
    return std::string(rest.substr(0, std::max<std::size_t>(end, 1))) + "\n";
}

}  // namespace

std::optional<std::string> simple_page_text(std::string_view file_text, Regex::Utf8 utf8) {
    // White space other than blanks, tabs and line ends (a vertical tab on
    // an otherwise blank line, say) is read by rules of the parser's own.
    if ((utf8 == Regex::Utf8::Check && !Regex::valid_utf8(file_text)) || file_text.find("\u2028") != std::string_view::npos ||
        file_text.find("\u2029") != std::string_view::npos || holds_any_of<'\r', '\v', '\f'>(file_text) ||
        file_text.find(NO_MARKUP) != std::string_view::npos)
        return std::nullopt;
    // Found valid UTF-8 above, or by the caller.
    HeaderLineReader headers(file_text, Regex::Utf8::Valid);
    std::optional<std::string> version;
    while (const auto name = headers.next())
        if (*name == "Wiki-Format") version = headers.value();
    if (version && !version->empty() && *version != WIKI_FORMAT_VERSION) return std::nullopt;
    const std::string_view body = headers.rest();
    std::string text;
    text.reserve(body.size());
    // Line by line without a list of the lines: most pages take this way.
    for (std::size_t start = 0, end = 0; start < body.size(); start = end) {
        end = body.find('\n', start);
        end = end == std::string_view::npos ? body.size() : end + 1;
        const std::string_view line = body.substr(start, end - start);
        if (is_blank(line)) {
            text += line;  // empty lines stay as they are
            continue;
        }
        // Indented lines (four spaces make a tab), tables, verbatim blocks,
        // objects and horizontal lines are left to the parser.
        if (line.front() == '\t' || line.starts_with("    ") || line.front() == '|' || line.starts_with("-----"))
            return std::nullopt;
        if (line.starts_with("==")) {
            if (auto heading = heading_text(line)) {
                if (!append_simple_inline(*heading, text, true)) return std::nullopt;
                continue;
            }
        }
        std::string_view item = line;
        if (auto bullet = match_bullet(line)) item = line.substr(bullet->second);
        if (!append_simple_inline(item, text, true)) return std::nullopt;
    }
    return text;
}

std::string without_no_markup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t run = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (text.substr(at, NO_MARKUP.size()) == NO_MARKUP) {
            if (++run % 2 == 0) out += NO_MARKUP;
            at += NO_MARKUP.size();
            continue;
        }
        run = 0;
        out += text[at++];
    }
    return out;
}

void emit_plain_text(Builder& builder, std::string_view text) {
    if (text.find(NO_MARKUP) == std::string_view::npos)
        builder.text(text);
    else
        builder.text(without_no_markup(text));
}

bool line_reads_as_block(std::string_view line) {
    line = line.substr(0, line.find('\n'));
    if (line.starts_with('\t') || line.starts_with("    ") || match_bullet(line)) return true;
    const std::size_t marks = line.find_first_not_of('=');
    if (marks >= 2 && marks != std::string_view::npos && is_ascii_blank(line[marks])) return true;
    const std::string_view content = line.substr(0, line.find_last_not_of(" \t") + 1);
    if (content.size() >= 2 && content.front() == '|' && content.back() == '|') return true;
    return line.size() >= 5 && line.find_first_not_of('-') == std::string_view::npos;
}

// ---- the format's parser -------------------------------------------------------

ParseTree Parser::do_parse(std::string_view input, bool file_input) {
    // Most pages need neither repair, and then no copy either.
    std::string repaired;
    std::string_view text = input;
    if (!Regex::valid_utf8(text)) {
        repaired = make_valid_utf8(text);
        text = repaired;
    }
    if (text.find("\u2028") != std::string_view::npos || text.find("\u2029") != std::string_view::npos) {
        repaired = fix_unicode_whitespace(text);
        text = repaired;
    }
    std::string_view body = text;
    HeaderFields headers;
    std::string rest;
    if (file_input) {
        std::tie(rest, headers) = parse_header_lines(text);
        body = rest;
    }
    std::string version;
    if (const std::string* field = headers.get("Wiki-Format")) version = *field;
    if (version.empty()) version = version_;

    ParseTreeBuilder builder;
    grammar_for_version(version)(builder, body);
    ParseTree tree = builder.get_parsetree();
    for (const auto& [name, value] : headers)
        if (name != "Content-Type" && name != "Wiki-Format" && name != "Modification-Date")
            tree.meta.set(name, value);
    return tree;
}

}  // namespace quenzo::formats::wiki
