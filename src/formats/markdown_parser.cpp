// The Markdown grammar: three levels as in the wiki format. The block level
// finds objects, fenced code, headings, tables, horizontal lines and
// blockquotes; the paragraph level finds lists; the inline level finds
// links, images, anchors, tags, styles and code.
//
// Rule groups are written so that every group of a rule takes part in each
// of its matches (optional parts sit inside a group that may match empty),
// which keeps the positions of the rule's arguments fixed.

#include <algorithm>
#include <optional>
#include <tuple>

#include <glib.h>

#include "base/glib_ptr.h"
#include "base/lines.h"
#include "base/regex.h"
#include "base/strings.h"
#include "formats/markdown.h"
#include "formats/markdown_syntax.h"
#include "formats/registry.h"
#include "formats/wiki.h"
#include "parse/encode.h"
#include "parse/links.h"
#include "parse/text_cleanup.h"

namespace quenzo::formats::markdown {

namespace {

// Quote level of the blockquote group being read, per thread so that a
// page store on a worker thread does not disturb a parse on the main one.
thread_local std::optional<int> blockquote_indent;

// While an object lives, the handlers on this thread see the given quote level; the destructor
// puts back whatever was in force before, also when a handler throws. Objects must therefore end
// in the reverse order of their creation, which a local variable gives for free.
class QuoteLevelScope {
public:
    // The old level is saved in the initialiser list, so it is read before the body overwrites it.
    explicit QuoteLevelScope(int level) : saved_(blockquote_indent) { blockquote_indent = level; }
    ~QuoteLevelScope() { blockquote_indent = saved_; }
    // A copy would restore the level a second time, at a moment of its own, so copying is ruled
    // out.
    QuoteLevelScope(const QuoteLevelScope&) = delete;
    QuoteLevelScope& operator=(const QuoteLevelScope&) = delete;

private:
    // No value means "outside a quote", which is a different state from a level of 0: handlers
    // test for a value before they write an "indent" attribute.
    std::optional<int> saved_;
};

// ---- Patterns ----------------------------------------------------------------
// Verbose syntax: blanks are ignored outside classes, "#" starts a comment.
// A closing fence must be at least as long as its opening fence, so that
// content holding a shorter fence line can be written inside a longer one.

constexpr const char* kObjectPattern = R"(
    ^ [ \t]* (?P<obj_fence> `{3,} ) [ \t]* \{ (?P<obj_type> [^\s:]+ ) : [ \t]* (?P<obj_param> .* ) \} [ \t]* \n
    (?P<obj_body> (?: .* \n )*? )
    [ \t]* (?P=obj_fence) `* [ \t]* \n
)";

// The body is taken lazily in whole lines, so the first line that repeats the fence ends it. With
// an opening fence of four backticks, a line of three stays in the body and a line of four or five
// closes it. The closing line needs its newline, or the block is not recognised.
constexpr const char* kBacktickFencePattern = R"(
    ^ [ \t]* (?P<bt_fence> `{3,} ) [ \t]* (?P<bt_info> .* ) \n
    (?P<bt_body> (?: .* \n )*? )
    [ \t]* (?P=bt_fence) `* [ \t]* \n
)";

// Objects are written with backtick fences only, so "{type: ...}" after a tilde fence is plain
// info text and the block stays code.
constexpr const char* kTildeFencePattern = R"(
    ^ [ \t]* (?P<td_fence> ~{3,} ) [ \t]* (?P<td_info> .* ) \n
    (?P<td_body> (?: .* \n )*? )
    [ \t]* (?P=td_fence) ~* [ \t]* \n
)";

// One to six marks, at least one blank, then text that starts with a non-blank: "## Plan ##" gives
// "##" and "Plan", while "#tag" and seven marks in a row are no heading. The line end is matched
// outside h_text, so parse_heading has to add one again.
constexpr const char* kHeadingPattern = R"(
    ^ (?P<h_marks> \#{1,6} ) [ \t]+ (?P<h_text> \S .*? ) [ \t]* \#* [ \t]* $ \n?
)";

// Three parts are required: a header row, a separator row and at least one data row, each closed
// by "|" and a newline. The header must start in the first column, the other rows may be indented.
// A last row without its newline is left out of the table.
constexpr const char* kTablePattern = R"(
    ^ (?P<tbl_head> \| .+ \| ) [ \t]* \n
    (?P<tbl_sep> [ \t]* \| [ \t\-:|]+ \| ) [ \t]* \n
    (?P<tbl_rows> (?: [ \t]* \| .+ \| [ \t]* \n )+ )
)";

// The marks may be mixed and spaced, so "- - -" is a line. It would also fit a list bullet, but
// the block level runs before lists are looked for, so the line wins.
constexpr const char* kLinePattern = R"(
    ^ [ \t]* (?: [\-*_] [ \t]* ){3,} $ \n?
)";

// The ">" must stand in the first column. Adjacent quoted lines of differing levels are taken as
// one run, marks included, because parse_blockquote counts and removes the marks itself.
constexpr const char* kBlockquotePattern = R"(
    (?: ^ > .* \n? )+
)";

// A list bullet with its blanks and optional checkbox.
#define QUENZO_MD_BULLET R"( (?: [\-*+] | [0-9]+\. | [a-zA-Z]\. ) [ \t]+ )"

