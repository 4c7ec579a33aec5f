// The page editor widget: its own keys driven through synthesized key
// events, the typing signals, and the pointer side (link enter and leave,
// checkbox clicks).

#include <gtest/gtest.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string_view>
#include <thread>

#include "base/strings.h"
#include "buffer_setup.h"
#include "formats/registry.h"
#include "gui/pageview/textview.h"
#include "gui/watchdog.h"
#include "support/gui/layout.h"

namespace quenzo::gui {
namespace {

using It = const TextView::iterator&;
using Str = const std::string&;
using Modes = const std::vector<std::string>&;

ParseTree wiki(const std::string& text) { return get_parser("wiki")->parse(text); }

// Holds one shown window with the editor in it. Tests load a buffer, send keys or clicks through
// GTK's own event dispatch, and then read text, cursor or recorded signals. The helpers drain
// pending events after sending input, so checks see the settled state.
class TextViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        init_buffer_tests();
        // The toolkit counts presses within this real time as one double
        // click; tests click in quick succession.
        g_object_set(gtk_settings_get_default(), "gtk-double-click-time", 1, nullptr);
    }

    // Showing the window must come before any input: key and click address the view's text window,
    // which exists only once the widget is realized.
    void SetUp() override {
        window_.set_default_size(600, 400);
        window_.add(view_);
        window_.show_all();
        settle();
    }

    // Handles what is already pending and never blocks, so it does not wait for a timer or a frame
    // that is not yet due. Tests depending on layout or painting use the waiting helpers instead.
    static void settle() {
        while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
    }

    // Each call puts a new buffer into the view. The helpers below ask the view for its current
    // buffer and so follow the change, while a variable from an earlier load still refers to the
    // old one.
    Glib::RefPtr<TextBuffer> load(const std::string& text) {
        auto buffer = TextBuffer::create(nullptr, nullptr);
        buffer->set_parsetree(wiki(text));
        view_.set_buffer(buffer);
        return buffer;
    }
    std::string text() { return join(get_dumper("wiki")->dump(*view_.get_textbuffer()->get_parsetree()), ""); }
    int cursor() { return view_.get_textbuffer()->get_insert_iter().get_offset(); }
    void place(int offset) {
        auto buffer = view_.get_textbuffer();
        buffer->place_cursor(buffer->get_iter_at_offset(offset));
    }
    void select(int from, int to) {
        auto buffer = view_.get_textbuffer();
        buffer->select_range(buffer->get_iter_at_offset(from), buffer->get_iter_at_offset(to));
    }

    // Sends a key press through the widget's event handling, as the
    // toolkit does for a real key.
    bool key(guint keyval, guint state = 0) {
        GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
        // gdk_event_free drops a reference on the event's window, so the event needs one of its
        // own.
        event->key.window = GDK_WINDOW(g_object_ref(view_.get_window(Gtk::TEXT_WINDOW_TEXT)->gobj()));
        event->key.keyval = keyval;
        event->key.state = state;
        event->key.time = GDK_CURRENT_TIME;
        // A hand-made event carries no device, and GTK expects input events to have one, here the
        // seat's keyboard.
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
        GdkKeymapKey* keys = nullptr;
        int n = 0;
        // The first keymap entry that produces the keyval gives the hardware keycode. If the
        // layout has no such key, the keycode stays zero and the event is identified by its keyval
        // alone.
        if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys,
                                              &n) &&
            n > 0)
            event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        g_free(keys);
        // Keys without a character, such as Home, convert to 0 and get an empty string.
        gunichar c = gdk_keyval_to_unicode(keyval);
        std::string str = c ? Glib::ustring(1, c).raw() : std::string();
        // The string is freed together with the event, so it must be a separate GLib allocation.
        event->key.string = g_strdup(str.c_str());
        event->key.length = static_cast<gint>(str.size());
        bool handled = gtk_widget_event(GTK_WIDGET(view_.gobj()), event);
        gdk_event_free(event);
        // Work that the key press put off to the main loop is finished before the caller looks at
        // the result.
        settle();
        return handled;
    }

    // Buffer coordinates in the middle of the character at offset.
    std::pair<int, int> coords_of(int offset, bool left_half = true) {
        Gdk::Rectangle rect;
        view_.get_iter_location(view_.get_textbuffer()->get_iter_at_offset(offset), rect);
        // One pixel inside the left or the right edge, not the centre. The lower limit of 1 keeps
        // the right-hand choice valid for a character with little or no width.
        int x = rect.get_x() + (left_half ? 1 : std::max(1, rect.get_width() - 1));
        return {x, rect.get_y() + rect.get_height() / 2};
    }

    void click(int offset, bool left_half = true) {
        // Where the text was last laid out, not where it was before.
        EXPECT_TRUE(quenzo::testing::wait_for_layout(view_));
        // The layout has to be valid before this, as the position of the character is read from
        // it.
        auto [bx, by] = coords_of(offset, left_half);
        int wx = 0, wy = 0;
        // Events use window coordinates, which differ from buffer coordinates by the scroll
        // position.
        view_.buffer_to_window_coords(Gtk::TEXT_WINDOW_TEXT, bx, by, wx, wy);
        // Press and release share one position, so the pair is a click and not a drag that selects
        // text.
        for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
            GdkEvent* event = gdk_event_new(type);
            event->button.window = GDK_WINDOW(g_object_ref(view_.get_window(Gtk::TEXT_WINDOW_TEXT)->gobj()));
            event->button.button = 1;
            event->button.x = wx;
            event->button.y = wy;
            // Clicks far apart in time, so two never make a double click.
            event->button.time = click_time_ += 1000;
            gdk_event_set_device(event,
                                 gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
            gtk_widget_event(GTK_WIDGET(view_.gobj()), event);
            gdk_event_free(event);
        }
        settle();
    }

    // Declared before view_, so on destruction the view goes first and the window that contained
    // it afterwards.
    Gtk::Window window_;
    TextView view_;
    // Raised before use for every event, so the first press is at 2000 and its release at 3000.
    guint32 click_time_ = 1000;
};

