/*
 * Moves one toolbar widget between the window's edges and a hidden state, and refills it through a
 * callback, while holding the helpers bound to the page view. Placing and filling are independent:
 * place() leaves the items alone, and refill() leaves the position alone.
 */
#include "gui/mainwindow/windowtoolbar.h"

#include "gui/pageview/editbar.h"
#include "gui/pageview/pageview.h"
#include "gui/window.h"

namespace quenzo::gui {

WindowToolbar::WindowToolbar(Window& window) : window_(window) { toolbar_.set_no_show_all(true); }

// Members go in reverse order of declaration, which would destroy the toolbar before the edit bar
// manager that was given it. Dropping the parts here first avoids that.
WindowToolbar::~WindowToolbar() { drop_pageview_parts(); }

void WindowToolbar::attach_pageview(PageView& pageview) {
    tool_pageview_ = std::make_unique<PageViewToolAdapter<PageView>>(pageview);
    editbar_manager_ = std::make_unique<ToolBarEditBarManager>(pageview, toolbar_);
}

void WindowToolbar::drop_pageview_parts() {
    clear();
    editbar_manager_.reset();
    tool_pageview_.reset();
}

bool WindowToolbar::place(bool visible, const std::string& position) {
    // A widget has one parent, so it must leave its old edge before add_bar() takes it.
    if (in_window_) {
        window_.remove(toolbar_);
        in_window_ = false;
    }
    position_ = position;
    if (!visible) {
        toolbar_.hide();
        toolbar_.set_no_show_all(true);
        return false;
    }
    gtk_orientable_set_orientation(GTK_ORIENTABLE(toolbar_.gobj()), position == "left" || position == "right"
                                                                        ? GTK_ORIENTATION_VERTICAL
                                                                        : GTK_ORIENTATION_HORIZONTAL);
    window_.add_bar(toolbar_, position);
    in_window_ = true;
    toolbar_.set_no_show_all(false);
    toolbar_.show();
    return true;
}

void WindowToolbar::refill(const std::function<void(Gtk::Toolbar&)>& fill, std::optional<bool> page_readonly) {
    clear();
    fill(toolbar_);
    // Without a value the state recorded by an earlier fill stays.
    if (page_readonly) filled_readonly_ = page_readonly;
    toolbar_.show_all();
}

void WindowToolbar::clear() {
    for (Gtk::Widget* child : toolbar_.get_children()) {
        // The toolbar owns the items it was handed; destroying one takes it
        // out and frees it with its wrapper.
        if (child->is_managed_())
            gtk_widget_destroy(child->gobj());
        else
            toolbar_.remove(*child);
    }
}

}  // namespace quenzo::gui
