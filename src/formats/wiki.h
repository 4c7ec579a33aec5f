#pragma once
// The native page format: wiki markup under a few header lines. The grammar
// (WikiParser) reads markup into a parse tree; the dumper writes a tree back
// as markup that reads back into the same tree.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/parser.h"
#include "formats/plain.h"
#include "parse/builder.h"
#include "parse/parsetree.h"
#include "parse/ruleparser.h"

namespace quenzo {
struct FormatInfo;
}

namespace quenzo::formats::wiki {

// Written as "Wiki-Format" by the dumper; texts of other versions are read
// with the grammar of their own version.
inline constexpr std::string_view WIKI_FORMAT_VERSION = "quenzo 0.6";

const FormatInfo& info();

// The markup grammar in four levels: blocks, paragraphs (lists and indented
// blocks), inline markup and link labels. Each level is one rule parser,
// compiled once; parsing keeps no state in the object, so one grammar serves
// nested parses and several threads at once. The rules refer to the grammar
// itself, so it is neither copied nor moved.
class WikiParser {
public:
    // The flags select the readings of older format versions: paragraphs of
    // indented lines as verbatim blocks, and the older bare-URL pattern.
    explicit WikiParser(bool backward_indented_blocks = false, bool backward_url_parsing = false);
    WikiParser(const WikiParser&) = delete;
    WikiParser& operator=(const WikiParser&) = delete;

    // Emits the root "quenzo-tree" element holding the parsed text.
    void operator()(Builder& builder, std::string_view text) const;

    // The inline level alone: text as a table cell holds it.
    void parse_inline(Builder& builder, std::string_view text) const;

    bool backward_indented_blocks() const { return backward_indented_blocks_; }
    bool backward_url_parsing() const { return backward_url_parsing_; }

private:
    std::vector<Rule> block_rules();
    std::vector<Rule> list_and_indent_rules();
    std::vector<Rule> inline_rules();
    // Tags and styles; styles read their content at the inline level, or at
    // the label level inside a link.
    std::vector<Rule> style_rules(bool top_level);

    void parse_block_text(Builder& builder, std::string_view text) const;
    void parse_label(Builder& builder, std::string_view text) const;
    void parse_verbatim(Builder& builder, const RuleArgs& args) const;
    void parse_object(Builder& builder, const RuleArgs& args) const;
    void parse_heading(Builder& builder, const RuleArgs& args) const;
    void parse_table_rule(Builder& builder, const RuleArgs& args) const;
    void parse_list(Builder& builder, std::string_view text, std::optional<int> list_indent) const;
    void parse_indented_list(Builder& builder, const RuleArgs& args) const;
    void parse_indented_block(Builder& builder, const RuleArgs& args) const;
    void parse_url(Builder& builder, const RuleArgs& args) const;
    void parse_link(Builder& builder, const RuleArgs& args) const;
    void parse_image(Builder& builder, const RuleArgs& args) const;

