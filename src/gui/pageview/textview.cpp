/*
 * Sets up the page's editor widget and runs its keyboard and clipboard side. A key press goes to
 * one of three handlers, chosen by whether the view is editable and text is selected; a handler
 * that returns false passes the key on to the toolkit. After a key pressed without a selection, a
 * further step looks at the text before the cursor: keys that end a word raise the typing signals,
 * while other keys that added text move a mark to the end of the word being typed. end_typed_word
 * later uses that mark to finish the word without a key. Text changes make iterators invalid, so
 * positions are carried across edits by marks or line numbers.
 */
#include "gui/pageview/textview.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <string_view>

#include "base/errors_report.h"
#include "gui/clipboard.h"
#include "gui/pageview/textbufferlist.h"

namespace quenzo::gui {

namespace {

template <class Keys>
bool key_in(const Keys& keys, guint keyval) {
    return std::find(keys.begin(), keys.end(), keyval) != keys.end();
}

std::string utf8_of(gunichar c) {
    return Glib::ustring(1, c).raw();
}

// Connected before the toolkit's class handler, which the stop skips. A
// refused paste (an image for an attachments folder reached through a
// link) must not unwind through the toolkit's emission: it is shown once
// the key press is done, and the text typed before it stays.
void on_clipboard_signal(GtkTextView* widget, gpointer self) {
    // One handler serves all three signals; the invocation hint tells which of them is being
    // emitted.
    GSignalInvocationHint* hint = g_signal_get_invocation_hint(widget);
    const std::string_view name = g_signal_name(hint->signal_id);
    // Stopped before the work starts, so the toolkit's handler is skipped even when the work
    // throws.
    g_signal_stop_emission(widget, hint->signal_id, hint->detail);
    auto& view = *static_cast<TextView*>(self);
    guard_callback("Exception during " + std::string(name), [&] {
        if (name == "copy-clipboard")
            view.do_copy_clipboard();
        else if (name == "cut-clipboard")
            view.do_cut_clipboard();
        else
            view.do_paste_clipboard();
    });
}

}  // namespace

TextView::TextView(TextViewPreferences preferences) : preferences_(std::move(preferences)) {
    // The handlers connected below use buffer_ without a null check, so a buffer is put in place
    // first.
    set_buffer(TextBuffer::create(nullptr, nullptr));
    set_name("quenzo-pageview");
    set_size_request(24, 24);
    set_left_margin(10);
    set_right_margin(5);
    set_wrap_mode(Gtk::WRAP_WORD);
    set_has_tooltip(true);
    add_events(Gdk::POINTER_MOTION_MASK | Gdk::VISIBILITY_NOTIFY_MASK);
    signal_motion_notify_event().connect(
        [this](GdkEventMotion* event) {
            int x = 0, y = 0;
            // The event carries widget coordinates, while update_cursor works in buffer
            // coordinates, which take scrolling into account.
            window_to_buffer_coords(Gtk::TEXT_WINDOW_WIDGET, static_cast<int>(event->x), static_cast<int>(event->y),
                                    x, y);
            update_cursor(std::pair{x, y});
            return false;
        },
        true);
    signal_size_allocate().connect(sigc::mem_fun(*this, &TextView::on_allocate_after), true);
    signal_realize().connect(sigc::mem_fun(*this, &TextView::update_object_wrap_width), true);
    // Scrolling brings waiting objects near the visible part: their widgets
    // are made before the frame after next.
    signal_draw().connect(
        [this](const Cairo::RefPtr<Cairo::Context>&) {
            // Draws come in quick succession; the connected() test keeps a second idle from being
            // queued while one is pending.
            if (!waiting_anchors_.empty() && !attach_waiting_idle_.connected())
                attach_waiting_idle_ = Glib::signal_idle().connect(
                    [this] {
                        attach_objectanchors_near_view();
                        // Returning false makes the idle run once, after which its connection
                        // counts as disconnected and a later draw can queue a new one.
                        return false;
                    },
                    Glib::PRIORITY_HIGH_IDLE);
            return false;
        },
        false);
    g_signal_connect(gobj(), "move-cursor",
                     G_CALLBACK(+[](GtkTextView* view, GtkMovementStep step, gint count, gboolean extend,
                                    gpointer self) {
                         // The emission is stopped only when the object's widget took the cursor;
                         // otherwise the toolkit's own handler goes on to move it.
                         if (guard_callback("Exception during move-cursor", [&] {
                                 return static_cast<TextView*>(self)->move_cursor_into_object(step, count, extend);
                             }))
                             g_signal_stop_emission_by_name(view, "move-cursor");
                     }),
                     this);
    // Every copy, cut and paste (keys, the Edit menu, the context menu)
    // reaches the view as one of these key-binding signals; the toolkit's
    // own handlers would move plain text only, losing formatting, links
    // and images, and would never paste an image.
    for (const char* name : {"copy-clipboard", "cut-clipboard", "paste-clipboard"})
        g_signal_connect(gobj(), name, G_CALLBACK(on_clipboard_signal), this);
    signal_popup_menu().connect(sigc::mem_fun(*this, &TextView::on_popup_menu_request), false);
    signal_query_tooltip().connect(sigc::mem_fun(*this, &TextView::on_tooltip), false);
}

// The buffer is reference counted and can outlive the view, so the view's mark is taken out of it.
// The idle captures a plain pointer to the view and must not fire after this.
TextView::~TextView() {
    forget_typed_word();
    attach_waiting_idle_.disconnect();
    insert_objectanchor_connection_.disconnect();
}

void TextView::emit_end_of_word(const iterator& start, const iterator& end, const std::string& word,
                                const std::string& chr, const std::vector<std::string>& editmode) {
    // With no handler connected the accumulator walks an empty range and yields false, so the
    // default handler runs.
    if (end_of_word_.emit(start, end, word, chr, editmode)) return;
    do_end_of_word(start, end, word, chr, editmode);
}

void TextView::emit_end_of_line(const iterator& end) {
    if (end_of_line_.emit(end)) return;
    do_end_of_line(end);
}

// On a wrapped line's later display lines both positions are the same. On a buffer line "  abc"
// without a bullet, home is offset 0 and ourhome offset 2. The scan stops at the line end, so on a
// line of blanks ourhome is that end and does not run into the next line.
std::pair<TextView::iterator, TextView::iterator> TextView::get_visual_home_positions(const iterator& iter) {
    iterator home = iter;
    if (!starts_display_line(home)) backward_display_line_start(home);
    iterator ourhome = home;
    if (home.starts_line()) {
        buffer_->iter_forward_past_bullet(ourhome);
        while (!ourhome.ends_line() && (ourhome.get_char() == ' ' || ourhome.get_char() == '\t'))
            ourhome.forward_char();
    }
    return {home, ourhome};
}

void TextView::do_copy_clipboard(const std::optional<std::string>& format) {
    buffer_->copy_clipboard(Clipboard(), format.value_or(preferences_.copy_format));
}

void TextView::do_cut_clipboard() {
    buffer_->cut_clipboard(Clipboard(), get_editable());
    scroll_to(buffer_->get_insert(), 0);
}

void TextView::do_paste_clipboard(const std::optional<std::string>& format) {
    buffer_->paste_clipboard(Clipboard(), std::nullopt, get_editable(), format);
    scroll_to(buffer_->get_insert(), 0);
}

bool TextView::on_key_press_event(GdkEventKey* event) {
    // A key that an embedded object's widget (a table's cell, say) left
    // unhandled passes the view on its way up to the window: it was not
    // typed in the page and must not land in the page's text.
    if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) {
        Gtk::Widget* focus = window->get_focus();
        if (focus && focus != this && focus->is_ancestor(*this)) return false;
    }
    return handle_key_press(event);
}

