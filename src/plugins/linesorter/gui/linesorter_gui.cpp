/*
 * Carries out line commands on the page buffer by serializing whole lines, erasing them and
 * inserting them again at the cursor. Each command first settles its line range from the selection
 * or, except for sorting, from the cursor's line. Sorting takes its order from line_sort_order,
 * while moving shifts the cursor by the offset before it inserts. Edits invalidate text iterators,
 * so what must survive an edit is kept as line numbers, columns or serialized contents.
 */
#include "plugins/linesorter/gui/linesorter_gui.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/i18n.h"
#include "gui/pageview/internalcontents.h"
#include "gui/pageview/pageview.h"

namespace quenzo {

namespace {

using iterator = gui::TextBuffer::iterator;

// The position at a column of a line, or the line's end when it is
// shorter.
iterator iter_at_line_column(gui::TextBuffer& buffer, int line, int column) {
    // Both line and column are clamped, since the wanted place may lie beyond the text: column 8
    // of a line with 5 characters gives its end.
    iterator iter = buffer.get_iter_at_line(std::min(line, buffer.get_line_count() - 1));
    iterator end = iter;
    // On an iterator that already stands at a line end, such as that of an empty line,
    // forward_to_line_end() would run on to the end of the next line.
    if (!end.ends_line()) end.forward_to_line_end();
    iter.forward_chars(std::min(column, end.get_line_offset()));
    return iter;
}

// Deletes lines that are put back elsewhere: a plain delete, so that the
// text inserted in their place does not take on their formatting. The
// cursor goes where they were.
void erase_lines(gui::TextBuffer& buffer, const iterator& start, const iterator& end) {
    gui::TextBuffer::DeleteHandlersBlocked plain_delete(buffer);
    buffer.place_cursor(buffer.erase(start, end));
}

}  // namespace

// Built at the first call, so the labels are translated then and stay as they are.
const ActionTable& LineSorterPageViewExtension::class_action_table() {
    static const ActionTable table(
        "LineSorterPageViewExtension",
        {action("sort_selected_lines", &LineSorterPageViewExtension::sort_selected_lines,
                {.label = tr("_Sort lines"), .menuhints = "edit"}),
         action("move_line_up", &LineSorterPageViewExtension::move_line_up,
                {.label = tr("_Move Line Up"), .accelerator = "<Primary>Up", .menuhints = "edit"}),
         action("move_line_down", &LineSorterPageViewExtension::move_line_down,
                {.label = tr("_Move Line Down"), .accelerator = "<Primary>Down", .menuhints = "edit"}),
         action("duplicate_line", &LineSorterPageViewExtension::duplicate_line,
                {.label = tr("_Duplicate Line"), .accelerator = "<Primary><Shift>D", .menuhints = "edit"}),
         action("remove_line", &LineSorterPageViewExtension::remove_line,
                {.label = tr("_Remove Line"), .accelerator = "<Primary><Shift>K", .menuhints = "edit"})});
    return table;
}

LineSorterPageViewExtension::LineSorterPageViewExtension(PluginClass& plugin, gui::PageView& view)
    : gui::PageViewExtension(plugin, view) {}

gui::TextBuffer& LineSorterPageViewExtension::buffer() const { return *pageview.textbuffer().operator->(); }

std::pair<int, int> LineSorterPageViewExtension::_get_selected_lines() {
    iterator start, end;
    if (!buffer().get_selection_bounds(start, end)) throw no_selection_error();
    int last = end.get_line();
    if (end.starts_line() && last > start.get_line()) --last;
    return {start.get_line(), last};
}

// Checks for a selection first, so the NoSelectionError of _get_selected_lines() cannot reach the
// commands that also work on the cursor's line alone.
std::pair<iterator, iterator> LineSorterPageViewExtension::_get_iters_one_or_more_lines() {
    gui::TextBuffer& buf = buffer();
    if (buf.get_has_selection()) {
        auto [first, last] = _get_selected_lines();
        return {buf.get_line_bounds(first).first, buf.get_line_bounds(last).second};
    }
    return buf.get_line_bounds(buf.get_insert_iter().get_line());
}

void LineSorterPageViewExtension::sort_selected_lines() {
    gui::TextBuffer& buf = buffer();
    auto [first, last] = _get_selected_lines();
    // Raised before the user action opens, so a refused sort leaves the buffer and its undo
    // history untouched.
    if (first == last) throw no_selection_error();

    gui::TextBuffer::UserAction action(buf);
    // A last line without a line end would run into the line put after it once it moves up: "b",
    // "a" would become "ab". The added line end belongs to the same undo step.
    if (last == buf.get_line_count() - 1 && !buf.end().starts_line()) buf.insert(buf.end(), "\n");

    std::vector<std::string> texts;
    std::vector<gui::TextBufferInternalContents> lines;
    for (int line = first; line <= last; ++line) {
        auto [start, end] = buf.get_line_bounds(line);
        iterator text_end = end;
        // The line end stays out of the text to compare but in the serialized line, which needs it
        // when it is put back.
        if (text_end.starts_line() && text_end != start) text_end.backward_char();
        texts.push_back(buf.get_text(start, text_end, false).raw());
        lines.push_back(gui::textbuffer_internal_serialize_range(buf, start, end));
    }
    const std::vector<std::size_t> order = line_sort_order(texts);

    // The bounds are fetched anew because the line end inserted above has made older iterators
    // invalid. All lines were serialized before this erase, and each insertion leaves the cursor
    // behind its line, ready for the next one.
    iterator start = buf.get_line_bounds(first).first;
    iterator end = buf.get_line_bounds(last).second;
    erase_lines(buf, start, end);
    for (std::size_t index : order) gui::textbuffer_internal_insert_at_cursor(buf, lines[index]);
}

void LineSorterPageViewExtension::move_line(int offset) {
    gui::TextBuffer& buf = buffer();
    auto [start, end] = _get_iters_one_or_more_lines();
    // Nothing lies beyond the first or last line to change places with, so the command ends
    // without an edit or an undo step.
    if ((offset > 0 && end.is_end()) || (offset < 0 && start.get_offset() == 0)) return;

    // Where the selection or the cursor sat on its lines, to put it back.
    iterator sel_start, sel_end;
    const bool selected = buf.get_selection_bounds(sel_start, sel_end);
    const int start_column = selected ? sel_start.get_line_offset() : buf.get_insert_iter().get_line_offset();
    const int end_column = selected ? sel_end.get_line_offset() : 0;
    const int line_count = selected ? sel_end.get_line() - sel_start.get_line() : 0;

    const gui::TextBufferInternalContents lines = gui::textbuffer_internal_serialize_range(buf, start, end);
    int insert_line = 0;
    {
        gui::TextBuffer::UserAction action(buf);
        erase_lines(buf, start, end);
        iterator cursor = buf.get_insert_iter();
        // The cursor stands where the lines were, so +1 steps over the line that followed them and
        // -1 goes back to the start of the line before.
        cursor.forward_lines(offset);
        buf.place_cursor(cursor);
        // Moving down past a last line without a line end leaves the cursor at the end of that
        // line, which has to be closed first. The target line is read only afterwards, as this may
        // add one.
        if (!cursor.starts_line()) buf.insert_at_cursor("\n");
        insert_line = buf.get_insert_iter().get_line();
        gui::textbuffer_internal_insert_at_cursor(buf, lines);
        // The opposite case: moving "c" up in "a", "b", "c" brings no line end along, and without
        // this one "c" and "b" would join.
        if (!buf.get_insert_iter().starts_line()) buf.insert_at_cursor("\n");
    }
    if (selected)
        buf.select_range(iter_at_line_column(buf, insert_line, start_column),
                         iter_at_line_column(buf, insert_line + line_count, end_column));
    else
        buf.place_cursor(iter_at_line_column(buf, insert_line, start_column));
    pageview.scroll_cursor_on_screen();
}

void LineSorterPageViewExtension::duplicate_line() {
    gui::TextBuffer& buf = buffer();
    auto [start, end] = _get_iters_one_or_more_lines();
    // The copy goes below without its final line end, also where that
    // line end is the page's last character: copying it there would put an
    // empty line between the lines and their copy.
    if (end != start && end.starts_line()) end.backward_char();
    const gui::TextBufferInternalContents lines = gui::textbuffer_internal_serialize_range(buf, start, end);
    // The line break and the copy go in as one undo step, and the cursor ends up behind the copy.
    gui::TextBuffer::UserAction action(buf);
    buf.place_cursor(end);
    buf.insert_at_cursor("\n");
    gui::textbuffer_internal_insert_at_cursor(buf, lines);
}

void LineSorterPageViewExtension::remove_line() {
    gui::TextBuffer& buf = buffer();
    auto [start, end] = _get_iters_one_or_more_lines();
    // The range includes the line end, so the following line moves up into the gap.
    buf.erase(start, end);
    buf.set_modified(true);
    buf.update_editmode();
}

void add_linesorter_gui_extensions(PluginRegistry& registry) {
    // The key has to equal the one in linesorter_plugin_descriptor(), as it names the plugin entry
    // that the class joins.
    registry.add_extension_classes(LINESORTER_PLUGIN_KEY, {ExtensionClass::of<LineSorterPageViewExtension>()});
}

}  // namespace quenzo