// A list is an unbroken run of bullet lines. A line without a bullet ends it, so an item can not
// continue on a second line. The bullet forms must stay the same as in list_line_re, which takes
// each line apart again.
constexpr const char* kListPattern = "(?: ^ [ \\t]* " QUENZO_MD_BULLET " .* \\n? )+";

// Splits one list line into indent, bullet, box and text. A box counts only with a blank after it,
// so in "- [x]" the "[x]" is ordinary text. The text keeps its newline, and that newline ends up
// inside the list item.
const Regex& list_line_re() {
    static const Regex re(R"(
        ^ (?P<indent> [ \t]* ) (?P<bullet> [\-*+] | [0-9]+\. | [a-zA-Z]\. ) [ \t]+
        (?: (?P<box> \[ [ xX*><] \] ) [ \t]+ )?
        (?P<text> .* \n? )
    )",
                          Regex::Extended);
    return re;
}

// Needs a scheme, a colon and no blanks: "<tel:123>" is a link, "<a b:c>" is not. The group leaves
// out the angle brackets, so it can serve as href and as label unchanged.
constexpr const char* kAutolinkPattern = R"(
    < (?P<al_url> [a-zA-Z] [a-zA-Z0-9.+\-]* : [^\s>]+ ) >
)";

// The e-mail autolink of CommonMark.
constexpr const char* kEmailAutolinkPattern = R"(
    < (?P<al_email>
        [a-zA-Z0-9.!\#$%&'*+/=?^_`{|}~\-]+
        @ [a-zA-Z0-9] (?: [a-zA-Z0-9\-]{0,61} [a-zA-Z0-9] )?
        (?: \. [a-zA-Z0-9] (?: [a-zA-Z0-9\-]{0,61} [a-zA-Z0-9] )? )*
    ) >
)";

// The text ends lazily but then takes further "]" greedily, so "[[a]]]" yields "a]" and "[[a
// [b]]]" yields "a [b]". parse_wiki_link decides which of these brackets belong to the label. The
// lookahead makes "[[[a]]" start at its second bracket.
constexpr const char* kWikiLinkPattern = R"(
    \[\[ (?!\[) (?P<wl_text> .*? \]* ) \]\]
)";

// A location may hold balanced parentheses, as in "Screenshot (1).png";
// failing that it ends at the first ")".
constexpr const char* kImagePattern = R"(
    !\[ (?P<img_alt> [^\]\n]* ) \]\( (?P<img_src> (?: [^()\n] | \( [^()\n]* \) )+ | [^)\n]+ ) \) (?P<img_props> (?: \{ [^}\n]* \} )? )
)";

// The target runs greedily to the last ")" before a blank, so it may swallow too much:
// "[a](b),[c](d)" matches as a single link. parse_link cuts the target back and returns the rest.
constexpr const char* kLinkPattern = R"(
    \[ (?P<link_text> [^\]\n]* ) \]\( (?P<link_target> \S+ ) \)
)";

constexpr const char* kAnchorPattern = R"(
    \{\# (?P<anchor_name> \w [\w\-]* ) \}
)";

// The lookbehind demands a blank or the start of the text before "@", so "a@b" holds no tag.
constexpr const char* kTagPattern = R"(
    (?<!\S) @ (?P<tag_name> \w+ )
)";

// The marks are pasted into a character class and must already be written in a form that is valid
// there. The string is filled at run time, so no grammar may be built before the statics of this
// unit are initialised; markdownparser() builds its own on first use.
const std::string kBackslashedMarkPattern =
    R"(\\ (?P<escaped_mark> [)" + std::string(BACKSLASHED_MARKS) + "] )";

// The writer escapes every "*" of text as "\*", so a star after a
// backslash never closes a style.
constexpr const char* kEmphasisPattern = R"( (?<!\*) \* (?!\*) (?P<em> .+? ) (?<![\*\\]) \* (?!\*) )";
// The emphasis pattern refuses a star that has another star beside it, so "**a**" is left to this
// one even though the emphasis rule comes earlier in the list.
constexpr const char* kStrongPattern = R"( \*\* (?!\*) (?P<strong> .+? ) (?<!\\) \*\* )";
constexpr const char* kMarkPattern = R"( __ (?!_) (?P<mark> .+? ) __ )";
// The guards on both sides keep a single "~" from matching half of a "~~", which belongs to the
// strike pattern.
constexpr const char* kSubscriptPattern = R"( (?<!~) ~ (?!~) (?P<sub> .+? ) (?<!~) ~ (?!~) )";
constexpr const char* kSuperscriptPattern = R"( \^ (?!\^) (?P<sup> .+? ) \^ )";
constexpr const char* kStrikePattern = R"( ~~ (?!~) (?P<strike> .+? ) ~~ )";
// Two backticks on each side let the code hold a single one: two backticks, "a", one backtick,
// "b", two backticks gives the code "a", backtick, "b".
constexpr const char* kDoubleCodePattern = R"( (?<!`) `` (?!`) (?P<code2> .+? ) (?<!`) `` (?!`) )";
constexpr const char* kCodePattern = R"( (?<!`) ` (?!`) (?P<code1> .+? ) (?<!`) ` (?!`) )";

const Regex& autolink_re() {
    static const Regex re(kAutolinkPattern, Regex::Extended);
    return re;
}

