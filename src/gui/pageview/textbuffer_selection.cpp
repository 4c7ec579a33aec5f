// Selections, the buffer's simple words, and copy, cut and paste through a
// clipboard manager: a copy hands over the dumped range, a paste inserts the
// tree at a mark that survives the deletion of the selection.

#include "gui/clipboard.h"
#include "gui/pageview/textbuffer.h"
#include "base/strings.h"
#include "notebook/notebook.h"

namespace quenzo::gui {
namespace {

// The mark holds the paste position by name while the selection is deleted. A paste that ends
// early leaves it in the buffer, and the next paste moves it there instead of creating a second
// one.
constexpr const char* PASTE_MARK = "quenzo-paste-position";

// Punctuation does not break a word here, so "foo-bar," counts as one. Embedded objects do, as
// their object character stands in the text.
bool word_breaks_at(gunichar c) { return c == PIXBUF_CHR || g_unichar_isspace(c); }

}  // namespace

// --- Selection ----------------------------------------------------------------------------------

bool TextBuffer::select_line(std::optional<int> line) {
    int number = line ? *line : get_insert_iter().get_line();
    return select_lines(number, number);
}

bool TextBuffer::select_lines(int first, int last) {
    iterator start = get_iter_at_line(first);
    iterator end = get_iter_at_line(last);
    // There is no next line to move to from the last line, so the range ends where the buffer
    // does.
    if (!end.forward_line()) end = Gtk::TextBuffer::end();
    if (start.compare(end) == 0) return false;
    select_range(start, end);
    return true;
}

// Widens a selection to the full lines it touches, or takes the cursor's line when there is none.
// False also means that both ends already stand at line starts and nothing had to change.
bool TextBuffer::select_lines_for_selection() {
    iterator start, end;
    if (!get_selection_bounds(start, end)) return select_line();
    if (start.starts_line() && end.starts_line()) return false;
    return select_lines(start.get_line(), end.get_line());
}

// Uses the toolkit's language-aware word boundaries, not the white space rule of
// iter_backward_word_start and iter_forward_word_end.
bool TextBuffer::select_word() {
    iterator iter = get_insert_iter();
    if (!iter.inside_word()) return false;
    iterator start = iter, end = iter;
    // From a word's first character, a step back would land on the word before, hence the test.
    if (!start.starts_word()) start.backward_word_start();
    if (!end.ends_word()) end.forward_word_end();
    select_range(start, end);
    return true;
}

// Shrinks the selection and returns true only if it really changed. A selection of nothing but
// white space stays as it is.
bool TextBuffer::strip_selection() {
    iterator start, end;
    if (!get_selection_bounds(start, end)) return false;
    iterator first = start, last = end;
    while (first.compare(end) < 0 && g_unichar_isspace(first.get_char())) first.forward_char();
    if (first.compare(end) == 0) return false;  // all white space
    // `before` runs one character ahead of `last`, which follows only over white space. With " ab
    // " selected from 0 to 4, `first` stops at 1 and `last` at 3. The walk needs no check against
    // the start, because a character that is not white space is known to lie in the range.
    iterator before = last;
    while (before.backward_char() && g_unichar_isspace(before.get_char())) last = before;
    if (first.compare(start) == 0 && last.compare(end) == 0) return false;
    select_range(first, last);
    return true;
}

std::optional<Attributes> TextBuffer::select_link() {
    iterator iter = get_insert_iter();
    auto tag = get_link_tag(iter);
    if (!tag) return std::nullopt;
    auto [start, end] = get_tag_bounds(iter, tag);
    select_range(start, end);
    return get_link_data(get_iter_at_offset(start.get_offset()));
}

// Answers only when the selection covers exactly one link's range; a part of a link, or a link
// with text around it, gives nothing.
std::optional<Attributes> TextBuffer::get_has_link_selection() {
    iterator start, end;
    if (!get_selection_bounds(start, end)) return std::nullopt;
    auto tag = get_link_tag(start);
    if (!tag) return std::nullopt;
    auto [first, last] = get_tag_bounds(start, tag);
    if (first.compare(start) != 0 || last.compare(end) != 0) return std::nullopt;
    return get_link_data(start);
}

void TextBuffer::remove_link(const iterator& start, const iterator& end) {
    smart_remove_tags([](const auto& tag) { return is_link_tag(tag); }, start, end);
    update_editmode();
}

// Both borders count as inside, so a position right behind the last selected character is
// accepted.
bool TextBuffer::iter_in_selection(const iterator& iter) {
    iterator start, end;
    if (!get_selection_bounds(start, end)) return false;
    return start.compare(iter) <= 0 && iter.compare(end) <= 0;
}

// Placing the cursor moves the selection bound along with it, which empties the selection without
// touching the text.
void TextBuffer::unset_selection() { place_cursor(get_insert_iter()); }

// --- Words ------------------------------------------------------------------------------------

bool TextBuffer::iter_backward_word_start(iterator& iter) {
    // False leaves `iter` unmoved: it is at a line start, or right behind white space or an
    // object. In "foo bar", offset 6 moves back to 4.
    if (iter.starts_line()) return false;
    iterator before = iter;
    before.backward_char();
    if (word_breaks_at(before.get_char())) return false;
    while (!iter.starts_line()) {
        before = iter;
        before.backward_char();
        if (word_breaks_at(before.get_char())) break;
        iter = before;
    }
    return true;
}

bool TextBuffer::iter_forward_word_end(iterator& iter) {
    // The counterpart looks at the character after the position, not the one before it. In "foo
    // bar", offset 4 moves on to 7, while offset 3, the space, returns false.
    if (iter.ends_line() || word_breaks_at(iter.get_char())) return false;
    while (!iter.ends_line() && !word_breaks_at(iter.get_char())) iter.forward_char();
    return true;
}

// --- Anchors and headings ---------------------------------------------------------------------

std::optional<std::string> TextBuffer::get_anchor_or_object_id(const iterator& iter) {
    // An id that is missing, empty or not a string counts as no id.
    auto string_of = [](const Value& value) -> std::optional<std::string> {
        if (value.is_string() && !value.as_string().empty()) return value.as_string();
        return std::nullopt;
    };
    // The first kind that matches decides: an image without an id ends the search here and is not
    // tried as an object.
    if (auto anchor = get_anchor_data(iter)) return string_of(anchor->get("name"));
    if (auto image = get_image_data(iter)) return string_of(image->get("id"));
    auto object = Glib::RefPtr<PluginInsertedObjectAnchor>::cast_dynamic(get_objectanchor(iter));
    if (object) return string_of(object->object_data().attrib.get("id"));
    return std::nullopt;
}

std::vector<std::pair<TextBuffer::iterator, std::string>> TextBuffer::iter_anchors_for_range(const iterator& start,
                                                                                             const iterator& end) {
    // Results come in text order, with `start` included and `end` left out. Only positions with an
    // object character are asked for an id.
    std::vector<std::pair<iterator, std::string>> found;
    iterator iter = start;
    while (iter.compare(end) < 0) {
        if (iter.get_char() == PIXBUF_CHR)
            if (auto id = get_anchor_or_object_id(iter)) found.emplace_back(iter, *id);
        if (!iter.forward_char()) break;
    }
    return found;
}

// Tries the position itself, then the nearest id on the same line, and last the anchor made from
// the line's heading.
std::optional<std::string> TextBuffer::get_anchor_for_location(const iterator& iter) {
    if (auto id = get_anchor_or_object_id(iter)) return id;
    int line = iter.get_line();
    auto [start, end] = get_line_bounds(line);
    std::optional<std::pair<int, std::string>> best;
    for (const auto& [at, id] : iter_anchors_for_range(start, end)) {
        // Pairs compare by distance first and by id on a tie. With the position at column 10, "b"
        // at 8 and "a" at 12 are both 2 away, and "a" wins.
        std::pair<int, std::string> candidate{std::abs(at.get_line_offset() - iter.get_line_offset()), id};
        if (!best || candidate < *best) best = candidate;
    }
    if (best) return best->second;
    if (auto [level, text] = get_heading(line); level) return heading_to_anchor(*text);
    return std::nullopt;
}

// A line is a heading if a heading tag covers its first character. The level may be empty while
// the text is set, but never the other way round, so callers test the level before they use the
// text.
std::pair<std::optional<int>, std::optional<std::string>> TextBuffer::get_heading(int line) {
    iterator start = get_iter_at_line(line);
    for (auto& tag : tags_at(start)) {
        if (quenzo_tag_of(tag) != "h") continue;
        iterator end = start;
        // At a line end this call would run on to the end of the next line.
        if (!end.ends_line()) end.forward_to_line_end();
        const Value& level = tag_attrib(tag, "level");
        return {level.is_int() ? std::optional<int>(static_cast<int>(level.as_int())) : std::nullopt,
                std::string(strip(get_text(start, end, false).raw()))};
    }
    return {std::nullopt, std::nullopt};
}

// Explicit ids win over headings, wherever they stand; among equals the first in the buffer is
// taken.
std::optional<TextBuffer::iterator> TextBuffer::find_anchor(const std::string& name) {
    for (const auto& [at, id] : iter_anchors_for_range(begin(), Gtk::TextBuffer::end()))
        if (id == name) return at;
    return find_implicit_anchor(name);
}

std::optional<TextBuffer::iterator> TextBuffer::find_implicit_anchor(const std::string& name) {
    for (int line = 0; line < get_line_count(); ++line) {
        auto [level, text] = get_heading(line);
        if (level && heading_to_anchor(*text) == name) return get_iter_at_line(line);
    }
    return std::nullopt;
}

// --- Clipboard --------------------------------------------------------------------------------

void TextBuffer::copy_clipboard(ClipboardManager& clipboard, const std::string& format) {
    iterator start, end;
    // Copied content carries its notebook to resolve its links on paste.
    if (!notebook_ || !get_selection_bounds(start, end)) return;
    auto tree = get_parsetree(start, end);
    if (!tree) return;
    Path path = page_ ? Path(*page_) : Path();
    clipboard.set_parsetree(notebook_->shared_from_this(), path, *tree, format);
}

void TextBuffer::cut_clipboard(ClipboardManager& clipboard, bool default_editable) {
    // Nothing is deleted that was not copied, and a cut that could not
    // delete does not copy either.
    if (!default_editable || !notebook_ || showing_template_ || !get_has_selection()) return;
    // The copy has to come first, since it reads the selection that the next step deletes.
    copy_clipboard(clipboard, "plain");
    erase_selection(true, default_editable);
}

void TextBuffer::paste_clipboard(ClipboardManager& clipboard, const std::optional<iterator>& iter,
                                 bool default_editable, const std::optional<std::string>& text_format) {
    if (!default_editable) return;
    std::optional<std::string> format = text_format;
    iterator at;
    if (!iter) {
        at = get_insert_iter();
        // Without a given position, the edit mode at the cursor decides, and a verbatim element
        // there overrides even the caller's format.
        for (const auto& tag : get_editmode()) {
            std::string_view element = quenzo_tag_of(tag);
            if (is_verbatim_tag(element)) format = "verbatim-" + std::string(element);
        }
    } else {
        at = *iter;
        // A middle-click paste goes beside the selection, not over it.
        if (get_has_selection()) move_mark(get_selection_bound(), get_insert_iter());
    }
    // The mark has right gravity, so text inserted at its position ends up before it.
    auto mark = get_mark(PASTE_MARK);
    if (mark)
        move_mark(mark, at);
    else
        mark = create_mark(PASTE_MARK, at, false);

    // Reached with no format when the caller named none and the cursor, if used, was not in
    // verbatim text. The tags at the paste position are then asked before the notebook's default.
    if (!format) {
        for (const auto& tag : iter_get_quenzo_tags(get_iter_at_mark(mark))) {
            std::string_view element = quenzo_tag_of(tag);
            if (is_verbatim_tag(element)) format = "verbatim-" + std::string(element);
        }
    }
    if (!format) format = notebook_ ? notebook_->layout()->default_format() : std::string("wiki");
    if (!notebook_) return;  // nothing to resolve pasted links against
    Path path = page_ ? Path(*page_) : Path();
    // The tree is fetched before anything is deleted, so a clipboard that yields none leaves the
    // selection in place.
    auto tree = clipboard.get_parsetree(*notebook_, path, *format);
    if (!tree) return;

    UserAction action(*this);
    if (get_has_selection()) erase_selection(true, default_editable);
    // Deleting text invalidates iterators such as `at`, while a mark moves with the text. It is
    // looked up again by name, as it may be gone after the deletion.
    mark = get_mark(PASTE_MARK);
    if (!mark) return;
    place_cursor(get_iter_at_mark(mark));
    delete_mark(mark);
    insert_parsetree_at_cursor(*tree, true);
}

}  // namespace quenzo::gui
