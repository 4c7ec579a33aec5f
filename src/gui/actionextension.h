#pragma once
// How plugins put their commands into windows. A window or page-view
// extension declares actions like any other class (src/actions); deriving
// from ActionExtensionBase merges them into the window: one menu entry per
// action in the window's UI manager, placed by the action's first menu hint,
// shortcuts without entries, a submenu per radio action, and header-bar
// buttons for actions with the "headerbar" hint. Teardown takes it all out
// again, so a plugin disabled and enabled again merges anew.
//
// The window's own menu definition provides the menu bar "menubar" with the
// menu actions and plugin placeholders that uimanager_xml() names.
//
// Main thread only.

#include <gtkmm/actiongroup.h>
#include <gtkmm/toolbar.h>
#include <gtkmm/uimanager.h>
#include <gtkmm/widget.h>

#include <string>
#include <vector>

#include "actions/actions.h"
#include "pluginframework/extensions.h"

namespace quenzo::gui {

// Whether windows use a header bar unless the user says otherwise: not on
// macOS and Windows, whose own title bars users expect.
#if defined(__APPLE__) || defined(_WIN32)
inline constexpr bool os_default_headerbar = false;
#else
inline constexpr bool os_default_headerbar = true;
#endif

class ActionExtensionBase : public ExtensionBase, public ActionHolder {
public:
    // The UI definition of one action: an accelerator only for "accelonly";
    // else a menu item (a submenu for a radio action, whose menu action is
    // added to `actiongroup`) in the placeholder of the menu that the first
    // hint names, or of `defaultmenu`.
    static std::string uimanager_xml(BoundActionMethod& action, const Glib::RefPtr<Gtk::ActionGroup>& actiongroup,
                                     const std::string& defaultmenu);

    // One action's header-bar button; both do nothing without a header bar.
    void add_to_headerbar(BoundActionMethod& action);
    void remove_from_headerbar(BoundActionMethod& action);
    // Shows the button once, or removes it (a plugin preference changed).
    void set_action_in_headerbar(BoundActionMethod& action, bool visible);

    // The extension's toolkit action group once merged, else null.
    const Glib::RefPtr<Gtk::ActionGroup>& actiongroup() const { return actiongroup_; }

protected:
    // Only subclasses exist: a window or page-view extension of a plugin.
    ActionExtensionBase(PluginClass& plugin, Extendable& obj);

    // Merges the actions into the UI manager's menus and the header bar
    // (windows with menus), or into the header bar alone.
    void add_actions(const Glib::RefPtr<Gtk::UIManager>& uimanager);
    void add_headerbar_actions();

private:
    // Undoes both merges; harmless when run again.
    void remove_actions();
    Gtk::Widget* extended_widget() const;

    Glib::RefPtr<Gtk::UIManager> uimanager_;
    std::vector<Gtk::UIManager::ui_merge_id> merge_ids_;
    Glib::RefPtr<Gtk::ActionGroup> actiongroup_;
};

// Appends tool buttons for the actions of the objects (and their
// extensions), in order: "view" actions first, then the others, a separator
// between the two groups. Taken are actions with a "toolbar" hint, or an
// icon and a "view" or "tools" hint; "headerbar" actions only with
// `include_headercontrols` (windows that show no header bar). With
// `include_customtools` a button per custom tool marked for the toolbar
// follows last (after a separator when buttons of other than view actions
// came before); a click runs the tool for the page view of the button's
// window. The owner fills the toolbar again when the tools change.
void populate_toolbar_with_actions(Gtk::Toolbar& toolbar, const std::vector<ActionHolder*>& objects,
                                   bool include_headercontrols = false, bool include_customtools = false);

}  // namespace quenzo::gui
