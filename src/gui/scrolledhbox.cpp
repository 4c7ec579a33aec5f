/*
 * Lays out a row of buttons that may be wider than its space, showing a run of neighbours between
 * two scroll arrows when they do not all fit. Scrolling never moves widgets itself: scroll() and
 * scroll_to_child() set anchor_ and queue an allocation, and on_size_allocate() passes the anchor
 * to ScrolledHBoxLayout::compute() and places the result. The range found is kept in state_, from
 * which the next scroll starts. Adding or removing a button clears state_, so the need for arrows
 * is then decided afresh. Holding an arrow repeats the scroll through timer_.
 */
#include "gui/scrolledhbox.h"

#include <glibmm/main.h>
#include <gtkmm/image.h>

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "base/i18n.h"
#include "gui/accessible.h"
#include "gui/widgets.h"

namespace quenzo::gui {

namespace {

// Python-style floor division: a negative share shrinks every button.
int floor_div(int a, int b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

}  // namespace

// ---- layout ------------------------------------------------------------------------

ScrolledHBoxLayout ScrolledHBoxLayout::compute(const Input& in) {
    ScrolledHBoxLayout out;
    const int n = int(in.widths.size());
    out.widths = in.widths;
    if (n == 0) return out;
    const int d = in.direction;
    // The anchor may be older than the current set of buttons, so it is brought back into range
    // here.
    const int a = std::clamp(in.anchor, 0, n - 1);
    const int total = std::accumulate(in.widths.begin(), in.widths.end(), 0);

    // A kept choice wins over the comparison of widths, so the arrows do not come and go while the
    // row keeps its width.
    if (in.kept_arrows) {
        out.arrows = *in.kept_arrows;
        if (!out.arrows && in.width < total) {
            // Content grew at the same width: one button gives way.
            const int i = d == DIR_FORWARD ? 0 : n - 1;
            // With widths 50, 60 and 70 in 170 pixels, scrolling forward, the first button is cut
            // by 10 to 40.
            out.widths[i] -= total - in.width;
        }
    } else {
        out.arrows = in.width < total;
    }
    if (!out.arrows) {
        out.first = 0;
        out.last = n - 1;
        return out;
    }

    // The shown run starts as the anchor alone and grows outwards. `available` is what the run and
    // both arrows leave free; it is negative when the anchor itself does not fit, and spread()
    // then narrows the anchor.
    int first = a, last = a;
    int available = in.width - in.widths[a] - in.forward_width - in.back_width;
    auto spread = [&] {
        // Shares the free space evenly and gives the remainder to the last button: 10 pixels over
        // 3 buttons add 3, 3 and 4.
        const int k = last - first + 1;
        const int share = floor_div(available, k);
        for (int i = first; i <= last; ++i) out.widths[i] += share;
        out.widths[last] += available - share * k;
    };
    // Walks one side; false when it stopped because a button did not fit.
    auto walk = [&](int step) {
        for (int i = step < 0 ? first - 1 : last + 1; i >= 0 && i < n; i += step) {
            int& end = step < 0 ? first : last;
            if (in.widths[i] <= available) {
                end = i;
                available -= in.widths[i];
            } else if (available > MIN_BUTTON_WIDTH) {
                // Enough room is left for a narrowed button, which takes all of it. It counts as
                // part of the shown range although it is cut.
                end = i;
                out.widths[i] = available;
                return false;
            } else {
                spread();
                return false;
            }
        }
        return true;
    };
    // Scrolling forward makes the anchor the last button shown, so the run grows towards the start
    // first; the other side gets only what is left once that end is reached. With five buttons of
    // 60, arrows of 20, a width of 200 and forward anchor 3, 100 pixels are free. Button 2 fits
    // and leaves 40, which either becomes a narrowed button 1 or is spread, making buttons 2 and 3
    // 80 wide each.
    const int primary = d == DIR_FORWARD ? -1 : 1;
    if (walk(primary)) walk(-primary);
    out.first = std::min(first, last);
    out.last = std::max(first, last);
    return out;
}

// ---- arrows ------------------------------------------------------------------------

ScrollButton::ScrollButton(int direction_) : direction(direction_) {
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(direction == DIR_FORWARD ? "pan-end-symbolic" : "pan-start-symbolic",
                              Gtk::ICON_SIZE_MENU);
    Gtk::Button::add(*image);
    // The button holds only an icon, so assistive tools need a name in words.
    set_accessible_name(*this, direction == DIR_FORWARD ? tr("Scroll Forward") : tr("Scroll Back"));
    widget_set_css(*this, "quenzo-pathbar-scroll-button", "padding: 2px 2px 2px 2px;");
}

// ---- the box -----------------------------------------------------------------------

ScrolledHBox::ScrolledHBox() : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0) {
    set_homogeneous(false);
    get_style_context()->add_class("linked");
    Gtk::Box::pack_start(back_, false, false);
    Gtk::Box::pack_start(forward_, false, false);
    for (ScrollButton* arrow : {&back_, &forward_}) {
        // Shown but child-invisible while not needed: a hidden widget
        // would measure nothing, and the row is measured with its arrows.
        arrow->show_all();
        arrow->set_child_visible(false);
        // Connected to run before the button's own handler, which would otherwise end the emission
        // first. Returning false lets that handler run too, so "clicked" still comes.
        arrow->signal_button_press_event().connect(
            [this, arrow](GdkEventButton* event) {
                // A double click also sends an event of another type, which must not start the
                // timer again.
                if (event->type == GDK_BUTTON_PRESS && event->button == 1) start_scrolling(arrow->direction, true);
                return false;
            },
            false);
        arrow->signal_button_release_event().connect(
            [this](GdkEventButton*) {
                stop_scrolling();
                return false;
            },
            false);
        arrow->signal_clicked().connect([this, arrow] { scroll(arrow->direction); });
    }
}

// The timer's callback holds `this`, so it must not outlive the box.
ScrolledHBox::~ScrolledHBox() { stop_scrolling(); }

// The style goes on before measuring because its padding is part of the width. The forward arrow
// is then moved behind the new child, which keeps the order back arrow, buttons, forward arrow.
void ScrolledHBox::add(Gtk::Widget& child) {
    state_.reset();
    widget_set_css(child, "quenzo-pathbar-path-button", "padding-right: 6px; padding-left: 6px;");
    int minimum = 0, natural = 0, minimum_height = 0, natural_height = 0;
    child.get_preferred_width(minimum, natural);
    child.get_preferred_height(minimum_height, natural_height);
    child.set_size_request(std::min(natural, MAX_BUTTON_WIDTH), natural_height);
    Gtk::Box::pack_start(child, false, false);
    reorder_child(forward_, -1);
}

void ScrolledHBox::on_remove(Gtk::Widget* child) {
    state_.reset();
    Gtk::Box::on_remove(child);
}

// Buttons have to come in through add(), which caps their size and keeps the forward arrow last.
// The box packs its own children by calling Gtk::Box::pack_start explicitly.
void ScrolledHBox::pack_start(Gtk::Widget&, Gtk::PackOptions, guint) {
    throw std::logic_error("ScrolledHBox::pack_start is not implemented: use add()");
}

void ScrolledHBox::pack_end(Gtk::Widget&, Gtk::PackOptions, guint) {
    throw std::logic_error("ScrolledHBox::pack_end is not implemented: use add()");
}

// The buttons without the arrows, in row order. Anchors and the shown range are indexes into this
// list.
std::vector<Gtk::Widget*> ScrolledHBox::content() const {
    std::vector<Gtk::Widget*> children;
    for (Gtk::Widget* child : const_cast<ScrolledHBox*>(this)->get_children())
        if (child != &forward_ && child != &back_) children.push_back(child);
    return children;
}

std::vector<Gtk::Widget*> ScrolledHBox::get_scrolled_children() { return content(); }

std::vector<int> ScrolledHBox::capped_widths(const std::vector<Gtk::Widget*>& buttons) const {
    std::vector<int> widths;
    for (Gtk::Widget* button : buttons) {
        int minimum = 0, natural = 0;
        button->get_preferred_width(minimum, natural);
        widths.push_back(std::min(natural, MAX_BUTTON_WIDTH));
    }
    return widths;
}

// Before the first allocation, and after a button came or went, this gives 0 and 0; shown_range()
// tells that case apart.
std::pair<int, int> ScrolledHBox::first_last() const {
    return state_ ? std::make_pair(state_->first, state_->last) : std::make_pair(0, 0);
}

std::optional<std::pair<int, int>> ScrolledHBox::shown_range() const {
    if (!state_) return std::nullopt;
    return std::make_pair(state_->first, state_->last);
}

// With buttons 2 to 4 of 10 shown and n = 1, forward anchors button 5 as the new last one and
// backward anchors button 1 as the new first. The range changes only on allocation, so a second
// call before that sets the same anchor again. False means the end was reached.
bool ScrolledHBox::scroll(int direction, int n) {
    if (direction != DIR_FORWARD && direction != DIR_BACKWARD) throw std::invalid_argument("Invalid direction argument");
    const int count = int(content().size());
    auto [first, last] = first_last();
    if (direction == DIR_FORWARD) {
        if (last >= count - 1) return false;
        anchor_ = std::make_pair(DIR_FORWARD, std::min(last + n, count - 1));
    } else {
        if (first <= 0) return false;
        anchor_ = std::make_pair(DIR_BACKWARD, std::max(first - n, 0));
    }
    queue_allocate();
    return true;
}

void ScrolledHBox::scroll_to_child(Gtk::Widget& child) {
    const auto children = content();
    const auto found = std::find(children.begin(), children.end(), &child);
    if (found == children.end()) return;
    const int i = int(found - children.begin());
    auto [first, last] = first_last();
    // The buttons at the edges are included because they may be shown narrowed; as the anchor they
    // are given their width first. A button strictly inside the range leaves the anchor alone.
    if (i <= first)
        anchor_ = std::make_pair(DIR_BACKWARD, i);
    else if (i >= last)
        anchor_ = std::make_pair(DIR_FORWARD, i);
    queue_allocate();
}

void ScrolledHBox::start_scrolling(int direction, bool initial_timeout) {
    stop_scrolling();
    if (initial_timeout) {
        // The first timer fires once and hands over to a new one stored in timer_; returning false
        // ends only the old one.
        timer_ = Glib::signal_timeout().connect(
            [this, direction] {
                start_scrolling(direction);
                return false;
            },
            initial_scroll_timeout);
    } else {
        // scroll() returns false at the end of the row, which also ends the repetition.
        timer_ = Glib::signal_timeout().connect([this, direction] { return scroll(direction); }, scroll_timeout);
    }
}

// Disconnecting an empty or already ended connection does nothing, so callers need not check.
void ScrolledHBox::stop_scrolling() { timer_.disconnect(); }

// ---- size --------------------------------------------------------------------------

Gtk::SizeRequestMode ScrolledHBox::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_CONSTANT_SIZE; }