const Regex& email_autolink_re() {
    static const Regex re(kEmailAutolinkPattern, Regex::Extended);
    return re;
}

// A last line of blanks without its newline counts as empty too, so that
// the final newline a save adds does not move it out of its paragraph.
const Regex& empty_lines_re() {
    static const Regex re(R"((?:^[ \t]*(?:\n|\z))+)", Regex::Multiline);
    return re;
}

// Each ">" takes at most one blank with it, so ">> a" and "> > a" are both level 2, and in ">   -
// a" two blanks stay as the indent of the list line.
const Regex& quote_prefix_re() {
    static const Regex re(R"((?:>[ \t]?)+)");
    return re;
}

// A quoted value may hold blanks, and a quote inside it is written twice. An unquoted value ends
// at the first blank and may be empty.
const Regex& object_param_re() {
    static const Regex re(R"(([\w\-]+)=("(?:[^"]|"")*"|\S*))");
    return re;
}

// Matches "#name" or "name=value" inside the braces of an image. An unquoted value consists of
// word characters only; anything that fits neither form is passed over by find_all.
const Regex& image_property_re() {
    static const Regex re(R"(\#(?P<id>\w+)|(?P<name>\w+)=(?P<value>"[^"]*"|\w+))", Regex::Extended);
    return re;
}


// Returns a view into the argument, so the text behind it must outlive the result. Text made only
// of the given characters gives an empty view; past that test the second search is sure to find
// something.
std::string_view strip_view(std::string_view text, std::string_view chars = kWhitespace) {
    auto first = text.find_first_not_of(chars);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(chars) - first + 1);
}

// g_utf8_next_char goes by the lead byte alone, so for a character cut off at the end of the view
// it points past it. The minimum keeps the result inside: a three-byte lead with one byte left
// gives 1. Empty text is caught first because there is no lead byte to read.
std::size_t utf8_char_length(std::string_view text) {
    if (text.empty()) return 0;
    return std::min(static_cast<std::size_t>(g_utf8_next_char(text.data()) - text.data()), text.size());
}

std::optional<Value> bullet_of_checkbox(std::string_view box) {
    if (box == "[ ]") return Value(UNCHECKED_BOX);
    if (box == "[x]" || box == "[X]") return Value(XCHECKED_BOX);
    if (box == "[*]") return Value(CHECKED_BOX);
    if (box == "[>]") return Value(MIGRATED_BOX);
    if (box == "[<]") return Value(TRANSMIGRATED_BOX);
    return std::nullopt;
}

// Gives the table it passes on the quote level it stands in.
class QuotedTableBuilder : public Builder {
public:
    QuotedTableBuilder(Builder& target, int level) : target_(target), level_(level) {}

protected:
    // Only the start of the table itself gets the "indent" attribute; rows and cells pass
    // unchanged. The attributes may be absent, so they are created before the level is set.
    void do_start(std::string_view tag, std::optional<Attributes> attrib) override {
        if (tag == TABLE) {
            if (!attrib) attrib.emplace();
            attrib->set("indent", Value(level_));
        }
        target_.start(tag, std::move(attrib));
    }
    void do_text(std::string_view text) override { target_.text(text); }
    void do_end(std::string_view tag) override { target_.end(tag); }
    // Forwards without adding a level, so a table has to arrive through start() to carry its
    // indent.
    void do_append(std::string_view tag, std::optional<Attributes> attrib, std::string_view text) override {
        target_.append(tag, std::move(attrib), text);
    }

private:
    Builder& target_;
    int level_;
};

}  // namespace

// Parentheses after a backslash do not count. A running depth is kept and the scan stops as soon
// as it goes negative: "a(b)" is balanced, ")(" is not although the numbers agree. parse_link uses
// this to find where a target really ends.
bool parens_balanced(std::string_view target) {
    long depth = 0;
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (i > 0 && target[i - 1] == '\\') continue;
        if (target[i] == '(') ++depth;
        if (target[i] == ')' && --depth < 0) return false;  // ")" before its "("
    }
    return depth == 0;
}

// Puts the text in angle brackets and runs the same two patterns the inline rules use, so the
// answer follows the grammar when a pattern changes. The whole text has to match.
bool reads_as_autolink(std::string_view text) {
    std::string bracketed = "<" + std::string(text) + ">";
    return autolink_re().full_match(bracketed) || email_autolink_re().full_match(bracketed);
}

