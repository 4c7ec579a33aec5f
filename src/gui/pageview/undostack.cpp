#include "gui/pageview/undostack.h"

#include <algorithm>

#include "base/errors_report.h"
#include "base/log.h"
#include "gui/pageview/textbuffer.h"

namespace quenzo::gui {
namespace {

Logger undostack_log("quenzo.gui.pageview");

bool is_single_word_char(const Glib::ustring& text) {
    return text.size() == 1 && !g_unichar_isspace(text[0]);
}

// The stretches of [start, end) where the tag is absent (`applying`) or
// present (removing), as offsets.
std::vector<std::pair<int, int>> changed_stretches(const Glib::RefPtr<Gtk::TextTag>& tag, bool applying,
                                                   Gtk::TextBuffer::iterator start,
                                                   const Gtk::TextBuffer::iterator& end) {
    std::vector<std::pair<int, int>> stretches;
    while (start < end) {
        Gtk::TextBuffer::iterator next = start;
        if (!next.forward_to_tag_toggle(tag) || next > end) next = end;
        if (start.has_tag(tag) != applying) stretches.emplace_back(start.get_offset(), next.get_offset());
        start = next;
    }
    return stretches;
}

}  // namespace

UndoActionGroup UndoActionGroup::reversed() const {
    UndoActionGroup group;
    group.cursor = cursor;
    for (auto it = actions.rbegin(); it != actions.rend(); ++it) {
        UndoAction action = *it;
        action.type = -action.type;
        group.actions.push_back(std::move(action));
    }
    return group;
}

UndoStackManager::UndoStackManager(TextBuffer& textbuffer) : buffer_(textbuffer) {
    // Recording runs before the buffer's own handlers, except for text
    // inserts: those are recorded after the buffer moved or dropped them,
    // so that what is undone is what actually happened.
    connections_.push_back(buffer_.signal_undo_save_cursor().connect([this](const iterator& i) { on_save_cursor(i); }));
    connections_.push_back(buffer_.signal_insert().connect(
        [this](const iterator& pos, const Glib::ustring& text, int) { before_insert_text(pos, text); }, false));
    connections_.push_back(buffer_.signal_insert().connect(
        [this](const iterator& pos, const Glib::ustring& text, int) { after_insert_text(pos, text); }, true));
    connections_.push_back(buffer_.signal_insert_pixbuf().connect(
        [this](const iterator& pos, const Glib::RefPtr<Gdk::Pixbuf>&) { on_insert_char(pos); }, false));
    connections_.push_back(buffer_.signal_insert_child_anchor().connect(
        [this](const iterator& pos, const Glib::RefPtr<Gtk::TextChildAnchor>&) { on_insert_char(pos); }, false));
    connections_.push_back(buffer_.signal_erase().connect(
        [this](const iterator& start, const iterator& end) { on_delete_range(start, end); }, false));
    connections_.push_back(buffer_.signal_begin_user_action().connect([this] { on_begin_user_action(); }, false));
    connections_.push_back(buffer_.signal_apply_tag().connect(
        [this](const Glib::RefPtr<Gtk::TextTag>& tag, const iterator& start, const iterator& end) {
            on_tag_change(ACTION_APPLY_TAG, tag, start, end);
        },
        false));
    connections_.push_back(buffer_.signal_remove_tag().connect(
        [this](const Glib::RefPtr<Gtk::TextTag>& tag, const iterator& start, const iterator& end) {
            on_tag_change(ACTION_REMOVE_TAG, tag, start, end);
        },
        false));
    // After the buffer's own end-of-action work, so that it lands in the
    // group too.
    connections_.push_back(buffer_.signal_end_user_action().connect([this] { on_end_user_action(); }, true));
    // An object's content is taken as soon as it is in, before its own
    // editor can change it.
    connections_.push_back(
        buffer_.signal_insert_objectanchor().connect([this](const Glib::RefPtr<InsertedObjectAnchor>&) {
            if (!blocked() && insert_pending_) flush_insert();
        }));
    connections_.push_back(buffer_.object_edits().signal_edited().connect(
        [this](const Glib::RefPtr<InsertedObjectAnchor>& anchor, const TokenList& before, const TokenList& after) {
            on_object_edited(anchor, before, after);
        }));
    connections_.push_back(buffer_.object_edits().signal_content_edited().connect(
        [this](const Glib::RefPtr<InsertedObjectAnchor>& anchor, const ObjectContentPtr& before,
               const ObjectContentPtr& after) { on_object_content_edited(anchor, before, after); }));
    connections_.push_back(buffer_.signal_begin_insert_tree().connect([this](bool) { on_begin_insert_tree(); }));
    connections_.push_back(buffer_.signal_end_insert_tree().connect([this] { on_end_insert_tree(); }));
}

UndoStackManager::~UndoStackManager() {
    for (auto& connection : connections_) connection.disconnect();
}

void UndoStackManager::unblock() {
    if (block_count_ > 0) --block_count_;
}

// --- Groups --------------------------------------------------------------------------------------

void UndoStackManager::push_group(bool trim) {
    if (group_.actions.empty()) return;
    stack_.push_back(std::move(group_));
    group_ = UndoActionGroup();
    if (trim && stack_.size() > MAX_UNDO)
        stack_.erase(stack_.begin(), stack_.begin() + static_cast<std::ptrdiff_t>(stack_.size() - MAX_UNDO));
}

void UndoStackManager::on_begin_user_action() {
    if (blocked()) return;
    if (undo_count_ > 0) flush_redo_stack();
    push_group(true);
    interactive_ = true;
}

void UndoStackManager::on_end_user_action() {
    if (blocked()) return;
    push_group(true);
    interactive_ = false;
}

void UndoStackManager::on_save_cursor(const iterator& iter) {
    if (blocked()) return;
    group_.cursor = iter.get_offset();
}

void UndoStackManager::fold_back_or_flush() {
    if (undo_count_ > 0)
        flush_redo_stack();
    else if (insert_pending_)
        flush_insert();
}

void UndoStackManager::append(UndoAction action) {
    group_.actions.push_back(std::move(action));
    group_.can_merge = false;
}

void UndoStackManager::flush_redo_stack() {
    // Each undone step comes back as a step of its own, newest first, so
    // that undoing later walks through them one by one.
    std::vector<UndoActionGroup> folded;
    for (int i = 0; i < undo_count_; ++i)
        folded.push_back(stack_[stack_.size() - 1 - static_cast<std::size_t>(i)].reversed());
    undo_count_ = 0;
    for (auto& group : folded) stack_.push_back(std::move(group));
}

void UndoStackManager::flush_pending(UndoActionGroup& group, bool& done) {
    for (auto it = group.actions.rbegin(); it != group.actions.rend(); ++it) {
        if (!it->pending_insert()) {
            done = true;
            return;
        }
        it->data = textbuffer_internal_serialize_range(buffer_, buffer_.get_iter_at_offset(it->start),
                                                       buffer_.get_iter_at_offset(it->end));
    }
}

int UndoStackManager::pending_end() const {
    int end = 0;
    auto scan = [&end](const UndoActionGroup& group) {
        for (auto it = group.actions.rbegin(); it != group.actions.rend(); ++it) {
            if (!it->pending_insert()) return false;
            end = std::max(end, it->end);
        }
        return true;
    };
    if (!scan(group_)) return end;
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it)
        if (!scan(*it)) break;
    return end;
}

