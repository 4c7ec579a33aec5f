#pragma once
// Base of every format's dumper: walks a parse tree's token form and builds
// the output bottom-up. Each element's content is collected as output
// pieces; when the element ends, a tag in tags() wraps the pieces in its
// prefix and suffix, any other tag goes to its element method dump_<tag>.
// A dumper keeps state while dumping: one dump at a time per object.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/configdict.h"
#include "parse/builder.h"
#include "parse/parsetree.h"
#include "parse/tokens.h"

namespace quenzo {

class File;
class Path;

// Turns links into URLs for export dumpers. Every result is URL-encoded;
// relative locations start with "./" or "../". The base operations fail as
// not implemented (std::logic_error).
class BaseLinker {
public:
    virtual ~BaseLinker() = default;
    virtual std::string link(std::string_view link);
    virtual std::string img(std::string_view src);
    virtual std::string resource(std::string_view path);
    // The file an attachment link refers to, for reading during the export;
    // null when there is none.
    virtual std::shared_ptr<File> resolve_source_file(std::string_view link);
    virtual std::string page_object(const Path& path);
    virtual std::string file_object(const File& file);

    // Where a page link arrives inside the linker's own output file.
    struct PlaceInOutput {
        std::string page;    // the page's anchor there: page_object without "#"
        std::string anchor;  // the anchor the link names, when the page has it
        // The one name a file of several pages gives the place, and links
        // to it use: the page's anchor, then "#" and the anchor when there
        // is one. Neither page names nor anchors hold a "#", so the same
        // heading on two pages has two names.
        std::string name() const { return anchor.empty() ? page : page + "#" + anchor; }
    };
    // For writers that must name every place in a file of several pages
    // (reStructuredText): where a page link arrives in this output, the
    // empty link standing for the page being written; nullopt when it
    // leads to another file or nowhere. The base has no output: nullopt.
    virtual std::optional<PlaceInOutput> place_in_output(std::string_view link);
    // The name under which the output gives an anchor of the page being
    // written (a heading's or an anchor element's), the one its links
    // reach: the anchor in the form links carry it (heading_to_anchor, so
    // anchors match without regard to case). A linker of a file of several
    // pages names it after its page as well (PlaceInOutput::name).
    virtual std::string anchor_name(std::string_view anchor);
};

// One open element while dumping.
struct DumperContextElement {
    std::string tag;
    Attributes attrib;               // a private copy the methods may change
    std::vector<std::string> text;   // output pieces of the content so far
    std::vector<std::vector<std::string>> rows;  // table rows, for table elements
};

class DumperStream;

class DumperClass {
public:
    using Strings = std::vector<std::string>;
    using TagTable = std::map<std::string, std::pair<std::string, std::string>, std::less<>>;
    using BulletTable = std::map<std::string, std::string, std::less<>>;

    explicit DumperClass(std::shared_ptr<BaseLinker> linker = nullptr, ValueMap template_options = {});
    virtual ~DumperClass();
    DumperClass(const DumperClass&) = delete;
    DumperClass& operator=(const DumperClass&) = delete;

    // The format's id in the registry; also the name given to the format
    // hooks of inserted objects.
    virtual std::string_view format_name() const = 0;

    // Output lines, each with its line end (the last possibly without).
    // Faults in the tree (mismatched or unclosed elements, a tag without
    // method) throw AssertionError; nothing is returned then.
    Strings dump(const ParseTree& tree);
    Strings dump(const TokenList& tokens);
    // The same output as one text, for callers that join the lines anyway:
    // a large page's output is then not held three times over.
    std::string dump_text(const ParseTree& tree);
    const Strings& get_lines() const { return lines_; }
    // The whole page file (header or front matter, then the body) of a
    // native page format; other formats have no page files and fail
    // (std::logic_error).
    virtual Strings dump_page_file(const ParseTree& tree);

    BaseLinker* linker() const { return linker_.get(); }
    // The options given to the constructor, validated by
    // template_option_definitions(); invalid values read as defaults.
    ConfigDict& template_options();
    // The open elements; the bottom entry (no tag) collects the output.
    const std::vector<DumperContextElement>& context() const { return context_; }

