/*
 * Puts one set of controls into two header bars: one in the window decoration, made only on
 * request, and one inside a revealer inside an event box laid over the content. The constructor
 * nests and places the overlay parts, and build() then fills both bars and connects the pointer
 * and menu signals. It packs and connects anew at each call, so it belongs once per object. After
 * that set_fullscreen() decides whether the event box exists on screen, and the revealer decides
 * whether its bar is seen.
 */
#include "gui/mainwindow/windowheaderbars.h"

#include <gtkmm/button.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/overlay.h>

#include "base/i18n.h"

namespace quenzo::gui {

WindowHeaderBars::WindowHeaderBars(Gtk::Window& window) : window_(window) {
    // The slide-in header bar of fullscreen lies over the top of the content.
    fullscreen_eventbox_.set_size_request(1, -1);
    fullscreen_eventbox_.set_valign(Gtk::ALIGN_START);
    fullscreen_eventbox_.add(fullscreen_revealer_);
    fullscreen_revealer_.add(fullscreen_headerbar_);
    // Keeps a show_all() on the window from bringing up the bar outside fullscreen.
    fullscreen_eventbox_.set_no_show_all(true);
    if (auto* overlay = dynamic_cast<Gtk::Overlay*>(window_.get_child())) overlay->add_overlay(fullscreen_eventbox_);
}

void WindowHeaderBars::build(bool decorated, const std::function<void(Gtk::HeaderBar&)>& populate,
                             std::function<bool()> toolbar_shown) {
    toolbar_shown_ = std::move(toolbar_shown);
    if (decorated) {
        headerbar_ = std::make_unique<Gtk::HeaderBar>();
        headerbar_->set_show_close_button(true);
        window_.set_titlebar(*headerbar_);
    }
    auto* leave = Gtk::make_managed<Gtk::Button>();
    leave->set_image_from_icon_name("view-restore-symbolic", Gtk::ICON_SIZE_BUTTON);
    leave->set_tooltip_text(tr("Leave Fullscreen"));
    leave->signal_clicked().connect([this] { window_.unfullscreen(); });
    fullscreen_headerbar_.pack_end(*leave);

    fullscreen_eventbox_.add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK);
    fullscreen_eventbox_.signal_enter_notify_event().connect([this](GdkEventCrossing*) {
        // Asked at each entry, since the toolbar can come and go. With a decoration bar, or with
        // an empty function, the bar slides in.
        if (!headerbar_ && toolbar_shown_ && toolbar_shown_()) return false;
        fullscreen_revealer_.set_reveal_child(true);
        return false;
    });
    fullscreen_eventbox_.signal_leave_notify_event().connect([this](GdkEventCrossing* event) {
        // Leaving into a child (the header bar's buttons) is no leave.
        if (event && event->detail == GDK_NOTIFY_INFERIOR) return false;
        hide_unless_menu_open();
        return false;
    });

    // populate can run twice, and a widget has one parent, so it must make new widgets for each
    // bar.
    if (headerbar_) {
        populate(*headerbar_);
        headerbar_->show_all();
    }
    populate(fullscreen_headerbar_);
    fullscreen_headerbar_.show_all();
    // Closing a menu may bring no further leave event, so the toggle checks again. Only menu
    // buttons that are direct children by now are connected.
    for (auto* bar : {headerbar_.get(), &fullscreen_headerbar_}) {
        if (!bar) continue;
        for (Gtk::Widget* child : bar->get_children())
            if (auto* menu = dynamic_cast<Gtk::MenuButton*>(child))
                menu->signal_toggled().connect([this] { hide_unless_menu_open(); });
    }
}

void WindowHeaderBars::hide_unless_menu_open() {
    for (Gtk::Widget* child : fullscreen_headerbar_.get_children())
        if (auto* menu = dynamic_cast<Gtk::MenuButton*>(child); menu && menu->get_active()) return;
    fullscreen_revealer_.set_reveal_child(false);
}

void WindowHeaderBars::set_title(const std::string& title) {
    if (headerbar_) headerbar_->set_title(title);
    fullscreen_headerbar_.set_title(title);
}

void WindowHeaderBars::set_fullscreen(bool fullscreen) {
    if (fullscreen) {
        // The flag must go first, or show_all() would skip the event box.
        fullscreen_eventbox_.set_no_show_all(false);
        fullscreen_eventbox_.show_all();
        fullscreen_revealer_.set_reveal_child(false);
    } else {
        fullscreen_eventbox_.hide();
        fullscreen_eventbox_.set_no_show_all(true);
    }
}

}  // namespace quenzo::gui
