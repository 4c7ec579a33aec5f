#pragma once
// TextBuffer: the rich-text model of one page, where a user's text lives
// between saves. Its own text tags, pixbufs and child anchors stand for the
// elements of the page's parse tree (texttags.h, objectanchors.h). The page
// owns its buffer and every view of the page shares it.
//
// The buffer itself holds text and text tags: the tags and their
// priorities, the edit mode (the text tags that new text receives), bullets
// and indents of lines, and the handlers that format inserted text.
// Loading a parse tree (textbuffer_loader.cpp) and dumping one
// (textbuffer_dumper.cpp) live apart and reach the buffer through these
// operations.
//
// Main thread only.

#include <gtkmm/textbuffer.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "gui/pageview/constants.h"
#include "gui/pageview/find.h"
#include "gui/pageview/objectanchors.h"
#include "gui/pageview/texttags.h"
#include "notebook/page.h"
#include "parse/parsetree.h"
#include "signals/signals.h"

namespace quenzo {
class Notebook;
}

namespace quenzo::gui {

class UndoStackManager;
class ObjectEdits;
class SnapshotTaker;
class TextBufferInternalContents;
class ClipboardManager;
// A format command named no style ("Invalid tag name: %s").
QUENZO_DECLARE_ERROR(StyleNameError, Error, "");

// A line number outside the buffer.
QUENZO_DECLARE_ERROR(LineNumberError, Error, "");
// A broken invariant of the buffer ("BUG: ..."): a programming fault.
QUENZO_DECLARE_ERROR(TextBufferBug, Error, "");
// A parse tree that the buffer cannot show ("Unknown tag: %s").
QUENZO_DECLARE_ERROR(ParseTreeInsertError, Error, "");

// The text tags of the character at a position (the right-hand view), by
// priority; and those that start (on) or end there.
std::vector<Glib::RefPtr<Gtk::TextTag>> tags_at(const Gtk::TextBuffer::iterator& iter);
std::vector<Glib::RefPtr<Gtk::TextTag>> toggled_tags(const Gtk::TextBuffer::iterator& iter, bool on);

class TextBuffer : public Gtk::TextBuffer, public PageTextBuffer {
public:
    using iterator = Gtk::TextBuffer::iterator;
    using TagList = std::vector<Glib::RefPtr<Gtk::TextTag>>;

    // Content given here is loaded with the modified flag clear.
    static Glib::RefPtr<TextBuffer> create(Notebook* notebook, Page* page, const ParseTree* tree = nullptr);
    // What Page::get_textbuffer takes to build the page's buffer.
    static TextBufferConstructor constructor(Notebook& notebook, Page& page);
    // The buffer behind a page's buffer pointer; null for another kind.
    static Glib::RefPtr<TextBuffer> of(const PageTextBufferPtr& buffer);

    ~TextBuffer() override;

    Notebook* notebook() const { return notebook_; }
    Page* page() const { return page_; }

    // True while a new-page template is shown instead of page content.
    bool showing_template() const { return showing_template_; }
    void set_showing_template(bool showing) { showing_template_ = showing; }

    // --- Signals ---
    // At the start and end of a parse-tree insert (the end also after a
    // failure); begin carries the interactive flag.
    sigc::signal<void(bool)>& signal_begin_insert_tree() { return begin_insert_tree_; }
    sigc::signal<void()>& signal_end_insert_tree() { return end_insert_tree_; }
    // The style names of the edit mode; nullopt when a newline was typed.
    sigc::signal<void(std::optional<std::vector<std::string>>)>& signal_textstyle_changed() {
        return textstyle_changed_;
    }
    sigc::signal<void(const iterator&)>& signal_undo_save_cursor() { return undo_save_cursor_; }
    sigc::signal<void(const Glib::RefPtr<InsertedObjectAnchor>&)>& signal_insert_objectanchor() {
        return insert_objectanchor_;
    }

