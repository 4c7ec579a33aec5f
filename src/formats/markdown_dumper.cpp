// The Markdown writer. In native mode its output reads back through the
// Markdown parser into the same tree; in export mode links and images go
// through the linker and the output aims at other Markdown readers.

#include <glib.h>

#include <algorithm>

#include "base/lines.h"
#include "base/regex.h"
#include "base/strings.h"
#include "formats/continued_lines.h"
#include "formats/escape_text.h"
#include "formats/lists.h"
#include "formats/markdown.h"
#include "formats/markdown_syntax.h"
#include "formats/style_edges.h"
#include "formats/tables.h"
#include "formats/wiki.h"
#include "parse/assertion.h"
#include "parse/encode.h"
#include "parse/links.h"

namespace quenzo::formats::markdown {

namespace {

const Regex& word_characters_re() {
    static const Regex re(R"(\w+)");
    return re;
}

// A line the reader takes for a horizontal line.
const Regex& horizontal_line_re() {
    static const Regex re(R"(^[ \t]*(?:[\-*_][ \t]*){3,}$)");
    return re;
}

// Whether "[[" href "]]" reads back as a link to exactly this href.
bool fits_wiki_link(std::string_view href) {
    return !href.empty() && href.find_first_of("|]\n") == std::string_view::npos && !href.starts_with('[');
}

const Regex& whitespace_re() {
    static const Regex re(R"(\s)");
    return re;
}

// The longest run of `fence_char` that forms a whole line of `text` (with
// blanks around it); 0 when there is none. Such a line closes any fence of
// that character up to this length.
std::size_t longest_fence_line(std::string_view text, char fence_char) {
    std::size_t longest = 0;
    for (std::string_view line : split_lines_keepends(text)) {
        std::string_view run = line.substr(0, line.find_last_not_of("\r\n") + 1);
        run = run.substr(std::min(run.size(), run.find_first_not_of(" \t")));
        run = run.substr(0, run.find_last_not_of(" \t") + 1);
        if (!run.empty() && run.find_first_not_of(fence_char) == std::string_view::npos)
            longest = std::max(longest, run.size());
    }
    return longest;
}

// A backtick fence of at least three that no line of the content closes.
std::string backtick_fence(std::string_view content) {
    std::size_t closing = longest_fence_line(content, '`');
    return std::string(std::max<std::size_t>(3, closing + 1), '`');
}

// Three backticks where they do; else tildes; else a longer fence.
std::string verbatim_fence(std::string_view content) {
    if (longest_fence_line(content, '`') < 3) return "```";
    if (longest_fence_line(content, '~') < 3) return "~~~";
    return backtick_fence(content);
}

std::size_t longest_run(std::string_view text, char c) {
    std::size_t longest = 0;
    for (std::size_t start = text.find(c); start != std::string_view::npos; start = text.find(c, start)) {
        std::size_t end = std::min(text.find_first_not_of(c, start), text.size());
        longest = std::max(longest, end - start);
        start = end;
    }
    return longest;
}

// Whether the text holds a run of exactly `length` of the character.
bool has_run_of(std::string_view text, char c, std::size_t length) {
    for (std::size_t start = text.find(c); start != std::string_view::npos; start = text.find(c, start)) {
        std::size_t end = std::min(text.find_first_not_of(c, start), text.size());
        if (end - start == length) return true;
        start = end;
    }
    return false;
}

// A language name that every reader takes as the whole info string: pandoc
// reads braces as attributes ("{=html}": raw output), CommonMark ends a
// backtick fence's info at a backtick.
bool plain_language_name(std::string_view lang) {
    static const Regex re(R"([A-Za-z0-9][A-Za-z0-9_+#.\-]*)");
    return re.full_match(lang).has_value();
}

std::string with_final_newline(std::string text) {
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text;
}

std::string quote_prefix(long long level) {
    std::string prefix;
    for (long long i = 0; i < level; ++i) prefix += "> ";
    return prefix;
}

// Whether the character at `i` makes a web address of the text to GFM,
// which links "http://..." and "www...." standing in text: the ":" before
// "//", the "." after a word "www".
bool starts_web_address(std::string_view text, std::size_t i) {
    if (text[i] == ':') return text.substr(i + 1).starts_with("//");
    if (text[i] != '.' || i < 3 || g_ascii_strncasecmp(text.data() + i - 3, "www", 3) != 0) return false;
    return i == 3 || !g_ascii_isalnum(text[i - 4]);
}

// Text for other readers (pandoc's Markdown, CommonMark, GFM) that shows
// as written. A backslash before ASCII punctuation is literal in all of
// them, so every character that starts markup anywhere in a line gets
// one: emphasis, code, links and spans, attributes (pandoc writes "{...}"
// after a link or code as HTML attributes, "{=html}" as raw HTML), math,
// citations, sub- and superscripts, table cells; and what GFM would link
// (starts_web_address). "<" and "&" become entities, so no HTML tag or
// entity of the page's text reaches the output. At the start of a line also what starts a block (headings,
// quotes, list markers, rules and setext underlines, definitions).
std::string escape_for_readers(std::string_view text, bool line_start) {
    static constexpr std::string_view anywhere = "\\`*_[]{}~^$@|";
    static constexpr std::string_view block_starts = "#>+-=:%";
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (line_start && c != ' ' && c != '\t') {
            line_start = false;
            if (block_starts.find(c) != std::string_view::npos) {
                out += '\\';
            } else if (g_ascii_isalnum(c) || c == '(') {
                // List numbers of every reader: "1.", "1)", "a.", "iv)", "(b)".
                std::size_t end = i + (c == '(' ? 1 : 0);
                while (end < text.size() && g_ascii_isalnum(text[end])) ++end;
                bool closed = end < text.size() && (text[end] == ')' || (c != '(' && text[end] == '.'));
                if (closed && end > i + (c == '(' ? 1 : 0)) {
                    if (c == '(') out += '\\';
                    else {
                        out.append(text.substr(i, end - i)).append("\\");
                        i = end;
                        c = text[i];
                    }
                }
            }
        }
        if (c == '<') out += "&lt;";
        else if (c == '&') out += "&amp;";
        else {
            if (anywhere.find(c) != std::string_view::npos || starts_web_address(text, i)) out += '\\';
            out += c;
        }
        if (c == '\n') line_start = true;
    }
    return out;
}

// The text that escape_for_readers() was given.
std::string unescape_for_readers(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && g_ascii_ispunct(text[i + 1])) {
            out += text[++i];
        } else if (text.substr(i).starts_with("&lt;")) {
            out += '<';
            i += 3;
        } else if (text.substr(i).starts_with("&amp;")) {
            out += '&';
            i += 4;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A link or image target that every reader takes whole and as it is: one
// without blanks, control characters and angle brackets, which would end
// it and let the rest be read as text (and markup); and with "&" and "\"
// escaped, which readers take for the start of an entity or an escape.
std::string whole_target(std::string_view target) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    std::string out;
    for (char c : target) {
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f || c == '<' || c == '>')
            out.append({'%', digits[byte >> 4], digits[byte & 15]});
        else if (c == '&')
            out += "&amp;";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

// The column where an item's content starts after its label (page-editor
// items have blanks in front): nested blocks stand there to stay inside
// the item for every reader. A task box after a bullet is content.
std::size_t content_column(std::string_view label) {
    std::size_t indent = std::min(label.size(), label.find_first_not_of(' '));
    std::string_view marker = label.substr(indent);
    bool bullet = marker.starts_with('-') || marker.starts_with('+') || marker.starts_with('*');
    return indent + (bullet ? 1 : marker.size()) + 1;
}

const DumperClass::BulletTable& native_bullets() {
    static const DumperClass::BulletTable table = {
        {"unchecked-box", "- [ ]"}, {"xchecked-box", "- [x]"},      {"checked-box", "- [*]"},
        {"migrated-box", "- [>]"},  {"transmigrated-box", "- [<]"}, {"*", "-"},
    };
    return table;
}

const DumperClass::BulletTable& export_bullets() {
    static const DumperClass::BulletTable table = {
        {"unchecked-box", "- \u2610"}, {"xchecked-box", "- \u2612"},      {"checked-box", "- \u2611"},
        {"migrated-box", "- \u25B7"},  {"transmigrated-box", "- \u25C1"}, {"*", "-"},
    };
    return table;
}


// Whether "<" at the start of the text opens an autolink: a run without
// blanks up to ">" that holds a scheme's ":" or an e-mail address's "@".
// A run that goes on past the text may end in what follows it.
bool opens_autolink(std::string_view text) {
    const std::size_t end = text.find_first_of(" \t\n>", 1);
    if (end == std::string_view::npos) return true;
    return text[end] == '>' && text.substr(1, end - 1).find_first_of(":@") != std::string_view::npos;
}

// Pages: "[[" starts a wiki link, "__" marks, "](" ends a link's or
// image's text, "{#" an anchor, "<" an autolink.
bool markdown_pairs_at(std::string_view text, std::size_t at) {
    const char second = text[at + 1];
    switch (text[at]) {
    case '[':
        return second == '[';
    case '_':
        return second == '_';
    case ']':
        return second == '(';
    case '{':
        return second == '#';
    case '<':
        return opens_autolink(text.substr(at));
    default:
        return false;
    }
}

const PlainTextMarkup& page_markup() {
    static const PlainTextMarkup markup{
        .marks = "[]_{<@*~^`\\",
        .pairs_at = markdown_pairs_at,
        .backslashed = BACKSLASHED_MARKS,
        .joining_at_start = "_",
        // A backslash at the end would escape the mark that follows.
        .joining_at_end = "\\",
        .line_reads_as_block = line_reads_as_block,
    };
    return markup;
}

// Plain text of a page as the reader takes it back.
std::string escape_page_text(const DumperClass& dumper, std::string_view tag, std::string_view text) {
    TextPlace place = text_place(dumper, tag);
    // At the end of a style, an escaped mark before the closing one would
    // close the style with the first.
    if (dumper.tags().contains(tag)) place.joining_at_end = "*_~";
    std::string escaped = escape_plain_text(text, page_markup(), place);
    // "[ ] " that starts an item's text would read as its checkbox.
    if (tag == LISTITEM && place.first && !place.in_label && item_text_reads_as_box(text))
        escaped.insert(0, wiki::NO_MARKUP);
    return escaped;
}

// A page's text without the backslashes escape_page_text() put in.
std::string without_backslashed_marks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && BACKSLASHED_MARKS.find(text[i + 1]) != std::string_view::npos)
            ++i;
        out += text[i];
    }
    return out;
}

}  // namespace

