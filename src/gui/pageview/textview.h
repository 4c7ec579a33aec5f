#pragma once

// The editor widget of one page. The toolkit's text view knows nothing of
// list bullets, indent levels or links; this class adds the editor's own
// keys on top of it (smart Home, Tab and BackSpace that indent list items,
// list and quote keys on a selection of lines, Enter that follows links,
// Space that pages through read-only pages) and the pointer side (shapes,
// link enter and leave, clicks on links and checkboxes). After each typed
// word or line end it emits "end-of-word" and "end-of-line", so formatting
// while typing and plugins hang on one place instead of on raw keys.

#include <gtkmm/textview.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/pageview/autoformat.h"
#include "gui/pageview/textbuffer.h"

namespace quenzo {
class InsertedObjectWidget;
}

namespace quenzo::gui {

// The editor preferences the view reads; read at each key press or click,
// so a change applies to the next one.
struct TextViewPreferences {
    bool follow_on_enter = true;
    bool unindent_on_backspace = true;
    bool recursive_indentlist = true;
    bool recursive_checklist = false;
    bool cycle_checkbox_type = true;
    std::string copy_format = "plain";
    // What formatting while typing does.
    AutoFormatPreferences autoformat;
};

// Tooltip markup for an image (its source, link and id) or an anchor (its
// name); page text in it is escaped. Nothing for other pictures.
std::optional<std::string> picture_tooltip_markup(const PixbufData& data);

class TextView : public Gtk::TextView {
public:
    using iterator = Gtk::TextBuffer::iterator;
    using Link = Attributes;

    explicit TextView(TextViewPreferences preferences = {});
    ~TextView() override;

    TextViewPreferences& preferences() { return preferences_; }
    Glib::RefPtr<TextBuffer> get_textbuffer() const { return buffer_; }
    void set_buffer(const Glib::RefPtr<TextBuffer>& buffer);

    // Typing signals. Connected handlers run before the default handler;
    // a handler that returns true claims the word (or line), which stops the
    // emission: neither later handlers nor the default handler run.
    struct StopOnTrue {
        using result_type = bool;
        template <class I>
        bool operator()(I first, I last) const {
            for (; first != last; ++first)
                if (*first) return true;
            return false;
        }
    };
    using EndOfWordSignal =
        sigc::signal<bool(const iterator& start, const iterator& end, const std::string& word, const std::string& chr,
                          const std::vector<std::string>& editmode)>::accumulated<StopOnTrue>;
    using EndOfLineSignal = sigc::signal<bool(const iterator& end)>::accumulated<StopOnTrue>;
    EndOfWordSignal& signal_end_of_word() { return end_of_word_; }
    EndOfLineSignal& signal_end_of_line() { return end_of_line_; }
    void emit_end_of_word(const iterator& start, const iterator& end, const std::string& word, const std::string& chr,
                          const std::vector<std::string>& editmode);
    void emit_end_of_line(const iterator& end);
    // A word typed last, with the cursor still at its end, is formatted as
    // if the user had ended it (one undo step): a save writes it as the
    // word it will become, not escaped as plain text. For explicit saves
    // only; a timed save must not change text under the cursor. True when
    // the page changed.
    bool end_typed_word();

    sigc::signal<void(const Link&)>& signal_link_clicked() { return link_clicked_; }
    sigc::signal<void(const Link&)>& signal_link_enter() { return link_enter_; }
    sigc::signal<void(const Link&)>& signal_link_leave() { return link_leave_; }

    // (home, ourhome): the start of the display line of iter, and on a
    // buffer line start the position past the bullet and white space.
    std::pair<iterator, iterator> get_visual_home_positions(const iterator& iter);

    void do_copy_clipboard(const std::optional<std::string>& format = std::nullopt);
    void do_cut_clipboard();
    void do_paste_clipboard(const std::optional<std::string>& format = std::nullopt);

    // Key dispatch: the editor's keys first, then the toolkit's own.
    bool handle_key_press(GdkEventKey* event);

