/*
 * Holds a parsed page as a tree of elements and turns it into XML, token lists and back. Text sits
 * in two places: an element's own text comes before its first child, and a child's tail is what
 * follows that child inside the parent. Reading tokens goes through ParseTreeBuilder, which keeps
 * a stack of open elements and hands over a tree once the root is closed; writing walks the tree
 * depth first. The cleanup builder first collects tokens, repairs the list in close(), then
 * replays it into a ParseTreeBuilder. Splitting and substituting also work on the token form and
 * build new trees, leaving the source tree as it was.
 */
#include "parse/parsetree.h"

#include <glib.h>

#include <algorithm>
#include <iterator>

#include "base/glib_ptr.h"
#include "base/lines.h"
#include "base/log.h"
#include "base/strings.h"
#include "parse/links.h"

namespace quenzo {

namespace {

const Logger parsetree_log("quenzo.parse");

// Children of one element beyond this many are handed over with their
// collection, not copied into one of their exact size (which keeps the
// collections of the builder's frames for the next elements).
constexpr std::size_t LARGE_CHILD_COUNT = 4096;

template <std::size_t N>
bool contains(const std::string_view (&names)[N], std::string_view tag) {
    // A linear search through the fixed name table, with the array length deduced as N.
    return std::find(std::begin(names), std::end(names), tag) != std::end(names);
}

// Python-like strip of Unicode white space.
std::string_view unicode_strip(std::string_view text, bool left = true, bool right = true) {
    // The result is a view into the caller's text, so it must not outlive that text. Nothing is
    // copied, and stripping a wholly blank text gives an empty view.
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (left) {
        while (begin < end) {
            gunichar c = g_utf8_get_char_validated(begin, end - begin);
            // The -1 and -2 results stand for an invalid and an incomplete UTF-8 sequence.
            // Stripping stops there, so damaged bytes stay in the text and g_utf8_next_char never
            // steps over them.
            if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) || !g_unichar_isspace(c)) break;
            begin = g_utf8_next_char(begin);
        }
    }
    if (right) {
        while (end > begin) {
            const char* prev = g_utf8_find_prev_char(begin, end);
            // No character start was found between begin and end, so the remaining bytes begin in
            // the middle of a character. Decoding from begin then fails the test below and ends
            // the loop.
            if (!prev) prev = begin;
            gunichar c = g_utf8_get_char_validated(prev, end - prev);
            if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) || !g_unichar_isspace(c)) break;
            end = prev;
        }
    }
    return {begin, static_cast<std::size_t>(end - begin)};
}

// Empty text counts as blank too.
bool is_unicode_blank(std::string_view text) { return unicode_strip(text).empty(); }

// ---- XML form --------------------------------------------------------------

void write_escaped(std::string& out, std::string_view text, bool attribute) {
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += attribute ? "&quot;" : "\""; break;
        // XML readers turn a raw newline or tab inside an attribute value into a space, so there
        // they are written as character references. In element text they can stay as they are.
        case '\n': out += attribute ? "&#10;" : "\n"; break;
        // A raw carriage return would come back as a newline: XML readers
        // normalise line ends.
        case '\r': out += "&#13;"; break;
        case '\t': out += attribute ? "&#09;" : "\t"; break;
        // XML has no form for NUL, and text drops it everywhere else too.
        case '\0': break;
        default: out += c;
        }
    }
}

// Writes the element and its subtree recursively, followed by its tail, which belongs after the
// closing tag. Tag and attribute names go out unescaped, so they must already be valid XML names
// if the result is to be read back.
void write_element(std::string& out, const Element& element) {
    out += '<';
    out += element.tag;
    // Sorted order makes the output independent of the order in which attributes were set. Null
    // values are left out, so they are absent after reading the XML again.
    for (const auto* entry : sorted_attributes(element.attrib)) {
        if (entry->second.is_null()) continue;
        out += ' ';
        out += entry->first;
        out += "=\"";
        write_escaped(out, entry->second.to_string(), true);
        out += '"';
    }
    std::string text;
    write_escaped(text, element.text, false);
    // Decided on the written text: one of nothing but NULs writes as empty.
    if (text.empty() && element.children.empty()) {
        out += " />";
    } else {
        out += '>';
        out += text;
        for (const auto& child : element.children) write_element(out, child);
        out += "</";
        out += element.tag;
        out += '>';
    }
    write_escaped(out, element.tail, false);
}

// Shared by the three markup callbacks. The stack points at the open elements inside root,
// outermost first, and is empty before the root starts and after it ends.
struct XmlReadState {
    std::optional<Element> root;
    std::vector<Element*> stack;
};

