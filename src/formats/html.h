#pragma once
// The HTML writer: a parse tree as an HTML fragment, the body of an
// exported page, of a page served by the web server, of HTML on the
// clipboard and of the print view. Templates put the fragment into a full
// document. The line structure of the page stays visible ("<br>"), blocks
// in a right-to-left script get dir='rtl', every heading gets an anchor,
// and every link and image goes through the linker.

#include <optional>
#include <string>
#include <string_view>

#include "formats/dumper.h"

namespace quenzo {
struct FormatInfo;
}

namespace quenzo::formats::html {

const FormatInfo& info();

// Drops every tag ("<" up to the nearest ">") and decodes the XML entities:
// the plain text of a piece of this writer's output.
std::string html_to_text(std::string_view html);

// Template options: "empty_lines" ("default" or "remove": empty lines
// between blocks as a bare newline instead of "<br>") and "line_breaks"
// ("default" or "remove": newlines inside text stay without "<br>").
// Needs a linker. Every attribute value it writes is XML-escaped.
class Dumper : public DumperClass {
public:
    using DumperClass::DumperClass;


    std::string_view format_name() const override { return "html"; }
    const TagTable& tags() const override;
    ConfigDict::Definitions template_option_definitions() const override;

    std::string encode_text(std::string_view tag, std::string_view text) const override;

    Strings dump_h(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_p(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_div(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_pre(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_ul(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_ol(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_li(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_anchor(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_link(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_img(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_object(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_object_fallback(std::string_view tag, Attributes& attrib, Strings strings) override;

protected:
    void begin_dump() override;

public:
    Strings dump_table(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_thead(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_trow(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_th(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_td(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_line(std::string_view tag, Attributes& attrib, Strings strings) override;

private:
    enum class Direction { Undecided, LeftToRight, RightToLeft };

    // " dir='rtl'" when the block's text was right-to-left; the next block
    // decides anew.
    std::string take_direction_attribute();
    Strings dump_block(std::string_view tag, const Attributes& attrib, Strings strings,
                       std::string_view extra_attributes = {});
    Strings dump_cell(std::string_view tag, Strings strings);
    // The layout options the text hook asks about for every piece of text,
    // read once: a writer's template options are fixed when it is made.
    struct TextOptions {
        bool remove_empty_lines;
        bool remove_line_breaks;
    };
    const TextOptions& text_options() const;
    BaseLinker& required_linker() const;

    // Set from the escaping hook, which sees every text piece first: the
    // first piece with a strongly directional character decides.
    mutable Direction direction_ = Direction::Undecided;
    mutable std::optional<TextOptions> text_options_;
};

}  // namespace quenzo::formats::html
