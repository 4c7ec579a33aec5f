#pragma once
// The attachment browser's side-pane tab: the attachments folder of the
// page in a page view, shown in a FileBrowserIconView, with buttons to open
// the folder in the file manager, refresh, and zoom the icons. The tab
// follows the page shown, counts the attachments in its title and shows a
// placeholder when there are none. It lives in every window with a page
// view (main window and page windows); the icon size is kept in the
// notebook's state.
//
// Main thread only.

#include <gtkmm/box.h>
#include <gtkmm/stack.h>

#include <memory>
#include <optional>
#include <string>

#include "config/configdict.h"
#include "gui/imageview.h"
#include "gui/pageview/pageviewextension.h"
#include "gui/sidepane.h"
#include "gui/widgets.h"
#include "plugins/attachmentbrowser/gui/iconview.h"
#include "pluginframework/plugin.h"

namespace quenzo {

// Zoom steps double or halve the icon size between these.
inline constexpr int MIN_ICON_ZOOM = 16;
inline constexpr int DEFAULT_ICON_ZOOM = 64;

class AttachmentBrowserWindowExtension;
class Page;

class AttachmentBrowserPluginWidget : public Gtk::Box, public gui::WindowSidePaneWidget {
public:
    AttachmentBrowserPluginWidget(AttachmentBrowserWindowExtension& extension,
                                  const std::shared_ptr<ConfigDict>& uistate, gui::NavigationModel& opener,
                                  ConfigDict& preferences);

    std::optional<std::string> plugin_key() const override;
    void set_orientation(Gtk::Orientation orientation) override;
    bool set_embeded_closebutton(Gtk::Button* button) override;

    // Shows the folder (it need not exist) and updates the count.
    void set_folder(FolderPtr folder);
    // Count in the title, placeholder or icons, zoom buttons.
    void update_status();
    void set_icon_size(int icon_size);
    void zoom_in();
    void zoom_out();
    void refresh();
    void open_folder();

    AttachmentBrowserWindowExtension& extension() { return extension_; }
    gui::NavigationModel& opener() { return opener_; }
    gui::FileBrowserIconView& iconview() { return iconview_; }
    Gtk::Stack& stack() { return stack_; }
    Gtk::Box& buttonbox() { return buttonbox_; }
    Gtk::Button& zoom_in_button() { return zoom_in_button_; }
    Gtk::Button& zoom_out_button() { return zoom_out_button_; }

private:
    void apply_preferences();
    void update_zoom_buttons();

    AttachmentBrowserWindowExtension& extension_;
    const std::shared_ptr<ConfigDict>& uistate_;
    gui::NavigationModel& opener_;
    ConfigDict& preferences_;
    gui::UIStateProperty icon_size_;
    gui::FileBrowserIconView iconview_;
    Gtk::Stack stack_;
    gui::StatusPage placeholder_;
    Gtk::Box buttonbox_{Gtk::ORIENTATION_HORIZONTAL, 0};
    gui::IconButton open_folder_button_{"document-open", false};
    gui::IconButton refresh_button_{"view-refresh", false};
    gui::IconButton zoom_in_button_{"zoom-in", false};
    gui::IconButton zoom_out_button_{"zoom-out", false};
    Gtk::Button* closebutton_ = nullptr;
    ScopedConnection preferences_connection_;
};

class AttachmentBrowserWindowExtension : public gui::PageViewExtension {
    QUENZO_ACTIONS(AttachmentBrowserWindowExtension)
public:
    AttachmentBrowserWindowExtension(PluginClass& plugin, gui::PageView& pageview);
    ~AttachmentBrowserWindowExtension() override;

    AttachmentBrowserPluginWidget& widget() { return *widget_; }
    // Stops the folder monitor and the thumbnail worker; the base takes the
    // tab out of the window.
    void teardown() override;

private:
    void show_page(const Page& page);

    std::unique_ptr<AttachmentBrowserPluginWidget> widget_;
};

// Joins the pane to the plugin's entry in the table of plugins.
void add_attachmentbrowser_gui_extensions(PluginRegistry& registry);

}  // namespace quenzo