// Returns whether the key was used up. Only the branch without a selection asks for the step after
// the key, so typing over selected text raises no typing signals and records no word.
bool TextView::handle_key_press(GdkEventKey* event) {
    bool handled = false;
    bool after_key_step = false;
    if (!get_editable()) {
        handled = readonly_keys(event);
    } else if (buffer_->get_has_selection()) {
        handled = selection_keys(event);
    } else {
        handled = typing_keys(event);
        after_key_step = true;
    }
    // Counted after the editor's own keys and before the toolkit's handler, so note_typed_word
    // takes only text put in by the latter as typing.
    const int chars_before = buffer_->get_char_count();
    if (!handled) handled = Gtk::TextView::on_key_press_event(event);
    if (after_key_step && handled) post_key_press_event(event->keyval, chars_before);
    return handled;
}

bool TextView::readonly_keys(GdkEventKey* event) {
    if (event->keyval != KEYVALS_SPACE) return false;
    int count = (event->state & GDK_SHIFT_MASK) ? -1 : 1;
    // Going through the signal instead of scrolling directly gives Space the same handling as any
    // other page movement, including the handler connected in the constructor. Shift turns the
    // count to -1, one page up.
    g_signal_emit_by_name(gobj(), "move-cursor", GTK_MOVEMENT_PAGES, count, FALSE);
    return true;
}

