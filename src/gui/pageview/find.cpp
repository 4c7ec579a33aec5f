/*
 * Finds, highlights and replaces text in a text buffer, and in the objects embedded in it. The
 * work rests on matches(), which turns a query and a range into a list in text order, where an
 * object that can search is one entry to be asked through its own methods. The current match is a
 * tag with the cursor at its start and ends when the cursor moves or the text changes;
 * highlighting is a second tag that stays until it is cleared or the query changes. An embedded
 * object passes calls on to a model that can search, or else acts as one single match.
 */
#include "gui/pageview/find.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

#include "base/log.h"
#include "gui/insertedobjectwidget.h"
#include "gui/pageview/textbuffer.h"

namespace quenzo::gui {

namespace {

Logger find_log("quenzo.gui.pageview.find");

constexpr std::string_view kObjectChar = "\xEF\xBF\xBC";  // U+FFFC

// Regular expressions of the find bar work line by line: "^" and "$" hold at
// every line, so that "^" can quote each line.
Regex text_regex(const FindQuery& query) {
    // A plain query is used as it was compiled. A regular expression is compiled again from its
    // pattern, so its case rule has to be carried over from the query's flags.
    if (!query.flags.has(SEARCH_REGEX)) return query.regex;
    unsigned flags = Regex::Multiline;
    if (!query.flags.has(SEARCH_CASE_SENSITIVE)) flags |= Regex::IgnoreCase;
    return Regex(query.regex.pattern(), flags);
}

// Character offsets of byte offsets met in increasing order.
class CharOffsets {
public:
    explicit CharOffsets(std::string_view text) : text_(text) {}
    // Counts on from the last position, so a walk through the text costs one pass in total. In
    // "é=" byte 2 is character 1. An earlier byte starts the count again from zero, which is
    // correct but slow.
    int at(std::size_t byte) {
        if (byte < byte_) byte_ = 0, chars_ = 0;
        chars_ += g_utf8_strlen(text_.data() + byte_, static_cast<gssize>(byte - byte_));
        byte_ = byte;
        return static_cast<int>(chars_);
    }

private:
    std::string_view text_;
    std::size_t byte_ = 0;
    long chars_ = 0;
};

// The offset has to lie within the text, as g_utf8_offset_to_pointer() does not check it.
std::size_t byte_of(std::string_view text, int offset) {
    return static_cast<std::size_t>(g_utf8_offset_to_pointer(text.data(), offset) - text.data());
}

// Find marks are no change of the page: the modified flag stays as it was.
class KeepModified {
public:
    // The flag is read when the guard is made and put back when it goes out of scope, so the guard
    // has to stand before the tag change.
    explicit KeepModified(Gtk::TextBuffer& buffer) : buffer_(buffer), modified_(buffer.get_modified()) {}
    ~KeepModified() {
        if (buffer_.get_modified() != modified_) buffer_.set_modified(modified_);
    }

private:
    Gtk::TextBuffer& buffer_;
    bool modified_;
};

}  // namespace

std::string expand_replacement(const Regex& regex, const RegexMatch& match, std::string_view replacement) {
    std::string out;
    // A group that took no part in the match adds nothing, while a number beyond the pattern's
    // groups is an error.
    auto group_text = [&](std::size_t group) {
        if (group >= match.group_count()) throw RegexError("invalid group reference " + std::to_string(group));
        if (match.matched(group)) out += match.str(group);
    };
    for (std::size_t i = 0; i < replacement.size(); ++i) {
        char c = replacement[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == replacement.size()) throw RegexError("bad escape (end of pattern)");
        c = replacement[i];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            // At most two digits are taken: \12 is group 12, and \123 is group 12 followed by a
            // "3". The index is left on the last digit because the loop itself adds one.
            std::size_t j = i;
            while (j < replacement.size() && j < i + 2 && std::isdigit(static_cast<unsigned char>(replacement[j]))) ++j;
            group_text(std::stoul(std::string(replacement.substr(i, j - i))));
            i = j - 1;
        } else if (c == 'g') {
            // This form can put a digit right after a group: \g<1>0 is group 1 and then "0", where
            // \10 would be group 10. A name made of digits is taken as a number, another one is
            // looked up in the pattern.
            std::size_t close = replacement.find('>', i);
            if (i + 1 >= replacement.size() || replacement[i + 1] != '<' || close == std::string_view::npos)
                throw RegexError("missing group name");
            std::string_view name = replacement.substr(i + 2, close - i - 2);
            if (name.empty()) throw RegexError("missing group name");
            if (std::all_of(name.begin(), name.end(), [](char d) { return std::isdigit(static_cast<unsigned char>(d)); })) {
                group_text(std::stoul(std::string(name)));
            } else {
                int number = regex.group_number(name);
                if (number < 0) throw RegexError("unknown group name " + std::string(name));
                group_text(static_cast<std::size_t>(number));
            }
            i = close;
        } else if (c == 'n') {
            out += '\n';
        } else if (c == 't') {
            out += '\t';
        } else if (c == '\\') {
            out += '\\';
        } else {
            // Other escapes, such as \d, are refused and not copied. In matches() this leads to
            // the replacement being used as typed.
            throw RegexError(std::string("bad escape \\") + c);
        }
    }
    return out;
}