// ---- construction and typing signals -----------------------------------------------------

TEST_F(TextViewTest, WidgetIsNamedForStyleSheets) {
    EXPECT_EQ(view_.get_name(), "quenzo-pageview");
    EXPECT_EQ(view_.get_wrap_mode(), Gtk::WRAP_WORD);
}

// The first space ends "foo" and reports it. The second follows a space, with no word before it,
// so nothing more is reported, though both spaces reach the text.
TEST_F(TextViewTest, SpaceAfterWordEmitsEndOfWordOnce) {
    load("foo\n");
    place(3);
    std::vector<std::pair<std::string, std::string>> words;
    view_.signal_end_of_word().connect([&](It, It, Str word, Str c, Modes) {
        words.emplace_back(word, c);
        return false;
    });
    EXPECT_TRUE(key(GDK_KEY_space));
    EXPECT_TRUE(key(GDK_KEY_space));
    EXPECT_EQ(words, (std::vector<std::pair<std::string, std::string>>{{"foo", " "}}));
    EXPECT_EQ(text(), "foo  \n");
}

// Both handlers write to one list, which fixes the order: word first, then line. The line's end is
// reported as 7, the place of the new break, and the cursor ends up behind it at 8.
TEST_F(TextViewTest, EnterEmitsEndOfWordThenEndOfLine) {
    load("one two\n");
    place(7);
    std::vector<std::string> calls;
    view_.signal_end_of_word().connect([&](It, It, Str word, Str c, Modes) {
        calls.push_back("word:" + word + (c == "\n" ? ":nl" : ":?"));
        return false;
    });
    view_.signal_end_of_line().connect([&](const TextView::iterator& end) {
        calls.push_back("line:" + std::to_string(end.get_offset()));
        return false;
    });
    EXPECT_TRUE(key(GDK_KEY_Return));
    EXPECT_EQ(calls, (std::vector<std::string>{"word:two:nl", "line:7"}));
    EXPECT_EQ(cursor(), 8);
}

// The asterisk and space become a bullet, and the space after "Foo:Bar" turns the word into a
// link. Enter then continues the list with an empty item.
TEST_F(TextViewTest, TypedWordsAndLinesAreFormatted) {
    // Unclaimed typing signals reach the auto-formatting rules.
    load("\n");
    place(0);
    for (guint keyval : {GDK_KEY_asterisk, GDK_KEY_space, GDK_KEY_F, GDK_KEY_o, GDK_KEY_o, GDK_KEY_colon, GDK_KEY_B,
                         GDK_KEY_a, GDK_KEY_r, GDK_KEY_space})
        key(keyval);
    EXPECT_EQ(text(), "* [[Foo:Bar]] \n");
    key(GDK_KEY_Return);
    EXPECT_EQ(text(), "* [[Foo:Bar]] \n* \n");
}

