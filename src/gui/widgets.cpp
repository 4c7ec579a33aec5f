/*
 * Builds the small GTK widgets and helpers that the GUI is put together from, and adds event
 * handling to the toolkit's tree views and buttons. The building functions return managed widgets,
 * so the container they are packed into takes them over. On a right click SingleClickTreeView
 * settles the selection first, then has get_popup() build a new menu, filled by
 * do_initialize_popup() and after it by the signal's listeners, and keeps it alive in
 * shown_popup_. MenuButton only refers to its menu, and blocks its own clicked_ connection
 * whenever code, not the user, flips the toggle.
 */
#include "gui/widgets.h"

#include <gdk/gdkkeysyms.h>
#include <glib.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/image.h>
#include <gtkmm/separatormenuitem.h>
#include <gtkmm/treestore.h>
#include <gtkmm/viewport.h>
#include <gtkmm/layout.h>

#include <algorithm>
#include <stdexcept>

#ifdef QUENZO_HAVE_GTKSOURCEVIEW
#include <gtksourceview/gtksource.h>
#endif

#include "base/glib_ptr.h"
#include "base/i18n.h"
#include "gui/accessible.h"

namespace quenzo::gui {

const guint KEYVAL_LEFT = GDK_KEY_Left;
const guint KEYVAL_RIGHT = GDK_KEY_Right;
const std::array<guint, 2> KEYVALS_ASTERISK = {GDK_KEY_asterisk, GDK_KEY_KP_Multiply};
const std::array<guint, 3> KEYVALS_SLASH = {GDK_KEY_backslash, GDK_KEY_slash, GDK_KEY_KP_Divide};
const guint KEYVAL_ESC = GDK_KEY_Escape;

std::string CANCEL_STR() { return tr("_Cancel"); }
std::string OK_STR() { return tr("_OK"); }

// The first of each pair is the untranslated key that Window::add_bar() compares with; only the
// second is meant for display. The list is built on each call, so tr() runs when the labels are
// wanted and not during static initialization.
std::vector<std::pair<std::string, std::string>> POSITIONS() {
    return {{TOP, tr("Top")}, {BOTTOM, tr("Bottom")}, {LEFT, tr("Left")}, {RIGHT, tr("Right")}};
}

// ---- text

std::string encode_markup_text(std::string_view text) {
    // The length is passed along, so the view may be a slice of a longer string with no null byte
    // at its end.
    return take_gchar(g_markup_escape_text(text.data(), static_cast<gssize>(text.size())));
}

// Works in two passes: tags are dropped first, while "<" can still only mean markup, and entities
// are undone afterwards. In the other order an escaped "&lt;b&gt;" would turn into a tag and
// vanish.
std::string decode_markup_text(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '<') {
            std::size_t close = text.find('>', i + 1);
            // A tag runs to the next ">". A "<" with no ">" after it is kept as text, so "a < b"
            // comes out unchanged.
            if (close != std::string_view::npos) {
                i = close + 1;
                continue;
            }
        }
        plain += text[i++];
    }
    // Goes through the string once and resumes after each match, so text just put in is not
    // searched again in the same pass.
    auto replace_all = [](std::string& s, std::string_view from, std::string_view to) {
        std::string out;
        std::size_t start = 0, pos;
        while ((pos = s.find(from, start)) != std::string::npos) {
            out.append(s, start, pos - start);
            out += to;
            start = pos + from.size();
        }
        out.append(s, start);
        s = std::move(out);
    };
    // "&amp;" has to come last. "&amp;lt;" then becomes "&lt;", which is one level undone; with
    // "&amp;" first, the later "&lt;" pass would turn it into "<", two levels.
    replace_all(plain, "&gt;", ">");
    replace_all(plain, "&lt;", "<");
    replace_all(plain, "&amp;", "&");
    return plain;
}

// ---- scrolled views