// ---- TextBufferFindMixin --------------------------------------------------------

TextBufferFindMixin::TextBufferFindMixin(Gtk::TextBuffer& buffer, Glib::RefPtr<Gtk::TextTag> match_tag,
                                         Glib::RefPtr<Gtk::TextTag> highlight_tag, ObjectLookup lookup)
    : buffer_(buffer),
      match_tag_(std::move(match_tag)),
      highlight_tag_(std::move(highlight_tag)),
      lookup_(std::move(lookup)) {}

TextBufferFindMixin::TextBufferFindMixin(TextBuffer& buffer)
    : TextBufferFindMixin(buffer, buffer.find_match_tag(), buffer.find_highlight_tag(),
                          [&buffer](const iterator& iter) {
                              // is_object is set also for an object that cannot search. matches()
                              // then still ends the stretch of text there, but lists no entry for
                              // it.
                              ObjectAt at;
                              if (auto anchor = buffer.get_objectanchor(iter)) {
                                  at.is_object = true;
                                  at.find = dynamic_cast<FindInterface*>(anchor.get());
                              }
                              return at;
                          }) {}

TextBufferFindMixin::~TextBufferFindMixin() {
    // Both handlers capture this and must not be called once the object is gone.
    changed_connection_.disconnect();
    mark_set_connection_.disconnect();
}

std::vector<TextBufferFindMixin::Match> TextBufferFindMixin::matches(const FindQuery& query, iterator& start,
                                                                     iterator& end, const std::string* replacement) {
    std::vector<Match> found;
    if (query.empty()) return found;
    if (query.flags.has(SEARCH_WHOLE_WORD)) {
        // The subject searched below ends at the range's end, so a cut inside a word would make
        // its first part look like a whole word. With the end after "cat" in "category", the end
        // moves back to the start of the word. The caller's iterators are moved along, as they are
        // references.
        if (start.inside_word() && !start.starts_word()) start.forward_word_end();
        if (end.inside_word() && !end.starts_word()) end.backward_word_start();
    }
    // This also catches a range that the moves above have turned around.
    if (start.compare(end) >= 0) return found;

    // The whole text, so that the pattern sees what goes before the range;
    // images and objects are one character each, like in the buffer.
    const std::string text = buffer_.get_slice(buffer_.begin(), buffer_.end(), true);
    const Regex regex = text_regex(query);
    // The expression works on bytes and the buffer on characters: the range is converted here, and
    // the matches are converted back below.
    const std::size_t range_end = byte_of(text, end.get_offset());
    std::size_t from = byte_of(text, start.get_offset());
    CharOffsets offsets(text);
    // A second counter, because the look for objects runs ahead of the matches. With a shared one
    // the count would keep starting again from zero.
    CharOffsets object_offsets(text);
    RegexMatch match;

    while (from <= range_end) {
        // A stretch of text ends at the next embedded object.
        std::size_t stretch_end = range_end;
        FindInterface* object = nullptr;
        bool has_object = false;
        for (std::size_t pos = text.find(kObjectChar, from); lookup_ && pos != std::string::npos && pos < range_end;
             pos = text.find(kObjectChar, pos + kObjectChar.size())) {
            // Images use the same character as objects, so the lookup decides. Where it reports no
            // object, the stretch goes on and the search runs across the character.
            ObjectAt at = lookup_(buffer_.get_iter_at_offset(object_offsets.at(pos)));
            if (at.is_object) {
                stretch_end = pos;
                object = at.find;
                has_object = true;
                break;
            }
        }
        // The subject starts at the beginning of the text and not at from, so that "^" and
        // look-behind see what comes before. It ends with the stretch, so no match reaches across
        // an object.
        const std::string_view subject(text.data(), stretch_end);
        std::size_t pos = from;
        while (pos <= stretch_end && regex.search(subject, pos, Regex::Utf8::Valid, match)) {
            Match m{offsets.at(match.start()), offsets.at(match.end()), nullptr, {}};
            if (replacement) {
                m.replacement = *replacement;
                // Expanded now, while the groups of this match are at hand. For a plain query,
                // backslashes in the replacement stay as typed.
                if (query.flags.has(SEARCH_REGEX)) {
                    try {
                        m.replacement = expand_replacement(regex, match, *replacement);
                    } catch (const RegexError& error) {
                        find_log.warning("error in regex expansion: %s", error.what());
                    }
                }
            }
            found.push_back(std::move(m));
            // For "a*" in "aab" the walk gives a match from 0 to 2, then empty ones at 2 and at 3,
            // and stops there.
            if (match.end() > match.start()) {
                pos = match.end();
            } else {
                // An empty match counts once; the walk goes on one character
                // further so that it never stands still.
                if (match.end() >= stretch_end) break;
                pos = static_cast<std::size_t>(g_utf8_next_char(text.data() + match.end()) - text.data());
            }
        }
        if (!has_object) break;
        // The object is added after the text in front of it, which keeps the list in text order.
        // find_previous() relies on that order when it reverses the list.
        if (object) {
            int at = object_offsets.at(stretch_end);
            found.push_back(Match{at, at + 1, object, {}});
        }
        from = stretch_end + kObjectChar.size();
    }
    return found;
}