void xml_start(GMarkupParseContext*, const gchar* name, const gchar** names, const gchar** values,
               gpointer data, GError** error) {
    auto* state = static_cast<XmlReadState*>(data);
    Element element(name);
    // Values are built from the markup text, so a level written as the number 2 comes in here as
    // the string "2".
    for (int i = 0; names[i]; ++i) element.attrib.set(names[i], Value(values[i]));
    if (state->stack.empty()) {
        // The stack is empty but a root exists, so a second top-level element begins. Setting the
        // error makes GMarkup stop parsing, and fromstring() turns it into an exception.
        if (state->root) {
            g_set_error(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, "More than one root element");
            return;
        }
        state->root = std::move(element);
        state->stack.push_back(&*state->root);
    } else {
        // The pointer stays valid although children are stored by value: an element gains children
        // only while it is on top of the stack, so a reallocation can move closed siblings but no
        // element that the stack still points to.
        state->stack.push_back(&state->stack.back()->append(std::move(element)));
    }
}

void xml_end(GMarkupParseContext*, const gchar*, gpointer data, GError**) {
    // GMarkup reports a mismatched closing tag as an error itself, so the stack holds at least the
    // element being closed.
    static_cast<XmlReadState*>(data)->stack.pop_back();
}

void xml_text(GMarkupParseContext*, const gchar* text, gsize length, gpointer data, GError**) {
    auto* state = static_cast<XmlReadState*>(data);
    if (state->stack.empty()) return;  // white space around the root
    Element& open = *state->stack.back();
    // Text before the first child is the element's own; later text is the tail of the latest
    // child. For "a<x/>b", "a" goes to text and "b" to the tail of x. Appending matters because
    // text may arrive in several pieces.
    std::string& target = open.children.empty() ? open.text : open.children.back().tail;
    target.append(text, length);
}

// ---- element walk ----------------------------------------------------------

void walk_tokens(const Element& element, TokenList& out) {
    // The tail of the element passed in is not written, since it lies outside that element. The
    // loop below adds it for children, and other callers must add it themselves.
    out.push_back(Token::start(element.tag, element.attrib));
    append_text_tokens(out, element.text);
    for (const auto& child : element.children) {
        walk_tokens(child, out);
        append_text_tokens(out, child.tail);
    }
    out.push_back(Token::end(element.tag));
}

// About what walk_tokens() gives (a text of several lines gives a token
// per line): cheaper to guess than to count exactly.
std::size_t token_count_guess(const Element& element) {
    // Two for the start and end tokens and one for a non-empty text. A root with text and one
    // textless child with a tail gives 3 + 2 + 1 = 6.
    std::size_t count = 2 + !element.text.empty();
    for (const auto& child : element.children) count += token_count_guess(child) + !child.tail.empty();
    return count;
}

// Looks for the last piece of text in document order: the tail first, then the last child, then
// the own text. The root's tail is ignored as it is not part of the content. List items and
// headings count as ending a line whatever their text holds.
bool ends_with_newline(const Element& element, bool is_root) {
    if (!is_root && !element.tail.empty()) return element.tail.ends_with('\n');
    if (element.tag == LISTITEM || element.tag == HEADING) return true;
    if (!element.children.empty()) return ends_with_newline(element.children.back(), false);
    return element.text.ends_with('\n');
}

// Content tokens of the element that starts at `it` (already consumed).
TokenListElement take_element(const Token& start, TokenIter& it, TokenIter end) {
    // Collecting moves the caller's iterator past the element, so the loops that call this go on
    // behind it and do not look inside it for further matches.
    return {start.data, start.attrib.value_or(Attributes{}), collect_until_end_token(it, end, start.data)};
}

// Takes the element by value and moves its parts out; the tag is moved last because the start
// token still needs it.
void append_element_tokens(TokenList& out, TokenListElement element) {
    out.push_back(Token::start(element.tag, std::move(element.attrib)));
    std::move(element.content.begin(), element.content.end(), std::back_inserter(out));
    out.push_back(Token::end(std::move(element.tag)));
}

}  // namespace

bool is_block_level(std::string_view tag) { return contains(BLOCK_LEVEL, tag); }
bool is_inline_style_tag(std::string_view tag) { return contains(INLINE_STYLE_TAGS, tag); }
bool is_object_like(std::string_view tag) { return contains(OBJECT_LIKE, tag); }

// ---- Element ---------------------------------------------------------------

