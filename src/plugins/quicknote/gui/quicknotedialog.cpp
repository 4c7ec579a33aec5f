/*
 * Runs the quick note dialog, from filling the form to storing the note. The constructor merges
 * the request with remembered settings, the request taking precedence, and then connects the
 * signals that keep the fields in step. While the user types, the note text supplies the title
 * until the title is edited by hand. Accepting the dialog creates a page or appends to one, adds
 * attachments and may open the page. The last notebook and, for each notebook, the last page or
 * section are kept in the config for the next dialog.
 */
#include "plugins/quicknote/gui/quicknotedialog.h"

#include <utility>

#include <gtkmm/checkbutton.h>
#include <gtkmm/label.h>

#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "gui/inputentry.h"
#include "gui/mainwindow/application.h"
#include "gui/messagedialogs.h"
#include "gui/pageentry.h"
#include "notebook/notebook.h"

namespace quenzo::gui {

namespace {

const Logger quicknote_dialog_log("quenzo.plugins.quicknote.dialog");

QuickNoteDialog::PageOpener& page_opener() {
    static QuickNoteDialog::PageOpener opener;
    return opener;
}

std::string text_of(const Value& value) { return value.is_null() ? std::string() : value.to_string(); }

}  // namespace

// The dialog's constructor reads config_ while still building the arguments for Dialog, so this
// part has to be constructed before Dialog.
detail::QuickNoteConfig::QuickNoteConfig() : config_(ConfigManager().get_config_dict(QUICKNOTE_CONFIG_FILE)) {}

void QuickNoteDialog::set_page_opener(PageOpener opener) { page_opener() = std::move(opener); }

QuickNoteDialog::QuickNoteDialog(Gtk::Window* window, const QuickNoteRequest& request)
    : Dialog(window, tr("Quick Note"),
             {.state_name = "QuickNoteDialog",
              .uistate = config_->section("QuickNoteDialog")}),
      namespaces_(config_->section("Namespaces")),
      attachments_(request.attachments) {
    ConfigDict& state = uistate();
    state.setdefault("lastnotebook", Value(std::string()), {}, true);
    state.setdefault("new_page", Value(true));
    state.setdefault("open_page", Value(true));

    // Which notebook, and which section in it.
    std::optional<std::string> notebook_uri;
    if (request.notebook) notebook_uri = request.notebook->uri;
    std::optional<std::string> section = request.namespace_;
    const std::string last = text_of(state.get("lastnotebook"));
    if (!last.empty()) {
        // The place is looked up for the notebook chosen, not for the last one: a request for
        // "Work" after a note in "Home" gets the place stored for "Work".
        if (!notebook_uri) notebook_uri = last;
        if (!section) {
            const std::string stored = stored_place(*notebook_uri);
            if (!stored.empty()) section = stored;
        }
    }

    // The notebook row.
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 5);
    row->set_border_width(5);  // in line with the form below
    row->pack_start(*Gtk::make_managed<Gtk::Label>(tr("Notebook") + ": "), false, false);
    row->pack_start(notebookcombobox_, true, true);
    vbox().pack_start(*row, false, false);
    if (notebook_uri) {
        try {
            // A remembered or requested notebook may no longer be selectable; the dialog then
            // starts with the default one instead of failing.
            notebookcombobox_.set_notebook(*notebook_uri, true);
        } catch (const std::exception& e) {
            quicknote_dialog_log.warning("Could not select notebook %s: %s", *notebook_uri, e.what());
            notebookcombobox_.set_default_active();
        }
    } else {
        notebookcombobox_.set_default_active();
    }

    // The preset page name.
    std::string preset;
    // An explicit page beats everything else; otherwise section "Inbox" and title "Milk" give
    // "Inbox:Milk", and either one alone is used as it is.
    if (request.page) preset = *request.page;
    else if (section && request.basename) preset = *section + ":" + *request.basename;
    else if (section) preset = *section;
    else if (request.basename) preset = *request.basename;

    InputForm& form = add_form({{"page", "page", tr("Page")},
                                {"new_page", "bool", tr("Create a new page for each note")},
                                {"namespace", "namespace", tr("Page section")},
                                {"basename", "string", tr("Title")},
                                {"open_page", "bool", tr("Open _page")}},
                               {}, {}, false);
    // The casts must match the kinds given to add_form(), since the pointers are used unchecked
    // from here on.
    page_entry_ = dynamic_cast<PageEntry*>(form.widgets.at("page"));
    namespace_entry_ = dynamic_cast<PageEntry*>(form.widgets.at("namespace"));
    title_entry_ = dynamic_cast<InputEntry*>(form.widgets.at("basename"));
    new_page_button_ = dynamic_cast<Gtk::CheckButton*>(form.widgets.at("new_page"));
    open_page_button_ = dynamic_cast<Gtk::CheckButton*>(form.widgets.at("open_page"));

