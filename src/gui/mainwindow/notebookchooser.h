#pragma once
// Choosing a notebook: the list of known notebooks ("notebooks.list") as a
// toolkit model, the views and combo boxes on it, the chooser dialog with
// which the user picks, adds, removes, reorders notebooks and sets the
// default, the dialog that asks for a new notebook's name and folder, and
// prompt_notebook(), which the GUI start-up calls when it has no notebook
// to open (or with "--list").
//
// The list file changes only on an explicit step (OK, Add, a change of the
// default), so removing or reordering and then cancelling leaves it as it
// was.

#include <gtkmm/button.h>
#include <gtkmm/combobox.h>
#include <gtkmm/liststore.h>
#include <gtkmm/treeview.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gui/dialog.h"
#include "notebook/info.h"

namespace quenzo::gui {

// The known notebooks, one row each in the list's order.
class NotebookTreeModel : public Gtk::ListStore {
public:
    enum Column { NAME_COL, TEXT_COL, PIXBUF_COL, INFO_COL };
    struct Columns : Gtk::TreeModelColumnRecord {
        Columns() {
            add(name);
            add(text);
            add(pixbuf);
            add(info);
        }
        Gtk::TreeModelColumn<Glib::ustring> name;
        Gtk::TreeModelColumn<Glib::ustring> text;  // markup
        Gtk::TreeModelColumn<Glib::RefPtr<Gdk::Pixbuf>> pixbuf;
        Gtk::TreeModelColumn<NotebookInfoPtr> info;
    };
    static const Columns& columns();

    // Over the user's list unless one is given.
    static Glib::RefPtr<NotebookTreeModel> create(std::shared_ptr<NotebookInfoList> notebooks = nullptr);

    NotebookInfoList& notebooks() { return *notebooks_; }

    // The first row with that "file://" URI.
    std::optional<Gtk::TreeIter> get_iter_for_notebook(const std::string& uri) const;
    // Reads the notebook's configuration for its name and icon, appends a
    // row, writes the list; returns the row's position.
    int append_notebook(const std::string& uri, const std::optional<std::string>& name = std::nullopt);
    std::optional<Gtk::TreeIter> get_iter_for_default() const;
    // A row, or null to clear the default; writes the list.
    void set_default_from_iter(const Gtk::TreeIter* iter);
    // The rows, in their order, become the list, which is written.
    void write();

    // The markup of a row.
    static std::string row_markup(const NotebookInfo& info);

protected:
    explicit NotebookTreeModel(std::shared_ptr<NotebookInfoList> notebooks);

private:
    void append_row(const NotebookInfoPtr& info);
    std::shared_ptr<NotebookInfoList> notebooks_;
    bool filling_ = false;
};

// A list of notebooks: always one row selected, rows reordered by drag.
class NotebookTreeView : public Gtk::TreeView {
public:
    explicit NotebookTreeView(Glib::RefPtr<NotebookTreeModel> model = {});
    const Glib::RefPtr<NotebookTreeModel>& notebook_model() const { return model_; }
    // The selected row's notebook, or null.
    NotebookInfoPtr get_selected() const;

private:
    Glib::RefPtr<NotebookTreeModel> model_;
};

// A combo box of notebook names.
class NotebookComboBox : public Gtk::ComboBox {
public:
    // `current`: a "file://" URI to select.
    explicit NotebookComboBox(Glib::RefPtr<NotebookTreeModel> model = {},
                              const std::optional<std::string>& current = std::nullopt);
    const Glib::RefPtr<NotebookTreeModel>& notebook_model() const { return model_; }

    void set_default_active();
    // Selects a notebook by "file://" URI (std::invalid_argument for other
    // text); one not listed is appended (and so written) with `append`,
    // else the selection is cleared.
    void set_notebook(const std::string& uri, bool append = false);
    // The URI of the selected notebook.
    std::optional<std::string> get_notebook() const;

protected:
    Glib::RefPtr<NotebookTreeModel> model_;
};

// Its selection is the list's default notebook: choosing writes the list.
class DefaultNotebookComboBox : public NotebookComboBox {
public:
    explicit DefaultNotebookComboBox(Glib::RefPtr<NotebookTreeModel> model = {});

private:
    void on_changed_default();
    bool updating_ = false;
};

// What the add-notebook dialog gives.
struct NewNotebookSettings {
    std::string name;
    std::string folder;  // as typed: "~" and absolute paths
    std::string default_page_template;
    std::string file_format;
};

// Creates the notebook in its folder (made when missing). The file layer's
// errors pass on.
void create_notebook(const NewNotebookSettings& settings);

// Name and folder of a new notebook: each follows the other until the user
// sets it. run() gives NewNotebookSettings, or nothing.
class AddNotebookDialog : public Dialog {
public:
    explicit AddNotebookDialog(Gtk::Widget* parent);
    std::optional<NewNotebookSettings> run_for_settings();

    // For tests: whether the user set the name or the folder.
    bool name_set() const { return name_set_; }
    bool folder_set() const { return folder_set_; }

protected:
    bool do_response_ok() override;

private:
    void on_name_changed(bool by_user);
    void on_folder_changed(bool by_user);
    void set_text(const std::string& input, const std::string& text);
    std::string text(const std::string& input) const;

    // Where the name makes the folder while the user has not set it.
    std::string folder_parent_;
    bool name_set_ = false;
    bool folder_set_ = false;
    bool updating_ = false;
};

// "Open Notebook": run() gives the chosen NotebookInfo (std::any), or
// nothing; with a callback it may be left open and calls it on each OK.
class NotebookDialog : public Dialog {
public:
    using Callback = std::function<void(const NotebookInfo&)>;
    explicit NotebookDialog(Gtk::Widget* parent, Callback callback = {},
                            std::shared_ptr<NotebookInfoList> notebooks = nullptr);

    NotebookTreeView& treeview() { return treeview_; }
    DefaultNotebookComboBox& default_combobox() { return combobox_; }
    void do_add_notebook();
    void do_remove_notebook();
    void do_clear_default() { combobox_.set_active(-1); }

protected:
    bool do_response_ok() override;

private:
    Glib::RefPtr<NotebookTreeModel> model_;
    NotebookTreeView treeview_;
    DefaultNotebookComboBox combobox_;
    Callback callback_;
};

// Asks for a notebook before any window exists: the chooser, or on first
// use (no notebooks known) the add-notebook dialog, whose notebook is
// created and listed. Nothing when the user cancels.
std::optional<NotebookInfo> prompt_notebook();

}  // namespace quenzo::gui