void UndoStackManager::flush_insert() {
    bool done = false;
    flush_pending(group_, done);
    for (auto it = stack_.rbegin(); !done && it != stack_.rend(); ++it) flush_pending(*it, done);
    insert_pending_ = false;
}

// --- Recording -------------------------------------------------------------------------------

void UndoStackManager::before_insert_text(const iterator& pos, const Glib::ustring&) {
    if (blocked()) return;
    if (undo_count_ > 0) flush_redo_stack();
    // Pending inserts are offsets only: text put in before the end of one
    // would shift what it points at, so take their content now.
    if (insert_pending_ && pos.get_offset() < pending_end()) flush_insert();
    chars_before_insert_ = buffer_.get_char_count();
    tag_changes_in_insert_.clear();
}

void UndoStackManager::after_insert_text(const iterator& pos, const Glib::ustring& text) {
    if (!chars_before_insert_) return;
    int inserted = buffer_.get_char_count() - *chars_before_insert_;
    chars_before_insert_.reset();
    std::vector<UndoAction> tag_changes = std::move(tag_changes_in_insert_);
    tag_changes_in_insert_.clear();
    if (inserted <= 0) return;  // the buffer refused the insert

    int end = pos.get_offset();
    int start = end - inserted;
    bool merged = false;
    if (inserted == 1 && is_single_word_char(text) && interactive_ && group_.actions.empty()) {
        if (!stack_.empty() && stack_.back().can_merge && !stack_.back().actions.empty() &&
            stack_.back().actions.back().pending_insert() && stack_.back().actions.back().end == start) {
            group_ = std::move(stack_.back());
            stack_.pop_back();
            group_.actions.back().end = end;
            merged = true;
        } else {
            group_.can_merge = true;
        }
    }
    if (!merged) group_.actions.push_back({ACTION_INSERT, start, end, std::nullopt, {}});
    insert_pending_ = true;
    // Formatting of the new text itself is in its content; what the buffer
    // changed around it is recorded after it.
    for (auto& change : tag_changes)
        if (change.start < start || change.end > end) record_tag_change(std::move(change));
}

