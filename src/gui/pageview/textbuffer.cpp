/*
 * Holds a page as a GTK text buffer in which styles, links, tags and indents are text tags, while
 * bullets are ordinary characters or icons at the line start. New content gets its formatting from
 * editmode_, the tags in force at the cursor: cursor moves recompute it through update_editmode(),
 * and the insert handlers apply it to what was inserted. Line-based formatting covers a line
 * together with its break, so set_indent_tags() and do_lines_merged() work up to the start of the
 * next line. Between begin_insert_tree() and end_insert_tree() the special rules for typed text
 * are off.
 */
#include "gui/pageview/textbuffer.h"

#include <pango/pango.h>

#include <algorithm>
#include <unordered_set>

#include "base/log.h"
#include "base/strings.h"
#include "gui/pageview/internalcontents.h"
#include "gui/pageview/undostack.h"
#include "parse/links.h"

namespace quenzo::gui {
namespace {

Logger textbuffer_log("quenzo.gui.pageview");

// The order is the order of priority, because GTK puts each tag added to the table on top: a later
// name wins over an earlier one. "sup" and "pre" must stay neighbours in this order, since links
// are placed just above the first and tags just below the second.
constexpr std::string_view STYLE_NAMES[] = {"h1",   "h2",     "h3",  "h4",  "h5",  "h6",  "emphasis",
                                            "strong", "mark", "strike", "sub", "sup", "pre", "code"};

// Lowest priority first, so the last tag in a list is the one that wins on screen. A fixed order
// also lets set_editmode() compare two lists directly.
void sort_by_priority(TextBuffer::TagList& tags) {
    std::stable_sort(tags.begin(), tags.end(),
                     [](const auto& a, const auto& b) { return a->get_priority() < b->get_priority(); });
}

bool has(const TextBuffer::TagList& tags, const Glib::RefPtr<Gtk::TextTag>& tag) {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// The end of the word that starts at a position: up to white space, an
// object character or the line end.
TextBuffer::iterator word_end(TextBuffer::iterator iter) {
    while (!iter.ends_line()) {
        gunichar c = iter.get_char();
        if (c == PIXBUF_CHR || g_unichar_isspace(c)) break;
        iter.forward_char();
    }
    return iter;
}

// Reduces a bullet to the style its indent tag is made for, so that all numbers of a numbered list
// share one style. The style names themselves are accepted too and come back unchanged. No bullet
// means a plain indented block, and other text throws.
std::string list_style(const std::optional<std::string>& bullet) {
    if (!bullet) return std::string(INDENT_BLOCK_STYLE);
    if (*bullet == "*") return std::string(BULLET_LIST_STYLE);
    if (is_checkbox(*bullet) || *bullet == BULLET_LIST_STYLE || *bullet == NUMBERED_LIST_STYLE) return *bullet;
    if (is_numbered_bullet(*bullet)) return std::string(NUMBERED_LIST_STYLE);
    throw TextBufferBug("BUG: Unknown bullet type");
}

}  // namespace

std::vector<Glib::RefPtr<Gtk::TextTag>> tags_at(const Gtk::TextBuffer::iterator& iter) {
    Gtk::TextBuffer::iterator at = iter;
    return at.get_tags();
}

std::vector<Glib::RefPtr<Gtk::TextTag>> toggled_tags(const Gtk::TextBuffer::iterator& iter, bool on) {
    Gtk::TextBuffer::iterator at = iter;
    return at.get_toggled_tags(on);
}

// --- Construction ----------------------------------------------------------------------------

TextBuffer::TextBuffer(Notebook* notebook, Page* page) : notebook_(notebook), page_(page) {
    // The find text tags come first, so that every style wins over them.
    find_match_tag_ = create_tag("find-match");
    apply_tag_style(*find_match_tag_.operator->(), "find-match");
    find_highlight_tag_ = create_tag("find-highlight");
    apply_tag_style(*find_highlight_tag_.operator->(), "find-highlight");

    for (std::string_view style : STYLE_NAMES) {
        std::optional<Attributes> attrib;
        std::string element(style);
        // The six heading styles share the element "h" and differ in the level, which is read from
        // the digit: "h3" gives level 3.
        if (style.size() == 2 && style[0] == 'h') {
            element = "h";
            attrib = Attributes{{"level", static_cast<int>(style[1] - '0')}};
        }
        auto tag = OwnTextTag::create("style-" + std::string(style), element, attrib);
        apply_tag_style(*tag.operator->(), style);
        get_tag_table()->add(tag);
        // Kept as the reference points for placing links and tags. Their priorities shift as other
        // tags come and go, so they are read afresh for each placement.
        if (style == "sup") sup_tag_ = tag;
        if (style == "pre") pre_tag_ = tag;
    }
    register_serialize_formats();
    signal_modified_changed().connect([this] {
        if (modified_changed_handler_) modified_changed_handler_();
    });    connect_delete_handlers();
    // Before any content, so that the objects of the page are known.
    object_edits_ = std::make_unique<ObjectEdits>(*this);
}

TextBuffer::~TextBuffer() = default;

Glib::RefPtr<TextBuffer> TextBuffer::create(Notebook* notebook, Page* page, const ParseTree* tree) {
    Glib::RefPtr<TextBuffer> buffer(new TextBuffer(notebook, page));
    if (tree) {
        buffer->set_parsetree(*tree);
        // Loading the tree counts as a change to GTK. Without this a page just opened would look
        // edited.
        buffer->set_modified(false);
    }
    // Last, so that loading the page is never undoable.
    buffer->undostack_ = std::make_unique<UndoStackManager>(*buffer.operator->());
    return buffer;
}

// The function returned keeps plain pointers to the notebook and the page, so both must outlive
// it.
TextBufferConstructor TextBuffer::constructor(Notebook& notebook, Page& page) {
    return [notebook = &notebook, page = &page](const ParseTree* tree) -> PageTextBufferPtr {
        Glib::RefPtr<TextBuffer> buffer = create(notebook, page, tree);
        // The page's pointer holds one toolkit reference of the buffer.
        return PageTextBufferPtr(buffer.operator->(), [keep = buffer](PageTextBuffer*) {});
    };
}

Glib::RefPtr<TextBuffer> TextBuffer::of(const PageTextBufferPtr& buffer) {
    auto* textbuffer = dynamic_cast<TextBuffer*>(buffer.get());
    if (!textbuffer) return {};
    // The RefPtr constructor takes over a reference without adding one. Without this call,
    // dropping the result would release the reference that the page's pointer holds.
    textbuffer->reference();
    return Glib::RefPtr<TextBuffer>(textbuffer);
}

void TextBuffer::set_modified_changed_handler(std::function<void()> handler) {
    modified_changed_handler_ = std::move(handler);
}

bool TextBuffer::hascontent() const {
    // Template text shown in a new page does not count as content, however long it is.
    if (showing_template_) return false;
    return const_cast<TextBuffer*>(this)->get_char_count() > 0;
}

void TextBuffer::clear() {
    erase(begin(), end());
    // The next insert applies editmode_, so what is left in it would carry the formatting of the
    // erased text into the empty buffer.
    editmode_.clear();
    drop_deleted_editmode_mark();
}

// --- Text tags ----------------------------------------------------------------------------------

Glib::RefPtr<OwnTextTag> TextBuffer::get_style_tag(std::string_view style) const {
    // A name that has no style tag gives null. do_lines_merged() dereferences the result
    // unchecked, which holds because it asks only for STYLE_NAMES, all added in the constructor.
    auto tag = const_cast<TextBuffer*>(this)->get_tag_table()->lookup("style-" + std::string(style));
    return Glib::RefPtr<OwnTextTag>::cast_dynamic(tag);
}

// One tag serves all lines of the same level, list style and direction. Every indent tag must be
// entered in indent_tags_, because set_indent_tags() and do_lines_merged() clear a line's indent
// by going through that map.
Glib::RefPtr<OwnTextTag> TextBuffer::get_indent_tag(int level, const std::optional<std::string>& bullet,
                                                     const std::string& dir) {
    std::string style = list_style(bullet);
    auto key = std::make_tuple(level, bullet ? style : std::string(), dir);
    if (auto found = indent_tags_.find(key); found != indent_tags_.end()) return found->second;
    std::string name = format("indent-%s-%i", dir, level);
    if (bullet) name += "-" + style;

    Attributes attrib{{"indent", level}};
    if (bullet) attrib.set("style", Value(style));
    auto tag = OwnTextTag::create(name, bullet ? "li" : "div", attrib);
    // Level 0 still has a margin of 12 pixels, and level 2 has 12 plus twice pixels_indent(). The
    // margin is on the right for right-to-left lines.
    int margin = 12 + pixels_indent() * level;
    if (dir == "RTL")
        tag->property_right_margin() = margin;
    else
        tag->property_left_margin() = margin;
    // The bullet hangs before the text margin.
    if (bullet) tag->property_indent() = -12;
    apply_tag_style(*tag.operator->(), style);
    get_tag_table()->add(tag);
    // At the bottom of the table, so that styles, links and tags on the same text win over the
    // look of the indent.
    tag->set_priority(0);
    indent_tags_.emplace(std::move(key), tag);
    return tag;
}

// Each call makes a tag of its own, even for a target used before, because the tag carries the
// attributes of this one link. It also keeps two links side by side apart.
Glib::RefPtr<OwnTextTag> TextBuffer::create_link_tag(const std::string& text, const std::optional<std::string>& href,
                                                      const Attributes& attrib) {
    std::string target = href.value_or("");
    std::string style = link_type(target) == "page" ? std::string(PAGE_LINK) : "link";
    Attributes copy = attrib;
    // A link shown as its own target keeps no href of its own.
    if (!href || *href == text || strip(*href).empty())
        copy.set("href", Value());
    else
        copy.set("href", Value(*href));
    auto tag = OwnTextTag::create("", "link", copy);
    apply_tag_style(*tag.operator->(), style);
    get_tag_table()->add(tag);
    // Outside a batch the link moves to just above "sup". With "sup" at 13, "pre" at 14 and "code"
    // at 15, the new link arrives at 16 and is set to 14, which pushes "pre" to 15 and "code" to
    // 16. In a batch that shifting is put off until end_tag_batch().
    if (batched_tags_)
        batched_tags_->push_back(tag);
    else
        tag->set_priority(sup_tag_->get_priority() + 1);
    return tag;
}

Glib::RefPtr<OwnTextTag> TextBuffer::create_tag_tag(const std::string&, const Attributes& attrib) {
    Attributes copy = attrib;
    copy.set("name", Value());
    auto tag = OwnTextTag::create("", "tag", copy);
    apply_tag_style(*tag.operator->(), "tag");
    get_tag_table()->add(tag);
    // Taking the priority of "pre" pushes "pre" up by one, so the new tag ends directly below it.
    if (batched_tags_)
        batched_tags_->push_back(tag);
    else
        tag->set_priority(pre_tag_->get_priority());
    return tag;
}

// Places the tags collected during a batch with as few priority changes as it can, since each
// change makes GTK renumber the tags in between. For 100 new links, no new tags and only "pre" and
// "code" above "sup", the count is 0 + 0 + 2, less than 100, so two tags move instead of a
// hundred.
void TextBuffer::end_tag_batch() {
    if (!batched_tags_) return;
    // The batch is closed before any placing, so a tag made from here on is placed directly again.
    TagList made = std::move(*batched_tags_);
    batched_tags_.reset();
    if (made.empty()) return;
    // The new text tags sit on top, in the order made. Placed one by one
    // as outside a batch, each link goes just above "sup" and each tag just
    // below "pre". When fewer text tags belong above the new links than
    // there are new ones, the same order comes cheaper the other way
    // round: the new links stay, and the older text tags above "sup" move
    // to the top in their order, the new tags among them before "pre".
    std::unordered_set<const Gtk::TextTag*> is_new;
    TagList new_tags;
    for (const auto& tag : made) {
        is_new.insert(tag.operator->());
        if (!is_link_tag(tag)) new_tags.push_back(tag);
    }
    // Both are read before anything moves, as the sorting into groups below compares with these
    // values. "pre" itself falls into from_pre.
    const int sup = sup_tag_->get_priority(), pre = pre_tag_->get_priority();
    TagList between, from_pre;
    get_tag_table()->foreach([&](const Glib::RefPtr<Gtk::TextTag>& tag) {
        if (is_new.contains(tag.operator->())) return;
        const int priority = tag->get_priority();
        if (priority >= pre)
            from_pre.push_back(tag);
        else if (priority > sup)
            between.push_back(tag);
    });
    if (between.size() + new_tags.size() + from_pre.size() < made.size()) {
        sort_by_priority(between);
        sort_by_priority(from_pre);
        // Each tag set to the top pushes the one before it down by one, so the tags moved end up
        // in the order of this loop.
        const int top = get_tag_table()->get_size() - 1;
        for (const TagList* tags : {&between, &new_tags, &from_pre})
            for (const auto& tag : *tags) tag->set_priority(top);
    } else {
        for (const auto& tag : made)
            tag->set_priority(is_link_tag(tag) ? sup_tag_->get_priority() + 1 : pre_tag_->get_priority());
    }
}

// --- Edit mode ------------------------------------------------------------------------------------

void TextBuffer::emit_textstyle_changed() { textstyle_changed_.emit(get_format_tags_by_name()); }

void TextBuffer::set_editmode(TagList tags) {
    // Cursor moves mostly lead to the same tags again, and returning here spares the listeners a
    // signal. The comparison includes the order, which is why the lists are sorted by priority
    // before they arrive.
    if (tags == editmode_) return;
    editmode_ = std::move(tags);
    emit_textstyle_changed();
}

// Drops the tags the predicate refuses. As it goes through set_editmode(), listeners hear of it
// only if a tag was dropped.
void TextBuffer::filter_editmode(const std::function<bool(const Glib::RefPtr<Gtk::TextTag>&)>& predicate) {
    TagList tags;
    for (const auto& tag : editmode_)
        if (predicate(tag)) tags.push_back(tag);
    set_editmode(std::move(tags));
}

// With a selection, the tags of its first character count. Without one, the rules of
// iter_get_quenzo_tags() for the cursor position apply.
void TextBuffer::update_editmode() {
    iterator start, end;
    TagList tags;
    if (get_selection_bounds(start, end)) {
        for (auto& tag : tags_at(start))
            if (own_tag(tag)) tags.push_back(tag);
        sort_by_priority(tags);
    } else {
        tags = iter_get_quenzo_tags(get_insert_iter());
    }
    set_editmode(std::move(tags));
}

std::vector<std::string> TextBuffer::get_format_tags_by_name() const {
    std::vector<std::string> names;
    for (const auto& tag : editmode_) {
        if (!is_format_tag(quenzo_tag_of(tag))) continue;
        std::string name = tag->property_name().get_value();
        // Style tags are named with a prefix that callers do not know: "style-strong" is reported
        // as "strong".
        names.push_back(name.starts_with("style-") ? name.substr(6) : name);
    }
    return names;
}

// At a line start the character before is the break of the line above, so the result then includes
// that line's heading or indent. iter_get_quenzo_tags() puts this right. At the start of the
// buffer there is no such character and the list is empty.
TextBuffer::TagList TextBuffer::iter_get_quenzo_tags_incl_line_based(const iterator& iter) const {
    TagList tags;
    if (iter.is_start()) return tags;
    iterator before = iter;
    before.backward_char();
    // The text tags of the character before: those that go on over the
    // position and those that end there.
    for (auto& tag : tags_at(before))
        if (own_tag(tag)) tags.push_back(tag);
    sort_by_priority(tags);
    return tags;
}

// The tags that text typed at this position should take. At the start of a plain line below a
// heading, the heading tag comes in with the break above and is dropped again; at the start of a
// heading below plain text, its tag begins here and is added.
TextBuffer::TagList TextBuffer::iter_get_quenzo_tags(const iterator& iter) const {
    TagList tags = iter_get_quenzo_tags_incl_line_based(iter);
    if (iter.starts_line()) {
        // A line's own line formatting replaces that of the line above.
        std::erase_if(tags, [&](const auto& tag) {
            return is_line_based_tag(quenzo_tag_of(tag)) && !iter.has_tag(tag);
        });
        for (auto& tag : toggled_tags(iter, true))
            if (is_line_based_tag(quenzo_tag_of(tag)) && !has(tags, tag)) tags.push_back(tag);
        sort_by_priority(tags);
    }
    return tags;
}

// --- Lines ------------------------------------------------------------------------------------

TextBuffer::iterator TextBuffer::get_iter_at_line(int line) {
    if (line < 0) throw LineNumberError(format("Negative line number: %i", line));
    iterator iter = Gtk::TextBuffer::get_iter_at_line(line);
    if (iter.get_line() != line) throw LineNumberError(format("Line number beyond the end of the buffer: %i", line));
    return iter;
}

// The end is the start of the next line, so the range includes the line break. Line formatting
// applied to it covers the break too.
std::pair<TextBuffer::iterator, TextBuffer::iterator> TextBuffer::get_line_bounds(int line) {
    iterator start = get_iter_at_line(line);
    iterator end = start;
    end.forward_line();  // the buffer end on the last line
    return {start, end};
}

bool TextBuffer::get_line_is_empty(int line) {
    auto [start, end] = get_line_bounds(line);
    // A slice, unlike get_text(), keeps a placeholder character for images and objects, so a line
    // that holds only an image is not empty.
    return strip(std::string(get_slice(start, end, true))).empty();
}

TextBuffer::TmpCursor::TmpCursor(TextBuffer& buffer, const std::optional<iterator>& iter, bool right_gravity)
    : buffer_(buffer) {
    // The mark remembers the old cursor position through edits made meanwhile. With right gravity
    // it moves behind text inserted exactly there; with left gravity it stays in front.
    mark_ = buffer_.create_mark(buffer_.get_insert_iter(), !right_gravity);
    if (iter) buffer_.place_cursor(*iter);
}

// Placing the cursor back also recomputes editmode_ through on_mark_set(). The buffer must still
// exist at this point.
TextBuffer::TmpCursor::~TmpCursor() {
    buffer_.place_cursor(buffer_.get_iter_at_mark(mark_));
    buffer_.delete_mark(mark_);
}

// Null when the cursor is already at the position: it then moves on with what is inserted, as in
// typing. Otherwise the cursor goes there for the lifetime of the object returned.
std::unique_ptr<TextBuffer::TmpCursor> TextBuffer::tmp_cursor_unless_there(const iterator& iter) {
    if (iter == get_insert_iter()) return nullptr;
    return std::make_unique<TmpCursor>(*this, iter);
}

TextBuffer::iterator TextBuffer::insert_pixbuf(const iterator& iter, const Glib::RefPtr<Gdk::Pixbuf>& pixbuf) {
    // The insert handler tags the image from editmode_, which describes the cursor position. The
    // cursor therefore has to be at the target first, and returns when this object goes.
    auto cursor = tmp_cursor_unless_there(iter);
    return Gtk::TextBuffer::insert_pixbuf(get_insert_iter(), pixbuf);
}

TextBuffer::iterator TextBuffer::insert_child_anchor(const iterator& iter, const Glib::RefPtr<ChildAnchor>& anchor) {
    auto cursor = tmp_cursor_unless_there(iter);
    return Gtk::TextBuffer::insert_child_anchor(get_insert_iter(), anchor);
}

// --- Bullets and indents -----------------------------------------------------------------------

std::optional<std::string> TextBuffer::bullet_at(const iterator& iter) {
    // Checkboxes are icons and are recognised by their stock name; an image of another kind is no
    // bullet. Other bullets are read from the text: for "3. milk" only the word "3." is tested.
    // The position is not checked to be a line start here, which get_bullet_at_iter() does.
    if (auto pixbuf = iter.get_pixbuf()) {
        const PixbufData* data = get_pixbuf_data(pixbuf);
        if (!data || data->type != ICON) return std::nullopt;
        auto it = BULLETS_FROM_STOCK().find(attrib_text(data->attrib, "stock"));
        if (it == BULLETS_FROM_STOCK().end()) return std::nullopt;
        return it->second;
    }
    std::string word = get_slice(iter, word_end(iter), true);
    if (word.starts_with("\u2022")) return std::string("*");
    if (is_numbered_bullet(word)) return word;
    return std::nullopt;
}

std::optional<std::string> TextBuffer::get_bullet_at_iter(const iterator& iter) {
    if (!iter.starts_line()) return std::nullopt;
    return bullet_at(iter);
}

std::optional<std::string> TextBuffer::get_bullet(int line) { return bullet_at(get_iter_at_line(line)); }

bool TextBuffer::iter_forward_past_bullet(iterator& iter) {
    auto bullet = get_bullet_at_iter(iter);
    if (!bullet) return false;
    skip_bullet(iter, *bullet);
    return true;
}

// Moves to the first character of the item's text. A bullet sign or checkbox is a single
// character, while a number can be longer and is passed as a word; the spaces after it follow. In
// "12. milk" the position ends before the "m".
void TextBuffer::skip_bullet(iterator& iter, const std::string& bullet) {
    if (bullet == "*" || is_checkbox(bullet))
        iter.forward_char();
    else
        iter = word_end(iter);
    while (!iter.is_end() && iter.get_char() == ' ') iter.forward_char();
}

void TextBuffer::insert_bullet_at_cursor(const std::string& bullet) {
    // Elsewhere in a line the bullet would not be recognised again, as it is looked for only at
    // the line start. Only the bullet goes in, without a space after it.
    if (!get_insert_iter().starts_line()) throw TextBufferBug("BUG: bullet not at line start");
    drop_deleted_editmode_mark();
    if (bullet == "*") {
        insert_at_cursor("\u2022");
    } else if (is_checkbox(bullet)) {
        insert_pixbuf(get_insert_iter(), checkbox_pixbuf(bullet));
    } else if (is_numbered_bullet(bullet)) {
        insert_at_cursor(bullet);
    } else {
        throw TextBufferBug(format("Bullet: >>%s<<", bullet));
    }
}

int TextBuffer::get_indent(int line) {
    iterator start = get_iter_at_line(line);
    std::vector<Glib::RefPtr<Gtk::TextTag>> indents;
    for (auto& tag : tags_at(start))
        if (is_indent_tag(quenzo_tag_of(tag))) indents.push_back(tag);
    if (indents.empty()) return 0;
    // A line should carry a single indent tag. Should there be more, the first one decides and the
    // work goes on.
    if (indents.size() > 1) textbuffer_log.warning("BUG: overlapping indent tags");
    return static_cast<int>(attrib_int(*own_tag(indents.front())->quenzo_attrib, "indent", 0));
}

bool TextBuffer::set_indent_tags(int line, int level, const std::optional<std::string>& bullet,
                             const std::optional<std::string>& dir) {
    auto [start, end] = get_line_bounds(line);
    // All indent tags go first, since tags of two levels on one line would overlap. This also
    // happens for a heading, which then gets no new one; the result is false if it was asked for a
    // level above 0.
    for (auto& [key, tag] : indent_tags_) remove_tag(tag, start, end);
    for (auto& tag : tags_at(start))
        if (quenzo_tag_of(tag) == "h") return level == 0;  // headings are never indented
    // A list item at level 0 needs a tag as well, for its list style. Only a plain line at level 0
    // goes without.
    if (level > 0 || bullet) {
        std::string direction = dir ? *dir : find_base_dir(line);
        apply_tag(get_indent_tag(level, bullet, direction), start, end);
    }
    // The cursor may be on this line, and editmode_ would then give typed text the indent the line
    // had before.
    update_editmode();
    return true;
}

// A line without letters takes the direction of the nearest line above that has some: a line of
// digits under a Hebrew line is right-to-left. A blank line ends the search with left-to-right, as
// does the top of the buffer.
std::string TextBuffer::find_base_dir(int line) {
    while (line >= 0) {
        auto [start, end] = get_line_bounds(line);
        std::string text = get_slice(start, end, true);
        if (strip(text).empty()) return "LTR";
        // Deprecated for the paragraph direction of a layout, but a line of
        // the buffer is no layout: the first strong character is the rule.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        PangoDirection dir = pango_find_base_dir(text.c_str(), static_cast<int>(text.size()));
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (dir == PANGO_DIRECTION_LTR) return "LTR";
        if (dir == PANGO_DIRECTION_RTL) return "RTL";
        --line;  // no strong character: as the line above
    }
    return "LTR";
}

// Repairs the formatting after a deletion has joined two lines at this position: the rest of the
// line takes on the line formatting of the text before it. At a line start nothing was joined.
void TextBuffer::do_lines_merged(const iterator& iter) {
    if (iter.starts_line()) return;
    // Only tags change below, not text, so the offset keeps naming the same place, and each step
    // takes a fresh iterator from it.
    int offset = iter.get_offset();
    auto at = [&] { return get_iter_at_offset(offset); };
    auto line_end = [&] {
        iterator end = at();
        end.forward_line();
        return end;
    };
    // The part from the lower line loses its own line formatting.
    TagList line_based;
    for (auto& [key, tag] : indent_tags_) line_based.push_back(tag);
    for (std::string_view style : STYLE_NAMES)
        if (auto tag = get_style_tag(style); is_line_based_tag(tag->quenzo_tag)) line_based.push_back(tag);
    for (auto& tag : line_based) remove_tag(tag, at(), line_end());

    // The position is inside a line, so these are the tags of the character before the join, which
    // belong to the upper line.
    for (auto& tag : iter_get_quenzo_tags(at())) {
        std::string_view name = quenzo_tag_of(tag);
        if (is_line_based_tag(name)) {
            // Preformatted text carries no other formatting, so the tags found at the join are
            // taken off the rest of the line before "pre" is applied.
            if (name == "pre") {
                for (auto& other : tags_at(at()))
                    if (own_tag(other)) remove_tag(other, at(), line_end());
            }
            apply_tag(tag, at(), line_end());
        } else if (name == "link") {
            // Two pieces of one link that meet again become one link.
            const Value& href = tag_attrib(tag, "href");
            for (auto& other : tags_at(at())) {
                if (other == tag || !is_link_tag(other) || tag_attrib(other, "href") != href) continue;
                iterator end = at();
                // The other tag is replaced only as far as its piece reaches, so text behind the
                // link stays outside it.
                end.forward_to_tag_toggle(other);
                remove_tag(other, at(), end);
                apply_tag(tag, at(), end);
            }
        }
    }
    update_editmode();
}

// --- Handlers -----------------------------------------------------------------------------

bool TextBuffer::end_or_protect_tag(const iterator& pos) {
    // Decides whether a space or line break may be inserted. False makes on_insert() drop the
    // character, as it would split a tag in two. At the end of the tag it is allowed, and the tag
    // leaves editmode_ so that what follows stays outside.
    auto it = std::find_if(editmode_.begin(), editmode_.end(), [](const auto& t) { return quenzo_tag_of(t) == "tag"; });
    if (it == editmode_.end()) return true;
    if (!pos.ends_tag(*it)) return false;  // inside a tag: it stays one word
    std::erase_if(editmode_, [](const auto& t) { return quenzo_tag_of(t) == "tag"; });
    return true;
}

void TextBuffer::on_insert(const iterator& given, const Glib::ustring& text, int bytes) {
    // GTK inserts where this position points, and moves it to the end of
    // the inserted text.
    iterator& pos = const_cast<iterator&>(given);
    // In this mode the text goes in without editmode_ and without the typing rules.
    if (untagged_inserts_) {
        Gtk::TextBuffer::on_insert(pos, text, bytes);
        return;
    }
    take_deleted_editmode(pos);
    if (!insert_tree_in_progress_) {
        iterator past = pos;
        // Text that ends in a line break stays in front of the bullet, where it makes lines of its
        // own above the item.
        if (pos.starts_line() && !text.empty() && text[text.size() - 1] != '\n' && iter_forward_past_bullet(past)) {
            // Text typed at the very start of a list item goes behind its
            // bullet.
            pos = past;
            // Moving the cursor also recomputes editmode_ for the place behind the bullet, which
            // is what the text is tagged with below.
            place_cursor(pos);
        }
        if (text == "\n") {
            // A new line keeps only the line formatting.
            std::erase_if(editmode_, [](const auto& tag) { return !is_line_based_tag(quenzo_tag_of(tag)); });
            textstyle_changed_.emit(std::nullopt);
            if (!end_or_protect_tag(pos)) return;
        } else if (text.size() == 1 && text[0] < 0x80 &&
                   CHARS_END_OF_WORD.find(static_cast<char>(text[0])) != std::string_view::npos) {
            // A space typed after a link does not extend it.
            for (const auto& tag : editmode_)
                if (is_link_tag(tag) && pos.ends_tag(tag)) {
                    std::erase_if(editmode_, [](const auto& t) { return is_link_tag(t); });
                    break;
                }
            if (!end_or_protect_tag(pos)) return;
        }
    }
    Gtk::TextBuffer::on_insert(pos, text, bytes);
    iterator start = pos;
    // Counts characters, as iterators do, and not bytes: "é" is one character but two bytes, so
    // the byte count would reach too far back.
    start.backward_chars(static_cast<int>(text.size()));
    // GTK extends a tag over text inserted inside its range. Clearing the new text first makes
    // editmode_ alone decide, so a style switched off in the middle of bold text takes effect.
    remove_all_tags(start, pos);
    for (auto& tag : editmode_) apply_tag(tag, start, pos);

    if (!insert_tree_in_progress_ && text == "\n") {
        bool heading = std::any_of(editmode_.begin(), editmode_.end(), [](const auto& t) { return quenzo_tag_of(t) == "h"; });
        bool line_based =
            std::any_of(editmode_.begin(), editmode_.end(), [](const auto& t) { return is_line_based_tag(quenzo_tag_of(t)); });
        // Removes only tags present at the first character of the range. For Enter at a line start
        // the range is just the new break: the line left above becomes plain, while editmode_
        // keeps the formatting for the line the cursor is on.
        auto remove_matching = [&](const iterator& from, const iterator& to, bool (*pred)(std::string_view)) {
            for (auto& tag : tags_at(from))
                if (pred(quenzo_tag_of(tag))) remove_tag(tag, from, to);
        };
        if (heading && pos.ends_line()) {
            // Enter at the end of a heading starts a plain line.
            iterator next = pos;
            // The heading's own break now stands behind the cursor and still carries the heading
            // tag, so the range up to the next line is cleared. On the last line there is no such
            // break and the range is empty. Enter in the middle of a heading does not come here,
            // and both halves stay headings.
            next.forward_line();  // the buffer end on the last line
            if (next != pos) remove_matching(pos, next, [](std::string_view t) { return t == "h"; });
            std::erase_if(editmode_, [](const auto& t) { return quenzo_tag_of(t) == "h"; });
        } else if (line_based && start.starts_line()) {
            // Enter on an empty line leaves it without line formatting.
            remove_matching(start, pos, is_line_based_tag);
        }
    }
}

void TextBuffer::retag_object(const iterator& pos, bool all_editmode) {
    // After the default handler the position is behind the object, which is a single character.
    // Tags inherited from the surroundings are cleared before those of editmode_ go on.
    iterator start = pos;
    start.backward_char();
    remove_all_tags(start, pos);
    for (auto& tag : editmode_)
        if (all_editmode || is_indent_tag(quenzo_tag_of(tag))) apply_tag(tag, start, pos);
}

void TextBuffer::on_insert_pixbuf(const iterator& pos, const Glib::RefPtr<Gdk::Pixbuf>& pixbuf) {
    Gtk::TextBuffer::on_insert_pixbuf(pos, pixbuf);
    if (untagged_inserts_) return;
    const PixbufData* data = get_pixbuf_data(pixbuf);
    // An anchor takes the formatting around it; images and checkboxes only
    // the indent.
    retag_object(pos, data && data->type == "anchor");
}

void TextBuffer::on_insert_child_anchor(const iterator& pos, const Glib::RefPtr<ChildAnchor>& anchor) {
    Gtk::TextBuffer::on_insert_child_anchor(pos, anchor);
    if (!untagged_inserts_) retag_object(pos, false);
}

void TextBuffer::on_mark_set(const iterator& location, const Glib::RefPtr<Mark>& mark) {
    Gtk::TextBuffer::on_mark_set(location, mark);
    // Other marks, such as that of TmpCursor, say nothing about the cursor. Typing moves the
    // cursor without this signal, so a style switched on for the next text lasts while typing goes
    // on.
    if (mark == get_insert() || mark == get_selection_bound()) update_editmode();
}

void TextBuffer::begin_insert_tree(bool interactive) {
    // Set before the signal, so that listeners that insert text already do so without the typing
    // rules. It is a plain flag and does not nest: the first end_insert_tree() clears it.
    insert_tree_in_progress_ = true;
    begin_insert_tree_.emit(interactive);
}

void TextBuffer::end_insert_tree() {
    insert_tree_in_progress_ = false;
    emit_textstyle_changed();
    end_insert_tree_.emit();
}

}  // namespace quenzo::gui