Gtk::ScrolledWindow* ShrinkableBarHolder(Gtk::Widget& bar) {
    auto* holder = Gtk::make_managed<Gtk::ScrolledWindow>();
    // No scroll bar: the width asked is the bar's natural one, the least
    // is none; the height is the bar's.
    holder->set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_NEVER);
    holder->set_shadow_type(Gtk::SHADOW_NONE);
    // Without this the scrolled window would not pass on the bar's natural width, and the bar
    // would be cut off even where there is room for it.
    holder->set_propagate_natural_width(true);
    auto* viewport =
        Gtk::make_managed<Gtk::Viewport>(Gtk::Adjustment::create(0, 0, 0), Gtk::Adjustment::create(0, 0, 0));
    // A viewport draws a shadow of its own by default, so it is turned off here as well as on the
    // holder.
    viewport->set_shadow_type(Gtk::SHADOW_NONE);
    viewport->add(bar);
    holder->add(*viewport);
    viewport->show();
    // show_all() on the window now stops at the holder, so it cannot reveal the holder of a hidden
    // bar. That is also why the viewport is shown by hand just above. The holder copies the bar's
    // visibility once here and then follows its show and hide signals.
    holder->set_no_show_all(true);
    holder->set_visible(bar.get_visible());
    bar.signal_show().connect([holder] { holder->show(); });
    bar.signal_hide().connect([holder] { holder->hide(); });
    return holder;
}

Gtk::ScrolledWindow* ScrolledWindow(Gtk::Widget& widget, Gtk::PolicyType hpolicy, Gtk::PolicyType vpolicy,
                                    Gtk::ShadowType shadow) {
    auto* window = Gtk::make_managed<Gtk::ScrolledWindow>();
    window->set_policy(hpolicy, vpolicy);
    window->set_shadow_type(shadow);
    // A direction that scrolls needs only a little room; one that never
    // scrolls takes the child's natural size.
    window->set_size_request(hpolicy == Gtk::POLICY_NEVER ? -1 : 24, vpolicy == Gtk::POLICY_NEVER ? -1 : 24);
    // A scrollable child takes over the scrolled window's adjustments and moves its own content.
    // Any other child knows nothing of scrolling and needs a viewport to move it.
    if (GTK_IS_SCROLLABLE(widget.gobj()))
        window->add(widget);
    else {
        auto* viewport = Gtk::make_managed<Gtk::Viewport>(Gtk::Adjustment::create(0, 0, 0), Gtk::Adjustment::create(0, 0, 0));
        viewport->add(widget);
        window->add(*viewport);
    }
    return window;
}

ScrolledView ScrolledTextView(const std::string& text, bool monospace, Gtk::PolicyType hpolicy,
                              Gtk::PolicyType vpolicy, Gtk::ShadowType shadow) {
    auto* view = Gtk::make_managed<Gtk::TextView>();
    view->set_editable(false);
    view->set_left_margin(5);
    view->set_right_margin(5);
    if (monospace) {
        view->set_monospace(true);
        view->set_wrap_mode(Gtk::WRAP_NONE);
    } else {
        view->set_wrap_mode(Gtk::WRAP_WORD);
    }
    if (!text.empty()) view->get_buffer()->set_text(text);
    return {ScrolledWindow(*view, hpolicy, vpolicy, shadow), view};
}

// Settled at compile time by the same macro that picks the branch in ScrolledSourceView(), so the
// two agree.
bool have_source_view() {
#ifdef QUENZO_HAVE_GTKSOURCEVIEW
    return true;
#else
    return false;
#endif
}

