#pragma once
// The base of every top-level window that shows pages (the main window and
// page windows). It lays the window out around one main widget (the page
// view) with bars at the edges and four side panes, left, right, top and
// bottom, into which plugins put their widgets as tabs. A pane without
// widgets takes no room. For each pane the window keeps a state (shown,
// size, current tab), announces changes with "pane-state-changed", stores
// the states and tab orders in its state section (`uistate`, which the
// subclass sets before the first show) and restores them on the first show.
//
// Stored forms, in the state section:
//   left_pane = [true,250,"PageIndexWidget"]   (shown, size, current tab)
//   left_pane_order = TagsWidget,PageIndexWidget
//   toggle_panes = ["left_pane","bottom_pane"]  (shown before hiding all)
//
// Main thread only.

#include <gtkmm/box.h>
#include <gtkmm/overlay.h>
#include <gtkmm/paned.h>
#include <gtkmm/window.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actions/actions.h"
#include "config/configdict.h"
#include "config/definitions.h"
#include "gui/sidepane.h"
#include "gui/widgets.h"

namespace quenzo::gui {


// A pane state (shown, size, current tab or null), stored as compact JSON.
class ConfigDefinitionPaneState : public ConfigDefinitionByClass {
public:
    explicit ConfigDefinitionPaneState(const PaneState& default_value);
    Value check(const Value& value) const override;
    std::string tostring(const Value& value) const override;
    std::string type_name() const override { return "ConfigDefinitionPaneState"; }
};

// The panes to show again when the panes are toggled back on.
class ConfigDefinitionPaneToggle : public ConfigDefinition {
public:
    ConfigDefinitionPaneToggle();
    Value check(const Value& value) const override;
    std::string tostring(const Value& value) const override;
    std::string type_name() const override { return "ConfigDefinitionPaneToggle"; }
};

Value pane_state_to_value(const PaneState& state);
// std::invalid_argument for anything but a checked pane state value.
PaneState pane_state_from_value(const Value& value);

// "%s - Quenzo"; a title that already ends so is a programming fault.
std::string format_title(const std::string& title);

// Subclasses list this table among the parents of their own, so every
// window offers "show_all_panes".
class Window : public Gtk::Window, public ActionHolder {
    QUENZO_ACTIONS(Window)
public:
    Window();
    ~Window() override;

    // The window's state section; set by the subclass before the first show.
    std::shared_ptr<ConfigDict> uistate;

    // The main widget (the page view).
    void add(Gtk::Widget& widget) override;
    // Bars at "top", "bottom", "left" or "right".
    void add_bar(Gtk::Widget& widget, const std::string& position);
    // Above the top minimized strip in the central column; last added on top.
    void add_center_bar(Gtk::Widget& widget);
    void move_bottom_minimized_tabs_to_statusbar(Gtk::Box& statusbar);
    // Adds a side-pane widget under `key` (its class name) and shows the pane.
    void add_sidepane_widget(const std::string& key, Gtk::Widget& widget, const std::string& pane);
    // A bar, the main widget or a side-pane widget; std::invalid_argument
    // "Widget not found in this window" otherwise.
    void remove(Gtk::Widget& widget);

    PaneState get_pane_state(const std::string& pane);
    void set_pane_state(const std::string& pane, bool visible, std::optional<int> size = std::nullopt,
                        std::optional<std::string> activetab = std::nullopt, bool grab_focus = false);
    // Hides all panes, remembering the shown ones, or shows those again;
    // nullopt toggles.
    void toggle_panes(std::optional<bool> show = std::nullopt);
    // Shows all four panes (action "_All Panes", <Primary>F9).
    void show_all_panes();
    std::vector<WindowSidePane*> get_visible_panes();
    std::vector<WindowSidePane*> get_used_panes();

    // Reads pane states, tab orders and the toggle memory once.
    virtual void init_uistate();
    virtual void save_uistate();

    bool focus_sidepane();
    bool focus_last_focussed_sidepane();

    // Both apply the stored state first.
    void show();
    void show_all();
    void present();

    WindowSidePane& pane(const std::string& key) { return *panes_.at(key).pane; }
    MinimizedTabs& minimized_tabs(const std::string& key) { return *panes_.at(key).strip; }
    Gtk::Paned& paned(const std::string& key) { return *panes_.at(key).paned; }

    // (pane key, visible, current tab key or null)
    sigc::signal<void, std::string, bool, std::optional<std::string>>& signal_pane_state_changed() {
        return signal_pane_state_changed_;
    }

protected:
    void on_set_focus(Gtk::Widget* focus) override;

private:
    struct PaneParts {
        Gtk::Paned* paned = nullptr;
        WindowSidePane* pane = nullptr;
        MinimizedTabs* strip = nullptr;
        // Shown without a size before the paned had room to divide.
        bool default_size_pending = false;
    };
    // Sets the divider of a pane shown without a size, now or once its
    // paned has its first allocation.
    void apply_default_size(const std::string& key);
    void on_paned_allocate(const std::string& key);
    // A stored or restored size that leaves the pane usable.
    static int usable_size(const std::string& key, int size);
    static std::optional<std::string> current_tab(WindowSidePane& pane);
    bool is_direct_child(Gtk::Widget& widget);
    void set_last_sidepane_focus(Gtk::Widget* widget);
    Gtk::Widget* last_sidepane_focus() const;

    Gtk::Overlay overlay_;
    Gtk::Box main_box_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box central_row_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Paned left_paned_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Paned right_paned_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Box central_vbox_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Paned top_paned_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Paned bottom_paned_{Gtk::ORIENTATION_VERTICAL};
    std::map<std::string, std::unique_ptr<WindowSidePane>> pane_objects_;
    std::map<std::string, std::unique_ptr<MinimizedTabs>> strip_objects_;
    std::map<std::string, PaneParts> panes_;
    Gtk::Widget* main_widget_ = nullptr;
    Gtk::Widget* last_sidepane_focus_ = nullptr;
    GtkWidget* last_sidepane_focus_gobj_ = nullptr;
    bool uistate_read_ = false;
    sigc::signal<void, std::string, bool, std::optional<std::string>> signal_pane_state_changed_;
};

}  // namespace quenzo::gui