std::string Element::itertext() const {
    // The element's own tail is not included, but the tails of its descendants are, since they lie
    // inside it.
    std::string out = text;
    for (const auto& child : children) {
        out += child.itertext();
        out += child.tail;
    }
    return out;
}

// Visits the element before its children, so children replaced by fn are the ones walked next. An
// empty name matches every element. While a child is being visited, fn must not add or remove its
// siblings, because the loop here is iterating over that vector.
void Element::iter(std::string_view wanted, const std::function<void(Element&)>& fn) {
    if (wanted.empty() || tag == wanted) fn(*this);
    for (auto& child : children) child.iter(wanted, fn);
}

void Element::iter(std::string_view wanted, const std::function<void(const Element&)>& fn) const {
    if (wanted.empty() || tag == wanted) fn(*this);
    for (const auto& child : children) child.iter(wanted, fn);
}

// ---- ParseTree -------------------------------------------------------------

ParseTree ParseTree::new_from_tokens(const TokenList& tokens) {
    // Without tokens there is nothing to build a root from, so callers with a possibly empty list
    // must check first, as split_heading_from_parsetree() does.
    if (tokens.empty()) throw AssertionError("new_from_tokens needs tokens");
    ParseTreeBuilder builder;
    TokenParser parser(builder);
    if (tokens.front().is_start(FORMATTEDTEXT)) {
        parser.parse(tokens);
    } else {
        // The builder accepts one root and no text outside it, so a fragment is wrapped in a root
        // of its own. The two extra places are for its start and end tokens.
        TokenList wrapped;
        wrapped.reserve(tokens.size() + 2);
        wrapped.push_back(Token::start(std::string(FORMATTEDTEXT)));
        wrapped.insert(wrapped.end(), tokens.begin(), tokens.end());
        wrapped.push_back(Token::end(std::string(FORMATTEDTEXT)));
        parser.parse(wrapped);
    }
    return builder.get_parsetree();
}

bool ParseTree::hascontent() const {
    // A child counts as content even when it is itself empty; blank text alone does not.
    return root_ && (!root_->children.empty() || !is_unicode_blank(root_->text));
}

void ParseTree::_set_root_attrib(std::string_view name, Value value) {
    if (root_) root_->attrib.set(std::string(name), std::move(value));
}

Value ParseTree::_get_root_attrib(std::string_view name, Value fallback) const {
    if (root_ && has_attrib(root_->attrib, name)) return root_->attrib.get(name);
    return fallback;
}

Value ParseTree::_pop_root_attrib(std::string_view name, Value fallback) {
    // The value is fetched before the erase, and the fallback is returned when the root or the
    // attribute is missing.
    Value value = _get_root_attrib(name, std::move(fallback));
    if (root_) root_->attrib.erase(name);
    return value;
}

ParseTree& ParseTree::extend(ParseTree&& other) {
    // The other tree gives up its children and ends without a root. Attributes of its root are not
    // carried over. Its leading text joins the tail of the last child here, or the root text if
    // there are no children, so that it stays in reading order.
    if (!other.root_) return *this;
    if (!root_) root_.emplace(FORMATTEDTEXT);
    Element& other_root = *other.root_;
    if (!other_root.text.empty()) {
        if (!root_->children.empty())
            root_->children.back().tail += other_root.text;
        else
            root_->text += other_root.text;
    }
    for (auto& child : other_root.children) root_->children.push_back(std::move(child));
    other.root_.reset();
    return *this;
}

ParseTree& ParseTree::fromstring(std::string_view xml) {
    // The markup reader would stop at a NUL without a word and hand over a
    // cut-off tree.
    if (xml.find('\0') != std::string_view::npos)
        throw ParseTreeXmlError("Could not read parse tree: NUL character in the XML");
    static const GMarkupParser parser = {xml_start, xml_end, xml_text, nullptr, nullptr};
    // Declared before the context, which keeps a pointer to it; locals are destroyed in reverse
    // order, so the context goes first.
    XmlReadState state;
    std::unique_ptr<GMarkupParseContext, void (*)(GMarkupParseContext*)> context(
        g_markup_parse_context_new(&parser, G_MARKUP_DEFAULT_FLAGS, &state, nullptr),
        g_markup_parse_context_free);
    GError* raw_error = nullptr;
    // The second call runs only if the first succeeded, so at most one error is stored. It reports
    // documents that stop in the middle, such as one with an unclosed element.
    bool ok = g_markup_parse_context_parse(context.get(), xml.data(), static_cast<gssize>(xml.size()),
                                           &raw_error) &&
              g_markup_parse_context_end_parse(context.get(), &raw_error);
    GErrorPtr error(raw_error);
    if (!ok) throw ParseTreeXmlError(format("Could not read parse tree: %s", error->message));
    if (!state.root) throw ParseTreeXmlError("Could not read parse tree: no root element");
    // Assigned only after a complete read: a failed one throws above and leaves the present tree
    // untouched.
    root_ = std::move(state.root);
    return *this;
}

