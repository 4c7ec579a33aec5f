#pragma once
// An extra window that shows one page of a notebook, opened by "Open in New
// Window". Links followed in it open in the main window, through the main
// window's navigation model. It closes with its page when that page (or a
// page above it) is moved or deleted. All page windows of a notebook share
// one remembered size, in the "PageWindow" section of the notebook state.
//
// Page windows own themselves: create() makes one, and it is deleted soon
// after it hides. close_page_windows() ends those of a main window that
// goes away.
//
// Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "gui/mainwindow/windowbase.h"
#include "gui/navigation.h"
#include "gui/pageview/pageview.h"

namespace quenzo::gui {

class PageWindow : public WindowBaseMixin {
    QUENZO_ACTIONS(PageWindow)
public:
    // A new page window (not yet shown) that lives until it hides.
    static PageWindow& create(std::shared_ptr<Notebook> notebook, const Path& path, NavigationModel& navigation,
                              bool editable = true);
    // Deletes, without saving, the page windows that open links through
    // this navigation model; their pages were saved by then.
    static void close_page_windows(const NavigationModel& navigation);
    // The live page windows.
    static std::vector<PageWindow*> page_windows();

    PageWindow(std::shared_ptr<Notebook> notebook, const Path& path, NavigationModel& navigation,
               bool editable = true);
    ~PageWindow() override;

    PageView* pageview() const override { return pageview_.get(); }
    NavigationModel& navigation() const { return navigation_; }

    // The title of page windows: the page name with the read-only mark. A
    // plugin may replace it for every page window made afterwards; null
    // restores it.
    static void set_title_hook(std::function<std::string(PageWindow&)> hook);
    std::string default_window_title() const;

    void init_uistate() override;
    void save_uistate() override;
    // Saves the page (false, and the window stays, when it cannot be
    // saved), records the state and hides.
    bool destroy_window() override;

    // Actions
    void close();

protected:
    void populate_headerbar(Gtk::HeaderBar& headerbar) override;
    void populate_toolbar(Gtk::Toolbar& toolbar) override;
    bool on_delete_event(GdkEventAny* event) override;

private:
    void on_page_gone(const Path& path);

    NavigationModel& navigation_;
    std::unique_ptr<PageView> pageview_;
    bool registered_ = false;
    bool uistate_applied_ = false;
};

}  // namespace quenzo::gui