DumperClass::Strings fenced_code_block(std::string_view lang, std::string_view content) {
    std::string data = with_final_newline(std::string(content));
    std::string fence(std::max<std::size_t>(3, longest_run(data, '`') + 1), '`');
    return {fence + (plain_language_name(lang) ? std::string(lang) : std::string()) + "\n", data, fence + "\n"};
}

Dumper::Dumper(std::shared_ptr<BaseLinker> linker, ValueMap template_options)
    : plain::Dumper(linker, std::move(template_options)), native_(!linker) {}

DumperClass::Strings Dumper::dump_page_file(const ParseTree& tree) {
    set_native(true);
    std::string body = join(DumperClass::dump(tree), "");
    body = with_final_newline(std::move(body));

    std::string front = dump_yaml_front_matter(tree.meta);
    std::string page;
    if (!front.empty()) {
        page = front + "\n" + body;
    } else {
        // Without fields nothing goes in front of the body, so a body that
        // opens with a horizontal line and holds another one later would
        // read as front matter: the first line is then written as "***",
        // which reads as the same horizontal line.
        if (parse_yaml_front_matter(body).first.size() != body.size()) body = "***" + body.substr(body.find('\n'));
        page = std::move(body);
    }
    Strings lines;
    for (auto line : split_lines_keepends(page)) lines.emplace_back(line);
    return lines;
}