// Tells whether a line, looked at up to its first newline, would be taken for block or list
// markup. The tests restate the heading, fence, table, list and line patterns by hand, so a change
// to one of those patterns has to be repeated here.
bool line_reads_as_block(std::string_view line) {
    line = line.substr(0, line.find('\n'));
    if (line.starts_with('\t') || line.starts_with("    ") || line.starts_with('>')) return true;
    // A position past the end counts as not blank, so a lone "-" or "##" with nothing after it is
    // not reported as a bullet or heading.
    auto blank = [&](std::size_t at) { return at < line.size() && (line[at] == ' ' || line[at] == '\t'); };
    const std::size_t hashes = std::min(line.find_first_not_of('#'), line.size());
    if (hashes >= 1 && hashes <= 6 && blank(hashes)) return true;
    const std::string_view rest = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
    // The tests below read rest.front(), which needs at least one character.
    if (rest.empty()) return false;
    if (rest.starts_with("```") || rest.starts_with("~~~")) return true;
    if (rest.front() == '|' && rest.substr(0, rest.find_last_not_of(" \t") + 1).ends_with('|')) return true;
    // List bullets: "-", "*", "+", digits or one letter with a point.
    const std::size_t at = line.size() - rest.size();
    if (std::string_view("-*+").find(rest.front()) != std::string_view::npos && blank(at + 1)) return true;
    // For "  12. x" the rest starts at 2 and has two digits, so the point is at 4 and the blank is
    // looked for at 5. A single letter counts as one digit; "ab. x" fails because its second
    // character is not a point.
    std::size_t digits = std::min(rest.find_first_not_of("0123456789"), rest.size());
    if (digits == 0 && g_ascii_isalpha(rest.front())) digits = 1;
    if (digits > 0 && digits < rest.size() && rest[digits] == '.' && blank(at + digits + 1)) return true;
    // A horizontal line: three or more of "-", "*" and "_", blanks between.
    return rest.find_first_not_of("-*_ \t") == std::string_view::npos &&
           std::count_if(rest.begin(), rest.end(), [](char c) { return c != ' ' && c != '\t'; }) >= 3;
}

// Accepts the same marks as the box group of list_line_re and needs the blank after it as well,
// hence the minimum of four characters: "[x] " qualifies, "[x]" does not.
bool item_text_reads_as_box(std::string_view text) {
    return text.size() >= 4 && text[0] == '[' && text[2] == ']' &&
           std::string_view(" xX*><").find(text[1]) != std::string_view::npos && (text[3] == ' ' || text[3] == '\t');
}

// ---- Grammar -----------------------------------------------------------------

struct MarkdownParser::Grammar {
    Grammar();

    RegexParser make_block_parser();
    RegexParser make_para_parser();
    RegexParser make_inline_parser();
    RegexParser make_label_parser();

    // Block level
    void parse_paragraphs(Builder& builder, std::string_view text) const;
    void parse_object(Builder& builder, const RuleArgs& args) const;
    void parse_fenced_code(Builder& builder, const RuleArgs& args) const;
    void parse_heading(Builder& builder, const RuleArgs& args) const;
    void parse_table(Builder& builder, const RuleArgs& args) const;
    void parse_blockquote(Builder& builder, std::string_view text) const;

    // Paragraph level
    void parse_list(Builder& builder, std::string_view text) const;
    void parse_paragraph_text(Builder& builder, std::string_view text) const;

    // Inline level
    void parse_url(Builder& builder, std::string_view text) const;
    void parse_wiki_link(Builder& builder, std::string_view text) const;
    void parse_image(Builder& builder, const RuleArgs& args) const;
    void parse_link(Builder& builder, const RuleArgs& args) const;

    // Styles, the marks escaped by a backslash and tags, descending into
    // `parser`.
    std::vector<Rule> style_rules(const RegexParser* parser) const;

    // The rules below keep the addresses of this object and of its first two parsers, so a Grammar
    // must stay where it was built. MarkdownParser holds it through a pointer for that reason to
    // hold.
    RegexParser inline_parser;
    // Reads link labels. It knows styles, escapes, tags and code but no links or images, so a link
    // can not end up inside another one.
    RegexParser label_parser;
    RegexParser para_parser;
    RegexParser block_parser;
};

// The parsers refer to each other, and inline_parser even to itself while it is being built. That
// works because the make functions only store addresses; the parsers are first used when text is
// parsed, after all four exist.
MarkdownParser::Grammar::Grammar()
    : inline_parser(make_inline_parser()),
      label_parser(make_label_parser()),
      para_parser(make_para_parser()),
      block_parser(make_block_parser()) {}

// The object rule stands before the backtick fence because an object block also fits the fence
// pattern, with "{type: ...}" as its info text. What no rule claims goes on to parse_paragraphs.
RegexParser MarkdownParser::Grammar::make_block_parser() {
    RegexParser parser({
        Rule(OBJECT, kObjectPattern, [this](Builder& b, const RuleArgs& a) { parse_object(b, a); }),
        Rule(VERBATIM_BLOCK, kBacktickFencePattern, [this](Builder& b, const RuleArgs& a) { parse_fenced_code(b, a); }),
        Rule(VERBATIM_BLOCK, kTildeFencePattern, [this](Builder& b, const RuleArgs& a) { parse_fenced_code(b, a); }),
        Rule(HEADING, kHeadingPattern, [this](Builder& b, const RuleArgs& a) { parse_heading(b, a); }),
        Rule(TABLE, kTablePattern, [this](Builder& b, const RuleArgs& a) { parse_table(b, a); }),
        Rule(LINE, kLinePattern, [](Builder& b, const RuleArgs&) { b.append(LINE); }),
        Rule("blockquote", kBlockquotePattern,
             [this](Builder& b, const RuleArgs& a) { parse_blockquote(b, a.at(0)); }),
    });
    parser.set_process_unmatched([this](Builder& b, std::string_view text) { parse_paragraphs(b, text); });
    return parser;
}

RegexParser MarkdownParser::Grammar::make_para_parser() {
    RegexParser parser(Rule("list", kListPattern, [this](Builder& b, const RuleArgs& a) { parse_list(b, a.at(0)); }));
    parser.set_process_unmatched([this](Builder& b, std::string_view text) { parse_paragraph_text(b, text); });
    return parser;
}

