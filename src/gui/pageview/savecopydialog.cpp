#include "gui/pageview/savecopydialog.h"

#include "base/i18n.h"
#include "base/error.h"
#include "base/log.h"
#include "newfs/local.h"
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
    const Folder& start = folder->exists() ? *folder : *notebook.folder();
    set_current_dir(start);
    load_last_folder();
    propose_name(start);
    add_shortcut(notebook, page_.get());
}

void SaveCopyDialog::propose_name(const Folder& start) {
    // The page file's name where it is free: never a file that is there,
    // least of all the page's own, which a copy would overwrite with the
    // edits it was meant to keep apart.
    const std::string name = page_->source_file()->basename();
    // The chooser tells its folder only once it has loaded it.
    std::string folder = filechooser().get_current_folder();
    if (folder.empty()) folder = start.path();
    std::string proposed = name;
    try {
        proposed = LocalFolder(folder).new_file(name)->basename();
    } catch (const std::exception& e) {
        savecopy_log.warning("No free name for a copy in %s: %s", folder, std::string(e.what()));
    }
    filechooser().set_current_name(proposed);
}

bool SaveCopyDialog::run_copy() {
    run();
    return result_as<bool>();
}

bool SaveCopyDialog::do_response_ok() {
    FilePtr file = get_file();
    if (!file) return false;
    if (file->isequal(*page_->source_file()))
        throw Error(tr("A copy cannot replace the page's own file"),
                    tr("Choose another name or folder for the copy."));
    if (!overwrite_confirmed(*file)) return false;
    const std::string format = save_copy_format(file->basename());
    savecopy_log.info("Saving a copy of %s using format '%s'", page_->name(), format);
    // The page's content as the editor has it, as a page file.
    file->writelines(page_->dump_file(*get_page_format(format)));
    save_last_folder();
    result = true;
    return true;
}

}  // namespace quenzo::gui
