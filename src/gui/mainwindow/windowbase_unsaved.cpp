// The window's pages stored at an end of the program that nobody attends,
// and the edits of a page whose store failed kept elsewhere.

#include "base/i18n.h"
#include "base/log.h"
#include "gui/mainwindow/windowbase.h"
#include "newfs/local.h"
#include "newfs/mimetype.h"
#include "notebook/index/index.h"
#include "notebook/notebook.h"
#include "notebook/page_format.h"

namespace quenzo::gui {

namespace {

const Logger unsaved_edits_log("quenzo.gui.mainwindow");

// Nothing may hold the notebook while its pages are stored on the way out:
// an index pass steps aside (the index follows the files at the next
// start), any other operation (moving a page with its links) is finished.
void clear_the_way_for_storing(Notebook& notebook) {
    if (const auto& index = notebook.index()) index->stop_background_check();
    const NotebookOperationPtr holder = ongoing_operation(notebook);
    if (!holder) return;
    if (std::dynamic_pointer_cast<IndexUpdateOperation>(holder))
        holder->cancel();
    else
        holder->wait();
}

}  // namespace

void WindowBaseMixin::save_all_pages_unattended() {
    for (Gtk::Window* toplevel : Gtk::Window::list_toplevels()) {
        auto* window = dynamic_cast<WindowBaseMixin*>(toplevel);
        if (!window || !window->page_ || !window->page_->modified() || window->page_is_readonly()) continue;
        // Straight to the notebook: the page view's own save would ask
        // about a failure in a dialog.
        try {
            clear_the_way_for_storing(*window->notebook_);
            window->notebook_->wait_for_store_page_async();
            window->notebook_->store_page(*window->page_);
        } catch (const std::exception& e) {
            unsaved_edits_log.error("Could not save page %s: %s", window->page_->name(), std::string(e.what()));
            keep_unsaved_edits(*window->notebook_, *window->page_);
        }
    }
}

void WindowBaseMixin::keep_unsaved_edits(Notebook& notebook, Page& page) {
    // Nobody is there to decide (the file changed on disk, say): the
    // edits go to a page of their own beside it, which the other text
    // cannot be overwritten by, and the user finds them there.
    ParseTreePtr tree;
    try {
        tree = page.get_parsetree();
        if (!tree) return;
        PagePtr copy = notebook.get_new_page(Path(page.name() + " " + tr("(unsaved edits)")));
        copy->set_parsetree(*tree);
        notebook.store_page(*copy);
        unsaved_edits_log.warning("The edits of page %s are kept in page %s", page.name(), copy->name());
        return;
    } catch (const std::exception& e) {
        unsaved_edits_log.error("Could not keep the edits of page %s as a page: %s", page.name(), std::string(e.what()));
    }
    if (!tree) return;
    // The notebook cannot be written at all: the temporary folder then,
    // which stays after the program.
    try {
        TmpFile copy(cleanup_filename(page.basename()) + "-unsaved.txt", true, /*persistent=*/true);
        copy.writelines(get_page_format("quenzo-wiki")->dump_file(*tree));
        unsaved_edits_log.warning("The edits of page %s are kept in %s", page.name(), copy.path());
    } catch (const std::exception& e) {
        unsaved_edits_log.error("Could not keep the edits of page %s: %s", page.name(), std::string(e.what()));
    }
}

}  // namespace quenzo::gui
