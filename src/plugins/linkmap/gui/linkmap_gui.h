#pragma once
// The link map in the editor: an action (View menu, header-bar button)
// that opens a dialog drawing the pages around the shown page and the
// links between them. Clicking a page in the map opens it, in the main
// window or (middle button, or the preference "new_window") in a window of
// its own. Each dialog draws the page it was opened for, unless the
// preference "sticky" makes it follow the main window on refresh and on
// clicks.
//
// The map is walked and laid out on a thread of its own (Graphviz takes
// seconds for a few hundred pages), with a spinner meanwhile: the window
// never waits for it. A map of more than MAX_PAGES pages is cut to the
// first ones the walk meets, with a note that says so. Closing the dialog
// or drawing again stops a layout that still runs.
//
// Main thread only (the dialog's side).

#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include <memory>
#include <string>
#include <vector>

#include "base/background_job.h"
#include "config/configdict.h"
#include "gui/dialog.h"
#include "gui/pageview/pageviewextension.h"
#include "notebook/path.h"
#include "plugins/linkmap/gui/dotviewer.h"

namespace quenzo::gui {

// The graph widget of the dialog: any mouse button on a page reports it,
// so that the middle button can open the page in a new window.
class LinkMapWidget : public DotViewerWidget {
public:
    LinkMapWidget();

protected:
    bool reports_button(guint) const override { return true; }
};

class LinkMapDialog : public Dialog {
public:
    static constexpr std::size_t MAX_PAGES = 200;

    // Starts drawing the map of the page the view shows; IndexNotFoundError
    // when that page is not in the index (the dialog is then not shown).
    LinkMapDialog(PageView& pageview, NavigationModel& navigation, ConfigDict& preferences);
    ~LinkMapDialog() override;

    LinkMapWidget& xdotview() { return xdotview_; }
    const Path& path() const { return path_; }

    // Draws again: the page now shown with "sticky", else the page of the
    // dialog's opening.
    void refresh_xdotview();
    // What a click on a page does (url as the viewer reports it).
    bool on_node_clicked(const std::string& url, GdkEventButton* event);

    // Whether a map is being walked and laid out.
    bool drawing() const { return job_ != nullptr; }
    // The note under the map: empty, or that the map was cut.
    std::string note() const { return note_.get_text(); }

protected:
    void on_hide() override;

private:
    struct Drawing;
    void draw(const Path& path);
    void drawn(const Drawing& drawing);

    PageView& pageview_;
    NavigationModel& navigation_;
    ConfigDict& preferences_;
    Path path_;
    LinkMapWidget xdotview_;
    Gtk::Spinner spinner_;
    Gtk::Label note_;
    std::unique_ptr<BackgroundJob> job_;
};

class LinkMapPageViewExtension : public PageViewExtension {
    QUENZO_ACTIONS(LinkMapPageViewExtension)
public:
    LinkMapPageViewExtension(PluginClass& plugin, PageView& pageview);
    ~LinkMapPageViewExtension() override;

    // Action: a new link map dialog for the shown page.
    void show_linkmap();

    // The dialogs that are open, oldest first.
    std::vector<LinkMapDialog*> dialogs() const;

protected:
    void teardown() override;

private:
    void apply_headerbar_preference();

    std::vector<std::unique_ptr<LinkMapDialog>> dialogs_;
    sigc::connection headerbar_idle_;
};

// Joins the dialog to the plugin's entry (the table of builtin_gui).
void add_linkmap_gui_extensions(PluginRegistry& registry);

}  // namespace quenzo::gui
