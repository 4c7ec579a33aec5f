#pragma once
// TextBufferInternalContents: an exact copy of a range of the page buffer.
// The parse tree is no good for undo or for moving lines around, because
// dumping applies the document rules and tidies up what breaks them; this
// flat token form reproduces the buffer as it is, formatting that breaks
// the nesting rules included. It only lives in memory and only holds the
// buffer's own formatting.
//
// Main thread only.

#include <string>

#include "gui/pageview/textbuffer.h"
#include "parse/tokens.h"

namespace quenzo::gui {

class TextBufferInternalContents {
public:
    TextBufferInternalContents() = default;
    explicit TextBufferInternalContents(TokenList tokens) : tokens_(std::move(tokens)) {}

    const TokenList& tokens() const { return tokens_; }
    bool operator==(const TextBufferInternalContents& other) const = default;

    // The tokens inside a "quenzo-textbuffer" root element; also the printed
    // form.
    std::string to_xml() const;

private:
    TokenList tokens_;
};

TextBufferInternalContents textbuffer_internal_serialize_range(TextBuffer& textbuffer,
                                                               const TextBuffer::iterator& start,
                                                               const TextBuffer::iterator& end);

// Inserts at the cursor as one tree insert; the cursor ends after the
// content.
void textbuffer_internal_insert_at_cursor(TextBuffer& textbuffer, const TextBufferInternalContents& data);

}  // namespace quenzo::gui
