#pragma once
// The link map in the editor: an action (View menu, header-bar button)
// that opens a dialog drawing the pages around the shown page and the
// links between them. Clicking a page in the map opens it, in the main
// window or (middle button, or the preference "new_window") in a window of
// its own. Each dialog draws the page it was opened for, unless the
// preference "sticky" makes it follow the main window on refresh and on
// clicks.
//
// Main thread only.

#include <memory>
#include <string>
#include <vector>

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
    // Draws the map of the page the view shows; IndexNotFoundError when
    // that page is not in the index (the dialog is then not shown).
    LinkMapDialog(PageView& pageview, NavigationModel& navigation, ConfigDict& preferences);

    LinkMapWidget& xdotview() { return xdotview_; }
    const Path& path() const { return path_; }

    // Draws again: the page now shown with "sticky", else the page of the
    // dialog's opening.
    void refresh_xdotview();
    // What a click on a page does (url as the viewer reports it).
    bool on_node_clicked(const std::string& url, GdkEventButton* event);

private:
    void draw(const Path& path);

    PageView& pageview_;
    NavigationModel& navigation_;
    ConfigDict& preferences_;
    Path path_;
    LinkMapWidget xdotview_;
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