    page_entry_->set_text(preset);
    namespace_entry_->set_text(section.value_or(""));
    title_entry_->set_text(request.basename.value_or(""));
    // A title from the request counts as typed by the user, so the note text will not replace it.
    title_set_by_hand_ = request.basename.has_value();

    if (request.basename) state.set("new_page", Value(true));
    // The request's append flag is the reverse of this box: append true clears it, append false
    // ticks it, and without the flag the stored setting decides.
    const bool new_page = request.append ? !*request.append : state.get("new_page").truthy();
    const bool open = request.open_page ? *request.open_page : state.get("open_page").truthy();
    new_page_button_->set_active(new_page);
    open_page_button_->set_active(open);
    // Called directly because the toggled signal is not connected yet, and would not fire anyway
    // if the box already had the wanted state.
    apply_new_page_mode();
    new_page_button_->signal_toggled().connect([this] { apply_new_page_mode(); });
    // Connected after the preset title was filled in, so that filling it does not count as an
    // edit.
    title_entry_->signal_changed().connect([this] { on_title_changed(); });

    // The text takes the rest of the dialog.
    scrolled_.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    scrolled_.set_shadow_type(Gtk::SHADOW_IN);
    scrolled_.set_size_request(-1, 200);
    textview_.set_wrap_mode(Gtk::WRAP_WORD);
    textview_.set_left_margin(4);
    textview_.set_right_margin(4);
    scrolled_.add(textview_);
    vbox().pack_start(scrolled_, true, true);
    // Connected before the first text is set, so that a prefilled note already supplies a title.
    textview_.get_buffer()->signal_changed().connect([this] { on_text_changed(); });
    set_text(request.text.value_or(""), request.template_options);

    const std::optional<std::string> chosen = notebookcombobox_.get_notebook();
    // Recorded before the change handler is connected, so choosing the first notebook cannot
    // overwrite a section that came with the request.
    state.set("lastnotebook", Value(chosen.value_or("")));
    if (chosen) set_completion_notebook(*chosen);
    notebookcombobox_.signal_changed().connect([this] { on_notebook_changed(); });
}

QuickNoteDialog::~QuickNoteDialog() = default;

std::string QuickNoteDialog::get_text() const {
    Glib::RefPtr<Gtk::TextBuffer> buffer = const_cast<Gtk::TextView&>(textview_).get_buffer();
    return buffer->get_text(buffer->begin(), buffer->end(), true);
}

void QuickNoteDialog::set_text(const std::string& text,
                               const std::vector<std::pair<std::string, std::string>>& options) {
    const QuickNoteContent content = render_quicknote_template(options, text);
    auto buffer = textview_.get_buffer();
    buffer->set_text(content.text);
    // The offset counts characters, not bytes; without a cursor position from the template, typing
    // continues at the end.
    buffer->place_cursor(content.cursor ? buffer->get_iter_at_offset(int(*content.cursor)) : buffer->end());
    // Filling the buffer marks it as modified; clearing the mark means that closing asks about
    // discarding only after a later change.
    buffer->set_modified(false);
}

// Keeps either the page entry or the section and title pair usable, matching what do_response_ok()
// will read.
void QuickNoteDialog::apply_new_page_mode() {
    const bool new_page = new_page_button_->get_active();
    page_entry_->set_sensitive(!new_page);
    namespace_entry_->set_sensitive(new_page);
    title_entry_->set_sensitive(new_page);
}

void QuickNoteDialog::on_text_changed() {
    if (title_set_by_hand_) return;
    const std::optional<std::string> title = quicknote_title(get_text());
    if (!title) return;
    // Tells on_title_changed() that this change comes from the note text, so the title goes on
    // following the text.
    updating_title_ = true;
    title_entry_->set_text(*title);
    updating_title_ = false;
}

void QuickNoteDialog::on_title_changed() {
    // One edit by the user stops the title from following the text for as long as the dialog
    // lives.
    if (!updating_title_) title_set_by_hand_ = true;
    title_entry_->set_input_valid(true);
}

void QuickNoteDialog::on_notebook_changed() {
    const std::optional<std::string> uri = notebookcombobox_.get_notebook();
    // Selecting the same notebook again returns here, so a section the user has typed is not
    // overwritten.
    if (!uri || *uri == text_of(uistate().get("lastnotebook"))) return;
    uistate().set("lastnotebook", Value(*uri));
    const std::string section = stored_place(*uri);
    // A notebook with no stored place leaves the section entry as it is.
    if (!section.empty()) namespace_entry_->set_text(section);
    set_completion_notebook(*uri);
}