ScrolledView ScrolledSourceView(const std::string& text, const std::string& syntax) {
#ifdef QUENZO_HAVE_GTKSOURCEVIEW
    // The new buffer comes with a reference that belongs to owner, and the view made below takes
    // one of its own. When owner goes at the end of the function, the buffer lives on with the
    // view.
    auto owner = GObjectPtr<GtkSourceBuffer>::adopt(gtk_source_buffer_new(nullptr));
    GtkSourceBuffer* buffer = owner.get();
    gtk_source_buffer_set_highlight_syntax(buffer, true);
    if (!syntax.empty()) {
        GtkSourceLanguage* language =
            gtk_source_language_manager_get_language(gtk_source_language_manager_get_default(), syntax.c_str());
        // An unknown language id gives null. The buffer then has no language and shows the text
        // without highlighting, which is not treated as an error.
        if (language) gtk_source_buffer_set_language(buffer, language);
    }
    gtk_text_buffer_set_text(GTK_TEXT_BUFFER(buffer), text.c_str(), static_cast<int>(text.size()));
    GtkWidget* source_view = gtk_source_view_new_with_buffer(buffer);
    gtk_source_view_set_show_line_numbers(GTK_SOURCE_VIEW(source_view), true);
    gtk_source_view_set_auto_indent(GTK_SOURCE_VIEW(source_view), true);
    gtk_source_view_set_smart_home_end(GTK_SOURCE_VIEW(source_view), GTK_SOURCE_SMART_HOME_END_BEFORE);
    gtk_text_view_set_monospace(GTK_TEXT_VIEW(source_view), true);
    // Wrapped as a plain Gtk::TextView, the type ScrolledView carries in both builds, so callers
    // can use the result without knowing which branch made it.
    auto* view = Gtk::manage(Glib::wrap(GTK_TEXT_VIEW(source_view)));
    return {ScrolledWindow(*view), view};
#else
    (void)syntax;
    return ScrolledTextView(text, true);
#endif
}

// ---- menus and small helpers

void populate_popup_add_separator(Gtk::Menu& menu, bool prepend) {
    auto items = menu.get_children();
    if (items.empty()) return;
    Gtk::Widget* edge = prepend ? items.front() : items.back();
    if (dynamic_cast<Gtk::SeparatorMenuItem*>(edge)) return;
    auto* separator = Gtk::make_managed<Gtk::SeparatorMenuItem>();
    // SingleClickTreeView pops its menu up without a show_all(), so an item added here has to be
    // shown by itself or it would not appear.
    separator->show();
    if (prepend)
        menu.prepend(*separator);
    else
        menu.append(*separator);
}

void gtk_combobox_set_active_text(Gtk::ComboBox& combobox, const std::string& text) {
    auto model = combobox.get_model();
    if (model) {
        // Compares the rows of the top level only; children in a tree model are not searched.
        // Column 0 has to hold strings.
        for (const auto& row : model->children()) {
            Glib::ustring value;
            row.get_value(0, value);
            if (value == text) {
                combobox.set_active(row);
                return;
            }
        }
    }
    // Reached when there is no model or no row matches. The active row has not been touched by
    // then.
    throw std::invalid_argument(text);
}

Gtk::Widget* gtk_notebook_get_active_page(Gtk::Notebook& notebook) {
    int current = notebook.get_current_page();
    // A notebook without pages reports -1 as its current page.
    return current < 0 ? nullptr : notebook.get_nth_page(current);
}

void gtk_popup_at_pointer(Gtk::Menu& menu, const GdkEvent* event) {
    menu.popup_at_pointer(event);
}

void popup_at_pointer_or_widget(Gtk::Menu& menu, Gtk::Widget& widget, const GdkEvent* event) {
    // gtk_get_current_event() hands over a copy, or null when no event is being handled, so the
    // copy is freed at the end, after the menu has used it. Only current is freed: an event passed
    // in stays the caller's. With no event at all, a widget that has no GDK window yet gets no
    // menu, as there is nothing to place it by.
    GdkEvent* current = event ? nullptr : gtk_get_current_event();
    if (event || current)
        menu.popup_at_pointer(event ? event : current);
    else if (widget.get_window())
        menu.popup_at_widget(&widget, Gdk::GRAVITY_SOUTH_WEST, Gdk::GRAVITY_NORTH_WEST, nullptr);
    if (current) gdk_event_free(current);
}

