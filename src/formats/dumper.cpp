/*
 * Turns a document, given as a parse tree, a token list or a stream of builder calls, into output
 * text through one shared token machine. Every route starts with begin_tokens, which resets the
 * per-dump state, feeds take_token in document order and closes with end_tokens, which returns the
 * text. The state in between is a stack of open elements: text lands in the top entry, and an
 * ending element is popped, rendered by finish_element and appended to its parent. The defaults
 * for linkers and element methods are here too, and many of them throw until a subclass overrides
 * them.
 */
#include "formats/dumper.h"

#include <dlfcn.h>

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

#include "base/lines.h"
#include "base/log.h"
#include "base/strings.h"
#include "formats/continued_lines.h"
#include "insertedobjects/insertedobjects.h"
#include "parse/assertion.h"

namespace quenzo {

namespace {

const Logger dumper_log("quenzo.formats");

using ElementMethod = DumperClass::Strings (DumperClass::*)(std::string_view, Attributes&, DumperClass::Strings);

// Maps a tag to a pointer to a virtual member, so a call through it still reaches the override of
// the concrete format. The keys view string literals, which outlive the table.
const std::unordered_map<std::string_view, ElementMethod>& element_methods() {
    static const std::unordered_map<std::string_view, ElementMethod> methods = {
        {"p", &DumperClass::dump_p},           {"h", &DumperClass::dump_h},
        {"pre", &DumperClass::dump_pre},       {"div", &DumperClass::dump_div},
        {"ul", &DumperClass::dump_ul},         {"ol", &DumperClass::dump_ol},
        {"li", &DumperClass::dump_li},         {"table", &DumperClass::dump_table},
        {"thead", &DumperClass::dump_thead},   {"th", &DumperClass::dump_th},
        {"trow", &DumperClass::dump_trow},     {"td", &DumperClass::dump_td},
        {"object", &DumperClass::dump_object}, {"line", &DumperClass::dump_line},
        {"img", &DumperClass::dump_img},       {"link", &DumperClass::dump_link},
        {"tag", &DumperClass::dump_tag},       {"anchor", &DumperClass::dump_anchor},
        {"emphasis", &DumperClass::dump_emphasis}, {"strong", &DumperClass::dump_strong},
        {"mark", &DumperClass::dump_mark},     {"strike", &DumperClass::dump_strike},
        {"sub", &DumperClass::dump_sub},       {"sup", &DumperClass::dump_sup},
        {"code", &DumperClass::dump_code},
    };
    return methods;
}

[[noreturn]] void unknown_tag(std::string_view tag) {
    throw AssertionError(format("BUG: Unknown tag: %s", tag));
}

[[noreturn]] void not_implemented(const char* what) {
    throw std::logic_error(std::string(what) + " is not implemented by this linker");
}

// Pango is optional here: without it no text counts as right-to-left.
using FindBaseDir = int (*)(const char*, int);

// The lookup runs once per process and its result is kept, a failure too, so the warning appears
// at most once. The library is not closed after a successful lookup, since the returned pointer
// leads into it.
FindBaseDir pango_find_base_dir() {
    static FindBaseDir function = [] {
        void* library = dlopen("libpango-1.0.so.0", RTLD_LAZY | RTLD_LOCAL);
        void* symbol = library ? dlsym(library, "pango_find_base_dir") : nullptr;
        if (!symbol) dumper_log.warning("Could not load pango - RTL scripts may look bad");
        return reinterpret_cast<FindBaseDir>(symbol);
    }();
    return function;
}

}  // namespace

// ---- BaseLinker ------------------------------------------------------------

std::string BaseLinker::link(std::string_view) { not_implemented("link"); }
std::string BaseLinker::img(std::string_view) { not_implemented("img"); }
std::string BaseLinker::resource(std::string_view) { not_implemented("resource"); }
std::shared_ptr<File> BaseLinker::resolve_source_file(std::string_view) { not_implemented("resolve_source_file"); }
std::string BaseLinker::page_object(const Path&) { not_implemented("page_object"); }
std::string BaseLinker::file_object(const File&) { not_implemented("file_object"); }
// With this default, anchor_id finds no page anchor to avoid and gives out names by its other
// rules alone.
std::optional<BaseLinker::PlaceInOutput> BaseLinker::place_in_output(std::string_view) { return std::nullopt; }
std::string BaseLinker::anchor_name(std::string_view anchor) { return heading_to_anchor(anchor); }

// ---- DumperClass -----------------------------------------------------------

DumperClass::DumperClass(std::shared_ptr<BaseLinker> linker, ValueMap template_options)
    : linker_(std::move(linker)), template_option_values_(std::move(template_options)) {}

DumperClass::~DumperClass() = default;

// Built on first use, not in the constructor: template_option_definitions() is virtual, and a call
// from the base constructor would not reach the subclass. Later calls return the same object.
ConfigDict& DumperClass::template_options() {
    if (!template_options_) {
        template_options_ = std::make_unique<ConfigDict>(template_option_values_);
        template_options_->define(template_option_definitions());
    }
    return *template_options_;
}

// The empty table is static because callers get a reference. A format that keeps this default
// sends its elements to the element methods.
const DumperClass::TagTable& DumperClass::tags() const {
    static const TagTable none;
    return none;
}

const DumperClass::BulletTable& DumperClass::bullets() const {
    static const BulletTable none;
    return none;
}

std::string DumperClass::encode_text(std::string_view, std::string_view text) const { return std::string(text); }

// The lines are stored only after dump_text succeeds. begin_tokens has emptied lines_ by then, so
// after a fault in the tokens get_lines() shows nothing rather than the previous output. The
// caller receives a copy.
DumperClass::Strings DumperClass::dump(const ParseTree& tree) {
    const std::string output = dump_text(tree);
    for (auto line : split_lines_keepends(output)) lines_.emplace_back(line);
    return lines_;
}

DumperClass::Strings DumperClass::dump_page_file(const ParseTree&) {
    throw std::logic_error("Format has no page files: " + std::string(format_name()));
}

DumperClass::Strings DumperClass::dump(const TokenList& tokens) {
    begin_tokens();
    // Must follow begin_tokens, which clears the noted anchors, and precede the first token: a
    // heading gives way even to an anchor element that comes later in the document.
    note_anchor_elements(tokens);
    for (const Token& token : tokens) take_token(token);
    const std::string output = end_tokens();
    for (auto line : split_lines_keepends(output)) lines_.emplace_back(line);
    return lines_;
}

std::string DumperClass::dump_text(const ParseTree& tree) {
    begin_tokens();
    note_anchor_elements(tree);
    tree.iter_tokens_by_block([this](TokenList block) {
        for (const Token& token : block) take_token(token);
    });
    return end_tokens();
}

DumperStream::DumperStream(DumperClass& dumper) : dumper_(dumper) { dumper_.begin_tokens(); }

// Call it once per stream: end_tokens also removes the bottom entry of the stack, which further
// tokens would need.
std::string DumperStream::finish() { return dumper_.end_tokens(); }

void DumperStream::do_start(std::string_view tag, std::optional<Attributes> attrib) {
    dumper_.take_token(Token::start(std::string(tag), std::move(attrib)));
}

void DumperStream::do_text(std::string_view text) {
    // As a tree gives its text: a token a line, none for no text.
    if (text.find('\n') == std::string_view::npos) {
        if (!text.empty()) dumper_.take_token(Token::text(std::string(text)));
        return;
    }
    // "ab\ncd" arrives as the two tokens "ab\n" and "cd".
    for (auto line : split_lines_keepends(text)) dumper_.take_token(Token::text(std::string(line)));
}

void DumperStream::do_end(std::string_view tag) { dumper_.take_token(Token::end(std::string(tag))); }

// Clears what the last dump left, including a half-filled stack if that one threw. The single
// entry without a tag is the parent of the outermost element, so every element that ends has a
// parent to append to.
void DumperClass::begin_tokens() {
    begin_dump();
    lines_.clear();
    context_.assign(1, DumperContextElement{});
    heading_text_.clear();
    in_heading_ = false;
    anchor_elements_.clear();
    given_ids_.clear();
}

void DumperClass::note_anchor_elements(const ParseTree& tree) {
    if (tree.root())
        tree.root()->iter(ANCHOR, [this](const Element& anchor) {
            // Stored in the normalized form that anchor_id and is_anchor_element look up, so the
            // spelling in the document does not matter.
            anchor_elements_.insert(heading_to_anchor(anchor.get("name")));
        });
}

void DumperClass::note_anchor_elements(const TokenList& tokens) {
    for (const Token& token : tokens)
        if (token.is_start(ANCHOR) && token.attrib)
            anchor_elements_.insert(heading_to_anchor(attrib_text(*token.attrib, "name")));
}

// Returns the id, or "" when this place must not carry one. With an anchor element "intro" on the
// page, a heading that normalizes to "intro" gets "", and the element gets the id. Of two headings
// with the same text and no such element, the first to end gets it.
std::string DumperClass::anchor_id(std::string_view name, bool heading) {
    std::string anchor = heading_to_anchor(name);
    if (anchor.empty() || (heading && anchor_elements_.contains(anchor))) return {};
    std::string id = linker_ ? linker_->anchor_name(anchor) : anchor;
    // One step tests and records the id. The test is on the linker's name, not on the bare anchor,
    // since that is what has to be unique in the output.
    if (!given_ids_.insert(id).second) return {};
    // A page written to a file of its own may be named as one of its
    // anchors is ("intro"); the template marks the page's start with that
    // name already.
    if (linker_)
        if (auto page = linker_->place_in_output({}); page && page->page == id) return {};
    return id;
}

void DumperClass::take_token(const Token& token) {
    switch (token.kind) {
    case Token::Kind::Start:
        // Has to run before the push: it looks at the top of the stack, which is still the parent
        // here.
        mark_line_begun_by(token.data);
        if (token.data == HEADING) {
            heading_text_.clear();
            in_heading_ = true;
        }
        context_.push_back({token.data, token.attrib.value_or(Attributes{}), {}, {}});
        break;
    case Token::Kind::Text: {
        auto& open = context_.back();
        // Collected before encode_text, so the heading's name holds no escapes. The flag stays set
        // through nested elements, so the text of a link or of strong text inside the heading
        // counts as well.
        if (in_heading_ && open.tag != OBJECT) heading_text_ += token.data;
        // Object data is written as it is.
        open.text.push_back(open.tag == OBJECT ? token.data : encode_text(open.tag, token.data));
        join_middle_pieces(open.text);
        break;
    }
    case Token::Kind::End: {
        // A size below 2 means only the bottom entry is left, which no end token may close.
        if (context_.size() < 2 || context_.back().tag != token.data) {
            std::vector<std::string> open;
            for (const auto& entry : context_) open.push_back(entry.tag);
            throw AssertionError("Unexpected tag closed: " + token.data + ", open tags: " + join(open, ", "));
        }
        // The element leaves the stack before its method runs. parent_context(), add_row_to_parent
        // and set_apart all take the top entry for the parent and would otherwise reach the
        // element itself.
        DumperContextElement element = std::move(context_.back());
        context_.pop_back();
        add_to_parent(finish_element(std::move(element)));
        if (token.data == HEADING) in_heading_ = false;
        break;
    }
    }
}

// end_dump runs after the last element has closed, so its pieces follow all other output. A lone
// piece is moved out instead of copied.
std::string DumperClass::end_tokens() {
    if (context_.size() > 1) throw AssertionError(format("Unclosed tags on tree: %s", context_.back().tag));
    Strings& pieces = context_.front().text;
    for (std::string& piece : end_dump()) pieces.push_back(std::move(piece));
    // Must be taken before context_.clear(), because `pieces` refers into the stack.
    std::string output = pieces.size() == 1 ? std::move(pieces.front()) : join(pieces, "");
    context_.clear();
    return output;
}

void DumperClass::mark_line_begun_by(std::string_view tag) {
    // Elements that show text (an anchor shows none).
    static constexpr std::string_view inline_tags[] = {EMPHASIS, STRONG, MARK, STRIKE, SUBSCRIPT, SUPERSCRIPT,
                                                       VERBATIM, LINK, IMAGE, TAG};
    // Only a direct child of a paragraph can get a mark. For strong text inside emphasis the
    // emphasis has already marked the line, and the top entry is then no paragraph.
    if (context_.back().tag != PARAGRAPH || !marks_continued_lines() ||
        std::find(std::begin(inline_tags), std::end(inline_tags), tag) == std::end(inline_tags))
        return;
    // After the piece "one\n" a piece holding just the mark is added; after "one\n\n" none is. The
    // arguments build a string of one character.
    if (formats::ends_a_line_of_text(context_.back().text)) context_.back().text.emplace_back(1, formats::CONTINUED_LINE_MARK);
}

void DumperClass::add_to_parent(Strings pieces) {
    auto& parent = context_.back().text;
    std::move(pieces.begin(), pieces.end(), std::back_inserter(parent));
    join_middle_pieces(parent);
}

// A large page makes millions of small output pieces, each a string's worth
// of memory more than its text, held until the element holding them ends
// (the root, or one long paragraph). Now and then the middle ones are
// joined: the methods read only the joined text, the first pieces (to set
// text apart) and the last non-empty one (to strip a line end), and those
// are kept as they are.
void DumperClass::join_middle_pieces(Strings& pieces) {
    // At 4097 pieces, the first stays, the next 4032 become one and the last 64 stay, which leaves
    // 66. About 4000 more pieces must then arrive before the next join, so the work stays small
    // per piece.
    constexpr std::size_t most_pieces = 4096;
    constexpr std::size_t kept_at_end = 64;
    if (pieces.size() <= most_pieces) return;
    const auto end_kept = pieces.end() - kept_at_end;
    // If the whole kept tail is empty, the last non-empty piece lies in the middle and would be
    // lost in the joined text, so the join waits for a later call.
    if (std::all_of(end_kept, pieces.end(), [](const std::string& piece) { return piece.empty(); })) return;
    std::string& middle = pieces[1];
    for (auto piece = pieces.begin() + 2; piece != end_kept; ++piece) middle += *piece;
    pieces.erase(pieces.begin() + 2, end_kept);
}

// Looks in tags() first, so a tag listed there never reaches its element method. Pieces "a" and
// "b" under a pair "**", "**" come back as "**", "a", "b", "**".
DumperClass::Strings DumperClass::finish_element(DumperContextElement element) {
    if (auto wrap = tags().find(element.tag); wrap != tags().end()) {
        if (element.text.empty()) return {};  // no empty markers
        Strings out;
        out.reserve(element.text.size() + 2);
        out.push_back(wrap->second.first);
        std::move(element.text.begin(), element.text.end(), std::back_inserter(out));
        out.push_back(wrap->second.second);
        return out;
    }
    if (element.tag == FORMATTEDTEXT) return std::move(element.text);
    // Replaced for every element that gets this far, so table_rows() holds the rows of the element
    // being finished and is good only during its method.
    closing_rows_ = std::move(element.rows);
    auto method = element_methods().find(element.tag);
    if (method == element_methods().end())
        return dump_unknown(element.tag, element.attrib, std::move(element.text));
    return (this->*(method->second))(element.tag, element.attrib, std::move(element.text));
}

// The row itself is already off the stack when its method calls this, so the top entry is the
// enclosing table.
void DumperClass::add_row_to_parent(Strings cells) { context_.back().rows.push_back(std::move(cells)); }

DumperClass::Strings DumperClass::prefix_lines(std::string_view prefix, const Strings& strings) {
    // Joined first because a piece need not end at a line end: "a" and "b\nc" with the prefix "> "
    // give "> ab\n" and "> c", not a prefix inside the line.
    std::string text = join(strings, "");
    Strings out;
    for (auto line : split_lines_keepends(text)) out.push_back(std::string(prefix) + std::string(line));
    return out;
}

// Parent text "x" gets "\n\n" before the block, "x\n" gets "\n", and "x\n\n" or no text gets
// nothing. The closing "\n" makes an empty line only if the block's own output ends in a line end.
DumperClass::Strings DumperClass::set_apart(Strings strings) {
    std::string before = join(context_.back().text, "");
    if (!before.empty() && !before.ends_with("\n\n")) strings.insert(strings.begin(), before.ends_with('\n') ? "\n" : "\n\n");
    strings.push_back("\n");
    return strings;
}

std::optional<bool> DumperClass::isrtl(std::string_view text) {
    FindBaseDir find_base_dir = pango_find_base_dir();
    if (!find_base_dir) return std::nullopt;
    constexpr int kLeftToRight = 0, kRightToLeft = 1;
    // The copy supplies the terminating null that a view may lack, and lives until the call
    // returns. The length is in bytes. Any direction other than the two tested below reads as
    // undecided.
    int direction = find_base_dir(std::string(text).c_str(), static_cast<int>(text.size()));
    if (direction == kRightToLeft) return true;
    if (direction == kLeftToRight) return false;
    return std::nullopt;
}

DumperClass::Strings DumperClass::dump_object(std::string_view tag, Attributes& attrib, Strings strings) {
    std::string type = attrib_text(attrib, "type");
    if (InsertedObjectType* objecttype = inserted_object_types().get(type)) {
        try {
            // The pieces are joined into a new string, so they are still whole for the fallback if
            // the type returns nothing or throws NoObjectFormatError.
            if (auto lines = objecttype->try_format(format_name(), *this, attrib, join(strings, "")))
                return *lines;
        } catch (const NoObjectFormatError&) {
            // The type has no output for this format after all.
        }
    }
    if (type.starts_with("image+")) {
        // Works on a copy, with the six characters of "image+" cut from the type: "image+plot"
        // becomes "plot". The object's content is not passed on to dump_img.
        Attributes image = attrib;
        image.set("type", Value(type.substr(6)));
        return dump_img(IMAGE, image, {});
    }
    return dump_object_fallback(tag, attrib, std::move(strings));
}

// Bodies for the element methods a format does not override. They throw only when such an element
// ends, so a format may leave out tags it lists in tags() or never meets.
#define QUENZO_UNKNOWN_ELEMENT(name)                                                    \
    DumperClass::Strings DumperClass::name(std::string_view tag, Attributes&, Strings) { \
        unknown_tag(tag);                                                               \
    }
QUENZO_UNKNOWN_ELEMENT(dump_p)
QUENZO_UNKNOWN_ELEMENT(dump_h)
QUENZO_UNKNOWN_ELEMENT(dump_pre)
QUENZO_UNKNOWN_ELEMENT(dump_div)
QUENZO_UNKNOWN_ELEMENT(dump_ul)
QUENZO_UNKNOWN_ELEMENT(dump_ol)
QUENZO_UNKNOWN_ELEMENT(dump_li)
QUENZO_UNKNOWN_ELEMENT(dump_table)
QUENZO_UNKNOWN_ELEMENT(dump_thead)
QUENZO_UNKNOWN_ELEMENT(dump_th)
QUENZO_UNKNOWN_ELEMENT(dump_trow)
QUENZO_UNKNOWN_ELEMENT(dump_td)
QUENZO_UNKNOWN_ELEMENT(dump_line)
QUENZO_UNKNOWN_ELEMENT(dump_img)
QUENZO_UNKNOWN_ELEMENT(dump_link)
QUENZO_UNKNOWN_ELEMENT(dump_tag)
QUENZO_UNKNOWN_ELEMENT(dump_anchor)
QUENZO_UNKNOWN_ELEMENT(dump_emphasis)
QUENZO_UNKNOWN_ELEMENT(dump_strong)
QUENZO_UNKNOWN_ELEMENT(dump_mark)
QUENZO_UNKNOWN_ELEMENT(dump_strike)
QUENZO_UNKNOWN_ELEMENT(dump_sub)
QUENZO_UNKNOWN_ELEMENT(dump_sup)
QUENZO_UNKNOWN_ELEMENT(dump_code)
QUENZO_UNKNOWN_ELEMENT(dump_unknown)
#undef QUENZO_UNKNOWN_ELEMENT

}  // namespace quenzo