const DumperClass::TagTable& Dumper::tags() const {
    static const TagTable table = {
        {"emphasis", {"*", "*"}}, {"strong", {"**", "**"}}, {"mark", {"__", "__"}}, {"strike", {"~~", "~~"}},
        {"sub", {"~", "~"}},      {"sup", {"^", "^"}},      {"tag", {"", ""}},
    };
    // In export the styles have element methods: their markers depend on
    // the text around them.
    static const TagTable exported = {{"tag", {"", ""}}};
    return native_ ? table : exported;
}

DumperClass::Strings Dumper::styled(std::string_view open, std::string_view close, Strings strings) {
    StyleEdges edges = split_style_edges(join(strings, ""));
    if (edges.text.empty()) return {edges.before + edges.after};
    // CommonMark takes a "*" run for a marker only where it flanks the
    // text: before text that starts with punctuation (an escape, an entity,
    // a link) the marker must follow white space or punctuation, and after
    // text that ends in punctuation it must precede one of them; the same
    // character right before the marker would join its run. A zero width
    // space written as an entity is punctuation to the reader and shows
    // nothing.
    static constexpr std::string_view separator = "&#8203;";
    const gunichar before = edges.before.empty() ? last_character(context().back().text) : ' ';
    // Blanks that would indent the line (into code, four of them) are
    // none to a reader either.
    if (!last_character(context().back().text)) edges.before.clear();
    Strings out{edges.before};
    const bool joins_run = before == static_cast<gunichar>(open.front());
    if (joins_run || (is_punctuation(first_character(edges.text)) && before && !g_unichar_isspace(before) &&
                      !is_punctuation(before)))
        out.emplace_back(separator);
    out.emplace_back(open);
    out.push_back(std::move(edges.text));
    out.emplace_back(close);
    if (is_punctuation(last_character(out[out.size() - 2])) && edges.after.empty())
        out.emplace_back(1, STYLE_END_MARK);
    out.push_back(std::move(edges.after));
    return out;
}

