#pragma once
// The LaTeX writer: a parse tree as LaTeX source for the export; an export
// template wraps it into a document. It builds on the plain text writer
// for paragraphs, indented blocks, list nesting and table cells.
//
// Page text never becomes LaTeX commands: text is escaped (braces and
// tildes included), link and image targets are escaped for \href and
// \includegraphics, and verbatim content cannot end its listing early.
// It prints as written under pdfLaTeX and LuaLaTeX: quotes, "|" and pairs
// the fonts would join into dashes or other quotes are written so that
// they keep their form, and listings show quotes upright.
// The output needs the packages hyperref, graphicx, listings, ulem,
// wasysym and enumerate.

#include <string>
#include <string_view>

#include "formats/plain.h"

namespace quenzo {
struct FormatInfo;
}

namespace quenzo::formats::latex {

const FormatInfo& info();

// True when the text after the last "." is, in lower case, "png", "jpg",
// "jpeg", "eps" or "pdf".
bool is_supported_image(std::string_view path);

// Template option "document_type": "report" (default), "article" or
// "book"; it picks the sectioning commands of the headings. Needs a
// linker: dump() refuses to run without one.
class Dumper : public plain::Dumper {
public:
    using plain::Dumper::Dumper;


    std::string_view format_name() const override { return "latex"; }
    const TagTable& tags() const override;
    const BulletTable& bullets() const override;
    ConfigDict::Definitions template_option_definitions() const override;

    std::string encode_text(std::string_view tag, std::string_view text) const override;
    // Letters, digits, "-" and "_" stay; every other byte becomes "." and
    // its hexadecimal code, which any \label and \ref argument takes.
    std::string anchor_key(std::string_view name) const override;

    Strings dump_h(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_pre(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_ul(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_ol(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_li(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_img(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_anchor(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_link(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_code(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_object_fallback(std::string_view tag, Attributes& attrib, Strings strings) override;

protected:
    void begin_dump() override;

public:
    Strings dump_table(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_line(std::string_view tag, Attributes& attrib, Strings strings) override;

private:
    std::string document_type();
    BaseLinker& required_linker() const;
    // True while the text being written ends up in the argument of a
    // command (heading, inline style, link label), where a paragraph break
    // or a verbatim command is not allowed.
    bool in_command_argument() const;
    bool in_table_cell() const;
    // The lines of a verbatim block or object in a listing.
    Strings dump_listing(const Attributes& attrib, const Strings& strings) const;
    // Before a sub-list: the item's text ends in one newline, not two.
    void trim_item_before_sublist();
};

}  // namespace quenzo::formats::latex
