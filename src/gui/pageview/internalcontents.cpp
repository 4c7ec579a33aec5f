/*
 * Takes a range of the text buffer apart into a flat list of tokens, puts such a list back at the
 * cursor, and reports edits of objects that sit in the buffer. RangeSerializer walks the range
 * chunk by chunk and closes and opens tags so that the tokens nest properly; the insert function
 * reads them with a stack of open tags and sets the matching edit mode before each insert.
 * ObjectEdits writes objects with the same append_object_tokens as the serializer, so the states
 * it reports before and after an edit have the form the insert function reads.
 */
#include "gui/pageview/internalcontents.h"

#include <algorithm>
#include <utility>

#include "base/log.h"
#include "base/strings.h"
#include "parse/simplexml.h"

namespace quenzo::gui {
namespace {

Logger internalcontents_log("quenzo.gui.pageview");

using iterator = TextBuffer::iterator;
using TagPtr = Glib::RefPtr<Gtk::TextTag>;

// Tokens that have a start but no end. The serializer writes no end for them and the insert
// function puts none of them on its stack, so a new token of this kind has to be handled in all
// three places.
const std::vector<std::string> SINGLE_TOKENS = {"img", "anchor", "icon", "line"};

// Tags that are not the buffer's own kind are left out, so they never reach the tokens. The rest
// come in rising priority, the order from outermost to innermost that the functions below start
// from.
std::vector<TagPtr> own_tags_at(const iterator& iter) {
    std::vector<TagPtr> tags;
    for (auto& tag : tags_at(iter))
        if (own_tag(tag)) tags.push_back(tag);
    std::stable_sort(tags.begin(), tags.end(),
                     [](const auto& a, const auto& b) { return a->get_priority() < b->get_priority(); });
    return tags;
}

int span_start(iterator iter, const TagPtr& tag) {
    // The search backward begins before the position, so without this test a tag that starts right
    // here would be given the toggle of an earlier span.
    if (!iter.starts_tag(tag)) iter.backward_to_tag_toggle(tag);
    return iter.get_offset();
}

// The tag has to be on at the position; the next toggle is then its end.
int span_end(iterator iter, const TagPtr& tag) {
    iter.forward_to_tag_toggle(tag);
    return iter.get_offset();
}

// The leading tags that do not nest, the run of nesting tags after them,
// and the rest.
struct Runs {
    std::vector<TagPtr> lead, nesting, rest;
};

// Only the first unbroken run of nesting tags can be reordered. A nesting tag that follows a
// non-nesting one lands in the rest and keeps its place by priority.
Runs split_runs(const std::vector<TagPtr>& tags) {
    Runs runs;
    size_t i = 0;
    while (i < tags.size() && !is_nesting_tag(quenzo_tag_of(tags[i]))) runs.lead.push_back(tags[i++]);
    while (i < tags.size() && is_nesting_tag(quenzo_tag_of(tags[i]))) runs.nesting.push_back(tags[i++]);
    while (i < tags.size()) runs.rest.push_back(tags[i++]);
    return runs;
}

std::vector<TagPtr> join(const Runs& runs) {
    std::vector<TagPtr> tags = runs.lead;
    tags.insert(tags.end(), runs.nesting.begin(), runs.nesting.end());
    tags.insert(tags.end(), runs.rest.begin(), runs.rest.end());
    return tags;
}

// The order in which the tags at the range start open: a nesting tag that
// began earlier (or, from the same start, goes on longer) opens outside.
std::vector<TagPtr> start_order(const iterator& iter, std::vector<TagPtr> tags) {
    Runs runs = split_runs(tags);
    if (runs.nesting.empty()) return tags;
    std::stable_sort(runs.nesting.begin(), runs.nesting.end(), [&](const auto& a, const auto& b) {
        return std::pair(span_start(iter, a), span_end(iter, a)) > std::pair(span_start(iter, b), span_end(iter, b));
    });
    return join(runs);
}

// At a later position the formatting that stays open keeps its order, so
// that a toggle ends and restarts as little as possible.
std::vector<TagPtr> update_order(const iterator& iter, const std::vector<TagPtr>& tags,
                                 const std::vector<TagPtr>& open) {
    Runs runs = split_runs(tags);
    if (runs.nesting.empty()) return tags;
    Runs open_runs = split_runs(open);
    // With other leading tags everything inside them has to close anyway, so no order is worth
    // keeping.
    if (runs.lead != open_runs.lead) return start_order(iter, tags);
    std::vector<TagPtr> nesting;
    // Keeps the open tags up to the first one that has ended. Those inside it must close with it,
    // even if they go on: with A, B, C open and B ending, only A is kept and C is placed anew
    // among the others.
    for (auto& tag : open_runs.nesting) {
        if (std::find(runs.nesting.begin(), runs.nesting.end(), tag) == runs.nesting.end()) break;
        nesting.push_back(tag);
    }
    std::vector<TagPtr> others;
    for (auto& tag : runs.nesting)
        if (std::find(nesting.begin(), nesting.end(), tag) == nesting.end()) others.push_back(tag);
    // The tag that ends last opens outermost. If X ends at 20 and Y at 12, the order is X, Y, and
    // at 12 only Y has to close.
    std::stable_sort(others.begin(), others.end(),
                     [&](const auto& a, const auto& b) { return span_end(iter, a) > span_end(iter, b); });
    nesting.insert(nesting.end(), others.begin(), others.end());
    runs.nesting = std::move(nesting);
    return join(runs);
}

// Only for the buffer's own tags: the result of own_tag is used without a test.
Token start_token(const TagPtr& tag) {
    OwnTextTag* own = own_tag(tag);
    return Token::start(own->quenzo_tag, own->quenzo_attrib);
}

// Writes an object in the form the insert function expects: a line as a lone start token, a table
// with its whole run of tokens, anything else as start, at most one text and end. An object that
// dumps nothing adds no tokens.
void append_object_tokens(TokenList& tokens, InsertedObjectAnchor& anchor) {
    TokenBuilder builder;
    anchor.dump(builder);
    TokenList written;
    for (const Token& token : builder.raw_tokens()) {
        if (token.is_text())
            append_text_tokens(written, token.data);
        else
            written.push_back(token);
    }
    if (written.empty()) return;
    if (written.front().is_start("line")) {
        tokens.push_back(Token::start("line"));
    } else if (written.front().is_start("table")) {
        tokens.insert(tokens.end(), written.begin(), written.end());
    } else {
        tokens.push_back(written.front());
        std::string data;
        // The first and last tokens are the object's own start and end. What lies between is
        // joined, so the texts "ab" and "cd" give one text "abcd".
        for (size_t i = 1; i + 1 < written.size(); ++i) data += written[i].data;
        if (!data.empty()) tokens.push_back(Token::text(std::move(data)));
        tokens.push_back(Token::end(written.front().data));
    }
}

// The end of the text chunk at `iter`: the next toggle of an own tag, the
// next picture or object, or the limit.
iterator chunk_end(iterator iter, const iterator& limit) {
    // The search starts with the character after the position, so the result lies past it and the
    // serializer moves on with each chunk. This also lets a plain character equal to PIXBUF_CHR at
    // the position pass as text.
    iterator object = iter;
    if (!object.forward_find_char([](gunichar c) { return c == PIXBUF_CHR; }, limit)) object = limit;
    iterator toggle = iter;
    // Toggles of foreign tags alone do not split the text, since they produce no tokens.
    while (toggle.forward_to_tag_toggle(TagPtr()) && toggle < object) {
        auto on = toggled_tags(toggle, true), off = toggled_tags(toggle, false);
        auto own = [](const TagPtr& tag) { return own_tag(tag) != nullptr; };
        if (std::any_of(on.begin(), on.end(), own) || std::any_of(off.begin(), off.end(), own)) return toggle;
    }
    return object;
}

// Takes the range apart into tokens.
class RangeSerializer {
public:
    RangeSerializer(TextBuffer& buffer) : buffer_(buffer) {}