std::string Dumper::resolve_style_ends(std::string_view text) {
    return formats::resolve_style_ends(
        text, [](gunichar next) { return !next || g_unichar_isspace(next) || is_punctuation(next); }, "&#8203;");
}

DumperClass::Strings Dumper::end_dump() {
    if (native_) return {};
    Strings& pieces = parent_context().text;
    std::string text = resolve_style_ends(join(pieces, ""));
    pieces.assign(1, std::move(text));
    return {};
}

DumperClass::Strings Dumper::dump_emphasis(std::string_view, Attributes&, Strings strings) {
    return styled("*", "*", std::move(strings));
}

DumperClass::Strings Dumper::dump_strong(std::string_view, Attributes&, Strings strings) {
    return styled("**", "**", std::move(strings));
}

// Other readers know no highlighting: strong, as pandoc reads "__".
DumperClass::Strings Dumper::dump_mark(std::string_view, Attributes&, Strings strings) {
    return styled("**", "**", std::move(strings));
}

// CommonMark shows the tildes: it knows no struck text.
DumperClass::Strings Dumper::dump_strike(std::string_view, Attributes&, Strings strings) {
    return styled("~~", "~~", std::move(strings));
}

// Only pandoc's reader knows "~x~" and "^x^" (GFM reads "~x~" as struck
// text): HTML, which all three pass on.
DumperClass::Strings Dumper::dump_sub(std::string_view, Attributes&, Strings strings) {
    if (strings.empty()) return {};
    strings.insert(strings.begin(), "<sub>");
    strings.emplace_back("</sub>");
    return strings;
}

DumperClass::Strings Dumper::dump_sup(std::string_view, Attributes&, Strings strings) {
    if (strings.empty()) return {};
    strings.insert(strings.begin(), "<sup>");
    strings.emplace_back("</sup>");
    return strings;
}

