// Formatting while typing: the default handlers of the view's typing
// signals hand the finished word or line to the auto-formatting rules, with
// the view's current preferences.
#include <glib.h>

#include "gui/pageview/autoformat.h"
#include "gui/pageview/textbuffer.h"
#include "gui/pageview/textview.h"

namespace quenzo::gui {

namespace {

TextViewAutoFormatter formatter_for(const TextViewPreferences& view) {
    AutoFormatPreferences preferences;
    preferences.autolink_camelcase = view.autolink_camelcase;
    preferences.autolink_page = view.autolink_page;
    preferences.autolink_anchor = view.autolink_anchor;
    preferences.autolink_interwiki = view.autolink_interwiki;
    preferences.autolink_files = view.autolink_files;
    preferences.auto_reformat = view.auto_reformat;
    return TextViewAutoFormatter(preferences);
}

}  // namespace

void TextView::do_end_of_word(const iterator& start, const iterator& end, const std::string& word,
                              const std::string& chr, const std::vector<std::string>&) {
    auto buffer = get_textbuffer();
    if (!buffer) return;
    gunichar ch = chr.empty() ? 0 : g_utf8_get_char(chr.c_str());
    formatter_for(preferences()).end_of_word(*buffer.operator->(), start, end, word, ch);
}

void TextView::do_end_of_line(const iterator& end) {
    auto buffer = get_textbuffer();
    if (!buffer) return;
    formatter_for(preferences()).end_of_line(*buffer.operator->(), end);
}

}  // namespace quenzo::gui
