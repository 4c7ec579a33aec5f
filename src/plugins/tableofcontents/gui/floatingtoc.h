#pragma once
// The table of contents as a small box floating over the top right corner
// of the page text, for readers who want it always in view without giving
// up a side pane: a head "ToC" that folds the heading tree away and back,
// and the tree below it. The box sizes itself to its content within half
// the width and most of the height of the text area, and hides while the
// page has no headings.
//
// Main thread only.

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include "plugins/tableofcontents/gui/tableofcontents_gui.h"
#include "signals/delayed_callback.h"
#include "signals/signals.h"

namespace quenzo {

// An event box that keeps every button press and release on it, so that
// clicks on the head never reach the page below.
class MyEventBox : public Gtk::EventBox {
public:
    // A release, after it was kept from the page.
    sigc::signal<void()>& signal_released() { return released_; }

protected:
    bool on_button_press_event(GdkEventButton*) override { return true; }
    bool on_button_release_event(GdkEventButton*) override {
        released_.emit();
        return true;
    }

private:
    sigc::signal<void()> released_;
};

class FloatingToC : public Gtk::Box, public ConnectorMixin {
public:
    static constexpr int MARGIN_END = 12;
    static constexpr int MARGIN_TOP = 12;
    static constexpr int SCROLL_MARGIN = 10;

    // Puts itself over the page view's text.
    explicit FloatingToC(gui::PageView& pageview);
    ~FloatingToC() override;

    ToCWidget& tocwidget() { return tocwidget_; }
    Gtk::Label& head() { return head_; }
    MyEventBox& head_box() { return head_box_; }

    void set_preferences(bool show_h1, bool include_hr, int fontsize);
    // Drops the tree's connections and its own; the box stays inert until
    // it is destroyed.
    void disconnect_all();

    // Folds the tree away, or back.
    void on_toggle();
    void update_size_and_position_after_change();
    void update_size_and_position();

private:
    gui::PageView& pageview_;
    Gtk::TextView& textview_;
    MyEventBox head_box_;
    Gtk::Label head_;
    ToCWidget tocwidget_;
    DelayedCallback<> resized_;
    sigc::connection size_allocate_;
    sigc::connection changed_;
    // The size measured again once the tree has measured its rows.
    sigc::connection settled_;
    sigc::connection released_;
};

}  // namespace quenzo
