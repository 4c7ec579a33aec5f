#pragma once
// Saves the current content of a page, unsaved edits included, to a file
// the user picks, as a whole page file in the wiki format or, for a name
// ending ".md", in Markdown. It proposes a name that is free, and refuses
// the page's own file. The save-error dialog offers it so that edits the notebook
// could not store are not lost; the page itself is not touched.
//
//   bool saved = SaveCopyDialog(window, notebook, page).run_copy();

#include "gui/filedialog.h"
#include "notebook/page.h"

namespace quenzo::gui {

class SaveCopyDialog : public FileDialog {
public:
    SaveCopyDialog(Gtk::Widget* parent, Notebook& notebook, PagePtr page);

    // run(): true once the copy was written, false when cancelled.
    bool run_copy();

protected:
    bool do_response_ok() override;

private:
    void propose_name(const Folder& start);

    PagePtr page_;
};

// The page format a copy is written in: "markdown" for a name ending
// ".md", else "wiki".
std::string save_copy_format(std::string_view filename);

}  // namespace quenzo::gui