std::string ParseTree::tostring() const {
    std::string out = "<?xml version='1.0' encoding='utf-8'?>\n";
    if (root_) write_element(out, *root_);
    return out;
}

ParseTree ParseTree::copy() const {
    // The same tree as its XML form reads back into, made directly: the XML
    // form cannot carry every tree (an object parameter may be named
    // "0lang", which no XML name may be).
    ParseTree tree;
    if (root_) tree.root_ = *root_;
    return tree;
}

TokenList ParseTree::iter_tokens() const {
    TokenList raw;
    if (root_) {
        // Adds a quarter on top of the guess for texts that split into several line tokens; a
        // guess of 6 reserves 7.
        raw.reserve(token_count_guess(*root_) * 5 / 4);
        walk_tokens(*root_, raw);
    }
    return topLevelLists(std::move(raw));
}

void ParseTree::iter_tokens_by_block(const std::function<void(TokenList)>& take) const {
    if (!root_) return;
    // The blocks come in document order: the root's start token with its leading text, then one
    // block per child with its tail, then the root's end token. The first and last are therefore
    // not balanced by themselves.
    TokenList block{Token::start(root_->tag, root_->attrib)};
    append_text_tokens(block, root_->text);
    take(std::move(block));
    // Lists move out of the paragraph holding them, which is one block:
    // each block can be put in token form on its own.
    for (const auto& child : root_->children) {
        // The vector was moved away on the previous pass, so it is given a defined empty state
        // before reuse.
        block = {};
        walk_tokens(child, block);
        append_text_tokens(block, child.tail);
        take(topLevelLists(std::move(block)));
    }
    take(TokenList{Token::end(root_->tag)});
}

std::vector<std::string> ParseTree::iter_page_link_texts() const {
    std::vector<std::string> out;
    if (!root_) return out;
    // Links are gathered in a first pass and images in a second, so the result is not in document
    // order when a page mixes them. Repeated targets are kept.
    for (std::string_view tag : {LINK, IMAGE}) {
        root_->iter(tag, [&](const Element& element) {
            std::string href = element.get("href");
            if (!href.empty() && link_type(href) == "page") out.push_back(std::move(href));
        });
    }
    return out;
}

std::vector<std::string> ParseTree::iter_tag_names() const {
    std::vector<std::string> names;
    if (!root_) return names;
    root_->iter(TAG, [&](const Element& element) {
        std::string name = lstrip(element.itertext(), "@");
        // Names keep the order of their first appearance. The search is linear over the names
        // found so far.
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    });
    return names;
}

const Element* ParseTree::opening_heading(int level) const {
    // A heading counts as opening the page only if nothing but white space comes before it. The
    // pointer returned goes into the tree and is invalid once the root's children change.
    if (!root_ || root_->children.empty() || !is_unicode_blank(root_->text)) return nullptr;
    const Element& first = root_->children.front();
    // The level is a minimum: asking for 2 accepts a heading of level 2 or 3 but not one of level
    // 1. A missing level attribute is read as 1.
    if (first.tag != HEADING || attrib_int(first.attrib, "level", 1) < level) return nullptr;
    return &first;
}

std::optional<int> ParseTree::get_heading_level() const {
    const Element* heading = opening_heading(1);
    if (!heading) return std::nullopt;
    return static_cast<int>(attrib_int(heading->attrib, "level", 1));
}

std::string ParseTree::get_heading_text(int level) const {
    const Element* heading = opening_heading(level);
    return heading ? std::string(unicode_strip(heading->itertext())) : std::string();
}

void ParseTree::set_heading_text(std::string_view text, int level) {
    // Only trailing white space is stripped, and the heading text then ends in exactly one added
    // newline.
    std::string new_text = std::string(unicode_strip(text, false, true)) + "\n";
    if (!root_) root_.emplace(FORMATTEDTEXT);
    if (opening_heading(level)) {
        // An existing heading keeps its level, other attributes and tail. Its children are cleared
        // because their text would otherwise still follow the new title.
        Element& heading = root_->children.front();
        heading.text = std::move(new_text);
        heading.children.clear();
        return;
    }
    Element heading(HEADING, Attributes{{"level", level}});
    heading.text = std::move(new_text);
    // The former leading text has to move behind the new heading, so it becomes the heading's
    // tail. The extra newline in front of it leaves an empty line after the heading.
    heading.tail = "\n" + root_->text;
    root_->text.clear();
    root_->children.insert(root_->children.begin(), std::move(heading));
}

