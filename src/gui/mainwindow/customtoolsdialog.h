#pragma once
// The dialogs of the custom tools: the manager dialog that lists, adds,
// edits, deletes and reorders tools, and the dialog that edits one tool.
// Both work through a CustomToolManager of their own, so every window's
// menus follow their changes.

#include <gtkmm/liststore.h>
#include <gtkmm/treeview.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/customtools.h"
#include "gui/dialog.h"
#include "gui/iconchooserbutton.h"

namespace quenzo::gui {

// The keys and values an edit gives, as CustomToolManager::create and
// CustomToolDict::update take them.
using CustomToolProperties = std::vector<std::pair<std::string, std::string>>;

// The valid tools: image, name with description, key. Always one row
// selected when there are rows.
class CustomToolList : public Gtk::TreeView {
public:
    struct Columns : Gtk::TreeModelColumnRecord {
        Columns() {
            add(pixbuf);
            add(text);
            add(key);
        }
        Gtk::TreeModelColumn<Glib::RefPtr<Gdk::Pixbuf>> pixbuf;
        Gtk::TreeModelColumn<Glib::ustring> text;  // markup
        Gtk::TreeModelColumn<Glib::ustring> key;
    };
    static const Columns& columns();

    explicit CustomToolList(CustomToolManager& manager);

    void refresh();
    // The selected tool's key.
    std::optional<std::string> get_selected() const;
    void select(int i);
    // std::invalid_argument when no row has that key.
    void select_by_name(const std::string& key);
    int size() const { return int(model_->children().size()); }

private:
    CustomToolManager& manager_;
    Glib::RefPtr<Gtk::ListStore> model_;
};

class CustomToolManagerDialog : public Dialog {
public:
    explicit CustomToolManagerDialog(Gtk::Widget* parent);

    CustomToolManager& manager() { return manager_; }
    CustomToolList& list() { return list_; }

    void on_add_clicked();
    void on_edit();
    void on_delete();
    void on_move(int step);

private:
    // A failure of a step is written to the error output with its trace;
    // the dialog stays open.
    void guarded(const std::function<void()>& step);

    CustomToolManager manager_;
    CustomToolList list_;
};

// run_for_properties() gives the edited keys, or nothing when cancelled.
class EditCustomToolDialog : public Dialog {
public:
    EditCustomToolDialog(Gtk::Widget* parent, const CustomTool* tool = nullptr);
    std::optional<CustomToolProperties> run_for_properties();

    IconChooserButton& iconbutton() { return iconbutton_; }

protected:
    bool do_response_ok() override;

private:
    IconChooserButton iconbutton_;
    // The tool's own icon while the user chose no file.
    std::optional<std::string> kept_icon_;
};

}  // namespace quenzo::gui
