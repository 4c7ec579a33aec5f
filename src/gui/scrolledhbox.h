#pragma once
// A row of buttons for bars of pages (path bar, bookmarks bar). While all
// buttons fit it is a plain row; otherwise it shows a window of consecutive
// buttons between a back and a forward arrow, and clicking or holding an
// arrow moves that window one button at a time. One button, the anchor, is
// always shown whole: scrolling forward shows it last with as many
// predecessors as fit, scrolling backward shows it first with its
// successors; a neighbour that only partly fits gets the width left over.
// Works in both text directions.
//
// The decision whether arrows are needed is kept while the width stays the
// same: a button that grows (its label turning bold) then shrinks a
// neighbour instead of bringing up the arrows. Adding or removing a button
// decides afresh.
//
// Buttons are only appended (add); packing options make no sense here, so
// pack_start and pack_end refuse.
//
// Main thread only.

#include <gtkmm/box.h>
#include <gtkmm/button.h>

#include <optional>
#include <vector>

namespace quenzo::gui {

inline constexpr int MAX_BUTTON_WIDTH = 250;
inline constexpr int MIN_BUTTON_WIDTH = 50;
inline constexpr int DIR_FORWARD = 1;
inline constexpr int DIR_BACKWARD = -1;

// Which buttons the row shows at a width, and how wide. Kept apart from
// the widget so that the arithmetic can be checked on its own. The border
// width is the toolkit's business: it adds it to the box's requests and
// takes it off the allocation.
struct ScrolledHBoxLayout {
    struct Input {
        std::vector<int> widths;  // natural widths, capped at MAX_BUTTON_WIDTH
        int width = 0;            // allocated width
        int forward_width = 0;    // minimum widths of the arrows
        int back_width = 0;
        int direction = DIR_FORWARD;  // of the anchor
        int anchor = 0;
        // The decision of the last allocation when it had the same width.
        std::optional<bool> kept_arrows;
    };
    bool arrows = false;
    int first = 0;
    int last = 0;
    // One per button; those outside first..last are not shown.
    std::vector<int> widths;

    static ScrolledHBoxLayout compute(const Input& input);
};

class ScrollButton : public Gtk::Button {
public:
    explicit ScrollButton(int direction);
    const int direction;
};

class ScrolledHBox : public Gtk::Box {
public:
    static constexpr int initial_scroll_timeout = 300;
    static constexpr int scroll_timeout = 150;

    ScrolledHBox();
    ~ScrolledHBox() override;

    // Appends a button; its width is capped at MAX_BUTTON_WIDTH.
    void add(Gtk::Widget& child) override;
    // std::logic_error: use add().
    void pack_start(Gtk::Widget& child, Gtk::PackOptions options = Gtk::PACK_EXPAND_WIDGET, guint padding = 0);
    void pack_end(Gtk::Widget& child, Gtk::PackOptions options = Gtk::PACK_EXPAND_WIDGET, guint padding = 0);

    // The buttons, without the arrows.
    std::vector<Gtk::Widget*> get_scrolled_children();

    // Moves the window by n buttons; false when it is at that end already.
    // std::invalid_argument "Invalid direction argument" for anything but
    // DIR_FORWARD and DIR_BACKWARD.
    bool scroll(int direction, int n = 1);
    // Brings the child into the window, unless it is inside already.
    void scroll_to_child(Gtk::Widget& child);
    // Holding an arrow: one step after the initial timeout, then one every
    // scroll_timeout until the end.
    void start_scrolling(int direction, bool initial_timeout = false);
    void stop_scrolling();
    // Whether a step is still to come from holding an arrow.
    bool scrolling() const { return timer_.connected(); }

    // Shown exactly when child-visible.
    ScrollButton& forward_button() { return forward_; }
    ScrollButton& back_button() { return back_; }
    // (first, last) shown of the last allocation, if any.
    std::optional<std::pair<int, int>> shown_range() const;

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void get_preferred_width_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_vfunc(int& minimum, int& natural) const override;
    void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;
    void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
    void on_size_allocate(Gtk::Allocation& allocation) override;
    // However a button leaves, the next allocation decides afresh.
    void on_remove(Gtk::Widget* child) override;

private:
    struct State {
        int width;
        bool arrows;
        int first;
        int last;
    };
    std::vector<Gtk::Widget*> content() const;
    std::vector<int> capped_widths(const std::vector<Gtk::Widget*>& buttons) const;
    std::pair<int, int> first_last() const;

    ScrollButton forward_{DIR_FORWARD};
    ScrollButton back_{DIR_BACKWARD};
    std::optional<std::pair<int, int>> anchor_;  // (direction, index)
    std::optional<State> state_;
    sigc::connection timer_;
};

}  // namespace quenzo::gui
