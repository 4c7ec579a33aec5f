#pragma once
// The reStructuredText writer, for documentation tools that read that
// format: the plain text writer with reStructuredText list labels and
// inline markup, underlined headings, literal blocks, inline hyperlinks,
// image substitutions and the same grid tables. Text is not escaped.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/plain.h"

namespace quenzo {
struct FormatInfo;
}

namespace quenzo::formats::rst {

const FormatInfo& info();

// Needs a linker: dump() refuses to run without one.
//
// docutils reads a directive or a target only as a block of its own, so
// anchors inside text become targets before the block they stand in and
// inline images become substitutions defined after it. Links to anchors
// ("#name") are references to such targets; every other link is an
// anonymous hyperlink, so that links with the same text do not clash.
class Dumper : public plain::Dumper {
public:
    using plain::Dumper::Dumper;


    std::string_view format_name() const override { return "rst"; }
    // Marks the lines of a paragraph that go on a line of its text, which
    // dump_p turns into a line block.
    std::string encode_text(std::string_view tag, std::string_view text) const override;
    const TagTable& tags() const override;
    const BulletTable& bullets() const override;
    // The name with ASCII punctuation other than "_", "-" and "." escaped,
    // as a reference name in a link and between the backquotes of a target.
    std::string anchor_key(std::string_view name) const override;

    Strings dump_p(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_div(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_h(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_pre(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_ul(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_ol(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_li(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_anchor(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_link(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_img(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_table(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_object(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_object_fallback(std::string_view tag, Attributes& attrib, Strings strings) override;

protected:
    void begin_dump() override;
    // Targets and image definitions not placed yet (a tree without blocks).
    Strings end_dump() override;

public:
    Strings dump_line(std::string_view tag, Attributes& attrib, Strings strings) override;

private:
    BaseLinker& required_linker() const;
    // A block with the targets of the anchors met inside it before it and
    // the definitions of its images after it, once it stands at the top
    // level; inside another block they wait for that one.
    Strings top_level_block(Strings block);
    // The block with the waiting targets and definitions, after the text
    // `before` it.
    Strings with_pending(Strings block, std::string_view before = {});

    std::vector<std::string> pending_targets_;
    std::vector<std::string> pending_images_;
    std::map<std::string, std::string, std::less<>> image_names_;  // definition to name
    std::vector<std::pair<long long, long long>> open_headings_;    // level and section depth
};

}  // namespace quenzo::formats::rst
