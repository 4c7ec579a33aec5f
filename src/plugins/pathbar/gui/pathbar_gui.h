#pragma once
// The path bar: a scrolling row of page buttons above the page of the main
// window. Each kind of bar fills the row from its own list (recent pages,
// recently changed pages, history, hierarchy of the current page) and
// rebuilds it when that list changes. The button of the current page is
// active and bold; marking it blocks the button's click handler, so
// marking never opens a page. A button opens its page, offers the page
// commands on a right click and can be dragged to link its page.
//
// The extension keeps at most one bar in its window and remembers the
// chosen kind per notebook ("pathbar_type" in the "PathBarPlugin" state
// section).
//
// Main thread only.

#include <gtkmm/menu.h>
#include <gtkmm/togglebutton.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/mainwindow/mainwindow.h"
#include "gui/scrolledhbox.h"
#include "history/history.h"
#include "notebook/path.h"
#include "pluginframework/plugin.h"
#include "signals/signals.h"

namespace quenzo::gui {

class UIActions;

// What a button opens: a plain page, a history entry (opening it moves
// the history's position) or a page of the recent list (opening it leaves
// that list alone).
struct PathBarTarget {
    Path path;
    HistoryPathPtr entry;
    bool recent = false;
};

class PathBarButton : public Gtk::ToggleButton {
public:
    PathBarButton(PathBarTarget target, const std::string& label);
    const PathBarTarget target;
    const std::string text;  // the label without markup
    sigc::connection clicked_handler;
    // Active and bold, or neither, without opening the page.
    void select(bool active);
};

class PathBar : public ScrolledHBox, public ConnectorMixin {
public:
    // Without a history the bar is filled once and does not follow it.
    PathBar(History* history, std::shared_ptr<Notebook> notebook, NavigationModel& navigation);
    ~PathBar() override;

    // The pages to show, in order.
    virtual std::vector<PathBarTarget> get_paths() = 0;
    // The button labels: shortest unique names by default.
    virtual std::vector<std::string> get_labels(const std::vector<PathBarTarget>& paths);

    // Marks the page and brings its last button into view.
    void set_page(const Path& page);
    std::vector<PathBarButton*> buttons();
    // The page commands of a button, at the pointer.
    void show_popup(PathBarButton& button, const GdkEvent* event);
    Gtk::Menu* popup_menu() const { return popup_menu_.get(); }

protected:
    // Makes the buttons and rebuilds them whenever the history changes;
    // for the constructor of each kind, once get_paths() works.
    void build();
    void update();
    void select_page(const Path& page);

    History* history_;
    std::shared_ptr<Notebook> notebook_;
    NavigationModel& navigation_;
    std::optional<Path> page_;

private:
    void open(const PathBarButton& button);
    void on_button_drag_data_get(const PathBarButton& button, Gtk::SelectionData& selection);

    std::vector<std::unique_ptr<PathBarButton>> buttons_;
    std::unique_ptr<UIActions> popup_actions_;
    std::unique_ptr<Gtk::Menu> popup_menu_;
};

// The history, oldest first.
class HistoryPathBar : public PathBar {
public:
    HistoryPathBar(History* history, std::shared_ptr<Notebook> notebook, NavigationModel& navigation);
    std::vector<PathBarTarget> get_paths() override;
};

// The recent pages, latest last.
class RecentPathBar : public PathBar {
public:
    RecentPathBar(History* history, std::shared_ptr<Notebook> notebook, NavigationModel& navigation);
    std::vector<PathBarTarget> get_paths() override;
};

// The ten pages changed last, latest last; follows every store of a page.
class RecentChangesPathBar : public PathBar {
public:
    RecentChangesPathBar(History* history, std::shared_ptr<Notebook> notebook, NavigationModel& navigation);
    std::vector<PathBarTarget> get_paths() override;
};

// The current page's ancestors, the page, and the deepest page visited
// below it; labelled with base names.
class NamespacePathBar : public PathBar {
public:
    NamespacePathBar(History* history, std::shared_ptr<Notebook> notebook, NavigationModel& navigation);
    std::vector<PathBarTarget> get_paths() override;
    std::vector<std::string> get_labels(const std::vector<PathBarTarget>& paths) override;
};

// A bar of the kind, or null for "none"; std::invalid_argument for a kind
// nobody knows.
std::unique_ptr<PathBar> make_pathbar(const std::string& type, History* history, std::shared_ptr<Notebook> notebook,
                                      NavigationModel& navigation);

class PathBarMainWindowExtension : public MainWindowExtension {
    QUENZO_ACTIONS(PathBarMainWindowExtension)
public:
    PathBarMainWindowExtension(PluginClass& plugin, MainWindow& window);
    ~PathBarMainWindowExtension() override;

    // Radio action "P_athbar": replaces the bar by one of that kind.
    void set_pathbar(const std::string& type);
    // The bar shown, or null.
    PathBar* pathbar() const { return pathbar_.get(); }

protected:
    void teardown() override;

private:
    void remove_bar();

    std::unique_ptr<PathBar> pathbar_;
    sigc::connection page_changed_;
};

void add_pathbar_gui_extensions(PluginRegistry& registry);

}  // namespace quenzo::gui
