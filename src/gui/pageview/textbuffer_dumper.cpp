// Dumping the live buffer: the content view of the dump algorithm
// (parsetreedumper.h) that asks the buffer itself, and the readers that
// give an element's data at a position.

#include "gui/pageview/parsetreedumper.h"
#include "gui/pageview/textbuffer.h"

namespace quenzo::gui {
namespace {

using iterator = TextBuffer::iterator;
using TagList = TextBuffer::TagList;

// Keeps the order tags_at() gives, lowest priority first. Tags without a quenzo tag, set by
// something other than the page's own formatting, are left out; indent_only narrows the list
// further to indent tags.
TagList own_tags_at(const iterator& iter, bool indent_only = false) {
    TagList tags;
    for (auto& tag : tags_at(iter)) {
        std::string_view name = quenzo_tag_of(tag);
        if (name.empty() || (indent_only && !is_indent_tag(name))) continue;
        tags.push_back(tag);
    }
    return tags;
}

}  // namespace

// The dump's questions answered by the buffer and its iterators.
class LiveBufferSource {
public:
    using Pos = iterator;
    using Tag = Glib::RefPtr<Gtk::TextTag>;

    explicit LiveBufferSource(TextBuffer& buffer) : buffer_(buffer) {}

    int offset(const Pos& pos) const { return pos.get_offset(); }
    void forward_char(Pos& pos) const { pos.forward_char(); }
    bool starts_line(const Pos& pos) const { return pos.starts_line(); }
    bool ends_line(const Pos& pos) const { return pos.ends_line(); }
    bool is_end(const Pos& pos) const { return pos.is_end(); }
    int line(const Pos& pos) const { return pos.get_line(); }
    void forward_line(Pos& pos) const { pos.forward_line(); }
    gunichar char_at(const Pos& pos) const { return pos.get_char(); }
    // The slice keeps one placeholder character for each image or object, so characters in the
    // result still line up with buffer offsets. The last argument includes hidden text.
    std::string slice(const Pos& start, const Pos& end) const { return buffer_.get_slice(start, end, true); }

    bool has_pixbuf(Pos pos) const { return bool(pos.get_pixbuf()); }
    const PixbufData* pixbuf_data(Pos pos) const { return get_pixbuf_data(pos.get_pixbuf()); }
    bool has_object(Pos pos) const { return bool(pos.get_child_anchor()); }
    bool object_is_inline(const Pos& pos) const { return object(pos).is_inline(); }
    void dump_object(const Pos& pos, Builder& builder) const { object(pos).dump(builder); }

    TagList own_tags_at(const Pos& pos, bool indent_only) const { return gui::own_tags_at(pos, indent_only); }
    // Steps through the toggles of all tags and stops at the first one where an own tag begins or
    // ends, so foreign tags don't split the dump. The search starts after pos: with a foreign
    // toggle at 4 and an own one at 9, a call from 2 gives 9. If none is left, the result is the
    // buffer's end.
    Pos next_own_toggle(const Pos& pos) const {
        Pos bound = pos;
        while (bound.forward_to_tag_toggle(Tag())) {
            bool own = false;
            for (auto& tag : toggled_tags(bound, true)) own = own || own_tag(tag);
            for (auto& tag : toggled_tags(bound, false)) own = own || own_tag(tag);
            if (own) break;
        }
        return bound;
    }
    // For a tag that covers pos this is the offset where it ends, or the buffer's end if it has no
    // further toggle. A toggle at pos itself is not counted.
    int next_toggle_offset(const Pos& pos, const Tag& tag) const {
        Pos end = pos;
        end.forward_to_tag_toggle(tag);
        return end.get_offset();
    }
    int priority(const Tag& tag) const { return tag->get_priority(); }
    std::string_view kind(const Tag& tag) const { return quenzo_tag_of(tag); }
    // Dereferences own_tag() without a test, so pass own tags only. The result is a reference into
    // the tag and must not outlive it.
    const std::optional<Attributes>& attrib(const Tag& tag) const { return own_tag(tag)->quenzo_attrib; }

    std::optional<std::string> bullet_at(const Pos& pos) const { return buffer_.bullet_at(pos); }
    std::optional<std::string> line_bullet_at(const Pos& pos) const { return buffer_.get_bullet_at_iter(pos); }
    void forward_past_bullet(Pos& pos, const std::string& bullet) const {
        buffer_.skip_bullet(pos, bullet);
    }
    std::optional<Attributes> link_data(const Pos& pos) const { return buffer_.get_link_data(pos); }
    std::optional<Attributes> tag_data(const Pos& pos) const { return buffer_.get_tag_data(pos); }
    // The search begins after from, so an object standing at from itself is not reported.
    std::optional<Pos> find_object_char(const Pos& from, const Pos& limit) const {
        Pos object = from;
        if (object.forward_find_char([](gunichar c) { return c == PIXBUF_CHR; }, limit)) return object;
        return std::nullopt;
    }

private:
    // Throws if there is no anchor at pos or if it is of another class. has_object() accepts any
    // child anchor, so a true answer there does not rule out the second case. The reference stays
    // valid because the buffer keeps the anchor alive while it is in the text.
    InsertedObjectAnchor& object(Pos pos) const {
        auto child = pos.get_child_anchor();
        auto* anchor = dynamic_cast<InsertedObjectAnchor*>(child.operator->());
        if (!anchor) throw TextBufferBug("BUG: unknown child anchor");
        return *anchor;
    }

