#pragma once
// The line commands of the editor's Edit menu. Lines travel in the page
// buffer's exact internal form, so links, tags, checkboxes, bullets,
// images and objects on them move with them, and each command that
// changes several things undoes in one step.
//
// A line range runs from the start of its first line to the start of the
// line after its last one, or to the buffer end: it holds the line ends,
// except that of a last line without one.
//
// Main thread only.

#include <utility>

#include "gui/pageview/pageviewextension.h"
#include "gui/pageview/textbuffer.h"
#include "plugins/linesorter/linesorter.h"

namespace quenzo {

class LineSorterPageViewExtension : public gui::PageViewExtension {
    QUENZO_ACTIONS(LineSorterPageViewExtension)
public:
    LineSorterPageViewExtension(PluginClass& plugin, gui::PageView& pageview);

    // Actions. NoSelectionError from sorting without lines to sort.
    void sort_selected_lines();
    void move_line_up() { move_line(-1); }
    void move_line_down() { move_line(1); }
    void duplicate_line();
    void remove_line();

    void move_line(int offset);

private:
    using iterator = gui::TextBuffer::iterator;
    gui::TextBuffer& buffer() const;
    // (first, last) selected line; NoSelectionError without a selection. A
    // selection that ends at a line start leaves that line out.
    std::pair<int, int> _get_selected_lines();
    // The line range of the selected lines, or of the cursor's line.
    std::pair<iterator, iterator> _get_iters_one_or_more_lines();
};

void add_linesorter_gui_extensions(PluginRegistry& registry);

}  // namespace quenzo
