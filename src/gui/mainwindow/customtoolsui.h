#pragma once
// The custom tools in a window's menus: one action per valid tool in the
// action group "custom_tools" (so a key binding can be given to each, keyed
// by that group and the tool's key) and one menu item per tool in the
// placeholder "custom_tools" of the Tools menu. Both are rebuilt whenever
// the tools change anywhere in the process.

#include <gtkmm/actiongroup.h>
#include <gtkmm/iconfactory.h>
#include <gtkmm/uimanager.h>

#include <string>

#include "gui/customtools.h"

namespace quenzo::gui {

class CustomToolManagerUI : public ConnectorMixin {
public:
    static constexpr const char* GROUP_NAME = "custom_tools";
    // Stock ids of tools whose icon is a file: this and the key.
    static constexpr const char* STOCK_PREFIX = "quenzo-custom-tool";

    // Builds the actions and menu items at once.
    CustomToolManagerUI(Glib::RefPtr<Gtk::UIManager> uimanager, CustomToolPageView& pageview);
    ~CustomToolManagerUI() override;
    CustomToolManagerUI(const CustomToolManagerUI&) = delete;
    CustomToolManagerUI& operator=(const CustomToolManagerUI&) = delete;

    CustomToolManager& manager() { return manager_; }
    // The current action group; null between a removal and a rebuild.
    const Glib::RefPtr<Gtk::ActionGroup>& actiongroup() const { return actiongroup_; }

    // A new action group with one action per valid tool.
    Glib::RefPtr<Gtk::ActionGroup> get_actiongroup();
    // The menu definition for the valid tools.
    std::string get_ui_xml();

private:
    void add_customtools();
    void remove_customtools();
    void on_changed();

    Glib::RefPtr<Gtk::UIManager> uimanager_;
    CustomToolPageView& pageview_;
    CustomToolManager manager_;
    Glib::RefPtr<Gtk::IconFactory> iconfactory_;
    Glib::RefPtr<Gtk::ActionGroup> actiongroup_;
    Gtk::UIManager::ui_merge_id merge_id_ = 0;
};

}  // namespace quenzo::gui