void ParseTree::cleanup_headings(int offset, int max) {
    if (!root_) return;
    // Holds the chain of headings enclosing the current one. With offset 0 and a large enough max,
    // levels 2, 4, 3 become 1, 2, 2: 4 is nested under 2, then 3 removes the 4 from the stack and
    // is nested under 2 as well.
    std::vector<std::pair<long long, long long>> stack;  // (old level, new level)
    root_->iter(HEADING, [&](Element& heading) {
        long long old_level = attrib_int(heading.attrib, "level", 1);
        while (!stack.empty() && stack.back().first >= old_level) stack.pop_back();
        long long new_level = stack.empty() ? offset + 1 : stack.back().second + 1;
        // Deeper headings are flattened to max, so parent and child may end up on the same level.
        // The old level goes on the stack unchanged, which keeps the nesting test independent of
        // this limit.
        new_level = std::min<long long>(new_level, max);
        stack.emplace_back(old_level, new_level);
        heading.attrib.set("level", Value(new_level));
    });
}

void ParseTree::rewrite_urls(const std::function<std::string(const std::string&)>& convert) {
    if (!root_) return;
    root_->iter(LINK, [&](Element& link) {
        std::string href = link.get("href");
        if (href.empty() || !(is_url_re().match(href) || is_www_link_re().match(href))) return;
        std::string converted = convert(href);
        // A link that shows its own address must go on showing it, so the text changes along with
        // the target. This has to come before converted is moved away below.
        if (link.text == href) link.text = converted;
        link.attrib.set("href", Value(std::move(converted)));
    });
}

void ParseTree::encode_urls(int mode) {
    rewrite_urls([mode](const std::string& href) { return url_encode(href, mode); });
}

void ParseTree::decode_urls(int mode) {
    rewrite_urls([mode](const std::string& href) { return url_decode(href, mode); });
}

std::size_t ParseTree::count(std::string_view text) const {
    std::size_t total = 0;
    if (!root_ || text.empty()) return total;
    auto count_in = [&](std::string_view piece) {
        // Resumes after the match, so overlapping ones are not counted: "aa" occurs once in "aaa".
        // Text and tails are searched piece by piece, and a match that would run across an element
        // border is not found.
        for (auto pos = piece.find(text); pos != std::string_view::npos; pos = piece.find(text, pos + text.size()))
            ++total;
    };
    root_->iter({}, [&](const Element& element) {
        count_in(element.text);
        count_in(element.tail);
    });
    return total;
}

std::size_t ParseTree::countre(const Regex& regex) const {
    std::size_t total = 0;
    if (!root_) return total;
    root_->iter({}, [&](const Element& element) {
        if (!element.text.empty()) total += regex.find_all(element.text).size();
        if (!element.tail.empty()) total += regex.find_all(element.tail).size();
    });
    return total;
}

bool ParseTree::get_ends_with_newline() const { return root_ && ends_with_newline(*root_, true); }

std::optional<TokenListElement> ParseTree::find_element(std::string_view tag) const {
    TokenList tokens = iter_tokens();
    for (TokenIter it = tokens.begin(); it != tokens.end();) {
        // The iterator is advanced before the element is taken, since take_element() expects to
        // start at the first content token.
        const Token& t = *it++;
        if (t.is_start(tag)) return take_element(t, it, tokens.end());
    }
    return std::nullopt;
}

std::vector<TokenListElement> ParseTree::iter_elements(std::string_view tag) const {
    std::vector<TokenListElement> found;
    TokenList tokens = iter_tokens();
    for (TokenIter it = tokens.begin(); it != tokens.end();) {
        const Token& t = *it++;
        if (t.is_start(tag)) found.push_back(take_element(t, it, tokens.end()));
    }
    return found;
}

