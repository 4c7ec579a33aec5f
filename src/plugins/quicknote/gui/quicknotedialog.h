#pragma once
// The quick-note dialog: a notebook, a new page (section and title) or a
// page to append to, and the note's text. The title follows the text's
// first line until the user types one. Its state lives in the user file
// "quicknote.conf" rather than in a notebook, since the dialog can start
// without any notebook open: section "QuickNoteDialog" (size, last
// notebook, mode, whether to open the page) and section "Namespaces" (the
// section or page last used, per notebook URI).
//
// Main thread only.

#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/manager.h"
#include "gui/dialog.h"
#include "gui/mainwindow/notebookchooser.h"
#include "plugins/quicknote/quicknote.h"

namespace quenzo::gui {

class PageEntry;
class InputEntry;

namespace detail {
// Holds "quicknote.conf" from before the dialog base takes its section, so
// that the section belongs to the file's shared dictionary.
struct QuickNoteConfig {
    QuickNoteConfig();
    ConfigDictPtr config_;
};
}  // namespace detail

class QuickNoteDialog : private detail::QuickNoteConfig, public Dialog {
public:
    // `window` may be null (the tray icon, the command line).
    QuickNoteDialog(Gtk::Window* window, const QuickNoteRequest& request);
    ~QuickNoteDialog() override;

    NotebookComboBox& notebookcombobox() { return notebookcombobox_; }
    Gtk::TextView& textview() { return textview_; }
    std::string get_text() const;
    // The text typed into the title by hand, so the text no longer sets it.
    bool title_set_by_hand() const { return title_set_by_hand_; }
    // The folder whose files become attachments, if any.
    const std::optional<std::string>& attachments() const { return attachments_; }

    // How the page is opened afterwards; the default asks the application
    // of this process. Tests replace it.
    using PageOpener = std::function<void(const std::string& uri, const std::string& page)>;
    static void set_page_opener(PageOpener opener);

protected:
    bool do_response_ok() override;
    void save_uistate() override;
    void on_response(int response_id) override;
    bool on_delete_event(GdkEventAny* event) override;
    void on_show() override;

private:
    void set_text(const std::string& text, const std::vector<std::pair<std::string, std::string>>& options);
    void apply_new_page_mode();
    void on_text_changed();
    void on_title_changed();
    void on_notebook_changed();
    void set_completion_notebook(const std::string& uri);
    // The section (new-page mode) or target page (append mode) typed now.
    std::string current_place() const;
    void open_page(const std::string& uri, const Path& page);

    // The section or page last used in the notebook, "" for none.
    std::string stored_place(const std::string& uri);

    std::shared_ptr<ConfigDict> namespaces_;
    NotebookComboBox notebookcombobox_;
    Gtk::ScrolledWindow scrolled_;
    Gtk::TextView textview_;
    PageEntry* page_entry_ = nullptr;
    PageEntry* namespace_entry_ = nullptr;
    InputEntry* title_entry_ = nullptr;
    Gtk::CheckButton* new_page_button_ = nullptr;
    Gtk::CheckButton* open_page_button_ = nullptr;
    std::optional<std::string> attachments_;
    bool title_set_by_hand_ = false;
    bool updating_title_ = false;
    bool keep_open_ = false;
};

}  // namespace quenzo::gui