const DumperClass::BulletTable& Dumper::bullets() const { return native_ ? native_bullets() : export_bullets(); }

std::string Dumper::encode_text(std::string_view tag, std::string_view text) const {
    // Header cells are read as plain text, so an escape there would stay.
    if (tag == VERBATIM || tag == VERBATIM_BLOCK) return std::string(text);
    // A tag element holds its text as written.
    if (native_ && (tag == HEADDATA || tag == TAG)) return std::string(text);
    if (native_) return escape_page_text(*this, tag, text);
    // Text opens a line at the start of a block's content and after a line
    // end; inline elements open with a mark of their own.
    static constexpr std::string_view blocks[] = {PARAGRAPH, BLOCK, HEADING, LISTITEM, HEADDATA, TABLEDATA};
    const std::vector<std::string>& before = context().back().text;
    auto last = std::find_if(before.rbegin(), before.rend(), [](const std::string& piece) { return !piece.empty(); });
    bool line_start = std::find(std::begin(blocks), std::end(blocks), tag) != std::end(blocks) &&
                      (last == before.rend() || last->ends_with('\n'));
    std::string escaped = escape_for_readers(text, line_start);
    // Other readers join the lines of a paragraph: dump_p ends a line that
    // another one follows in a hard break. Pages keep their plain lines,
    // which this format's reader keeps as they are.
    if (tag == PARAGRAPH) return mark_continued_lines(before, escaped);
    return escaped;
}

DumperClass::Strings Dumper::quote_lines(const Attributes& attrib, Strings strings) const {
    if (!has_attrib(attrib, "indent")) return strings;
    return prefix_lines(quote_prefix(attrib_int(attrib, "indent")), strings);
}

DumperClass::Strings Dumper::dump_p(std::string_view, Attributes& attrib, Strings strings) {
    if (!native_) {
        // A backslash at the end of the line: CommonMark's and pandoc's
        // hard line break.
            std::string text = replace_all(join(strings, ""), std::string("\n") + CONTINUED_LINE_MARK, "\\\n");
        strings = {replace_all(text, std::string(1, CONTINUED_LINE_MARK), "")};
    }
    return quote_lines(attrib, std::move(strings));
}

DumperClass::Strings Dumper::dump_div(std::string_view, Attributes& attrib, Strings strings) {
    return quote_lines(attrib, std::move(strings));
}

DumperClass::Strings Dumper::set_apart_for_readers(Strings strings) {
    // Pages keep their stored form; other readers take a block that
    // touches a line of text for more of that text.
    return native_ ? strings : set_apart(std::move(strings));
}

DumperClass::Strings Dumper::apart_from_text_above(Strings strings) {
    if (native_) return strings;
    // Other readers take a heading right under a line of text for more of
    // that text, and turn the line above a horizontal line into a heading.
    // Headings may follow each other.
    std::string before = join(parent_context().text, "");
    if (before.empty() || before.ends_with("\n\n")) return strings;
    std::size_t start = before.rfind('\n', before.size() - (before.ends_with('\n') ? 2 : 1));
    std::string_view last_line = std::string_view(before).substr(start == std::string::npos ? 0 : start + 1);
    if (last_line.starts_with('#')) return strings;
    strings.insert(strings.begin(), before.ends_with('\n') ? "\n" : "\n\n");
    return strings;
}

DumperClass::Strings Dumper::dump_pre(std::string_view, Attributes& attrib, Strings strings) {
    std::string content = with_final_newline(join(strings, ""));
    if (!native_) return quote_lines(attrib, fenced_code_block(attrib_text(attrib, "lang"), content));
    std::string fence = verbatim_fence(content);
    return quote_lines(attrib, {fence + attrib_text(attrib, "lang") + "\n", content, fence + "\n"});
}

