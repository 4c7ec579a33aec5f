/*
 * The chosen file passes through three steps: a check that it can be read as an image, an optional
 * copy into the page's attachments, and the insertion with a source path that suits the page. The
 * order matters, since a rejected file must leave the settings, the attachments folder and the
 * buffer untouched.
 */
#include "gui/pageview/insertimagedialog.h"

#include "base/error.h"
#include "base/i18n.h"
#include "base/strings.h"
#include "config/definitions.h"
#include "gui/images.h"
#include "gui/pageview/attachfiledialog.h"
#include "notebook/layout.h"
#include "notebook/notebook.h"

namespace quenzo::gui {

InsertImageDialog::InsertImageDialog(Gtk::Widget* parent, Glib::RefPtr<TextBuffer> buffer,
                                     std::shared_ptr<Notebook> notebook, Path path, FilePtr file)
    : FileDialog(parent, tr("Insert Image"), Gtk::FILE_CHOOSER_ACTION_OPEN, {.state_name = "InsertImageDialog"}),
      buffer_(std::move(buffer)),
      notebook_of_page_(std::move(notebook)),
      path_(std::move(path)),
      attach_button_(tr("Attach image first"), true) {
    // The notebook is dereferenced here and in insert_image, so it must not be null.
    add_shortcut(*notebook_of_page_, &path_);
    // "All Files" comes first by itself; "Images" is selected.
    add_filter_images();
    uistate().define("attach_inserted_images", std::make_shared<Boolean>(Value(false)));
    attach_button_.set_active(uistate()["attach_inserted_images"].as_bool());
    filechooser().set_extra_widget(attach_button_);
    if (file) set_file(*file);
    else load_last_folder();
}

bool InsertImageDialog::insert_image(const FilePtr& chosen) {
    try {
        // The dimensions are discarded; reading them serves as the test for an image. Any failure
        // becomes the same error with the file's type.
        image_file_get_dimensions(chosen->path());
    } catch (const std::exception&) {
        throw Error(format(tr("File type not supported: %s"), chosen->mimetype()));
    }
    save_last_folder();
    uistate().set("attach_inserted_images", attach_button_.get_active());

    FilePtr file = chosen;
    const auto attachments = notebook_of_page_->get_attachments_dir(path_);
    // A file already below the attachments folder is not attached again. A null result ends the
    // insertion, though the folder and the box state are saved by then.
    if (attach_button_.get_active() && !file->ischild(*attachments)) {
        file = attach_file(this, *notebook_of_page_, path_, file);
        if (!file) return false;
    }
    // A path relative to the page is preferred; the full URI serves when the notebook can give
    // none.
    const std::string src = notebook_of_page_->relative_filepath(*file, path_).value_or(file->uri());
    buffer_->insert_image_at_cursor(file, src);
    return true;
}

bool InsertImageDialog::do_response_ok() {
    const FilePtr file = get_file();
    if (!file) return false;
    if (!insert_image(file)) return false;
    result = file;
    return true;
}

}  // namespace quenzo::gui
