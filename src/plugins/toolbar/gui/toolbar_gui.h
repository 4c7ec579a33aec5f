#pragma once
// The tool bar plugin in the windows: every window with a page view (main
// window and page windows, one extension per page view) gets its toolbar
// shown or hidden, placed, styled and sized as the preferences say, and
// the formatting tools go either into that toolbar or into the page view's
// edit bar: "include_formatting" is kept the opposite of the page view's
// "show_edit_bar", whichever of the two the user changes. The task list
// window's toolbar, when it has one, takes the style and size.
//
// Disabling the plugin gives the window its default toolbar back; style
// and icon size stay as last set.
//
// Main thread only.

#include <gtkmm/toolbar.h>

#include "gui/pageview/pageviewextension.h"
#include "pluginframework/plugin.h"
#include "plugins/tasklist/gui/tasklistwindow.h"

namespace quenzo::gui {

// The toolkit's style and icon size named by the preference keys; the
// default for a key nobody knows.
Gtk::ToolbarStyle toolbar_style_from_key(const std::string& key);
Gtk::IconSize toolbar_icon_size_from_key(const std::string& key);
// Gives the toolbar the style and icon size of the plugin's preferences.
void style_toolbar(Gtk::Toolbar& toolbar, const ConfigDict& preferences);

class ToolBarMainWindowExtension : public PageViewExtension {
    QUENZO_ACTIONS(ToolBarMainWindowExtension)
public:
    ToolBarMainWindowExtension(PluginClass& plugin, PageView& pageview);
    ~ToolBarMainWindowExtension() override;

    void apply_preferences();

protected:
    void teardown() override;

private:
    void on_pageview_preferences_changed();

    bool applying_ = false;
};

class ToolbarTaskListWindowExtension : public TaskListWindowExtension {
    QUENZO_ACTIONS(ToolbarTaskListWindowExtension)
public:
    ToolbarTaskListWindowExtension(PluginClass& plugin, TaskListWindow& window);
    ~ToolbarTaskListWindowExtension() override;

    void apply_preferences();
};

void add_toolbar_gui_extensions(PluginRegistry& registry);

}  // namespace quenzo::gui