// True when the selection covers lines rather than a piece of text. It may leave out the bullet
// and leading white space: in "  abc" a selection from offset 2 to 5 counts, one from 3 to 5 does
// not. The end must be at a line end or on a later line.
bool TextView::is_line_selection() {
    iterator start, end;
    if (!buffer_->get_selection_bounds(start, end)) return false;
    auto [home, ourhome] = get_visual_home_positions(start);
    if (!home.starts_line() || start.compare(ourhome) > 0) return false;
    return end.ends_line() || end.get_line() > start.get_line();
}

namespace {

// The lines are gathered as numbers before anything is edited, because the callers change the text
// while looping and iterators would not survive that.
std::vector<int> selected_lines(TextBuffer& buffer, bool skip_empty_lines) {
    std::vector<int> lines;
    buffer.foreach_line_in_selection([&](int line) { lines.push_back(line); }, skip_empty_lines);
    return lines;
}

}  // namespace

// All or nothing: if a single line cannot move left, no line is changed and the result is false.
// In a verbatim block that means every line must begin with a tab, so an empty line also refuses;
// elsewhere every line needs an indent above 0.
bool TextView::decrease_indent_selection() {
    iterator start, end;
    buffer_->get_selection_bounds(start, end);
    auto lines = selected_lines(buf(), false);
    if (buffer_->get_range_in_verbatim_block(start, end)) {
        bool all_tabs = std::all_of(lines.begin(), lines.end(),
                                    [&](int line) { return buffer_->get_iter_at_line(line).get_char() == '\t'; });
        if (!all_tabs) return false;
        for (int line : lines) {
            // Fetched anew for each line, since the erase for the line before made older iterators
            // invalid.
            iterator first = buffer_->get_iter_at_line(line);
            iterator next = first;
            next.forward_char();
            buffer_->erase(first, next);
        }
        return true;
    }
    if (!is_line_selection()) return false;
    if (!std::all_of(lines.begin(), lines.end(), [&](int line) { return buffer_->get_indent(line) > 0; }))
        return false;
    for (int line : lines) buffer_->unindent(line);
    return true;
}

