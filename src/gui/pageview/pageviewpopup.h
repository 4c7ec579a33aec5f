#pragma once
// What the page view adds to its text view's context menu: the checkbox
// states when the menu opens on a checkbox; otherwise copy and paste in
// other formats, moving the selection, a link to the clicked place, the
// items of the link or image under the pointer, and new attachments made
// from file templates. The view hands in what the
// items do that belongs to it (following links, editing objects, removing
// links, moving text).
//
// Main thread only.

#include <gtkmm/menu.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gui/pageview/textview.h"
#include "notebook/path.h"

namespace quenzo {
class Notebook;
}

namespace quenzo::gui {

struct PopupContext {
    using iterator = Gtk::TextBuffer::iterator;

    TextView& textview;
    std::shared_ptr<Notebook> notebook;
    std::optional<Path> page;
    bool readonly = false;
    // The `copy_format` preference: left out of "Copy _As...".
    std::string copy_format = "plain";
    std::function<void(const std::string& link, bool new_window)> activate_link;
    std::function<void(const iterator& position)> edit_object;
    std::function<void(const iterator& position)> remove_link;
    std::function<void()> move_text;
    // "New _Attachment" with its submenu, put last; none: left out.
    std::function<Gtk::MenuItem*()> new_attachment_item = {};
};

// Handler of the text view's "populate-popup": fills the toolkit's menu
// (its own items first) and shows all items.
void populate_pageview_popup(Gtk::Menu& menu, const PopupContext& context);

}  // namespace quenzo::gui
