/*
 * Lets the user choose a file, parses its lines with the "plain" parser and inserts the resulting
 * tree at the cursor of the buffer.
 */
#include "gui/pageview/inserttextfromfiledialog.h"

#include "base/i18n.h"
#include "formats/registry.h"
#include "notebook/notebook.h"

namespace quenzo::gui {

InsertTextFromFileDialog::InsertTextFromFileDialog(Gtk::Widget* parent, Glib::RefPtr<TextBuffer> buffer,
                                                   std::shared_ptr<Notebook> notebook, const Path& path)
    : FileDialog(parent, tr("Insert Text From File"), Gtk::FILE_CHOOSER_ACTION_OPEN,
                 {.state_name = "InsertTextFromFileDialog"}),
      buffer_(std::move(buffer)) {
    load_last_folder();
    if (notebook) add_shortcut(*notebook, &path);
}

void InsertTextFromFileDialog::insert_file(const File& file) {
    const ParseTree tree = get_parser("plain")->parse(file.readlines());
    buffer_->insert_parsetree_at_cursor(tree);
}

bool InsertTextFromFileDialog::do_response_ok() {
    const FilePtr file = get_file();
    // Without a chosen file nothing is inserted and the response is refused.
    if (!file) return false;
    insert_file(*file);
    // Reached only after the insert went through: a file that fails leaves the remembered folder
    // and the result as they were.
    save_last_folder();
    result = file;
    return true;
}

}  // namespace quenzo::gui