// Handlers run in the order they were connected, and the first to return true ends the emission,
// so the counter in the second stays 0.
TEST_F(TextViewTest, HandlerThatClaimsTheWordStopsTheEmission) {
    load("foo\n");
    place(3);
    int later = 0;
    view_.signal_end_of_word().connect([](It, It, Str, Str, Modes) {
        return true;
    });
    view_.signal_end_of_word().connect([&](It, It, Str, Str, Modes) {
        ++later;
        return false;
    });
    key(GDK_KEY_space);
    EXPECT_EQ(later, 0);
}

// The space replaces the selected "bar", which is not the same as finishing a word.
TEST_F(TextViewTest, TypingOverSelectionEmitsNothing) {
    load("foo bar\n");
    select(4, 7);
    int words = 0;
    view_.signal_end_of_word().connect([&](It, It, Str, Str, Modes) {
        ++words;
        return false;
    });
    key(GDK_KEY_space);
    EXPECT_EQ(words, 0);
}

// ---- typing keys ----------------------------------------------------------------------------

TEST_F(TextViewTest, SmartHomeCyclesBetweenBulletAndLineStart) {
    // The item text starts at 2, behind the bullet and its space. From 6, Home goes to 2, then to
    // 0, then back to 2.
    load("* item text\n");
    // The bullet is one character and a space.
    place(6);
    key(GDK_KEY_Home);
    EXPECT_EQ(cursor(), 2);
    key(GDK_KEY_Home);
    EXPECT_EQ(cursor(), 0);
    key(GDK_KEY_Home);
    EXPECT_EQ(cursor(), 2);
}

// With Shift the other end of the selection stays at 6, and only the cursor moves to the start of
// the item text.
TEST_F(TextViewTest, ShiftHomeSelectsToTheItemText) {
    load("* item text\n");
    place(6);
    key(GDK_KEY_Home, GDK_SHIFT_MASK);
    TextBuffer::iterator start, end;
    ASSERT_TRUE(view_.get_textbuffer()->get_selection_bounds(start, end));
    EXPECT_EQ(start.get_offset(), 2);
    EXPECT_EQ(end.get_offset(), 6);
}

// Straight after the bullet, BackSpace acts on structure and not on a character. An item at indent
// 0 loses its bullet as a whole; a nested one first moves out a level and keeps it.
TEST_F(TextViewTest, BackSpaceAfterBulletRemovesItOrUnindents) {
    load("* one\n");
    place(2);
    EXPECT_TRUE(key(GDK_KEY_BackSpace));
    EXPECT_EQ(text(), "one\n");

    auto buffer = load("* one\n\t* two\n");
    ASSERT_EQ(buffer->get_indent(1), 1);
    // Indentation takes no characters, so two past the line start is right behind the bullet at
    // any depth.
    place(buffer->get_iter_at_line(1).get_offset() + 2);
    EXPECT_TRUE(key(GDK_KEY_BackSpace));
    EXPECT_EQ(buffer->get_indent(1), 0);
    EXPECT_EQ(text(), "* one\n* two\n");
}

TEST_F(TextViewTest, BackSpaceOnPlainLineJoinsWithLineAbove) {
    load("one\ntwo\n");
    place(4);
    key(GDK_KEY_BackSpace);
    EXPECT_EQ(text(), "onetwo\n");
}

// Tab changes the indent only at the start of the item's text. Inside the plain word "abc" it goes
// in as a character.
TEST_F(TextViewTest, TabAtItemStartIndentsInMiddleTypesTab) {
    auto buffer = load("* one\n* two\n");
    place(buffer->get_iter_at_line(1).get_offset() + 2);
    EXPECT_TRUE(key(GDK_KEY_Tab));
    EXPECT_EQ(buffer->get_indent(1), 1);
    EXPECT_EQ(text(), "* one\n\t* two\n");

    load("abc\n");
    place(1);
    key(GDK_KEY_Tab);
    EXPECT_EQ(text(), "a\tbc\n");
}

