/*
 * Runs the move of a selection from one page to another. The constructor pins the selection with
 * two marks and builds the form from remembered options; do_response_ok checks the target, appends
 * the text there and stores that page, and only then erases the range and inserts the link.
 * Returning false from it refuses the response before anything has been erased. The marks belong
 * to the dialog and are removed from the buffer by the destructor.
 */
#include "gui/pageview/movetextdialog.h"

#include <gtkmm/checkbutton.h>

#include <stdexcept>

#include "base/i18n.h"
#include "config/definitions.h"
#include "gui/pageentry.h"
#include "gui/pageview/insertlinkdialog.h"
#include "notebook/content_move.h"
#include "notebook/notebook.h"

namespace quenzo::gui {

MoveTextDialog::MoveTextDialog(Gtk::Widget* parent, Glib::RefPtr<TextBuffer> buffer,
                               std::shared_ptr<Notebook> notebook, PagePtr page, OpenPage open_page)
    : Dialog(parent, tr("Move Text to Other Page"), {.state_name = "MoveTextDialog", .button = tr("_Move")}),
      buffer_(std::move(buffer)),
      notebook_of_page_(std::move(notebook)),
      page_(std::move(page)),
      open_page_(std::move(open_page)) {
    TextBuffer::iterator start, end;
    if (!buffer_->get_selection_bounds(start, end)) throw std::logic_error("BUG: no text selected to move");
    // The start mark has left gravity and the end mark right gravity, so text inserted at either
    // edge while the dialog is open falls inside the range and moves with it.
    start_ = buffer_->create_mark(start, true);
    end_ = buffer_->create_mark(end, false);

    // The options are defined with their defaults first because the form below reads them from
    // uistate.
    uistate().define("link", std::make_shared<Boolean>(Value(true)));
    uistate().define("short_links",
                     std::make_shared<Boolean>(Value(notebook_prefers_short_links(*notebook_of_page_))));
    uistate().define("open_page", std::make_shared<Boolean>(Value(false)));
    InputForm& form = add_form(
        {
            {"page", "page", tr("Move text to"), Path(*page_)},
            {"link", "bool", tr("Leave link to new page")},
            {"short_links", "bool", tr("Prefer short link names for pages")},
            {"open_page", "bool", tr("Open new page")},
        },
        {{"link", uistate()["link"].as_bool()},
         {"short_links", uistate()["short_links"].as_bool()},
         {"open_page", uistate()["open_page"].as_bool()}},
        {}, true, notebook_of_page_);
    dynamic_cast<Gtk::CheckButton&>(*form.widgets.at("link")).signal_toggled().connect([this] {
        on_link_changed();
    });
    // The toggled signal comes only with a change, so the first state has to be applied by hand.
    on_link_changed();
}

MoveTextDialog::~MoveTextDialog() {
    buffer_->delete_mark(start_);
    buffer_->delete_mark(end_);
}

PageEntry& MoveTextDialog::page_entry() const { return dynamic_cast<PageEntry&>(*form()->widgets.at("page")); }

void MoveTextDialog::on_link_changed() {
    form()->widgets.at("short_links")->set_sensitive(form()->get("link").truthy());
}

bool MoveTextDialog::do_response_ok() {
    const std::optional<Path> path = page_entry().get_path();
    if (!path) return false;
    // Compared as paths, before the page is fetched or anything is written.
    if (*path == Path(*page_)) {
        // Appending the text to its own page and then deleting it would
        // lose it.
        page_entry().set_input_valid(false);
        return false;
    }
    PagePtr newpage;
    try {
        newpage = notebook_of_page_->get_page(*path);
    } catch (const PageNotFoundError&) {
        // Only a page that cannot be found is handled here; other exceptions pass on to the caller
        // with the text still in place.
        return false;
    }
    // A new page starts from its template, so the moved text lands after the template's content
    // instead of replacing it.
    if (!newpage->exists()) newpage->set_parsetree(notebook_of_page_->get_new_page_template(*path));

    // The range must be read before the erase, which collapses both marks to one point.
    const std::optional<ParseTree> tree =
        buffer_->get_parsetree(buffer_->get_iter_at_mark(start_), buffer_->get_iter_at_mark(end_));
    if (!tree) return false;
    newpage->append_parsetree(update_parsetree_and_copy_images(*tree, *notebook_of_page_, Path(*page_), *path));
    notebook_of_page_->store_page(*newpage);

    buffer_->erase(buffer_->get_iter_at_mark(start_), buffer_->get_iter_at_mark(end_));
    // The link goes in at the cursor, which may have been elsewhere; this brings it to where the
    // text was.
    buffer_->place_cursor(buffer_->get_iter_at_mark(start_));

    const bool link = form()->get("link").truthy();
    const bool short_links = form()->get("short_links").truthy();
    // Options are remembered only once the text has moved, so a refused or cancelled dialog leaves
    // the stored ones as they were.
    uistate().set("short_links", short_links);
    uistate().set("link", link);
    if (link) {
        const std::string target = page_entry().get_text();
        // Falls back to the full target when no short name can be made from it.
        const std::string text = short_links ? short_link_name(target).value_or(target) : target;
        buffer_->insert_link_at_cursor(text, target);
    }
    const bool open_page = form()->get("open_page").truthy();
    uistate().set("open_page", open_page);
    // An empty callback is allowed and skips opening; calling it would throw
    // std::bad_function_call.
    if (open_page && open_page_) open_page_(*path);
    result = *path;
    return true;
}

}  // namespace quenzo::gui