    bool backward_indented_blocks_;
    bool backward_url_parsing_;
    RegexParser inline_parser_;
    RegexParser nested_inline_parser_below_link_;
    RegexParser list_and_indent_parser_;
    RegexParser block_parser_;
};

// Reads the lines of a text table and emits its "table" element: a header
// row «|a|b<|» ("<" at the end of a header cell marks a wrapped column), an
// optional alignment row «|:--|--:|», then the rows. Cells are split at
// "|" that is not escaped and have their backslash escapes undone; empty
// cells hold one space. Header cells are plain text; `parse_cell` reads
// the text of each body cell.
void emit_text_table(Builder& builder, std::string_view header_row, std::optional<std::string_view> align_row,
                     const std::vector<std::string_view>& row_lines, const ParseFunc& parse_cell);

// The shared grammar of the current format version.
const WikiParser& wikiparser();
// The grammar that reads text of a "Wiki-Format" version; an empty version
// is the current one.
const WikiParser& grammar_for_version(std::string_view version);

// The text of a page file as its parse tree holds it (the text tokens,
// markup left out), read without parsing; nullopt unless the page is of the
// current format version and every line of its body is plain text, an
// empty line, a heading, or a list item at the start of a line, holding no
// markup but tags and links without styles in their labels. Searches count
// matches in it; for the others the page is parsed. With Regex::Utf8::Valid
// the caller has found the text valid UTF-8 already.
std::optional<std::string> simple_page_text(std::string_view file_text, Regex::Utf8 utf8 = Regex::Utf8::Check);

// An object's data may hold lines that would end the object: "}}}" and
// nothing after it but blanks. Such data is written with one more
// backslash in front of every line that is "}}}" and blanks behind
// backslashes or none, and the object's opening line carries the
// parameter «escaped="}}}"», which tells the reader to take that backslash
// off again. Data without such lines is written as it stands, so pages
// written before read as they did.
inline constexpr std::string_view OBJECT_ESCAPED_PARAMETER = "escaped";
inline constexpr std::string_view OBJECT_ESCAPED_VALUE = "}}}";
// The data as written, or nullopt when it needs no escape.
std::optional<std::string> escape_object_data(std::string_view data);
// The data as read from an object whose opening line has the parameter.
std::string unescape_object_data(std::string_view data);

// Plain text that the grammar would read as markup ("**", "[[", "[ ] " or
// "== " at the start of a line, ...) is written with NO_MARKUP inside the
// markup: a word joiner, which keeps the two characters beside it from
// being read together, and which this grammar and the Markdown grammar
// leave out of plain text. So the text reads back as it was; being
// invisible, it shows as typed in any other program (and in earlier
// versions of this one) too. A word joiner of the text itself is written
// twice: of a run of them, the reader keeps every second one.
inline constexpr std::string_view NO_MARKUP = "\u2060";

// Plain text as read: `text` without the NO_MARKUP marks the writer put in.
std::string without_no_markup(std::string_view text);
// Emits plain text of the inline level as read (without_no_markup).
void emit_plain_text(Builder& builder, std::string_view text);

// Whether a line of text at the start of a line of a paragraph would be
// read as a block of its own: a list item, an indented block or list (a
// tab or four spaces in front), a heading, a table row or a horizontal
// line. (Verbatim blocks and objects open with marks that pairs of
// characters make, which the writer breaks wherever they stand.)
bool line_reads_as_block(std::string_view line);

// Reads wiki text, or a whole page file with its header lines, into a tree.
class Parser : public ParserClass {
public:
    // `version` is the format version of texts that name none.
    explicit Parser(std::string version = std::string(WIKI_FORMAT_VERSION)) : version_(std::move(version)) {}

protected:
    // With `file_input` the text starts with the page file's header lines;
    // the tree's meta gets every field but "Content-Type", "Wiki-Format"
    // and "Modification-Date".
    ParseTree do_parse(std::string_view input, bool file_input) override;

private:
    std::string version_;
};

// Writes a tree as wiki markup; with file output as a whole page file.
// Accepts the page editor's form of a tree too (no paragraphs, list items
// without list elements).
class Dumper : public plain::Dumper {
public:
    using plain::Dumper::Dumper;

    // The header lines ("Content-Type", "Wiki-Format", then the tree's
    // meta), an empty line and the body ending in a newline.
    Strings dump_page_file(const ParseTree& tree) override;

    std::string_view format_name() const override { return "wiki"; }
    const TagTable& tags() const override;
    // Plain text that would read back as markup gets NO_MARKUP inside the
    // markup; verbatim text, header cells and tags stay as they are.
    std::string encode_text(std::string_view tag, std::string_view text) const override;

    Strings dump_p(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_div(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_ul(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_ol(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_h(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_pre(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_link(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_img(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_anchor(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_object_fallback(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_table(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_th(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_td(std::string_view tag, Attributes& attrib, Strings strings) override;
};

}  // namespace quenzo::formats::wiki