TEST_F(TextViewTest, EnterInsideLinkDoesNotBreakTheLine) {
    auto buffer = load("see [[Foo]] here\n");
    std::vector<std::string> clicked;
    view_.signal_link_clicked().connect([&](const TextView::Link& link) {
        clicked.push_back(link.get("href").as_string());
    });
    // With this off, Enter inside the link is still consumed: it returns true, but neither breaks
    // the line nor follows the link. Alt with Enter follows it regardless.
    view_.preferences().follow_on_enter = false;
    place(5);
    EXPECT_TRUE(key(GDK_KEY_Return));
    EXPECT_EQ(text(), "see [[Foo]] here\n");
    EXPECT_TRUE(clicked.empty());
    EXPECT_TRUE(key(GDK_KEY_Return, GDK_MOD1_MASK));
    EXPECT_EQ(clicked, (std::vector<std::string>{"Foo"}));
    // The link covers 4 to 7. At its left edge the cursor counts as outside, so Enter breaks the
    // line in front of it.
    place(4);
    key(GDK_KEY_Return);
    EXPECT_EQ(text(), "see \n[[Foo]] here\n");
}

// ---- selection keys -------------------------------------------------------------------------

TEST_F(TextViewTest, PoundNumbersSelectedLines) {
    load("a\nb\nc\n");
    // Runs from the first line's start to the end of "c", without the last newline; that counts as
    // whole lines for the list keys.
    select(0, 5);
    EXPECT_TRUE(key(GDK_KEY_numbersign));
    EXPECT_EQ(text(), "1. a\n2. b\n3. c\n");
}

// Each key on the lines "a" and "b", selected whole, once and then again.
TEST_F(TextViewTest, ListAndQuoteKeysOnSelectedLines) {
    struct Case {
        guint keyval;
        std::string once, twice;
    };
    // The two keys differ when repeated: the asterisk switches the bullets off again, while the
    // greater-than sign adds another quote level.
    for (const Case& c : {Case{GDK_KEY_asterisk, "* a\n* b\n", "a\nb\n"},
                          Case{GDK_KEY_greater, "> a\n> b\n", ">> a\n>> b\n"}}) {
        SCOPED_TRACE(c.once);
        auto buffer = load("a\nb\n");
        select(0, 3);
        EXPECT_TRUE(key(c.keyval));
        EXPECT_EQ(text(), c.once);
        // The first key may have changed the length of the text, so the end is measured anew. One
        // less than the end leaves out the final newline.
        select(0, buffer->end().get_offset() - 1);
        EXPECT_TRUE(key(c.keyval));
        EXPECT_EQ(text(), c.twice);
    }
}

// Only "b" is selected, which is part of a line, so the character replaces it as ordinary typing
// does.
TEST_F(TextViewTest, GreaterThanWithoutLineSelectionTypesIt) {
    load("abc\n");
    select(1, 2);
    key(GDK_KEY_greater);
    EXPECT_EQ(text(), "a>c\n");
}

// The selection is made once, so Shift+Tab depends on Tab leaving it in place. GDK reports that
// combination as its own keyval, ISO_Left_Tab, with the Shift state set.
TEST_F(TextViewTest, TabAndShiftTabOnLineSelection) {
    auto buffer = load("a\nb\n");
    select(0, 3);
    EXPECT_TRUE(key(GDK_KEY_Tab));
    EXPECT_EQ(buffer->get_indent(0), 1);
    EXPECT_EQ(buffer->get_indent(1), 1);
    EXPECT_TRUE(key(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK));
    EXPECT_EQ(buffer->get_indent(0), 0);
    EXPECT_EQ(buffer->get_indent(1), 0);
    EXPECT_EQ(text(), "a\nb\n");
}

// ---- read-only view -------------------------------------------------------------------------

TEST_F(TextViewTest, ReadOnlySpaceInsertsNothing) {
    load("foo\n");
    view_.set_editable(false);
    place(1);
    EXPECT_TRUE(key(GDK_KEY_space));
    EXPECT_EQ(text(), "foo\n");
}

// ---- embedded objects ------------------------------------------------------------------------

TEST_F(TextViewTest, ObjectWidgetsGetTheTextWidth) {
    // The dashes load as one embedded object that takes a single character at offset 6, after
    // "above" and its newline, so one step to the right ends at 7.
    load("above\n--------------------\nbelow\n");
    ASSERT_EQ(view_.get_inserted_object_widgets().size(), 1u);
    int width = view_.get_window(Gtk::TEXT_WINDOW_TEXT)->get_width();
    EXPECT_EQ(view_.object_wrap_width(), width - 10 - 5 - 5);
    // A horizontal line has no cursor of its own: Right steps over it.
    place(6);
    key(GDK_KEY_Right);
    EXPECT_EQ(cursor(), 7);
}

