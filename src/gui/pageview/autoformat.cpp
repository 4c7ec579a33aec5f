/*
 * Turns plain text into formatting while the user types, by matching it against regular
 * expressions and editing the text buffer in place. end_of_word() looks at the word before a
 * character just typed and end_of_line() at the line before a line break just typed; both expect
 * that character to be in the buffer already. The word rules run in a fixed order and the first
 * that claims a word settles it, even when it then declines to change anything. Edits invalidate
 * iterators, so the code keeps line numbers and character offsets across them and makes new
 * iterators afterwards.
 */
#include "gui/pageview/autoformat.h"

#include <glib.h>

#include <array>
#include <optional>
#include <vector>

#include "base/regex.h"
#include "base/strings.h"
#include "config/configdict.h"
#include "gui/pageview/constants.h"
#include "gui/pageview/objectanchors.h"
#include "gui/pageview/textbuffer.h"
#include "gui/pageview/texttags.h"
#include "notebook/notebook.h"
#include "parse/links.h"

namespace quenzo::gui {

namespace {

const Regex& tag_re() {
    static const Regex re(R"(^(@\w+)$)");
    return re;
}
const Regex& anchor_re() {
    static const Regex re(R"(^(##\w[\w_-]+)$)");
    return re;
}
// Takes both "#name" and "page#name", with at least two characters after the "#". end_of_word()
// tells the two apart by the leading "#", since they hang on different preferences.
const Regex& link_to_anchor_re() {
    static const Regex re(R"(^([\w\.\-\(\)]*#\w[\w_-]+)$)");
    return re;
}
// Two forms: pieces joined by ":" where each piece after a colon has two or more characters, or
// "+Name" with optional further pieces. A closing ":" or a "#anchor" may follow. "12:30" matches
// too, so end_of_word() checks for letters afterwards.
const Regex& link_to_page_re() {
    static const Regex re(R"(^(?:[\w\.\-\(\)]*(?::[\w\.\-\(\)]{2,})+|\+\w[\w\.\-\(\)]+(?::[\w\.\-\(\)]{2,})*)(?::|#\w[\w_-]+)?$)");
    return re;
}
const Regex& twoletter_re() {
    static const Regex re(R"([^\W\d]{2})");
    return re;
}
const Regex& interwiki_re() {
    static const Regex re(R"(\w[\w\+\-\.]+\?\w\S+$)");
    return re;
}
const Regex& file_re() {
    static const Regex re(R"((?:~/[^/\s]|~[^/\s]*/|\.\.?/|/[^/\s])\S*$)");
    return re;
}
// The closing run of "=" counts as such only after white space and is left out of group 2: "===
// Title ===" gives "===" and "Title".
const Regex& heading_re() {
    static const Regex re(R"(^(={2,7})\s*(.*?)(\s=+)?$)");
    return re;
}
const Regex& md_heading_re() {
    static const Regex re(R"(^(\#{1,6})[ \t]+(\S.*?)[ \t]*\#*[ \t]*$)");
    return re;
}

struct MarkupRule {
    std::string_view style;  // style name of the text tag
    Regex re;
};
// The order matters: the braced superscript stands before the plain one, which would otherwise
// take "x^{2}" and keep the braces. Each pattern ends in "$", so markup must be closed right at
// the end of the text searched. Subscript has just the braced form, which leaves names like
// "my_name" alone.
const std::vector<MarkupRule>& markup_re() {
    static const std::vector<MarkupRule> rules = {
        {"strong", Regex(R"(\*\*(.*)\*\*$)")},   {"emphasis", Regex(R"(\/\/(.*)\/\/$)")},
        {"mark", Regex(R"(__(.*)__$)")},         {"code", Regex(R"(\'\'(.*)\'\'$)")},
        {"strike", Regex(R"(~~(.*)~~$)")},       {"sup", Regex(R"((?<=\w)\^\{(\S*)}$)")},
        {"sup", Regex(R"((?<=\w)\^(\S*)$)")},    {"sub", Regex(R"((?<=\w)_\{(\S*)}$)")},
    };
    return rules;
}

// Regex positions and string sizes are in bytes, buffer offsets in characters; every length that
// goes into an offset has to pass through here.
int char_count(std::string_view text) { return static_cast<int>(g_utf8_strlen(text.data(), text.size())); }

Gtk::TextBuffer::iterator line_start_of(const Gtk::TextBuffer::iterator& iter) {
    auto start = iter;
    start.set_line_offset(0);
    return start;
}

// False without a notebook, and also when the property is absent or no string.
bool in_markdown_notebook(TextBuffer& buffer) {
    Notebook* notebook = buffer.notebook();
    if (!notebook) return false;
    Value format = notebook->properties().get("default_file_format");
    return format.is_string() && format.as_string() == "markdown";
}

// A value of another type than bool counts as not set and gives the fallback.
bool read_bool(const ConfigDict& preferences, std::string_view key, bool fallback) {
    Value value = preferences.get(key, Value(fallback));
    return value.is_bool() ? value.as_bool() : fallback;
}

}  // namespace

// The fallback for each key is the member's own initial value, so the defaults are kept in one
// place, the struct.
AutoFormatPreferences AutoFormatPreferences::from_config(const ConfigDict& preferences) {
    AutoFormatPreferences result;
    result.autolink_camelcase = read_bool(preferences, "autolink_camelcase", result.autolink_camelcase);
    result.autolink_page = read_bool(preferences, "autolink_page", result.autolink_page);
    result.autolink_anchor = read_bool(preferences, "autolink_anchor", result.autolink_anchor);
    result.autolink_interwiki = read_bool(preferences, "autolink_interwiki", result.autolink_interwiki);
    result.autolink_files = read_bool(preferences, "autolink_files", result.autolink_files);
    result.auto_reformat = read_bool(preferences, "auto_reformat", result.auto_reformat);
    return result;
}

// True for letters only, at least three, with a capital first and a later capital directly after a
// small letter. "WikiWord" passes at the second "W"; "HTMLpage" fails, as its inner capitals all
// follow capitals, and "Page2Page" fails on the digit.
bool TextViewAutoFormatter::camelcase(std::string_view word) {
    if (!g_utf8_validate(word.data(), static_cast<gssize>(word.size()), nullptr)) return false;
    std::vector<gunichar> chars;
    for (const char* p = word.data(); p < word.data() + word.size(); p = g_utf8_next_char(p))
        chars.push_back(g_utf8_get_char(p));
    if (chars.size() < 3) return false;
    for (gunichar c : chars)
        if (!g_unichar_isalpha(c)) return false;
    if (!g_unichar_isupper(chars[0])) return false;
    bool all_lower = true, all_upper = true;
    for (std::size_t i = 1; i < chars.size(); ++i) {
        all_lower = all_lower && g_unichar_islower(chars[i]);
        all_upper = all_upper && g_unichar_isupper(chars[i]);
    }
    if (all_lower || all_upper) return false;
    // A letter without case (most scripts without capitals) is no CamelCase.
    for (gunichar c : chars)
        if (!g_unichar_isupper(c) && !g_unichar_islower(c)) return false;
    for (std::size_t i = 1; i < chars.size(); ++i)
        if (g_unichar_isupper(chars[i]) && !g_unichar_isupper(chars[i - 1])) return true;
    return false;
}

// Nothing but hyphens, three or more: "---" passes, "--" and "--- " with a trailing blank do not.
bool TextViewAutoFormatter::is_horizontal_line(std::string_view line) {
    return line.size() >= 3 && line.find_first_not_of('-') == std::string_view::npos;
}

// Returns whether the buffer was changed. The range from start to end holds the word without ch.
bool TextViewAutoFormatter::end_of_word(TextBuffer& buffer, const iterator& start, const iterator& end,
                                        const std::string& word, gunichar ch) {
    TextBuffer::UserAction action(buffer);

    const bool is_bullet_word = AUTOFORMAT_BULLETS().contains(word) || is_numbered_bullet(word);
    if ((ch == ' ' || ch == '\t') && is_bullet_word && !buffer.get_range_has_non_nesting_formatting(start, end)) {
        // The position decides whether this is the bullet rule at all.
        const int line = start.get_line();
        bool allowed = start.starts_line();
        // Besides the line start, a bullet word may stand directly behind a bullet the line
        // already has, which lets the user change its kind. Numbered bullets are left out here, so
        // "2. " typed as the first text of an item stays text.
        if (!allowed && start.get_line_offset() < 10 && !is_numbered_bullet(word) && buffer.get_bullet(line)) {
            auto past = line_start_of(start);
            buffer.iter_forward_past_bullet(past);
            allowed = past.get_offset() == start.get_offset();
        }
        // In any other position the word falls through to the rules below.
        if (allowed) return bullet_rule(buffer, start, end, word, ch);
    }

    if (tag_re().match(word)) {
        if (buffer.get_range_has_non_nesting_formatting(start, end)) return false;
        buffer.apply_tag(TextBufferInternals(buffer).create_tag_tag(word), start, end);
        return true;
    }

    if (preferences_.autolink_anchor && anchor_re().match(word)) {
        if (buffer.get_range_has_non_nesting_formatting(start, end)) return false;
        const int offset = start.get_offset();
        buffer.erase(start, end);
        // The typed text gives way to an anchor object named without the "##": "##intro" becomes
        // the anchor "intro".
        buffer.insert_anchor(buffer.get_iter_at_offset(offset), word.substr(2));
        return true;
    }

    if (auto found = url_link_re().search(word)) {
        // The ")" may close a parenthesis around the URL: the next word end
        // decides.
        if (ch == ')') return false;
        auto url = match_url_link(found->str());
        if (!url) return false;
        // match_url_link() may cut the match short; the tail is the number of characters of the
        // word left behind the URL, which must stay outside the link.
        const int tail = char_count(std::string_view(word).substr(found->start() + url->size()));
        return link_text(buffer, end, *url, tail);
    }

    if (preferences_.autolink_anchor && word.starts_with('#') && link_to_anchor_re().match(word))
        return link_text(buffer, end, word, 0);

    if (preferences_.autolink_page &&
        (link_to_page_re().match(word) || (!word.starts_with('#') && link_to_anchor_re().match(word)))) {
        // Times of day ("12:30") and single letters ("a:b") are no page names.
        for (const std::string& piece : split(word, ":")) {
            // A leading ":" gives an empty first piece, which is skipped; the first piece with
            // text then decides alone. "Work:2024" is linked because of "Work", while "12:30"
            // stops at "12".
            if (piece.empty()) continue;
            if (twoletter_re().search(piece)) return link_text(buffer, end, word, 0);
            return false;
        }
        return false;
    }

    if (preferences_.autolink_interwiki && interwiki_re().match(word)) return link_text(buffer, end, word, 0);
    if (preferences_.autolink_files && file_re().match(word)) return link_text(buffer, end, word, 0);
    if (preferences_.autolink_camelcase && camelcase(word)) return link_text(buffer, end, word, 0);
    if (preferences_.auto_reformat) return reformat_markup(buffer, end);
    return false;
}

// The caller has checked the position and that a space or tab follows the word; that character is
// erased along with it, so without it a character of the text would be lost.
bool TextViewAutoFormatter::bullet_rule(TextBuffer& buffer, const iterator& start, const iterator& end,
                                        const std::string& word, gunichar /*ch*/) {
    const int line = start.get_line();
    if (buffer.get_line_is_heading(line)) return false;
    auto after = end;
    after.forward_char();  // the space or tab typed after the word
    buffer.erase(start, after);
    auto bullet = AUTOFORMAT_BULLETS().find(word);
    // A word missing from the table is a numbered bullet and is used as typed.
    buffer.set_bullet(line, bullet != AUTOFORMAT_BULLETS().end() ? bullet->second : word);
    return true;
}

// The link ends tail characters before end and is as long as text. With end at 20, a tail of 1 and
// 12 characters of text it covers offsets 7 to 19.
bool TextViewAutoFormatter::link_text(TextBuffer& buffer, const iterator& end, const std::string& text, int tail) {
    const int link_end = end.get_offset() - tail;
    const int link_start = link_end - char_count(text);
    if (link_start < 0) return false;
    auto start_iter = buffer.get_iter_at_offset(link_start);
    auto end_iter = buffer.get_iter_at_offset(link_end);
    if (buffer.get_range_has_non_nesting_formatting(start_iter, end_iter)) return false;
    if (buffer.range_has_tags(is_link_tag, start_iter, end_iter)) {
        // Typing at the end of a link extends it: what follows the URL
        // (punctuation) leaves the link again.
        if (tail == 0) return false;
        buffer.smart_remove_tags(is_link_tag, end_iter, buffer.get_iter_at_offset(end.get_offset()));
        return true;
    }
    buffer.apply_tag(TextBufferInternals(buffer).create_link_tag(text, text), start_iter, end_iter);
    return true;
}

// Searches from the line start up to end, not just the last word, so markup may span several
// words. The first rule that matches decides: if its range cannot be formatted, later rules are
// not tried.
bool TextViewAutoFormatter::reformat_markup(TextBuffer& buffer, const iterator& end) {
    const auto line_start = line_start_of(end);
    // get_slice keeps one object character per image, icon or object, so
    // byte offsets map to buffer offsets through the character count.
    const std::string line = buffer.get_slice(line_start, end, true);
    for (const MarkupRule& rule : markup_re()) {
        auto found = rule.re.search(line);
        if (!found) continue;
        const int base = line_start.get_offset();
        // Example: in "é **b**" on a line starting at offset 100 the match runs from byte 3 to 8,
        // since "é" takes two bytes, but from offset 102 to 107.
        const int match_start = base + char_count(std::string_view(line).substr(0, found->start()));
        const int match_end = base + char_count(std::string_view(line).substr(0, found->end()));
        auto start_iter = buffer.get_iter_at_offset(match_start);
        auto end_iter = buffer.get_iter_at_offset(match_end);
        if (buffer.get_range_has_non_nesting_formatting(start_iter, end_iter) ||
            buffer.range_has_tags(is_link_tag_without_href, start_iter, end_iter))
            return false;
        const std::string kept(found->str(1));
        // The new text takes the formatting in effect where the markup began.
        TextBuffer::TmpCursor cursor(buffer, start_iter);
        buffer.erase(start_iter, end_iter);
        buffer.insert_with_tag(buffer.get_iter_at_offset(match_start), kept, buffer.get_style_tag(rule.style));
        return true;
    }
    return false;
}

// Here end stands before the new line break, so an end at the line start means an empty line, with
// nothing to format.
void TextViewAutoFormatter::end_of_line(TextBuffer& buffer, const iterator& end) {
    if (end.starts_line()) return;
    const auto start = line_start_of(end);
    if (buffer.get_iter_in_verbatim(start)) {
        g_debug("pre-formatted code");
        return;
    }
    TextBuffer::UserAction action(buffer);
    const int line = start.get_line();
    const int start_offset = start.get_offset();
    const std::string text = buffer.get_slice(start, end, true);

    if (TextViewAutoFormatter::is_horizontal_line(text)) {
        // The line break is not part of the range, so the separator keeps a line of its own.
        buffer.erase(start, end);
        buffer.insert_objectanchor(buffer.get_iter_at_offset(start_offset), LineSeparatorAnchor::create());
        return;
    }

    std::optional<std::pair<int, std::string>> heading;
    if (auto found = heading_re().match(text)) {
        // One level less than the number of "=": two give level 1 and seven give level 6, which
        // keeps the index into HEADING_1_to_6 in range. Markdown headings below use the number of
        // "#" as it is.
        heading.emplace(static_cast<int>(found->str(1).size()) - 1, std::string(found->str(2)));
    } else if (in_markdown_notebook(buffer)) {
        if (auto md = md_heading_re().match(text))
            heading.emplace(static_cast<int>(md->str(1).size()), std::string(strip(md->str(2))));
    }
    if (heading) {
        auto line_end = end;
        line_end.forward_char();  // the line break just typed
        // The break is erased and put back with the text so that it carries the heading tag as
        // well; the cursor then goes behind it, to the start of the next line.
        buffer.erase(start, line_end);
        auto tag = buffer.get_style_tag(HEADING_1_to_6[heading->first - 1]);
        auto after = buffer.insert_with_tag(buffer.get_iter_at_offset(start_offset), heading->second + "\n", tag);
        buffer.place_cursor(after);
        return;
    }

    auto bullet = buffer.get_bullet(line);
    if (!bullet) return;
    auto past = start;
    buffer.iter_forward_past_bullet(past);
    const bool next_exists = line + 1 < buffer.get_line_count();
    if (past.get_offset() == end.get_offset() && next_exists && buffer.get_line_is_empty(line + 1)) {
        // Enter on an item without text ends the list.
        buffer.set_bullet(line, std::nullopt);
        buffer.set_indent(line, 0);
        buffer.set_indent(line + 1, 0);
    } else if (next_exists) {
        int indent = buffer.get_indent(line);
        std::string next = *bullet;
        std::optional<std::string> following;
        // The new item is line + 1, so line + 2 is the line that followed before Enter. If the
        // item has indent 0 and that line indent 1, the new item gets indent 1 and that line's
        // bullet.
        if (line + 2 < buffer.get_line_count()) following = buffer.get_bullet(line + 2);
        if (following && buffer.get_indent(line + 2) >= indent) {
            // The new item joins the sub-list that follows it.
            indent = buffer.get_indent(line + 2);
            next = *following;
        } else if (is_numbered_bullet(next)) {
            // When no next number can be made, the new item repeats the bullet.
            if (auto increased = increase_list_bullet(next)) next = *increased;
        }
        // A new item is never ticked off yet, wherever its bullet came from.
        if (is_checkbox(next)) next = "unchecked-box";
        buffer.set_bullet(line + 1, next, indent);
    }
    buffer.update_editmode();
}

}  // namespace quenzo::gui
