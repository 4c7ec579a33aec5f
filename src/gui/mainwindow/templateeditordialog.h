#pragma once
// The templates of every category (export formats, page templates, plugin
// templates) in one list, to view, copy under a new name, edit or remove.
// Shipped templates are never changed: editing works on the user's copy in
// "templates" of the user's "quenzo" data folder, made from the shipped file
// on first edit, in the desktop's text editor. Removing a copy brings the
// shipped template of the same name back.

#include <gtkmm/button.h>
#include <gtkmm/linkbutton.h>
#include <gtkmm/treestore.h>

#include <optional>
#include <string>
#include <utility>

#include "gui/dialog.h"
#include "gui/widgets.h"
#include "newfs/filepath.h"

namespace quenzo::gui {

// Category rows with their templates below; each template row knows the
// user's file (existing or not) and the file that serves by default (the
// user's copy when there is one, else the shipped file).
class TemplateListView : public BrowserTreeView {
public:
    TemplateListView();

    // Lists all categories and templates again, expanded.
    void refresh();
    // (user's file, default file) of the selected template; both nullopt
    // for a category row or no selection.
    std::pair<std::optional<FilePath>, std::optional<FilePath>> get_selected();
    void select(const Gtk::TreePath& path);
    // The row of a template, or an empty path.
    Gtk::TreePath find(const std::string& category, const std::string& name);

    // "templates" of the user's own data folder.
    static FilePath user_templates_folder();

private:
    struct Columns : Gtk::TreeModelColumnRecord {
        Columns() {
            add(text);
            add(user_file);
            add(default_file);
        }
        Gtk::TreeModelColumn<Glib::ustring> text;
        Gtk::TreeModelColumn<Glib::ustring> user_file;
        Gtk::TreeModelColumn<Glib::ustring> default_file;
    };
    Columns columns_;
    Glib::RefPtr<Gtk::TreeStore> store_;
};

// Asks the name of a copy; OK only with a name.
class PromptNameDialog : public Dialog {
public:
    explicit PromptNameDialog(Gtk::Widget* parent);
    // The name typed, or nullopt when cancelled.
    std::optional<std::string> run();

protected:
    bool do_response_ok() override;
};

class TemplateEditorDialog : public Dialog {
public:
    explicit TemplateEditorDialog(Gtk::Widget* parent);

    TemplateListView& view() { return view_; }
    Gtk::Button& view_button() { return view_button_; }
    Gtk::Button& copy_button() { return copy_button_; }
    Gtk::Button& edit_button() { return edit_button_; }
    Gtk::Button& remove_button() { return remove_button_; }
    Gtk::Button& browse_button() { return browse_button_; }

    // What the buttons do; each acts only on a template row.
    void on_view();
    void on_copy();
    void on_edit();
    void on_remove_clicked();
    void on_browse();

private:
    void update_buttons();
    // Runs a button's work; a failure goes to the error output with its
    // trace, not to a dialog, and the list stays as it was.
    template <class F>
    void guarded(const char* what, F&& work);

    TemplateListView view_;
    Gtk::Button view_button_;
    Gtk::Button copy_button_;
    Gtk::Button edit_button_;
    Gtk::Button remove_button_;
    Gtk::Button browse_button_;
    Gtk::LinkButton more_templates_;
};

}  // namespace quenzo::gui
