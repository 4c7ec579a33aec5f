// The scrolling row of buttons: which buttons show at which width, the
// arrows, scrolling by click and by holding, text direction.

#include <gtest/gtest.h>
#include <gtkmm/drawingarea.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "gui/scrolledhbox.h"
#include "notebook/main_loop.h"

namespace quenzo::gui {
namespace {

// Handles only what is ready now and never waits, so a timer that is not yet due does not fire
// here.
void run_pending_events() {
    while (g_main_context_iteration(nullptr, FALSE)) {}
}

TEST(ScrolledHBoxLayout, PicksTheWindowAroundTheAnchor) {
    using Input = ScrolledHBoxLayout::Input;
    struct Case {
        const char* what;
        // In order: the buttons' widths, the width to fill, the widths of the two arrows, the
        // direction, the anchor's index and whether arrows were already decided on. Empty braces
        // leave that decision to compute(); true or false keeps an earlier one.
        Input input;
        bool arrows;
        // Both ends are included. With DIR_FORWARD the window is filled from the anchor towards
        // the buttons before it, with DIR_BACKWARD towards those after it, and the other side is
        // used only when that one runs out.
        int first, last;
        // Width 400 less two arrows of 20 leaves 360: the anchor takes 120 and its neighbour is
        // cut from 250 to 240. Width 271 leaves 231, of which two buttons take 200; the remaining
        // 31 is too little to show a third, so it is shared out as 15 and 16. A rest of 59 or 60
        // does show a cut neighbour. When arrows are kept although all buttons fit, the spare room
        // is not shared out.
        std::vector<int> widths;
    } cases[] = {
        {"all fit", {{100, 250, 120}, 470, 20, 20, DIR_FORWARD, 2, {}}, false, 0, 2, {100, 250, 120}},
        {"anchor last, neighbour partly", {{100, 250, 120}, 400, 20, 20, DIR_FORWARD, 2, {}}, true, 1, 2,
         {100, 240, 120}},
        {"backward: anchor first, then successors", {{100, 250, 120}, 400, 20, 20, DIR_BACKWARD, 0, {}}, true,
         0, 1, {105, 255, 120}},
        {"primary side runs out, other side fills", {{100, 100, 100, 100}, 300, 20, 20, DIR_FORWARD, 0, {}},
         true, 0, 2, {100, 100, 60, 100}},
        {"leftover of 30 spread over the window", {{100, 100, 100}, 270, 20, 20, DIR_FORWARD, 2, {}}, true, 1,
         2, {100, 115, 115}},
        {"odd leftover: the remainder goes to the last", {{100, 100, 100}, 271, 20, 20, DIR_FORWARD, 2, {}},
         true, 1, 2, {100, 115, 116}},
        {"neighbour partly, anchor second", {{100, 100}, 199, 20, 20, DIR_FORWARD, 1, {}}, true, 0, 1, {59, 100}},
        {"anchor past the end counts as last", {{100, 100, 100}, 250, 20, 20, DIR_FORWARD, 9, {}}, true, 1, 2,
         {100, 105, 105}},
        {"same width without arrows: first button gives way",
         {{110, 100, 100}, 300, 20, 20, DIR_FORWARD, 0, false}, false, 0, 2, {100, 100, 100}},
        {"same width, backward anchor: last button gives way",
         {{100, 100, 110}, 300, 20, 20, DIR_BACKWARD, 0, false}, false, 0, 2, {100, 100, 100}},
        {"kept arrows stay although all fit", {{100, 100}, 300, 20, 20, DIR_FORWARD, 1, true}, true, 0, 1,
         {100, 100}},
    };
    for (const Case& c : cases) {
        // A pure calculation on numbers, so no widget or display size plays a part in these cases.
        const ScrolledHBoxLayout layout = ScrolledHBoxLayout::compute(c.input);
        EXPECT_EQ(layout.arrows, c.arrows) << c.what;
        EXPECT_EQ(layout.first, c.first) << c.what;
        EXPECT_EQ(layout.last, c.last) << c.what;
        // Only the shown buttons' widths matter.
        for (int i = c.first; i <= c.last; ++i) EXPECT_EQ(layout.widths[i], c.widths[i]) << c.what << " button " << i;
    }
}

// A row of fixed-width children, allocated by hand: without a toplevel
// nothing else allocates it in between.
class ScrolledHBoxTest : public ::testing::Test {
protected:
    void add_children(const std::vector<int>& widths) {
        for (int width : widths) {
            auto child = std::make_unique<Gtk::DrawingArea>();
            child->set_size_request(width, 20);
            child->show();
            // The box only refers to the child; the test's own list keeps it alive.
            box.add(*child);
            children.push_back(std::move(child));
        }
        box.show();
    }
    // Arrow widths are measured, not written down, because they depend on the theme. The tests
    // build their total widths from them.
    int arrow_width(ScrollButton& arrow) {
        int minimum = 0, natural = 0;
        arrow.get_preferred_width(minimum, natural);
        return minimum;
    }
    void allocate(int width) {
        // GTK expects a widget to be measured before it is given a size and warns otherwise. The
        // measured values themselves are not needed.
        int minimum = 0, natural = 0;
        box.get_preferred_width(minimum, natural);
        box.get_preferred_height(minimum, natural);
        Gtk::Allocation allocation(0, 0, width, 30);
        box.size_allocate(allocation);
    }
    Gtk::Allocation at(int i) { return children[i]->get_allocation(); }
    std::vector<bool> child_visible() {
        std::vector<bool> visible;
        // This is the flag a container sets on its children, apart from show() and hide(). A
        // button scrolled out of the window is still shown in its own right but has this flag off.
        for (auto& child : children) visible.push_back(child->get_child_visible());
        return visible;
    }