// Handles keys pressed while text is selected. A false result matters here: the toolkit then
// treats the key as usual, which for a character means replacing the selection.
bool TextView::selection_keys(GdkEventKey* event) {
    guint keyval = event->keyval;
    iterator start, end;
    buffer_->get_selection_bounds(start, end);
    if (key_in(KEYVALS_TAB, keyval)) {
        if (buffer_->get_range_in_verbatim_block(start, end)) {
            // The action spans the whole loop, so that one undo takes back the change to all
            // lines.
            TextBuffer::UserAction action(buf());
            for (int line : selected_lines(buf(), false)) buffer_->insert(buffer_->get_iter_at_line(line), "\t");
            return true;
        }
        if (!is_line_selection()) return false;
        TextBuffer::UserAction action(buf());
        for (int line : selected_lines(buf(), false)) buffer_->indent(line);
        return true;
    }
    if (key_in(KEYVALS_LEFT_TAB, keyval)) {
        TextBuffer::UserAction action(buf());
        // The result is dropped on purpose of the return below: the key counts as handled even
        // when nothing could be unindented, so the toolkit does not act on it.
        decrease_indent_selection();
        return true;
    }
    if (key_in(KEYVALS_BACKSPACE, keyval)) {
        if (!preferences_.unindent_on_backspace) return false;
        TextBuffer::UserAction action(buf());
        // Unlike the key above, this passes the result on: when the lines could not be unindented,
        // the toolkit's BackSpace deletes the selection.
        return decrease_indent_selection();
    }
    if (key_in(KEYVALS_ASTERISK, keyval)) {
        TextBuffer::UserAction action(buf());
        // Works line by line, skipping empty lines: a plain line gains "*", a "*" line loses it,
        // and a line with another bullet stays. A mixed selection is therefore swapped, not made
        // uniform.
        for (int line : selected_lines(buf(), true)) {
            auto bullet = buffer_->get_bullet(line);
            if (!bullet)
                buffer_->set_bullet(line, "*");
            else if (*bullet == "*")
                buffer_->set_bullet(line, std::nullopt);
        }
        return true;
    }
    if (keyval == KEYVAL_POUND) {
        TextBuffer::UserAction action(buf());
        // Lines that already have a bullet of any kind keep it; the key does not toggle as the
        // asterisk does.
        for (int line : selected_lines(buf(), true))
            if (!buffer_->get_bullet(line)) buffer_->set_bullet(line, std::string(NUMBER_BULLET));
        return true;
    }
    if (keyval == KEYVALS_GT && is_line_selection()) {
        TextBuffer::UserAction action(buf());
        for (int line : selected_lines(buf(), false)) {
            iterator first = buffer_->get_iter_at_line(line);
            // A line that is quoted already gets a bare ">", so "a" becomes "> a" and "> a"
            // becomes ">> a".
            buffer_->insert(first, first.get_char() == '>' ? ">" : "> ");
        }
        return true;
    }
    return false;
}

// Tells whether Tab and BackSpace should change the indent instead of the text. That holds up to
// and including the first position past the bullet and white space, but not on the wrapped part of
// a line nor in a verbatim block, where tabs are content.
bool TextView::at_line_start(const iterator& cursor, const iterator& home, const iterator& ourhome) {
    return home.starts_line() && cursor.compare(ourhome) <= 0 && !buffer_->get_iter_in_verbatim_block(cursor);
}