Gtk::Box* help_text_factory(const std::string& markup) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    auto* image = Gtk::make_managed<Gtk::Image>("dialog-information", Gtk::ICON_SIZE_BUTTON);
    image->set_halign(Gtk::ALIGN_CENTER);
    image->set_valign(Gtk::ALIGN_START);
    box->pack_start(*image, false, true);
    auto* label = Gtk::make_managed<Gtk::Label>();
    label->set_markup(markup);
    // halign and valign place the label within its share of the box, while xalign and yalign place
    // the text within the label. Both are needed to keep a short text at the top left, level with
    // the icon.
    label->set_halign(Gtk::ALIGN_START);
    label->set_valign(Gtk::ALIGN_START);
    label->set_xalign(0.0);
    label->set_yalign(0.0);
    box->pack_start(*label, true, true);
    return box;
}

void widget_set_css(Gtk::Widget& widget, const std::string& name, const std::string& css) {
    widget.set_name(name);
    // For the name "x", the css "color: red;" becomes "#x {color: red;}". A css that already has a
    // brace goes in as it is, so its selectors must match the widget themselves.
    std::string sheet = css.find('{') != std::string::npos ? css : "#" + name + " {" + css + "}";
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(sheet);
    // A provider added to one widget's style context styles that widget and not its children. Each
    // call adds a further provider; those of earlier calls stay in place.
    widget.get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void button_set_statusbar_style(Gtk::Button& button) {
    widget_set_css(button, "quenzo-statusbar-button",
                   "border: none; border-radius: 0px; padding: 0px 8px 0px 8px; ");
    button.set_relief(Gtk::RELIEF_NONE);
}

// ---- widgets

Gtk::Box* make_list_buttons(const std::vector<ListButton>& buttons, int spacing) {
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, spacing);
    for (const ListButton& description : buttons) {
        auto* button = Gtk::make_managed<IconButton>(description.icon);
        button->set_tooltip_text(description.tooltip);
        // The slot keeps its own copy of the function, so the list of descriptions may be a
        // temporary. The function should not be empty, since calling an empty std::function
        // throws.
        button->signal_clicked().connect(description.on_click);
        column->pack_start(*button, false, false);
    }
    return column;
}

IconButton::IconButton(const std::string& icon_name, bool relief, Gtk::IconSize size) {
    auto* image = Gtk::make_managed<Gtk::Image>(icon_name, size);
    image->set_halign(Gtk::ALIGN_CENTER);
    image->set_valign(Gtk::ALIGN_CENTER);
    add(*image);
    if (!relief) set_relief(Gtk::RELIEF_NONE);
    name_after_tooltip(*this);
}