ParseTree ParseTree::substitute_elements(const std::vector<std::string>& tags,
                                         const std::function<Substitute(TokenListElement)>& func) const {
    TokenList tokens = iter_tokens();
    TokenList out;
    out.reserve(tokens.size());
    for (TokenIter it = tokens.begin(); it != tokens.end();) {
        const Token& t = *it++;
        // Everything that is not the start of a wanted element is copied, including end tokens of
        // other elements.
        if (!t.is_start() || std::find(tags.begin(), tags.end(), t.data) == tags.end()) {
            out.push_back(t);
            continue;
        }
        // The callback gets the whole element with its content, and what it returns is not
        // searched again. An element or a token list takes its place; another kind of result adds
        // nothing, which removes the element.
        Substitute result = func(take_element(t, it, tokens.end()));
        if (auto* element = std::get_if<TokenListElement>(&result))
            append_element_tokens(out, std::move(*element));
        else if (auto* list = std::get_if<TokenList>(&result))
            std::move(list->begin(), list->end(), std::back_inserter(out));
    }
    return new_from_tokens(out);
}

// ---- free functions --------------------------------------------------------

std::string heading_to_anchor(std::string_view name) {
    static const Regex whitespace_re(R"(\s)");
    static const Regex unwanted_re(R"([^\w\-])");
    // Lower case and hyphens come before the removal step: white space must become "-" first or
    // the words would run together. "My Heading!" turns into "my heading!", "my-heading!" and
    // finally "my-heading".
    std::string anchor = utf8_lower(unicode_strip(name));
    anchor = whitespace_re.replace(anchor, "-");
    return unwanted_re.replace(anchor, "");
}

std::pair<std::optional<ParseTree>, std::optional<ParseTree>> split_heading_from_parsetree(
    const ParseTree& tree, bool keep_head_token) {
    TokenList tokens = tree.iter_tokens();
    auto it = tokens.cbegin();
    auto end = tokens.cend();
    // The root's start token is skipped here and its end token dropped from the body below,
    // because new_from_tokens() wraps both parts in fresh roots. Attributes of the old root are
    // therefore not passed on.
    if (it != end && it->is_start(FORMATTEDTEXT)) ++it;
    auto skip_blank_text = [&] {
        while (it != end && it->is_text() && is_unicode_blank(it->data)) ++it;
    };

    // Blank text before the heading is dropped, also when no heading follows. The second call
    // below drops the blank lines between heading and body.
    skip_blank_text();
    TokenList head;
    if (it != end && it->is_start(HEADING)) {
        const Token& start = *it++;
        TokenList content = collect_until_end_token(it, end, HEADING);
        if (keep_head_token) {
            head.push_back(start);
            head.insert(head.end(), content.begin(), content.end());
            head.push_back(Token::end(std::string(HEADING)));
        } else {
            head = std::move(content);
            // The newline ending the heading line is not part of the title: "Title\n" becomes
            // "Title". A token holding just the newline is removed so that no empty text token is
            // left.
            if (!head.empty() && head.back().is_text() && head.back().data.ends_with('\n')) {
                head.back().data.pop_back();
                if (head.back().data.empty()) head.pop_back();
            }
        }
        skip_blank_text();
    }
    TokenList body(it, end);
    if (!body.empty() && body.back().is_end(FORMATTEDTEXT)) body.pop_back();

    auto to_tree = [](const TokenList& part) -> std::optional<ParseTree> {
        // An empty part gives nullopt, which also keeps new_from_tokens() from throwing on an
        // empty list.
        if (part.empty()) return std::nullopt;
        return ParseTree::new_from_tokens(part);
    };
    return {to_tree(head), to_tree(body)};
}

// ---- ParseTreeBuilder ------------------------------------------------------

std::vector<ParseTreeBuilder::OpenElement>* ParseTreeBuilder::spare_frames() {
    // A plain flag outlives the cache, for builders destroyed after it.
    static thread_local bool gone = false;
    // Holds frames for reuse by later builders on the same thread; being thread_local, it needs no
    // lock. Its destructor sets the flag so that spare_frames() does not hand out a destroyed
    // vector during thread exit.
    struct Cache {
        std::vector<OpenElement> frames;
        ~Cache() { gone = true; }
    };
    if (gone) return nullptr;
    static thread_local Cache cache;
    return &cache.frames;
}

ParseTreeBuilder::ParseTreeBuilder() {
    if (auto* spare = spare_frames()) {
        // The frames are taken out rather than shared, so a builder created meanwhile finds an
        // empty cache. A moved-from vector has an unspecified content, hence the clear().
        open_ = std::move(*spare);
        spare->clear();
    }
}

ParseTreeBuilder::~ParseTreeBuilder() {
    // Keeps the frames of the builder that had most (a builder inside
    // another takes none while the outer one holds them).
    auto* spare = spare_frames();
    if (!spare || open_.size() <= spare->size()) return;
    // Releases the page content but keeps the capacity of the child vectors, which is what makes
    // the frames worth keeping.
    for (OpenElement& frame : open_) {
        frame.element = Element();
        frame.children.clear();
    }
    *spare = std::move(open_);
}