    // --- The page's interface ---
    bool get_modified() const override { return Gtk::TextBuffer::get_modified(); }
    void set_modified(bool modified) override { Gtk::TextBuffer::set_modified(modified); }
    void set_modified_changed_handler(std::function<void()> handler) override;
    bool hascontent() const override;
    std::optional<ParseTree> get_parsetree() override;
    // A copy of the content, dumped by the function (textbuffer_snapshot.h).
    std::function<std::optional<ParseTree>()> get_parsetree_later() override;
    // Copies the content in steps on idle for the next
    // get_parsetree_later(), which then need not copy it all at once;
    // `done` is called once the copy is whole.
    sigc::connection copy_in_steps(const sigc::slot<void()>& done);
    void set_parsetree(const ParseTree& tree) override { set_parsetree(tree, false); }
    void clear() override;
    void append_parsetree(const ParseTree& tree) override { append_parsetree(tree, false); }

    // --- Loading (textbuffer_loader.cpp) ---
    // Replaces the content in one user action.
    void set_parsetree(const ParseTree& tree, bool showing_template);
    void insert_parsetree(const iterator& iter, const ParseTree& tree, bool interactive = false);
    void append_parsetree(const ParseTree& tree, bool interactive);
    // Interactive (paste, drop): the tree takes over the indent found at the
    // cursor. On failure the buffer holds what it held before.
    void insert_parsetree_at_cursor(const ParseTree& tree, bool interactive = false);

    void insert_link(const iterator& iter, const std::string& text, const std::optional<std::string>& href,
                     const Attributes& attrib = {});
    void insert_link_at_cursor(const std::string& text, const std::optional<std::string>& href,
                               const Attributes& attrib = {});
    // A link to a file: its URI is the target.
    void insert_link_at_cursor(const std::string& text, const FilePath& file, const Attributes& attrib = {}) {
        insert_link_at_cursor(text, file.uri(), attrib);
    }
    void insert_tag(const iterator& iter, const std::string& text, const Attributes& attrib = {});
    void insert_tag_at_cursor(const std::string& text, const Attributes& attrib = {});
    void insert_anchor(const iterator& iter, const std::string& name, const Attributes& attrib = {});
    void insert_anchor_at_cursor(const std::string& name);
    // Without a file the image is found from `src`; a missing or unreadable
    // one shows a placeholder picture and keeps its attributes.
    void insert_image(const iterator& iter, const FSObjectPtr& file, const std::string& src,
                      const Attributes& attrib = {});
    void insert_image_at_cursor(const FSObjectPtr& file, const std::string& src, const Attributes& attrib = {});
    // An object from its element attributes ("type" required) and data.
    void insert_object_at_cursor(const Attributes& attrib, std::string_view data);
    void insert_object_model_at_cursor(InsertedObjectType& objecttype,
                                       std::shared_ptr<InsertedObjectModel> model);
    void insert_objectanchor(const iterator& iter, const Glib::RefPtr<InsertedObjectAnchor>& anchor);
    void insert_objectanchor_at_cursor(const Glib::RefPtr<InsertedObjectAnchor>& anchor);

    // --- Dumping and readers (textbuffer_dumper.cpp) ---
    // nullopt while a template is shown.
    std::optional<ParseTree> get_parsetree(const iterator& start, const iterator& end);
    Glib::RefPtr<Gtk::TextTag> get_link_tag(const iterator& iter);
    std::optional<std::string> get_link_text(const iterator& iter);
    // A link's attributes; a link shown as its own target gets its text as
    // "href".
    std::optional<Attributes> get_link_data(const iterator& iter);
    Glib::RefPtr<Gtk::TextTag> get_tag(const iterator& iter, std::string_view type);
    std::pair<iterator, iterator> get_tag_bounds(const iterator& iter, const Glib::RefPtr<Gtk::TextTag>& tag);
    std::string get_tag_text(const iterator& iter, const Glib::RefPtr<Gtk::TextTag>& tag);
    Glib::RefPtr<Gtk::TextTag> get_tag_tag(const iterator& iter);
    std::optional<Attributes> get_tag_data(const iterator& iter);
    std::optional<Attributes> get_anchor_data(const iterator& iter);
    std::optional<Attributes> get_image_data(const iterator& iter);
    Glib::RefPtr<InsertedObjectAnchor> get_objectanchor(const iterator& iter);
    Glib::RefPtr<InsertedObjectAnchor> get_objectanchor_at_cursor();
    std::vector<std::pair<iterator, Glib::RefPtr<InsertedObjectAnchor>>> list_objectanchors();

