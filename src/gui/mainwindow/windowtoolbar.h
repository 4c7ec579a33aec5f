#pragma once
// The toolbar of a notebook window: its place at an edge of the window (or
// hidden while the header bar holds the controls), refilled on request, and
// what it makes for the page view: the formatting buttons shown while the
// page view's edit bar is off, and the page view that custom tools started
// from the window run for.
//
// Main thread only.

#include <gtkmm/toolbar.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gui/customtools.h"

namespace quenzo::gui {

class PageView;
class ToolBarEditBarManager;
class Window;

class WindowToolbar {
public:
    explicit WindowToolbar(Window& window);
    ~WindowToolbar();
    WindowToolbar(const WindowToolbar&) = delete;
    WindowToolbar& operator=(const WindowToolbar&) = delete;

    Gtk::Toolbar& widget() { return toolbar_; }

    // Makes the parts that act on the page view.
    void attach_pageview(PageView& pageview);
    // Empties the toolbar and drops those parts: their buttons call on the
    // page view, which is about to go.
    void drop_pageview_parts();
    // Null before attach_pageview.
    CustomToolPageView* tool_pageview() { return tool_pageview_.get(); }
    ToolBarEditBarManager* editbar_manager() const { return editbar_manager_.get(); }

    // Takes the toolbar out of the window, then puts it back at the
    // position ("top", "bottom", "left" or "right") and shows it, or hides
    // it. True when it is shown.
    bool place(bool visible, const std::string& position);
    const std::string& position() const { return position_; }

    // In the window and visible.
    bool shown() const { return in_window_ && toolbar_.get_visible(); }
    // Empties the toolbar, has `fill` fill it and shows the new items;
    // `page_readonly` is the page view's state they were made for.
    void refill(const std::function<void(Gtk::Toolbar&)>& fill, std::optional<bool> page_readonly);
    // The formatting buttons take the page view's read-only state when the
    // toolbar is filled, and the view tells only changes of its own flag: a
    // page shown since, of another state, needs a refill.
    bool filled_for_other_state(bool page_readonly) const {
        return filled_readonly_ && *filled_readonly_ != page_readonly;
    }
    void clear();

private:
    Window& window_;
    std::unique_ptr<PageViewToolAdapter<PageView>> tool_pageview_;
    std::unique_ptr<ToolBarEditBarManager> editbar_manager_;
    Gtk::Toolbar toolbar_;
    std::string position_ = "top";
    std::optional<bool> filled_readonly_;
    bool in_window_ = false;
};

}  // namespace quenzo::gui
