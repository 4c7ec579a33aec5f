// The page view's actions that run dialogs on the shown page. Each dialog
// gets the view as its parent and works on the page's buffer.

#include "gui/pageview/attachfiledialog.h"
#include "gui/pageview/editimagedialog.h"
#include "gui/pageview/findbar.h"
#include "gui/pageview/insertdatedialog.h"
#include "gui/pageview/insertimagedialog.h"
#include "gui/pageview/insertlinkdialog.h"
#include "gui/pageview/inserttextfromfiledialog.h"
#include "gui/pageview/movetextdialog.h"
#include "gui/pageview/newfiledialog.h"
#include "gui/pageview/pageview.h"
#include "gui/pageview/wordcountdialog.h"
#include "gui/navigation.h"
#include "newfs/local.h"
#include "notebook/notebook.h"

namespace quenzo::gui {

namespace {

FilePtr proposed_file(const std::optional<FilePath>& file) {
    return file ? std::make_shared<LocalFile>(*file) : nullptr;
}

}  // namespace

void PageView::move_text() {
    if (!page_ || !textbuffer()->get_has_selection()) return;
    MoveTextDialog(this, textbuffer(), notebook().shared_from_this(), page_,
                   [this](const Path& path) { navigation().open_page(path); })
        .run();
}

void PageView::insert_date() { run_insert_date_dialog(*this); }

void PageView::show_insert_image() { show_insert_image(std::nullopt); }
void PageView::show_insert_image(const std::optional<FilePath>& file) {
    if (!page_) return;
    InsertImageDialog(this, textbuffer(), notebook().shared_from_this(), Path(*page_), proposed_file(file)).run();
}

void PageView::attach_file() { attach_file(std::nullopt); }
void PageView::attach_file(const std::optional<FilePath>& file) {
    if (!page_) return;
    AttachFileDialog(this, textbuffer(), notebook().shared_from_this(), Path(*page_), proposed_file(file)).run();
}

void PageView::insert_text_from_file() {
    if (!page_) return;
    InsertTextFromFileDialog(this, textbuffer(), notebook().shared_from_this(), Path(*page_)).run();
}

void PageView::insert_link() {
    if (!page_) return;
    InsertLinkDialog(this, textbuffer(), notebook().shared_from_this(), Path(*page_)).run();
}

void PageView::run_edit_image_dialog() {
    if (!page_) return;
    EditImageDialog(this, textbuffer(), notebook().shared_from_this(), Path(*page_)).run();
}

std::optional<std::string> PageView::ask_new_file_name(const std::string& basename) {
    return NewFileDialog(this, basename).run_name();
}

void PageView::show_word_count() { WordCountDialog(this, textbuffer()).run(); }

void PageView::show_find_and_replace() { show_find_and_replace(std::nullopt, std::nullopt, false); }
void PageView::show_find_and_replace(const std::optional<FindQuery>& query, const std::optional<std::string>& replacement,
                                     bool highlight) {
    show_find_and_replace_dialog(*this, query, replacement, highlight);
}

}  // namespace quenzo::gui
