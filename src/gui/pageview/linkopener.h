#pragma once
// Following a link from a page, by the kind of its target: pages open
// through the window's navigation, files and URLs with the desktop's
// applications, other notebooks through the application. The page view
// runs this behind its "activate-link" signal, after handlers had their
// chance to take the link over; kept apart from the view so that the
// decision by kind needs no window to be tested.
//
// Main thread only.

#include <gtkmm/widget.h>

#include <functional>
#include <optional>
#include <string>

#include "gui/pageview/textview.h"
#include "notebook/path.h"

namespace quenzo {
class Notebook;
}

namespace quenzo::gui {

// What opening a link needs of the page it is followed from.
struct LinkContext {
    // Parent of dialogs and started programs.
    Gtk::Widget* parent = nullptr;
    Notebook* notebook = nullptr;
    // The page the link is on: page links and relative file links are
    // resolved against it.
    std::optional<Path> page;
    // The window's navigation: a page (with an anchor) in this notebook,
    // and another notebook at an optional page link.
    std::function<void(const Path& path, const std::optional<std::string>& anchor, bool new_window)> open_page;
    std::function<void(const std::string& location, const std::optional<std::string>& pagelink)> open_notebook;
};

// The link as it is followed: an interwiki link expanded to its URL, any
// other unchanged. For an interwiki key nobody defined, an error dialog
// shows "No such wiki defined: %s" with the key and nullopt comes back.
std::optional<std::string> expand_link_for_activation(const std::string& link, Gtk::Widget* parent);

// Opens the link by its kind ("page", "file", "notebook", "mailto", any
// URL). Failures (an invalid page name, a missing file, no application)
// reach the caller.
void open_link(const std::string& link, bool new_window, const LinkContext& context);

// Moves the view's cursor to an anchor of its page (explicit anchors and
// object ids first, then those of headings), past the anchor's own mark,
// selecting the line with `select_line`, and scrolls there. An anchor the
// page does not hold shows "Id "%s" not found on the current page" unless
// `fail_silent`; false then, and the cursor stays.
bool navigate_to_anchor(TextView& view, const std::string& name, bool select_line = false, bool fail_silent = false);

// The debug text of a failure to follow a link.
std::string activate_link_failure_text(const std::string& link, bool new_window);

}  // namespace quenzo::gui