    // At each step the open tags are matched to the position first, then one picture, object or
    // piece of text is written. Good for one run per serializer, as the tokens are moved out at
    // the end.
    TokenList run(iterator p, const iterator& end) {
        bool first = true;
        while (p < end) {
            std::vector<TagPtr> tags = own_tags_at(p);
            update(first ? start_order(p, tags) : update_order(p, tags, open_));
            first = false;
            if (auto pixbuf = p.get_pixbuf()) {
                // A picture without data of its own gives no token, but is still stepped over.
                if (const PixbufData* data = get_pixbuf_data(pixbuf))
                    tokens_.push_back(Token::start(data->type, data->attrib));
                p.forward_char();
            } else if (auto anchor = buffer_.get_objectanchor(p)) {
                append_object_tokens(tokens_, *anchor.operator->());
                p.forward_char();
            } else {
                iterator next = chunk_end(p, end);
                tokens_.push_back(Token::text(buffer_.get_slice(p, next, true)));
                p = next;
            }
        }
        // Closes whatever is still open at the end of the range, so the list is balanced even when
        // the range stops inside a tag.
        update({});
        return std::move(tokens_);
    }

private:
    // Keeps the common beginning of the open and the wanted tags, closes the rest from the inside
    // out and opens what is missing. With A, B, C open and A, C wanted, it writes end C, end B,
    // start C.
    void update(const std::vector<TagPtr>& tags) {
        size_t same = 0;
        while (same < tags.size() && same < open_.size() && tags[same] == open_[same]) ++same;
        while (open_.size() > same) {
            tokens_.push_back(Token::end(own_tag(open_.back())->quenzo_tag));
            open_.pop_back();
        }
        for (size_t i = same; i < tags.size(); ++i) {
            tokens_.push_back(start_token(tags[i]));
            open_.push_back(tags[i]);
        }
    }