void UndoStackManager::on_insert_char(const iterator& pos) {
    if (blocked()) return;
    fold_back_or_flush();
    append({ACTION_INSERT, pos.get_offset(), pos.get_offset() + 1, std::nullopt, {}});
    insert_pending_ = true;
}

void UndoStackManager::on_delete_range(const iterator& start, const iterator& end) {
    if (blocked()) return;
    fold_back_or_flush();
    append({ACTION_DELETE, start.get_offset(), end.get_offset(), textbuffer_internal_serialize_range(buffer_, start, end),
            {}});
}

void UndoStackManager::on_tag_change(int type, const Glib::RefPtr<Gtk::TextTag>& tag, const iterator& start,
                                     const iterator& end) {
    if (blocked() || !own_tag(tag)) return;
    // Only the stretches the change really turns over are recorded: undoing
    // a removal over text that never had the tag must not put it there.
    for (auto [from, to] : changed_stretches(tag, type == ACTION_APPLY_TAG, start, end)) {
        UndoAction action{type, from, to, std::nullopt, tag};
        if (chars_before_insert_)
            tag_changes_in_insert_.push_back(std::move(action));
        else
            record_tag_change(std::move(action));
    }
}

void UndoStackManager::record_tag_change(UndoAction action) {
    if (!group_.actions.empty()) {
        const UndoAction& last = group_.actions.back();
        if (last.pending_insert() && last.start <= action.start && action.end <= last.end) return;
    }
    fold_back_or_flush();
    append(std::move(action));
}

void UndoStackManager::on_begin_insert_tree() {
    if (!blocked()) {
        fold_back_or_flush();
        insert_tree_start_ = buffer_.get_insert_iter().get_offset();
    }
    block();
}

void UndoStackManager::on_end_insert_tree() {
    unblock();
    if (blocked() || !insert_tree_start_) return;
    int start = *insert_tree_start_;
    insert_tree_start_.reset();
    iterator cursor = buffer_.get_insert_iter();
    if (cursor.get_offset() <= start) return;  // a failed insert left nothing
    append({ACTION_INSERT, start, cursor.get_offset(),
            textbuffer_internal_serialize_range(buffer_, buffer_.get_iter_at_offset(start), cursor), {}});
}

// An edit an object made in place is a step of its own that puts the object
// back as it was, wherever the object stands then.
void UndoStackManager::on_object_edited(const Glib::RefPtr<InsertedObjectAnchor>& anchor, const TokenList& before,
                                        const TokenList& after) {
    if (blocked()) return;
    iterator at = buffer_.get_iter_at_child_anchor(anchor);
    iterator next = at;
    next.forward_char();
    TextBufferInternalContents now = textbuffer_internal_serialize_range(buffer_, at, next);
    // The object's tokens as they were, in the formatting it stands in now.
    TokenList then = now.tokens();
    auto found = std::search(then.begin(), then.end(), after.begin(), after.end());
    if (found == then.end() || after.empty()) {
        then = before;
    } else {
        found = then.erase(found, found + static_cast<std::ptrdiff_t>(after.size()));
        then.insert(found, before.begin(), before.end());
    }
    const int offset = at.get_offset();
    std::vector<UndoAction> actions;
    actions.push_back({ACTION_DELETE, offset, offset + 1, TextBufferInternalContents(std::move(then)), {}});
    actions.push_back({ACTION_INSERT, offset, offset + 1, std::move(now), {}});
    record_object_step(offset, std::move(actions));
}