DumperClass::Strings Dumper::dump_h(std::string_view, Attributes& attrib, Strings strings) {
    long long level = std::clamp(attrib_int(attrib, "level", 1), 1LL, 6LL);
    if (!strings.empty()) strings.back() = rstrip(strings.back());
    std::string text = join(strings, "");
    // A "#" at the end of the text would be read as a closing sequence.
    if (text.ends_with('#')) text += " #";
    std::string anchor = native_ ? std::string() : heading_id();
    return apart_from_text_above(
        {std::string(static_cast<std::size_t>(level), '#') + " " + html_anchor(anchor) + text + "\n"});
}

DumperClass::Strings Dumper::dump_ul(std::string_view tag, Attributes& attrib, Strings strings) {
    bool sublist = parent_context().tag == LISTITEM;
    if (!sublist) strings = set_apart_for_readers(std::move(strings));
    if (has_attrib(attrib, "indent")) return quote_lines(attrib, std::move(strings));
    // In export the item indents its sub-list to its content (dump_li).
    if (sublist && native_) return prefix_lines("  ", strings);
    // CommonMark starts a list right under a line of text only at "1.".
    std::string start = attrib_text(attrib, "start");
    if (sublist && !native_ && tag == NUMBEREDLIST && !start.empty() &&
        convert_list_iter_letter_to_number(start).value_or("1") != "1")
        strings.insert(strings.begin(), "\n");
    return strings;
}

DumperClass::Strings Dumper::dump_li(std::string_view, Attributes& attrib, Strings strings) {
    DumperContextElement& parent = parent_context();
    if (!native_ && parent.tag == NUMBEREDLIST && !has_attrib(parent.attrib, "_iter")) {
        // Other readers know no letters: "c" starts at "3."
        std::string start = attrib_text(parent.attrib, "start");
        parent.attrib.set("_iter", Value(convert_list_iter_letter_to_number(start.empty() ? "1" : start).value_or("1")));
    }
    std::string label = list_item_label(attrib, native_ ? "  " : "");
    if (!native_ && parent.tag != BULLETLIST && parent.tag != NUMBEREDLIST) label = indent_loose_item(attrib, label);
    std::string text = join(strings, "");
    // An item such as "- --" would read as a horizontal line; "+" is the
    // same plain bullet without that reading.
    if (native_ && label == "-" && horizontal_line_re().match(label + " " + text.substr(0, text.find('\n'))))
        label = "+";
    // Other readers keep a sub-list in the item only where it stands under
    // the item's content: under "10. " four columns in.
    std::size_t first_line = text.find('\n');
    if (!native_ && first_line != std::string::npos && first_line + 1 < text.size()) {
        Strings rest = prefix_lines(std::string(content_column(label), ' '), {text.substr(first_line + 1)});
        text = text.substr(0, first_line + 1) + join(rest, "");
    }
    return {label, " ", text};
}

std::string Dumper::indent_loose_item(const Attributes& attrib, std::string_view label) {
    auto level = static_cast<std::size_t>(std::max(0LL, attrib_int(attrib, "indent")));
    // Under the last item a level up; a level without one counts two
    // blanks more than the deepest known.
    std::size_t indent = 0;
    std::vector<std::size_t>& columns = loose_item_columns_;
    if (level > 0 && level <= columns.size())
        indent = columns[level - 1];
    else if (level > 0)
        indent = (columns.empty() ? 0 : columns.back()) + 2 * (level - columns.size());
    columns.resize(level);
    std::string indented = std::string(indent, ' ') + std::string(label);
    columns.push_back(content_column(indented));
    return indented;
}

DumperClass::Strings Dumper::dump_code(std::string_view, Attributes&, Strings strings) {
    if (strings.empty()) return {};
    std::string code = join(strings, "");
    if (native_) {
        // A backtick inside needs the double marks, which it can not close.
        std::string marks = "`";
        if (code.find('`') != std::string::npos && code.find("``") == std::string::npos && !code.starts_with('`') &&
            !code.ends_with('`'))
            marks = "``";
        return {marks + code + marks};
    }
    StyleEdges edges = split_style_edges(code);
    if (edges.text.empty()) return {code};
    // Marks of a length that no run of backticks inside has, which none of
    // them closes; readers drop a blank at both ends, which keeps a
    // backtick at an end from joining the marks.
    std::size_t length = 1;
    while (has_run_of(edges.text, '`', length)) ++length;
    std::string marks(length, '`');
    std::string blank = edges.text.starts_with('`') || edges.text.ends_with('`') ? " " : "";
    return {edges.before + marks + blank + edges.text + blank + marks + edges.after};
}

