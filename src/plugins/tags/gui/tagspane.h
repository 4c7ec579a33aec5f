#pragma once
// The tags pane: the tag cloud above, a page tree below that follows the
// cloud. With no tag chosen the tree lists every tag with its pages (or,
// switched in its context menu, the plain page tree); with tags chosen it
// lists the pages that carry them all. The chosen tags are not stored: a
// new window starts with none. The divider, the tree's mode, the cloud's
// order and the full page names are stored in the notebook's state.
//
// One extension per main window (NotebookViewExtension): page windows have
// no tags pane.
//
// Main thread only.

#include <gtkmm/paned.h>

#include <memory>
#include <optional>
#include <string>

#include "config/configdict.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/sidepane.h"
#include "plugins/pageindex/gui/pagetreeview.h"
#include "pluginframework/plugin.h"
#include "plugins/tags/gui/tagcloud_widget.h"

namespace quenzo::gui {

// A page tree view over the tag trees: the current page is drawn bold
// wherever it shows, but the view does not open sections on its own.
class TagsPageTreeView : public PageTreeView {
public:
    using PageTreeView::PageTreeView;

    // Moves the bold mark; the page's first tree path, nullopt when it has
    // no row here.
    std::optional<Gtk::TreePath> set_current_page(const std::optional<Path>& path);
};

class TagsPluginWidget : public Gtk::Paned, public WindowSidePaneWidget {
public:
    // `uistate`: the plugin's section of the notebook state; its keys get
    // their defaults here.
    TagsPluginWidget(Notebook& notebook, NavigationModel& navigation, std::shared_ptr<ConfigDict> uistate);
    ~TagsPluginWidget() override;

    std::optional<std::string> plugin_key() const override { return "tags"; }

    TagCloudWidget& tagcloud() { return *tagcloud_; }
    TagsPageTreeView& treeview() { return *treeview_; }
    ConfigDict& uistate() { return *uistate_; }

    // Follows the window's page: bold, and selected when it has a row, also
    // in each new tree model.
    void set_page(const std::optional<Path>& page);
    // Between tags at the top ("tags") and the plain page tree ("tagged")
    // while no tag is chosen.
    void toggle_treeview();
    void toggle_show_full_page_name();
    // A new tree model for the chosen tags and the stored mode; the old one
    // stops following the index first.
    void reload_model();
    // Both halves stop following the index.
    void disconnect_index();

private:
    void on_populate_popup(Gtk::Menu& menu);

    Notebook& notebook_;
    std::shared_ptr<ConfigDict> uistate_;
    std::optional<Path> page_;
    std::unique_ptr<TagCloudWidget> tagcloud_;
    std::unique_ptr<TagsPageTreeView> treeview_;
};

class TagsNotebookViewExtension : public NotebookViewExtension {
    QUENZO_ACTIONS(TagsNotebookViewExtension)
public:
    TagsNotebookViewExtension(PluginClass& plugin, NotebookView& pageview);
    ~TagsNotebookViewExtension() override;

    TagsPluginWidget& widget() { return *widget_; }

protected:
    void teardown() override;

private:
    void on_preferences_changed();

    std::unique_ptr<TagsPluginWidget> widget_;
};

// Joins the pane to the plugin's entry (the table of builtin_gui).
void add_tags_gui_extensions(PluginRegistry& registry);

}  // namespace quenzo::gui
