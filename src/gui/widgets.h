#pragma once
// Small widgets and helpers shared by every window, dialog, side pane and
// plugin of the GUI: scrolled wrappers for views, context-menu helpers,
// explanatory help text, icon buttons, tree views that activate rows on a
// single click, a pop-up menu button, paneds with sensible packing
// defaults, per-widget CSS and markup escaping. Also the constants the
// window and dialog bases and the plugins share. None of these widgets
// keeps state beyond what it shows; each is made, packed and forgotten by
// its owner.
//
// Main thread only.

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cellrenderertext.h>
#include <gtkmm/combobox.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/infobar.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <gtkmm/notebook.h>
#include <gtkmm/paned.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>
#include <gtkmm/togglebutton.h>
#include <gtkmm/treeview.h>

#include <array>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pluginframework/panes.h"

namespace quenzo::gui {

// ---- constants

extern const guint KEYVAL_LEFT;
extern const guint KEYVAL_RIGHT;
extern const std::array<guint, 2> KEYVALS_ASTERISK;  // "*" and the keypad's
extern const std::array<guint, 3> KEYVALS_SLASH;     // "\", "/" and the keypad's
extern const guint KEYVAL_ESC;

// Dialog button labels, translated.
std::string CANCEL_STR();
std::string OK_STR();

inline constexpr const char* TOP = "top";
inline constexpr const char* BOTTOM = "bottom";
inline constexpr const char* LEFT = "left";
inline constexpr const char* RIGHT = "right";

// Bar positions for the toolbar preference, as (key, translated label);
// the side-pane positions are PANE_POSITIONS() (pluginframework/panes.h).
std::vector<std::pair<std::string, std::string>> POSITIONS();

// ---- text

// Text escaped for Pango markup: page names and other user text may hold
// "&" and "<", which a markup label would otherwise reject.
std::string encode_markup_text(std::string_view text);
// Tags removed, then one level of "&gt;", "&lt;", "&amp;" undone.
std::string decode_markup_text(std::string_view text);

// ---- scrolled views

// A scrolled window holding the widget (text views, tree views and layouts
// directly, others through a viewport). It asks for 24 pixels in each
// direction that scrolls and the widget's natural size in one that never
// does. Managed.
Gtk::ScrolledWindow* ScrolledWindow(Gtk::Widget& widget, Gtk::PolicyType hpolicy = Gtk::POLICY_AUTOMATIC,
                                    Gtk::PolicyType vpolicy = Gtk::POLICY_AUTOMATIC,
                                    Gtk::ShadowType shadow = Gtk::SHADOW_IN);

// A holder for a bar along a window's edge that may get less room than its
// controls ask: the bar's ellipsizing labels shrink first, then its end is
// cut off, so that the bar never widens the window (nor squeezes a side
// pane beside it). The holder shows and hides with the bar. Managed.
Gtk::ScrolledWindow* ShrinkableBarHolder(Gtk::Widget& bar);

struct ScrolledView {
    Gtk::ScrolledWindow* window;
    Gtk::TextView* view;
};
// A read-only text view with 5-pixel side margins, in a ScrolledWindow;
// monospace (for logs) means the "Monospace" font and no wrapping, else
// words wrap.
ScrolledView ScrolledTextView(const std::string& text = {}, bool monospace = false,
                              Gtk::PolicyType hpolicy = Gtk::POLICY_AUTOMATIC,
                              Gtk::PolicyType vpolicy = Gtk::POLICY_AUTOMATIC,
                              Gtk::ShadowType shadow = Gtk::SHADOW_IN);
// A source view with line numbers and syntax highlighting (`syntax` is a
// language id) when the program is built with GtkSourceView, else a
// monospace ScrolledTextView.
ScrolledView ScrolledSourceView(const std::string& text = {}, const std::string& syntax = {});
bool have_source_view();

// ---- menus and small helpers

// Adds a separator at the end (or start) unless the menu is empty or has
// one there already.
void populate_popup_add_separator(Gtk::Menu& menu, bool prepend = false);
// Selects the first row whose first column is the text; std::invalid_argument
// carrying the text when there is none.
void gtk_combobox_set_active_text(Gtk::ComboBox& combobox, const std::string& text);
// The child of the current page, or null.
Gtk::Widget* gtk_notebook_get_active_page(Gtk::Notebook& notebook);
void gtk_popup_at_pointer(Gtk::Menu& menu, const GdkEvent* event = nullptr);
// At the pointer of the event (else of the event being handled); with no
// event at all (a key binding, a call from code) below the widget.
void popup_at_pointer_or_widget(Gtk::Menu& menu, Gtk::Widget& widget, const GdkEvent* event);
// The info icon beside a markup label, for explanatory text in dialogs.
// Managed.
Gtk::Box* help_text_factory(const std::string& markup);
// Names the widget and gives it a style sheet: `css` holding "{" is a whole
// sheet, otherwise declarations for "#" + name.
void widget_set_css(Gtk::Widget& widget, const std::string& name, const std::string& css);
// A flat button for status bars and minimized-tab strips.
void button_set_statusbar_style(Gtk::Button& button);

// A list whose cells the user types into: a printable key on the cell the
// cursor is on opens that cell's editor with the key as its text, as a
// spreadsheet's cell takes what is typed over it (Escape puts the old text
// back). The type-ahead search is off, so it never takes typed text.
// Columns without an editable text cell (toggles, choices) keep the tree
// view's own keys. Call it once the view has its model, which gives the
// view a search column again.
void edit_cells_on_typing(Gtk::TreeView& view);

// ---- widgets

// A button showing only an icon.
class IconButton : public Gtk::Button {
public:
    explicit IconButton(const std::string& icon_name, bool relief = true,
                        Gtk::IconSize size = Gtk::ICON_SIZE_BUTTON);
};

// One button of a column of icon buttons beside a list (add, edit, move...).
struct ListButton {
    std::string icon;
    std::string tooltip;
    std::function<void()> on_click;
};

// A vertical box of such buttons, managed: the caller packs it.
Gtk::Box* make_list_buttons(const std::vector<ListButton>& buttons, int spacing);

// A tree view whose rows activate on a single click, with a context menu
// that owners fill through signal_populate_popup(). Shift or Meta held
// suppress the activation, so they still extend the selection.
class SingleClickTreeView : public Gtk::TreeView {
public:
    SingleClickTreeView();

