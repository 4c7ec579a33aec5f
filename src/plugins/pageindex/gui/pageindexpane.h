#pragma once
// The page index pane: the notebook's page tree (PageTreeView over a
// PageTreeStore) in a side pane of the main window, bold at the page that
// the window shows and following it. Its plugin preferences (pane,
// drag and drop, auto-expansion, scroll bar, tooltips, tree lines) apply
// at once when they change.
//
// One extension per main window (NotebookViewExtension): page windows have
// no page index.
//
// Main thread only.

#include <gtkmm/box.h>

#include <memory>

#include "gui/mainwindow/mainwindow.h"
#include "gui/sidepane.h"
#include "plugins/pageindex/gui/pagetreeview.h"
#include "pluginframework/plugin.h"

namespace quenzo::gui {

// The side-pane widget: the view in a scrolled window, titled "Inde_x".
class PageIndexWidget : public Gtk::Box, public WindowSidePaneWidget {
public:
    explicit PageIndexWidget(PageTreeView& treeview);
    std::optional<std::string> plugin_key() const override { return "pageindex"; }
};

class PageIndexNotebookViewExtension : public NotebookViewExtension {
    QUENZO_ACTIONS(PageIndexNotebookViewExtension)
public:
    PageIndexNotebookViewExtension(PluginClass& plugin, NotebookView& pageview);
    ~PageIndexNotebookViewExtension() override;

    PageTreeView& treeview() { return *treeview_; }
    PageIndexWidget& widget() { return *widget_; }
    const std::shared_ptr<PageTreeStore>& store() const { return store_; }

    // Actions
    // Collapses every row.
    void collapse();
    // Selects the current page, opening its sections (also without
    // auto-expansion); nothing when it has no row.
    void reveal();

protected:
    void teardown() override;

private:
    void on_preferences_changed();

    std::shared_ptr<PageTreeStore> store_;
    std::unique_ptr<PageTreeView> treeview_;
    std::unique_ptr<PageIndexWidget> widget_;
};

// Joins the pane to the plugin's entry (the table of builtin_gui).
void add_pageindex_gui_extensions(PluginRegistry& registry);

}  // namespace quenzo::gui
