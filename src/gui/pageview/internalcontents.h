#pragma once
// TextBufferInternalContents: an exact copy of a range of the page buffer.
// The parse tree is no good for undo or for moving lines around, because
// dumping applies the document rules and tidies up what breaks them; this
// flat token form reproduces the buffer as it is, formatting that breaks
// the nesting rules included. It only lives in memory and only holds the
// buffer's own formatting.
//
// Main thread only.

#include <memory>
#include <string>
#include <vector>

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

// An object's own editor (a table's cells, say) changes its model and not
// the buffer's text, so nothing in the buffer tells what the object was
// before. This keeps the content of every object with a model as last seen,
// from the moment it enters the buffer, and reports each change with the
// content before and after it: the history can then make the change a step
// of the page like any other.
class ObjectEdits {
public:
    using EditedSignal = sigc::signal<void(const Glib::RefPtr<InsertedObjectAnchor>& anchor,
                                           const TokenList& before, const TokenList& after)>;

    explicit ObjectEdits(TextBuffer& textbuffer);
    ~ObjectEdits();
    ObjectEdits(const ObjectEdits&) = delete;
    ObjectEdits& operator=(const ObjectEdits&) = delete;

    EditedSignal& signal_edited() { return edited_; }
    // An edit of content the model keeps outside the page text, which the
    // object's tokens do not show.
    using ContentEditedSignal = sigc::signal<void(const Glib::RefPtr<InsertedObjectAnchor>& anchor,
                                                  const ObjectContentPtr& before, const ObjectContentPtr& after)>;
    ContentEditedSignal& signal_content_edited() { return content_edited_; }

private:
    struct Known;
    void on_insert_objectanchor(const Glib::RefPtr<InsertedObjectAnchor>& anchor);
    void on_model_changed(Known& known);
    void forget_deleted();

    std::vector<std::unique_ptr<Known>> known_;
    std::size_t kept_after_forgetting_ = 0;
    EditedSignal edited_;
    ContentEditedSignal content_edited_;
    sigc::connection insert_connection_;
};

}  // namespace quenzo::gui
