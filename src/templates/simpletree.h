#pragma once
// Simple trees: elements with a tag, optional attributes and an ordered list
// of children that are texts or elements. A parsed template is one such
// tree; its attributes hold expressions (templates/expression.h).

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/value.h"
#include "parse/builder.h"
#include "parse/tokens.h"

namespace quenzo {

class SimpleTreeElement;
using SimpleTreeElementPtr = std::shared_ptr<SimpleTreeElement>;
using SimpleTreeNode = std::variant<std::string, SimpleTreeElementPtr>;

class SimpleTreeElement {
public:
    explicit SimpleTreeElement(std::string tag, std::optional<ValueMap> attrib = std::nullopt,
                               std::vector<SimpleTreeNode> children = {});

    std::string tag;
    std::optional<ValueMap> attrib;  // nullopt: no attributes at all
    std::vector<SimpleTreeNode> children;
    // The line of the template text that the element came from, so that a
    // failure when it runs can say where; 0 when unknown. Not compared.
    int line = 0;

    // Creates the attribute mapping when there is none.
    void set(std::string key, Value value);
    // The fallback when there are no attributes or not this one.
    Value get(std::string_view key, Value fallback = {}) const;

    // Same tag, attributes and children in order; expressions in the
    // attributes compare by structure.
    bool operator==(const SimpleTreeElement& other) const;
    bool operator!=(const SimpleTreeElement& other) const { return !(*this == other); }

    // Indented listing for logs: the tag, the attributes and the children in
    // square brackets, one line per child, texts quoted line by line.
    std::string to_string() const;
};

// Builds a simple tree from start / text / end calls.
class SimpleTreeBuilder : public Builder {
public:
    // Opens an element as a child of the top element instead of the
    // innermost open one; what follows goes into it until its end().
    void start_at_top(std::string_view tag, std::optional<ValueMap> attrib = std::nullopt);

    // Tag of the innermost open element, "" when none is open.
    std::string open_tag() const;
    std::size_t open_count() const { return stack_.size(); }
    // The element started last; null before the first.
    SimpleTreeElement* last_started() const { return last_started_; }

    // The single top element; fails with "Did not finish processing: " and
    // the open tags, or "Not a single toplevel element: " and the tags.
    SimpleTreeElementPtr get_root() const;

protected:
    void do_start(std::string_view tag, std::optional<Attributes> attrib) override;
    void do_text(std::string_view text) override;
    // Fails with "Unmatched %s at end of %s" when the innermost open element
    // is another one.
    void do_end(std::string_view tag) override;

private:
    std::vector<SimpleTreeElementPtr> roots_;
    std::vector<SimpleTreeElementPtr> stack_;
    SimpleTreeElement* last_started_ = nullptr;
};

// Replays a simple tree on a builder: start, each text, each child, end.
class SimpleTreeParser {
public:
    explicit SimpleTreeParser(Builder& builder) : builder_(builder) {}
    void parse(const SimpleTreeElement& element);

private:
    Builder& builder_;
};

// Conversions between a token list, whose first token starts the root, and
// a simple tree. Tokens are replayed as given (no list conversion).
SimpleTreeElementPtr tokens_to_simpletree(const TokenList& tokens);
TokenList simpletree_to_tokens(const SimpleTreeElement& element);

}  // namespace quenzo
