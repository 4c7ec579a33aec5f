// Formatting while typing: the default handlers of the view's typing
// signals hand the finished word or line to the auto-formatting rules, with
// the view's current preferences.
#include <glib.h>

#include "gui/pageview/textbuffer.h"
#include "gui/pageview/textview.h"

namespace quenzo::gui {

void TextView::do_end_of_word(const iterator& start, const iterator& end, const std::string& word,
                              const std::string& chr, const std::vector<std::string>&) {
    auto buffer = get_textbuffer();
    if (!buffer) return;
    gunichar ch = chr.empty() ? 0 : g_utf8_get_char(chr.c_str());
    TextViewAutoFormatter(preferences().autoformat).end_of_word(*buffer.operator->(), start, end, word, ch);
}

void TextView::do_end_of_line(const iterator& end) {
    auto buffer = get_textbuffer();
    if (!buffer) return;
    TextViewAutoFormatter(preferences().autoformat).end_of_line(*buffer.operator->(), end);
}

}  // namespace quenzo::gui