    ScrolledHBox box;
    // Declared after the box, so the children are destroyed first, while their container still
    // exists.
    std::vector<std::unique_ptr<Gtk::DrawingArea>> children;
};

TEST_F(ScrolledHBoxTest, PreferredWidthCapsButtonsAndAllowsScrolling) {
    int minimum = 0, natural = 0;
    box.get_preferred_width(minimum, natural);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(natural, 0);

    add_children({100, 300, 120});
    const int arrows = arrow_width(box.forward_button()) + arrow_width(box.back_button());
    box.get_preferred_width(minimum, natural);
    // 100 + 250 + 120, with the child of 300 counted at the cap of 250.
    EXPECT_EQ(natural, 470);
    // The least width has room for both arrows and the widest button, but never asks for more than
    // the natural width.
    EXPECT_EQ(minimum, std::min(470, arrows + 250));
    // The wide child was capped when added.
    int request_width = 0, request_height = 0;
    children[1]->get_size_request(request_width, request_height);
    EXPECT_EQ(request_width, 250);
    EXPECT_EQ(children[1]->get_name(), "quenzo-pathbar-path-button");
    EXPECT_EQ(box.forward_button().get_name(), "quenzo-pathbar-scroll-button");

    box.get_preferred_height(minimum, natural);
    EXPECT_GE(minimum, 20);
    EXPECT_EQ(minimum, natural);

    ScrolledHBox bordered;
    bordered.set_border_width(2);
    bordered.show();
    bordered.get_preferred_width(minimum, natural);
    // An empty box is nothing but its border, 2 on each side. The child of 30 below then makes it
    // 34.
    EXPECT_EQ(natural, 4);
    Gtk::DrawingArea child;
    child.set_size_request(30, 20);
    child.show();
    bordered.add(child);
    bordered.get_preferred_width(minimum, natural);
    EXPECT_EQ(natural, 34);
    bordered.remove(child);
}

TEST_F(ScrolledHBoxTest, ArrowsComeOnlyWhenTheButtonsDoNotFit) {
    add_children({100, 250, 120});
    // Exactly the sum of the three buttons, the smallest width that needs no arrows.
    allocate(470);
    EXPECT_FALSE(box.forward_button().get_child_visible());
    EXPECT_FALSE(box.back_button().get_child_visible());
    EXPECT_EQ(child_visible(), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(at(0).get_x(), 0);
    EXPECT_EQ(at(1).get_x(), 100);
    EXPECT_EQ(at(2).get_x(), 350);

    // A new width decides afresh; the default anchor is the first button.
    allocate(400);
    EXPECT_TRUE(box.forward_button().get_child_visible());
    EXPECT_TRUE(box.back_button().get_child_visible());
    EXPECT_EQ(box.shown_range(), std::make_optional(std::make_pair(0, 1)));
    EXPECT_EQ(child_visible(), (std::vector<bool>{true, true, false}));
    // The first button is in the window, so there is nothing to scroll back to. The arrow keeps
    // its place and is only made insensitive.
    EXPECT_FALSE(box.back_button().get_sensitive());
    EXPECT_TRUE(box.forward_button().get_sensitive());
    // From left to right: back arrow, shown buttons, forward arrow, with no gaps. The positions
    // are added up from the real widths because a shown button may be stretched or cut.
    const int back = arrow_width(box.back_button());
    EXPECT_EQ(box.back_button().get_allocation().get_x(), 0);
    EXPECT_EQ(at(0).get_x(), back);
    EXPECT_EQ(at(1).get_x(), back + at(0).get_width());
    EXPECT_EQ(box.forward_button().get_allocation().get_x(), back + at(0).get_width() + at(1).get_width());

    // Anchor on the last: forward scrolling shows it last.
    box.scroll_to_child(*children[2]);
    // Scrolling only moves the anchor. The window is worked out again when the box gets its size,
    // which has to be done by hand here.
    allocate(400);
    EXPECT_EQ(box.shown_range(), std::make_optional(std::make_pair(1, 2)));
    EXPECT_TRUE(box.back_button().get_sensitive());
    EXPECT_FALSE(box.forward_button().get_sensitive());
    EXPECT_EQ(at(1).get_width(), 400 - 120 - back - arrow_width(box.forward_button()));

    // Adding a button forgets the decision: at a width where all fit, no
    // arrows.
    add_children({10});
    // 100 + 250 + 120 + 10, again an exact fit.
    allocate(480);
    EXPECT_FALSE(box.forward_button().get_child_visible());
}

TEST_F(ScrolledHBoxTest, ScrollingMovesTheWindowUntilAnEnd) {
    add_children({100, 100, 100, 100, 100});
    const int arrows = arrow_width(box.forward_button()) + arrow_width(box.back_button());
    // Room for the arrows and exactly two buttons, so no button is cut or stretched and the ranges
    // below are plain pairs.
    const int width = arrows + 200;
    allocate(width);
    EXPECT_EQ(box.shown_range(), std::make_optional(std::make_pair(0, 1)));
    // False means nothing is left in that direction; the window stays as it was.
    EXPECT_FALSE(box.scroll(DIR_BACKWARD));
    EXPECT_TRUE(box.scroll(DIR_FORWARD));
    allocate(width);
    EXPECT_EQ(box.shown_range(), std::make_optional(std::make_pair(1, 2)));
    // Five steps are more than there are. The move stops at the last button and still counts as a
    // scroll.
    EXPECT_TRUE(box.scroll(DIR_FORWARD, 5));
    allocate(width);
    EXPECT_EQ(box.shown_range(), std::make_optional(std::make_pair(3, 4)));
    EXPECT_FALSE(box.scroll(DIR_FORWARD)) << "the last button is shown";
    // Backward puts the button before the window first, so the range moves from 3 and 4 to 2 and
    // 3.
    EXPECT_TRUE(box.scroll(DIR_BACKWARD));
    allocate(width);
    EXPECT_EQ(box.shown_range(), std::make_optional(std::make_pair(2, 3)));
    // A child inside the window leaves it as it is.
    box.scroll_to_child(*children[3]);
    allocate(width);
    EXPECT_EQ(box.shown_range(), std::make_optional(std::make_pair(2, 3)));
    // Zero is neither direction. Packing is refused too, so buttons come in through add(), where
    // their width is capped.
    EXPECT_THROW(box.scroll(0), std::invalid_argument);
    EXPECT_THROW(box.pack_start(*children[0]), std::logic_error);
    EXPECT_THROW(box.pack_end(*children[0]), std::logic_error);

    // Holding an arrow scrolls step by step until the end, then stops.
    allocate(width);
    box.start_scrolling(DIR_BACKWARD, true);
    EXPECT_TRUE(quenzo::testing::run_main_loop_until([&] {
        // Each turn allocates again, as each scroll step shows its effect only at the next
        // allocation.
        allocate(width);
        return box.shown_range()->first == 0;
    }));
    EXPECT_EQ(box.shown_range(), std::make_optional(std::make_pair(0, 1)));
    // Reaching the first button does not yet end the scrolling, so this waits for it to stop
    // separately.
    EXPECT_TRUE(quenzo::testing::run_main_loop_until([&] { return !box.scrolling(); })) << "stops at the end";
    box.start_scrolling(DIR_FORWARD, true);
    EXPECT_TRUE(box.scrolling());
    box.stop_scrolling();
    // Released before the first step: no step is left to come.
    EXPECT_FALSE(box.scrolling());
    // Gives a step left behind on the main loop the chance to run, so that it would show in the
    // range.
    run_pending_events();
    allocate(width);
    EXPECT_EQ(box.shown_range(), std::make_optional(std::make_pair(0, 1))) << "released before the first step";
}

TEST_F(ScrolledHBoxTest, RightToLeftRunsFromTheRightEdge) {
    box.set_direction(Gtk::TEXT_DIR_RTL);
    add_children({100, 100, 100});
    allocate(300);
    // The order is mirrored: the first button ends at the right edge, 300 - 100 = 200, and the
    // last one starts at 0.
    EXPECT_EQ(at(0).get_x(), 200);
    EXPECT_EQ(at(2).get_x(), 0);

    const int back = arrow_width(box.back_button());
    const int width = back + arrow_width(box.forward_button()) + 200;
    allocate(width);
    // With arrows, back still stands before the first button, which now means at the far right,
    // and the buttons run leftwards from it.
    EXPECT_EQ(box.back_button().get_allocation().get_x(), width - back);
    EXPECT_EQ(at(0).get_x(), width - back - 100);
    EXPECT_EQ(at(1).get_x(), width - back - 200);
}

}  // namespace
}  // namespace quenzo::gui