// ---- tooltips --------------------------------------------------------------------------------

TEST(PictureTooltipTest, PageTextIsEscaped) {
    PixbufData image{"img", Attributes{{"src", "./a<b>&c.png"}, {"href", "x&y"}, {"id", "<i>"}}};
    EXPECT_EQ(picture_tooltip_markup(image),
              std::optional<std::string>("./a&lt;b&gt;&amp;c.png\n\n<b>Link:</b> x&amp;y\n<b>Id:</b> &lt;i&gt;"));
    PixbufData plain{"img", Attributes{{"src", "./p.png"}}};
    EXPECT_EQ(picture_tooltip_markup(plain), std::optional<std::string>("./p.png"));
    PixbufData anchor{"anchor", Attributes{{"name", "a&b"}}};
    EXPECT_EQ(picture_tooltip_markup(anchor), std::optional<std::string>("#a&amp;b"));
    PixbufData icon{"icon", Attributes{{"stock", "quenzo-checked-box"}}};
    EXPECT_EQ(picture_tooltip_markup(icon), std::nullopt);
}

// ---- pointer ----------------------------------------------------------------------------------

TEST_F(TextViewTest, AdjacentLinksGiveLeaveThenEnter) {
    auto buffer = TextBuffer::create(nullptr, nullptr);
    view_.set_buffer(buffer);
    buffer->insert_link(buffer->end(), "Alpha", std::string("A"));
    buffer->insert_link(buffer->end(), "Beta", std::string("B"));
    buffer->insert(buffer->end(), " text\n");
    // Character positions are read next, so the inserted text must have gone through layout.
    settle();
    std::vector<std::string> events;
    view_.signal_link_enter().connect(
        [&](const TextView::Link& link) { events.push_back("enter:" + link.get("href").as_string()); });
    view_.signal_link_leave().connect(
        [&](const TextView::Link& link) { events.push_back("leave:" + link.get("href").as_string()); });
    // "Alpha" covers 0 to 5 and "Beta" 5 to 9. Offset 1 enters A, 2 stays in the same link and
    // reports nothing, 6 leaves A before entering B, and 11 is in the plain text and leaves B.
    view_.update_cursor(coords_of(1));
    view_.update_cursor(coords_of(2));
    view_.update_cursor(coords_of(6));
    view_.update_cursor(coords_of(11));
    EXPECT_EQ(events, (std::vector<std::string>{"enter:A", "leave:A", "enter:B", "leave:B"}));
}

TEST_F(TextViewTest, ClickFollowsLinksAlsoReadOnlyButNotEndingASelection) {
    load("see [[Foo]] here\n");
    std::vector<std::string> clicked;
    view_.signal_link_clicked().connect(
        [&](const TextView::Link& link) { clicked.push_back(link.get("href").as_string()); });
    // The link covers 4 to 7, so 6, 4 and 5 all hit it, the last after the view was made
    // read-only.
    click(6);
    EXPECT_FALSE(view_.get_textbuffer()->get_has_selection());
    click(4);
    view_.set_editable(false);
    click(5);
    EXPECT_EQ(clicked, (std::vector<std::string>{"Foo", "Foo", "Foo"}));
    click(8);  // "here" is no link
    EXPECT_EQ(clicked.size(), 3u);
}

TEST_F(TextViewTest, ClickNearCheckboxToggles) {
    auto buffer = load("[ ] task\n");
    ASSERT_EQ(buffer->get_bullet(0), std::optional<std::string>("unchecked-box"));
    click(1);  // left half of the space after the box: line offset 1
    EXPECT_EQ(buffer->get_bullet(0), std::optional<std::string>("checked-box"));

    // A new buffer starts unchecked again. Offset 2 is the first letter of "task", too far from
    // the box to toggle it.
    buffer = load("[ ] task\n");
    click(2);
    EXPECT_EQ(buffer->get_bullet(0), std::optional<std::string>("unchecked-box"));

    buffer = load("[ ] task\n");
    // Unlike links, checkboxes do not react in a read-only view, since toggling changes the page.
    view_.set_editable(false);
    click(1);
    EXPECT_EQ(buffer->get_bullet(0), std::optional<std::string>("unchecked-box"));
}

