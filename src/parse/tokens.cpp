/*
 * Converts page content between two ways of nesting lists, records and replays it as tokens, and
 * searches or flattens token lists. TokenBuilder stores calls unchanged and converts only when
 * tokens() is asked for; TokenParser converts back before it replays, so its builder sees lists
 * inside paragraphs again. Both conversions run through ListMover, which reads one list by index
 * and appends to another. Plain text comes from one writer, fed by either tokens or a tree, so
 * that both sources follow the same rules for table cells.
 */
#include "parse/tokens.h"

#include <algorithm>

#include "base/lines.h"
#include "parse/parsetree.h"

#include "base/strings.h"

namespace quenzo {

namespace {

bool is_list_tag(std::string_view tag) { return tag == "ul" || tag == "ol"; }
bool is_list_start(const Token& t) { return t.is_start() && is_list_tag(t.data); }

// Length of the line end at `pos`, 0 when there is none.
[[noreturn]] void fail_end_of_list(std::string_view tag) {
    throw EndOfTokenListError(format("Did not find \"%s\" closing tag", tag));
}

// Converts between the tree form and the token form of lists in one pass.
class ListMover {
public:
    // Tokens are moved, not copied, from `in`: a large page's list takes
    // many times the memory of its text.
    ListMover(TokenList in, bool to_token_form) : in_(std::move(in)), to_token_form_(to_token_form) {}

    // Empties the members it returns, so a ListMover serves for one run. Input without any list is
    // handed back as it came.
    TokenList run() {
        if (std::none_of(in_.begin(), in_.end(), is_list_start)) return std::move(in_);
        // The extra eighth leaves room for paragraph tokens inserted around lists: 80 tokens
        // reserve space for 90.
        out_.reserve(in_.size() + in_.size() / 8);
        return to_token_form_ ? lists_out_of_paragraphs() : lists_into_paragraphs();
    }

private:
    // Splits a paragraph at its lists: p, "a", ul…/ul, "b", /p becomes p, "a", /p, ul…/ul, p, "b",
    // /p. `open` holds the tags open outside lists; the tokens of a list bypass it because
    // copy_lists consumes them whole.
    TokenList lists_out_of_paragraphs() {
        std::vector<std::string> open;
        std::size_t i = 0;
        while (i < in_.size()) {
            Token& t = in_[i];
            if (!is_list_start(t)) {
                if (t.is_start()) open.push_back(t.data);
                else if (t.is_end() && !open.empty()) open.pop_back();
                out_.push_back(std::move(t));
                ++i;
                continue;
            }
            if (open.empty() || open.back() != "p")
                throw AssertionError("Looks like tokenlist had top level lists to start with");
            if (!out_.empty() && out_.back().is_start("p"))
                out_.pop_back();  // the list opens the paragraph
            else
                out_.push_back(Token::end("p"));
            i = copy_lists(i);
            // The list was the last thing in its paragraph, so the paragraph's end token is
            // dropped; writing it would leave it without a start. Otherwise a new paragraph opens
            // for the rest, and "p" stays on `open` to match the end token still to come.
            if (i < in_.size() && in_[i].is_end("p")) {
                open.pop_back();
                ++i;
            } else {
                out_.push_back(Token::start("p"));
            }
        }
        return std::move(out_);
    }

    // Joins what stands around a list: p, "a", /p, ul…/ul, p, "b", /p becomes p, "a", ul…/ul, "b",
    // /p. A list with no paragraph next to it gets one of its own.
    TokenList lists_into_paragraphs() {
        std::size_t i = 0;
        while (i < in_.size()) {
            if (!is_list_start(in_[i])) {
                out_.push_back(std::move(in_[i++]));
                continue;
            }
            if (!out_.empty() && out_.back().is_end("p"))
                out_.pop_back();  // the list joins the paragraph before it
            else
                out_.push_back(Token::start("p"));
            i = copy_lists(i);
            // The skipped start token leaves the paragraph open, and its own end token closes it
            // later.
            if (i < in_.size() && in_[i].is_start("p"))
                ++i;  // that paragraph continues the one holding the lists
            else
                out_.push_back(Token::end("p"));
        }
        return std::move(out_);
    }

    // Copies the list starting at i and every list that directly follows.
    std::size_t copy_lists(std::size_t i) {
        // Taking adjacent lists together keeps them in one paragraph or item; the callers rely on
        // the token at the returned index not starting a list.
        do i = copy_list(i); while (i < in_.size() && is_list_start(in_[i]));
        return i;
    }

