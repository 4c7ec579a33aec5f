#pragma once
// ParseTree: the document model of one page. An element tree with root
// "quenzo-tree" plus the page's header fields (`meta`). Every format's
// parser produces one and every dumper consumes one through iter_tokens().

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/ordered_dict.h"
#include "base/regex.h"
#include "base/value.h"
#include "parse/builder.h"
#include "parse/encode.h"
#include "parse/tokens.h"

namespace quenzo {

// Element names.
inline constexpr std::string_view FORMATTEDTEXT = "quenzo-tree";
inline constexpr std::string_view FRAGMENT = "quenzo-tree";
inline constexpr std::string_view PARAGRAPH = "p";
inline constexpr std::string_view HEADING = "h";
inline constexpr std::string_view VERBATIM_BLOCK = "pre";
inline constexpr std::string_view BLOCK = "div";
inline constexpr std::string_view BULLETLIST = "ul";
inline constexpr std::string_view NUMBEREDLIST = "ol";
inline constexpr std::string_view LISTITEM = "li";
inline constexpr std::string_view TABLE = "table";
inline constexpr std::string_view HEADROW = "thead";
inline constexpr std::string_view HEADDATA = "th";
inline constexpr std::string_view TABLEROW = "trow";
inline constexpr std::string_view TABLEDATA = "td";
inline constexpr std::string_view OBJECT = "object";
inline constexpr std::string_view LINE = "line";
inline constexpr std::string_view IMAGE = "img";
inline constexpr std::string_view LINK = "link";
inline constexpr std::string_view TAG = "tag";
inline constexpr std::string_view ANCHOR = "anchor";
inline constexpr std::string_view EMPHASIS = "emphasis";
inline constexpr std::string_view STRONG = "strong";
inline constexpr std::string_view MARK = "mark";
inline constexpr std::string_view STRIKE = "strike";
inline constexpr std::string_view SUBSCRIPT = "sub";
inline constexpr std::string_view SUPERSCRIPT = "sup";
inline constexpr std::string_view VERBATIM = "code";

// Bullet values of list items.
inline constexpr std::string_view BULLET = "*";
inline constexpr std::string_view UNCHECKED_BOX = "unchecked-box";
inline constexpr std::string_view CHECKED_BOX = "checked-box";
inline constexpr std::string_view XCHECKED_BOX = "xchecked-box";
inline constexpr std::string_view MIGRATED_BOX = "migrated-box";
inline constexpr std::string_view TRANSMIGRATED_BOX = "transmigrated-box";

// Elements that must end in a newline.
bool is_block_level(std::string_view tag);
// "emphasis", "strong", "mark", "code", "strike", "sub", "sup".
bool is_inline_style_tag(std::string_view tag);
// Elements that count as ending in a newline without holding one.
bool is_object_like(std::string_view tag);

inline constexpr std::string_view BLOCK_LEVEL[] = {"p", "h", "pre", "div", "li"};
inline constexpr std::string_view INLINE_STYLE_TAGS[] = {"emphasis", "strong", "mark", "code",
                                                         "strike",   "sub",    "sup"};
inline constexpr std::string_view OBJECT_LIKE[] = {"object", "table", "line"};

// One node of the tree: character data before the first child (`text`) and
// after the element's end (`tail`), children held by value. Adding a child
// may move its earlier siblings, so do not keep pointers to children across
// additions to the same parent.
struct Element {
    std::string tag;
    Attributes attrib;
    std::string text;
    std::string tail;
    std::vector<Element> children;

    Element() = default;
    explicit Element(std::string_view tag, Attributes attrib = {})
        : tag(tag), attrib(std::move(attrib)) {}

    Element& append(Element child) { return children.emplace_back(std::move(child)); }
    // Text form of an attribute, "" when absent.
    std::string get(std::string_view name) const { return attrib_text(attrib, name); }
    // All text below this element (its tail excluded).
    std::string itertext() const;
    // Calls fn on this element and every descendant of the tag (all when
    // the tag is empty), in document order.
    void iter(std::string_view tag, const std::function<void(Element&)>& fn);
    void iter(std::string_view tag, const std::function<void(const Element&)>& fn) const;

    bool operator==(const Element& other) const = default;
};

// Header fields of a page file, in file order.
using HeaderFields = LastDefinedOrderedDict<std::string, std::string>;

// An element handed over as (tag, attributes, content tokens).
struct TokenListElement {
    std::string tag;
    Attributes attrib;
    TokenList content;
};

class ParseTree {
public:
    // What a substitute_elements callback returns: monostate drops the
    // element, a TokenListElement replaces it, a TokenList is emitted as is.
    using Substitute = std::variant<std::monostate, TokenListElement, TokenList>;

    ParseTree() = default;  // empty: no root
    explicit ParseTree(Element root) : root_(std::move(root)) {}

    // From a non-empty token list in token form; wrapped in a root element
    // when it does not start with one.
    static ParseTree new_from_tokens(const TokenList& tokens);