    // --- Text tags ---
    // "style-h1" ... "style-code" by style name ("h1", "strong", "pre").
    Glib::RefPtr<OwnTextTag> get_style_tag(std::string_view style) const;
    // The text tag of a find match and of all other finds (foreign).
    Glib::RefPtr<Gtk::TextTag> find_match_tag() const { return find_match_tag_; }
    Glib::RefPtr<Gtk::TextTag> find_highlight_tag() const { return find_highlight_tag_; }

    // --- Edit mode ---
    TagList get_editmode() const { return editmode_; }
    void set_editmode(TagList tags);
    // The edit mode with only the text tags that pass.
    void filter_editmode(const std::function<bool(const Glib::RefPtr<Gtk::TextTag>&)>& predicate);
    void update_editmode();
    // The style names of the format text tags of the edit mode.
    std::vector<std::string> get_format_tags_by_name() const;
    // The own text tags that go on over the position from the left, by
    // priority; at a line start the line's own line formatting.
    TagList iter_get_quenzo_tags(const iterator& iter) const;

    // --- Lines ---
    iterator get_insert_iter() { return get_iter_at_mark(get_insert()); }
    // LineNumberError for a line outside the buffer.
    iterator get_iter_at_line(int line);
    std::pair<iterator, iterator> get_line_bounds(int line);
    bool get_line_is_empty(int line);

    // A temporary cursor: placed at `iter` (when given) for the scope, put
    // back afterwards.
    class TmpCursor {
    public:
        TmpCursor(TextBuffer& buffer, const std::optional<iterator>& iter = std::nullopt,
                  bool right_gravity = false);
        ~TmpCursor();
        TmpCursor(const TmpCursor&) = delete;
        TmpCursor& operator=(const TmpCursor&) = delete;

    private:
        TextBuffer& buffer_;
        Glib::RefPtr<Gtk::TextMark> mark_;
    };
    // Edits inside one scope undo as one step; scopes nest.
    class UserAction {
    public:
        explicit UserAction(TextBuffer& buffer) : buffer_(buffer) { buffer_.begin_user_action(); }
        ~UserAction() { buffer_.end_user_action(); }
        UserAction(const UserAction&) = delete;
        UserAction& operator=(const UserAction&) = delete;

    private:
        TextBuffer& buffer_;
    };

    // Inserted with the edit mode of the insert position: the cursor moves
    // there for the insert.
    iterator insert_pixbuf(const iterator& iter, const Glib::RefPtr<Gdk::Pixbuf>& pixbuf);
    iterator insert_child_anchor(const iterator& iter, const Glib::RefPtr<ChildAnchor>& anchor);

    // --- Bullets and indents ---
    std::optional<std::string> get_bullet(int line);
    // Only at a line start.
    std::optional<std::string> get_bullet_at_iter(const iterator& iter);
    bool iter_forward_past_bullet(iterator& iter);
    int get_indent(int line);
    int get_indent_at_cursor() { return get_indent(get_insert_iter().get_line()); }

    // True from begin-insert-tree to end-insert-tree.
    bool insert_tree_in_progress() const { return insert_tree_in_progress_; }

    // --- Undo and internal serialization ---
    // The buffer's history; made after the initial content is loaded.
    UndoStackManager& undostack() { return *undostack_; }
    // Edits objects make in place, from the buffer's start on.
    ObjectEdits& object_edits() { return *object_edits_; }
    friend void textbuffer_internal_insert_at_cursor(TextBuffer&, const TextBufferInternalContents&);

