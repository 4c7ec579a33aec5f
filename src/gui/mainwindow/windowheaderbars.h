#pragma once
// The header bars of a notebook window: the one in the window decoration
// (when the user wants one) and, in fullscreen, one that slides in while the
// pointer is at the top edge and stays while one of its menus is open.
//
// Main thread only.

#include <gtkmm/eventbox.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/revealer.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <string>

namespace quenzo::gui {

class WindowHeaderBars {
public:
    // Lays the slide-in bar over the window's overlay, when its child is one.
    explicit WindowHeaderBars(Gtk::Window& window);

    // Makes the decoration's header bar when `decorated`, has `populate`
    // fill it and the slide-in bar, and lets the slide-in bar follow the
    // pointer; not while there is no decoration header bar and
    // `toolbar_shown`: the toolbar then has its own button to leave.
    void build(bool decorated, const std::function<void(Gtk::HeaderBar&)>& populate,
               std::function<bool()> toolbar_shown);
    void set_title(const std::string& title);
    // Entering fullscreen puts the slide-in bar in place, hidden.
    void set_fullscreen(bool fullscreen);

    // Null without a header bar in the decoration.
    Gtk::HeaderBar* headerbar() const { return headerbar_.get(); }
    Gtk::HeaderBar& fullscreen_headerbar() { return fullscreen_headerbar_; }
    Gtk::EventBox& fullscreen_eventbox() { return fullscreen_eventbox_; }
    Gtk::Revealer& fullscreen_revealer() { return fullscreen_revealer_; }

private:
    // An open menu of the header bar keeps it revealed.
    void hide_unless_menu_open();

    Gtk::Window& window_;
    std::function<bool()> toolbar_shown_;
    std::unique_ptr<Gtk::HeaderBar> headerbar_;
    Gtk::EventBox fullscreen_eventbox_;
    Gtk::Revealer fullscreen_revealer_;
    Gtk::HeaderBar fullscreen_headerbar_;
};

}  // namespace quenzo::gui
