#pragma once
// The dialogs behind the page commands of the notebook menus: a new page
// from a template, a text file imported as a page, renaming or moving a
// page with its links, trashing or deleting a page with everything below
// it, and the about box. Each takes what it acts on as parameters, so the
// commands, side panes and tests open them the same way; work on the
// notebook runs as an operation under a progress dialog, and a failure in
// OK is shown while the dialog stays open with its input.
//
// Main thread only.

#include <gtkmm/aboutdialog.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/label.h>
#include <gtkmm/textview.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/dialog.h"
#include "gui/filedialog.h"
#include "notebook/notebook.h"
#include "notebook/page.h"
#include "notebook/path.h"

namespace quenzo::gui {

class NavigationModel;

// Asks for a page name and a template; OK stores the new page at once
// (so it exists even when the user leaves it empty) and opens it.
class NewPageDialog : public Dialog {
public:
    // `path` is the reference page that relative names resolve against;
    // with `subpage` every name is taken as a page below it.
    NewPageDialog(Gtk::Widget* parent, NavigationModel* navigation, std::shared_ptr<Notebook> notebook,
                  std::optional<Path> path = std::nullopt, bool subpage = false);

    // The template names offered, the default first when it is not a
    // template of the "wiki" category.
    const std::vector<std::string>& template_names() const { return templates_; }

protected:
    bool do_response_ok() override;

private:
    // Yes: the file in the page's place becomes the page.
    PagePtr offer_import(const PageNotAvailableError& error, const Path& path);
    // The chosen template run for the page; empty content, with the
    // failure shown, when the template fails.
    ParseTree content_from_template(const Path& path);

    NavigationModel* navigation_;
    std::shared_ptr<Notebook> nb_;
    std::vector<std::string> templates_;
};

// A file-open dialog: the chosen text file becomes a new top-level page
// named after the file, in Markdown for ".md" files, else wiki text.
class ImportPageDialog : public FileDialog {
public:
    ImportPageDialog(Gtk::Widget* parent, NavigationModel* navigation, std::shared_ptr<Notebook> notebook,
                     std::optional<Path> page = std::nullopt);

    // The page made by the last OK.
    const PagePtr& imported_page() const { return imported_; }

protected:
    bool do_response_ok() override;

private:
    NavigationModel* navigation_;
    std::shared_ptr<Notebook> nb_;
    PagePtr imported_;
};

// Name and location of a page; OK moves it with its sub-pages and
// attachments, rewriting the links to it and its heading as chosen.
class MovePageDialog : public Dialog {
public:
    MovePageDialog(Gtk::Widget* parent, std::shared_ptr<Notebook> notebook, const Path& path);

    // Pages that link to the page, as the BackLinks pane lists them.
    std::int64_t link_count() const { return link_count_; }
    // The label of the link-update option.
    std::string update_label() const;
    // After the link update was cancelled: the pages that still link to
    // the old name, as the message told the user; else nullopt.
    std::optional<long> links_left() const { return links_left_; }

protected:
    bool do_response_ok() override;

private:
    std::shared_ptr<Notebook> nb_;
    Path path_;
    std::int64_t link_count_ = 0;
    std::optional<long> links_left_;
};

// What the trash and delete dialogs share: the question, the list of files
// that go, the link-removal choice (remembered per dialog class) and the
// operation under a progress dialog.
class RemovePageDialogBase : public Dialog {
public:
    const std::vector<std::string>& file_list() const { return files_; }
    // Entries that are not folders: the page file plus what lies below it.
    int file_count() const { return file_count_; }
    // The bold count line, e.g. "3 files will be trashed:".
    std::string count_label() const;
    Gtk::CheckButton& links_checkbox() { return links_checkbox_; }

protected:
    RemovePageDialogBase(Gtk::Widget* parent, std::shared_ptr<Notebook> notebook, const Path& path,
                         const std::string& title, const std::string& state_name, bool trash);

    // Runs the removal under a progress dialog; failures reach the caller.
    void remove_page();
    // Stores the link choice.
    void save_uistate() override;

    std::shared_ptr<Notebook> nb_;
    Path path_;

private:
    void list_files();
    // Adds what lies below `folder`, as paths relative to `top`.
    void list_below(const Folder& folder, const Folder& top);

    bool trash_;
    std::vector<std::string> files_;
    int file_count_ = 0;
    Gtk::CheckButton links_checkbox_;
    Gtk::TextView file_view_;
};

// Moves a page to the desktop trash. Running it gives nothing after
// success or cancel; a TrashNotSupportedError or the failure itself (as
// std::exception_ptr) when the caller should offer permanent deletion.
class TrashPageDialog : public RemovePageDialogBase {
public:
    TrashPageDialog(Gtk::Widget* parent, std::shared_ptr<Notebook> notebook, const Path& path);

protected:
    bool do_response_ok() override;
};

class DeletePageDialog : public RemovePageDialogBase {
public:
    DeletePageDialog(Gtk::Widget* parent, std::shared_ptr<Notebook> notebook, const Path& path);

protected:
    bool do_response_ok() override;
};

// The program's about box; links in it open through the desktop.
class MyAboutDialog : public Gtk::AboutDialog {
public:
    explicit MyAboutDialog(Gtk::Widget* parent);

protected:
    bool on_activate_link(const std::string& uri) override;
};

}  // namespace quenzo::gui