    // --- Lists and editing rules (textbuffer_lists.cpp, textbuffer_editing.cpp) ---
    // Gives a line a bullet (a value of BULLETS, a numbered bullet or
    // NUMBER_BULLET for the next number), replaces it, or removes it
    // (nullopt); the level, when given, is set afterwards.
    void set_bullet(int line, std::optional<std::string> bullet, std::optional<int> indent = std::nullopt);
    // Renumbers the numbered list level of a line, continuing the item
    // above it at the same level.
    void renumber_list(int line);
    // After a line's level changed: its new bullet fits the new level, and
    // both the level it left and the one it joined count on.
    void renumber_list_after_indent(int line, int old_indent);
    // nullopt counts as 0. False for a heading line with a level above 0.
    bool set_indent(int line, std::optional<int> level, bool interactive = false);
    bool indent(int line, bool interactive = false);
    bool unindent(int line, bool interactive = false);
    // Calls func for every selected line (a selection that ends at a line
    // start leaves that line out); false when nothing is selected.
    bool foreach_line_in_selection(const std::function<void(int)>& func, bool skip_empty_lines = false);
    // The delete handlers are off while one lives: bullet replacement and
    // undo replay delete without leaving a deletion mark or joining items.
    class DeleteHandlersBlocked {
    public:
        explicit DeleteHandlersBlocked(TextBuffer& buffer);
        ~DeleteHandlersBlocked();
        DeleteHandlersBlocked(const DeleteHandlersBlocked&) = delete;
        DeleteHandlersBlocked& operator=(const DeleteHandlersBlocked&) = delete;

    private:
        TextBuffer& buffer_;
    };

protected:
    void on_end_user_action() override;

private:
    void connect_delete_handlers();
    void do_pre_delete_range(const iterator& start, const iterator& end);
    void do_post_delete_range(const iterator& start, const iterator& end);
    void drop_deleted_editmode_mark();
    // Called by the insert handler first: text typed where a range was
    // deleted goes on with that range's formatting.
    void take_deleted_editmode(const iterator& pos);
    void replace_bullet(int line, const std::optional<std::string>& bullet);
    // The nearest item of a level above (step -1) or below (step 1) within
    // the list: its line and bullet.
    std::optional<std::pair<int, std::string>> search_bullet(int line, int level, int step);
    void renumber_level(int line, int level, std::string bullet);

    Glib::RefPtr<Gtk::TextMark> deleted_editmode_mark_;
    TagList deleted_editmode_;
    bool deleted_line_end_ = false;
    std::vector<int> check_renumber_;
    sigc::connection pre_delete_connection_;
    sigc::connection post_delete_connection_;
    int delete_handlers_blocked_ = 0;

public:
    // --- Formatting, selections and the clipboard (textbuffer_format.cpp,
    // textbuffer_selection.cpp, textbuffer_serialize.cpp) ---
    using TagPredicate = std::function<bool(const Glib::RefPtr<Gtk::TextTag>&)>;
    // `name` is a style name ("h1", "strong", "pre", ...); autoselect takes
    // the word at the cursor when nothing is selected.
    void toggle_format_tag_by_name_interactive(const std::string& name, bool autoselect = true);
    // On the selection, or without one on the edit mode. ValueError for a
    // name that is no style.
    void toggle_format_tag_by_name(const std::string& name);
    void clear_formatting_interactive(bool autoselect = true);
    void clear_heading_format_interactive();
    // Removes only text tags that are there, so that undo sees no removal
    // that did not happen.
    void smart_remove_tags(const TagPredicate& predicate, const iterator& start, const iterator& end);
    bool whole_range_has_tag(const Glib::RefPtr<Gtk::TextTag>& tag, const iterator& start, const iterator& end) const;
    bool range_has_tag(const Glib::RefPtr<Gtk::TextTag>& tag, const iterator& start, const iterator& end) const;
    bool range_has_tags(const TagPredicate& predicate, const iterator& start, const iterator& end) const;
    bool get_iter_in_verbatim(const iterator& iter) const;
    bool get_iter_in_verbatim_block(const iterator& iter) const;
    bool get_range_in_verbatim_block(const iterator& start, const iterator& end) const;
    bool get_range_has_non_nesting_formatting(const iterator& start, const iterator& end) const;
    bool get_line_is_heading(int line);

    // The cursor's line when `line` is nullopt; false when nothing to select.
    bool select_line(std::optional<int> line = std::nullopt);
    bool select_lines(int first, int last);
    bool select_lines_for_selection();
    bool select_word();
    bool strip_selection();
    std::optional<Attributes> select_link();
    std::optional<Attributes> get_has_link_selection();
    void remove_link(const iterator& start, const iterator& end);
    bool get_has_selection() { return Gtk::TextBuffer::get_has_selection(); }
    bool iter_in_selection(const iterator& iter);
    void unset_selection();
    // The buffer's simple words: runs up to white space, an object or the
    // line's ends.
    static bool iter_backward_word_start(iterator& iter);
    static bool iter_forward_word_end(iterator& iter);