bool TextBufferFindMixin::find_has_active_match() {
    // This relies on set_current_match(), which leaves the cursor at the start of the tagged text.
    return gtk_text_iter_starts_tag(buffer_.get_iter_at_mark(buffer_.get_insert()).gobj(), match_tag_->gobj());
}

void TextBufferFindMixin::remove_find_tag(const Glib::RefPtr<Gtk::TextTag>& tag) {
    KeepModified keep(buffer_);
    buffer_.remove_tag(tag, buffer_.begin(), buffer_.end());
}

void TextBufferFindMixin::apply_find_tag(const Glib::RefPtr<Gtk::TextTag>& tag, int start, int end) {
    KeepModified keep(buffer_);
    buffer_.apply_tag(tag, buffer_.get_iter_at_offset(start), buffer_.get_iter_at_offset(end));
}

void TextBufferFindMixin::end_current_match() {
    changed_connection_.disconnect();
    mark_set_connection_.disconnect();
    remove_find_tag(match_tag_);
}

void TextBufferFindMixin::set_current_match(int start, int end) {
    end_current_match();
    apply_find_tag(match_tag_, start, end);
    // The first argument becomes the cursor, so the cursor ends up at the start of the match. The
    // call has to come before the handlers are connected: it moves the insert mark, and the mark
    // handler would end the match at once.
    buffer_.select_range(buffer_.get_iter_at_offset(start), buffer_.get_iter_at_offset(end));
    // Moving the cursor or editing ends the match; highlighting stays.
    changed_connection_ = buffer_.signal_changed().connect([this] { end_current_match(); });
    mark_set_connection_ = buffer_.signal_mark_set().connect(
        [this](const iterator&, const Glib::RefPtr<Gtk::TextMark>& mark) {
            // Moving the other end of the selection leaves the match alone.
            if (mark == buffer_.get_insert()) end_current_match();
        });
}

void TextBufferFindMixin::query_changed(const FindQuery& query) {
    // Highlighting of another query no longer fits, so it is cleared together with the current
    // match, in embedded objects too. With the same query, or without highlighting, only the
    // current match ends.
    if (highlight_query_ && !(*highlight_query_ == query))
        find_clear();
    else
        end_current_match();
}

// Text is taken at once, but an object can decline, for instance when its own matches are used up.
// The walk then goes on to the next candidate. The caller passes the candidates in search order.
bool TextBufferFindMixin::take_first(const std::vector<Match>& candidates, const FindQuery& query, bool forward) {
    for (const auto& match : candidates) {
        if (!match.object) {
            set_current_match(match.start, match.end);
            return true;
        }
        if (forward ? match.object->find_next_from_start(query) : match.object->find_previous_from_end(query)) {
            // The cursor goes to the near side of the object, so that the object still lies in the
            // range of the next search in the same direction. It is then asked again and can go on
            // from its own match.
            buffer_.place_cursor(buffer_.get_iter_at_offset(forward ? match.start : match.end));
            return true;
        }
    }
    return false;
}

