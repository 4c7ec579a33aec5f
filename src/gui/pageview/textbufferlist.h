#pragma once
// TextBufferList: the bulleted lines around a range of lines, taken as a
// tree. To the buffer a list is only a run of lines that begin with a
// bullet; indenting an item together with its sub-items and keeping the
// checkboxes of parents and children consistent need the tree, so they go
// through a snapshot of it. A snapshot is valid until the next change that
// adds or removes lines in its range: build it, use it, drop it within one
// operation.
//
// Main thread only.

#include <optional>
#include <string>
#include <vector>

#include "gui/pageview/textbuffer.h"

namespace quenzo::gui {

class TextBufferList {
public:
    static constexpr int LINE_COL = 0, INDENT_COL = 1, BULLET_COL = 2;
    struct Row {
        int line;
        int indent;
        std::string bullet;
        bool operator==(const Row&) const = default;
    };

    // Captures the list or lists in and around the lines; lastline
    // defaults to firstline.
    TextBufferList(TextBuffer& buffer, int firstline, std::optional<int> lastline = std::nullopt,
                   bool recursive_checklist = true);

    TextBuffer& buffer;
    // The captured range; nullopt when it holds no bulleted line.
    std::optional<int> firstline, lastline;
    bool recursive_checklist;

    const std::vector<Row>& rows() const { return rows_; }
    std::optional<int> get_row_at_line(int line) const;

    // Following rows with a deeper indent; direct ones are one deeper.
    std::vector<int> children(int row) const;
    std::vector<int> direct_children(int row) const;
    // The nearest parent first.
    std::vector<int> parents(int row) const;

    bool can_indent(int row) const;
    bool can_unindent(int row) const;
    // The row with its sub-items, one level; false (nothing changed) when
    // not allowed.
    bool indent(int row);
    bool unindent(int row);

    // One of BULLETS; with recursive_checklist, parents and children
    // follow a checkbox.
    void set_bullet(int row, const std::string& bullet);

private:
    bool change_indent(int row, int step);
    void set_row_indent(int row, int level);
    void set_row_bullet(int row, const std::string& bullet);

    std::vector<Row> rows_;
};

// The view's preferences that toggling honours.
struct CheckboxPreferences {
    bool cycle_checkbox_type = true;
    bool recursive_checklist = true;
};

// Toggles or sets (state) the checkboxes of the selection, or of the given
// line or else the cursor's line, in one user action. False when there was
// no checkbox to act on.
bool toggle_checkbox_interactive(TextBuffer& buffer, const CheckboxPreferences& preferences,
                                 std::optional<int> line = std::nullopt,
                                 std::optional<std::string> state = std::nullopt);

}  // namespace quenzo::gui
