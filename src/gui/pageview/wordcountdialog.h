#pragma once
// Shows how long the page is: lines, words and characters of the whole
// page, of the paragraph at the cursor and of the selection, counted once
// when the dialog opens.
//
//   WordCountDialog(window, buffer).run();

#include <gtkmm/textbuffer.h>

#include "gui/dialog.h"

namespace quenzo::gui {

struct TextCounts {
    int lines = 0;
    int words = 0;
    // Images and embedded objects count as one character each.
    int characters = 0;
    // The characters of the text (images and objects left out) that are
    // not white space.
    int characters_no_spaces = 0;

    bool operator==(const TextCounts&) const = default;
};

TextCounts count_text(const Gtk::TextBuffer::iterator& start, const Gtk::TextBuffer::iterator& end);

// The three columns of the dialog.
struct WordCounts {
    TextCounts page;
    // From the start of the cursor's line to the start of the next one.
    TextCounts paragraph;
    // All zero without a selection.
    TextCounts selection;
};

WordCounts count_buffer(const Glib::RefPtr<Gtk::TextBuffer>& buffer);

class WordCountDialog : public Dialog {
public:
    WordCountDialog(Gtk::Widget* parent, const Glib::RefPtr<Gtk::TextBuffer>& buffer);

    const WordCounts& counts() const { return counts_; }

private:
    WordCounts counts_;
};

}  // namespace quenzo::gui