    // Escapes one piece of text inside `tag`; the base leaves it alone.
    virtual std::string encode_text(std::string_view tag, std::string_view text) const;
    // The key under which this format's output names an anchor, and which
    // its links to "#name" use (a LaTeX label key); the name itself unless
    // the format restricts what a key may hold. Templates write page
    // anchors with it, so that links between pages of one file arrive.
    virtual std::string anchor_key(std::string_view name) const { return std::string(name); }
    // The pieces joined, cut after each line end, each line with the prefix.
    static Strings prefix_lines(std::string_view prefix, const Strings& strings);
    // True for right-to-left text, false for left-to-right, nullopt when
    // the text has no strongly directional character or the text layout
    // library cannot be loaded.
    static std::optional<bool> isrtl(std::string_view text);

    // ---- Class tables
    virtual const TagTable& tags() const;
    virtual const BulletTable& bullets() const;
    virtual ConfigDict::Definitions template_option_definitions() const { return {}; }

    // ---- Element methods: (tag, attributes, content pieces) to pieces.
    // The base ones fail with "BUG: Unknown tag: <tag>".
    virtual Strings dump_p(std::string_view tag, Attributes& attrib, Strings strings);
    virtual Strings dump_h(std::string_view tag, Attributes& attrib, Strings strings);
    virtual Strings dump_pre(std::string_view tag, Attributes& attrib, Strings strings);
    virtual Strings dump_div(std::string_view tag, Attributes& attrib, Strings strings);
    virtual Strings dump_ul(std::string_view tag, Attributes& attrib, Strings strings);
    virtual Strings dump_ol(std::string_view tag, Attributes& attrib, Strings strings);
    virtual Strings dump_li(std::string_view tag, Attributes& attrib, Strings strings);
    virtual Strings dump_table(std::string_view tag, Attributes& attrib, Strings strings);
    virtual Strings dump_thead(std::string_view tag, Attributes& attrib, Strings strings);
    virtual Strings dump_th(std::string_view tag, Attributes& attrib, Strings strings);
    virtual Strings dump_trow(std::string_view tag, Attributes& attrib, Strings strings);
    virtual Strings dump_td(std::string_view tag, Attributes& attrib, Strings strings);
    virtual Strings dump_line(std::string_view tag, Attributes& attrib, Strings strings);
    virtual Strings dump_img(std::string_view tag, Attributes& attrib, Strings strings);
    virtual Strings dump_link(std::string_view tag, Attributes& attrib, Strings strings);
    virtual Strings dump_tag(std::string_view tag, Attributes& attrib, Strings strings);
    virtual Strings dump_anchor(std::string_view tag, Attributes& attrib, Strings strings);
    virtual Strings dump_emphasis(std::string_view tag, Attributes& attrib, Strings strings);
    virtual Strings dump_strong(std::string_view tag, Attributes& attrib, Strings strings);
    virtual Strings dump_mark(std::string_view tag, Attributes& attrib, Strings strings);
    virtual Strings dump_strike(std::string_view tag, Attributes& attrib, Strings strings);
    virtual Strings dump_sub(std::string_view tag, Attributes& attrib, Strings strings);
    virtual Strings dump_sup(std::string_view tag, Attributes& attrib, Strings strings);
    virtual Strings dump_code(std::string_view tag, Attributes& attrib, Strings strings);
    // Elements outside the vocabulary.
    virtual Strings dump_unknown(std::string_view tag, Attributes& attrib, Strings strings);

    // Through the inserted-object type of the object's "type" when it has
    // output for this format; else an "image+" object as an image; else
    // dump_object_fallback.
    virtual Strings dump_object(std::string_view tag, Attributes& attrib, Strings strings);
    // An object no type renders; every concrete dumper defines it.
    virtual Strings dump_object_fallback(std::string_view tag, Attributes& attrib, Strings strings) = 0;

protected:
    // Runs at the start of every dump, for state kept per dump and for
    // checks of what the dumper needs.
    virtual void begin_dump() {}
    // Runs at the end of every dump: pieces that close the output.
    virtual Strings end_dump() { return {}; }