ParseTreeBuilder::OpenElement& ParseTreeBuilder::open_element() {
    // The first depth_ entries of open_ are the open elements, and the last of them is the
    // innermost. Entries beyond that are idle frames waiting for reuse, so open_.size() says
    // nothing about the nesting.
    if (depth_ == 0) throw AssertionError("No element open to add content to");
    return open_[depth_ - 1];
}

void ParseTreeBuilder::add_text(OpenElement& target, std::string_view text) {
    // The same text and tail rule as in the tree, applied to the children that are still collected
    // in the frame.
    std::string& data = target.children.empty() ? target.element.text : target.children.back().tail;
    data += text;
}

void ParseTreeBuilder::check_block_start(std::string_view tag) {
    if (!is_block_level(tag)) return;
    // last_char_ is empty when there is no preceding character to judge, and then nothing is
    // reported. A missing newline is only logged; the tree is built all the same.
    if (last_char_ && *last_char_ != '\n')
        parsetree_log.warning("Missing \"\\n\" before new block (%s)", tag);
    // Cleared so that a block opened directly inside this one is not reported for text that came
    // before the outer one.
    last_char_.reset();
}

void ParseTreeBuilder::open(Element element) {
    // Growing the vector may move the frames, so references to a frame must not be held across
    // this call.
    if (depth_ == open_.size()) open_.emplace_back();
    OpenElement& frame = open_[depth_++];
    frame.element = std::move(element);
    frame.children.clear();
}

void ParseTreeBuilder::do_start(std::string_view tag, std::optional<Attributes> attrib) {
    check_block_start(tag);
    // With no element open and a root already finished, a new start would give the tree two roots.
    if (depth_ == 0 && root_) throw AssertionError(format("Second root element: %s", tag));
    open(Element(tag, attrib ? std::move(*attrib) : Attributes{}));
}

void ParseTreeBuilder::do_text(std::string_view text) {
    if (text.empty()) return;
    add_text(open_element(), text);
    last_char_ = text.back();
}

void ParseTreeBuilder::do_end(std::string_view tag) {
    if (depth_ == 0 || open_[depth_ - 1].element.tag != tag)
        throw AssertionError(format("Unmatched tag closed: %s", tag));
    // Lowering depth_ only marks the frame as idle. It stays in open_, so the reference remains
    // good for the rest of the method.
    OpenElement& frame = open_[--depth_];
    Element done = std::move(frame.element);
    if (frame.children.size() > LARGE_CHILD_COUNT) {
        // A paragraph of a whole large page: a second vector of its
        // children beside the first would double what the page takes.
        done.children = std::move(frame.children);
    } else {
        done.children.reserve(frame.children.size());
        std::move(frame.children.begin(), frame.children.end(), std::back_inserter(done.children));
    }
    // Gives the idle frame a defined empty vector after the move; in the smaller case it keeps its
    // capacity for the next element at this depth.
    frame.children.clear();
    if (depth_ == 0)
        root_ = std::move(done);
    else
        open_[depth_ - 1].children.push_back(std::move(done));
    // Objects count as ending a line, so a block that follows one directly causes no warning.
    if (is_object_like(tag)) last_char_ = '\n';
}

void ParseTreeBuilder::do_append(std::string_view tag, std::optional<Attributes> attrib,
                                 std::string_view text) {
    check_block_start(tag);
    // Needs an open parent: a root cannot be made by appending. The element is complete at once
    // and goes straight into the parent's child list without a frame of its own.
    OpenElement& parent = open_element();
    Element& element = parent.children.emplace_back(tag, attrib ? std::move(*attrib) : Attributes{});
    element.text = text;
    if (is_object_like(tag))
        last_char_ = '\n';
    else if (!text.empty())
        last_char_ = text.back();
    else
        last_char_.reset();
}

// Refuses to give out a tree while an element is open. The root is moved out and reset, so
// do_start() will accept a new root; a second call without one returns an empty tree.
ParseTree ParseTreeBuilder::get_parsetree() {
    if (depth_ > 0) throw AssertionError(format("Unclosed tag: %s", open_[depth_ - 1].element.tag));
    ParseTree tree = root_ ? ParseTree(std::move(*root_)) : ParseTree();
    root_.reset();
    return tree;
}

// ---- BackwardParseTreeBuilderWithCleanup -----------------------------------

