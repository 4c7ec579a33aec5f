#pragma once
// Token lists: the flat form of page content (start tokens with attributes,
// text tokens, end tokens), the Builder that records them, the parser that
// replays them, and the functions that walk them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "parse/assertion.h"
#include "parse/builder.h"

namespace quenzo {

class ParseTree;

// Written in the two-element form of a token: (TEXT, text) and (END, tag).
inline constexpr std::string_view TEXT = "T";
inline constexpr std::string_view END = "/";

struct Token {
    enum class Kind : std::uint8_t { Start, Text, End };

    Kind kind = Kind::Text;
    std::string data;                   // tag of start and end tokens, text of text tokens
    std::optional<Attributes> attrib;   // start tokens only; nullopt is "no attributes"

    static Token start(std::string tag, std::optional<Attributes> attrib = std::nullopt) {
        return {Kind::Start, std::move(tag), std::move(attrib)};
    }
    static Token text(std::string text) { return {Kind::Text, std::move(text), std::nullopt}; }
    static Token end(std::string tag) { return {Kind::End, std::move(tag), std::nullopt}; }

    bool is_start() const { return kind == Kind::Start; }
    bool is_text() const { return kind == Kind::Text; }
    bool is_end() const { return kind == Kind::End; }
    bool is_start(std::string_view tag) const { return kind == Kind::Start && data == tag; }
    bool is_end(std::string_view tag) const { return kind == Kind::End && data == tag; }

    bool operator==(const Token& other) const = default;
};

using TokenList = std::vector<Token>;
using TokenIter = TokenList::const_iterator;

// "('p', {'indent': 1})", "('T', 'text')", "('/', 'p')": for messages and tests.
std::string to_string(const Token& token);
std::string to_string(const TokenList& tokens);

// Raised when a token list ends before an element's end token.
class EndOfTokenListError : public AssertionError {
public:
    using AssertionError::AssertionError;
};

// Appends the text as text tokens, one per line; nothing for empty text.
void append_text_tokens(TokenList& tokens, std::string_view text);

// Records every call as tokens.
class TokenBuilder : public Builder {
public:
    // The collected tokens converted to token form (lists out of paragraphs).
    TokenList tokens() const;
    // The tokens exactly as they were given.
    const TokenList& raw_tokens() const { return tokens_; }

protected:
    void do_start(std::string_view tag, std::optional<Attributes> attrib) override;
    void do_text(std::string_view text) override;
    void do_end(std::string_view tag) override;
    void do_append(std::string_view tag, std::optional<Attributes> attrib,
                   std::string_view text) override;

private:
    TokenList tokens_;
};

// Replays a token list in token form on a builder, with lists moved back
// into their paragraphs.
class TokenParser {
public:
    explicit TokenParser(Builder& builder) : builder_(builder) {}
    void parse(const TokenList& tokens);

private:
    Builder& builder_;
};

// Consumes tokens up to and including the end token of the current `tag`
// element (nested elements of that tag counted); returns the number of
// newlines in the text tokens consumed. Stops quietly at the end of input.
int skip_to_end_token(TokenIter& it, TokenIter end, std::string_view tag);
// The tokens up to (not including) the end token of the current `tag`
// element, which is consumed. EndOfTokenListError when it is missing.
TokenList collect_until_end_token(TokenIter& it, TokenIter end, std::string_view tag);
// The tokens outside all elements of kind `tag`.
TokenList filter_token(const TokenList& tokens, std::string_view tag);
// The text of all text tokens, markup dropped.
std::string tokens_to_text(const TokenList& tokens);
// tokens_to_text(tree.iter_tokens()) without making the tokens, which take
// many times the memory of the tree (for a large page, of its text).
std::string tree_to_text(const ParseTree& tree);
// Groups of tokens, each ending after a text token that ends in a newline.
std::vector<TokenList> tokens_by_line(const TokenList& tokens);

// Tree form to token form: lists out of paragraphs, sub-lists into their
// parent item. AssertionError on a list outside a paragraph.
TokenList topLevelLists(TokenList tokens);
// Token form back to tree form.
TokenList reverseTopLevelLists(TokenList tokens);

}  // namespace quenzo