    // Not owned; the buffer must outlive this object.
    TextBuffer& buffer_;
};

// --- The buffer's dump and readers -----------------------------------------------------------------

std::optional<ParseTree> TextBuffer::get_parsetree() { return get_parsetree(begin(), end()); }

// While a template is showing there is no tree to give, and callers must be ready for nullopt. The
// iterators must stay valid during the dump, so nothing may change the buffer until it returns.
std::optional<ParseTree> TextBuffer::get_parsetree(const iterator& start, const iterator& end) {
    if (showing_template_) return std::nullopt;
    LiveBufferSource source(*this);
    return BasicParseTreeDumper<LiveBufferSource>(source, start, end).dump();
}

// With several link tags at iter, the one of lowest priority wins. Gives a null pointer when there
// is none.
Glib::RefPtr<Gtk::TextTag> TextBuffer::get_link_tag(const iterator& iter) {
    for (auto& tag : tags_at(iter))  // lowest priority first
        if (is_link_tag(tag)) return tag;
    return {};
}

std::optional<std::string> TextBuffer::get_link_text(const iterator& iter) {
    auto tag = get_link_tag(iter);
    if (!tag) return std::nullopt;
    return get_tag_text(iter, tag);
}

// Works on a copy of the tag's attributes, so filling in href does not alter the tag.
std::optional<Attributes> TextBuffer::get_link_data(const iterator& iter) {
    auto tag = get_link_tag(iter);
    if (!tag) return std::nullopt;
    Attributes attrib = own_tag(tag)->quenzo_attrib.value_or(Attributes{});
    // A link without a stored target points to its own text: " Home " with no href gives href
    // "Home".
    if (attrib.get("href").is_null()) attrib.set("href", Value(strip(get_tag_text(iter, tag))));
    return attrib;
}

Glib::RefPtr<Gtk::TextTag> TextBuffer::get_tag(const iterator& iter, std::string_view type) {
    for (auto& tag : tags_at(iter))
        if (quenzo_tag_of(tag) == type) return tag;
    return {};
}

// Finds the stretch of tag around iter, which must lie in it or at one of its edges. Each side
// moves only if iter is not already on that edge: for a tag over 5 to 9, iter at 5, 7 or 9 gives 5
// and 9 each time. Without these tests a call at an edge would run on to a neighbouring stretch.
std::pair<TextBuffer::iterator, TextBuffer::iterator> TextBuffer::get_tag_bounds(
    const iterator& iter, const Glib::RefPtr<Gtk::TextTag>& tag) {
    iterator start = iter, end = iter;
    if (!start.starts_tag(tag)) start.backward_to_tag_toggle(tag);
    if (!end.ends_tag(tag)) end.forward_to_tag_toggle(tag);
    return {start, end};
}

std::string TextBuffer::get_tag_text(const iterator& iter, const Glib::RefPtr<Gtk::TextTag>& tag) {
    auto [start, end] = get_tag_bounds(iter, tag);
    return get_slice(start, end, true);
}

Glib::RefPtr<Gtk::TextTag> TextBuffer::get_tag_tag(const iterator& iter) { return get_tag(iter, "tag"); }

std::optional<Attributes> TextBuffer::get_tag_data(const iterator& iter) {
    auto tag = get_tag_tag(iter);
    if (!tag) return std::nullopt;
    Attributes attrib = own_tag(tag)->quenzo_attrib.value_or(Attributes{});
    attrib.set("name", Value(strip(lstrip(get_tag_text(iter, tag), "@"))));
    return attrib;
}

namespace {
// Anchors and images are both pixbufs in the buffer, and only the type in their data tells them
// apart. A pixbuf without data or of another type gives nullopt.
std::optional<Attributes> pixbuf_attrib(const TextBuffer::iterator& iter, std::string_view type) {
    const PixbufData* data = get_pixbuf_data(iter.get_pixbuf());
    if (!data || data->type != type) return std::nullopt;
    return data->attrib;
}
}  // namespace

std::optional<Attributes> TextBuffer::get_anchor_data(const iterator& iter) { return pixbuf_attrib(iter, "anchor"); }

std::optional<Attributes> TextBuffer::get_image_data(const iterator& iter) { return pixbuf_attrib(iter, "img"); }

Glib::RefPtr<InsertedObjectAnchor> TextBuffer::get_objectanchor(const iterator& iter) {
    // iter is const, so the anchor is looked up through a copy.
    iterator at = iter;
    // Null both when there is no anchor and when it is of another class; unlike
    // LiveBufferSource::object(), this does not throw.
    return Glib::RefPtr<InsertedObjectAnchor>::cast_dynamic(at.get_child_anchor());
}

Glib::RefPtr<InsertedObjectAnchor> TextBuffer::get_objectanchor_at_cursor() {
    return get_objectanchor(get_insert_iter());
}

// Lists the objects in buffer order. The iterators in the result go stale as soon as the buffer's
// text changes.
std::vector<std::pair<TextBuffer::iterator, Glib::RefPtr<InsertedObjectAnchor>>> TextBuffer::list_objectanchors() {
    std::vector<std::pair<iterator, Glib::RefPtr<InsertedObjectAnchor>>> anchors;
    iterator iter = begin();
    auto is_object = [](gunichar c) { return c == PIXBUF_CHR; };
    // forward_find_char() never tests the position it starts from, so the first character is
    // checked by itself. An empty buffer leaves here with an empty list.
    if (iter.get_char() != PIXBUF_CHR && !iter.forward_find_char(is_object)) return anchors;
    do {
        // Images share the placeholder character with objects; they give a null anchor and are
        // passed over.
        if (auto anchor = get_objectanchor(iter)) anchors.emplace_back(iter, anchor);
    } while (iter.forward_find_char(is_object));
    return anchors;
}

}  // namespace quenzo::gui