    // For dump_thead / dump_trow: hands the row's cells to the enclosing
    // table element; dump_table then finds them in table_rows().
    void add_row_to_parent(Strings cells);
    const std::vector<Strings>& table_rows() const { return closing_rows_; }
    // Mutable access to the open elements, for methods that keep state in
    // their parent's attributes (numbered-list counters).
    DumperContextElement& parent_context() { return context_.back(); }
    // The text of the heading being dumped as the page shows it, without
    // markup or escapes (a link's label, code as written): for dump_h,
    // which names the heading's anchor after it as links to it do
    // (heading_to_anchor). Valid in dump_h only.
    const std::string& heading_text() const { return heading_text_; }
    // The id an anchor of the page gets in this output (`heading`: the
    // implicit anchor of a heading), as the linker names it; "" when
    // another place of the page has that name: an anchor element before a
    // heading, as the editor finds them, else the first place, or the
    // page's own anchor (BaseLinker::place_in_output), which the template
    // writes. So every id of an output is unique, and links arrive where
    // the editor goes.
    std::string anchor_id(std::string_view name, bool heading);
    // anchor_id of the heading being dumped, named after its text. Valid
    // in dump_h only.
    std::string heading_id() { return anchor_id(heading_to_anchor(heading_text()), true); }
    // Whether the writer marks the lines of a paragraph that go on a line
    // of its text (continued_lines.h), for readers that join them: the
    // lines that text begins in encode_text, the lines that an inline
    // element begins here.
    virtual bool marks_continued_lines() const { return false; }
    // Whether an anchor element of what is being dumped has the anchor (by
    // heading_to_anchor), which a heading of that anchor then leaves to it.
    bool is_anchor_element(std::string_view anchor) const { return anchor_elements_.contains(anchor); }
    // A block (a list) set apart by an empty line before it, unless the
    // parent's text so far ends in one, and an empty line after it: readers
    // such as pandoc and docutils read a list that touches a text line as
    // part of that text.
    Strings set_apart(Strings strings);

private:
    friend class DumperStream;
    void begin_tokens();
    // The anchor elements of what is dumped next, which headings leave
    // their names to (anchor_id).
    void note_anchor_elements(const ParseTree& tree);
    void note_anchor_elements(const TokenList& tokens);
    void take_token(const Token& token);
    // Marks the line that an inline element starting now begins, where
    // the writer marks lines (marks_continued_lines).
    void mark_line_begun_by(std::string_view tag);
    std::string end_tokens();
    Strings finish_element(DumperContextElement element);
    void add_to_parent(Strings pieces);
    static void join_middle_pieces(Strings& pieces);

    std::shared_ptr<BaseLinker> linker_;
    ValueMap template_option_values_;
    std::unique_ptr<ConfigDict> template_options_;
    std::vector<DumperContextElement> context_;
    std::vector<Strings> closing_rows_;
    std::string heading_text_;
    bool in_heading_ = false;
    std::set<std::string, std::less<>> anchor_elements_;  // by heading_to_anchor
    std::set<std::string, std::less<>> given_ids_;
    Strings lines_;
};

// A dump fed by Builder calls as they come rather than by a tree: a
// document made by a walk (the index of a whole notebook) is then never
// held as a tree or a token list, only as its output. The calls give the
// tree's token form: lists outside paragraphs. The dumper does nothing
// else until finish().
class DumperStream : public Builder {
public:
    explicit DumperStream(DumperClass& dumper);
    // The output, as dump_text() gives it; the faults of dump_text().
    std::string finish();

protected:
    void do_start(std::string_view tag, std::optional<Attributes> attrib) override;
    void do_text(std::string_view text) override;
    void do_end(std::string_view tag) override;

private:
    DumperClass& dumper_;
};

}  // namespace quenzo
