// Bullets, numbering and indents of single lines. A list is nothing but
// consecutive lines that begin with a bullet and carry a list-item text tag
// of some level; whole-list operations live in TextBufferList.

#include <algorithm>

#include "gui/pageview/textbuffer.h"

namespace quenzo::gui {
namespace {

// Puts bullets at line starts, moves lines between indent levels and keeps numbered items in
// sequence. No list structure is stored: neighbouring lines are read afresh for bullet and indent,
// and a line without a bullet ends the list. set_bullet rewrites one line through replace_bullet,
// then calls renumber_list, which finds the starting number and leaves the walk down to
// renumber_level. renumber_list_after_indent has to run once the indent has changed, because it
// reads the new level from the line and is told only the old one.
bool is_ascii_letter_bullet(std::string_view bullet) {
    return !bullet.empty() && ((bullet[0] >= 'a' && bullet[0] <= 'z') || (bullet[0] >= 'A' && bullet[0] <= 'Z'));
}

}  // namespace

void TextBuffer::set_bullet(int line, std::optional<std::string> bullet, std::optional<int> indent) {
    // A request for "the next number" ignores the given indent and stays at the line's own level.
    // Below "2." the line gets "3."; below "*" or nothing at that level it gets "1.".
    if (bullet == NUMBER_BULLET) {
        indent = get_indent(line);
        auto above = search_bullet(line, *indent, -1);
        std::optional<std::string> next;
        if (above && is_numbered_bullet(above->second)) next = increase_list_bullet(above->second);
        bullet = next.value_or("1.");
    }
    UserAction action(*this);
    // The order matters: set_indent reads the bullet back from the line, and renumbering compares
    // levels, so both need the earlier steps done.
    replace_bullet(line, bullet);
    if (indent) set_indent(line, *indent);
    if (bullet && is_numbered_bullet(*bullet)) renumber_list(line);
}

void TextBuffer::replace_bullet(int line, const std::optional<std::string>& bullet) {
    // Read before the edit, since erasing the old bullet takes the indent tag on its characters
    // along; set_indent_tags puts the level back at the end.
    int level = get_indent(line);
    {
        UserAction action(*this);
        // Right gravity: a cursor at the line start stays behind the new
        // bullet.
        TmpCursor cursor(*this, std::nullopt, true);
        iterator start = get_iter_at_line(line);
        iterator end = start;
        if (auto old = get_bullet_at_iter(start)) skip_bullet(end, *old);
        if (start != end) {
            DeleteHandlersBlocked blocked(*this);
            erase(start, end);
        }
        if (bullet) {
            place_cursor(get_iter_at_line(line));
            if (!get_insert_iter().starts_line()) throw TextBufferBug("BUG: bullet not at line start");
            // A heading that becomes a list item loses its heading style.
            auto [from, to] = get_line_bounds(line);
            for (std::string_view heading : HEADING_1_to_6) remove_tag(get_style_tag(heading), from, to);
            // Only indent tags stay in the edit mode while the bullet goes in, so that bold or a
            // link at the cursor does not spread to the bullet and its space.
            TagList saved = editmode_;
            std::erase_if(editmode_, [](const auto& tag) { return !is_indent_tag(quenzo_tag_of(tag)); });
            insert_bullet_at_cursor(*bullet);
            insert_at_cursor(" ");
            editmode_ = std::move(saved);
        }
    }
    set_indent_tags(line, level, bullet);
}

// Looks from the next line on, up (-1) or down (1), for an item at exactly this level. Deeper
// lines are passed over; a shallower one or one without a bullet ends the search with nothing.
std::optional<std::pair<int, std::string>> TextBuffer::search_bullet(int line, int level, int step) {
    for (int at = line + step; at >= 0 && at < get_line_count(); at += step) {
        auto bullet = get_bullet(at);
        if (!bullet) return std::nullopt;
        int indent = get_indent(at);
        if (indent < level) return std::nullopt;
        if (indent == level) return std::pair{at, *bullet};
    }
    return std::nullopt;
}

void TextBuffer::renumber_list(int line) {
    if (line < 0 || line >= get_line_count()) return;
    auto bullet = get_bullet(line);
    if (!bullet || !is_numbered_bullet(*bullet)) return;
    int level = get_indent(line);
    std::string start = *bullet;
    // An item above decides the number; only the first of its level keeps its own as the start.
    if (auto above = search_bullet(line, level, -1); above && is_numbered_bullet(above->second)) {
        auto next = increase_list_bullet(above->second);
        if (!next) return;
        start = *next;
    }
    renumber_level(line, level, start);
}

// From "2." on, items "2.", a deeper "a.", "2.", "5." become "2.", "a.", "3.", "4.". Replacing a
// bullet adds no lines, so the index stays valid.
void TextBuffer::renumber_level(int line, int level, std::string expected) {
    for (int at = line; at < get_line_count(); ++at) {
        auto bullet = get_bullet(at);
        if (!bullet) break;
        int indent = get_indent(at);
        if (indent < level) break;
        if (indent > level) continue;  // a sub-list
        if (!is_numbered_bullet(*bullet)) break;
        if (*bullet != expected) replace_bullet(at, expected);
        auto next = increase_list_bullet(expected);
        if (!next) break;
        expected = *next;
    }
}

void TextBuffer::renumber_list_after_indent(int line, int old_indent) {
    auto bullet = get_bullet(line);
    if (!bullet || is_checkbox(*bullet)) return;  // a checkbox keeps its state
    int level = get_indent(line);

    std::string wanted;
    if (auto above = search_bullet(line, level, -1)) {
        wanted = above->second;
        // A number that cannot be increased is repeated.
        if (is_numbered_bullet(wanted)) wanted = increase_list_bullet(wanted).value_or(wanted);
    } else if (auto below = search_bullet(line, level, 1)) {
        // Placed before an existing list, the line takes over its first number and renumber_level
        // shifts the rest: "1." below becomes "2.".
        wanted = below->second;
    } else if (!is_numbered_bullet(*bullet)) {
        wanted = *bullet;
    } else {
        // Alone at its level: a sub-list counts in the other style.
        wanted = is_ascii_letter_bullet(*bullet) ? "1." : "a.";
    }
    if (is_numbered_bullet(wanted)) {
        renumber_level(line, level, wanted);
    } else {
        // Joining a checkbox list starts unticked, whatever the neighbour's state.
        if (is_checkbox(wanted)) wanted = "unchecked-box";
        if (wanted != *bullet) replace_bullet(line, wanted);
    }

    // `bullet` still holds what the line had before the replacement above.
    if (!is_numbered_bullet(*bullet)) return;
    // The level the line left counts on without it.
    for (int at = line; at >= 0; --at) {
        auto found = get_bullet(at);
        if (!found) break;
        int indent = get_indent(at);
        if (indent < old_indent) break;
        if (indent > old_indent) continue;
        if (is_numbered_bullet(*found)) {
            renumber_level(at, old_indent, *found);
            return;
        }
        break;
    }
    // Reached when no item above continues the old level, as after unindenting from the middle of
    // a sub-list: the items below now start a list and count from its beginning.
    if (auto below = search_bullet(line, old_indent, 1); below && is_numbered_bullet(below->second))
        renumber_level(below->first, old_indent, is_ascii_letter_bullet(below->second) ? "a." : "1.");
}

bool TextBuffer::set_indent(int line, std::optional<int> level, bool interactive) {
    if (interactive && line == get_line_count() - 1) {
        // An indent on a last line without a newline would not show.
        TmpCursor cursor(*this);
        insert(end(), "\n");
    }
    // No level means 0. Numbers are not adjusted here.
    bool done = set_indent_tags(line, level.value_or(0), get_bullet(line));
    if (done) set_modified(true);
    return done;
}

bool TextBuffer::indent(int line, bool interactive) { return set_indent(line, get_indent(line) + 1, interactive); }

bool TextBuffer::unindent(int line, bool interactive) {
    return set_indent(line, std::max(0, get_indent(line) - 1), interactive);
}

bool TextBuffer::foreach_line_in_selection(const std::function<void(int)>& func, bool skip_empty_lines) {
    iterator start, end;
    if (!get_selection_bounds(start, end)) return false;
    // A selection ending at the very start of a line does not hold it.
    if (end.starts_line() && end != start) end.backward_char();
    int first = start.get_line(), last = end.get_line();
    // Line numbers are collected first because edits made by func would invalidate the iterators.
    std::vector<int> lines;
    for (int line = first; line <= last; ++line)
        if (!skip_empty_lines || !get_line_is_empty(line)) lines.push_back(line);
    // With only empty lines selected, skipping them would leave nothing to do, so all are taken.
    if (lines.empty())
        for (int line = first; line <= last; ++line) lines.push_back(line);
    for (int line : lines) func(line);
    return true;
}

}  // namespace quenzo::gui