bool TextView::typing_keys(GdkEventKey* event) {
    guint keyval = event->keyval;
    guint state = event->state;
    iterator cursor = buffer_->get_insert_iter();
    auto [home, ourhome] = get_visual_home_positions(cursor);

    if (key_in(KEYVALS_HOME, keyval) && !(state & GDK_CONTROL_MASK)) {
        // Repeated presses switch between the two positions: from offset 4 in "  abc" the cursor
        // goes to 2, then to 0, then to 2 again.
        iterator target = cursor == ourhome ? home : ourhome;
        if (state & GDK_SHIFT_MASK)
            buffer_->move_mark(buffer_->get_insert(), target);
        else
            buffer_->place_cursor(target);
        return true;
    }
    if (key_in(KEYVALS_TAB, keyval) && !(state & KEYSTATES)) {
        if (!at_line_start(cursor, home, ourhome)) return false;
        // Emitted ahead of the edit, while the iterator is still valid and the cursor still where
        // the user left it.
        buffer_->signal_undo_save_cursor().emit(cursor);
        int line = cursor.get_line();
        TextBufferList list(buf(), line, std::nullopt, preferences_.recursive_checklist);
        auto row = list.get_row_at_line(line);
        // A list row goes through the list when the recursive preference is on; otherwise just
        // this line is indented.
        if (!list.rows().empty() && row && preferences_.recursive_indentlist)
            list.indent(*row);
        else
            buffer_->indent(line, true);
        return true;
    }
    bool left_tab =
        key_in(KEYVALS_LEFT_TAB, keyval) && !(state & (GDK_CONTROL_MASK | GDK_META_MASK | GDK_MOD1_MASK));
    bool backspace =
        key_in(KEYVALS_BACKSPACE, keyval) && preferences_.unindent_on_backspace && !(state & KEYSTATES);
    if (left_tab || backspace) {
        if (!at_line_start(cursor, home, ourhome)) return false;
        // What to return when nothing could be unindented: Left Tab counts as handled, so the
        // toolkit does not see it, while BackSpace is passed on and deletes as usual.
        bool fallback = left_tab;
        buffer_->signal_undo_save_cursor().emit(cursor);
        int line = cursor.get_line();
        int level = buffer_->get_indent(line);
        bool bulleted = buffer_->get_bullet(line).has_value();
        // At level 0 there is no indent left to take away, so BackSpace past a bullet removes the
        // bullet with its white space and keeps the text. With the cursor at home itself this is
        // skipped, and the key goes to the toolkit.
        if (backspace && bulleted && level == 0 && cursor != home) {
            TextBuffer::UserAction action(buf());
            buffer_->erase(home, ourhome);
            return true;
        }
        if (level == 0) return fallback;
        bool done = false;
        TextBufferList list(buf(), line, std::nullopt, preferences_.recursive_checklist);
        auto row = list.get_row_at_line(line);
        if (bulleted && row && preferences_.recursive_indentlist)
            done = list.unindent(*row);
        else
            done = buffer_->unindent(line, true);
        return done || fallback;
    }
    if (key_in(KEYVALS_ENTER, keyval)) {
        auto tag = buffer_->get_link_tag(cursor);
        // At the very start of a link Enter still breaks the line, which lets text be put above
        // it. Further in, the key is used up even when the link is not followed, so it does not
        // split the link.
        if (!tag || cursor.starts_tag(tag)) return false;
        if (preferences_.follow_on_enter || (state & GDK_MOD1_MASK)) click_link_at_iter(cursor);
        return true;
    }
    return false;
}

// Runs after the key has taken effect, and finds out from the text what it did.
void TextView::post_key_press_event(guint keyval, int chars_before) {
    bool enter = key_in(KEYVALS_ENTER, keyval);
    if (!enter && !key_in(KEYVALS_END_OF_WORD, keyval)) {
        note_typed_word(chars_before);
        return;
    }
    gunichar c = enter ? '\n' : key_in(KEYVALS_TAB, keyval) ? '\t' : gdk_keyval_to_unicode(keyval);
    iterator cursor = buffer_->get_insert_iter();
    iterator before = cursor;
    // A key that did not put its character before the cursor ended no word. A Tab that indented
    // the line, for example, stops here unless a tab happens to stand there.
    if (!before.backward_char() || before.get_char() != c) return;

    // Handlers may replace the word and so invalidate the iterators. The mark has right gravity:
    // text inserted at its place ends up before it, and the cursor returns behind that text.
    auto mark = buffer_->create_mark(cursor, false);
    {
        TextBuffer::UserAction action(buf());
        buffer_->signal_undo_save_cursor().emit(cursor);
        emit_end_of_word_before(before, utf8_of(c));
        if (enter) {
            iterator end = buffer_->get_iter_at_mark(mark);
            // The mark stands after the new line character; one step back gives the end of the
            // line just finished.
            end.backward_char();
            emit_end_of_line(end);
        }
    }
    buffer_->place_cursor(buffer_->get_iter_at_mark(mark));
    scroll_to(mark, 0);
    buffer_->delete_mark(mark);
}

