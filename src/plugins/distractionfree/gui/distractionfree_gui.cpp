/*
 * Wraps the main window's page view in a width-limited box while the window is in full screen, and
 * undoes that on the way out. A window-state event reaches on_fullscreen_changed(), which calls
 * enter() or leave(); a set maxwidth_ marks the mode as on, and teardown, destruction and saving
 * test it too. enter() records the panes before it hides them, moves the page view into the box
 * and adds a style sheet to the screen. The box leaves its width arithmetic to max_width_request()
 * and max_width_area(), reached through GTK's size requests and allocation.
 */
#include "plugins/distractionfree/gui/distractionfree_gui.h"

#include <gdkmm/rgba.h>
#include <gdkmm/screen.h>
#include <gtkmm/stylecontext.h>

#include "base/log.h"
#include "gui/actions.h"
#include "gui/pageview/pageview.h"
#include "plugins/distractionfree/distractionfree.h"
#include "pluginframework/panes.h"

namespace quenzo::gui {

namespace {

const Logger distractionfree_log("quenzo.plugins.distractionfree");

// A colour the style sheet can take, else the default: the text goes
// into the sheet as it is.
std::string checked_color(const ConfigDict& preferences, const std::string& key, const std::string& fallback) {
    const Value value = preferences.get(key, Value(fallback));
    if (value.is_string()) {
        Gdk::RGBA rgba;
        // The parsed colour is written out again, so the sheet gets GDK's form and not the
        // preference's own text: "#f00" becomes "rgb(255,0,0)".
        if (rgba.set(value.as_string())) return rgba.to_string();
    }
    distractionfree_log.warning("Not a colour for %s, using %s", key, fallback);
    return fallback;
}

}  // namespace

// ---- MaxWidth ----------------------------------------------------------------------

MaxWidth::MaxWidth(int max_width) : max_width_(max_width) {}

// GTK picks which of the size requests below to make by this mode, so the box passes on its
// child's.
Gtk::SizeRequestMode MaxWidth::get_request_mode_vfunc() const {
    const Gtk::Widget* child = get_child();
    return child ? child->get_request_mode() : Gtk::SIZE_REQUEST_CONSTANT_SIZE;
}

void MaxWidth::get_preferred_width_vfunc(int& minimum, int& natural) const {
    // Without a child nothing fills in the two values, so they must hold a number before they are
    // used below.
    minimum = natural = 0;
    if (const Gtk::Widget* child = get_child()) child->get_preferred_width(minimum, natural);
    std::tie(minimum, natural) = max_width_request(minimum, natural, max_width_);
    add_border(minimum, natural);
}

void MaxWidth::get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const {
    minimum = natural = 0;
    if (const Gtk::Widget* child = get_child()) child->get_preferred_width_for_height(height, minimum, natural);
    std::tie(minimum, natural) = max_width_request(minimum, natural, max_width_);
    add_border(minimum, natural);
}

// Heights pass through without a limit, since max_width_ bounds the width alone; only the border
// is added.
void MaxWidth::get_preferred_height_vfunc(int& minimum, int& natural) const {
    minimum = natural = 0;
    if (const Gtk::Widget* child = get_child()) child->get_preferred_height(minimum, natural);
    add_border(minimum, natural);
}

void MaxWidth::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
    minimum = natural = 0;
    if (const Gtk::Widget* child = get_child()) child->get_preferred_height_for_width(width, minimum, natural);
    add_border(minimum, natural);
}

void MaxWidth::add_border(int& minimum, int& natural) const {
    // The border lies on both sides: a border width of 50 adds 100 to the minimum and to the
    // natural size.
    const int border = 2 * int(get_border_width());
    minimum += border;
    natural += border;
}

void MaxWidth::on_size_allocate(Gtk::Allocation& allocation) {
    set_allocation(allocation);
    Gtk::Widget* child = get_child();
    if (!child || !child->get_visible()) return;
    int child_minimum = 0, child_natural = 0;
    child->get_preferred_width_for_height(allocation.get_height(), child_minimum, child_natural);
    // The margin lies within the maximum width.
    const int border = int(get_border_width());
    const MaxWidthArea area =
        max_width_area(allocation.get_x(), allocation.get_width(), max_width_, child_minimum, border);
    // The border comes off above and below: at y 0 with a height of 900 and a border of 50, the
    // child starts at 50 and is 800 high.
    Gtk::Allocation inner(area.x, allocation.get_y() + border, area.width, allocation.get_height() - 2 * border);
    child->size_allocate(inner);
}

// ---- extension ---------------------------------------------------------------------

const ActionTable& DistractionFreeMainWindowExtension::class_action_table() {
    // Built at the first call and shared from then on. It has no actions of its own and only links
    // to the base class's table.
    static const ActionTable table("DistractionFreeMainWindowExtension", {},
                                   {&MainWindowExtension::class_action_table()});
    return table;
}

DistractionFreeMainWindowExtension::DistractionFreeMainWindowExtension(PluginClass& plugin, MainWindow& window_)
    : MainWindowExtension(plugin, window_) {
    connectto(plugin.preferences(), "changed", [this](SignalEmitter&, SignalArgs) { on_preferences_changed(); });
    window_state_ = window.signal_window_state_event().connect(
        [this](GdkEventWindowState* event) {
            // The event also reports other changes, such as maximising; only a flipped full-screen
            // bit counts here. Returning false lets the event go on to further handlers.
            if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) on_fullscreen_changed();
            return false;
        },
        true);
    save_uistate_ = window.signal_save_uistate().connect([this] { store_panes_shown_before(); });
    // A window that is already in full screen sends no event for it, so the mode is entered by
    // hand.
    if (window.isfullscreen) on_fullscreen_changed();
}