// The parser passed in decides what may stand inside a style: with inline_parser a bold text can
// hold a link, with label_parser it can not. Only the pointer is stored, so the parser need not be
// constructed yet. Code is appended as it stands, without a descent, so marks inside it remain
// text.
std::vector<Rule> MarkdownParser::Grammar::style_rules(const RegexParser* parser) const {
    auto descent = [parser](Builder& b, std::string_view text) { parser->parse(b, text); };
    auto code = [](Builder& b, const RuleArgs& a) { b.append(VERBATIM, std::nullopt, a.at(0)); };
    return {
        Rule(TAG, kTagPattern,
             [](Builder& b, const RuleArgs& a) {
                 // The name attribute leaves out the "@", the visible text keeps it.
                 b.append(TAG, Attributes{{"name", a.at(0)}}, "@" + std::string(a.at(0)));
             }),
        Rule("escaped_mark", kBackslashedMarkPattern, [](Builder& b, const RuleArgs& a) { b.text(a.at(0)); }),
        Rule(EMPHASIS, kEmphasisPattern, {}, descent),
        Rule(STRONG, kStrongPattern, {}, descent),
        Rule(MARK, kMarkPattern, {}, descent),
        Rule(SUBSCRIPT, kSubscriptPattern, {}, descent),
        Rule(SUPERSCRIPT, kSuperscriptPattern, {}, descent),
        Rule(STRIKE, kStrikePattern, {}, descent),
        Rule(VERBATIM, kDoubleCodePattern, code),
        Rule(VERBATIM, kCodePattern, code),
    };
}

// Links, images and anchors come first, then the shared style rules. A new rule that starts with
// another character also needs that character in the start guard at the end, or it is not tried
// there.
RegexParser MarkdownParser::Grammar::make_inline_parser() {
    auto autolink = [](Builder& b, const RuleArgs& a) {
        b.append(LINK, Attributes{{"href", a.at(0)}}, a.at(0));
    };
    std::vector<Rule> rules = {
        Rule(LINK, kAutolinkPattern, autolink),
        Rule(LINK, kEmailAutolinkPattern, autolink),
        Rule(LINK, std::string(start_guards::kUrlAhead) + url_link_re().pattern(),
             [this](Builder& b, const RuleArgs& a) { parse_url(b, a.at(0)); }),
        Rule(LINK, kWikiLinkPattern, [this](Builder& b, const RuleArgs& a) { parse_wiki_link(b, a.at(0)); }),
        Rule(IMAGE, kImagePattern, [this](Builder& b, const RuleArgs& a) { parse_image(b, a); }),
        Rule(LINK, kLinkPattern, [this](Builder& b, const RuleArgs& a) { parse_link(b, a); }),
        Rule(ANCHOR, kAnchorPattern,
             [](Builder& b, const RuleArgs& a) { b.append(ANCHOR, Attributes{{"name", a.at(0)}}); }),
    };
    for (Rule& rule : style_rules(&inline_parser)) rules.push_back(std::move(rule));
    RegexParser parser(std::move(rules));
    parser.set_process_unmatched(wiki::emit_plain_text);
    // Only the bare URL starts at a word; the other rules at one of these.
    parser.set_start_guard(start_guards::word_start_or(R"(<\[!{@\\*_~^`)"));
    return parser;
}

RegexParser MarkdownParser::Grammar::make_label_parser() {
    RegexParser parser(style_rules(&label_parser));
    parser.set_process_unmatched(wiki::emit_plain_text);
    return parser;
}

// ---- Block level ---------------------------------------------------------------

void MarkdownParser::Grammar::parse_paragraphs(Builder& builder, std::string_view text) const {
    // Blank text between two blocks is kept as plain text, so its newlines survive without an
    // empty paragraph around them.
    if (is_blank(text)) {
        builder.text(text);
        return;
    }
    // An empty piece arises when the text begins or ends with empty lines; it must not open a
    // paragraph.
    auto paragraph = [&](std::string_view piece) {
        if (piece.empty()) return;
        builder.start(PARAGRAPH);
        para_parser.parse(builder, convert_space_to_tab(piece));
        builder.end(PARAGRAPH);
    };
    // Paragraphs are the stretches between runs of empty lines, and the runs themselves are kept
    // as text outside them. "a\n\nb\n" has a run from 2 to 3, which gives the paragraph "a\n", the
    // text "\n" and the paragraph "b\n".
    std::size_t pos = 0;
    for (const auto& run : empty_lines_re().find_all(text)) {
        paragraph(text.substr(pos, run.start() - pos));
        builder.text(run.str());
        pos = run.end();
    }
    paragraph(text.substr(pos));
}