// The toolkit adds the border width of a box to its requests and takes it
// off its allocation: the sizes here are those within the border.
void ScrolledHBox::get_preferred_width_vfunc(int& minimum, int& natural) const {
    const auto widths = capped_widths(content());
    // max_element below needs at least one width.
    if (widths.empty()) {
        minimum = natural = 0;
        return;
    }
    natural = std::accumulate(widths.begin(), widths.end(), 0);
    int forward_min = 0, forward_nat = 0, back_min = 0, back_nat = 0;
    forward_.get_preferred_width(forward_min, forward_nat);
    back_.get_preferred_width(back_min, back_nat);
    const int scrolled = forward_min + back_min + *std::max_element(widths.begin(), widths.end());
    // A lone button of 50 with arrows of 20 would give 90 for the scrolled row, but the minimum
    // may not exceed the natural width, so it stays 50.
    minimum = std::min(natural, scrolled);
}

void ScrolledHBox::get_preferred_height_vfunc(int& minimum, int& natural) const {
    int height = 0;
    // The arrows are measured too, so the height stays the same whether they are shown or not.
    for (Gtk::Widget* child : const_cast<ScrolledHBox*>(this)->get_children()) {
        int child_min = 0, child_nat = 0;
        child->get_preferred_height(child_min, child_nat);
        height = std::max(height, child_nat);
    }
    minimum = natural = height;
}

