#pragma once
// The side panes of a notebook window as the user switches them: the
// "toggle_panes" action that follows the panes' own state, and the key
// (<Primary>Space or Alt+Space, by preference) that moves the focus between
// the page and the side panes, showing the panes for the moment when they
// are hidden and hiding them again once the focus returns to the page.
//
// Main thread only.

#include <gtkmm/accelgroup.h>
#include <gtkmm/widget.h>

#include <functional>

#include "config/configdict.h"

namespace quenzo::gui {

class PageView;
class Window;

class SidePaneFocus {
public:
    // The window holds the "toggle_panes" action; `pageview` gives its page
    // view, null while there is none.
    SidePaneFocus(Window& window, std::function<PageView*()> pageview);
    ~SidePaneFocus();
    SidePaneFocus(const SidePaneFocus&) = delete;
    SidePaneFocus& operator=(const SidePaneFocus&) = delete;

    // What the toggle action does.
    void toggle(bool show);
    // The focus key; reports the key as handled.
    bool key_toggle();
    // The window's focus moved.
    void focus_changed(Gtk::Widget* focus);
    // Binds the focus key as the preferences ask, again on each call.
    void bind_keys(const ConfigDict& preferences);

private:
    Window& window_;
    std::function<PageView*()> pageview_;
    sigc::connection pane_state_connection_;
    Glib::RefPtr<Gtk::AccelGroup> accels_;
    bool blocked_ = false;
    bool autoclose_ = false;
};

}  // namespace quenzo::gui
