/*
 * Each list row holds a raw format and its rendered text: load_file writes the format into both
 * columns, and set_date then overwrites the rendered one for the current date, so a load_file call
 * is followed by set_date. The same set_date looks up the page to link to, which decides whether
 * the link box can be used. Picking a day or editing the formats goes back through set_date.
 * do_response_ok inserts the text of the selected row exactly as shown, without formatting it
 * again.
 */
#include "gui/pageview/insertdatedialog.h"

#include <pangomm/attrlist.h>

#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "config/manager.h"
#include "datetimetz/strftime.h"
#include "datetimetz/timezone.h"
#include "gui/open.h"
#include "gui/pageview/pageview.h"
#include "notebook/notebook.h"

namespace quenzo::gui {

namespace {

const Logger insertdate_log("quenzo.gui.pageview.insertdatedialog");

constexpr const char* DATES_FILE = "dates.list";

// The text is escaped before it goes between the tags, so a translation with "&" or "<" cannot
// break the markup.
void set_bold_label(Gtk::Label& label, const std::string& text) {
    label.set_markup("<b>" + encode_markup_text(text) + "</b>");
    label.set_halign(Gtk::ALIGN_START);
}

}  // namespace

// Stripping comes before the tests, so an indented "#" line also counts as a comment. The lines "
// %Y-%m-%d ", "" and " # note" give the single format "%Y-%m-%d". A "#" later in a line is kept as
// part of the format. File order and duplicates are kept.
std::vector<std::string> parse_date_formats(const std::vector<std::string>& lines) {
    std::vector<std::string> formats;
    for (const std::string& line : lines) {
        std::string format = strip(line);
        if (format.empty() || format.starts_with('#')) continue;
        formats.push_back(std::move(format));
    }
    return formats;
}

// The exception stops here, so a format that fails shows as such in its own row while set_date
// goes on with the others.
std::string render_date_format(const std::string& format, const DateTime& date) {
    try {
        return strftime(format, date);
    } catch (const std::exception& e) {
        insertdate_log.warning("Could not format date with \"%s\": %s", format, e.what());
        return "INVALID: " + format;
    }
}

InsertDateDialog::InsertDateDialog(Gtk::Widget* parent, Glib::RefPtr<TextBuffer> buffer,
                                   std::shared_ptr<Notebook> notebook, PagePtr page)
    : Dialog(parent, tr("Insert Date and Time"),
             {.state_name = "InsertDateDialog",
              .button = tr("_Insert"),
              .use_default_button = true,
              .uistate = notebook ? notebook->state().section("InsertDateDialog") : nullptr}),
      edit_config_file(gui::edit_config_file),
      buffer_(std::move(buffer)),
      page_(std::move(page)),
      date_(now()),
      model_(Gtk::ListStore::create(columns_)),
      view_(model_),
      linkbutton_(tr("_Link to date"), true),
      edit_button_(tr("_Edit"), true) {
    // notebook_ is inherited, hence the assignment in the body rather than the initializer list. A
    // null argument leaves the base's value as it is.
    if (notebook) notebook_ = std::move(notebook);
    uistate().setdefault("lastusedformat", std::string(), {}, true);
    uistate().setdefault("linkdate", false);

    set_bold_label(date_label_, tr("Date"));
    vbox().pack_start(date_label_, false, false);
    calendar_.set_display_options(Gtk::CALENDAR_SHOW_HEADING | Gtk::CALENDAR_SHOW_DAY_NAMES |
                                  Gtk::CALENDAR_SHOW_WEEK_NUMBERS);
    vbox().pack_start(calendar_, false, false);

    set_bold_label(format_label_, tr("Format"));
    vbox().pack_start(format_label_, false, false);
    view_.append_column("_date_", columns_.rendered);
    view_.set_headers_visible(false);
    // Room for some seven formats before the list scrolls.
    Gtk::ScrolledWindow* scrolled = ScrolledWindow(view_);
    scrolled->set_min_content_height(160);
    vbox().pack_start(*scrolled, true, true);

    linkbutton_.set_active(uistate()["linkdate"].as_bool());
    vbox().pack_start(linkbutton_, false, false);

    // Between Cancel and Insert.
    action_area().pack_start(edit_button_, false, false);
    action_area().reorder_child(edit_button_, 1);
    edit_button_.signal_clicked().connect([this] { on_edit(); });

    // A click or Enter on a row inserts that row, whatever was selected.
    view_.signal_row_activated().connect([this](const Gtk::TreeModel::Path& path, Gtk::TreeViewColumn*) {
        // do_response_ok reads the selection and not the activated path, so the row has to be
        // selected before the response.
        view_.get_selection()->select(path);
        response_ok();
    });
    calendar_.signal_day_selected().connect([this] { on_day_selected(); });

    // In this order: set_date renders the rows that load_file adds, and also sets the first state
    // of the link box.
    load_file();
    set_date(date_);
}

// Starts from an empty model, so it can run again after an edit. The selection then comes from the
// stored "lastusedformat", which save_uistate writes, and not from the row selected before the
// reload.
void InsertDateDialog::load_file() {
    model_->clear();
    const std::string lastused = uistate()["lastusedformat"].to_string();
    Gtk::TreeModel::iterator remembered;
    for (const std::string& format :
         parse_date_formats(ConfigManager().get_config_file(DATES_FILE)->readlines(false))) {
        auto row = model_->append();
        (*row)[columns_.format] = format;
        (*row)[columns_.rendered] = format;
        // List store iterators persist, so this one stays good while further rows are appended.
        // When a format is listed twice, the later row wins.
        if (format == lastused) remembered = row;
    }
    // This fallback row is not compared with the last used format, so it starts unselected;
    // do_response_ok still finds it as the first row.
    if (model_->children().empty()) {
        auto row = model_->append();
        (*row)[columns_.format] = "%c";
        (*row)[columns_.rendered] = "%c";
    }
    if (remembered)
        // The cursor too, so that Enter in the list takes this row.
        view_.set_cursor(model_->get_path(remembered));
    else
        view_.get_selection()->unselect_all();
}

void InsertDateDialog::set_date(const DateTime& date) {
    // The argument may be date_ itself, as in the constructor and on_edit, so everything below
    // reads the member.
    date_ = date;
    for (auto& row : model_->children()) {
        const std::string format = Glib::ustring(row[columns_.format]);
        row[columns_.rendered] = render_date_format(format, date_);
    }
    // The old link is dropped first, so a date without a suggestion cannot keep the page of the
    // previous one. The lookup uses a fixed form, such as "2024-03-05", whatever format is
    // selected.
    link_.reset();
    if (notebook_ && page_) link_ = notebook_->suggest_link(*page_, strftime("%Y-%m-%d", date_));
    linkbutton_.set_sensitive(link_.has_value());
}

void InsertDateDialog::on_day_selected() {
    // A picked day has no time of day: hours show as midnight and zones
    // as empty.
    set_date(DateTime(calendar_.get_date()));
}

void InsertDateDialog::on_edit() {
    auto file = ConfigManager().get_config_file(DATES_FILE);
    edit_config_file(this, *file);
    // The reload leaves raw formats in the visible column, so the unchanged date is set again to
    // render them.
    load_file();
    set_date(date_);
}

void InsertDateDialog::save_uistate() {
    // Without a selected row the format stored earlier stays.
    if (auto selected = view_.get_selection()->get_selected())
        uistate().set("lastusedformat", std::string(Glib::ustring((*selected)[columns_.format])));
    uistate().set("linkdate", linkbutton_.get_active());
}

bool InsertDateDialog::do_response_ok() {
    Gtk::TreeModel::iterator row = view_.get_selection()->get_selected();
    // With nothing selected the first row is taken. load_file leaves at least one row, so an empty
    // list is only a guard: it accepts the dialog without inserting.
    if (!row) row = model_->children().begin();
    if (!row) return true;
    const std::string text = Glib::ustring((*row)[columns_.rendered]);
    // Glib::RefPtr has no dereference operator, hence the explicit operator-> call to get a
    // reference. The action lasts until the end of the method and encloses the insertion.
    TextBuffer::UserAction action(*buffer_.operator->());
    // Both tests are needed: set_date only greys the box out when there is no link, and the box
    // can still be ticked then.
    if (link_ && linkbutton_.get_active())
        buffer_->insert_link_at_cursor(text, link_->name());
    else
        buffer_->insert_at_cursor(text);
    result = text;
    return true;
}

void run_insert_date_dialog(PageView& pageview) {
    auto buffer = pageview.textbuffer();
    // Without a buffer there is nowhere to insert, so no dialog opens.
    if (!buffer) return;
    InsertDateDialog(&pageview, buffer, pageview.notebook().shared_from_this(), pageview.page()).run();
}

}  // namespace quenzo::gui
