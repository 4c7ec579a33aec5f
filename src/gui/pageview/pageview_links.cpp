// Following links from the page, anchors of the shown page, and what the
// view adds to the text view's context menu. The decisions by link kind
// and the menu itself live in linkopener.h and pageviewpopup.h; here they
// get the view's navigation, page and preferences.

#include "base/errors_report.h"
#include "base/log.h"
#include "gui/navigation.h"
#include "gui/pageview/linkopener.h"
#include "gui/pageview/pageview.h"
#include "gui/pageview/pageviewpopup.h"
#include "notebook/notebook.h"

namespace quenzo::gui {

namespace {
const Logger pageview_links_log("quenzo.gui.pageview");
}

void PageView::activate_link(const std::string& link, bool new_window) {
    pageview_links_log.debug("Activate link: %s", link);
    auto expanded = expand_link_for_activation(link, this);
    if (!expanded) return;
    const Attributes hints{{"new_window", Value(new_window)}};
    // The first handler that answers takes the link over; the answer
    // itself tells nothing more.
    auto results = emit_return_iter<bool>("activate-link", *expanded, hints);
    while (auto result = results.next())
        if (result->has_value()) break;
}

void PageView::activate_link(const Link& link, bool new_window) {
    const Value* href = link.find("href");
    if (href && href->is_string()) activate_link(href->as_string(), new_window);
}

void PageView::do_activate_link(const std::string& link, const Attributes& hints) {
    const Value* hint = hints.find("new_window");
    const bool new_window = hint && hint->is_bool() && hint->as_bool();
    try {
        LinkContext context;
        context.parent = this;
        context.notebook = &notebook_;
        if (page_) context.page = Path(page_->name());
        context.open_page = [this](const Path& path, const std::optional<std::string>& anchor, bool in_new_window) {
            navigation_.open_page(path, anchor, in_new_window);
        };
        context.open_notebook = [this](const std::string& location, const std::optional<std::string>& pagelink) {
            navigation_.open_notebook(location, pagelink ? PageLink(*pagelink) : PageLink());
        };
        open_link(link, new_window, context);
    } catch (...) {
        exception_handler(activate_link_failure_text(link, new_window));
    }
}

void PageView::navigate_to_anchor(const std::string& name, bool select_line, bool fail_silent) {
    if (!textbuffer()) return;
    gui::navigate_to_anchor(textview_, name, select_line, fail_silent);
}

void PageView::do_populate_popup(Gtk::Menu* menu) {
    if (!menu || !textbuffer()) return;
    Value copy_format = preferences().get("copy_format", Value("plain"));
    PopupContext context{textview_,
                         notebook_.shared_from_this(),
                         page_ ? std::optional<Path>(Path(page_->name())) : std::nullopt,
                         readonly_,
                         copy_format.is_string() ? copy_format.as_string() : "plain",
                         [this](const std::string& link, bool new_window) { activate_link(link, new_window); },
                         [this](const iterator& position) { edit_object(position); },
                         [this](const iterator& position) { remove_link(position); },
                         [this] { get_action(*this, "move_text").activate(); },
                         [this] { return new_attachment_menu_item(); }};
    populate_pageview_popup(*menu, context);
}

}  // namespace quenzo::gui