DistractionFreeMainWindowExtension::~DistractionFreeMainWindowExtension() {
    window_state_.disconnect();
    save_uistate_.disconnect();
    disconnect_all();
    // The window is going: its page view must not go down with the box.
    if (maxwidth_) maxwidth_->remove();
    // The provider belongs to the screen, not to the window, and would go on styling the program's
    // other windows.
    if (provider_) Gtk::StyleContext::remove_provider_for_screen(Gdk::Screen::get_default(), provider_);
}

void DistractionFreeMainWindowExtension::teardown() {
    window_state_.disconnect();
    save_uistate_.disconnect();
    // Unlike in the destructor, the window stays in use, so leave() puts the page view back into
    // it.
    if (maxwidth_) leave();
}

void DistractionFreeMainWindowExtension::on_preferences_changed() {
    if (window.isfullscreen && !plugin().preferences().get("hide_menubar", Value(true)).truthy())
        get_toggle_action(window, "toggle_menubar").call(true);
}

void DistractionFreeMainWindowExtension::on_fullscreen_changed() {
    // The menu bar is shown first in both directions; enter() runs after this and hides it again
    // if the preference says so.
    get_toggle_action(window, "toggle_menubar").call(true);
    if (window.isfullscreen) {
        // Testing maxwidth_ keeps a repeated call from entering twice, which would record the
        // already hidden panes as the state to return to.
        if (!maxwidth_) enter();
    } else if (maxwidth_) {
        leave();
    }
}

void DistractionFreeMainWindowExtension::enter() {
    const ConfigDict& preferences = plugin().preferences();
    // The panes must be recorded before "toggle_panes" hides them, or each would be stored as
    // hidden.
    show_panes_ = !window.get_visible_panes().empty();
    shown_before_.clear();
    for (const std::string& key : PANE_KEYS) shown_before_[key] = window.get_pane_state(key).visible;
    get_toggle_action(window, "toggle_panes").call(false);
    get_toggle_action(window, "toggle_menubar").call(!preferences.get("hide_menubar", Value(true)).truthy());

    PageView& pageview = *window.pageview();
    // The box's width is fixed at construction, so each entry makes a new box with the current
    // preference.
    maxwidth_ = std::make_unique<MaxWidth>(int(preferences.get("max_page_width", Value(850)).as_int()));
    // A GTK widget has one parent at a time: the page view has to leave the window before the box
    // can take it.
    window.remove(pageview);
    maxwidth_->add(pageview);
    window.add(*maxwidth_);
    maxwidth_->set_border_width(guint(preferences.get("vmargin", Value(50)).as_int()));
    maxwidth_->show();

    show_center_bars(false);

    provider_ = Gtk::CssProvider::create();
    try {
        provider_->load_from_data(distraction_free_css(checked_color(preferences, "textcolor", "#2e3436"),
                                                       checked_color(preferences, "basecolor", "#babdb6")));
    } catch (const Glib::Error& error) {
        distractionfree_log.warning("Style sheet not loaded: %s", error.what());
    }
    // The provider is added even when loading failed, so leave() and the destructor have one case
    // to undo. At this priority its rules win over the theme's.
    Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), provider_,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void DistractionFreeMainWindowExtension::leave() {
    if (provider_) {
        Gtk::StyleContext::remove_provider_for_screen(Gdk::Screen::get_default(), provider_);
        provider_.reset();
    }
    PageView& pageview = *window.pageview();
    // The page view comes out of the box before the box is destroyed, and the box out of the
    // window before the page view goes back in.
    maxwidth_->remove();
    window.remove(*maxwidth_);
    maxwidth_.reset();
    window.add(pageview);
    pageview.show();

    get_toggle_action(window, "toggle_panes").call(show_panes_);
    show_center_bars(true);
    // Moving the page view between parents costs it the keyboard focus.
    pageview.grab_focus();
}

void DistractionFreeMainWindowExtension::store_panes_shown_before() {
    // Outside the mode the window's own record of the panes is right and stays as it is.
    if (!maxwidth_ || !window.uistate) return;
    for (const auto& [key, shown] : shown_before_) {
        if (!window.uistate->definition(key)) continue;
        const Value stored = window.uistate->get(key);
        if (!stored.is_list()) continue;
        // Only the visible flag is replaced; the rest of the pane's stored state is written back
        // as read.
        PaneState state = pane_state_from_value(stored);
        state.visible = shown;
        window.uistate->set(key, pane_state_to_value(state));
    }
}

void DistractionFreeMainWindowExtension::show_center_bars(bool show) {
    // The centre bars are what precedes the top pane's strip of tabs in
    // the window's central column.
    Gtk::Widget& strip = window.minimized_tabs(TOP_PANE);
    auto* column = dynamic_cast<Gtk::Container*>(strip.get_parent());
    if (!column) return;
    for (Gtk::Widget* child : column->get_children()) {
        // Children from the strip onwards keep their state; only those before it are shown or
        // hidden.
        if (child == &strip) break;
        if (show) child->show();
        else child->hide();
    }
}

void add_distractionfree_gui_extensions(PluginRegistry& registry) {
    registry.add_extension_classes(DISTRACTIONFREE_PLUGIN_KEY,
                                   {ExtensionClass::of<DistractionFreeMainWindowExtension>()});
}

}  // namespace quenzo::gui
