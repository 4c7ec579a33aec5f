// Format commands and the range questions they rest on. A format command
// acts on the selection, or without one on the edit mode, so that only the
// next typed text changes.

#include "base/strings.h"
#include "gui/pageview/textbuffer.h"

namespace quenzo::gui {
namespace {

// True for "h1" to "h6" only. These are style names; the tags behind them all have the element
// "h", so "h" itself is not a style here.
bool is_heading_style(std::string_view name) { return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6'; }

// Compares elements, not tags, so a heading of any level matches "h".
bool has_style_of(const TextBuffer::TagList& tags, std::string_view element) {
    for (const auto& tag : tags)
        if (quenzo_tag_of(tag) == element) return true;
    return false;
}

// Compares tag pointers, so the tag for "h1" does not match the one for "h2".
bool contains(const TextBuffer::TagList& tags, const Glib::RefPtr<Gtk::TextTag>& tag) {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// The quenzo_tag a style name stands for ("h1" is "h").
std::string element_of(const Glib::RefPtr<Gtk::TextTag>& tag) { return std::string(quenzo_tag_of(tag)); }

// The end must be at the start of a line, past the last line break, or at the buffer's end, where
// the last line may have no break. An end just before a line break does not count.
bool whole_lines(const TextBuffer::iterator& start, const TextBuffer::iterator& end) {
    return start.starts_line() && (end.starts_line() || end.is_end());
}

// Puts the cursor back where a mark holds it and drops the selection.
void restore_cursor(TextBuffer& buffer, const Glib::RefPtr<Gtk::TextMark>& mark) {
    buffer.place_cursor(buffer.get_iter_at_mark(mark));
}

}  // namespace

// --- Range questions ---------------------------------------------------------------------------

bool TextBuffer::whole_range_has_tag(const Glib::RefPtr<Gtk::TextTag>& tag, const iterator& start,
                                     const iterator& end) const {
    if (!start.has_tag(tag)) return false;
    if (!contains(iter_get_quenzo_tags_incl_line_based(end), tag)) return false;
    iterator next = start;
    // With the tag on at start, its next toggle is where it stops. For a tag over 3 to 8, the
    // range 3 to 8 passes this test and 3 to 9 fails it. No further toggle means the tag runs to
    // the buffer's end.
    if (!next.forward_to_tag_toggle(tag)) return true;
    return next.compare(end) >= 0;
}

bool TextBuffer::range_has_tag(const Glib::RefPtr<Gtk::TextTag>& tag, const iterator& start,
                               const iterator& end) const {
    if (start.has_tag(tag)) return true;
    if (contains(iter_get_quenzo_tags_incl_line_based(end), tag)) return true;
    iterator next = start;
    // Catches a tag that lies wholly inside, such as 5 to 7 in a range of 2 to 10, which neither
    // end can show. A toggle exactly at end does not count.
    return next.forward_to_tag_toggle(tag) && next.compare(end) < 0;
}

bool TextBuffer::range_has_tags(const TagPredicate& predicate, const iterator& start, const iterator& end) const {
    auto any = [&](const TagList& tags) { return std::any_of(tags.begin(), tags.end(), predicate); };
    if (any(tags_at(start)) || any(iter_get_quenzo_tags_incl_line_based(end))) return true;
    iterator iter = start;
    // The empty tag pointer makes the search stop at toggles of any tag, so a tag touching neither
    // end is still seen where it begins.
    while (iter.forward_to_tag_toggle(Glib::RefPtr<Gtk::TextTag>()) && iter.compare(end) < 0)
        if (any(toggled_tags(iter, true)) || any(toggled_tags(iter, false))) return true;
    return false;
}

bool TextBuffer::get_iter_in_verbatim(const iterator& iter) const {
    auto tags = tags_at(iter);
    return std::any_of(tags.begin(), tags.end(), [](const auto& t) { return is_verbatim_tag(quenzo_tag_of(t)); });
}

bool TextBuffer::get_iter_in_verbatim_block(const iterator& iter) const { return iter.has_tag(pre_tag_); }

// Decided by the start alone: a range that begins before a block and runs into it gives false.
bool TextBuffer::get_range_in_verbatim_block(const iterator& start, const iterator&) const {
    return get_iter_in_verbatim_block(start);
}

bool TextBuffer::get_range_has_non_nesting_formatting(const iterator& start, const iterator& end) const {
    return range_has_tags([](const auto& t) { return is_non_nesting_tag(quenzo_tag_of(t)); }, start, end);
}

// Looks only at the tags at the line's first position.
bool TextBuffer::get_line_is_heading(int line) {
    auto tags = tags_at(get_iter_at_line(line));
    return has_style_of(tags, "h");
}

// Walks from toggle to toggle and takes each matching tag off the stretch it covers, cut to the
// range. With a matching tag over 2 to 12 and a range of 4 to 9, the tag stays on 2 to 4 and 9 to
// 12. The buffer is marked modified only if something was removed.
void TextBuffer::smart_remove_tags(const TagPredicate& predicate, const iterator& start, const iterator& end) {
    UserAction action(*this);
    // A mark survives the tag changes below, which an iterator might not.
    auto end_mark = create_mark(end, false);
    iterator iter = start;
    while (iter.compare(get_iter_at_mark(end_mark)) < 0) {
        for (auto& tag : tags_at(iter)) {
            if (!predicate(tag)) continue;
            iterator stop = iter;
            if (!stop.forward_to_tag_toggle(tag) || stop.compare(get_iter_at_mark(end_mark)) > 0)
                stop = get_iter_at_mark(end_mark);
            // Removing may invalidate the iterators: work from offsets.
            int at = iter.get_offset();
            remove_tag(tag, iter, stop);
            set_modified(true);
            iter = get_iter_at_offset(at);
        }
        if (!iter.forward_to_tag_toggle(Glib::RefPtr<Gtk::TextTag>())) break;
    }
    delete_mark(end_mark);
}

// --- Toggles ------------------------------------------------------------------------------------

void TextBuffer::toggle_format_tag_by_name(const std::string& name) {
    auto tag = get_style_tag(name);
    if (!tag) throw StyleNameError(format("Invalid tag name: %s", name));
    iterator start, end;
    if (!get_selection_bounds(start, end)) {
        TagList mode = get_editmode();
        // Inside a verbatim block other styles are refused; only "pre" itself can be switched off.
        if (contains(mode, pre_tag_) && name != "pre") return;
        if (auto it = std::find(mode.begin(), mode.end(), Glib::RefPtr<Gtk::TextTag>(tag)); it != mode.end())
            mode.erase(it);
        else
            mode.push_back(tag);
        set_editmode(std::move(mode));
        return;
    }
    {
        UserAction action(*this);
        // Left gravity on both marks: tabs that fix_pre_selection() puts at the start fall inside
        // the range, and text inserted at the end stays outside.
        auto start_mark = create_mark(start, true);
        auto end_mark = create_mark(end, true);
        auto at = [&](const Glib::RefPtr<Gtk::TextMark>& m) { return get_iter_at_mark(m); };
        // Must be read before the removals below, which can take this very tag away; the toggle
        // would then see it as absent and put it back. A partly tagged range counts as not having
        // it: with the tag on 0 to 5 of a selection 0 to 9, the first call covers 0 to 9 and the
        // second clears it.
        bool had = whole_range_has_tag(tag, start, end);
        bool apply_change = true;
        if (is_heading_style(name)) {
            if (!whole_lines(start, end)) throw TextBufferBug("Selection must be whole line");
            smart_remove_tags([](const auto& t) { return is_line_based_tag(quenzo_tag_of(t)); }, start, end);
        } else if (name == "code") {
            smart_remove_tags([](const auto& t) { return is_non_nesting_tag(quenzo_tag_of(t)); }, start, end);
        } else if (name == "pre") {
            if (!whole_lines(start, end)) throw TextBufferBug("Selection must be whole line");
            // Needed only when the block is switched on, and before the next step, which strips
            // the own tags that hold the indent.
            if (!had) fix_pre_selection(start_mark, end_mark);
            smart_remove_tags([](const auto& t) { return own_tag(t) != nullptr; }, at(start_mark), at(end_mark));
        } else if (range_has_tag(pre_tag_, start, end)) {
            apply_change = false;
        }
        if (apply_change) {
            if (had)
                remove_tag(tag, at(start_mark), at(end_mark));
            else
                apply_tag(tag, at(start_mark), at(end_mark));
            set_modified(true);
        }
        delete_mark(start_mark);
        delete_mark(end_mark);
    }
    // Runs after the user action has closed, so the edit mode follows the tags now at the cursor.
    update_editmode();
}

// Turns indent beyond the shallowest line into tab characters, so the relative layout survives
// when the formatting is stripped. Lines at levels 1, 2 and 3 all get level 1, with 0, 1 and 2
// tabs in front.
void TextBuffer::fix_pre_selection(const Glib::RefPtr<Gtk::TextMark>& start_mark,
                                    const Glib::RefPtr<Gtk::TextMark>& end_mark) {
    int first = get_iter_at_mark(start_mark).get_line();
    int last = get_iter_at_mark(end_mark).get_line();
    // last is exclusive, which suits an end at the start of the next line. A selection within a
    // single line, such as the buffer's last, would otherwise cover no line at all.
    if (last <= first) last = first + 1;
    int lowest = -1;
    for (int line = first; line < last && line < get_line_count(); ++line) {
        int level = get_indent(line);
        if (lowest < 0 || level < lowest) lowest = level;
    }
    for (int line = first; line < last && line < get_line_count(); ++line) {
        int level = get_indent(line);
        if (level <= lowest) continue;
        set_indent_tags(line, lowest);
        insert(get_iter_at_line(line), std::string(level - lowest, '\t'));
    }
}

void TextBuffer::toggle_format_tag_by_name_interactive(const std::string& name, bool autoselect) {
    // Remembers the cursor, since widening the selection moves it.
    auto mark = create_mark(get_insert_iter(), true);
    bool selected = false;
    std::string style = name;
    iterator start, end;
    bool has_selection = get_selection_bounds(start, end);
    if (is_heading_style(style)) {
        // The call comes first in the condition so that the selection is widened to lines even if
        // there already is one. selected is true only when the selection was made here, and only
        // then is it dropped at the end.
        selected = select_lines_for_selection() && !has_selection;
    } else if (has_selection && style == "code" && whole_lines(start, end)) {
        style = "pre";
    } else if (has_selection) {
        strip_selection();
    } else if (autoselect) {
        auto tag = get_style_tag(style);
        if (!tag) throw StyleNameError(format("Invalid tag name: %s", name));
        std::string element = element_of(tag);
        iterator cursor = get_insert_iter();
        bool left = has_style_of(iter_get_quenzo_tags(cursor), element);
        TagList right_tags;
        for (auto& t : tags_at(cursor))
            if (own_tag(t)) right_tags.push_back(t);
        bool right = has_style_of(right_tags, element);
        // Equal sides mean the cursor is inside or outside formatted text, and the word is taken.
        // At an edge, say just behind a formatted word, nothing is selected, so only the edit mode
        // is toggled.
        if (left == right) selected = select_word();
    }
    try {
        toggle_format_tag_by_name(style);
    } catch (...) {
        // The mark belongs to the buffer and would stay in it if the toggle threw.
        delete_mark(mark);
        throw;
    }
    if (selected) restore_cursor(*this, mark);
    delete_mark(mark);
}

void TextBuffer::clear_formatting_interactive(bool autoselect) {
    auto mark = create_mark(get_insert_iter(), true);
    iterator start, end;
    bool had_selection = get_selection_bounds(start, end);
    // Verbatim formatting covers whole lines, so the selection is widened to lines below when any
    // of it is involved.
    bool in_pre = had_selection ? range_has_tag(pre_tag_, start, end)
                                : contains(iter_get_quenzo_tags(get_insert_iter()), pre_tag_);
    if (in_pre)
        select_lines_for_selection();
    else if (had_selection)
        strip_selection();
    else if (autoselect)
        select_word();

    if (get_selection_bounds(start, end)) {
        // Part of a line loses only inline formatting; the wider test is used when the lines are
        // complete.
        if (whole_lines(start, end))
            smart_remove_tags([](const auto& t) { return is_format_tag(quenzo_tag_of(t)); }, start, end);
        else
            smart_remove_tags([](const auto& t) { return is_inline_format_tag(quenzo_tag_of(t)); }, start, end);
        if (!had_selection) restore_cursor(*this, mark);
        update_editmode();
    }
    // Also reached after restore_cursor() has dropped a selection made here. The predicate says
    // what stays in the edit mode, so text typed next has no inline formatting.
    if (!get_has_selection())
        filter_editmode([](const auto& t) { return !is_inline_format_tag(quenzo_tag_of(t)); });
    delete_mark(mark);
}

void TextBuffer::clear_heading_format_interactive() {
    auto mark = create_mark(get_insert_iter(), true);
    bool had_selection = get_has_selection();
    select_lines_for_selection();
    iterator start, end;
    if (get_selection_bounds(start, end)) {
        // Matches the element, so headings of every level are cleared, on each line the selection
        // touches.
        smart_remove_tags([](const auto& t) { return quenzo_tag_of(t) == "h"; }, start, end);
        if (!had_selection) restore_cursor(*this, mark);
    }
    delete_mark(mark);
    // Done even if there was no selection to work on, so that text typed next does not become a
    // heading again.
    filter_editmode([](const auto& t) { return quenzo_tag_of(t) != "h"; });
}

}  // namespace quenzo::gui