    // Copies one list and returns the index after its end token. Sub-lists go through one of the
    // two move functions, which call copy_lists again, so the recursion is as deep as the lists
    // are nested.
    std::size_t copy_list(std::size_t i) {
        out_.push_back(std::move(in_[i++]));
        for (;;) {
            if (i >= in_.size()) fail_end_of_list("li");
            Token& t = in_[i];
            // Nested lists are consumed whole further down, so a list end seen here closes the
            // current list.
            if (t.is_end() && is_list_tag(t.data)) {
                out_.push_back(std::move(t));
                return i + 1;
            }
            if (!is_list_start(t)) {
                out_.push_back(std::move(t));
                ++i;
            } else if (to_token_form_) {
                i = move_sublists_into_item(i);
            } else {
                i = move_sublists_out_of_item(i);
            }
        }
    }

    // Tree form: the sub-lists follow the item's end token.
    std::size_t move_sublists_into_item(std::size_t i) {
        // The item to reopen must be the last thing written. A sub-list with no finished item
        // right before it, such as one directly after ul, has no parent to go into.
        if (out_.empty() || !out_.back().is_end("li")) throw AssertionError("Empty parent ?");
        // Held back while the sub-lists are copied: li, "a", /li, ul…/ul becomes li, "a", ul…/ul,
        // /li.
        Token item_end = std::move(out_.back());
        out_.pop_back();
        i = copy_lists(i);
        out_.push_back(std::move(item_end));
        return i;
    }

    // Token form: the sub-lists stand before the item's end token.
    std::size_t move_sublists_out_of_item(std::size_t i) {
        // Closes the item early: li, "a", ul…/ul, /li becomes li, "a", /li, ul…/ul. The item's own
        // end token must then come next and is skipped, since it has been written already; text
        // after a sub-list inside the item is therefore an error.
        out_.push_back(Token::end("li"));
        i = copy_lists(i);
        if (i >= in_.size() || !in_[i].is_end("li"))
            throw AssertionError("unexpected token: " +
                                 (i < in_.size() ? to_string(in_[i]) : std::string("None")));
        return i + 1;
    }

