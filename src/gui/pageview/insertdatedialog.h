#pragma once
// The dialog behind "Date and Time...": the user picks a day in a calendar
// and one of the date formats of the configuration file "dates.list", and
// the formatted date goes in at the cursor, as a link to that day's
// journal page when the notebook suggests one and the user wants it. The
// format list is read from disk on every opening and after the user edited
// the file from the dialog, so the file stays the one place formats live.
//
// The chosen format and the link choice are kept per notebook in its state
// file, section "InsertDateDialog".
//
// Main thread only.

#include <gtkmm/checkbutton.h>
#include <gtkmm/liststore.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "datetimetz/datetime.h"
#include "gui/calendar.h"
#include "gui/dialog.h"
#include "gui/pageview/textbuffer.h"
#include "gui/widgets.h"
#include "notebook/page.h"

namespace quenzo {
class ConfigFile;
}

namespace quenzo::gui {

class PageView;

class InsertDateDialog : public Dialog {
public:
    static constexpr int FORMAT_COL = 0;
    static constexpr int DATE_COL = 1;

    // `page` is where the date goes; it and the notebook may be null (no
    // link is then suggested).
    InsertDateDialog(Gtk::Widget* parent, Glib::RefPtr<TextBuffer> buffer, std::shared_ptr<Notebook> notebook,
                     PagePtr page);

    // Fills the list from "dates.list" ("%c" when it holds no format) and
    // selects the last used format.
    void load_file();
    // Renders every row for the date and looks up the page it links to.
    void set_date(const DateTime& date);
    // Opens "dates.list" in the user's editor, then reloads the list.
    void on_edit();

    const DateTime& date() const { return date_; }
    const std::optional<Path>& link() const { return link_; }
    Calendar& calendar() { return calendar_; }
    Gtk::CheckButton& linkbutton() { return linkbutton_; }
    BrowserTreeView& view() { return view_; }
    Gtk::Button& edit_button() { return edit_button_; }

    // How the Edit button edits the file; blocks until the editing is over.
    std::function<void(Gtk::Widget* parent, const ConfigFile& file)> edit_config_file;

protected:
    bool do_response_ok() override;
    void save_uistate() override;

private:
    struct Columns : Gtk::TreeModelColumnRecord {
        Columns() {
            add(format);
            add(rendered);
        }
        Gtk::TreeModelColumn<Glib::ustring> format;
        Gtk::TreeModelColumn<Glib::ustring> rendered;
    };

    void on_day_selected();

    Glib::RefPtr<TextBuffer> buffer_;
    PagePtr page_;
    DateTime date_;
    std::optional<Path> link_;

    Columns columns_;
    Glib::RefPtr<Gtk::ListStore> model_;
    Gtk::Label date_label_;
    Calendar calendar_;
    Gtk::Label format_label_;
    BrowserTreeView view_;
    Gtk::CheckButton linkbutton_;
    Gtk::Button edit_button_;
};

// Date formats of the dialog: one strftime format per line, stripped;
// blank lines and "#" comments skipped.
std::vector<std::string> parse_date_formats(const std::vector<std::string>& lines);
// The date written with the format, or "INVALID: " and the format when the
// formatter rejects it.
std::string render_date_format(const std::string& format, const DateTime& date);

// What the page view's "insert_date" does: runs the dialog for its page.
void run_insert_date_dialog(PageView& pageview);

}  // namespace quenzo::gui