bool TextBufferFindMixin::find_next(const FindQuery& query, bool wrap) {
    iterator from = buffer_.get_iter_at_mark(buffer_.get_insert());
    // Tested before query_changed() below, which takes the match tag away. The search resumes one
    // character after the start of the current match and so finds overlapping ones: "aa" in "aaaa"
    // is found at 0 and then at 1.
    if (find_has_active_match()) {
        from.forward_char();
    } else if (lookup_) {
        // A backward search leaves the cursor behind the object it stopped in, so the object just
        // before the cursor may go on first. It is told not to wrap, so that it gives up at its
        // end and the search returns to the text around it.
        iterator before = from;
        if (before.backward_char()) {
            ObjectAt at = lookup_(before);
            if (at.find && at.find->find_has_active_match() && at.find->find_next(query, false)) {
                query_changed(query);
                return true;
            }
        }
    }
    query_changed(query);
    iterator end = buffer_.end();
    if (take_first(matches(query, from, end), query, true)) return true;
    if (!wrap) return false;
    // The wrapped walk covers the whole text, so that a page's only match
    // is found again, whatever its length.
    iterator start = buffer_.begin();
    // Fetched again, because matches() takes its bounds by reference and may have moved them.
    end = buffer_.end();
    return take_first(matches(query, start, end), query, true);
}

bool TextBufferFindMixin::find_previous(const FindQuery& query, bool wrap) {
    iterator cursor = buffer_.get_iter_at_mark(buffer_.get_insert());
    if (lookup_) {
        // The mirrored case: a forward search leaves the cursor in front of the object it stopped
        // in, so the object at the cursor may step back first.
        ObjectAt at = lookup_(cursor);
        if (at.find && at.find->find_has_active_match() && at.find->find_previous(query, false)) {
            query_changed(query);
            return true;
        }
    }
    query_changed(query);
    iterator start = buffer_.begin();
    // The range ends at the cursor, where the current match starts, so that match is not found
    // again. The list is then reversed to try the nearest match first.
    auto candidates = matches(query, start, cursor);
    std::reverse(candidates.begin(), candidates.end());
    if (take_first(candidates, query, false)) return true;
    if (!wrap) return false;
    start = buffer_.begin();
    iterator end = buffer_.end();
    candidates = matches(query, start, end);
    std::reverse(candidates.begin(), candidates.end());
    return take_first(candidates, query, false);
}

bool TextBufferFindMixin::find_next_from_start(const FindQuery& query) {
    // With a match already active the cursor stays, so that repeated calls from the surrounding
    // text step through this buffer. As the search does not wrap, it reports false at the end and
    // the outer search moves on.
    if (!find_has_active_match()) buffer_.place_cursor(buffer_.begin());
    return find_next(query, false);
}

bool TextBufferFindMixin::find_previous_from_end(const FindQuery& query) {
    if (!find_has_active_match()) buffer_.place_cursor(buffer_.end());
    return find_previous(query, false);
}

void TextBufferFindMixin::find_highlight_all(const FindQuery& query) {
    // Clearing comes first because it also resets highlight_query_, which is set right after it.
    find_clear();
    highlight_query_ = query;
    iterator start = buffer_.begin();
    iterator end = buffer_.end();
    for (const auto& match : matches(query, start, end)) {
        if (match.object)
            match.object->find_highlight_all(query);
        else
            apply_find_tag(highlight_tag_, match.start, match.end);
    }
}

std::vector<FindInterface*> TextBufferFindMixin::objects() {
    std::vector<FindInterface*> found;
    if (!lookup_) return found;
    iterator iter = buffer_.begin();
    auto is_object_char = [](gunichar c) { return c == 0xFFFC; };
    // forward_find_char() starts with the character after the iterator, so the very first one has
    // to be tested separately. Without this an object at the start of the text would be missed.
    if (iter.get_char() != 0xFFFC && !iter.forward_find_char(is_object_char)) return found;
    do {
        if (auto at = lookup_(iter); at.find) found.push_back(at.find);
    } while (iter.forward_find_char(is_object_char));
    return found;
}