void MarkdownParser::Grammar::parse_object(Builder& builder, const RuleArgs& args) const {
    // args: fence, type, parameters, body
    Attributes attrib;
    // Quoted values lose their outer quotes and have doubled quotes halved: title="say ""hi"""
    // becomes say "hi". Names are lower-cased, so "Title" and "title" set the same attribute.
    for (const auto& param : object_param_re().find_all(args.at(2))) {
        std::string_view value = param.str(2);
        std::string text = value.size() >= 2 && value.front() == '"'
                               ? replace_all(value.substr(1, value.size() - 2), "\"\"", "\"")
                               : std::string(value);
        attrib.set(utf8_lower(param.str(1)), Value(std::move(text)));
    }
    attrib.erase("type");  // the object's own type is set last
    attrib.set("type", Value(utf8_lower(strip(args.at(1)))));
    if (blockquote_indent) attrib.set("indent", Value(*blockquote_indent));
    // The body is handed over unparsed, with the newline of its last line.
    builder.append(OBJECT, std::move(attrib), args.at(3));
}

void MarkdownParser::Grammar::parse_fenced_code(Builder& builder, const RuleArgs& args) const {
    // args: fence, info text, content
    Attributes attrib;
    // Only the first word of the info text is kept, as the language: "cpp numbers" gives "cpp".
    // Without info text no "lang" attribute is set.
    auto words = split_whitespace(args.at(1));
    if (!words.empty()) attrib.set("lang", Value(words.front()));
    if (blockquote_indent) attrib.set("indent", Value(*blockquote_indent));
    builder.append(VERBATIM_BLOCK, std::move(attrib), args.at(2));
}

void MarkdownParser::Grammar::parse_heading(Builder& builder, const RuleArgs& args) const {
    // args: marks, text
    builder.start(HEADING, Attributes{{"level", static_cast<int>(args.at(0).size())}});
    // The pattern consumed the line end outside the text group, so one newline is put back and the
    // heading content ends in exactly one.
    inline_parser.parse(builder, rstrip(args.at(1)) + "\n");
    builder.end(HEADING);
}

void MarkdownParser::Grammar::parse_table(Builder& builder, const RuleArgs& args) const {
    // args: header row, separator row, rows
    std::vector<std::string_view> rows;
    for (std::string_view line : split_lines_keepends(args.at(2))) rows.push_back(line);
    ParseFunc parse_cell = [this](Builder& b, std::string_view text) { inline_parser.parse(b, text); };
    // Outside a quote the table goes straight to the builder; inside one it passes through a
    // wrapper that adds the level, since emit_text_table is not given it.
    if (!blockquote_indent) {
        wiki::emit_text_table(builder, args.at(0), args.at(1), rows, parse_cell);
        return;
    }
    QuotedTableBuilder quoted(builder, *blockquote_indent);
    wiki::emit_text_table(quoted, args.at(0), args.at(1), rows, parse_cell);
}

// Levels are not nested in the tree: each group is parsed by itself and its blocks carry the level
// as "indent". "> a\n> b\n>> c\n" gives the group "a\nb\n" at level 1, then "c\n" at level 2.
void MarkdownParser::Grammar::parse_blockquote(Builder& builder, std::string_view text) const {
    // Consecutive lines of the same quote level form one group, read at the
    // block level with that level in force.
    std::string group;
    int group_level = 0;
    auto flush = [&] {
        if (group.empty()) return;
        // The level must be in force during the whole parse below, because the handlers called
        // from it read blockquote_indent. It falls back to the outer value when the lambda
        // returns.
        QuoteLevelScope scope(group_level);
        block_parser.parse(builder, group);
        group.clear();
    };
    for (std::string_view line : split_lines_keepends(text)) {
        auto prefix = quote_prefix_re().match(line);
        std::string_view marks = prefix ? prefix->str() : std::string_view();
        int level = static_cast<int>(std::count(marks.begin(), marks.end(), '>'));
        // A change of level must flush before the new level is stored, or the collected lines
        // would be parsed at the wrong one. On the first line the group is still empty and the
        // flush does nothing.
        if (level != group_level) {
            flush();
            group_level = level;
        }
        // The newline stays with the rest, so a line of just ">" becomes an empty line and
        // separates two paragraphs within the quote.
        group += line.substr(marks.size());
    }
    flush();
}

// ---- Paragraph level -------------------------------------------------------------

void MarkdownParser::Grammar::parse_paragraph_text(Builder& builder, std::string_view text) const {
    // In a quote the text is wrapped in a block that carries the level. Lists do not come through
    // here; parse_list sets the level on the list itself.
    if (!blockquote_indent) {
        inline_parser.parse(builder, text);
        return;
    }
    builder.start(BLOCK, Attributes{{"indent", *blockquote_indent}});
    inline_parser.parse(builder, text);
    builder.end(BLOCK);
}