    Element* root() { return root_ ? &*root_ : nullptr; }
    const Element* root() const { return root_ ? &*root_ : nullptr; }

    // Header fields of the page file; not part of the XML form.
    HeaderFields meta;

    bool hascontent() const;

    void _set_root_attrib(std::string_view name, Value value);
    Value _get_root_attrib(std::string_view name, Value fallback = {}) const;
    Value _pop_root_attrib(std::string_view name, Value fallback = {});

    // Appends the other tree's content; the other tree is emptied.
    ParseTree& extend(ParseTree&& other);
    ParseTree& operator+=(ParseTree&& other) { return extend(std::move(other)); }

    // Replaces the root by the one read from the XML form; meta unchanged.
    // Throws ParseTreeXmlError on malformed XML.
    ParseTree& fromstring(std::string_view xml);
    std::string tostring() const;
    // A new tree with a copy of the root, as the XML form would give it
    // back; meta is not copied.
    ParseTree copy() const;

    // The tree in token form (lists out of paragraphs).
    TokenList iter_tokens() const;
    // The same tokens handed over a top-level element at a time (with the
    // text around it): a large page's tokens take many times the memory of
    // its tree, and are then never all held at once.
    void iter_tokens_by_block(const std::function<void(TokenList)>& take) const;
    // The "href" of every link, then of every image, whose link kind is
    // "page", in document order. Page links as HRef values, de-duplicated,
    // come from iter_href() of the notebook's page-name module.
    std::vector<std::string> iter_page_link_texts() const;
    std::vector<std::string> iter_tag_names() const;

    std::optional<int> get_heading_level() const;
    std::string get_heading_text(int level = 1) const;
    void set_heading_text(std::string_view text, int level = 1);
    void cleanup_headings(int offset = 0, int max = 6);

    void encode_urls(int mode = URL_ENCODE_READABLE);
    void decode_urls(int mode = URL_ENCODE_READABLE);

    std::size_t count(std::string_view text) const;
    std::size_t countre(const Regex& regex) const;
    bool get_ends_with_newline() const;

    std::optional<TokenListElement> find_element(std::string_view tag) const;
    std::vector<TokenListElement> iter_elements(std::string_view tag) const;
    ParseTree substitute_elements(const std::vector<std::string>& tags,
                                  const std::function<Substitute(TokenListElement)>& func) const;

private:
    const Element* opening_heading(int level) const;
    void rewrite_urls(const std::function<std::string(const std::string&)>& convert);

    std::optional<Element> root_;
};

QUENZO_DECLARE_ERROR(ParseTreeXmlError, Error, "");

// Anchor name of a heading: lower case, blanks to "-", only word characters
// and "-" kept. "Heading One!" gives "heading-one".
std::string heading_to_anchor(std::string_view name);

// (heading, body); either is nullopt when it has no content. Without
// keep_head_token the heading tree holds only the heading's text.
std::pair<std::optional<ParseTree>, std::optional<ParseTree>> split_heading_from_parsetree(
    const ParseTree& tree, bool keep_head_token = true);

// Builds a ParseTree from Builder calls; serves one tree.
class ParseTreeBuilder : public Builder {
public:
    ParseTreeBuilder();
    ~ParseTreeBuilder() override;
    ParseTreeBuilder(const ParseTreeBuilder&) = default;
    ParseTreeBuilder(ParseTreeBuilder&&) = default;
    ParseTreeBuilder& operator=(const ParseTreeBuilder&) = default;
    ParseTreeBuilder& operator=(ParseTreeBuilder&&) = default;

    ParseTree get_parsetree();

protected:
    void do_start(std::string_view tag, std::optional<Attributes> attrib) override;
    void do_text(std::string_view text) override;
    void do_end(std::string_view tag) override;
    void do_append(std::string_view tag, std::optional<Attributes> attrib,
                   std::string_view text) override;

private:
    // An open element collects its children apart, so that they are moved
    // into it once, at the end, with their final count; the frames and
    // their collections are reused for the later elements, and by the next
    // builder on the same thread.
    struct OpenElement {
        Element element;
        std::vector<Element> children;
    };
    // Null while the thread ends.
    static std::vector<OpenElement>* spare_frames();
    OpenElement& open_element();
    void add_text(OpenElement& target, std::string_view text);
    void check_block_start(std::string_view tag);
    void open(Element element);

    std::optional<Element> root_;
    std::vector<OpenElement> open_;  // open_[0 .. depth_) are in use
    std::size_t depth_ = 0;
    std::optional<char> last_char_;
};

// The page editor's builder: collects tokens, then close() drops empty
// headings and links and moves whitespace out of inline styles.
class BackwardParseTreeBuilderWithCleanup : public Builder {
public:
    Element close();

protected:
    void do_start(std::string_view tag, std::optional<Attributes> attrib) override;
    void do_text(std::string_view text) override;
    void do_end(std::string_view tag) override;

private:
    TokenList tokens_;
};

}  // namespace quenzo