void TextBufferFindMixin::find_clear() {
    end_current_match();
    remove_find_tag(highlight_tag_);
    highlight_query_.reset();
    for (auto* object : objects()) object->find_clear();
}

bool TextBufferFindMixin::find_replace_at_cursor(const FindQuery& query, const std::string& replacement) {
    query_changed(query);
    iterator cursor = buffer_.get_iter_at_mark(buffer_.get_insert());
    // Kept as a number before matches() can move the cursor iterator: inside a word, a whole-word
    // query moves it to the end of that word, and the comparison below then fails as it should.
    const int at = cursor.get_offset();
    iterator line_end = cursor;
    // At the end of a line forward_to_line_end() would run on to the end of the next one, hence
    // the test.
    if (!line_end.ends_line()) line_end.forward_to_line_end();
    auto found = matches(query, cursor, line_end, &replacement);
    // A match further along the line does not count; it has to begin exactly at the cursor. As the
    // range stops at the line end, a match that runs over several lines is not replaced here.
    if (found.empty() || found.front().start != at) return false;
    const Match& match = found.front();
    if (match.object) return match.object->find_replace_at_cursor(query, replacement);

    buffer_.begin_user_action();
    // Changing the buffer makes its iterators invalid, so each step makes new ones from the
    // offsets.
    buffer_.erase(buffer_.get_iter_at_offset(match.start), buffer_.get_iter_at_offset(match.end));
    buffer_.place_cursor(buffer_.get_iter_at_offset(match.start));
    buffer_.insert_at_cursor(match.replacement);
    buffer_.end_user_action();

    // After the insertion the cursor stands behind the new text and so marks its end, whatever its
    // length. The selection then puts the cursor back at the start of the replacement.
    iterator end = buffer_.get_iter_at_mark(buffer_.get_insert());
    buffer_.select_range(buffer_.get_iter_at_offset(match.start), end);
    return true;
}

bool TextBufferFindMixin::find_replace_all(const FindQuery& query, const std::string& replacement) {
    query_changed(query);
    iterator start = buffer_.begin();
    iterator end = buffer_.end();
    std::vector<Match> replaced;
    // The list and its expanded replacements are complete before the text is edited, so replaced
    // text is not searched again. Objects replace within themselves, and text matches are
    // collected for the loop below.
    for (auto& match : matches(query, start, end, &replacement)) {
        if (match.object)
            match.object->find_replace_all(query, replacement);
        else
            replaced.push_back(std::move(match));
    }
    if (replaced.empty()) return false;
    // From the last to the first, so that earlier offsets stay valid.
    buffer_.begin_user_action();
    for (auto it = replaced.rbegin(); it != replaced.rend(); ++it) {
        buffer_.erase(buffer_.get_iter_at_offset(it->start), buffer_.get_iter_at_offset(it->end));
        buffer_.place_cursor(buffer_.get_iter_at_offset(it->start));
        buffer_.insert_at_cursor(it->replacement);
    }
    buffer_.end_user_action();
    return true;
}

// ---- PluginInsertedObjectFindMixin -----------------------------------------------

FindInterface* PluginInsertedObjectFindMixin::nested() {
    // Gives null when there is no model or when the model cannot search; the callers then fall
    // back on the state kept here. The local reference ends with this function, so the pointer is
    // good only while the host keeps the model.
    auto model = host_.objectmodel ? host_.objectmodel() : nullptr;
    return dynamic_cast<FindInterface*>(model.get());
}

bool PluginInsertedObjectFindMixin::simple_match(const FindQuery& query) {
    auto model = host_.objectmodel ? host_.objectmodel() : nullptr;
    if (!model) return false;
    // A model with a test of its own decides alone. Otherwise the type turns the model into its
    // stored text, and the query is tried on that.
    if (auto* simple = dynamic_cast<SimpleMatch*>(model.get())) return simple->find_simple_match(query);
    InsertedObjectType* type = host_.objecttype ? host_.objecttype() : nullptr;
    if (!type || query.empty()) return false;
    const std::string text = type->data_from_model(*model).data;
    // The text has to be valid UTF-8 before the expression may run on it; other data counts as no
    // match.
    return !text.empty() && Regex::valid_utf8(text) && query.regex.contains(text);
}