// Keeps a stack of open lists with growing indents. A deeper line opens a list, a shallower one
// closes lists, and a change between bullets and numbers at one depth replaces the list. An item
// is ended before the next line is read, so a nested list follows its item as a sibling instead of
// standing inside it.
void MarkdownParser::Grammar::parse_list(Builder& builder, std::string_view text) const {
    struct OpenList {
        bool numbered;
        int indent;
    };
    std::vector<OpenList> open;  // below it the sentinel with indent -1
    auto open_list = [&](bool numbered, std::string_view number, int indent) {
        Attributes attrib;
        if (numbered) attrib.set("start", Value(number));
        // Only the outermost list carries the quote level; inner lists stand within it.
        if (open.empty() && blockquote_indent) attrib.set("indent", Value(*blockquote_indent));
        builder.start(numbered ? NUMBEREDLIST : BULLETLIST, std::move(attrib));
        open.push_back({numbered, indent});
    };
    auto close_list = [&] {
        builder.end(open.back().numbered ? NUMBEREDLIST : BULLETLIST);
        open.pop_back();
    };

    for (std::string_view line : split_lines_keepends(text)) {
        auto m = list_line_re().match(line);
        if (!m) continue;
        int indent = 0;
        // A tab counts as four columns, so a tab and four blanks give the same depth.
        for (char c : m->str("indent")) indent += c == '\t' ? 4 : 1;

        std::string_view bullet = m->str("bullet");
        std::string_view box = m->str("box");
        bool numbered = false;
        Value bullet_value(BULLET);
        if (bullet.size() == 1 && std::string_view("-*+").find(bullet.front()) != std::string_view::npos) {
            if (auto value = bullet_of_checkbox(box)) bullet_value = *value;
        } else if (box.empty()) {
            numbered = true;  // a number with a checkbox is a plain item
        }
        // For "3." this is "3" and for "b." it is "b". For "-" it is empty, which does no harm
        // because open_list uses the number for numbered lists only.
        std::string_view number = bullet.substr(0, bullet.size() - 1);

        // With lists open at 0 and 4, a line at 2 is not deeper than 4 and not at or below 0, so
        // it joins the list at 4; a line at 0 closes that list. The first item opens a list in any
        // case, since its indent exceeds -1, so open.back() below has an element.
        if (indent > (open.empty() ? -1 : open.back().indent)) {
            open_list(numbered, number, indent);
        } else {
            while (open.size() >= 2 && indent <= open[open.size() - 2].indent) close_list();
        }
        // "1. b" after "- a" at the same indent ends the bullet list and starts a numbered one. A
        // list opened just above already has the right kind and is left alone.
        if (open.back().numbered != numbered) {
            close_list();
            open_list(numbered, number, indent);
        }

        std::optional<Attributes> attrib;
        if (!numbered) attrib = Attributes{{"bullet", bullet_value}};
        builder.start(LISTITEM, std::move(attrib));
        if (!m->str("text").empty()) inline_parser.parse(builder, m->str("text"));
        builder.end(LISTITEM);
    }
    while (!open.empty()) close_list();
}

// ---- Inline level ----------------------------------------------------------------

void MarkdownParser::Grammar::parse_url(Builder& builder, std::string_view text) const {
    // The rule's pattern may take more than match_url_link accepts. Whatever lies beyond the
    // accepted part is handed back to the parser and read again.
    auto url = match_url_link(text);
    if (!url) {
        // One whole character must be used up here: handing back the complete match would make the
        // parser find the same match again without end, and half a character would break the
        // UTF-8.
        std::size_t first = utf8_char_length(text);
        builder.text(text.substr(0, first));
        inline_parser.backup_parser_offset(text.size() - first);
        return;
    }
    if (url->size() < text.size()) inline_parser.backup_parser_offset(text.size() - url->size());
    builder.append(LINK, Attributes{{"href", *url}}, *url);
}

void MarkdownParser::Grammar::parse_wiki_link(Builder& builder, std::string_view text) const {
    // Bars at either end are dropped first, so "[[a|]]" is the same as "[[a]]" and has no separate
    // label.
    std::string_view link = strip_view(text, "|");
    if (is_blank(link)) return;  // "[[ ]]" and "[[|]]" vanish
    auto pipe = link.find('|');
    std::string href(link.substr(0, pipe));
    std::string label(pipe == std::string_view::npos ? link : strip_view(link.substr(pipe + 1), "|"));

    // Closing brackets beyond the opening ones belong after the link, as in
    // the wiki format: only those at the end of the label are handed back.
    if (label.ends_with(']')) {
        // For "[[a]]]" the label is "a]": one closing bracket too many and one at the end, so one
        // is cut and read again after the link. In "a [b]" the counts agree and nothing is cut.
        auto excess = std::count(label.begin(), label.end(), ']') - std::count(label.begin(), label.end(), '[');
        std::size_t trailing = label.size() - (label.find_last_not_of(']') + 1);
        std::size_t cut = excess > 0 ? std::min(static_cast<std::size_t>(excess), trailing) : 0;
        if (cut > 0) {
            label.resize(label.size() - cut);
            inline_parser.backup_parser_offset(cut);
            // Without a bar the target is the label, so it has to lose the same brackets.
            if (pipe == std::string_view::npos) href = label;
        }
    }
    // The cut can leave nothing, as with "[[]]]": the link vanishes, but the bracket handed back
    // is still read as text.
    if (is_blank(href) && pipe == std::string_view::npos) return;
    if (pipe == std::string_view::npos) {
        // Without a bar the label is the literal target and is not searched for styles; a label
        // after a bar is.
        builder.append(LINK, Attributes{{"href", href}}, label);
    } else {
        builder.start(LINK, Attributes{{"href", href}});
        if (!label.empty()) label_parser.parse(builder, label);
        builder.end(LINK);
    }
}

