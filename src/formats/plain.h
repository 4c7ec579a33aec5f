#pragma once
// The plain text format: reads text with bare URLs into a tree and writes
// any tree as readable text without markup. Its dumper is the base of the
// wiki, Markdown, LaTeX and reStructuredText dumpers, which take over its
// handling of blocks, lists, tables and the rest and replace what differs.

#include <cstddef>
#include <string>
#include <string_view>

#include "formats/dumper.h"
#include "formats/parser.h"

namespace quenzo {
struct FormatInfo;
}

namespace quenzo::formats::plain {

const FormatInfo& info();

// The root holds the text directly; URLs and e-mail addresses (the older
// URL rule) become links.
class Parser : public ParserClass {
protected:
    ParseTree do_parse(std::string_view input, bool file_input) override;
};

class Dumper : public DumperClass {
public:
    using DumperClass::DumperClass;

    std::string_view format_name() const override { return "plain"; }
    const TagTable& tags() const override;
    const BulletTable& bullets() const override;

    Strings dump_p(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_div(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_pre(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_ul(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_ol(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_li(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_anchor(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_link(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_img(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_object_fallback(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_table(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_thead(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_trow(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_th(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_td(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_line(std::string_view tag, Attributes& attrib, Strings strings) override;

protected:
    // The columns a line of a table cell takes, by which cells are padded:
    // as a monospaced font shows it.
    virtual std::size_t cell_width(std::string_view text) const;
    // The content, every line prefixed by `indent` tabs when the element
    // has an "indent" attribute.
    Strings dump_indented_block(const Attributes& attrib, Strings strings) const;
    // The label of a list item (see dump_li); `indent_text` prefixes the
    // label of an item without list element once per indent level.
    std::string list_item_label(const Attributes& attrib, std::string_view indent_text);
};

}  // namespace quenzo::formats::plain
