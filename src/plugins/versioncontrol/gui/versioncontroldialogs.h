#pragma once
// The dialogs of the version-control plugin: the offer to put a notebook
// under version control, saving a version with a comment, the versions
// browser (whole notebook or one page: list, comment, changes, annotated
// source, restore, side-by-side comparison in an outside tool) with its
// list, and a plain text viewer for the tools' output.
//
// Every repository command runs on the main thread and blocks the window
// until the tool ends, except the commit of the save dialog, which runs on
// a worker thread under a progress dialog.
//
// Main thread only.

#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/liststore.h>
#include <gtkmm/radiobutton.h>
#include <gtkmm/textview.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/desktopentry.h"
#include "gui/dialog.h"
#include "gui/pageentry.h"
#include "gui/widgets.h"
#include "notebook/notebook.h"
#include "plugins/versioncontrol/versioncontrol.h"

namespace quenzo::gui {

// Asks whether to put the notebook under version control and with which
// of the installed tools. run() gives the tool's label, or nothing.
class VersionControlInitDialog : public Dialog {
public:
    explicit VersionControlInitDialog(Gtk::Widget* parent);
    std::optional<std::string> run_for_label();
    Gtk::ComboBoxText& combobox() { return combobox_; }

protected:
    bool do_response_ok() override;

private:
    Gtk::ComboBoxText combobox_;
};

// A comment for the version, and the tool's status below it.
class SaveVersionDialog : public Dialog {
public:
    SaveVersionDialog(Gtk::Widget* parent, VersionSaver& saver, VCSBackendPtr vcs);

    Gtk::TextView& comment_view() { return *comment_view_; }
    Gtk::TextView& details_view() { return *details_view_; }

protected:
    // An empty comment keeps the dialog open; otherwise the commit runs
    // under a progress dialog until its thread ends.
    bool do_response_ok() override;

private:
    VersionSaver& saver_;
    VCSBackendPtr vcs_;
    Gtk::TextView* comment_view_ = nullptr;
    Gtk::TextView* details_view_ = nullptr;
};

// Output of a tool in a read-only monospace view, always 600 by 300.
class TextDialog : public Dialog {
public:
    TextDialog(Gtk::Widget* parent, const std::string& title, const std::vector<std::string>& lines);
    std::string text() const;

private:
    Gtk::TextView* view_ = nullptr;
};

// The list of versions, newest first: numbered versions sort by the
// natural sort key of their number, versions named by a hash by their
// place in the history, so that the first and the last of a selection
// are also the oldest and the newest.
class VersionsTreeView : public SingleClickTreeView {
public:
    enum Column { REV_SORT_COL = 0, REV_COL, DATE_COL, USER_COL, MSG_COL };

    VersionsTreeView();

    // Replaces the rows and sorts them by the sort key, descending.
    // `newest_first` tells the order of the records.
    void load_versions(const VersionRecords& versions, bool newest_first = false);
    // The selected row's id, or the ids of the newest and the oldest
    // selected rows, in that order, whatever the list is sorted by.
    Versions get_versions() const;

    Glib::RefPtr<Gtk::ListStore> model() const { return model_; }
    // The text of a column in the row at that position of the list.
    std::string row_text(int row, Column column) const;

private:
    struct Columns : Gtk::TreeModelColumnRecord {
        Columns() {
            add(sort_key);
            add(revision);
            add(date);
            add(author);
            add(message);
        }
        Gtk::TreeModelColumn<Glib::ustring> sort_key, revision, date, author, message;
    };
    Columns columns_;
    Glib::RefPtr<Gtk::ListStore> model_;
};

// The first compare tool whose program is installed, from the desktop
// entries in the data folders' "helpers/compare_files", or null.
std::unique_ptr<DesktopEntryFile> get_side_by_side_app();

class VersionsDialog : public Dialog {
public:
    // Failures of the log reach the caller, and no dialog opens.
    VersionsDialog(Gtk::Widget* parent, VCSBackendPtr vcs, std::shared_ptr<Notebook> notebook,
                   std::optional<Path> page);
    ~VersionsDialog() override;

    // The page's file in page mode when it lies in the repository, else
    // null (also in notebook mode).
    FSObjectPtr page_file();

    // The reactions, also for tests.
    void update_sensitivity();
    void load_versions();
    void show_annotated();
    void show_changes();
    void restore_version();
    void show_side_by_side();

    VersionsTreeView& treeview() { return treeview_; }
    Gtk::RadioButton& notebook_radio() { return notebook_radio_; }
    Gtk::RadioButton& page_radio() { return page_radio_; }
    PageEntry& page_entry() { return *page_entry_; }
    Gtk::Button& annotated_button() { return annotated_button_; }
    Gtk::Button& restore_button() { return restore_button_; }
    Gtk::Button& changes_button() { return changes_button_; }
    Gtk::Button& side_by_side_button() { return side_by_side_button_; }
    Gtk::TextView& comment_view() { return *comment_view_; }
    Gtk::Paned& vpane() { return vpane_; }
    const DesktopEntryFile* compare_tool() const { return compare_tool_.get(); }
    // The text dialogs opened from here, newest last.
    const std::vector<std::unique_ptr<TextDialog>>& text_dialogs() const { return text_dialogs_; }

protected:
    void save_uistate() override;

private:
    void show_text(const std::string& title, const std::vector<std::string>& lines);
    void on_row_activated(const Gtk::TreeModel::Path& path);
    void apply_saved_sort();

    VCSBackendPtr vcs_;
    std::shared_ptr<Notebook> notebook_ref_;
    std::unique_ptr<DesktopEntryFile> compare_tool_;
    VPaned vpane_;
    Gtk::RadioButton notebook_radio_;
    Gtk::RadioButton page_radio_;
    std::unique_ptr<PageEntry> page_entry_;
    Gtk::Button annotated_button_;
    VersionsTreeView treeview_;
    Gtk::TextView* comment_view_ = nullptr;
    Gtk::Button restore_button_;
    Gtk::Button changes_button_;
    Gtk::Button side_by_side_button_;
    std::vector<std::unique_ptr<TextDialog>> text_dialogs_;
};

}  // namespace quenzo::gui