std::string Dumper::html_anchor(const std::string& id) {
    // Readers name headings by rules of their own (pandoc's reader drops
    // "&" and joins the blanks around it, CommonMark names none), so a
    // heading carries the anchor its links name. An empty HTML anchor:
    // pandoc, CommonMark and GFM all pass it through to their HTML, where
    // pandoc's own span or attribute forms would show as text.
    if (id.empty()) return {};
    return "<a id=\"" + encode_xml_attrib(id) + "\"></a>";
}

DumperClass::Strings Dumper::dump_anchor(std::string_view, Attributes& attrib, Strings) {
    if (native_) return {"{#" + attrib_text(attrib, "name") + "}"};
    return {html_anchor(anchor_id(attrib_text(attrib, "name"), false))};
}

DumperClass::Strings Dumper::dump_link(std::string_view, Attributes& attrib, Strings strings) {
    std::string label = join(strings, "");
    if (!has_attrib(attrib, "href"))
        throw AssertionError(format("BUG: link misses href: %s \"%s\"", Value(attrib).repr(), label));
    std::string href = attrib_text(attrib, "href");

    std::string target = href;
    if (!native_ && linker()) {
        target = linker()->link(href);
        // A link that would run script in the reader's HTML keeps its text.
        if (is_script_url(target)) return {label.empty() ? escape_for_readers(href, false) : label};
        target = whole_target(target);
        // Without a label of its own a link shows where it leads, or what
        // the page says where it leads nowhere.
        if (label.empty()) label = escape_for_readers(target.empty() ? href : target, false);
        // "[label]()" would lead to the document itself.
        if (target.empty()) return {label};
    }
    // The label without this writer's escapes, to compare with the target.
    std::string label_text =
        native_ ? without_backslashed_marks(wiki::without_no_markup(label)) : unescape_for_readers(label);
    if (native_ && is_wiki_link(href) && fits_wiki_link(href)) {
        if (label.empty() || label_text == href) return {"[[" + href + "]]"};
        return {"[[" + href + "|" + label + "]]"};
    }
    if (target == label_text) {
        if (is_url_link(target) && reads_as_autolink(target)) return {"<" + target + ">"};
        // This format's reader shows the target of "[](...)"; other
        // readers show nothing, so an export keeps the label.
        if (native_) label.clear();
    }
    // A target with blanks can not stand in "(...)"; the wiki-link form
    // reads any target back as written.
    if (native_ && whitespace_re().contains(target) && fits_wiki_link(target)) {
        if (label.empty()) return {"[[" + target + "]]"};
        return {"[[" + target + "|" + label + "]]"};
    }
    if (!parens_balanced(target)) target = replace_all(replace_all(target, "(", "\\("), ")", "\\)");
    return {"[" + label + "](" + target + ")"};
}

