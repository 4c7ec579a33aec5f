#include "gui/pageview/savecopydialog.h"

#include "base/i18n.h"
#include "base/log.h"
#include "notebook/notebook.h"
#include "notebook/page_format.h"

namespace quenzo::gui {
namespace {
const Logger savecopy_log("quenzo.gui.pageview");
}

std::string save_copy_format(std::string_view filename) { return filename.ends_with(".md") ? "markdown" : "wiki"; }

SaveCopyDialog::SaveCopyDialog(Gtk::Widget* parent, Notebook& notebook, PagePtr page)
    : FileDialog(parent, tr("Save Copy"), Gtk::FILE_CHOOSER_ACTION_SAVE, {.state_name = "SaveCopyDialog"}),
      page_(std::move(page)) {
    // Beside the page's file unless the user saved a copy elsewhere before.
    FolderPtr folder = page_->source_file()->parent();
    set_current_dir(folder->exists() ? *folder : *notebook.folder());
    load_last_folder();
    filechooser().set_current_name(page_->source_file()->basename());
    add_shortcut(notebook, page_.get());
}

bool SaveCopyDialog::run_copy() {
    run();
    return result_as<bool>();
}

bool SaveCopyDialog::do_response_ok() {
    FilePtr file = get_file();
    if (!file) return false;
    const std::string format = save_copy_format(file->basename());
    savecopy_log.info("Saving a copy of %s using format '%s'", page_->name(), format);
    // The page's content as the editor has it, without header fields.
    file->writelines(page_->dump(*get_page_format(format)));
    save_last_folder();
    result = true;
    return true;
}

}  // namespace quenzo::gui