    TokenList in_;
    const bool to_token_form_;
    TokenList out_;
};

}  // namespace

std::string to_string(const Token& token) {
    switch (token.kind) {
    case Token::Kind::Start:
        return "(" + Value(token.data).repr() + ", " +
               (token.attrib ? Value(*token.attrib).repr() : std::string("None")) + ")";
    case Token::Kind::Text: return "('T', " + Value(token.data).repr() + ")";
    case Token::Kind::End: return "('/', " + Value(token.data).repr() + ")";
    }
    return {};
}

std::string to_string(const TokenList& tokens) {
    std::vector<std::string> parts;
    parts.reserve(tokens.size());
    for (const auto& t : tokens) parts.push_back(to_string(t));
    return "[" + join(parts, ", ") + "]";
}

void append_text_tokens(TokenList& tokens, std::string_view text) {
    if (text.empty()) return;
    if (text.find('\n') == std::string_view::npos) {
        tokens.push_back(Token::text(std::string(text)));
        return;
    }
    // "a\nb" gives the tokens "a\n" and "b"; tokens_by_line depends on this split, as it looks
    // only at how a text token ends.
    for (auto line : split_lines_keepends(text)) tokens.push_back(Token::text(std::string(line)));
}

// ---- TokenBuilder ----------------------------------------------------------

TokenList TokenBuilder::tokens() const { return topLevelLists(tokens_); }

void TokenBuilder::do_start(std::string_view tag, std::optional<Attributes> attrib) {
    tokens_.push_back(Token::start(std::string(tag), std::move(attrib)));
}

void TokenBuilder::do_text(std::string_view text) {
    // append_text_tokens adds nothing for empty text, so the empty token is recorded here;
    // do_append, in contrast, leaves just its start and end tokens.
    if (text.empty())
        tokens_.push_back(Token::text({}));
    else
        append_text_tokens(tokens_, text);
}

void TokenBuilder::do_end(std::string_view tag) { tokens_.push_back(Token::end(std::string(tag))); }

void TokenBuilder::do_append(std::string_view tag, std::optional<Attributes> attrib,
                             std::string_view text) {
    tokens_.push_back(Token::start(std::string(tag), std::move(attrib)));
    append_text_tokens(tokens_, text);
    tokens_.push_back(Token::end(std::string(tag)));
}

// ---- TokenParser -----------------------------------------------------------

void TokenParser::parse(const TokenList& tokens) {
    // The conversion works on a copy, so the caller's list stays as it was.
    for (const Token& t : reverseTopLevelLists(tokens)) {
        switch (t.kind) {
        case Token::Kind::Start: builder_.start(t.data, t.attrib); break;
        case Token::Kind::Text: builder_.text(t.data); break;
        case Token::Kind::End: builder_.end(t.data); break;
        }
    }
}

// ---- token functions -------------------------------------------------------

int skip_to_end_token(TokenIter& it, TokenIter end, std::string_view tag) {
    // `it` must already stand behind the element's start token. Were it still on it, that start
    // would count as nested and its end would not stop the scan.
    int nesting = 0;
    int newlines = 0;
    while (it != end) {
        const Token& t = *it++;
        if (t.is_start(tag)) {
            ++nesting;
        } else if (t.is_end(tag)) {
            if (nesting == 0) break;
            --nesting;
        } else if (t.is_text()) {
            for (char c : t.data) newlines += c == '\n';
        }
    }
    return newlines;
}

TokenList collect_until_end_token(TokenIter& it, TokenIter end, std::string_view tag) {
    TokenList out;
    int nesting = 0;
    while (it != end) {
        const Token& t = *it++;
        if (t.is_start(tag)) {
            ++nesting;
        } else if (t.is_end(tag)) {
            // Only the end token of the current element is left out; start and end tokens of
            // nested `tag` elements are kept in the result.
            if (nesting == 0) return out;
            --nesting;
        }
        out.push_back(t);
    }
    fail_end_of_list(tag);
}

TokenList filter_token(const TokenList& tokens, std::string_view tag) {
    TokenList out;
    int nesting = 0;
    for (const Token& t : tokens) {
        if (t.is_start(tag)) {
            ++nesting;
        } else if (t.is_end(tag)) {
            --nesting;
        } else if (nesting == 0) {
            out.push_back(t);
        }
    }
    // A positive count means an end token is missing, a negative one that there are too many.
    if (nesting != 0)
        throw EndOfTokenListError(format("Mismatch in opening/closing tags for \"%s\"", tag));
    return out;
}

namespace {

// The plain text of a page, markup dropped, fed its text and elements in
// document order.
class PlainTextWriter {
public:
    void text(std::string_view data) { out_ += data; }
    void start(std::string_view tag) {
        // Table cells hold no blank or line end of their own: without one
        // in between, the words of neighbouring cells would run together.
        if (tag == TABLEDATA || tag == HEADDATA) {
            if (after_cell_) out_ += ' ';
            after_cell_ = false;
        }
    }
    void end(std::string_view tag) {
        if (tag == TABLEDATA || tag == HEADDATA) {
            // Only remembered here; the blank is written when another cell starts, so the last
            // cell of a row gets none. Cells "a" and "b" in a row give "a b" and a line end.
            after_cell_ = true;
        } else if (tag == TABLEROW || tag == HEADROW) {
            // Ends the row's line without doubling a newline that its last cell brought along.
            if (!out_.empty() && out_.back() != '\n') out_ += '\n';
            after_cell_ = false;
        }
    }
    // Writes the element's text, then each child followed by its tail, the text between that
    // child's end and whatever comes next. The element's own tail is left to the caller, so the
    // root's is not written.
    void element(const Element& element) {
        start(element.tag);
        text(element.text);
        for (const Element& child : element.children) {
            this->element(child);
            text(child.tail);
        }
        end(element.tag);
    }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
    bool after_cell_ = false;
};

}  // namespace

std::string tokens_to_text(const TokenList& tokens) {
    PlainTextWriter writer;
    for (const Token& t : tokens) {
        if (t.is_text())
            writer.text(t.data);
        else if (t.is_start())
            writer.start(t.data);
        else if (t.is_end())
            writer.end(t.data);
    }
    return writer.take();
}

std::string tree_to_text(const ParseTree& tree) {
    PlainTextWriter writer;
    // A tree without a root gives an empty string.
    if (tree.root()) writer.element(*tree.root());
    return writer.take();
}

std::vector<TokenList> tokens_by_line(const TokenList& tokens) {
    std::vector<TokenList> lines;
    TokenList line;
    for (const Token& t : tokens) {
        line.push_back(t);
        // The end tokens after a line's text fall into the next group: p, "a\n", /p gives one
        // group with p and "a\n" and another with /p.
        if (t.is_text() && t.data.ends_with('\n')) {
            lines.push_back(std::move(line));
            // A moved-from vector has no guaranteed content, so it is cleared before reuse.
            line.clear();
        }
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

// Takes the list by value: a caller that moves its list in saves a copy, while
// TokenBuilder::tokens() passes its member and keeps it.
TokenList topLevelLists(TokenList tokens) { return ListMover(std::move(tokens), true).run(); }

TokenList reverseTopLevelLists(TokenList tokens) { return ListMover(std::move(tokens), false).run(); }

}  // namespace quenzo
