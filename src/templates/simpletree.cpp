/*
 * Builds, compares, prints and replays the element tree that templates are parsed into.
 * SimpleTreeBuilder turns start, text and end calls into a tree with a stack of open elements, and
 * get_root() gives the tree out only once all of them are closed. SimpleTreeParser goes the other
 * way and replays a tree as calls on a builder; the two token functions at the end combine these
 * halves.
 */
#include "templates/simpletree.h"

#include "base/strings.h"
#include "templates/errors.h"
#include "templates/expression.h"

namespace quenzo {

namespace {

// Two expressions are compared through equals(), so that separately parsed but equal ones match;
// any other pair falls back to ==.
bool same_attribute(const Value& a, const Value& b) {
    if (a.is_object() && b.is_object()) {
        auto ea = std::dynamic_pointer_cast<const Expression>(a.as_object());
        auto eb = std::dynamic_pointer_cast<const Expression>(b.as_object());
        if (ea && eb) return ea->equals(*eb);
    }
    return a == b;
}

bool same_attributes(const std::optional<ValueMap>& a, const std::optional<ValueMap>& b) {
    // No attributes at all and an empty set of attributes count as different.
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    if (a->size() != b->size()) return false;
    for (const auto& [key, value] : *a) {
        // The sizes are equal here, so finding each key of `a` in `b` is enough, in whatever order
        // they stand.
        const Value* other = b->find(key);
        if (!other || !same_attribute(value, *other)) return false;
    }
    return true;
}

bool same_node(const SimpleTreeNode& a, const SimpleTreeNode& b) {
    // Past this check both nodes are of the same kind, so the std::get calls can't throw. Elements
    // are compared by content, not by pointer.
    if (a.index() != b.index()) return false;
    if (auto text = std::get_if<std::string>(&a)) return *text == std::get<std::string>(b);
    return *std::get<SimpleTreeElementPtr>(a) == *std::get<SimpleTreeElementPtr>(b);
}

void write_element(const SimpleTreeElement& element, const std::string& indent, std::string& out) {
    out += indent + element.tag + " " + (element.attrib ? Value(*element.attrib).repr() : "None") + " [";
    if (element.children.empty()) {
        out += "]\n";
        return;
    }
    out += "\n";
    for (const auto& child : element.children) {
        if (auto text = std::get_if<std::string>(&child)) {
            std::size_t start = 0;
            // Prints text one line at a time, each newline staying with its line: "ab\ncd" is cut
            // at 3 and 5 into "ab\n" and "cd". Empty text prints nothing.
            while (start < text->size()) {
                auto end = text->find('\n', start);
                end = end == std::string::npos ? text->size() : end + 1;
                out += indent + "  " + Value(text->substr(start, end - start)).repr() + "\n";
                start = end;
            }
        } else {
            write_element(*std::get<SimpleTreeElementPtr>(child), indent + "  ", out);
        }
    }
    out += indent + "]\n";
}

}  // namespace

SimpleTreeElement::SimpleTreeElement(std::string tag_, std::optional<ValueMap> attrib_,
                                     std::vector<SimpleTreeNode> children_)
    : tag(std::move(tag_)), attrib(std::move(attrib_)), children(std::move(children_)) {}

void SimpleTreeElement::set(std::string key, Value value) {
    // Attributes come into being with the first set(), which also makes the element differ from
    // one without any.
    if (!attrib) attrib.emplace();
    attrib->set(std::move(key), std::move(value));
}

// The fallback stands in for a missing key or missing attributes; a key that holds null gives
// null.
Value SimpleTreeElement::get(std::string_view key, Value fallback) const {
    if (!attrib) return fallback;
    const Value* v = attrib->find(key);
    return v ? *v : fallback;
}

// The form of std::equal with both ends also compares the number of children. The line is left
// out, so equal templates match wherever their instructions stand.
bool SimpleTreeElement::operator==(const SimpleTreeElement& other) const {
    return tag == other.tag && same_attributes(attrib, other.attrib) &&
           std::equal(children.begin(), children.end(), other.children.begin(), other.children.end(),
                      same_node);
}

std::string SimpleTreeElement::to_string() const {
    std::string out;
    write_element(*this, "", out);
    return out;
}

void SimpleTreeBuilder::do_start(std::string_view tag, std::optional<Attributes> attrib) {
    auto element = std::make_shared<SimpleTreeElement>(std::string(tag), std::move(attrib));
    if (stack_.empty())
        roots_.push_back(element);
    else
        stack_.back()->children.emplace_back(element);
    // Taken before the pointer is moved onto the stack. The raw pointer stays good because the
    // parent or roots_ also owns the element.
    last_started_ = element.get();
    stack_.push_back(std::move(element));
}

void SimpleTreeBuilder::start_at_top(std::string_view tag, std::optional<ValueMap> attrib) {
    if (stack_.empty()) return do_start(tag, std::move(attrib));
    auto element = std::make_shared<SimpleTreeElement>(std::string(tag), std::move(attrib));
    // Attached to the outermost open element but pushed on top of the stack: with TEMPLATE, MAIN
    // and IF open, a BLOCK becomes a child of TEMPLATE, and once it ends the IF goes on.
    stack_.front()->children.emplace_back(element);
    last_started_ = element.get();
    stack_.push_back(std::move(element));
}

void SimpleTreeBuilder::do_text(std::string_view text) {
    if (stack_.empty()) throw TemplateError("Text outside of any element");
    auto& children = stack_.back()->children;
    if (!children.empty()) {
        // Text that follows text is joined to it, so "a" and then "b" leave one node "ab" and
        // trees compare equal however their text was split.
        if (auto last = std::get_if<std::string>(&children.back())) {
            *last += text;
            return;
        }
    }
    children.emplace_back(std::string(text));
}

void SimpleTreeBuilder::do_end(std::string_view tag) {
    // Comes first because back() on an empty stack is undefined. Elements must close in reverse
    // order of opening; the message names the open tag, then the one being closed.
    if (stack_.empty()) throw TemplateError(format("Unmatched %s at end of %s", "None", tag));
    if (stack_.back()->tag != tag) throw TemplateError(format("Unmatched %s at end of %s", stack_.back()->tag, tag));
    stack_.pop_back();
}

std::string SimpleTreeBuilder::open_tag() const { return stack_.empty() ? std::string() : stack_.back()->tag; }

SimpleTreeElementPtr SimpleTreeBuilder::get_root() const {
    std::vector<std::string> tags;
    // Open elements are reported first, from the outermost in. After that exactly one root must be
    // left, so an empty builder fails too.
    if (!stack_.empty()) {
        for (const auto& e : stack_) tags.push_back(e->tag);
        throw TemplateError("Did not finish processing: " + join(tags, ", "));
    }
    if (roots_.size() != 1) {
        for (const auto& e : roots_) tags.push_back(e->tag);
        throw TemplateError("Not a single toplevel element: " + join(tags, ", "));
    }
    return roots_.front();
}

void SimpleTreeParser::parse(const SimpleTreeElement& element) {
    builder_.start(element.tag, element.attrib);
    for (const auto& child : element.children) {
        if (auto text = std::get_if<std::string>(&child))
            builder_.text(*text);
        else
            parse(*std::get<SimpleTreeElementPtr>(child));
    }
    builder_.end(element.tag);
}

SimpleTreeElementPtr tokens_to_simpletree(const TokenList& tokens) {
    // Only the first token is checked here; wrong nesting, stray text or a second root is left to
    // the builder.
    if (tokens.empty() || !tokens.front().is_start()) throw AssertionError("Token list does not start with an element");
    SimpleTreeBuilder builder;
    for (const auto& token : tokens) {
        if (token.is_start())
            builder.start(token.data, token.attrib);
        else if (token.is_end())
            builder.end(token.data);
        else
            builder.text(token.data);
    }
    return builder.get_root();
}

TokenList simpletree_to_tokens(const SimpleTreeElement& element) {
    TokenBuilder builder;
    SimpleTreeParser(builder).parse(element);
    return builder.raw_tokens();
}

}  // namespace quenzo