namespace {

constexpr std::string_view kIgnoreTag = "_ignore_";

void drop_empty_headings_and_links(TokenList& tokens) {
    if (tokens.size() < 2) return;
    // Starts at the last token that has a successor, since i + 1 is read. Going backwards, an
    // erase shifts only tokens that were already examined.
    for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(tokens.size()) - 2; i >= 0;) {
        const Token& t = tokens[i];
        if ((t.is_start(HEADING) || t.is_start(LINK)) && tokens[i + 1].is_end(t.data)) {
            tokens.erase(tokens.begin() + i, tokens.begin() + i + 2);
            i -= 2;
        } else {
            i -= 1;
        }
    }
}

// Copies tokens from `it`, moving whitespace out of inline styles (inner
// ones first), up to the end token `until` (consumed, not copied).
void move_whitespace_out(TokenIter& it, TokenIter end, std::string_view until, TokenList& out) {
    while (it != end) {
        const Token& t = *it++;
        if (!until.empty() && t.is_end(until)) return;
        if (!t.is_start() || !is_inline_style_tag(t.data)) {
            out.push_back(t);
            continue;
        }
        TokenList content;
        // The nested call runs first and may leave white space at the edge of content, which is
        // then moved out of this style too. Blanks therefore travel outwards through all the
        // nested styles they touch.
        move_whitespace_out(it, end, t.data, content);
        std::string before, after;
        if (!content.empty() && content.front().is_text()) {
            std::string& text = content.front().data;
            std::string_view kept = unicode_strip(text, true, false);
            // kept is a suffix of text, so the size difference is the length of the white space
            // cut off. With " foo " this step leaves " " in before and "foo " in the token; the
            // next one moves the other blank to after.
            before = text.substr(0, text.size() - kept.size());
            if (kept.empty())
                content.erase(content.begin());
            else
                text = std::string(kept);
        }
        if (!content.empty() && content.back().is_text()) {
            std::string& text = content.back().data;
            std::string_view kept = unicode_strip(text, false, true);
            after = text.substr(kept.size());
            if (kept.empty())
                content.pop_back();
            else
                text = std::string(kept);
        }
        if (!before.empty()) out.push_back(Token::text(std::move(before)));
        // A style with nothing left inside loses its start and end tokens, while the white space
        // it held is still written.
        if (!content.empty()) {
            out.push_back(t);
            std::move(content.begin(), content.end(), std::back_inserter(out));
            out.push_back(Token::end(t.data));
        }
        if (!after.empty()) out.push_back(Token::text(std::move(after)));
    }
}

}  // namespace

void BackwardParseTreeBuilderWithCleanup::do_start(std::string_view tag,
                                                   std::optional<Attributes> attrib) {
    // Only the tag itself is dropped, here and in do_end(). Text and elements between the two
    // calls are kept and end up in the surrounding element.
    if (tag == kIgnoreTag) return;
    tokens_.push_back(Token::start(std::string(tag), std::move(attrib)));
}

void BackwardParseTreeBuilderWithCleanup::do_text(std::string_view text) {
    // Stored as one token per line, newlines included.
    for (auto line : split_lines_keepends(text)) tokens_.push_back(Token::text(std::string(line)));
}

void BackwardParseTreeBuilderWithCleanup::do_end(std::string_view tag) {
    if (tag == kIgnoreTag) return;
    tokens_.push_back(Token::end(std::string(tag)));
}

Element BackwardParseTreeBuilderWithCleanup::close() {
    // This comes before the white space step so that a style holding nothing but an empty link is
    // empty by then and is dropped as well.
    drop_empty_headings_and_links(tokens_);
    TokenList cleaned;
    cleaned.reserve(tokens_.size());
    TokenIter it = tokens_.cbegin();
    move_whitespace_out(it, tokens_.cend(), {}, cleaned);
    tokens_.clear();

    // Replays the repaired tokens through a normal builder, which throws AssertionError if starts
    // and ends do not pair up.
    ParseTreeBuilder builder;
    for (const Token& t : cleaned) {
        switch (t.kind) {
        case Token::Kind::Start: builder.start(t.data, t.attrib); break;
        case Token::Kind::Text: builder.text(t.data); break;
        case Token::Kind::End: builder.end(t.data); break;
        }
    }
    ParseTree tree = builder.get_parsetree();
    // No root was built because no tokens were left; the caller still gets a usable, empty
    // element.
    if (!tree.root()) return Element(FORMATTEDTEXT);
    return std::move(*tree.root());
}

}  // namespace quenzo