    // Pointer side.
    bool click_link();
    bool click_link_at_iter(const iterator& iter);
    bool click_checkbox();
    bool click_anchor();
    void update_cursor(std::optional<std::pair<int, int>> coords = std::nullopt);
    std::optional<iterator> _get_popup_menu_mark();
    std::vector<InsertedObjectWidget*> get_inserted_object_widgets();
    int object_wrap_width() const { return object_wrap_width_; }

protected:
    // Default handlers of the typing signals: formatting while typing.
    virtual void do_end_of_word(const iterator& start, const iterator& end, const std::string& word, const std::string& chr,
                                const std::vector<std::string>& editmode);
    virtual void do_end_of_line(const iterator& end);

    bool on_key_press_event(GdkEventKey* event) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_button_release_event(GdkEventButton* event) override;
    bool on_visibility_notify_event(GdkEventVisibility* event) override;

private:
    enum class Shape { text, link, widget };
    struct PointerLocation {
        std::optional<iterator> iter;
        int x = 0;
        int y = 0;
    };

    TextBuffer& buf() const { return *buffer_.operator->(); }
    bool on_popup_menu_request();
    bool readonly_keys(GdkEventKey* event);
    bool selection_keys(GdkEventKey* event);
    bool typing_keys(GdkEventKey* event);
    bool decrease_indent_selection();
    bool is_line_selection();
    bool at_line_start(const iterator& cursor, const iterator& home, const iterator& ourhome);
    void post_key_press_event(guint keyval, int chars_before);
    void emit_end_of_word_before(const iterator& end, const std::string& chr);
    void note_typed_word(int chars_before);
    void forget_typed_word();
    bool marks_this_buffer(const Glib::RefPtr<Gtk::TextMark>& mark) const;

    std::optional<iterator> iter_at_location(int x, int y);
    PointerLocation pointer_location();
    std::optional<iterator> picture_under(const iterator& iter, int x, int y);
    void set_shape(Shape shape, const std::optional<Link>& link);
    void set_popup_mark(const std::optional<iterator>& iter);
    void on_allocate_after(Gtk::Allocation& allocation);
    void update_object_wrap_width();
    bool on_tooltip(int x, int y, bool keyboard, const Glib::RefPtr<Gtk::Tooltip>& tooltip);
    // Moving the cursor by one position onto an object whose widget has a
    // cursor of its own hands the cursor to that widget; true when it did.
    bool move_cursor_into_object(GtkMovementStep step, int count, bool extend_selection);
    void attach_objectanchor(const Glib::RefPtr<InsertedObjectAnchor>& anchor);
    void place_object_widget(const Glib::RefPtr<InsertedObjectAnchor>& anchor);
    // Makes the widgets of the waiting objects that lie within a screen of
    // the visible part.
    void attach_objectanchors_near_view();

    TextViewPreferences preferences_;
    Glib::RefPtr<TextBuffer> buffer_;
    EndOfWordSignal end_of_word_;
    EndOfLineSignal end_of_line_;
    sigc::signal<void(const Link&)> link_clicked_;
    sigc::signal<void(const Link&)> link_enter_;
    sigc::signal<void(const Link&)> link_leave_;
    Shape shape_ = Shape::text;
    std::optional<Link> hover_link_;
    int object_wrap_width_ = -1;
    // Buffer coordinates of the button event being handled; the pointer
    // position is asked from the device otherwise.
    std::optional<std::pair<int, int>> event_coords_;
    sigc::connection insert_objectanchor_connection_;
    // Object widgets are made for this view; the view keeps them alive.
    std::vector<std::pair<InsertedObjectAnchor*, std::shared_ptr<InsertedObjectWidget>>> object_widgets_;
    // Objects of a page with many get their widgets only as they come near
    // the visible part: hundreds of widgets (a long page of tables) took
    // seconds to make and lay out before the page showed.
    std::vector<Glib::RefPtr<InsertedObjectAnchor>> waiting_anchors_;
    sigc::connection attach_waiting_idle_;
    // The end of the word the user is typing, for end_typed_word.
    Glib::RefPtr<Gtk::TextMark> typed_word_end_;
};

}  // namespace quenzo::gui
