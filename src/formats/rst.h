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
// (implicitly), a target of the heading whose anchor the link names, or
// else a target at the top of the output, where a link to the page itself
// or to an anchor the page lacks arrives. Anchors keep their targets,
// which links from other files may name.
//
// A page in a file of its own: links from other files name a place by the
// fragment of their URL, an id docutils must give (it makes the ids of
// names its own way, make_id), so each place of the page is named after
// its anchor by an id of that form (place_id), which those links carry. A
// heading keeps its title where docutils makes that id of the title (a
// plain ASCII title); any other one shows a substitution of that name,
// which the title replaces. A link within the page to a heading named by
// its title refers to it through a target written at the end, after every
// section has its id. A heading whose anchor a place before it has takes
// a name that no link names.
//
// docutils also tells of a name that two places have, a section title
// among them. With the template option "page_targets" (a file of several
// pages) the template places a target before each page, named as the
// linker names the page; every other place of the page is named
// "page#anchor" (each heading through a substitution, but for a page's
// opening title that is its own name), and links within the file name the
// place the linker says they reach; a substitution of an image is named
// after its page as well.
//
// Inline markup nests in no way, and docutils takes it for such only
// where it stands apart from the text around it: see styled().
class Dumper : public plain::Dumper {
public:
    using plain::Dumper::Dumper;


    std::string_view format_name() const override { return "rst"; }
    // Marks the lines of a paragraph that go on a line of its text, which
    // dump_p turns into a line block.
    std::string encode_text(std::string_view tag, std::string_view text) const override;
    bool marks_continued_lines() const override { return true; }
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
    Strings dump_mark(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_strike(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_emphasis(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_strong(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_sub(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_sup(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_code(std::string_view tag, Attributes& attrib, Strings strings) override;

protected:
    void begin_dump() override;
    // Targets and image definitions not placed yet (a tree without blocks).
    Strings end_dump() override;

public:
    Strings dump_line(std::string_view tag, Attributes& attrib, Strings strings) override;

private:
    BaseLinker& required_linker() const;
    // A page written to a file of its own (no template option
    // "page_targets"): links from other files name its places by id.
    bool own_file() { return !template_options().get("page_targets").as_bool(); }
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

    // Whether an open element (a style, a link) writes inline markup,
    // which docutils does not nest.
    bool inside_markup() const;
    // Tells the element around that it holds inline markup (a link, an
    // image), which its style then leaves alone.
    void note_markup_in_parent();
    // The text between the markers, its blanks outside them, separated
    // from the text around as docutils needs it (style_edges.h).
    Strings styled(std::string_view open, std::string_view close, Attributes& attrib, std::string text);
    // The block, whose end at the top level is noted as one that an
    // indented block must not follow (insert_into_output).
    Strings takes_no_indented_block(Strings block);

    // Text put into the output collected so far: a target (key), or an
    // empty comment (no key); at the end for the offset npos. A target
    // with `refers_to` is an indirect one, to that name.
    struct Insertion {
        std::size_t offset;
        std::string key;
        std::string refers_to = {};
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
    // Where each run of definitions ends in the output, and each literal
    // block or directive, whose content an indented block after it would be.
    std::vector<std::size_t> definition_ends_;
    // In a file of its own: the ids of the page's places (place_id) given
    // so far, the sections among them named by their titles (by id, with
    // the title), and how many headings repeated an anchor.
    std::set<std::string, std::less<>> place_ids_;
    std::map<std::string, std::string, std::less<>> titled_places_;
    long long repeated_places_ = 0;
    // Names of the image substitutions, as docutils compares names.
    std::set<std::string, std::less<>> substitution_names_;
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