// A shown view that changes buffers several times before the main loop
// turns, each buffer new (the old ones freed at once) or kept alive, must
// show the last one with its cursor placed.
TEST_F(TextViewTest, SwitchesBuffersBeforeTheMainLoopTurns) {
    for (bool keep_buffers : {false, true}) {
        SCOPED_TRACE(keep_buffers ? "buffers kept" : "buffers freed");
        testing::HangWatchdog watchdog("buffers switched before a main-loop turn");
        std::vector<Glib::RefPtr<TextBuffer>> kept;
        for (const char* text : {"Home page\n", "Page A\n", "Home page\n", "Page A\n"}) {
            auto buffer = load_wiki(text);
            // Holding a reference keeps the replaced buffer alive. Without it, the view and the
            // loop variable are the only holders here, so the buffer can go as soon as both move
            // on.
            if (keep_buffers) kept.push_back(buffer);
            view_.set_buffer(buffer);
            buffer->place_cursor(buffer->begin());
            // No events are handled between passes, so a scroll requested for one buffer may still
            // be outstanding when the next one takes its place.
            view_.scroll_to(buffer->get_insert(), 0.2);
        }
        // Text and cursor must be right already, before the main loop runs. The settle call then
        // lets leftover work from the replaced buffers run against the last one.
        EXPECT_EQ(wiki_text(*view_.get_textbuffer()->get_parsetree()), "Page A\n");
        EXPECT_EQ(cursor(), 0);
        settle();
    }
}

// A page with hundreds of objects gets the widgets of those near the
// visible part first, and the others as they scroll near; a page with few
// gets all at once.
TEST(TextViewObjects, WidgetsOfManyObjectsComeAsTheyScrollNear) {
    init_buffer_tests();
    Gtk::Window window;
    Gtk::ScrolledWindow scrolled;
    TextView view;
    window.set_default_size(400, 300);
    scrolled.add(view);
    window.add(scrolled);
    window.show_all();

    const std::string line(20, '-');
    std::string text;
    // Each paragraph is followed by a dashed line that loads as one object, so the page has
    // exactly 300.
    for (int i = 0; i < 300; ++i) text += "Paragraph " + std::to_string(i) + "\n" + line + "\n";
    auto buffer = TextBuffer::create(nullptr, nullptr);
    buffer->set_parsetree(wiki(text));
    view.set_buffer(buffer);
    // What the user sees once the page is laid out and drawn.
    ASSERT_TRUE(quenzo::testing::wait_for_layout(view));
    ASSERT_TRUE(quenzo::testing::wait_for_frames(window, 3));
    // Some widgets must exist for what is in view, but far fewer than 300; otherwise the page
    // would have been filled at once.
    const std::size_t first = view.get_inserted_object_widgets().size();
    EXPECT_GT(first, 0u);
    EXPECT_LT(first, 100u);

    auto end = buffer->end();
    view.scroll_to(end);
    auto anchors = buffer->list_objectanchors();
    // Stops the test on a wrong count, before back() is used on the list.
    ASSERT_EQ(anchors.size(), 300u);
    // The widgets are made while the main loop runs, so the test waits until the last object has
    // one and the total has grown, in place of checking right after the scroll.
    EXPECT_TRUE(quenzo::testing::run_main_loop_until([&] {
        return !anchors.back().second->get_widgets().empty() && view.get_inserted_object_widgets().size() > first;
    })) << "the last objects got no widgets once scrolled near";
    EXPECT_GT(view.get_inserted_object_widgets().size(), first);

    auto few = TextBuffer::create(nullptr, nullptr);
    few->set_parsetree(wiki("a\n" + line + "\nb\n" + line + "\n"));
    view.set_buffer(few);
    // Read without running the main loop, so a small page must get its widgets within set_buffer.
    // It also shows that the widgets of the former page are no longer listed.
    EXPECT_EQ(view.get_inserted_object_widgets().size(), 2u);
}