namespace {

// The column's text cell that the user edits, or null: choice cells are
// text cells too but open a list, not an entry.
Gtk::CellRendererText* editable_text_cell(Gtk::TreeViewColumn* column) {
    if (!column) return nullptr;
    for (Gtk::CellRenderer* cell : column->get_cells()) {
        auto* text = dynamic_cast<Gtk::CellRendererText*>(cell);
        if (text && text->property_editable() && !GTK_IS_CELL_RENDERER_COMBO(cell->gobj()) &&
            !GTK_IS_CELL_RENDERER_ACCEL(cell->gobj()))
            return text;
    }
    return nullptr;
}

// Shift is left out because it is part of typing capitals and symbols. Ctrl+C on a cell thus stays
// a command, while Shift+C types a "C".
constexpr guint COMMAND_MODIFIERS = GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK;

// True means the key has been used up; false lets it go on to the tree view's own handler. All the
// tests come before set_cursor(), so a key that is passed on leaves the cursor and the cell as
// they were.
bool on_key_typed_over_cell(Gtk::TreeView& view, GdkEventKey* event) {
    // While a cell is open its editor has the focus; keys it leaves come
    // here on their way up and are not typed over the grid.
    if (!view.is_focus() || (event->state & COMMAND_MODIFIERS)) return false;
    // Arrow and function keys have no character and give 0, and control characters fail the print
    // test. A space is printable, so it opens the editor too.
    const gunichar typed = gdk_keyval_to_unicode(event->keyval);
    if (!typed || !g_unichar_isprint(typed)) return false;
    Gtk::TreeModel::Path path;
    Gtk::TreeViewColumn* column = nullptr;
    view.get_cursor(path, column);
    if (path.empty() || !editable_text_cell(column)) return false;
    // The last argument starts editing, which makes the cell's editor the focus child that the
    // next line picks up. If that is not an entry, the key is consumed without being typed.
    view.set_cursor(path, *column, true);
    auto* entry = dynamic_cast<Gtk::Entry*>(view.get_focus_child());
    if (!entry) return true;
    // Emptied first, so the key replaces the old text: over a cell holding "12", typing 7 leaves
    // "7", not "127". Should the entry leave the event unhandled, the character is put in
    // directly.
    entry->set_text("");
    // The entry reads the key itself, through its input method.
    if (!gtk_widget_event(GTK_WIDGET(entry->gobj()), reinterpret_cast<GdkEvent*>(event)))
        entry->set_text(Glib::ustring(1, typed));
    // Puts the caret at the end with nothing selected, so the second key adds to the first instead
    // of overwriting it.
    entry->set_position(-1);
    return true;
}

}  // namespace

void edit_cells_on_typing(Gtk::TreeView& view) {
    view.set_enable_search(false);
    // Not even its key binding opens the search.
    view.set_search_column(-1);
    // The false connects the handler ahead of the tree view's own, which would otherwise get the
    // first look at keys it has bindings for, such as the space bar.
    view.signal_key_press_event().connect([&view](GdkEventKey* event) { return on_key_typed_over_cell(view, event); },
                                          false);
}

SingleClickTreeView::SingleClickTreeView() = default;

std::unique_ptr<Gtk::Menu> SingleClickTreeView::get_popup() {
    auto menu = std::make_unique<Gtk::Menu>();
    do_initialize_popup(*menu);
    populate_popup_.emit(*menu);
    // Null for an empty menu lets on_button_press_event() show nothing at all rather than an empty
    // frame.
    if (menu->get_children().empty()) return nullptr;
    return menu;
}

void SingleClickTreeView::do_initialize_popup(Gtk::Menu& menu) {
    // The cast looks at the view's direct model. A list store, a filter or sort model wrapped
    // round a tree store, or no model at all does not match, and the menu starts empty.
    if (Glib::RefPtr<Gtk::TreeStore>::cast_dynamic(get_model())) populate_popup_expand_collapse(menu);
}

void SingleClickTreeView::populate_popup_expand_collapse(Gtk::Menu& menu, bool prepend) {
    populate_popup_add_separator(menu, prepend);
    auto* expand = Gtk::make_managed<Gtk::MenuItem>(tr("Expand _All"), true);
    expand->signal_activate().connect([this] { expand_all(); });
    auto* collapse = Gtk::make_managed<Gtk::MenuItem>(tr("_Collapse All"), true);
    collapse->signal_activate().connect([this] { collapse_all(); });
    // Each prepend goes on top of the one before, so "Collapse" goes in first to end up below
    // "Expand". The separator, prepended earlier, then sits between these two and the older items.
    if (prepend) {
        menu.prepend(*collapse);
        menu.prepend(*expand);
    } else {
        menu.append(*expand);
        menu.append(*collapse);
    }
    expand->show();
    collapse->show();
}

Gtk::CellRendererText* SingleClickTreeView::get_cell_renderer_number_of_items() {
    auto* renderer = Gtk::make_managed<Gtk::CellRendererText>();
    renderer->property_xalign() = 1.0;
    renderer->property_foreground() = "darkgrey";
    return renderer;
}