// Finds the word that stops at end and emits it, or does nothing when there is none. After "foo"
// and a space, end is the position before the space, the word is "foo" and chr is " ". The edit
// mode lists the element names of the tags at end.
void TextView::emit_end_of_word_before(const iterator& end, const std::string& chr) {
    iterator start = end;
    if (!TextBuffer::iter_backward_word_start(start) || start == end) return;
    std::vector<std::string> editmode;
    for (const auto& tag : buffer_->iter_get_quenzo_tags(end)) editmode.emplace_back(quenzo_tag_of(tag));
    emit_end_of_word(start, end, buffer_->get_text(start, end, true), chr, editmode);
}

// Only a key that put text in before the cursor starts or goes on with a
// word: moving the cursor back to the end of one does not.
void TextView::note_typed_word(int chars_before) {
    if (buffer_->get_char_count() <= chars_before) return;
    const iterator cursor = buffer_->get_insert_iter();
    iterator start = cursor;
    if (!TextBuffer::iter_backward_word_start(start)) return;
    // A mark left over from a buffer that has since been exchanged cannot be moved in this one, so
    // a new mark is made.
    if (typed_word_end_ && marks_this_buffer(typed_word_end_))
        buffer_->move_mark(typed_word_end_, cursor);
    else
        typed_word_end_ = buffer_->create_mark(cursor, false);
}

// By address: the mark knows its buffer as the GTK type, and the two
// RefPtr types compare ambiguously.
bool TextView::marks_this_buffer(const Glib::RefPtr<Gtk::TextMark>& mark) const {
    const Gtk::TextBuffer* ours = buffer_.get();
    return mark->get_buffer().get() == ours;
}

void TextView::forget_typed_word() {
    if (!typed_word_end_) return;
    // A mark that was already deleted has no buffer any more; then only the reference is dropped.
    if (auto buffer = typed_word_end_->get_buffer()) buffer->delete_mark(typed_word_end_);
    typed_word_end_.reset();
}

bool TextView::end_typed_word() {
    // These checks come first because asking a buffer for the position of a deleted mark, or of
    // another buffer's mark, is invalid.
    if (!typed_word_end_ || typed_word_end_->get_deleted() || !marks_this_buffer(typed_word_end_)) return false;
    const iterator cursor = buffer_->get_insert_iter();
    iterator word_end = cursor;
    // Worked out before the mark is forgotten below. The cursor must still be at the mark, and no
    // word end may follow it, so a cursor in the middle of a word does not count.
    const bool at_word_end =
        cursor == buffer_->get_iter_at_mark(typed_word_end_) && !TextBuffer::iter_forward_word_end(word_end);
    // Ended once: an undo of its formatting is the user's choice, which a
    // later save must not undo again.
    forget_typed_word();
    if (!get_editable() || !at_word_end || buffer_->get_has_selection()) return false;

    // Formatting may only tag the word, which leaves the modified flag as a
    // timed save of the plain word cleared it: the save must see a change.
    bool changed = false;
    auto note_tag = [&changed](const Glib::RefPtr<Gtk::TextTag>&, const iterator&, const iterator&) {
        changed = true;
    };
    // Text and tag changes are both watched, since a tag alone does not emit the changed signal.
    std::vector<sigc::connection> watches{
        buffer_->signal_changed().connect([&changed] { changed = true; }),
        buffer_->signal_apply_tag().connect(note_tag),
        buffer_->signal_remove_tag().connect(note_tag),
    };
    auto mark = buffer_->create_mark(cursor, false);
    {
        TextBuffer::UserAction action(buf());
        buffer_->signal_undo_save_cursor().emit(cursor);
        // No key ended the word, so chr is empty and the word stops at the cursor itself, not one
        // character before it.
        emit_end_of_word_before(cursor, "");
    }
    // The slots refer to the local flag, so they must be gone before this function returns.
    for (auto& watch : watches) watch.disconnect();
    buffer_->place_cursor(buffer_->get_iter_at_mark(mark));
    buffer_->delete_mark(mark);
    if (changed && !buffer_->get_modified()) buffer_->set_modified(true);
    return changed;
}

}  // namespace quenzo::gui