    // Ids of anchors, images and plugin objects; headings give implicit
    // anchors (their text by heading_to_anchor).
    std::optional<std::string> get_anchor_or_object_id(const iterator& iter);
    std::vector<std::pair<iterator, std::string>> iter_anchors_for_range(const iterator& start, const iterator& end);
    // The id at the position, else the closest on its line, else the
    // line's implicit anchor when it is a heading.
    std::optional<std::string> get_anchor_for_location(const iterator& iter);
    // (level, text) of a heading line.
    std::pair<std::optional<int>, std::optional<std::string>> get_heading(int line);
    std::optional<iterator> find_anchor(const std::string& name);
    std::optional<iterator> find_implicit_anchor(const std::string& name);

    // `format` is the text form other programs see.
    void copy_clipboard(ClipboardManager& clipboard, const std::string& format = "plain");
    void cut_clipboard(ClipboardManager& clipboard, bool default_editable = true);
    // At the cursor (iter nullopt) or at a position (middle-click).
    void paste_clipboard(ClipboardManager& clipboard, const std::optional<iterator>& iter = std::nullopt,
                         bool default_editable = true,
                         const std::optional<std::string>& text_format = std::nullopt);

protected:
    TextBuffer(Notebook* notebook, Page* page);

    void on_insert(const iterator& pos, const Glib::ustring& text, int bytes) override;
    void on_insert_pixbuf(const iterator& pos, const Glib::RefPtr<Gdk::Pixbuf>& pixbuf) override;
    void on_insert_child_anchor(const iterator& pos, const Glib::RefPtr<ChildAnchor>& anchor) override;
    void on_mark_set(const iterator& location, const Glib::RefPtr<Mark>& mark) override;

private:
    // The loader, the dump's view of the live buffer and the narrow
    // interface below build and read content through the internals.
    friend class ParseTreeLoader;
    friend class LiveBufferSource;
    friend class TextBufferInternals;

    // --- Internals of text tags, bullets and indents ---
    Glib::RefPtr<OwnTextTag> create_link_tag(const std::string& text, const std::optional<std::string>& href,
                                             const Attributes& attrib = {});
    Glib::RefPtr<OwnTextTag> create_tag_tag(const std::string& text, const Attributes& attrib = {});

    // The indent text tag of a level for a bullet or list style (nullopt:
    // an indented block) and direction ("LTR", "RTL").
    Glib::RefPtr<OwnTextTag> get_indent_tag(int level, const std::optional<std::string>& bullet = std::nullopt,
                                            const std::string& dir = "LTR");
    // The own text tags that cover both sides or end here, by priority.
    TagList iter_get_quenzo_tags_incl_line_based(const iterator& iter) const;
    // The bullet of the line at any position, not only at its start.
    std::optional<std::string> bullet_at(const iterator& iter);
    // Moves past a bullet known to start there.
    void skip_bullet(iterator& iter, const std::string& bullet);
    // The cursor must be at a line start.
    void insert_bullet_at_cursor(const std::string& bullet);
    // Replaces the line's indent text tags; false for a heading line with a
    // level above 0.
    bool set_indent_tags(int line, int level, const std::optional<std::string>& bullet = std::nullopt,
                         const std::optional<std::string>& dir = std::nullopt);
    // "LTR" or "RTL", from the first strong character (or the lines above).
    std::string find_base_dir(int line);
    // Joins the line formatting of the line above where two lines met.
    void do_lines_merged(const iterator& iter);

    bool showing_template_ = false;

    // Link and tag text tags made while a batch is open (a parse-tree load)
    // take their priorities when it closes, all in one pass: placing each
    // one renumbers the whole tag table.
    void begin_tag_batch() { batched_tags_.emplace(); }
    void end_tag_batch();
    std::optional<TagList> batched_tags_;
    // While the loader writes content in, the insert handlers leave it as
    // the toolkit inserts it: the loader tags it all afterwards.
    bool untagged_inserts_ = false;
    // The indent text tags made so far by level, list style ("" for an
    // indented block) and direction: line changes look at these alone, not
    // at the whole tag table (which holds a text tag per link).
    std::map<std::tuple<int, std::string, std::string>, Glib::RefPtr<OwnTextTag>> indent_tags_;

