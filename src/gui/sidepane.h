#pragma once
// The side panes of a window and the widgets shown in them. A window has
// four panes (left, right, top, bottom); each is a WindowSidePane, a tabbed
// container of plugin widgets with a close control that adapts its chrome
// to what it holds: a title bar for one widget, a tab row for several.
// While a pane is hidden its tabs stay reachable as buttons in a minimized
// strip along the window edge (HMinimizedTabs, VMinimizedTabs).
//
// The widgets shown in panes (page index, tags, calendar, backlinks...)
// derive from a toolkit widget class and from WindowSidePaneWidget, which
// gives them a title that a live info text (a count) may replace, a
// right-click popover with their plugin's preferences, and hooks for the
// pane's orientation and for embedding the pane's close button.

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/notebook.h>
#include <gtkmm/popover.h>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/configdict.h"
#include "pluginframework/panes.h"

namespace quenzo {
class PluginClass;
}

namespace quenzo::gui {

// Every loop over the panes runs in this order.
inline const std::vector<std::string> PANE_KEYS = {LEFT_PANE, RIGHT_PANE, TOP_PANE, BOTTOM_PANE};

// The size of a right or bottom pane that was never given one: when shown
// it leaves the page three quarters of the room it shares with the pane.
// (Their size counts what lies before the divider, the page, so a fixed
// default would squeeze the page in a wide window.)
inline constexpr int PANE_SIZE_UNSET = -1;
// The narrowest a left or right pane gets: below it a page index shows
// little more than "..." for each name. The panes keep it when a bar below
// the page asks for room, and a narrower size is never stored.
inline constexpr int SIDE_PANE_MIN_WIDTH = 120;

// Shown or not, size (the divider position of the pane's paned), key of the
// current tab.
struct PaneState {
    bool visible = false;
    int size = 200;
    std::optional<std::string> activetab;
    bool operator==(const PaneState&) const = default;
};

class WindowSidePaneWidget {
public:
    virtual ~WindowSidePaneWidget();

    // Tab title with a mnemonic ("Inde_x").
    std::string title = "NAME";
    // Set by the pane: the key the widget was added under.
    std::string tab_key;

    // Sets (or with nullopt clears) the text shown instead of the title, in
    // every live title label at once.
    void set_info(const std::optional<std::string>& text);
    const std::optional<std::string>& info_text() const { return info_text_; }
    // A new label showing the info text or the title; it follows set_info
    // for as long as it exists.
    Gtk::Label* get_title_label();

    // A popover with the items of populate_popover_menu and, when the
    // plugin has preferences, "Preferences..."; null when empty.
    Gtk::Popover* get_popover_menu(Gtk::Widget& relative_to);
    virtual void populate_popover_menu(Gtk::Box& box);
    // The key of the plugin that defines the widget's class; none by default.
    virtual std::optional<std::string> plugin_key() const { return std::nullopt; }
    // The loaded plugin of plugin_key(), or null.
    PluginClass* get_plugin() const;
    bool can_show_plugin_preferences() const;
    // Opens the preferences dialog at the plugin, for the window of this
    // widget. A programming fault without a plugin, or without an opener.
    void show_plugin_preferences();
    // The preferences dialog is the application's affair; its start-up
    // installs the opener, which gets this widget and the plugin.
    static void set_preferences_opener(std::function<void(Gtk::Widget& from, PluginClass& plugin)> opener);

    // Offers the pane's close button (null takes it back); true when placed.
    virtual bool set_embeded_closebutton(Gtk::Button* button);
    // Called when added to a pane: horizontal in the top and bottom panes.
    virtual void set_orientation(Gtk::Orientation orientation);

private:
    std::string label_text() const;
    std::optional<std::string> info_text_;
    // Weak pointers: the toolkit clears an entry when its label goes.
    std::list<GtkWidget*> title_labels_;
};

// One key of a side-pane widget's state section, read and written like a
// field (the attachment browser's "icon_size", the task list's choices).
// The first access defines the key with setdefault(key, default, check), so
// a stored value that fails the check reads as the default, with a warning.
//
//   std::shared_ptr<ConfigDict> uistate;   // set by the plugin's extension
//   UIStateProperty icon_size{uistate, "icon_size", 64, ConfigCheck::choices({32, 64, 128})};
//   icon_size = 128;
class UIStateProperty {
public:
    UIStateProperty(const std::shared_ptr<ConfigDict>& section, std::string key, Value default_value,
                    ConfigCheck check = {});
    Value get() const;
    void set(const Value& value);
    UIStateProperty& operator=(const Value& value) {
        set(value);
        return *this;
    }
    UIStateProperty(const UIStateProperty&) = delete;
    UIStateProperty& operator=(const UIStateProperty&) = delete;

private:
    ConfigDict& section() const;
    const std::shared_ptr<ConfigDict>& section_;
    std::string key_;
    Value default_;
    ConfigCheck check_;
};

class WindowSidePane : public Gtk::Box {
public:
    explicit WindowSidePane(std::string key);

    const std::string& key() const { return key_; }
    Gtk::Box& topbar() { return topbar_; }
    Gtk::Notebook& notebook() { return notebook_; }
    // What the window remembers of the pane.
    PaneState state;

    // `widget` must be a WindowSidePaneWidget with a title (else a
    // programming fault, std::logic_error).
    void add_sidepane_widget(const std::string& key, Gtk::Widget& widget);
    // False when the widget is no page of this pane.
    bool remove_sidepane_widget(Gtk::Widget& widget);
    bool is_empty() const { return notebook_.get_n_pages() == 0; }
    // Focuses the current page (the first when none is current).
    void grab_focus();
    std::vector<std::string> get_ordering();
    // Named pages move to the front in the given order; unknown keys skip.
    void set_ordering(const std::vector<std::string>& keys);

    // The user asked to hide the pane (close buttons, Escape).
    sigc::signal<void>& signal_close() { return signal_close_; }

protected:
    bool on_key_press_event(GdkEventKey* event) override;

private:
    Gtk::Button* make_close_button();
    void update_topbar();
    Gtk::Widget* page_for_key(const std::string& key);
    void attach_popover(Gtk::Widget& holder, WindowSidePaneWidget& widget);

    std::string key_;
    Gtk::Box topbar_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Notebook notebook_;
    Gtk::Button* notebook_close_ = nullptr;
    sigc::signal<void> signal_close_;
};

// The buttons of a hidden pane's tabs along the window edge. Angle 0 is a
// horizontal strip, 90 and 270 vertical ones with turned labels.
class MinimizedTabs : public Gtk::Box {
public:
    MinimizedTabs(WindowSidePane& sidepane, int angle);

    int angle() const { return angle_; }
    void set_statusbar_style(bool statusbar_style);
    bool statusbar_style() const { return statusbar_style_; }
    // A button was clicked: its tab key.
    sigc::signal<void, std::string>& signal_clicked() { return signal_clicked_; }

private:
    void rebuild();
    WindowSidePane& sidepane_;
    int angle_;
    bool statusbar_style_ = false;
    sigc::signal<void, std::string> signal_clicked_;
};

class HMinimizedTabs : public MinimizedTabs {
public:
    explicit HMinimizedTabs(WindowSidePane& sidepane, int angle = 0) : MinimizedTabs(sidepane, angle) {}
};

class VMinimizedTabs : public MinimizedTabs {
public:
    explicit VMinimizedTabs(WindowSidePane& sidepane, int angle = 90) : MinimizedTabs(sidepane, angle) {}
};

}  // namespace quenzo::gui
