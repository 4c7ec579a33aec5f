// The dialogs that the notebook commands open: each gets the command's
// window as its parent, the notebook, and the window's navigation model to
// show the pages it finds.

#include "gui/mainwindow/customtoolsdialog.h"
#include "gui/mainwindow/exportdialog.h"
#include "gui/mainwindow/notebookchooser.h"
#include "gui/mainwindow/preferencesdialog.h"
#include "gui/mainwindow/propertiesdialog.h"
#include "gui/mainwindow/recentchangesdialog.h"
#include "gui/mainwindow/searchdialog.h"
#include "gui/mainwindow/serverwindow.h"
#include "gui/mainwindow/templateeditordialog.h"
#include "gui/mainwindow/uiactions.h"
#include "gui/navigation.h"
#include "gui/pageview/pageview.h"
#include "gui/pageview/savecopydialog.h"

namespace quenzo::gui {

namespace {

// Shows a page found by a dialog in the command's window, at the match
// when the dialog searched the text.
OpenPageCallback open_in_window(NavigationModel* navigation) {
    // The callback holds a bare pointer, so the navigation model has to outlive whatever dialog
    // keeps the callback. With a null model a chosen page is ignored, and the match is shown only
    // if open_page() gives a view and the dialog passed a query.
    return [navigation](const Path& path, const std::optional<FindQuery>& find) {
        if (!navigation) return;
        PageView* view = navigation->open_page(path);
        if (view && find) view->show_find(*find, true);
    };
}

}  // namespace

// No hook captures anything: what it needs of the window comes from the actions object it is
// called with, so one set of hooks can serve several windows.
UIActions::DialogHooks UIActions::standard_dialogs() {
    DialogHooks hooks;
    hooks.open_notebook = [](UIActions& actions) {
        // Copied out so that the callback needs nothing from the actions object when a notebook is
        // chosen.
        NavigationModel* navigation = actions.navigation;
        Dialog::unique<NotebookDialog>(&actions, actions.widget, [navigation](const NotebookInfo& info) {
            if (navigation) navigation->open_notebook(info.uri);
        }).present();
    };
    hooks.save_copy = [](UIActions& actions, const PagePtr& page) {
        SaveCopyDialog(actions.widget, *actions.notebook, page).run_copy();
    };
    hooks.export_pages = [](UIActions& actions, const std::optional<Path>& page) {
        // A false result ends the command here, before an export dialog is made.
        if (!actions.ensure_index_uptodate()) return;
        ExportDialog(actions.widget, actions.notebook, page).run();
    };
    hooks.search = [](UIActions& actions, const std::optional<std::string>& query, bool focus_results) {
        auto dialog = SearchDialog::open(actions.widget, actions.notebook, actions.page,
                                         open_in_window(actions.navigation));
        // The dialog is presented first, then searched, and the focus is placed last. Without a
        // query no search is started here, and the user can type one.
        dialog->present();
        if (query) dialog->search(*query);
        if (focus_results) {
            dialog->results_treeview.grab_focus();
        } else {
            dialog->focus_query_end();
        }
    };
    hooks.recent_changes = [](UIActions& actions) {
        Dialog::unique<RecentChangesDialog>(&actions, actions.widget, actions.notebook,
                                            open_in_window(actions.navigation))
            .present();
    };
    hooks.properties = [](UIActions& actions) { PropertiesDialog(actions.widget, actions.notebook).run(); };
    hooks.preferences = [](UIActions& actions, const std::optional<std::string>& tab,
                           const std::optional<std::string>& plugin) {
        PreferencesDialog(actions.widget, tab, plugin).run();
    };
    hooks.templates = [](UIActions& actions) { TemplateEditorDialog(actions.widget).run(); };
    // Hands over the notebook's URI and not the shared object, so this call gives the server
    // window no share in the notebook's ownership.
    hooks.server = [](UIActions& actions) { open_server_window(actions.notebook->uri(), 8080, false, "Default"); };
    return hooks;
}

// Returned by itself and not as one of the DialogHooks, but it follows the same pattern: the
// parent window is read from the actions at call time.
std::function<void(UIActions&)> UIActions::standard_custom_tools_dialog() {
    return [](UIActions& actions) { CustomToolManagerDialog(actions.widget).run(); };
}

}  // namespace quenzo::gui
