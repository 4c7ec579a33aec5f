/*
 * Carries out the steps of following a link. expand_link_for_activation turns an interwiki link
 * into a URL or reports an unknown key, and open_link then picks the action by link_type, handing
 * pages and notebooks to the callbacks in LinkContext and the rest to the desktop.
 * navigate_to_anchor covers the last step inside a page, moving the cursor and scrolling to it.
 */
#include "gui/pageview/linkopener.h"

#include <stdexcept>

#include "base/i18n.h"
#include "base/log.h"
#include "gui/pageview/constants.h"
#include "base/log.h"
#include "base/strings.h"
#include "gui/errordialog.h"
#include "gui/open.h"
#include "notebook/index/pages.h"
#include "notebook/info.h"
#include "notebook/notebook.h"
#include "parse/links.h"

namespace quenzo::gui {

namespace {

const Logger linkopener_log("quenzo.gui.pageview");

constexpr std::string_view NOTEBOOK_PREFIX = "quenzo+";

}  // namespace

std::optional<std::string> expand_link_for_activation(const std::string& link, Gtk::Widget* parent) {
    if (link_type(link) != "interwiki") return link;
    std::optional<std::string> url;
    try {
        url = interwiki_link(link);
    } catch (const std::invalid_argument&) {
        // No "?": nothing to expand, as for an unknown key.
    }
    // An unknown key and a link without "?" both arrive here with no URL. In the second case find
    // gives npos, so the whole link is shown as the key.
    if (url) return url;
    std::string key = link.substr(0, link.find('?'));
    ErrorDialog(parent, format(tr("No such wiki defined: %s"), key)).run();
    return std::nullopt;
}

void open_link(const std::string& link, bool new_window, const LinkContext& context) {
    std::string kind = link_type(link);
    if (kind == "page") {
        // These are caller errors and not bad links, hence logic_error: without the page there is
        // nothing to resolve a relative link against.
        if (!context.notebook || !context.page || !context.notebook->pages())
            throw std::logic_error("A page link needs the notebook and the page it is on: " + link);
        HRef href = HRef::new_from_wiki_link(link);
        Path path = context.notebook->pages()->resolve_link(*context.page, href);
        context.open_page(path, href.anchor, new_window);
    } else if (kind == "file") {
        if (!context.notebook) throw std::logic_error("A file link needs the notebook it is in: " + link);
        auto file = context.notebook->resolve_file(link, context.page);
        open_file(context.parent, *file);
    } else if (kind == "notebook") {
        std::string location = link.substr(NOTEBOOK_PREFIX.size());
        std::optional<std::string> pagelink;
        // The page link is copied out before erase cuts the location at the "?".
        if (auto q = location.find('?'); q != std::string::npos) {
            pagelink = location.substr(q + 1);
            location.erase(q);
        }
        context.open_notebook(location, pagelink);
    } else if (kind == "mailto") {
        // A bare address also counts as "mailto" and needs the scheme added to be a URL.
        open_url(context.parent, link.starts_with("mailto:") ? link : "mailto:" + link);
    } else {
        open_url(context.parent, link);
    }
}

bool navigate_to_anchor(TextView& view, const std::string& name, bool select_line, bool fail_silent) {
    linkopener_log.debug("navigating to anchor '%s'", name);
    auto& buffer = *view.get_textbuffer().operator->();
    auto found = buffer.find_anchor(name);
    if (!found) {
        if (!fail_silent) ErrorDialog(&view, format(tr("Id \"%s\" not found on the current page"), name)).run();
        return false;
    }
    auto iter = *found;
    // Steps over the anchor's character inside a line; a position at a line start is kept as it
    // is.
    if (!iter.starts_line()) iter.forward_char();
    buffer.place_cursor(iter);
    // Placing the cursor moves marks and leaves the text alone, so iter is still valid here.
    if (select_line) buffer.select_line(iter.get_line());
    view.scroll_to(buffer.get_insert(), SCROLL_TO_MARK_MARGIN);
    return true;
}

std::string activate_link_failure_text(const std::string& link, bool new_window) {
    return format("Exception during activate-link(%s, {'new_window': %s})", link, new_window ? "True" : "False");
}

}  // namespace quenzo::gui
