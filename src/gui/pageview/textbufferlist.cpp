/*
 * Captures the bulleted lines in and around a line range as rows of line, indent and bullet, and
 * changes indents and bullets through the buffer. The constructor reads the buffer once; the tree
 * queries then work on rows_ alone, where an item's parents and children follow from row order and
 * indent. Edits go to the buffer first and then to the row, so a later query in the same operation
 * sees the new state. Toggling checkboxes builds such a list for the selection or one line and
 * sets the boxes through it.
 */
#include "gui/pageview/textbufferlist.h"

#include <algorithm>

namespace quenzo::gui {
namespace {

constexpr std::string_view UNCHECKED = "unchecked-box";
constexpr std::string_view CHECKED = "checked-box";

}  // namespace

TextBufferList::TextBufferList(TextBuffer& textbuffer, int first, std::optional<int> last, bool recursive)
    : buffer(textbuffer), recursive_checklist(recursive) {
    int count = buffer.get_line_count();
    int lastl = last.value_or(first);
    // The range check lets the loops below step past either end: line -1 and line count read as
    // having no bullet, which stops them.
    auto has_bullet = [&](int line) { return line >= 0 && line < count && buffer.get_bullet(line).has_value(); };

    std::optional<int> start, end;
    if (has_bullet(first)) {
        start = first;
        while (has_bullet(*start - 1)) --*start;
    } else {
        for (int line = first; line <= lastl && !start; ++line)
            if (has_bullet(line)) start = line;
    }
    if (has_bullet(lastl)) {
        end = lastl;
        while (has_bullet(*end + 1)) ++*end;
    } else {
        for (int line = lastl; line >= first && !end; --line)
            if (has_bullet(line)) end = line;
    }
    if (!start || !end) return;
    firstline = start;
    lastline = end;
    // Lines without a bullet between separate lists are left out.
    for (int line = *start; line <= *end; ++line)
        if (auto bullet = buffer.get_bullet(line)) rows_.push_back({line, buffer.get_indent(line), *bullet});
}

std::optional<int> TextBufferList::get_row_at_line(int line) const {
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].line == line) return static_cast<int>(i);
    return std::nullopt;
}

std::vector<int> TextBufferList::children(int row) const {
    std::vector<int> found;
    // The first row that is no deeper ends the subtree. With indents 0, 1, 2, 1, 0 the children of
    // row 0 are rows 1, 2 and 3.
    for (int i = row + 1; i < static_cast<int>(rows_.size()) && rows_[i].indent > rows_[row].indent; ++i)
        found.push_back(i);
    return found;
}

std::vector<int> TextBufferList::direct_children(int row) const {
    std::vector<int> found;
    for (int i : children(row))
        if (rows_[i].indent == rows_[row].indent + 1) found.push_back(i);
    return found;
}

std::vector<int> TextBufferList::parents(int row) const {
    std::vector<int> found;
    int level = rows_[row].indent;
    // Lowering level at each find passes over siblings and their sub-items. With indents 0, 1, 2,
    // 1, 2 the parents of row 4 are row 3, then row 0.
    for (int i = row - 1; i >= 0 && level > 0; --i) {
        if (rows_[i].indent < level) {
            found.push_back(i);
            level = rows_[i].indent;
        }
    }
    return found;
}

bool TextBufferList::can_indent(int row) const {
    // An item goes at most one level below the item above it.
    return row == 0 || rows_[row - 1].indent >= rows_[row].indent;
}

bool TextBufferList::can_unindent(int row) const { return rows_[row].indent > 0; }

bool TextBufferList::indent(int row) { return change_indent(row, 1); }
bool TextBufferList::unindent(int row) { return change_indent(row, -1); }

bool TextBufferList::change_indent(int row, int step) {
    if (step > 0 ? !can_indent(row) : !can_unindent(row)) return false;
    TextBuffer::UserAction action(buffer);
    // Kept because set_row_indent overwrites the row's indent, while the loops below compare with
    // the level before the change. With old at 1 and following indents 2, 3, 1, only the first two
    // rows move along.
    int old = rows_[row].indent;
    set_row_indent(row, old + step);
    int count = static_cast<int>(rows_.size());
    if (row == 0) {
        // The first item takes the whole list along, down to its first
        // shallower item.
        for (int i = 1; i < count && rows_[i].indent >= old; ++i) set_row_indent(i, rows_[i].indent + step);
        return true;
    }
    for (int i = row + 1; i < count && rows_[i].indent > old; ++i) set_row_indent(i, rows_[i].indent + step);
    buffer.renumber_list_after_indent(rows_[row].line, old);
    // The rows are read again so that they match the buffer after the renumber call; a line that
    // gives no bullet keeps its former one.
    for (auto& r : rows_) r.bullet = buffer.get_bullet(r.line).value_or(r.bullet);
    return true;
}

