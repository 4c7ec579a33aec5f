#pragma once
// The dialogs in which the user decides which outside application opens a
// file type or a URL scheme: choose the default among the applications the
// desktop lists (or leave it to the system), or define a new application
// from a name and a command. Every lookup and change goes through
// ApplicationManager, and a change is written at once.

#include <gtkmm/button.h>
#include <gtkmm/combobox.h>
#include <gtkmm/liststore.h>

#include <memory>
#include <optional>
#include <string>

#include "gui/applicationmanager.h"
#include "gui/dialog.h"

namespace quenzo::gui {

// The choice "leave it to the system": choosing it removes the user's
// default for the type. It opens nothing itself.
class SystemDefault : public Application {
public:
    SystemDefault() : Application(std::vector<std::string>{}) {}
    std::string name() const override;
    bool tryexec() const override { return false; }
};

// The heading of both dialogs for a type, as markup.
std::string application_dialog_heading(const std::string& mimetype);

// A combo box of applications with their icons.
class ApplicationComboBox : public Gtk::ComboBox {
public:
    static constexpr int NAME_COL = 0;
    static constexpr int APP_COL = 1;
    static constexpr int ICON_COL = 2;

    ApplicationComboBox();
    // An application entry or the SystemDefault placeholder.
    void append(const std::shared_ptr<const Application>& application);
    void clear();
    // The application of the active row, or null.
    std::shared_ptr<const Application> get_active() const;
    const Glib::RefPtr<Gtk::ListStore>& store() const { return store_; }

private:
    struct Columns : Gtk::TreeModelColumnRecord {
        Columns() {
            add(name);
            add(application);
            add(icon);
        }
        Gtk::TreeModelColumn<Glib::ustring> name;
        Gtk::TreeModelColumn<std::shared_ptr<const Application>> application;
        Gtk::TreeModelColumn<Glib::RefPtr<Gdk::Pixbuf>> icon;
    };
    Columns columns_;
    Glib::RefPtr<Gtk::ListStore> store_;
    Gtk::CellRendererPixbuf icon_cell_;
    Gtk::CellRendererText text_cell_;
};

// Chooses the default application of a type; changes take effect at once,
// Close only closes.
class CustomizeOpenWithDialog : public Dialog {
public:
    CustomizeOpenWithDialog(Gtk::Widget* parent, std::string mimetype);
    ApplicationComboBox& combobox() { return combobox_; }
    Gtk::Button& add_button() { return add_button_; }
    // Fills the combo box again from the desktop's current state.
    void fill();

private:
    void on_changed();
    void on_add_application();
    std::string mimetype_;
    Gtk::Button add_button_;
    Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 12};
    Gtk::Label label_;
    ApplicationComboBox combobox_;
    sigc::connection changed_connection_;
};

// Defines a new application for a type from a name and a command. run()
// gives the new entry (a DesktopEntryPtr), or nothing when cancelled. OK
// with an empty name or command does nothing; a command whose program is
// not found shows an error and keeps the inputs as typed.
class AddApplicationDialog : public Dialog {
public:
    AddApplicationDialog(Gtk::Widget* parent, std::string mimetype);
    // The entry run() gave, or null.
    DesktopEntryPtr application() const { return result_as<DesktopEntryPtr>(); }

protected:
    bool do_response_ok() override;

private:
    std::string mimetype_;
};

// The work of the add-application dialog's OK: makes sure the command's
// program exists before anything is written (Error "Could not find
// executable \"%s\"" otherwise), creates the user entry for the type (shown
// in "Open With" menus unless it becomes the default), and makes it the
// default when asked. Empty name or command: Error, nothing written.
DesktopEntryPtr add_application(const std::string& mimetype, const std::string& name, const std::string& command,
                                bool make_default);

}  // namespace quenzo::gui