    TextBuffer& buffer_;
    TokenList tokens_;
    // From outermost to innermost; ends are taken from the back.
    std::vector<TagPtr> open_;
};

// A link tag that touches the cursor with the same attributes: pieces of
// one link become one again.
Glib::RefPtr<OwnTextTag> touching_link(TextBuffer& buffer, const Attributes& attrib) {
    iterator cursor = buffer.get_insert_iter();
    // Tags that end exactly at the cursor no longer cover it, so they are added by hand: that is
    // the usual case when the previous piece of a link was just inserted.
    std::vector<TagPtr> candidates = tags_at(cursor);
    for (auto& tag : toggled_tags(cursor, false)) candidates.push_back(tag);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a->get_priority() < b->get_priority(); });
    for (auto& tag : candidates) {
        if (!is_link_tag(tag)) continue;
        OwnTextTag* own = own_tag(tag);
        if (own->quenzo_attrib && *own->quenzo_attrib == attrib) return Glib::RefPtr<OwnTextTag>::cast_dynamic(tag);
        // The first link tag by priority decides; if its attributes differ, no further candidate
        // is tried.
        return {};
    }
    return {};
}

// Clears a link's "href" when it is blank or merely repeats the link's text: "Foo" on the text
// "Foo" goes, "Foo" on the text "bar" stays. Call it with the cursor right behind the link's
// complete text, as the comparison runs from the start of the tag to the cursor.
void tidy_link(TextBuffer& buffer, const TagPtr& tag) {
    OwnTextTag* own = own_tag(tag);
    if (!own->quenzo_attrib) return;
    const Value& href = own->quenzo_attrib->get("href");
    if (href.is_null()) return;
    std::string target = href.to_string();
    iterator cursor = buffer.get_insert_iter();
    iterator start = cursor;
    if (!start.starts_tag(tag)) start.backward_to_tag_toggle(tag);
    if (strip(target).empty() || target == std::string(buffer.get_slice(start, cursor, true)))
        own->quenzo_attrib->set("href", Value());
}

// Finds or makes the text tag for a start token. Headings and items fall back on defaults, so an
// "h" without a level gives "h1". Any name without a case here is looked up as a style, and the
// caller treats a null result as a bug.
Glib::RefPtr<Gtk::TextTag> tag_for(TextBuffer& buffer, const Token& token) {
    Attributes attrib = token.attrib.value_or(Attributes{});
    const std::string& name = token.data;
    TextBufferInternals internals(buffer);
    if (name == "link") {
        if (auto tag = touching_link(buffer, attrib)) return tag;
        const Value& href = attrib.get("href");
        auto tag =
            internals.create_link_tag("", href.is_null() ? std::nullopt : std::optional(href.to_string()), attrib);
        tag->quenzo_attrib = attrib;  // the href exactly as it was
        return tag;
    }
    if (name == "tag") return internals.create_tag_tag("", attrib);
    if (name == "h") return buffer.get_style_tag("h" + std::to_string(attrib_int(attrib, "level", 1)));
    if (name == "div") return internals.get_indent_tag(static_cast<int>(attrib_int(attrib, "indent", 0)));
    if (name == "li")
        return internals.get_indent_tag(static_cast<int>(attrib_int(attrib, "indent", 0)),
                                        attrib_text(attrib, "style"));
    return buffer.get_style_tag(name);
}

}  // namespace