bool SingleClickTreeView::on_button_press_event(GdkEventButton* event) {
    // Only the first press of button 3 is handled here. Other buttons, and the extra double-click
    // event that follows two presses, go to the toolkit.
    if (event->button != 3 || event->type != GDK_BUTTON_PRESS) return Gtk::TreeView::on_button_press_event(event);
    int x = static_cast<int>(event->x), y = static_cast<int>(event->y);
    auto selection = get_selection();
    Gtk::TreeModel::Path path;
    Gtk::TreeViewColumn* column = nullptr;
    int cell_x = 0, cell_y = 0;
    if (x > 0 && y > 0 && get_path_at_pos(x, y, path, column, cell_x, cell_y)) {
        // A right click inside a multiple selection keeps it.
        if (!selection->is_selected(path)) {
            selection->unselect_all();
            selection->select(path);
        }
    } else {
        // A click beside the rows clears the selection, so the menu is not built for rows the user
        // did not point at.
        selection->unselect_all();
    }
    // The selection is final by now, so listeners that fill the menu can go by it. The menu is
    // kept in a member because popping up returns at once while the menu is still showing; the
    // next right click replaces it.
    shown_popup_ = get_popup();
    if (shown_popup_) {
        shown_popup_->attach_to_widget(*this);
        gtk_popup_at_pointer(*shown_popup_, reinterpret_cast<GdkEvent*>(event));
    }
    // Stops the toolkit's own press handler, which could reduce a multiple selection to the
    // clicked row.
    return true;
}

bool SingleClickTreeView::on_button_release_event(GdkEventButton* event) {
    constexpr guint suppress = GDK_SHIFT_MASK | GDK_META_MASK;
    // The press has already updated the selection, so activation waits for the release and takes
    // only a row that is selected by then. A release that ends a rubber-band drag is selecting,
    // not activating.
    if (event->button == 1 && !(event->state & suppress) && !is_rubber_banding_active()) {
        int x = static_cast<int>(event->x), y = static_cast<int>(event->y);
        Gtk::TreeModel::Path path;
        Gtk::TreeViewColumn* column = nullptr;
        int cell_x = 0, cell_y = 0;
        if (x > 0 && y > 0 && get_path_at_pos(x, y, path, column, cell_x, cell_y) &&
            get_selection()->is_selected(path))
            row_activated(path, *column);
    }
    return Gtk::TreeView::on_button_release_event(event);
}

BrowserTreeView::BrowserTreeView(const Glib::RefPtr<Gtk::TreeModel>& model) {
    get_selection()->set_mode(Gtk::SELECTION_BROWSE);
    if (model) set_model(model);
}

bool BrowserTreeView::on_key_press_event(GdkEventKey* event) {
    // Only the key value is compared, so modifiers held with it make no difference.
    guint key = event->keyval;
    auto in = [key](const auto& keys) { return std::find(keys.begin(), keys.end(), key) != keys.end(); };
    if (in(KEYVALS_ASTERISK)) {
        expand_all();
        return true;
    }
    if (in(KEYVALS_SLASH)) {
        collapse_all();
        return true;
    }
    // Both keys are consumed even when no row is selected, so they never reach the toolkit's own
    // bindings. The false passed to expand_row() opens one level and leaves deeper rows closed.
    if (key == KEYVAL_LEFT || key == KEYVAL_RIGHT) {
        auto rows = get_selection()->get_selected_rows();
        if (rows.size() == 1) {
            if (key == KEYVAL_LEFT)
                collapse_row(rows.front());
            else
                expand_row(rows.front(), false);
        }
        return true;
    }
    return SingleClickTreeView::on_key_press_event(event);
}

