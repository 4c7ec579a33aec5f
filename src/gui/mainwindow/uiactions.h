#pragma once
// The notebook and page commands that menus offer and that belong to no
// window in particular. Every main window and page window owns one, whose
// default page follows the page it shows; context menus of side panes make
// short-lived ones for the clicked page. The commands act on one notebook
// and that default page; pages open through the window's navigation model.
//
// Its toolkit action group is named "UIActions", which is also the group
// name of its key bindings in "accelmap".
//
// Main thread only.

#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "actions/actions.h"
#include "notebook/notebook.h"
#include "notebook/path.h"
#include "signals/signals.h"

namespace Gtk {
class Menu;
}

namespace quenzo::gui {

class NavigationModel;

// Scopes of context menus on a page: a page in the page index, the empty
// part of the index, a path-bar button.
inline constexpr const char* PAGE_EDIT_ACTIONS = "page_edit";
inline constexpr const char* PAGE_ROOT_ACTIONS = "page_root";
inline constexpr const char* PAGE_ACCESS_ACTIONS = "page_access";

class UIActions : public ActionHolder, public ConnectorMixin {
    QUENZO_ACTIONS(UIActions)
public:
    // `widget` is the owner and parent of dialogs (may be null).
    UIActions(Gtk::Widget* widget, std::shared_ptr<Notebook> notebook, std::optional<Path> page,
              NavigationModel* navigation);
    ~UIActions() override;

    Gtk::Widget* widget;
    std::shared_ptr<Notebook> notebook;
    // The default page of the commands.
    std::optional<Path> page;
    NavigationModel* navigation;

    // Actions
    // Saves the page of every window first and refuses while one cannot be
    // saved; then closes every window and quits the application.
    void quit();
    // A page window for the default page.
    void open_new_window();
    // A page window for the page (else the default page), presented, then
    // at the anchor.
    void open_new_window(const std::optional<Path>& page, const std::optional<std::string>& anchor,
                         bool anchor_fail_silent = false);
    void check_and_update_index();
    // True unless the user cancelled. Failures of the index update are
    // raised again after the progress dialog closed.
    bool check_and_update_index(bool update_only);
    // True when the index is up to date or was brought up to date.
    bool ensure_index_uptodate();
    void manage_custom_tools();

    // Fills the menu with the items of the popup "<scope>_popup" of
    // "menubar.xml", bound to these commands. std::invalid_argument for
    // another scope, Error "No such popup defined in %s: %s" when the file
    // lacks the popup.
    void populate_menu_with_actions(const std::string& scope, Gtk::Menu& menu);

    // The custom tools dialog comes from its own module; without a runner
    // the command is unavailable.
    static void set_custom_tools_runner(std::function<void(UIActions&)> runner);

private:
    Gtk::Window* toplevel() const;
};

}  // namespace quenzo::gui