// The wrapping element gives the XML a single root; it is added to a copy, so the stored tokens
// stay without it.
std::string TextBufferInternalContents::to_xml() const {
    TokenList tokens;
    tokens.reserve(tokens_.size() + 2);
    tokens.push_back(Token::start("quenzo-textbuffer"));
    tokens.insert(tokens.end(), tokens_.begin(), tokens_.end());
    tokens.push_back(Token::end("quenzo-textbuffer"));
    return simple_token_to_xml_dumper(tokens, SINGLE_TOKENS);
}

TextBufferInternalContents textbuffer_internal_serialize_range(TextBuffer& textbuffer, const iterator& start,
                                                               const iterator& end) {
    return TextBufferInternalContents(RangeSerializer(textbuffer).run(start, end));
}

// Formatting tokens only change the stack and the edit mode; text and objects are what enters the
// buffer. The edit mode is set again before each insert, so that the new content gets the tags
// open at that point in the list, whatever the insert before it left behind.
void textbuffer_internal_insert_at_cursor(TextBuffer& buffer, const TextBufferInternalContents& data) {
    struct Open {
        TagPtr tag;
        // Kept beside the tag because an end token carries only a name to compare with.
        std::string name;
    };
    std::vector<Open> stack;
    std::vector<TagPtr> editmode;
    buffer.begin_insert_tree(false);
    buffer.set_editmode({});
    const TokenList& tokens = data.tokens();
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        if (token.is_text()) {
            buffer.set_editmode(editmode);
            buffer.insert_at_cursor(token.data);
        } else if (token.is_end()) {
            if (stack.empty() || stack.back().name != token.data)
                throw TextBufferBug("BUG: unexpected end token: " + to_string(token));
            TagPtr tag = stack.back().tag;
            stack.pop_back();
            std::erase(editmode, tag);
            // Done at the end token, when the text of the link is in the buffer.
            if (token.data == "link") tidy_link(buffer, tag);
        } else if (token.data == "img") {
            buffer.set_editmode(editmode);
            Attributes attrib = token.attrib.value_or(Attributes{});
            buffer.insert_image_at_cursor(nullptr, attrib_text(attrib, "src"), attrib);
        } else if (token.data == "anchor") {
            buffer.set_editmode(editmode);
            buffer.insert_anchor_at_cursor(attrib_text(token.attrib.value_or(Attributes{}), "name"));
        } else if (token.data == "icon") {
            buffer.set_editmode(editmode);
            auto found = BULLETS_FROM_STOCK().find(attrib_text(token.attrib.value_or(Attributes{}), "stock"));
            if (found == BULLETS_FROM_STOCK().end()) throw TextBufferBug("BUG: unknown checkbox: " + to_string(token));
            buffer.insert_bullet_at_cursor(found->second);
        } else if (token.data == "line") {
            buffer.set_editmode(editmode);
            buffer.insert_objectanchor_at_cursor(LineSeparatorAnchor::create());
        } else if (token.data == "object") {
            buffer.set_editmode(editmode);
            std::string text;
            // Shares its index with the outer loop: it stops on the end token of the object, and
            // the outer loop then steps past it.
            for (++i; i < tokens.size() && !tokens[i].is_end("object"); ++i) {
                if (!tokens[i].is_text()) throw TextBufferBug("BUG: unexpected token in object: " + to_string(tokens[i]));
                text += tokens[i].data;
            }
            buffer.insert_object_at_cursor(token.attrib.value_or(Attributes{}), text);
        } else if (token.data == "table") {
            buffer.set_editmode(editmode);
            std::size_t first = i;
            // Counts nested tables, so that an inner end does not close the outer one. With the
            // start at 4 and its own end at 9, the run below holds the six tokens 4 to 9.
            int depth = 1;
            for (++i; i < tokens.size(); ++i) {
                if (tokens[i].is_start("table")) ++depth;
                if (tokens[i].is_end("table") && --depth == 0) break;
            }
            if (i == tokens.size()) throw TextBufferBug("BUG: table without end: " + to_string(token));
            TokenList run(tokens.begin() + first, tokens.begin() + i + 1);
            // The newline after the table is in the tokens already.
            InsertedObjectType* type = inserted_object_types().get("table");
            // Also false when no "table" type is registered, since the cast of a null pointer is
            // null; the table then goes in as a placeholder.
            if (auto* table_type = dynamic_cast<TableObjectTypeInterface*>(type)) {
                auto model = table_type->model_from_tokens(run);
                buffer.watch_model(model);
                buffer.insert_objectanchor_at_cursor(TableAnchor::create(*type, model));
            } else {
                // The tokens get a root around them to form a parse tree, and the table is taken
                // out again as its first child.
                run.insert(run.begin(), Token::start(std::string(FORMATTEDTEXT)));
                run.push_back(Token::end(std::string(FORMATTEDTEXT)));
                ParseTree tree = ParseTree::new_from_tokens(run);
                buffer.insert_objectanchor_at_cursor(table_placeholder_anchor(tree.root()->children.at(0)));
            }
        } else {
            TagPtr tag = tag_for(buffer, token);
            if (!tag) throw TextBufferBug("BUG: no text tag for: " + to_string(token));
            stack.push_back({tag, token.data});
            editmode.push_back(tag);
        }
    }
    // Tags left open only cause a warning and the content stays, whereas an end token that does
    // not match is a bug and throws.
    if (!stack.empty()) {
        std::string names;
        for (auto& open : stack) names += (names.empty() ? "" : ", ") + open.name;
        internalcontents_log.warning("Tags not closed on insert: %s", names);
    }
    buffer.update_editmode();
    buffer.end_insert_tree();
}

