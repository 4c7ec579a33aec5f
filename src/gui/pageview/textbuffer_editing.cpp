// What deleting does to the buffer beyond removing text: a deleted range
// leaves its formatting behind for text typed in its place, two joined
// lines take the line formatting of the upper one, a list item that lost
// its bullet becomes an indented block, and numbered lists that lost an
// item are renumbered when the user action ends.

#include <algorithm>

#include "gui/pageview/textbuffer.h"

namespace quenzo::gui {

TextBuffer::DeleteHandlersBlocked::DeleteHandlersBlocked(TextBuffer& buffer) : buffer_(buffer) {
    if (buffer_.delete_handlers_blocked_++ == 0) {
        buffer_.pre_delete_connection_.block();
        buffer_.post_delete_connection_.block();
    }
}

TextBuffer::DeleteHandlersBlocked::~DeleteHandlersBlocked() {
    if (--buffer_.delete_handlers_blocked_ == 0) {
        buffer_.pre_delete_connection_.unblock();
        buffer_.post_delete_connection_.unblock();
    }
}

void TextBuffer::connect_delete_handlers() {
    pre_delete_connection_ = signal_erase().connect(
        [this](const iterator& start, const iterator& end) { do_pre_delete_range(start, end); }, false);
    post_delete_connection_ = signal_erase().connect(
        [this](const iterator& start, const iterator& end) { do_post_delete_range(start, end); }, true);
}

void TextBuffer::drop_deleted_editmode_mark() {
    if (!deleted_editmode_mark_) return;
    delete_mark(deleted_editmode_mark_);
    deleted_editmode_mark_.reset();
    deleted_editmode_.clear();
}

void TextBuffer::take_deleted_editmode(const iterator& pos) {
    if (!deleted_editmode_mark_) return;
    // Typing over a selection goes on with the formatting of what it
    // replaced; no textstyle-changed, the typed text shows it.
    if (pos == get_iter_at_mark(deleted_editmode_mark_)) editmode_ = deleted_editmode_;
    drop_deleted_editmode_mark();
}

void TextBuffer::do_pre_delete_range(const iterator& start, const iterator& end) {
    if (delete_handlers_blocked_) return;
    drop_deleted_editmode_mark();
    // Left gravity at the end of the range: after the deletion it sits at
    // the deletion point.
    deleted_editmode_ = iter_get_quenzo_tags(end);
    deleted_editmode_mark_ = create_mark(end, true);
    deleted_line_end_ = start.get_line() != end.get_line();
}

void TextBuffer::do_post_delete_range(const iterator& given_start, const iterator& given_end) {
    if (delete_handlers_blocked_) return;
    // GTK leaves both at the deletion point; they are moved back there
    // after any change made here.
    iterator& start = const_cast<iterator&>(given_start);
    iterator& end = const_cast<iterator&>(given_end);
    int offset = start.get_offset();
    auto at = [&] { return get_iter_at_offset(offset); };
    auto has_list_item = [&] {
        auto tags = tags_at(at());
        return std::any_of(tags.begin(), tags.end(), [](const auto& tag) { return quenzo_tag_of(tag) == "li"; });
    };
    bool in_list_item = has_list_item();

    if (!at().starts_line()) {
        bool toggled = false;
        for (bool on : {true, false})
            for (auto& tag : toggled_tags(at(), on)) toggled = toggled || is_line_based_tag(quenzo_tag_of(tag));
        if (toggled) do_lines_merged(at());  // two lines with different line formatting joined
    }

    auto bullet = bullet_at(at());
    if (deleted_line_end_ && bullet) {
        if (at().starts_line()) {
            check_renumber_.push_back(at().get_line());
        } else if (in_list_item) {
            // Two list items were joined: the lower one's bullet now stands
            // inside the upper line.
            // The deletion mark stays where the user deleted.
            iterator past = at();
            skip_bullet(past, *bullet);
            DeleteHandlersBlocked blocked(*this);
            erase(at(), past);
        }
    } else if (!bullet && at().starts_line() && in_list_item) {
        // The bullet of a list item was deleted: an indented block at its
        // level, or a plain line at level 0.
        int line = at().get_line();
        set_indent_tags(line, get_indent(line));
    }
    update_editmode();
    start = at();
    end = at();
}

void TextBuffer::on_end_user_action() {
    Gtk::TextBuffer::on_end_user_action();
    drop_deleted_editmode_mark();
    // Renumbering runs user actions of its own, which end here again with
    // an empty queue.
    std::vector<int> queued = std::move(check_renumber_);
    check_renumber_.clear();
    for (int line : queued) renumber_list(line);
}

}  // namespace quenzo::gui
