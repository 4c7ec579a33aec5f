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
// A page renamed or moved while the pane shows it is the same page under a
// new name: the editor then shows the new name at once, while the links to
// the old one are still being rewritten, and the index knows next to none
// of the new name. So the list of the old name stays, with its count, and
// is read for the new name once the index has taken the rewritten links
// in (its "changed" at the end of the move).
//
// A page may have tens of thousands of back-links: the list sits directly
// in its scrolled window, so the view draws only the rows in sight (a list
// laid out at its whole height would outgrow what the window system can
// hold). Reading them and naming each row (which asks the index how a link
// to it is written) take a worker thread with a connection of its own to
// the index file; the first screenfuls come back first, the rest in chunks,
// added in short idle steps. A newer request (another page, another index
// update) drops what an older one still brings. An index kept in memory
// cannot be opened from another thread: it is read on the main thread,
// the rows named in the idle steps.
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

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "config/configdict.h"
#include "gui/imageview.h"
#include "gui/pageview/pageviewextension.h"
#include "gui/sidepane.h"
#include "gui/widgets.h"
#include "notebook/index/reader_worker.h"
#include "notebook/path.h"
#include "pluginframework/plugin.h"
#include "signals/delayed_callback.h"

namespace quenzo {

class Index;
class Notebook;
class PagesView;
class WorkerPool;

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
    // Empties the list by giving the view a new model: clearing tens of
    // thousands of rows one by one under the view takes long.
    void renew_model();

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
    // The page at `oldpath` (or below it) moves to `newpath`: when it is
    // the one listed, the list stays for it under its new name until the
    // index follows.
    void page_moved(const Path& oldpath, const Path& newpath);
    // Whether rows are still to come: being read or added.
    bool filling() const { return reading_ || named_ < expected_ || fill_step_.connected(); }

    LinksTreeView& treeview() { return treeview_; }
    Gtk::Stack& stack() { return stack_; }
    Gtk::ScrolledWindow& scrolled() { return scrolled_; }
    // "Open in New _Window" for the selected row; nothing without one.
    void open_selected_in_new_window();

private:
    using Sources = std::shared_ptr<const std::vector<Path>>;
    struct Read;
    // Reads the pages linking to `page` and shows them; `unless_same`: not
    // when they are the ones shown for it.
    void request(Notebook& notebook, const Path& page, bool unless_same);
    // No list, none being added.
    void show_empty();
    void read_here(Notebook& notebook, const Path& page, bool unless_same);
    void read_on_worker(WorkerPool& pool, Notebook& notebook, const Path& page, bool unless_same);
    // Shows a list read (nothing when it came back unchanged), its rows
    // named here through `naming_here`, else by the worker.
    void show(Read read, std::shared_ptr<PagesView> naming_here);
    // Asks the worker for the names of rows past those that came first.
    void name_rest_on_worker();
    void start_adding();
    // Appends rows for a while; false once all that came are in.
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
    Sources sources_ = std::make_shared<const std::vector<Path>>();
    std::optional<Path> page_;
    // The new name of the page listed, when it moved.
    std::optional<Path> moved_to_;
    bool full_paths_ = false;
    // Names of the rows to add, from `added_` on; `named_` rows have names
    // (all of them when rows are named here, through `pages_`), `expected_`
    // will have.
    std::deque<std::string> names_;
    std::size_t added_ = 0;
    std::size_t named_ = 0;
    std::size_t expected_ = 0;
    std::shared_ptr<PagesView> pages_;
    sigc::connection fill_step_;
    // The newest read asked for and the newest list shown: what the worker
    // brings for an older one is dropped (and not made once it knows).
    NewestRequest requests_;
    NewestRequest lists_;
    bool reading_ = false;
    // Its one thread brings a list's chunks in order. Last, to go first:
    // nothing it hands back runs once it is gone.
    IndexReadingWorker worker_;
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
