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

// The debug text of a failure to follow a link.
std::string activate_link_failure_text(const std::string& link, bool new_window);

}  // namespace quenzo::gui