    // "populate-popup": owners add their items to the menu being built.
    sigc::signal<void(Gtk::Menu&)>& signal_populate_popup() { return populate_popup_; }

    // The context menu, or null when nobody put anything in it. Owned by
    // the caller.
    std::unique_ptr<Gtk::Menu> get_popup();
    // Separator, "Expand _All" and "_Collapse All".
    void populate_popup_expand_collapse(Gtk::Menu& menu, bool prepend = false);
    // A right-aligned dark grey renderer for child counts.
    static Gtk::CellRendererText* get_cell_renderer_number_of_items();

protected:
    // Default: the expand and collapse items for tree stores.
    virtual void do_initialize_popup(Gtk::Menu& menu);
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_button_release_event(GdkEventButton* event) override;

private:
    sigc::signal<void(Gtk::Menu&)> populate_popup_;
    std::unique_ptr<Gtk::Menu> shown_popup_;
};

// A single-selection tree view with browse keys: "*" expands all, "/" and
// "\" collapse all, Left and Right collapse and expand the selected row.
class BrowserTreeView : public SingleClickTreeView {
public:
    explicit BrowserTreeView(const Glib::RefPtr<Gtk::TreeModel>& model = {});

protected:
    bool on_key_press_event(GdkEventKey* event) override;
};

// A button that pops a menu up above itself, left-aligned; the button stays
// pressed while the menu shows.
class MenuButton : public Gtk::Box {
public:
    // `label` is markup with a mnemonic.
    MenuButton(const std::string& label, Gtk::Menu& menu, bool status_bar_style = false);
    MenuButton(Gtk::Label& label, Gtk::Menu& menu, bool status_bar_style = false);

    Gtk::Label& label() { return *label_; }
    Gtk::Menu& menu() { return menu_; }
    Gtk::ToggleButton& button() { return button_; }

    // Subclasses may fill the menu first.
    virtual void popup_menu(const GdkEvent* event = nullptr);

private:
    void build(bool status_bar_style);
    void on_deactivate();

    Gtk::Label* label_;
    Gtk::Menu& menu_;
    Gtk::EventBox eventbox_;
    Gtk::ToggleButton button_;
    sigc::connection clicked_;
};

// A paned whose pack1/pack2 default to resize and no shrink; add1 and add2
// do the same. Plain add() is refused (std::logic_error): which side
// would it be?
class PanedClass : public Gtk::Paned {
public:
    void pack1(Gtk::Widget& child, bool resize = true, bool shrink = false) { Gtk::Paned::pack1(child, resize, shrink); }
    void pack2(Gtk::Widget& child, bool resize = true, bool shrink = false) { Gtk::Paned::pack2(child, resize, shrink); }
    void add1(Gtk::Widget& child) { pack1(child); }
    void add2(Gtk::Widget& child) { pack2(child); }
    void add(Gtk::Widget&) override { throw std::logic_error("A paned packs with pack1 or pack2"); }

protected:
    explicit PanedClass(Gtk::Orientation orientation) : Gtk::Paned(orientation) {}
};

class HPaned : public PanedClass {
public:
    HPaned() : PanedClass(Gtk::ORIENTATION_HORIZONTAL) {}
};

class VPaned : public PanedClass {
public:
    VPaned() : PanedClass(Gtk::ORIENTATION_VERTICAL) {}
};

// A warning bar above a view that says in words what keeps it from its
// usual work (a page too large to edit, an index that cannot be written):
// a wrapping, selectable label, hidden until shown. Its close button stays
// hidden, yet screen readers list it, so it is named.
class NoticeBar : public Gtk::InfoBar {
public:
    NoticeBar();

    Gtk::Label& label() { return label_; }
    const Gtk::Label& label() const { return label_; }

private:
    Gtk::Label label_;
};

}  // namespace quenzo::gui