void MarkdownParser::Grammar::parse_image(Builder& builder, const RuleArgs& args) const {
    // args: alternative text, location, properties in braces (or empty)
    Attributes attrib{{"src", strip(args.at(1))}};
    if (!args.at(0).empty()) attrib.set("alt", Value(args.at(0)));
    std::string_view props = args.at(2);
    if (props.size() >= 2) props = strip_view(props.substr(1, props.size() - 2));
    for (const auto& prop : image_property_re().find_all(props)) {
        if (prop.matched("id")) {
            attrib.set("id", Value(prop.str("id")));
            continue;
        }
        std::string name(prop.str("name"));
        std::string value(prop.str("value"));
        // Sizes are stored without their unit, so "width=300px" gives "300".
        if (name == "width" || name == "height") {
            if (value.ends_with("px")) value.resize(value.size() - 2);
        } else {
            // The pattern ends a quoted value at the next quote, so a quote inside the value can
            // only come as an XML entity, which is decoded after the outer quotes are gone.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            value = decode_xml(value);
        }
        attrib.set(name, Value(std::move(value)));
    }
    // A type turns the image into an object: "type=diagram" yields the type "image+diagram". The
    // pointer leads into the attributes, so the new string is built from it before the entry is
    // replaced, and it is not used afterwards.
    if (const Value* type = attrib.find("type")) {
        attrib.set("type", Value("image+" + type->to_string()));
        builder.append(OBJECT, std::move(attrib));
    } else {
        builder.append(IMAGE, std::move(attrib));
    }
}

void MarkdownParser::Grammar::parse_link(Builder& builder, const RuleArgs& args) const {
    // args: text, target
    std::string_view text = args.at(0);
    std::string target(args.at(1));
    std::size_t match_size = text.size() + target.size() + 4;  // "[" text "](" target ")"
    // The greedy target is shortened at its last ")" until it is balanced. In "[a](b),[c](d)" the
    // target "b),[c](d" of 8 characters shrinks to "b"; the 7 characters ",[c](d)" are handed back
    // and the second link is found on its own. "f(1)" is balanced and stays whole.
    if (target.find_first_of("()") != std::string::npos) {
        std::size_t cut = target.size();
        while (target.find(')') != std::string::npos && !parens_balanced(target)) target.resize(target.rfind(')'));
        // Reached when an opening parenthesis is never closed, as in "[a](b(c)". This is no link:
        // the "[" becomes text and everything after it is read again.
        if (!parens_balanced(target)) {
            builder.text("[");
            inline_parser.backup_parser_offset(match_size - 1);
            return;
        }
        // The ")" at the cut closes the link; what followed it is read again.
        if (target.size() < cut) inline_parser.backup_parser_offset(cut - target.size());
        // Unescaping has to wait until here, since the balance test relies on the backslashes and
        // the offsets above count characters as they stand in the source.
        target = replace_all(replace_all(target, "\\(", "("), "\\)", ")");
    }
    target = strip(target);
    std::string label = strip(text);
    // A label equal to the target is appended literally, so marks such as "__" within an address
    // are not taken for styles. An empty label shows the target.
    if (!label.empty() && label != target) {
        builder.start(LINK, Attributes{{"href", target}});
        label_parser.parse(builder, label);
        builder.end(LINK);
    } else {
        builder.append(LINK, Attributes{{"href", target}}, label.empty() ? target : label);
    }
}

// ---- MarkdownParser --------------------------------------------------------------

MarkdownParser::MarkdownParser() : grammar_(std::make_unique<Grammar>()) {}
// Defined here because the pointer to Grammar can be destroyed only where that type is complete.
MarkdownParser::~MarkdownParser() = default;

// Empty text still gives a root node, just without content.
void MarkdownParser::operator()(Builder& builder, std::string_view text) const {
    builder.start(FORMATTEDTEXT);
    if (!text.empty()) grammar_->block_parser.parse(builder, text);
    builder.end(FORMATTEDTEXT);
}

// The references returned here and below stay valid as long as this MarkdownParser lives.
const RegexParser& MarkdownParser::block_parser() const { return grammar_->block_parser; }
const RegexParser& MarkdownParser::para_parser() const { return grammar_->para_parser; }
const RegexParser& MarkdownParser::inline_parser() const { return grammar_->inline_parser; }
const RegexParser& MarkdownParser::nested_inline_parser_below_link() const { return grammar_->label_parser; }

// Built on the first call and shared from then on; C++ guarantees that concurrent first calls
// build it once.
const MarkdownParser& markdownparser() {
    static const MarkdownParser parser;
    return parser;
}

const FormatInfo& info() {
    static const FormatInfo table{
        "markdown", "Markdown Text (pandoc)", "text/markdown", "md", {"md", "markdown"}, true, true, true, true};
    return table;
}

// ---- Parser --------------------------------------------------------------------

ParseTree Parser::do_parse(std::string_view input, bool file_input) {
    // The grammar needs valid UTF-8; stray bytes become replacement characters.
    std::string text = utf8_valid(input) ? fix_unicode_whitespace(input)
                                         : fix_unicode_whitespace(take_gchar(g_utf8_make_valid(
                                               input.data(), static_cast<gssize>(input.size()))));
    HeaderFields meta;
    // Only a file has front matter; in other input a leading "---" is left to the grammar. The
    // function returns strings of its own, so text can be overwritten although it was also the
    // argument.
    if (file_input) std::tie(text, meta) = parse_yaml_front_matter(text);
    ParseTreeBuilder builder;
    markdownparser()(builder, text);
    ParseTree tree = builder.get_parsetree();
    if (file_input) tree.meta = std::move(meta);
    return tree;
}

}  // namespace quenzo::formats::markdown