// Counts the toolkit's warnings and criticals while alive. The log writer
// of a process is set once; it counts only while a counter is alive and
// passes every message on as the default writer would.
class ToolkitWarnings {
public:
    ToolkitWarnings() {
        static std::once_flag installed;
        // GLib accepts a log writer just once in a process, so later counters reuse the installed
        // one. The writer captures nothing and refers to static data, since it outlives the object
        // that installed it.
        std::call_once(installed, [] {
            g_log_set_writer_func(
                [](GLogLevelFlags level, const GLogField* fields, gsize n_fields, gpointer) {
                    // Only messages whose log domain starts with "Gtk" count. A negative field
                    // length is GLib's mark for a null-terminated string, which is checked before
                    // the value is read as one.
                    if (level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL))
                        for (gsize i = 0; i < n_fields; ++i)
                            if (std::string_view(fields[i].key) == "GLIB_DOMAIN" && fields[i].length < 0 &&
                                std::string_view(static_cast<const char*>(fields[i].value)).starts_with("Gtk"))
                                ++counted;
                    return g_log_writer_default(level, fields, n_fields, nullptr);
                },
                nullptr, nullptr);
        });
        // The count is shared, so creating a counter starts it over, and two alive together would
        // not count separately.
        counted = 0;
    }
    int count() const { return counted; }

private:
    // Atomic because GLib may call the writer from whichever thread logs a message.
    static inline std::atomic<int> counted = 0;
};

// Object widgets of a page with many objects, made as the page scrolls
// (smoothly, a frame at a time) or as the text changes, keep their size on
// every scroll step: neither the size they have before the view first
// places them, nor one that shrinks step by step. A framed widget that
// small makes the toolkit complain about negative sizes on every frame.
TEST(TextViewObjects, ObjectWidgetsKeepTheirSizeWhileThePageScrolls) {
    init_buffer_tests();
    // The frames the window draws: each is a step of a smooth scroll.
    auto run_frames = [](Gtk::Window& window, int frames) {
        EXPECT_TRUE(quenzo::testing::wait_for_frames(window, frames)) << "the window paints";
    };
    // Without animations a scroll would jump to its goal in one go, and the sizes between steps
    // would go untested.
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", TRUE, nullptr);
    Gtk::Window window;
    Gtk::ScrolledWindow scrolled;
    TextView view;
    window.set_default_size(500, 400);
    scrolled.add(view);
    window.add(scrolled);
    window.show_all();
    // The empty view is painted first, so the page arrives in a window that already has its size.
    run_frames(window, 6);

    // Tables without a table type show as framed text widgets.
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "Paragraph " + std::to_string(i) + " with some words\n\n|a|b|\n|-|-|\n|" + std::to_string(i) +
                "|x|\n\n";
    // Created before the buffer is shown, so complaints from the first placing of the widgets are
    // counted as well.
    ToolkitWarnings warnings;
    auto buffer = load_wiki(text);
    view.set_buffer(buffer);
    run_frames(window, 12);
    // Jumps down, further down, back near the top and then near the end, so the view passes both
    // fresh objects and ones it has already placed.
    for (double fraction : {0.3, 0.6, 0.1, 0.9}) {
        auto iter = buffer->get_iter_at_line(static_cast<int>(buffer->get_line_count() * fraction));
        buffer->place_cursor(iter);
        view.scroll_to(iter, 0.1);
        run_frames(window, 24);
        // Typing changes the text while widgets are still being made around it, the second way
        // they can come about besides scrolling.
        buffer->insert_at_cursor("typed ");
        view.scroll_to(buffer->get_insert(), 0);
        run_frames(window, 6);
    }
    // Shows that the jumps really made many widgets; without that, zero warnings would prove
    // little.
    EXPECT_GT(view.get_inserted_object_widgets().size(), 64u);
    EXPECT_EQ(warnings.count(), 0);

    // Scroll steps move a shown object widget and leave its size alone.
    InsertedObjectWidget* shown = nullptr;
    // Keeps the last match: a widget that is mapped and more than 20 pixels high, so its size is a
    // real one and not that of a widget still waiting to be placed.
    for (auto* widget : view.get_inserted_object_widgets())
        if (widget->get_is_drawable() && widget->get_allocated_height() > 20) shown = widget;
    ASSERT_TRUE(shown);
    const int width = shown->get_allocated_width(), height = shown->get_allocated_height();
    auto adjustment = view.get_vadjustment();
    // Five steps of 3 pixels move the page 15 pixels upwards, for which there is room after the
    // last jump went near the end. Sizes are compared straight after each step, with no frame in
    // between that could restore them.
    for (int step = 0; step < 5; ++step) {
        adjustment->set_value(adjustment->get_value() - 3);
        EXPECT_EQ(shown->get_allocated_width(), width);
        EXPECT_EQ(shown->get_allocated_height(), height);
    }
}

}  // namespace
}  // namespace quenzo::gui