// --- Edits of objects in place ------------------------------------------------------------------

struct ObjectEdits::Known {
    // Holds a reference, so an anchor deleted from the buffer lives on until forget_deleted drops
    // this entry.
    Glib::RefPtr<InsertedObjectAnchor> anchor;
    TokenList tokens;
    // The connections come after the anchor and the tokens, so they are destroyed before the data
    // their handlers use.
    ScopedConnection changed;
    ScopedConnection content_replaced;
};

// Watches objects from their insert on; those already in the buffer are not picked up.
ObjectEdits::ObjectEdits(TextBuffer& textbuffer) {
    insert_connection_ = textbuffer.signal_insert_objectanchor().connect(
        [this](const Glib::RefPtr<InsertedObjectAnchor>& anchor) { on_insert_objectanchor(anchor); });
}

ObjectEdits::~ObjectEdits() { insert_connection_.disconnect(); }

void ObjectEdits::on_insert_objectanchor(const Glib::RefPtr<InsertedObjectAnchor>& anchor) {
    const std::shared_ptr<InsertedObjectModel>& model = anchor->objectmodel();
    if (!model) return;
    // Objects taken out of the buffer are let go now and then, not on every
    // insert: a page may hold thousands of them.
    if (known_.size() >= 2 * kept_after_forgetting_ + 16) forget_deleted();
    // The handlers below hold a plain pointer to the entry. It stays valid while the list grows,
    // because only the owning pointers move, not the entries.
    auto known = std::make_unique<Known>();
    known->anchor = anchor;
    // The state at insert is what the first change is compared with.
    append_object_tokens(known->tokens, *anchor.operator->());
    Known* entry = known.get();
    known->changed = model->connect("changed", [this, entry] { on_model_changed(*entry); });
    known->content_replaced =
        model->connect("content-replaced", [this, entry](const ObjectContentPtr& before, const ObjectContentPtr& after) {
            if (!entry->anchor->get_deleted()) content_edited_.emit(entry->anchor, before, after);
        });
    known_.push_back(std::move(known));
}

void ObjectEdits::on_model_changed(Known& known) {
    if (known.anchor->get_deleted()) return;
    TokenList now;
    append_object_tokens(now, *known.anchor.operator->());
    // A change that leaves the written form alone is not reported.
    if (now == known.tokens) return;
    // The new state is stored before the signal goes out, so a handler that changes the object
    // again is compared with the current tokens.
    TokenList before = std::exchange(known.tokens, now);
    edited_.emit(known.anchor, before, now);
}

// Dropping an entry also gives up its connections and its hold on the anchor. The number left sets
// the threshold for the next sweep.
void ObjectEdits::forget_deleted() {
    std::erase_if(known_, [](const std::unique_ptr<Known>& known) { return known->anchor->get_deleted(); });
    kept_after_forgetting_ = known_.size();
}

}  // namespace quenzo::gui