// The page text stays as it is: the step holds the content on both sides.
void UndoStackManager::on_object_content_edited(const Glib::RefPtr<InsertedObjectAnchor>& anchor,
                                                const ObjectContentPtr& before, const ObjectContentPtr& after) {
    if (blocked() || !before || !after) return;
    const int offset = buffer_.get_iter_at_child_anchor(anchor).get_offset();
    std::vector<UndoAction> actions(1);
    actions[0].type = ACTION_OBJECT_CONTENT;
    actions[0].start = offset;
    actions[0].end = offset + 1;
    actions[0].content_before = before;
    actions[0].content_after = after;
    record_object_step(offset, std::move(actions));
}

void UndoStackManager::record_object_step(int offset, std::vector<UndoAction> actions) {
    // The typing before the edit stays a step of its own, and nothing
    // typed after it merges into it.
    fold_back_or_flush();
    if (!interactive_) push_group(true);
    for (UndoAction& action : actions) append(std::move(action));
    group_.cursor = offset;
    if (!interactive_) push_group(true);
}

void UndoStackManager::restore_object_content(const UndoAction& action) {
    iterator at = buffer_.get_iter_at_offset(action.start);
    auto anchor = Glib::RefPtr<InsertedObjectAnchor>::cast_dynamic(at.get_child_anchor());
    const auto& model = anchor ? anchor->objectmodel() : nullptr;
    const ObjectContentPtr& content = action.type > 0 ? action.content_after : action.content_before;
    if (!model || !content) {
        undostack_log.warning("Mismatch in undo stack\nGOT: no object at %i\nEXP: an object\n", action.start);
        return;
    }
    try {
        model->restore_content(*content);
    } catch (const Error&) {
        // The page's text is undone all the same; the user hears why the
        // object is not.
        exception_handler("Could not undo the edit of an object");
    }
}

// --- Undo and redo ------------------------------------------------------------------------------

bool UndoStackManager::undo() {
    push_group(false);
    flush_insert();
    if (static_cast<std::size_t>(undo_count_) == stack_.size()) return false;
    ++undo_count_;
    replay(stack_[stack_.size() - static_cast<std::size_t>(undo_count_)].reversed());
    return true;
}

bool UndoStackManager::redo() {
    if (undo_count_ == 0) return false;
    replay(stack_[stack_.size() - static_cast<std::size_t>(undo_count_)]);
    --undo_count_;
    return true;
}

void UndoStackManager::replay(const UndoActionGroup& group) {
    block();
    for (const UndoAction& action : group.actions) {
        iterator start = buffer_.get_iter_at_offset(action.start);
        iterator end = buffer_.get_iter_at_offset(action.end);
        switch (action.type) {
        case ACTION_INSERT:
            buffer_.place_cursor(start);
            textbuffer_internal_insert_at_cursor(buffer_, *action.data);
            break;
        case ACTION_DELETE: {
            buffer_.place_cursor(start);
            start = buffer_.get_iter_at_offset(action.start);
            end = buffer_.get_iter_at_offset(action.end);
            TextBufferInternalContents current = textbuffer_internal_serialize_range(buffer_, start, end);
            if (current != *action.data && current.to_xml() != action.data->to_xml())
                undostack_log.warning("Mismatch in undo stack\nGOT: %s\nEXP: %s\n", current.to_xml(), action.data->to_xml());
            TextBuffer::UserAction user_action(buffer_);
            // A replayed delete is exact: no deletion mark, no joined items.
            TextBuffer::DeleteHandlersBlocked plain_delete(buffer_);
            buffer_.erase(start, end);
            break;
        }
        case ACTION_APPLY_TAG:
            buffer_.apply_tag(action.tag, start, end);
            buffer_.place_cursor(buffer_.get_iter_at_offset(action.end));
            break;
        case ACTION_REMOVE_TAG:
            buffer_.remove_tag(action.tag, start, end);
            buffer_.place_cursor(buffer_.get_iter_at_offset(action.end));
            break;
        case ACTION_OBJECT_CONTENT:
        case -ACTION_OBJECT_CONTENT:
            restore_object_content(action);
            break;
        }
    }
    if (group.cursor) buffer_.place_cursor(buffer_.get_iter_at_offset(*group.cursor));
    unblock();
    // Tags alone leave the modified flag as it was: an undone format after
    // a save would not be stored again, and the file kept the format.
    if (!group.actions.empty() && !buffer_.get_modified()) buffer_.set_modified(true);
}

}  // namespace quenzo::gui
