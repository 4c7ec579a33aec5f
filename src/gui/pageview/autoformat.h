#pragma once
// Turns what the user types into structure: at the end of a word, bullets,
// checkboxes, tags, anchors, links and (optionally) wiki markup; at the end of
// a line, horizontal lines, headings and the next list item. Kept apart from
// the text view, which only finds the word or line that was just finished
// and hands it here, so that the rules can be driven and tested on a buffer
// alone. Main thread only.

#include <gtkmm.h>

#include <string>
#include <string_view>

namespace quenzo {
class ConfigDict;
}

namespace quenzo::gui {

class TextBuffer;

// The editor preferences the rules read; the defaults are the preference
// defaults.
struct AutoFormatPreferences {
    bool autolink_camelcase = true;
    bool autolink_page = true;
    bool autolink_anchor = true;
    bool autolink_interwiki = true;
    bool autolink_files = true;
    bool auto_reformat = false;

    // From the editor's preferences section; missing keys keep defaults.
    static AutoFormatPreferences from_config(const ConfigDict& preferences);
};

class TextViewAutoFormatter {
public:
    using iterator = Gtk::TextBuffer::iterator;

    explicit TextViewAutoFormatter(AutoFormatPreferences preferences = {}) : preferences_(preferences) {}
    void set_preferences(const AutoFormatPreferences& preferences) { preferences_ = preferences; }
    const AutoFormatPreferences& preferences() const { return preferences_; }

    // A word from `start` to `end` was ended by typing `ch` (which follows
    // `end`). True when a rule formatted something: the caller then stops
    // the emission of its end-of-word signal.
    bool end_of_word(TextBuffer& buffer, const iterator& start, const iterator& end, const std::string& word,
                     gunichar ch);
    // A line break was typed after `end`, the end of the finished line.
    void end_of_line(TextBuffer& buffer, const iterator& end);

    // A line that Enter turns into a horizontal line: three or more "-".
    static bool is_horizontal_line(std::string_view line);

    // A word with a lower-to-upper case change after its first letter, made
    // only of cased letters and starting upper case ("CamelCase").
    static bool camelcase(std::string_view word);

private:
    bool bullet_rule(TextBuffer& buffer, const iterator& start, const iterator& end, const std::string& word,
                     gunichar ch);
    bool link_text(TextBuffer& buffer, const iterator& end, const std::string& text, int tail);
    bool reformat_markup(TextBuffer& buffer, const iterator& end);

    AutoFormatPreferences preferences_;
};

}  // namespace quenzo::gui
