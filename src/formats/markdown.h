#pragma once
// The Markdown page format: a page file is an optional front matter of
// header fields between "---" lines, an empty line, then Markdown text.
// The parser reads the dialect this program writes (plus common Markdown:
// fences, tables, quotes, checkbox lists, autolinks); the dumper writes it
// back natively for page files, or for export through a linker.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/plain.h"
#include "parse/parsetree.h"
#include "parse/ruleparser.h"

namespace quenzo {
struct FormatInfo;
}

namespace quenzo::formats::markdown {

const FormatInfo& info();

// (the text without its front matter, the fields in file order); the text
// unchanged and no fields when it has no front matter.
std::pair<std::string, HeaderFields> parse_yaml_front_matter(std::string_view text);

// The front-matter block ("---", one "name: value" line per field, "---");
// empty for no fields. Values that need it are double-quoted with "\" and
// '"' escaped, so parse_yaml_front_matter() reads every value back as given.
std::string dump_yaml_front_matter(const HeaderFields& meta);

// The grammar, built once and shared (see markdownparser()). Calling it
// emits the root element with the parsed content into the builder. State
// of one parse (the quote level of a blockquote) is kept per thread, so
// parses may run on several threads at once.
class MarkdownParser {
public:
    MarkdownParser();
    ~MarkdownParser();
    MarkdownParser(const MarkdownParser&) = delete;
    MarkdownParser& operator=(const MarkdownParser&) = delete;

    void operator()(Builder& builder, std::string_view text) const;

    // Blocks; unmatched text becomes paragraphs.
    const RegexParser& block_parser() const;
    // Lists within a paragraph; unmatched text goes to the inline level.
    const RegexParser& para_parser() const;
    const RegexParser& inline_parser() const;
    // Tags, the escaped star and styles only: for link labels.
    const RegexParser& nested_inline_parser_below_link() const;

private:
    struct Grammar;
    std::unique_ptr<Grammar> grammar_;
};

const MarkdownParser& markdownparser();

// A fenced code block that pandoc's Markdown, CommonMark and GFM all read
// as code holding `content` line for line: backticks longer than any run
// of them inside, then `lang` where it is a plain name (pandoc reads
// braces as attributes, "{=html}" as raw output).
std::vector<std::string> fenced_code_block(std::string_view lang, std::string_view content);

class Parser : public ParserClass {
protected:
    // With `file_input` the front matter is read into the tree's meta.
    ParseTree do_parse(std::string_view input, bool file_input) override;
};

// Native mode (no linker) writes what Parser reads back; export mode (with
// a linker) sends link and image targets through the linker, writes
// checkboxes as symbols and letter-numbered lists with digits, and aims at
// pandoc's Markdown, CommonMark and GFM at once: objects as code
// (fenced_code_block), horizontal lines as "* * *", styles with their
// blanks outside the markers and apart from the words they touch
// (styled), sub- and superscripts as HTML.
class Dumper : public plain::Dumper {
public:
    explicit Dumper(std::shared_ptr<BaseLinker> linker = nullptr, ValueMap template_options = {});

    std::string_view format_name() const override { return "markdown"; }
    bool native() const { return native_; }
    void set_native(bool native) { native_ = native; }

    // The whole page file (front matter and body), always in native mode
    // from then on.
    Strings dump_page_file(const ParseTree& tree) override;

    const TagTable& tags() const override;
    const BulletTable& bullets() const override;
    std::string encode_text(std::string_view tag, std::string_view text) const override;
    bool marks_continued_lines() const override { return !native_; }

    Strings dump_p(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_div(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_pre(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_h(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_ul(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_li(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_code(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_emphasis(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_strong(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_mark(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_strike(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_sub(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_sup(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_anchor(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_link(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_img(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_object_fallback(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_table(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_th(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_td(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_line(std::string_view tag, Attributes& attrib, Strings strings) override;

protected:
    void begin_dump() override { loose_item_columns_.clear(); }
    // Settles the style ends (see styled) in export.
    Strings end_dump() override;

private:
    // In export, a block set apart from the text around it (set_apart);
    // pages keep their stored form.
    Strings set_apart_for_readers(Strings strings);
    // In export, an empty line between a line of text and the block.
    Strings apart_from_text_above(Strings strings);
    // The content as a blockquote of the element's "indent" level.
    Strings quote_lines(const Attributes& attrib, Strings strings) const;
    std::string dump_cell(Strings strings) const;
    // In export, the text between the markers, its blanks outside them,
    // with what the readers need to take the markers (style_edges.h).
    Strings styled(std::string_view open, std::string_view close, Strings strings);
    static std::string resolve_style_ends(std::string_view text);
    // In export, a label of an item without list (the page editor's form)
    // indented under the content of the last item a level up, as
    // sub-lists stand in dump_li.
    std::string indent_loose_item(const Attributes& attrib, std::string_view label);
    // An empty HTML anchor of the id; nothing for no id (anchor_id).
    static std::string html_anchor(const std::string& id);

    bool native_;
    std::vector<std::size_t> loose_item_columns_;  // per level, of the items so far
};

}  // namespace quenzo::formats::markdown