MenuButton::MenuButton(const std::string& label, Gtk::Menu& menu, bool status_bar_style)
    : label_(Gtk::make_managed<Gtk::Label>()), menu_(menu) {
    // As the label is markup, a literal "&" or "<" has to arrive escaped, as encode_markup_text()
    // does it, and an underscore marks the mnemonic.
    label_->set_markup_with_mnemonic(label);
    build(status_bar_style);
}

MenuButton::MenuButton(Gtk::Label& label, Gtk::Menu& menu, bool status_bar_style) : label_(&label), menu_(menu) {
    build(status_bar_style);
}

void MenuButton::build(bool status_bar_style) {
    auto* hbox = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 3);
    hbox->pack_start(*label_, false, true);
    auto* arrow = Gtk::make_managed<Gtk::Image>("pan-up-symbolic", Gtk::ICON_SIZE_BUTTON);
    hbox->pack_start(*arrow, false, true);
    button_.add(*hbox);
    if (status_bar_style) button_set_statusbar_style(button_);
    eventbox_.add(button_);
    add(eventbox_);
    // Connected ahead of the toggle button's own handler and returning true, so the menu opens on
    // the press and the button never turns that press into a click. The clicked handler below is
    // thus left for activation by keyboard or from code.
    button_.signal_button_press_event().connect(
        [this](GdkEventButton* event) {
            popup_menu(reinterpret_cast<GdkEvent*>(event));
            return true;
        },
        false);
    clicked_ = button_.signal_clicked().connect([this] { popup_menu(); });
    // The slot is tied to this object, so sigc++ drops the connection when the button is
    // destroyed, even if the menu lives longer.
    menu_.signal_deactivate().connect(sigc::mem_fun(*this, &MenuButton::on_deactivate));
}

void MenuButton::popup_menu(const GdkEvent* event) {
    if (!is_sensitive()) return;
    // A press while the menu shows closes it: the menu takes that press.
    if (event && event->type == GDK_BUTTON_PRESS && button_.get_active()) return;
    {
        // set_active() emits "clicked" when it changes the state, and that would call popup_menu()
        // again from within itself.
        clicked_.block();
        button_.set_active(true);
        clicked_.unblock();
    }
    menu_.show_all();
    menu_.property_rect_anchor_dx() = -1;
    // Keyboard activation comes without an event; the toolkit wants the one
    // being handled to place the menu.
    std::unique_ptr<GdkEvent, decltype(&gdk_event_free)> current(event ? nullptr : gtk_get_current_event(),
                                                                 &gdk_event_free);
    menu_.popup_at_widget(this, Gdk::GRAVITY_NORTH_WEST, Gdk::GRAVITY_SOUTH_WEST, event ? event : current.get());
}

void MenuButton::on_deactivate() {
    // Blocked for the same reason as in popup_menu(): releasing the toggle emits "clicked", which
    // would open the menu again just as it closes.
    clicked_.block();
    button_.set_active(false);
    clicked_.unblock();
    // The button may miss the pointer leaving while the menu holds the pointer, so the hover
    // highlight is cleared by hand.
    button_.unset_state_flags(Gtk::STATE_FLAG_PRELIGHT);
}

NoticeBar::NoticeBar() {
    set_message_type(Gtk::MESSAGE_WARNING);
    label_.set_line_wrap(true);
    label_.set_xalign(0);
    label_.set_selectable(true);
    if (auto* content = dynamic_cast<Gtk::Container*>(get_content_area())) content->add(label_);
    // Shown on its own because show_all() stops at the bar once no-show-all is set. A plain show()
    // on the bar then brings the text with it.
    label_.show();
    set_no_show_all(true);
    // The close button is not inside the action area but beside it, so it is looked for among the
    // children of the area's parent.
    if (Gtk::Widget* actions = get_action_area(); actions && actions->get_parent())
        for (Gtk::Widget* child : actions->get_parent()->get_children())
            if (dynamic_cast<Gtk::Button*>(child)) set_accessible_name(*child, tr("Close"));
}

}  // namespace quenzo::gui