void QuickNoteDialog::set_completion_notebook(const std::string& uri) {
    std::shared_ptr<Notebook> notebook;
    // If the notebook cannot be built, both entries get a null notebook rather than keeping the
    // previous one.
    try {
        notebook = build_notebook(uri).first;
    } catch (const std::exception& e) {
        quicknote_dialog_log.error("Could not set notebook: %s", e.what());
    }
    page_entry_->notebook = notebook;
    namespace_entry_->notebook = notebook;
}

std::string QuickNoteDialog::current_place() const {
    return new_page_button_->get_active() ? namespace_entry_->get_text() : page_entry_->get_text();
}

void QuickNoteDialog::on_show() {
    Dialog::on_show();
    textview_.grab_focus();
}

// Each refusal returns before anything is written to a page, so the user can correct the form and
// try again without leaving half a note behind.
bool QuickNoteDialog::do_response_ok() {
    const std::string text = quicknote_fix_checkboxes(get_text());
    const std::optional<std::string> uri = notebookcombobox_.get_notebook();
    if (!uri) return false;
    std::shared_ptr<Notebook> notebook = build_notebook(*uri).first;

    std::shared_ptr<Page> page;
    if (new_page_button_->get_active()) {
        const std::string title = title_entry_->get_text();
        // The title is only marked here; the section is still examined before returning, so both
        // are checked in one attempt.
        if (title.empty()) title_entry_->set_input_valid(false);
        const std::string section_text = namespace_entry_->get_text();
        std::optional<Path> section;
        // An empty entry or ":" stands for the top of the notebook: title "Milk" then makes the
        // page "Milk", while section "Inbox" makes "Inbox:Milk".
        if (section_text.empty() || section_text == ":") section = Path();
        else section = namespace_entry_->get_path();
        if (!section || title.empty()) return false;
        Path path;
        try {
            path = section->child(Path::makeValidPageName(title));
        } catch (const InvalidPageNameError&) {
            title_entry_->set_input_valid(false);
            return false;
        }
        // From here on the returned page is used, not the path asked for, both for attachments and
        // for opening.
        page = create_new_page(*notebook, path, text);
    } else {
        const std::optional<Path> path = page_entry_->get_path();
        if (!path) return false;
        page = append_to_page(*notebook, *path, text);
    }
    if (attachments_) import_attachments(*notebook, *page, *attachments_);
    if (open_page_button_->get_active()) {
        // For a dialog without a parent, hiding only queues the cleanup, so the object is not
        // deleted under this method.
        hide();
        open_page(*uri, *page);
    }
    return true;
}

void QuickNoteDialog::open_page(const std::string& uri, const Path& page) {
    // An installed opener replaces the application entirely. With neither of them only a warning
    // is logged; the note has already been stored by then.
    if (page_opener()) {
        page_opener()(uri, page.name());
        return;
    }
    if (QuenzoGtkApplication* app = QuenzoGtkApplication::instance()) app->open_notebook(uri, page.name());
    else quicknote_dialog_log.warning("No application to open the page: %s", page.name());
}

void QuickNoteDialog::on_response(int response_id) {
    // Escape and the window frame answer with DELETE_EVENT before the
    // window's own delete handler runs: a refused close stops both.
    if (response_id == Gtk::RESPONSE_DELETE_EVENT && textview_.get_buffer()->get_modified() &&
        !QuestionDialog(this, tr("Discard note?")).run()) {
        keep_open_ = true;
        return;
    }
    Dialog::on_response(response_id);
}

bool QuickNoteDialog::on_delete_event(GdkEventAny* event) {
    // Reading the flag also clears it, so one refused question blocks one close and the next
    // attempt is handled afresh. Returning true keeps GTK from destroying the window.
    if (std::exchange(keep_open_, false)) return true;
    return Dialog::on_delete_event(event);
}

void QuickNoteDialog::save_uistate() {
    ConfigDict& state = uistate();
    const std::optional<std::string> uri = notebookcombobox_.get_notebook();
    state.set("lastnotebook", Value(uri.value_or("")));
    state.set("new_page", Value(new_page_button_->get_active()));
    state.set("open_page", Value(open_page_button_->get_active()));
    if (uri) {
        // Called for its side effect: it declares the notebook's key with its default before a
        // value is set.
        stored_place(*uri);
        namespaces_->set(*uri, Value(current_place()));
    }
}

// Declares the key on first use and returns its value, so a notebook not seen before gives an
// empty string.
std::string QuickNoteDialog::stored_place(const std::string& uri) {
    return text_of(namespaces_->setdefault(uri, Value(std::string()), {}, true));
}

}  // namespace quenzo::gui
