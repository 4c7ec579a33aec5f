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

#include <gtkmm/menu.h>
#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "actions/actions.h"
#include "notebook/notebook.h"
#include "notebook/page.h"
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
    // A full pass, which takes in the pages flagged for indexing again
    // (Index::flag_reindex), behind the progress dialog. True unless the
    // user cancelled; failures are raised as above.
    bool update_index();
    void manage_custom_tools();

    // Fills the menu with the items of the popup "<scope>_popup" of
    // "menubar.xml", bound to these commands. std::invalid_argument for
    // another scope, Error "No such popup defined in %s: %s" when the file
    // lacks the popup.
    void populate_menu_with_actions(const std::string& scope, Gtk::Menu& menu);

    // The custom tools dialog (the standard one unless replaced); without a
    // runner the command is unavailable.
    static void set_custom_tools_runner(std::function<void(UIActions&)> runner);

    // Notebook and page commands
    void new_page();
    void new_sub_page();
    void new_page_here();
    void show_open_notebook();
    void import_page();
    void save_copy();
    void show_export();
    // Mails the default page: subject its name, body its plain text.
    void email_page();
    void move_page();
    void move_page(const std::optional<Path>& path);
    void delete_page();
    void delete_page(const std::optional<Path>& path);
    void show_properties();
    void copy_location();
    void show_templateeditor();
    void show_preferences();
    void show_preferences(const std::optional<std::string>& tab, const std::optional<std::string>& plugin);
    void show_search();
    void show_search(const std::optional<std::string>& query, bool focus_results = false);
    void show_search_section();
    void show_search_section(const std::optional<Path>& path);
    void show_search_backlinks();
    void show_search_backlinks(const std::optional<Path>& path);
    void show_recent_changes();
    void open_attachments_folder();
    void open_notebook_folder();
    void open_document_root();
    void edit_page_source();
    void edit_page_source(const PagePtr& page);
    void show_server_gui();
    void show_debug_log();
    void show_help();
    void show_help(const std::optional<std::string>& page);
    void show_help_faq();
    void show_help_keys();
    void show_help_bugs();
    void show_about();

    // The dialogs of preferences, properties, export, search, recent
    // changes, templates, the web server, the notebook chooser and "Save A
    // Copy"; a command whose hook is empty is unavailable.
    struct DialogHooks {
        std::function<void(UIActions&)> open_notebook;
        std::function<void(UIActions&, const PagePtr& page)> save_copy;
        std::function<void(UIActions&, const std::optional<Path>& page)> export_pages;
        std::function<void(UIActions&, const std::optional<std::string>& query, bool focus_results)> search;
        std::function<void(UIActions&)> recent_changes;
        std::function<void(UIActions&)> properties;
        std::function<void(UIActions&, const std::optional<std::string>& tab, const std::optional<std::string>& plugin)>
            preferences;
        std::function<void(UIActions&)> templates;
        std::function<void(UIActions&)> server;
    };
    // The hooks start as the standard dialogs; tests put stand-ins in.
    static DialogHooks& dialog_hooks();
    static DialogHooks standard_dialogs();
    static std::function<void(UIActions&)> standard_custom_tools_dialog();
    // The actions of the commands above; the class table builds on it.
    static const ActionTable& command_action_table();
    // Sensitivity of the commands, set once by the constructor.
    void init_commands();

private:
    Gtk::Window* toplevel() const;
    // Shows the index update in the progress dialog until it ends.
    bool follow_index_update(const NotebookOperationPtr& op);
};

}  // namespace quenzo::gui