    // A temporary cursor at `iter`, none when the cursor is there already
    // (placing it would recompute the edit mode).
    std::unique_ptr<TmpCursor> tmp_cursor_unless_there(const iterator& iter);
    // Inline objects go where the cursor is, others on a line of their own.
    void insert_object_anchor_by_kind(const Glib::RefPtr<InsertedObjectAnchor>& anchor);
    // An object's changes mark the buffer modified.
    void watch_model(const std::shared_ptr<InsertedObjectModel>& model);
    void begin_insert_tree(bool interactive);
    void end_insert_tree();
    // The edit mode's text tags for a pixbuf or child anchor just inserted
    // before `pos`.
    void retag_object(const iterator& pos, bool all_editmode);
    void emit_textstyle_changed();
    // Before a word end or newline is typed: leaves a tag at its end, or
    // refuses (false) inside one.
    bool end_or_protect_tag(const iterator& pos);

    // --- Formatting and drag formats ---
    // Levels the indent of lines that become a verbatim block; the marks
    // follow the changed text.
    void fix_pre_selection(const Glib::RefPtr<Gtk::TextMark>& start, const Glib::RefPtr<Gtk::TextMark>& end);
    // Rich drag and drop formats of the buffer, for its notebook and page.
    void register_serialize_formats();

    Notebook* notebook_;
    Page* page_;
    TagList editmode_;
    bool insert_tree_in_progress_ = false;
    Glib::RefPtr<Gtk::TextTag> find_match_tag_;
    Glib::RefPtr<Gtk::TextTag> find_highlight_tag_;
    Glib::RefPtr<Gtk::TextTag> sup_tag_;
    Glib::RefPtr<Gtk::TextTag> pre_tag_;
    std::function<void()> modified_changed_handler_;
    std::vector<ScopedConnection> model_connections_;

    sigc::signal<void(bool)> begin_insert_tree_;
    sigc::signal<void()> end_insert_tree_;
    sigc::signal<void(std::optional<std::vector<std::string>>)> textstyle_changed_;
    sigc::signal<void(const iterator&)> undo_save_cursor_;
    sigc::signal<void(const Glib::RefPtr<InsertedObjectAnchor>&)> insert_objectanchor_;

    std::shared_ptr<SnapshotTaker> snapshot_taker_;

    // --- Undo and internal serialization ---
    std::unique_ptr<ObjectEdits> object_edits_;
    std::unique_ptr<UndoStackManager> undostack_;

    // --- Find and replace (find.cpp) ---
public:
    // The page's find, made on first use; it walks into embedded objects.
    TextBufferFindMixin& find();

private:
    std::unique_ptr<TextBufferFindMixin> find_;
};

// The narrow way in for code that builds a buffer's content without the
// loader (autoformat, the internal clipboard contents): the text tags and
// bullets it makes directly, with no editing rule run on them.
class TextBufferInternals {
public:
    explicit TextBufferInternals(TextBuffer& buffer) : buffer_(buffer) {}

    Glib::RefPtr<OwnTextTag> create_link_tag(const std::string& text, const std::optional<std::string>& href,
                                             const Attributes& attrib = {}) {
        return buffer_.create_link_tag(text, href, attrib);
    }
    Glib::RefPtr<OwnTextTag> create_tag_tag(const std::string& text, const Attributes& attrib = {}) {
        return buffer_.create_tag_tag(text, attrib);
    }
    Glib::RefPtr<OwnTextTag> get_indent_tag(int level, const std::optional<std::string>& bullet = std::nullopt,
                                            const std::string& dir = "LTR") {
        return buffer_.get_indent_tag(level, bullet, dir);
    }
    void insert_bullet_at_cursor(const std::string& bullet) { buffer_.insert_bullet_at_cursor(bullet); }
    // The line's indent text tags alone: the list is not renumbered.
    bool set_indent_tags(int line, int level, const std::optional<std::string>& bullet = std::nullopt) {
        return buffer_.set_indent_tags(line, level, bullet);
    }

private:
    TextBuffer& buffer_;
};

}  // namespace quenzo::gui
