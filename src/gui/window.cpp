/*
 * Lays out the main window as bars round a central row of nested paneds, with the main widget in
 * the middle, a side pane on each edge, and for each pane a strip of minimized tabs that stands in
 * for it when closed. Opening and closing goes through set_pane_state(), which swaps pane and
 * strip, records the state and emits the change signal; get_pane_state() reads the live widgets
 * while a pane is visible and the record otherwise. show_all() calls init_uistate(), which applies
 * the stored states once, and save_uistate() writes nothing before that. Sizes that depend on the
 * window wait for the first real allocation.
 */
#include "gui/window.h"

#include <gtkmm/frame.h>

#include <algorithm>
#include <stdexcept>

#include "base/strings.h"

namespace quenzo::gui {

namespace {

// The stored form is visible, size, active tab, for instance [true, 200, "index"], with null for
// no tab. Both the config check and pane_state_from_value() use this test, so a value that one
// accepts the other can read.
bool is_pane_state(const Value& value) {
    if (!value.is_list() || value.as_list().size() != 3) return false;
    const ValueList& items = value.as_list();
    return items[0].is_bool() && items[1].is_int() && (items[2].is_string() || items[2].is_null());
}

// A string is taken as the text form of a value and parsed; anything else is already typed and
// passes as it is.
Value evaluated(const Value& value) {
    return value.is_string() ? evaluate_config_text(value.as_string()) : value;
}

}  // namespace

// ---- Stored pane states ------------------------------------------------------

Value pane_state_to_value(const PaneState& state) {
    // A missing tab is written as null, not left out, because is_pane_state() insists on three
    // items.
    return ValueList{state.visible, state.size, state.activetab ? Value(*state.activetab) : Value()};
}

PaneState pane_state_from_value(const Value& value) {
    if (!is_pane_state(value)) throw std::invalid_argument("Value is not a valid pane state");
    const ValueList& items = value.as_list();
    PaneState state{items[0].as_bool(), int(items[1].as_int()), std::nullopt};
    if (items[2].is_string()) state.activetab = items[2].as_string();
    return state;
}

ConfigDefinitionPaneState::ConfigDefinitionPaneState(const PaneState& default_value)
    : ConfigDefinitionByClass(pane_state_to_value(default_value), &ConfigClass::list()) {}

Value ConfigDefinitionPaneState::check(const Value& value) const {
    if (accepts_as_empty(value)) return Value();
    const Value v = evaluated(value);
    if (!is_pane_state(v)) throw ConfigValueError("Value is not a valid pane state");
    // Returns the evaluated value, so what began as text is handed on as a list, the form
    // init_uistate() looks for.
    return v;
}

std::string ConfigDefinitionPaneState::tostring(const Value& value) const { return to_compact_json(value); }

ConfigDefinitionPaneToggle::ConfigDefinitionPaneToggle() : ConfigDefinition(false) {
    // The default names all the panes, the same set toggle_panes() falls back on when it finds no
    // keys.
    ValueList keys(PANE_KEYS.begin(), PANE_KEYS.end());
    set_default(keys);
}

Value ConfigDefinitionPaneToggle::check(const Value& value) const {
    if (accepts_as_empty(value)) return Value();
    const Value v = evaluated(value);
    // One unknown name rejects the whole list. An empty list passes, and toggle_panes() takes it
    // to mean all panes.
    const bool ok = v.is_list() && std::all_of(v.as_list().begin(), v.as_list().end(), [](const Value& item) {
                        return item.is_string() &&
                               std::find(PANE_KEYS.begin(), PANE_KEYS.end(), item.as_string()) != PANE_KEYS.end();
                    });
    if (!ok) throw ConfigValueError(format("Unknown pane names in: %s", v.to_string()));
    return v;
}

std::string ConfigDefinitionPaneToggle::tostring(const Value& value) const { return to_compact_json(value); }

std::string format_title(const std::string& title) {
    // "Home" becomes "Home - Quenzo", while "About Quenzo" throws, whatever its case, as its last
    // 7 bytes in lower case are " quenzo". The length test keeps the subtraction from wrapping
    // round on shorter titles.
    const std::string lower_title = Glib::ustring(title).lowercase();
    if (lower_title.size() >= 7 && lower_title.compare(lower_title.size() - 7, 7, " quenzo") == 0)
        throw std::logic_error(format("Title already names the program: %s", title));
    return format("%s - Quenzo", title);
}

// ---- Window ------------------------------------------------------------------

Window::Window() : uistate(std::make_shared<ConfigDict>()) {
    overlay_.set_name("_quenzo_window_overlay");
    main_box_.set_name("quenzo-window-main-box");
    // The base class's add() is named outright because this class's own add() puts its widget into
    // bottom_paned_, deep inside the layout built here.
    Gtk::Window::add(overlay_);
    overlay_.add(main_box_);
    main_box_.pack_start(central_row_, true, true);

    for (const std::string& key : PANE_KEYS) {
        // Each strip is given a reference to its pane, so the pane has to be made first.
        pane_objects_[key] = std::make_unique<WindowSidePane>(key);
        if (key == LEFT_PANE) strip_objects_[key] = std::make_unique<VMinimizedTabs>(*pane_objects_[key], 90);
        else if (key == RIGHT_PANE) strip_objects_[key] = std::make_unique<VMinimizedTabs>(*pane_objects_[key], 270);
        else strip_objects_[key] = std::make_unique<HMinimizedTabs>(*pane_objects_[key]);
    }
    // These entries only borrow: pane_objects_ and strip_objects_ own the panes and strips.
    panes_[LEFT_PANE] = {&left_paned_, pane_objects_[LEFT_PANE].get(), strip_objects_[LEFT_PANE].get()};
    panes_[RIGHT_PANE] = {&right_paned_, pane_objects_[RIGHT_PANE].get(), strip_objects_[RIGHT_PANE].get()};
    panes_[TOP_PANE] = {&top_paned_, pane_objects_[TOP_PANE].get(), strip_objects_[TOP_PANE].get()};
    panes_[BOTTOM_PANE] = {&bottom_paned_, pane_objects_[BOTTOM_PANE].get(), strip_objects_[BOTTOM_PANE].get()};

    central_row_.pack_start(minimized_tabs(LEFT_PANE), false, true);
    central_row_.pack_start(left_paned_, true, true);
    central_row_.pack_start(minimized_tabs(RIGHT_PANE), false, true);
    // The nesting runs from the outside in: the left pane beside right_paned_, which holds the
    // central column beside the right pane. Panes are packed without resize, so extra window width
    // goes to the page.
    left_paned_.pack1(pane(LEFT_PANE), false, false);
    left_paned_.pack2(right_paned_, true, false);
    right_paned_.pack1(central_vbox_, true, false);
    right_paned_.pack2(pane(RIGHT_PANE), false, false);
    central_vbox_.set_name("_quenzo_window_central_vbox");
    central_vbox_.pack_start(minimized_tabs(TOP_PANE), false, true);
    minimized_tabs(TOP_PANE).set_name("_quenzo_window_top_minimized");
    central_vbox_.pack_start(top_paned_, true, true);
    central_vbox_.pack_start(minimized_tabs(BOTTOM_PANE), false, true);
    top_paned_.pack1(pane(TOP_PANE), false, false);
    top_paned_.pack2(bottom_paned_, true, false);
    // The bottom pane grows with the window, unlike the other three.
    bottom_paned_.pack2(pane(BOTTOM_PANE), true, false);
    for (const std::string key : {LEFT_PANE, RIGHT_PANE}) pane(key).set_size_request(SIDE_PANE_MIN_WIDTH, -1);
    // These panes are the second child of their paned, so the divider's position measures the page
    // before them and not the pane. A default can only be worked out once the paned's extent is
    // known, hence the unset size and the allocation handler.
    for (const std::string key : {RIGHT_PANE, BOTTOM_PANE}) {
        pane(key).state.size = PANE_SIZE_UNSET;
        paned(key).signal_size_allocate().connect([this, key](Gtk::Allocation&) { on_paned_allocate(key); }, true);
    }

    for (const std::string& key : PANE_KEYS) {
        WindowSidePane& side = pane(key);
        MinimizedTabs& strip = minimized_tabs(key);
        // Keeps show_all() on the window from revealing a pane and its strip together;
        // set_pane_state() lifts the flag on whichever of the two is to show.
        side.set_no_show_all(true);
        strip.set_no_show_all(true);
        side.signal_close().connect([this, key] { set_pane_state(key, false); });
        strip.signal_clicked().connect(
            [this, key](const std::string& tab) { set_pane_state(key, true, std::nullopt, tab, true); });
        // Connected after the notebook's own handler, so get_pane_state() already finds the new
        // page. set_pane_state() also lands here when it changes the page, so listeners may hear
        // of one change twice.
        side.notebook().signal_switch_page().connect(
            [this, key](Gtk::Widget*, guint) {
                PaneState state = get_pane_state(key);
                signal_pane_state_changed_.emit(key, state.visible, state.activetab);
            },
            true);
    }
}

// Takes back the weak pointer, which is the address of a member: a widget that outlived the window
// would otherwise write into freed memory when it goes.
Window::~Window() { set_last_sidepane_focus(nullptr); }

void Window::add(Gtk::Widget& widget) {
    main_widget_ = &widget;
    bottom_paned_.pack1(widget, true, false);
}

void Window::add_bar(Gtk::Widget& widget, const std::string& position) {
    if (position == TOP) {
        main_box_.pack_start(widget, false, true);
        // Just above the central row, so top bars stack in the order added.
        const auto children = main_box_.get_children();
        // With a menu bar in place the children are menu bar, row, new bar, so the row's index is
        // 1. Moving the new bar to 1 puts it under the menu bar and pushes the row to 2.
        const int row = int(std::find(children.begin(), children.end(), &central_row_) - children.begin());
        main_box_.reorder_child(widget, row);
    } else if (position == BOTTOM) {
        main_box_.pack_start(widget, false, true);
    } else if (position == RIGHT) {
        central_row_.pack_start(widget, false, true);
    } else if (position == LEFT) {
        central_row_.pack_start(widget, false, true);
        // Each new left bar goes outside the earlier ones and outside the strip of minimized tabs,
        // the mirror image of what appending does on the right.
        central_row_.reorder_child(widget, 0);
    } else {
        throw std::invalid_argument(format("Unknown bar position: %s", position));
    }
}

void Window::add_center_bar(Gtk::Widget& widget) {
    central_vbox_.pack_start(widget, false, true);
    // Moved to the top of the central column, above the top strip and any center bar added before.
    central_vbox_.reorder_child(widget, 0);
}

void Window::move_bottom_minimized_tabs_to_statusbar(Gtk::Box& statusbar) {
    MinimizedTabs& strip = minimized_tabs(BOTTOM_PANE);
    // A widget has one parent at a time, so the strip leaves the column before it joins the frame;
    // strip_objects_ keeps it alive in between. The strip must still be in the column, so this
    // works once per window.
    central_vbox_.remove(strip);
    auto* frame = Gtk::manage(new Gtk::Frame());
    frame->set_shadow_type(Gtk::SHADOW_NONE);
    frame->add(strip);
    statusbar.pack_end(*frame, false, true);
    strip.set_statusbar_style(true);
    // Only the frame is shown here. Whether the strip inside it shows is still up to
    // set_pane_state().
    frame->show();
}

void Window::add_sidepane_widget(const std::string& key, Gtk::Widget& widget, const std::string& pane_key) {
    // The widget goes in first because set_pane_state() does not open an empty pane.
    pane(pane_key).add_sidepane_widget(key, widget);
    set_pane_state(pane_key, true);
}

bool Window::is_direct_child(Gtk::Widget& widget) {
    Gtk::Widget* parent = widget.get_parent();
    return parent == &main_box_ || parent == &central_row_ || parent == &central_vbox_ || parent == &bottom_paned_;
}

void Window::remove(Gtk::Widget& widget) {
    if (&widget == last_sidepane_focus_) set_last_sidepane_focus(nullptr);
    // Bars and the main widget sit directly in one of the window's containers and are taken out
    // there. Everything else is looked for in the side panes, and a widget found in neither place
    // throws.
    if (is_direct_child(widget)) {
        static_cast<Gtk::Container*>(widget.get_parent())->remove(widget);
        if (&widget == main_widget_) main_widget_ = nullptr;
        return;
    }
    for (const std::string& key : PANE_KEYS) {
        if (pane(key).remove_sidepane_widget(widget)) {
            // Closes a pane that has just lost its last widget, so no empty area is left beside
            // the page.
            if (pane(key).is_empty()) set_pane_state(key, false);
            return;
        }
    }
    throw std::invalid_argument("Widget not found in this window");
}

std::optional<std::string> Window::current_tab(WindowSidePane& side) {
    const int current = side.notebook().get_current_page();
    // An empty notebook reports -1, which counts as having no active tab.
    if (current < 0) return std::nullopt;
    if (auto* widget = dynamic_cast<WindowSidePaneWidget*>(side.notebook().get_nth_page(current)))
        return widget->tab_key;
    return std::nullopt;
}

// A visible pane is read from its widgets, since the user may have dragged the divider or changed
// tabs, and the record is brought up to date. A hidden pane returns the record, which keeps the
// size and tab for reopening. While the default size is pending, the size is given as unset, so a
// meaningless divider position is not saved as the user's choice.
PaneState Window::get_pane_state(const std::string& key) {
    WindowSidePane& side = pane(key);
    if (side.get_visible()) {
        const int size =
            panes_.at(key).default_size_pending ? PANE_SIZE_UNSET : usable_size(key, paned(key).get_position());
        side.state = {true, size, current_tab(side)};
    }
    return side.state;
}

int Window::usable_size(const std::string& key, int size) {
    // The left pane's size is its width; the right pane's is the page's.
    if (key != LEFT_PANE || size == PANE_SIZE_UNSET) return size;
    return std::max(size, SIDE_PANE_MIN_WIDTH);
}

void Window::apply_default_size(const std::string& key) {
    Gtk::Paned& divided = paned(key);
    const bool horizontal = divided.get_orientation() == Gtk::ORIENTATION_HORIZONTAL;
    const int extent = horizontal ? divided.get_allocated_width() : divided.get_allocated_height();
    // Before its first allocation a paned counts 1 pixel.
    panes_.at(key).default_size_pending = extent <= 1;
    // The page gets three quarters: in a paned 1000 pixels wide the divider goes to 750, leaving
    // about 250 for the pane.
    if (extent > 1) divided.set_position(extent * 3 / 4);
}

void Window::on_paned_allocate(const std::string& key) {
    if (panes_.at(key).default_size_pending && pane(key).get_visible()) apply_default_size(key);
}

void Window::set_pane_state(const std::string& key, bool visible, std::optional<int> size,
                            std::optional<std::string> activetab, bool grab_focus) {
    WindowSidePane& side = pane(key);
    MinimizedTabs& strip = minimized_tabs(key);
    // With nothing to change, no signal is emitted and only the focus may move. A size or tab
    // given for a pane that is already open still goes through.
    if (side.get_visible() == visible && !size && !activetab) {
        if (grab_focus) side.grab_focus();
        return;
    }
    // Read before anything is shown or hidden, while the divider of an open pane still has its
    // position; once hidden, only the old record could be returned.
    const PaneState current = get_pane_state(key);
    const int new_size = usable_size(key, size.value_or(current.size));
    if (!activetab) activetab = current.activetab;
    if (visible) {
        // An empty pane stays hidden with its strip unchanged, yet the request is still recorded
        // and signalled below.
        if (!side.is_empty()) {
            strip.hide();
            strip.set_no_show_all(true);
            // Has to be lifted before show_all(), which does nothing on a widget that has the flag
            // set. The strip gets the flag in exchange, so a later show_all() on the window does
            // not bring it back.
            side.set_no_show_all(false);
            side.show_all();
            if (new_size == PANE_SIZE_UNSET) {
                apply_default_size(key);
            } else {
                panes_.at(key).default_size_pending = false;
                paned(key).set_position(new_size);
            }
            if (activetab) {
                Gtk::Notebook& notebook = side.notebook();
                for (int i = 0; i < notebook.get_n_pages(); ++i) {
                    auto* widget = dynamic_cast<WindowSidePaneWidget*>(notebook.get_nth_page(i));
                    // If no page has that key, the current page stays.
                    if (widget && widget->tab_key == *activetab) notebook.set_current_page(i);
                }
            }
            if (grab_focus) side.grab_focus();
        }
    } else {
        // Drops a default still waiting for an allocation. It was already read above as an unset
        // size and is recorded as such, so the next opening works it out again.
        panes_.at(key).default_size_pending = false;
        side.hide();
        side.set_no_show_all(true);
        strip.set_no_show_all(false);
        strip.show_all();
    }
    // Recorded before the signal, so a listener asking for the state of a pane just closed gets
    // the new one.
    side.state = {visible, new_size, activetab};
    signal_pane_state_changed_.emit(key, visible, activetab);
}

void Window::toggle_panes(std::optional<bool> show) {
    const bool visible = !get_visible_panes().empty();
    const bool wanted = show.value_or(!visible);
    // Returning here also protects the stored list: hiding when nothing is visible would overwrite
    // it with an empty one.
    if (wanted == visible) return;
    uistate->define("toggle_panes", std::make_shared<ConfigDefinitionPaneToggle>());
    if (wanted) {
        const Value stored = uistate->get("toggle_panes");
        std::vector<std::string> keys;
        if (stored.is_list())
            for (const Value& key : stored.as_list()) keys.push_back(key.as_string());
        if (keys.empty()) keys = PANE_KEYS;
        for (const std::string& key : keys) set_pane_state(key, true);
    } else {
        ValueList keys;
        // Collected and stored before the loop below closes the panes. If left and bottom are
        // open, those two are stored, and the next call that shows panes opens just them.
        for (WindowSidePane* side : get_visible_panes()) keys.emplace_back(side->key());
        uistate->set("toggle_panes", keys);
        for (const std::string& key : PANE_KEYS) set_pane_state(key, false);
    }
}

const ActionTable& Window::class_action_table() {
    // Built on the first call and shared by all windows, so the actions name member functions, not
    // an object.
    static const ActionTable table(
        "Window", {
                      action("show_all_panes", &Window::show_all_panes,
                             {.label = "_All Panes", .accelerator = std::string(PRIMARY_MODIFIER_STRING) + "F9"}),
                  });
    return table;
}

void Window::show_all_panes() {
    for (const std::string& key : PANE_KEYS) set_pane_state(key, true);
}

// Follows the order of PANE_KEYS, on which focus_sidepane() relies for its choice, and leaves out
// empty panes.
std::vector<WindowSidePane*> Window::get_visible_panes() {
    std::vector<WindowSidePane*> visible;
    for (WindowSidePane* side : get_used_panes())
        if (side->get_visible()) visible.push_back(side);
    return visible;
}

std::vector<WindowSidePane*> Window::get_used_panes() {
    std::vector<WindowSidePane*> used;
    for (const std::string& key : PANE_KEYS)
        if (!pane(key).is_empty()) used.push_back(&pane(key));
    return used;
}

void Window::init_uistate() {
    // Runs once per window; a second reading would undo what the user has changed since the first.
    if (uistate_read_) return;
    uistate->define("toggle_panes", std::make_shared<ConfigDefinitionPaneToggle>());
    for (const std::string& key : PANE_KEYS) {
        WindowSidePane& side = pane(key);
        // The state and tab order at this moment become the defaults, so a pane with nothing
        // stored keeps what the program set up before the first show.
        uistate->define(key, std::make_shared<ConfigDefinitionPaneState>(get_pane_state(key)));
        uistate->define(key + "_order", std::make_shared<StringAllowEmpty>(Value(join(side.get_ordering(), ","))));
        const Value stored = uistate->get(key);
        if (stored.is_list()) {
            const PaneState state = pane_state_from_value(stored);
            set_pane_state(key, state.visible, state.size, state.activetab);
        }
        const Value order = uistate->get(key + "_order");
        if (order.is_string() && !order.as_string().empty()) side.set_ordering(split(order.as_string(), ","));
    }
    // Set only at the end: set_pane_state() emits signals during the loop, and a listener that
    // saves would otherwise overwrite the stored states of panes not read yet.
    uistate_read_ = true;
}

void Window::save_uistate() {
    if (!uistate_read_) return;
    for (const std::string& key : PANE_KEYS) {
        if (!uistate->definition(key)) continue;
        uistate->set(key, pane_state_to_value(get_pane_state(key)));
        uistate->set(key + "_order", join(pane(key).get_ordering(), ","));
    }
}

void Window::set_last_sidepane_focus(Gtk::Widget* widget) {
    // The old registration goes first, as GObject holds the address of this member and not its
    // value. If the widget is gone, the member is already null and there is nothing to take back.
    if (last_sidepane_focus_gobj_)
        g_object_remove_weak_pointer(G_OBJECT(last_sidepane_focus_gobj_),
                                     reinterpret_cast<gpointer*>(&last_sidepane_focus_gobj_));
    // Nothing clears this pointer when the widget goes, so it is to be read through
    // last_sidepane_focus(), which checks the weak pointer first.
    last_sidepane_focus_ = widget;
    last_sidepane_focus_gobj_ = widget ? widget->gobj() : nullptr;
    if (last_sidepane_focus_gobj_)
        g_object_add_weak_pointer(G_OBJECT(last_sidepane_focus_gobj_),
                                  reinterpret_cast<gpointer*>(&last_sidepane_focus_gobj_));
}

Gtk::Widget* Window::last_sidepane_focus() const {
    // The toolkit clears the weak pointer when the widget goes.
    return last_sidepane_focus_gobj_ ? last_sidepane_focus_ : nullptr;
}

void Window::on_set_focus(Gtk::Widget* focus) {
    // Climbs from the focused widget and remembers it if a side pane is among its ancestors. Focus
    // elsewhere, or none at all, leaves the remembered widget alone, so the user can return to it
    // from the page.
    for (Gtk::Widget* ancestor = focus; ancestor; ancestor = ancestor->get_parent()) {
        if (dynamic_cast<WindowSidePane*>(ancestor)) {
            set_last_sidepane_focus(focus);
            break;
        }
    }
    Gtk::Window::on_set_focus(focus);
}

bool Window::focus_last_focussed_sidepane() {
    Gtk::Widget* widget = last_sidepane_focus();
    if (!widget || !widget->get_visible()) return false;
    widget->grab_focus();
    return true;
}

bool Window::focus_sidepane() {
    if (focus_last_focussed_sidepane()) return true;
    auto visible = get_visible_panes();
    if (visible.empty()) return false;
    // Without a remembered widget to go back to, the first visible pane gets the focus.
    visible.front()->notebook().grab_focus();
    return true;
}

void Window::show() { show_all(); }

void Window::show_all() {
    // Comes before the window is shown, so it opens with its panes already in their stored state.
    // show() and present() both lead here, so neither can skip it.
    init_uistate();
    Gtk::Window::show_all();
}

void Window::present() {
    show_all();
    Gtk::Window::present();
}

}  // namespace quenzo::gui