void PluginInsertedObjectFindMixin::set_state(int state, std::optional<FindQuery> query) {
    state_ = state;
    query_ = std::move(query);
    // The state is already stored by now, so an object without widgets still takes part in the
    // search.
    if (!host_.widgets) return;
    for (const auto& widget : host_.widgets()) {
        auto style = widget->inner_box().get_style_context();
        style->remove_class(FIND_HAS_MATCH_CSS_CLASS);
        style->remove_class(FIND_HAS_HIGHLIGHT_CSS_CLASS);
        // A widget carries one class at a time: an object that is both the current match and
        // highlighted shows as the match.
        if (state_ & FIND_HAS_MATCH)
            style->add_class(FIND_HAS_MATCH_CSS_CLASS);
        else if (state_ & FIND_HAS_HIGHLIGHT)
            style->add_class(FIND_HAS_HIGHLIGHT_CSS_CLASS);
    }
}

// Treats the whole object as one match that is switched on and off. The first call with a fitting
// query turns it on and returns true. The next call with the same query turns it off and returns
// false, which sends the surrounding search on to its next candidate.
bool PluginInsertedObjectFindMixin::step(const FindQuery& query) {
    const bool same_query = query_ && *query_ == query;
    if ((state_ & FIND_HAS_MATCH) && same_query) {
        // Only the match bit is cleared, so that an object highlighted for this query stays
        // highlighted when the search leaves it.
        set_state(state_ & ~FIND_HAS_MATCH, query_);
        return false;
    }
    if (simple_match(query)) {
        const bool highlighted = (state_ & FIND_HAS_HIGHLIGHT) && same_query;
        // Highlighting survives only if it belongs to the same query; after a new query the object
        // is a match and nothing more.
        set_state(highlighted ? FIND_HAS_MATCH | FIND_HAS_HIGHLIGHT : FIND_HAS_MATCH, query);
        return true;
    }
    set_state(0, std::nullopt);
    return false;
}

bool PluginInsertedObjectFindMixin::find_has_active_match() {
    if (auto* inner = nested()) return inner->find_has_active_match();
    return state_ & FIND_HAS_MATCH;
}

bool PluginInsertedObjectFindMixin::find_next(const FindQuery& query, bool wrap) {
    if (auto* inner = nested()) return inner->find_next(query, wrap);
    // With one match in the object, direction, starting point and wrapping make no difference, so
    // the four find methods share step().
    return step(query);
}

bool PluginInsertedObjectFindMixin::find_next_from_start(const FindQuery& query) {
    if (auto* inner = nested()) return inner->find_next_from_start(query);
    return step(query);
}

bool PluginInsertedObjectFindMixin::find_previous(const FindQuery& query, bool wrap) {
    if (auto* inner = nested()) return inner->find_previous(query, wrap);
    return step(query);
}

bool PluginInsertedObjectFindMixin::find_previous_from_end(const FindQuery& query) {
    if (auto* inner = nested()) return inner->find_previous_from_end(query);
    return step(query);
}

void PluginInsertedObjectFindMixin::find_highlight_all(const FindQuery& query) {
    if (auto* inner = nested()) return inner->find_highlight_all(query);
    // The state is set anew, so this also ends a match that was active in the object.
    if (simple_match(query))
        set_state(FIND_HAS_HIGHLIGHT, query);
    else
        set_state(0, std::nullopt);
}

void PluginInsertedObjectFindMixin::find_clear() {
    if (auto* inner = nested()) return inner->find_clear();
    set_state(0, std::nullopt);
}

bool PluginInsertedObjectFindMixin::find_replace_at_cursor(const FindQuery& query, const std::string& replacement) {
    if (auto* inner = nested()) return inner->find_replace_at_cursor(query, replacement);
    // Without a model that can search there is no text to change from here, so nothing is
    // replaced.
    return false;
}

bool PluginInsertedObjectFindMixin::find_replace_all(const FindQuery& query, const std::string& replacement) {
    if (auto* inner = nested()) return inner->find_replace_all(query, replacement);
    return false;
}

}  // namespace quenzo::gui

namespace quenzo::gui {

TextBufferFindMixin& TextBuffer::find() {
    // Made on first use and then kept, so the current match and the highlighted query last from
    // one call to the next.
    if (!find_) find_ = std::make_unique<TextBufferFindMixin>(*this);
    return *find_;
}

}  // namespace quenzo::gui
