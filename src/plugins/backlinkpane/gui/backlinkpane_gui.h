#pragma once
// The back-links pane: a side-pane tab listing the pages that link to the
// page in the editor, as the index's links table knows them. A click opens a
// linking page, its context menu opens it in a page window of its own. The
// list is made again whenever the editor shows another page or the plugin's
// preferences change; it does not follow index updates while the page stays,
// so saving the page being read does not make the list jump. The exception
// is a window that opens before the index is up to date: until the index
// has caught up, the list is made again on each of its updates, for a list
// made from a half-built index would otherwise stay short.
//
// Rows name the linking page as a link from the shown page to it would be
// written ("Notes" for a sibling, "+Step" for a sub-page), or by its full
// name with the preference "show_full_paths".
//
// Main thread only.

#include <gtkmm/liststore.h>
#include <gtkmm/menu.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stack.h>

#include <memory>
#include <string>

#include "config/configdict.h"
#include "gui/imageview.h"
#include "gui/pageview/pageviewextension.h"
#include "gui/sidepane.h"
#include "gui/widgets.h"
#include "notebook/path.h"
#include "pluginframework/plugin.h"

namespace quenzo {

class Notebook;

namespace gui {
class NavigationModel;
}

// Flat list of linking pages: the page and the text shown for it.
class LinksTreeModel : public Gtk::ListStore {
public:
    struct Columns : Gtk::TreeModelColumnRecord {
        Columns() {
            add(page);
            add(text);
        }
        Gtk::TreeModelColumn<std::shared_ptr<quenzo::Path>> page;  // PAGE_COL
        Gtk::TreeModelColumn<Glib::ustring> text;         // TEXT_COL
    };
    static const Columns& columns();
    static Glib::RefPtr<LinksTreeModel> create() { return Glib::RefPtr<LinksTreeModel>(new LinksTreeModel()); }

    // The linking page of a row.
    quenzo::Path page_of(const Gtk::TreeModel::iterator& iter) const;

protected:
    LinksTreeModel() : Gtk::ListStore(columns()) {}
};

// The list without headers, ellipsized, each row's text as its tooltip.
class LinksTreeView : public gui::BrowserTreeView {
public:
    LinksTreeView();
    const Glib::RefPtr<LinksTreeModel>& model() const { return model_; }

private:
    Glib::RefPtr<LinksTreeModel> model_;
};

class BackLinksWidget : public Gtk::ScrolledWindow, public gui::WindowSidePaneWidget {
public:
    BackLinksWidget(gui::NavigationModel& navigation, ConfigDict& preferences);

    std::optional<std::string> plugin_key() const override;

    // Fills the list with the pages that link to `page`.
    void set_page(Notebook& notebook, const Path& page);

    LinksTreeView& treeview() { return treeview_; }
    Gtk::Stack& stack() { return stack_; }
    // "Open in New _Window" for the selected row; nothing without one.
    void open_selected_in_new_window();

private:
    void update_status();
    void on_row_activated(const Gtk::TreeModel::Path& path);
    void on_populate_popup(Gtk::Menu& menu);

    gui::NavigationModel& navigation_;
    ConfigDict& preferences_;
    Gtk::Stack stack_;
    gui::StatusPage placeholder_;
    LinksTreeView treeview_;
};

class BackLinksPanePageViewExtension : public gui::PageViewExtension {
    QUENZO_ACTIONS(BackLinksPanePageViewExtension)
public:
    BackLinksPanePageViewExtension(PluginClass& plugin, gui::PageView& pageview);
    ~BackLinksPanePageViewExtension() override;

    BackLinksWidget& widget() { return *widget_; }

private:
    // Fills the widget for the page shown, if any.
    void refill();
    void on_index_changed();

    // While the index has not caught up since the pane was made.
    bool follow_index_ = false;

    std::unique_ptr<BackLinksWidget> widget_;
};

// Joins the pane to the plugin's entry in the table of plugins.
void add_backlinkpane_gui_extensions(PluginRegistry& registry);

}  // namespace quenzo
