#pragma once
// UndoStackManager: the history of one page buffer. It listens to the
// buffer's signals and records every change of text, pictures, objects and
// the buffer's own formatting, grouped per user action; characters typed
// one after another merge into one step per word. Undoing and then editing
// keeps the undone steps: they are folded back into the history, so every
// earlier state stays reachable. The buffer itself knows nothing of this.
//
// Main thread only.

#include <gtkmm/textbuffer.h>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "gui/pageview/internalcontents.h"

namespace quenzo::gui {

class TextBuffer;

inline constexpr int ACTION_INSERT = 1;
inline constexpr int ACTION_DELETE = -1;
inline constexpr int ACTION_APPLY_TAG = 2;
inline constexpr int ACTION_REMOVE_TAG = -2;
// An object's content outside the page text (a drawing's files) replaced:
// forward puts `content_after` back, the inverse `content_before`.
inline constexpr int ACTION_OBJECT_CONTENT = 3;

// One recorded change; the inverse has the negated type.
struct UndoAction {
    UndoAction() = default;
    UndoAction(int type, int start, int end, std::optional<TextBufferInternalContents> data,
               Glib::RefPtr<Gtk::TextTag> tag)
        : type(type), start(start), end(end), data(std::move(data)), tag(std::move(tag)) {}

    int type = ACTION_INSERT;
    int start = 0;
    int end = 0;
    // Inserts and deletes; an insert without data yet is pending.
    std::optional<TextBufferInternalContents> data;
    // Tag changes.
    Glib::RefPtr<Gtk::TextTag> tag;
    // Object content changes, of the object at `start`.
    ObjectContentPtr content_before;
    ObjectContentPtr content_after;

    bool pending_insert() const { return type == ACTION_INSERT && !data; }
};

// Changes undone and redone as one step.
struct UndoActionGroup {
    std::vector<UndoAction> actions;
    bool can_merge = false;
    // Where the cursor goes after the group is replayed.
    std::optional<int> cursor;

    UndoActionGroup reversed() const;
};

class UndoStackManager {
public:
    static constexpr std::size_t MAX_UNDO = 100;

    explicit UndoStackManager(TextBuffer& textbuffer);
    ~UndoStackManager();
    UndoStackManager(const UndoStackManager&) = delete;
    UndoStackManager& operator=(const UndoStackManager&) = delete;

    // False when there was nothing (more) to undo or redo.
    bool undo();
    bool redo();
    // Nested and counted; changes made while blocked are not recorded.
    void block() { ++block_count_; }
    void unblock();
    // Fills in the data of all pending inserts.
    void flush_insert();
    // Folds undone groups back into the history as one new group.
    void flush_redo_stack();

    std::size_t stack_size() const { return stack_.size(); }
    int undo_count() const { return undo_count_; }

private:
    using iterator = Gtk::TextBuffer::iterator;

    bool blocked() const { return block_count_ > 0; }
    void push_group(bool trim);
    void fold_back_or_flush();
    void append(UndoAction action);
    void replay(const UndoActionGroup& group);
    void flush_pending(UndoActionGroup& group, bool& done);
    // The furthest end of the trailing run of pending inserts.
    int pending_end() const;

    void on_begin_user_action();
    void on_end_user_action();
    void on_save_cursor(const iterator& iter);
    void before_insert_text(const iterator& pos, const Glib::ustring& text);
    void after_insert_text(const iterator& pos, const Glib::ustring& text);
    void on_insert_char(const iterator& pos);
    void on_delete_range(const iterator& start, const iterator& end);
    void on_tag_change(int type, const Glib::RefPtr<Gtk::TextTag>& tag, const iterator& start, const iterator& end);
    void record_tag_change(UndoAction action);
    void on_object_edited(const Glib::RefPtr<InsertedObjectAnchor>& anchor, const TokenList& before,
                          const TokenList& after);
    void on_object_content_edited(const Glib::RefPtr<InsertedObjectAnchor>& anchor, const ObjectContentPtr& before,
                                  const ObjectContentPtr& after);
    // Records the actions of an edit made inside an object as a step of
    // its own, unless a user action is open to hold it.
    void record_object_step(int offset, std::vector<UndoAction> actions);
    void restore_object_content(const UndoAction& action);
    void on_begin_insert_tree();
    void on_end_insert_tree();

    TextBuffer& buffer_;
    std::vector<UndoActionGroup> stack_;
    UndoActionGroup group_;
    bool interactive_ = false;
    bool insert_pending_ = false;
    int undo_count_ = 0;
    int block_count_ = 0;
    std::optional<int> insert_tree_start_;
    // Within an insert-text emission: the character count before, and the
    // tag changes the buffer makes while inserting.
    std::optional<int> chars_before_insert_;
    std::vector<UndoAction> tag_changes_in_insert_;
    std::vector<sigc::connection> connections_;
};

}  // namespace quenzo::gui
