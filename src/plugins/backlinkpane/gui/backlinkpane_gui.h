#pragma once
// The back-links pane: a side-pane tab listing the pages that link to the
// page in the editor, as the index's links table knows them. A click opens a
// linking page, its context menu opens it in a page window of its own. The
// list is made again whenever the editor shows another page or the plugin's
// preferences change, and it follows the index: after each of its updates
// (a page saved, pages changed on disk and checked, a page renamed and the
// links to it rewritten) the list is made again when the set of linking
// pages differs from the one shown. Saving the page being read leaves that
// set as it was, so the list does not jump then.
//
// A page may have tens of thousands of back-links: the list sits directly
// in its scrolled window, so the view draws only the rows in sight (a list
// laid out at its whole height would outgrow what the window system can
// hold), and rows past the first screenfuls are added in short idle steps,
// for naming each row asks the index how a link to it is written.
//
// Rows name the linking page as a link from the shown page to it would be
// written ("Notes" for a sibling, "+Step" for a sub-page), or by its full
// name with the preference "show_full_paths".
//
// Main thread only.

#include <gtkmm/frame.h>
#include <gtkmm/liststore.h>
#include <gtkmm/menu.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stack.h>

#include <memory>
#include <string>
#include <vector>

#include "config/configdict.h"
#include "gui/imageview.h"
#include "gui/pageview/pageviewextension.h"
#include "gui/sidepane.h"
#include "gui/widgets.h"
#include "notebook/path.h"
#include "pluginframework/plugin.h"
#include "signals/delayed_callback.h"

namespace quenzo {

class Notebook;
class PagesView;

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

// An inset frame around a stack of two: the placeholder "No backlinks" and
// the list in its scrolled window.
class BackLinksWidget : public Gtk::Frame, public gui::WindowSidePaneWidget {
public:
    BackLinksWidget(gui::NavigationModel& navigation, ConfigDict& preferences);
    ~BackLinksWidget() override;

    std::optional<std::string> plugin_key() const override;

    // Fills the list with the pages that link to `page`.
    void set_page(Notebook& notebook, const Path& page);
    // The same after an index update: a list of the same linking pages
    // stays as it is, with its selection and scroll position.
    void follow_index(Notebook& notebook, const Path& page);
    // Whether rows are still being added in idle steps.
    bool filling() const { return fill_step_.connected(); }

    LinksTreeView& treeview() { return treeview_; }
    Gtk::Stack& stack() { return stack_; }
    Gtk::ScrolledWindow& scrolled() { return scrolled_; }
    // "Open in New _Window" for the selected row; nothing without one.
    void open_selected_in_new_window();

private:
    void fill(Notebook& notebook, const Path& page, std::vector<Path> sources);
    // Appends rows for a while; false once all are in.
    bool add_rows();
    void update_status();
    void on_row_activated(const Gtk::TreeModel::Path& path);
    void on_populate_popup(Gtk::Menu& menu);

    gui::NavigationModel& navigation_;
    ConfigDict& preferences_;
    Gtk::Stack stack_;
    gui::StatusPage placeholder_;
    Gtk::ScrolledWindow scrolled_;
    LinksTreeView treeview_;
    // The linking pages listed (some may wait for their rows), for the
    // shown page, and how their rows are named.
    std::vector<Path> sources_;
    std::optional<Path> page_;
    bool full_paths_ = false;
    std::shared_ptr<PagesView> pages_;
    std::size_t added_ = 0;
    sigc::connection fill_step_;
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
    void follow_index();

    std::unique_ptr<BackLinksWidget> widget_;
    // Index updates come in bursts (a rename rewrites page after page):
    // the list follows the last of them.
    DelayedCallback<> follow_index_;
};

// Joins the pane to the plugin's entry in the table of plugins.
void add_backlinkpane_gui_extensions(PluginRegistry& registry);

}  // namespace quenzo
