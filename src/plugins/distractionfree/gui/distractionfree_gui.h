#pragma once
// Full screen without distractions: while the main window is in full
// screen the side panes and the bars above the page are hidden, the menu
// bar too unless the user keeps it, and the page view sits centred in a
// box of limited width (MaxWidth) with a margin, in the plugin's colours
// (a style sheet for the whole screen). Leaving full screen puts
// everything back; side panes come back only when some were shown before.
//
// Width, margin and colours are read anew at each entry into full screen;
// the menu-bar preference applies at once. Disabling the plugin in full
// screen leaves the mode first: the box it made holds the page view. The
// window's state is stored with the side panes as they were before the
// mode, so that closing the window in full screen loses none.
//
// Main thread only.

#include <gtkmm/bin.h>
#include <gtkmm/cssprovider.h>

#include <map>
#include <memory>
#include <string>

#include "gui/mainwindow/mainwindow.h"
#include "pluginframework/plugin.h"

namespace quenzo::gui {

// A single-child box that gives its child at most `max_width` pixels,
// centred, when the child can be that narrow.
class MaxWidth : public Gtk::Bin {
public:
    explicit MaxWidth(int max_width);
    int max_width() const { return max_width_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void get_preferred_width_vfunc(int& minimum, int& natural) const override;
    void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;
    void get_preferred_height_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
    void on_size_allocate(Gtk::Allocation& allocation) override;

private:
    void add_border(int& minimum, int& natural) const;
    const int max_width_;
};

class DistractionFreeMainWindowExtension : public MainWindowExtension {
    QUENZO_ACTIONS(DistractionFreeMainWindowExtension)
public:
    DistractionFreeMainWindowExtension(PluginClass& plugin, MainWindow& window);
    ~DistractionFreeMainWindowExtension() override;

    // The box around the page view while in full screen, else null.
    MaxWidth* maxwidth() const { return maxwidth_.get(); }
    bool has_style() const { return static_cast<bool>(provider_); }
    // Runs on every change of the window's full-screen bit.
    void on_fullscreen_changed();

protected:
    void teardown() override;

private:
    void on_preferences_changed();
    void enter();
    void leave();
    void show_center_bars(bool show);

    // The panes are stored as they were before the mode, for the next
    // start: the mode is left when the window is closed.
    void store_panes_shown_before();

    bool show_panes_ = true;
    // Whether each pane was shown before full screen, by pane key.
    std::map<std::string, bool> shown_before_;
    std::unique_ptr<MaxWidth> maxwidth_;
    Glib::RefPtr<Gtk::CssProvider> provider_;
    sigc::connection window_state_;
    sigc::connection save_uistate_;
};

void add_distractionfree_gui_extensions(PluginRegistry& registry);

}  // namespace quenzo::gui
