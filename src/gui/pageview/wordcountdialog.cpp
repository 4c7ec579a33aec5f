/*
 * Counts lines, words and characters over ranges of a text buffer and shows them in a grid. The
 * constructor calls count_buffer once, which runs count_text over the page, the cursor's line and
 * the selection, and then fills the grid from the stored result. Later edits of the buffer
 * therefore do not reach an open dialog.
 */
#include "gui/pageview/wordcountdialog.h"

#include <glibmm/ustring.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>

#include <string>

#include "base/i18n.h"
#include <glibmm/markup.h>

namespace quenzo::gui {

namespace {

// Hops from one word end to the next. A word that ends past `end` is not counted, while a range
// that starts inside a word counts the rest of it as a word.
int count_words(Gtk::TextBuffer::iterator iter, const Gtk::TextBuffer::iterator& end) {
    int words = 0;
    while (true) {
        const int before = iter.get_offset();
        // False also when the step lands on the end of the text, where a
        // last word may well end.
        const bool more = iter.forward_word_end();
        if (iter.get_offset() == before || iter.compare(end) > 0) break;
        // With a page of just "one two" the first hop stops at offset 3 with `more` true. The
        // second reaches 7, the end of the text, with `more` false, and ends_word() still counts
        // it: 2 words.
        if (more || iter.ends_word()) ++words;
        if (!more) break;
    }
    return words;
}

int count_non_space(const Glib::ustring& text) {
    int count = 0;
    for (gunichar c : text)
        if (!g_unichar_isspace(c)) ++count;
    return count;
}

}  // namespace

TextCounts count_text(const Gtk::TextBuffer::iterator& start, const Gtk::TextBuffer::iterator& end) {
    TextCounts counts;
    // Both the first and the last line count, so an empty range is one line.
    counts.lines = end.get_line() - start.get_line() + 1;
    counts.words = count_words(start, end);
    counts.characters = end.get_offset() - start.get_offset();
    // The text without the characters that stand for images and objects.
    counts.characters_no_spaces = count_non_space(start.get_text(end));
    return counts;
}

WordCounts count_buffer(const Glib::RefPtr<Gtk::TextBuffer>& buffer) {
    WordCounts counts;
    counts.page = count_text(buffer->begin(), buffer->end());

    Gtk::TextBuffer::iterator line_start = buffer->get_iter_at_mark(buffer->get_insert());
    line_start.set_line_offset(0);
    Gtk::TextBuffer::iterator line_end = line_start;
    // On the last line there is no next line to move to, so the end of the buffer closes the
    // range.
    if (!line_end.forward_line()) line_end = buffer->end();
    counts.paragraph = count_text(line_start, line_end);

    Gtk::TextBuffer::iterator start, end;
    if (buffer->get_selection_bounds(start, end)) counts.selection = count_text(start, end);
    return counts;
}

WordCountDialog::WordCountDialog(Gtk::Widget* parent, const Glib::RefPtr<Gtk::TextBuffer>& buffer)
    : Dialog(parent, tr("Word Count"), {.state_name = "WordCountDialog", .buttons = Gtk::BUTTONS_CLOSE}),
      counts_(count_buffer(buffer)) {
    set_resizable(false);
    auto* table = Gtk::manage(new Gtk::Grid());
    table->set_row_spacing(5);
    table->set_column_spacing(12);
    table->set_border_width(5);
    const std::vector<std::string> columns{tr("Page"), tr("Paragraph"), tr("Selection")};
    for (std::size_t i = 0; i < columns.size(); ++i)
        table->attach(*Gtk::manage(new Gtk::Label(columns[i])), int(i) + 1, 0);

    // Same order as `columns`. The pointers reach into counts_, which the initializer list has
    // already filled.
    const TextCounts* ranges[] = {&counts_.page, &counts_.paragraph, &counts_.selection};
    const std::vector<std::pair<std::string, int TextCounts::*>> rows{
        {tr("Lines"), &TextCounts::lines},
        {tr("Words"), &TextCounts::words},
        {tr("Characters"), &TextCounts::characters},
        {tr("Characters excluding spaces"), &TextCounts::characters_no_spaces},
    };
    for (std::size_t row = 0; row < rows.size(); ++row) {
        auto* title = Gtk::manage(new Gtk::Label());
        // A translated title may hold & or <, which would break the markup if left unescaped.
        title->set_markup("<b>" + Glib::Markup::escape_text(rows[row].first) + "</b>:");
        title->set_xalign(0.0);
        table->attach(*title, 0, int(row) + 1);
        for (std::size_t col = 0; col < 3; ++col)
            table->attach(*Gtk::manage(new Gtk::Label(std::to_string(ranges[col]->*rows[row].second))), int(col) + 1,
                          int(row) + 1);
    }
    vbox().pack_start(*table, false, false);
}

}  // namespace quenzo::gui
