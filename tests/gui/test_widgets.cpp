/*
 * Exercises the small GTK widget helpers directly: text goes in and the resulting markup, widget
 * tree, selection or child properties are read back. The tree view tests share a fixture that puts
 * a two-level store into a view inside a shown window, then send it hand-made key and button
 * events instead of running a main loop. Those events carry the view's bin window, so the view
 * must be realized first, which showing the window takes care of. Helpers that hand out a raw
 * pointer to a top widget leave its deletion to the test.
 */
#include <gtest/gtest.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/label.h>
#include <gtkmm/liststore.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/separatormenuitem.h>
#include <gtkmm/treestore.h>
#include <gtkmm/window.h>

#include <stdexcept>

#include "gui/widgets.h"

namespace quenzo::gui {
namespace {

// Each special character is escaped once. In "a<b&c" the ampersand has to be handled before the
// angle bracket, or in the same pass; otherwise the "&" of a fresh "&lt;" would be escaped again
// and the label would show "a&lt;b&c".
TEST(EncodeMarkupText, PageNamesShowAsWritten) {
    struct Case {
        const char* text;
        const char* markup;
    } cases[] = {
        {"Plain", "Plain"},
        {"Tom & Jerry", "Tom &amp; Jerry"},
        {"a<b>c", "a&lt;b&gt;c"},
        {"a<b&c", "a&lt;b&amp;c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode_markup_text(c.text), c.markup) << c.text;
        // The label runs the result through Pango's markup parser, so the text must survive a real
        // round trip and not only match the expected string.
        Gtk::Label label;
        label.set_markup(encode_markup_text(c.text));
        EXPECT_EQ(label.get_text(), c.text);
    }
}

// The order decides the result. With escapes decoded first, "a&lt;b&gt;c" would become "a<b>c" and
// the tag removal would then swallow the "<b>". One level means that "&amp;lt;" ends as "&lt;" and
// is not decoded again to "<".
TEST(DecodeMarkupText, TagsGoFirstThenOneLevelOfEscapes) {
    struct Case {
        const char* markup;
        const char* text;
    } cases[] = {
        {"<b>x</b> &amp;lt;", "x &lt;"},
        {"a&lt;b&gt;c &amp; d", "a<b>c & d"},
        {"no tags", "no tags"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_markup_text(c.markup), c.text) << c.markup;
}

TEST(ScrolledWindow, AsksForRoomOnlyWhereItScrolls) {
    Gtk::TreeView view;
    // With horizontal scrolling off the width request stays at -1, GTK's value for "not set", and
    // only the height gets a minimum.
    auto* window = ScrolledWindow(view, Gtk::POLICY_NEVER);
    int width = 0, height = 0;
    window->get_size_request(width, height);
    EXPECT_EQ(width, -1);
    EXPECT_EQ(height, 24);
    EXPECT_EQ(window->get_child(), &view);  // scrollable: no viewport
    EXPECT_EQ(window->get_shadow_type(), Gtk::SHADOW_IN);

    // A label cannot scroll by itself, so GTK puts a viewport between it and the scrolled window.
    // That is why the window is the label's grandparent here, while the tree view above is a
    // direct child.
    auto* label = Gtk::make_managed<Gtk::Label>("x");
    auto* other = ScrolledWindow(*label);
    EXPECT_NE(other->get_child(), label);  // through a viewport
    EXPECT_EQ(label->get_parent()->get_parent(), other);
    // The view lives on the stack and is still alive here, so deleting its container merely
    // unparents it. The managed label goes away with its own container.
    delete window;
    delete other;
}

TEST(ScrolledTextView, ReadOnlyWithTheText) {
    for (bool monospace : {false, true}) {
        auto [window, view] = ScrolledTextView("log line", monospace);
        EXPECT_FALSE(view->get_editable());
        EXPECT_EQ(view->get_buffer()->get_text(), "log line");
        EXPECT_EQ(view->get_wrap_mode(), monospace ? Gtk::WRAP_NONE : Gtk::WRAP_WORD);
        EXPECT_EQ(view->get_monospace(), monospace);
        EXPECT_EQ(view->get_left_margin(), 5);
        delete window;
    }
    auto [window, view] = ScrolledSourceView("int x;", "cpp");
    EXPECT_EQ(view->get_buffer()->get_text(), "int x;");
    EXPECT_TRUE(view->get_monospace());
    // Looking the type up by name works with or without GtkSourceView: an unregistered name gives
    // type 0, which no widget type derives from, so the left side is false exactly when the plain
    // text view was used.
    EXPECT_EQ(g_type_is_a(G_OBJECT_TYPE(view->gobj()), g_type_from_name("GtkSourceView")), have_source_view());
    delete window;
}

TEST(PopupSeparator, OnlyBetweenItems) {
    Gtk::Menu menu;
    populate_popup_add_separator(menu);
    EXPECT_TRUE(menu.get_children().empty());
    menu.append(*Gtk::make_managed<Gtk::MenuItem>("Item"));
    populate_popup_add_separator(menu);
    // The second call finds a separator at the end and adds nothing, so two calls in a row still
    // leave one item and one separator.
    populate_popup_add_separator(menu);
    ASSERT_EQ(menu.get_children().size(), 2u);
    EXPECT_NE(dynamic_cast<Gtk::SeparatorMenuItem*>(menu.get_children().back()), nullptr);
    // With the flag set the separator goes to the front, even though the menu already ends in one:
    // the order becomes separator, item, separator.
    populate_popup_add_separator(menu, true);
    EXPECT_EQ(menu.get_children().size(), 3u);
    EXPECT_NE(dynamic_cast<Gtk::SeparatorMenuItem*>(menu.get_children().front()), nullptr);
}

TEST(ComboboxSetActiveText, SelectsOrRefuses) {
    Gtk::ComboBoxText combo;
    combo.append("one");
    combo.append("two");
    gtk_combobox_set_active_text(combo, "two");
    EXPECT_EQ(combo.get_active_row_number(), 1);
    // Caught by hand instead of with EXPECT_THROW because the message matters too: it has to be
    // the refused text itself.
    try {
        gtk_combobox_set_active_text(combo, "three");
        FAIL() << "an unlisted text was taken";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "three");
    }
}

struct Columns : Gtk::TreeModelColumnRecord {
    Gtk::TreeModelColumn<Glib::ustring> name;
    Columns() { add(name); }
};

// A tree of two parents with a child each, shown in a BrowserTreeView.
struct TreeFixture {
    // Must stay declared before the store, whose initializer creates it from these columns;
    // members are initialized in declaration order.
    Columns columns;
    Glib::RefPtr<Gtk::TreeStore> store = Gtk::TreeStore::create(columns);
    BrowserTreeView view;
    // Declared after the view and therefore destroyed before it, so the view is released from its
    // container while it still exists.
    Gtk::Window window;

    // The rows get the paths "0" (A), "0:0" (A1), "1" (B) and "1:0" (B1). Both parents start
    // collapsed, so only two rows show until a test expands them.
    TreeFixture() {
        for (const char* parent : {"A", "B"}) {
            auto row = *store->append();
            row[columns.name] = parent;
            (*store->append(row.children()))[columns.name] = std::string(parent) + "1";
        }
        view.set_model(store);
        view.append_column("Name", columns.name);
        window.add(view);
        window.show_all();
    }
    // Sends a key press without modifiers, since the other fields stay zero, and returns whether a
    // handler consumed it. The event stays on the stack and is not released through GDK, so the
    // window pointer needs no extra reference.
    bool press(guint keyval) {
        GdkEventKey event{};
        event.type = GDK_KEY_PRESS;
        event.window = view.get_bin_window()->gobj();
        event.keyval = keyval;
        return view.event(reinterpret_cast<GdkEvent*>(&event));
    }
    bool expanded(const char* path) { return view.row_expanded(Gtk::TreeModel::Path(path)); }
};

TEST(BrowserTreeView, BrowseKeys) {
    TreeFixture tree;
    EXPECT_EQ(tree.view.get_selection()->get_mode(), Gtk::SELECTION_BROWSE);
    // Left with no selected row does nothing, and the key stops here.
    tree.view.get_selection()->unselect_all();
    EXPECT_TRUE(tree.press(GDK_KEY_Left));

    EXPECT_TRUE(tree.press(GDK_KEY_asterisk));
    EXPECT_TRUE(tree.expanded("0") && tree.expanded("1"));
    EXPECT_TRUE(tree.press(GDK_KEY_backslash));
    EXPECT_FALSE(tree.expanded("0") || tree.expanded("1"));

    // Row "1" is selected instead of the first one, so the checks show that Right and Left act on
    // the selected row and leave the other alone.
    tree.view.get_selection()->select(Gtk::TreeModel::Path("1"));
    EXPECT_TRUE(tree.press(GDK_KEY_Right));
    EXPECT_TRUE(tree.expanded("1"));
    EXPECT_FALSE(tree.expanded("0"));
    EXPECT_TRUE(tree.press(GDK_KEY_Left));
    EXPECT_FALSE(tree.expanded("1"));
}

TEST(SingleClickTreeView, PopupHasExpandCollapseOnlyForTrees) {
    TreeFixture tree;
    auto menu = tree.view.get_popup();
    ASSERT_TRUE(menu);
    auto items = menu->get_children();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(dynamic_cast<Gtk::MenuItem*>(items[0])->get_label(), "Expand _All");
    EXPECT_EQ(dynamic_cast<Gtk::MenuItem*>(items[1])->get_label(), "_Collapse All");

    Columns columns;
    SingleClickTreeView list;
    list.set_model(Gtk::ListStore::create(columns));
    // A list has nothing to expand, so without a handler the menu would be empty and no popup is
    // returned. One item added by a signal handler is enough to get a menu.
    EXPECT_FALSE(list.get_popup());
    list.signal_populate_popup().connect(
        [](Gtk::Menu& m) { m.append(*Gtk::make_managed<Gtk::MenuItem>("Open")); });
    EXPECT_TRUE(list.get_popup());
}

// A button event on the rows' window of a tree view.
bool click(Gtk::TreeView& view, GdkEventType type, guint button, int x, int y, guint state = 0) {
    GdkEventButton event{};
    event.type = type;
    event.window = view.get_bin_window()->gobj();
    event.button = button;
    // Coordinates are relative to the bin window, the same system get_cell_area uses, so callers
    // can pass points from a cell rectangle unchanged.
    event.x = x;
    event.y = y;
    event.state = state;
    // GTK 3 handles buttons through gestures, which look at the event's device; the zeroed struct
    // has none, so the default seat's pointer is filled in.
    event.device = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    return view.event(reinterpret_cast<GdkEvent*>(&event));
}

TEST(SingleClickTreeView, LeftReleaseActivatesUnlessShiftIsHeld) {
    TreeFixture tree;
    int activated = 0;
    tree.view.signal_row_activated().connect([&](const Gtk::TreeModel::Path&, Gtk::TreeViewColumn*) { ++activated; });
    Gdk::Rectangle row;
    tree.view.get_cell_area(Gtk::TreeModel::Path("1"), *tree.view.get_column(0), row);
    // A point 5 pixels into the cell and halfway down the row: a row at y 24 with height 24 is hit
    // at y 36.
    int x = row.get_x() + 5, y = row.get_y() + row.get_height() / 2;
    tree.view.get_selection()->select(Gtk::TreeModel::Path("1"));

    click(tree.view, GDK_BUTTON_RELEASE, 1, x, y, GDK_SHIFT_MASK);
    EXPECT_EQ(activated, 0);
    click(tree.view, GDK_BUTTON_RELEASE, 1, x, y);
    EXPECT_EQ(activated, 1);
    // A row that is not selected is not activated.
    tree.view.get_selection()->set_mode(Gtk::SELECTION_MULTIPLE);
    tree.view.get_selection()->unselect_all();
    click(tree.view, GDK_BUTTON_RELEASE, 1, x, y);
    EXPECT_EQ(activated, 1);
}

// Multiple mode is needed to tell a kept selection from a replaced one. Both parents stay
// collapsed, so a point ten row heights below the top of row "1" lies well past the last row.
TEST(SingleClickTreeView, RightClickSelectsTheRowOrNothing) {
    TreeFixture tree;
    tree.view.get_selection()->set_mode(Gtk::SELECTION_MULTIPLE);
    Gdk::Rectangle row;
    tree.view.get_cell_area(Gtk::TreeModel::Path("1"), *tree.view.get_column(0), row);
    int x = row.get_x() + 5, y = row.get_y() + row.get_height() / 2;

    // Inside a multiple selection: kept.
    tree.view.get_selection()->select(Gtk::TreeModel::Path("0"));
    tree.view.get_selection()->select(Gtk::TreeModel::Path("1"));
    EXPECT_TRUE(click(tree.view, GDK_BUTTON_PRESS, 3, x, y));
    EXPECT_EQ(tree.view.get_selection()->count_selected_rows(), 2);
    // Outside it: that row alone.
    tree.view.get_selection()->unselect(Gtk::TreeModel::Path("1"));
    click(tree.view, GDK_BUTTON_PRESS, 3, x, y);
    EXPECT_EQ(tree.view.get_selection()->count_selected_rows(), 1);
    EXPECT_TRUE(tree.view.get_selection()->is_selected(Gtk::TreeModel::Path("1")));
    // Empty space below the rows: nothing selected.
    click(tree.view, GDK_BUTTON_PRESS, 3, x, row.get_y() + 10 * row.get_height());
    EXPECT_EQ(tree.view.get_selection()->count_selected_rows(), 0);
}

TEST(MenuButton, StaysPressedWhileTheMenuShows) {
    Gtk::Menu menu;
    menu.append(*Gtk::make_managed<Gtk::MenuItem>("Item"));
    MenuButton button("_Pages", menu);
    Gtk::Window window;
    window.add(button);
    window.show_all();
    EXPECT_EQ(button.label().get_text(), "Pages");

    button.button().clicked();  // keyboard activation
    EXPECT_TRUE(button.button().get_active());
    // Emitting the menu shell's own signal stands for the menu closing, with no need for a user to
    // dismiss it; the button has to follow it and pop out again.
    g_signal_emit_by_name(menu.gobj(), "deactivate");
    EXPECT_FALSE(button.button().get_active());

    // An insensitive button must ignore popup_menu, otherwise it would stay pressed with no menu
    // the user could have asked for.
    button.set_sensitive(false);
    button.popup_menu();
    EXPECT_FALSE(button.button().get_active());
}

TEST(Paneds, PackDefaultsAndRefuseAdd) {
    HPaned paned;
    Gtk::Label one("1"), two("2");
    paned.add1(one);
    paned.pack2(two);
    // Both start with the opposite of the expected value, so the checks pass only if GTK really
    // wrote the child properties.
    gboolean resize = false, shrink = true;
    gtk_container_child_get(GTK_CONTAINER(paned.gobj()), GTK_WIDGET(one.gobj()), "resize", &resize, "shrink", &shrink,
                            nullptr);
    EXPECT_TRUE(resize);
    EXPECT_FALSE(shrink);
    Gtk::Label three("3");
    EXPECT_THROW(paned.add(three), std::logic_error);
}

TEST(WidgetSetCss, DeclarationsAreScopedToTheName) {
    Gtk::Button button;
    button_set_statusbar_style(button);
    EXPECT_EQ(button.get_name(), "quenzo-statusbar-button");
    EXPECT_EQ(button.get_relief(), Gtk::RELIEF_NONE);
    auto* help = help_text_factory("Some <b>help</b>");
    auto children = help->get_children();
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(dynamic_cast<Gtk::Label*>(children[1])->get_text(), "Some help");
    delete help;
}

}  // namespace
}  // namespace quenzo::gui