void TextBufferList::set_row_indent(int row, int level) {
    // Headings refuse an indent; the row then keeps its level.
    if (!buffer.set_indent(rows_[row].line, level)) return;
    buffer.update_editmode();
    rows_[row].indent = level;
}

void TextBufferList::set_row_bullet(int row, const std::string& bullet) {
    buffer.set_bullet(rows_[row].line, bullet);
    rows_[row].bullet = bullet;
}

void TextBufferList::set_bullet(int row, const std::string& bullet) {
    // Checked before the user action opens, so an invalid bullet throws with nothing changed.
    if (std::find(BULLETS.begin(), BULLETS.end(), bullet) == BULLETS.end())
        throw TextBufferBug("BUG: invalid bullet: " + bullet);
    TextBuffer::UserAction action(buffer);
    set_row_bullet(row, bullet);
    if (!recursive_checklist || !is_checkbox(bullet)) return;
    // Unchecking goes upward only: an ancestor cannot stay checked over an open item, while the
    // children keep their state.
    if (bullet == UNCHECKED) {
        for (int parent : parents(row))
            if (is_checkbox(rows_[parent].bullet)) set_row_bullet(parent, bullet);
        return;
    }
    for (int child : children(row))
        if (rows_[child].bullet == UNCHECKED) set_row_bullet(child, bullet);
    // A parent follows once all its checkbox children agree; plain bullets
    // on the way up are passed over.
    for (int parent : parents(row)) {
        if (!is_checkbox(rows_[parent].bullet)) continue;
        // Parents come nearest first and set_row_bullet updates rows_, so a parent set in the
        // previous pass already counts as agreeing here. A sibling checkbox in another state ends
        // the climb.
        auto kids = direct_children(parent);
        bool all = std::all_of(kids.begin(), kids.end(), [&](int kid) {
            return !is_checkbox(rows_[kid].bullet) || rows_[kid].bullet == bullet;
        });
        if (!all) break;
        set_row_bullet(parent, bullet);
    }
}

bool toggle_checkbox_interactive(TextBuffer& buffer, const CheckboxPreferences& preferences, std::optional<int> line,
                                 std::optional<std::string> state) {
    TextBuffer::UserAction action(buffer);
    TextBuffer::iterator start, end;
    if (!line && buffer.get_selection_bounds(start, end)) {
        TextBufferList list(buffer, start.get_line(), end.get_line(), preferences.recursive_checklist);
        if (list.rows().empty()) return false;
        // The state is settled once, from the first checkbox, so a mixed selection goes one way:
        // if the first box is unchecked, the unchecked ones become checked.
        if (!state) {
            auto first = std::find_if(list.rows().begin(), list.rows().end(),
                                      [](const auto& row) { return is_checkbox(row.bullet); });
            if (first == list.rows().end()) return false;
            state = std::string(first->bullet == UNCHECKED ? CHECKED : UNCHECKED);
        }
        buffer.foreach_line_in_selection(
            [&](int at) {
                auto row = list.get_row_at_line(at);
                if (!row) return;
                // Read afresh for each line, since an earlier set_bullet in this loop may have
                // changed this row. A child checked along with its parent is no longer unchecked
                // and is skipped.
                const std::string& bullet = list.rows()[*row].bullet;
                if (!is_checkbox(bullet)) return;
                // Only unchecked boxes get checked; unchecking takes all.
                if (bullet == UNCHECKED || *state == UNCHECKED) list.set_bullet(*row, *state);
            },
            true);
        return true;
    }

    int at = line.value_or(buffer.get_insert_iter().get_line());
    auto bullet = buffer.get_bullet(at);
    if (!bullet || !is_checkbox(*bullet)) return false;
    if (!state) {
        if (preferences.cycle_checkbox_type) {
            auto it = std::find(CHECKBOXES.begin(), CHECKBOXES.end(), *bullet);
            // Steps to the next kind, wrapping from the last to the first. The bullet must be
            // among CHECKBOXES, as an end iterator may not be advanced.
            ++it;
            state = std::string(it == CHECKBOXES.end() ? CHECKBOXES.front() : *it);
        } else {
            state = std::string(*bullet == UNCHECKED ? CHECKED : UNCHECKED);
        }
    }
    TextBufferList list(buffer, at, at, preferences.recursive_checklist);
    // The row exists because the line was found to have a bullet above, so the list captured it.
    list.set_bullet(*list.get_row_at_line(at), *state);
    return true;
}

}  // namespace quenzo::gui
