// Following links and the text view's popup menu: not built yet; links are
// only announced.

#include "gui/pageview/pageview.h"

namespace quenzo::gui {

void PageView::activate_link(const std::string& link, bool new_window) {
    emit_return_first<bool>("activate-link", link, Attributes{{"new_window", Value(new_window)}});
}

void PageView::activate_link(const Link& link, bool new_window) {
    const Value* href = link.find("href");
    if (href && href->is_string()) activate_link(href->as_string(), new_window);
}

void PageView::do_activate_link(const std::string&, const Attributes&) {}

void PageView::navigate_to_anchor(const std::string&, bool, bool) {}

void PageView::do_populate_popup(Gtk::Menu*) {}

}  // namespace quenzo::gui