void ScrolledHBox::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
    get_preferred_width_vfunc(minimum, natural);
}

void ScrolledHBox::get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const {
    get_preferred_height_vfunc(minimum, natural);
}

void ScrolledHBox::on_size_allocate(Gtk::Allocation& allocation) {
    // The box's own layout first (it also sizes what the box draws), then
    // the buttons are placed again.
    Gtk::Box::on_size_allocate(allocation);
    const auto buttons = content();
    if (buttons.empty()) return;

    ScrolledHBoxLayout::Input input;
    input.widths = capped_widths(buttons);
    input.width = allocation.get_width();
    int unused = 0;
    forward_.get_preferred_width(input.forward_width, unused);
    back_.get_preferred_width(input.back_width, unused);
    // Without an anchor the row starts at button 0: nothing lies before it, so the run grows
    // towards the end.
    const auto [direction, anchor] = anchor_.value_or(std::make_pair(DIR_FORWARD, 0));
    input.direction = direction;
    input.anchor = anchor;
    // Only an unchanged width keeps the earlier choice; a resize decides anew.
    if (state_ && state_->width == input.width) input.kept_arrows = state_->arrows;
    const ScrolledHBoxLayout layout = ScrolledHBoxLayout::compute(input);
    state_ = State{input.width, layout.arrows, layout.first, layout.last};

    const int n = int(buttons.size());
    back_.set_child_visible(layout.arrows);
    forward_.set_child_visible(layout.arrows);
    if (layout.arrows) {
        back_.set_sensitive(layout.first != 0);
        forward_.set_sensitive(layout.last != n - 1);
    }

    const bool rtl = get_direction() == Gtk::TEXT_DIR_RTL;
    const int y = allocation.get_y();
    const int height = allocation.get_height();
    // `x` is the edge where the next widget goes. From right to left it starts at the right edge
    // and moves left: in a box from 0 to 200, a back arrow of 20 is placed at 180.
    int x = rtl ? allocation.get_x() + allocation.get_width() : allocation.get_x();
    auto place = [&](Gtk::Widget& widget, int width) {
        Gtk::Allocation child(rtl ? x - width : x, y, width, height);
        widget.size_allocate(child);
        x += rtl ? -width : width;
    };
    if (layout.arrows) place(back_, input.back_width);
    for (int i = layout.first; i <= layout.last; ++i) place(*buttons[i], layout.widths[i]);
    if (layout.arrows) place(forward_, input.forward_width);
    // Buttons outside the range still have the place the base class gave them, so they must not be
    // drawn there.
    for (int i = 0; i < n; ++i) buttons[i]->set_child_visible(i >= layout.first && i <= layout.last);
}

}  // namespace quenzo::gui