DumperClass::Strings Dumper::dump_img(std::string_view, Attributes& attrib, Strings) {
    std::string src = attrib_text(attrib, "src");
    if (!native_ && linker()) src = whole_target(linker()->img(src));

    Strings properties;
    // pandoc writes the properties as attributes of the HTML image: in
    // export a name of its own syntax only, and no event handler.
    auto exported = [](const std::string& name) {
        return word_characters_re().full_match(name) && g_ascii_strncasecmp(name.c_str(), "on", 2) != 0;
    };
    if (has_attrib(attrib, "id")) {
        std::string id = attrib_text(attrib, "id");
        if (native_ || word_characters_re().full_match(id)) properties.push_back("#" + id);
        else properties.push_back("id=\"" + encode_xml_attrib(id) + "\"");
    }
    for (const auto* entry : sorted_attributes(attrib)) {
        const std::string& name = entry->first;
        if (name == "src" || name == "alt" || name == "id" || name.starts_with('_')) continue;
        if (!native_ && !exported(name)) continue;
        std::string value = attrib_text(attrib, name);
        if (value.empty()) continue;
        if (name == "width" || name == "height") value += "px";
        if (name == "href" && !native_ && linker()) value = linker()->link(value);
        value = encode_xml_attrib(value);
        properties.push_back(word_characters_re().full_match(value) ? name + "=" + value
                                                                    : name + "=\"" + value + "\"");
    }
    std::string alt = attrib_text(attrib, "alt");
    std::string out = "![" + (native_ ? alt : escape_for_readers(alt, false)) + "](" + src + ")";
    if (!properties.empty()) out += "{" + join(properties, " ") + "}";
    return {out};
}

DumperClass::Strings Dumper::dump_object_fallback(std::string_view, Attributes& attrib, Strings strings) {
    if (!has_attrib(attrib, "type")) throw AssertionError("Undefined type of object");
    // Other readers know no objects: the data is code to them.
    if (!native_) return quote_lines(attrib, fenced_code_block(attrib_text(attrib, "lang"), join(strings, "")));
    std::string parameters;
    for (const auto* entry : sorted_attributes(attrib)) {
        const std::string& name = entry->first;
        if (name == "type" || name == "indent" || entry->second.is_null()) continue;
        parameters += " " + name + "=\"" + replace_all(entry->second.to_string(), "\"", "\"\"") + "\"";
    }
    std::string data = with_final_newline(join(strings, ""));
    std::string fence = backtick_fence(data);
    return {fence + "{" + attrib_text(attrib, "type") + ":" + parameters + "}\n", data, fence + "\n"};
}

std::string Dumper::dump_cell(Strings strings) const {
    std::string text = native_ ? join(strings, "") : resolve_style_ends(join(strings, ""));
    // This format's reader undoes the "\n" escape and keeps "<br>" as text.
    if (native_) return escape_string(text, "|");
    // Other readers take "<br>" for a line break, and a "|" without a
    // backslash in front, inside code or a link target too, for the end of
    // the cell; the text is escaped already.
    std::string cell;
    std::size_t backslashes = 0;
    for (char c : replace_all(text, "\n", "<br>")) {
        if (c == '|' && backslashes % 2 == 0) cell += '\\';
        backslashes = c == '\\' ? backslashes + 1 : 0;
        cell += c;
    }
    return cell;
}

DumperClass::Strings Dumper::dump_th(std::string_view, Attributes&, Strings strings) {
    return {dump_cell(std::move(strings))};
}

DumperClass::Strings Dumper::dump_td(std::string_view, Attributes&, Strings strings) {
    return {dump_cell(std::move(strings))};
}

DumperClass::Strings Dumper::dump_table(std::string_view, Attributes& attrib, Strings) {
    const auto& rows = table_rows();
    if (rows.empty()) return {};
    auto [aligns, wraps] = TableParser::get_options(attrib);
    auto widths = TableParser::width2dim(rows);
    Strings out;
    out.push_back((native_ ? TableParser::headline(rows.front(), widths, aligns, wraps)
                           : TableParser::rowline(rows.front(), widths, aligns)) +
                  "\n");
    out.push_back(TableParser::headsep(widths, aligns, "|", "-") + "\n");
    for (std::size_t row = 1; row < rows.size(); ++row) out.push_back(TableParser::rowline(rows[row], widths, aligns) + "\n");
    return set_apart_for_readers(std::move(out));
}

DumperClass::Strings Dumper::dump_line(std::string_view, Attributes&, Strings) {
    if (native_) return {"---\n"};
    // "---" under text is a heading's underline to every reader, and opens
    // a metadata block to pandoc's where text follows it.
    return set_apart({"* * *\n"});
}

}  // namespace quenzo::formats::markdown
