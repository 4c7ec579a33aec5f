#pragma once
// The reStructuredText writer, for documentation tools that read that
// format: the plain text writer with reStructuredText list labels and
// inline markup, underlined headings, literal blocks, inline hyperlinks,
// image substitutions and the same grid tables. Page text is escaped, so
// that docutils shows it as written.

#include <map>
#include <optional>
#include <set>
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
// ("#name") are references to named targets; every other link is an
// anonymous hyperlink, so that links with the same text do not clash.
//
// docutils stops on a reference to a name that nothing defines, and
// reports a target that nothing references; so each name a link uses is
// defined once, where the link leads: an anchor of the page, a section title
// (implicitly), a target put before the heading whose anchor the link
// names, or else a target at the top of the output, where a link to the
// page itself or to an anchor the page lacks arrives. Anchors keep their
// targets, which links from other files may name.
//
// docutils also tells of a name that two places have, a section title
// among them; a section whose title repeats a name takes a name of its
// own, its line a substitution that the title replaces. With the template
// option "page_targets" (a file of several pages) the template places a
// target before each page, named as the linker names the page; every
// other place of the page is named "page#anchor" (each heading through a
// substitution, but for a page's opening title that is its own name), and
// links within the file name the place the linker says they reach.
class Dumper : public plain::Dumper {
public:
    using plain::Dumper::Dumper;


    std::string_view format_name() const override { return "rst"; }
    // Marks the lines of a paragraph that go on a line of its text, which
    // dump_p turns into a line block.
    std::string encode_text(std::string_view tag, std::string_view text) const override;
    const TagTable& tags() const override;
    const BulletTable& bullets() const override;
    ConfigDict::Definitions template_option_definitions() const override;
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
    Strings dump_th(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_td(std::string_view tag, Attributes& attrib, Strings strings) override;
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
    // Output written so far, in bytes, when the element being closed
    // stands at the top level of the tree; nullopt inside another block.
    std::optional<std::size_t> top_level_offset() const;
    // `base`, or with ".2", ".3" ... the first that no place has yet (a
    // heading's anchor never holds a ".").
    std::string unused_name(std::string_view base) const;

    // Text put into the output collected so far: a target (key), or an
    // empty comment (no key).
    struct Insertion {
        std::size_t offset;
        std::string key;
    };
    // Targets of the names that references use and nothing else defines.
    std::vector<Insertion> targets_of_referenced_names();
    static bool indented_block_follows(std::string_view text, std::size_t offset);
    // The targets above, and an empty comment after each run of
    // substitution definitions that an indented block follows.
    void insert_into_output();

    // A heading at the top level: where its text starts in the output and
    // its anchor, as docutils compares names.
    struct Heading {
        std::size_t offset;
        std::string anchor;
    };

    // In a file of several pages, the name of the page written there; each
    // place in the page is named after it ("page#anchor").
    std::string page_key_;
    std::vector<std::string> pending_targets_;
    // Substitutions of images and titles, defined after the block.
    std::vector<std::string> pending_definitions_;
    // Where each run of definitions ends in the output.
    std::vector<std::size_t> definition_ends_;
    std::map<std::string, std::string, std::less<>> image_names_;  // definition to name
    std::vector<std::pair<long long, long long>> open_headings_;    // level and section depth
    std::vector<Heading> headings_;
    // Names of sections and anchor targets so far, as docutils compares names.
    std::set<std::string, std::less<>> defined_names_;
    // Names that links reference, compared as docutils does, each with the
    // key of the first reference to it, in the order first met.
    std::vector<std::pair<std::string, std::string>> references_;
    std::set<std::string, std::less<>> referenced_names_;
};

}  // namespace quenzo::formats::rst
