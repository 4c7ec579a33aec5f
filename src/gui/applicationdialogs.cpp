/*
 * Lets the user pick or define the application for a file type or link scheme, and stores the
 * choice through ApplicationManager. CustomizeOpenWithDialog fills an ApplicationComboBox from the
 * manager, and each change of the active row is written at once. Its add button runs
 * AddApplicationDialog, whose OK goes through add_application, and afterwards the combo box is
 * filled again. Filling blocks the combo box's signal, since otherwise it would count as a choice
 * by the user.
 */
#include "gui/applicationdialogs.h"

#include <gtkmm/icontheme.h>

#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "gui/inputform.h"
#include "gui/widgets.h"

namespace quenzo::gui {

namespace {

const Logger applicationdialogs_log("quenzo.gui.applications");

// Desktop entries supply their own icon. An application of another type, such as SystemDefault,
// gets the stock one, and a theme that cannot load it gives a null pixbuf rather than an error.
Glib::RefPtr<Gdk::Pixbuf> icon_of(const Application& application) {
    if (auto* entry = dynamic_cast<const DesktopEntryDict*>(&application))
        return entry->get_pixbuf(Gtk::ICON_SIZE_MENU);
    // The placeholder shows the toolkit's "execute" icon.
    int width = 16, height = 16;
    Gtk::IconSize::lookup(Gtk::ICON_SIZE_MENU, width, height);
    try {
        return Gtk::IconTheme::get_default()->load_icon("system-run", width, Gtk::ICON_LOOKUP_USE_BUILTIN);
    } catch (const Glib::Error&) {
        return {};
    }
}

// Empty for an application that is not a desktop entry.
std::string entry_key(const std::shared_ptr<const Application>& application) {
    auto* entry = dynamic_cast<const DesktopEntryDict*>(application.get());
    return entry ? entry->key() : std::string();
}

}  // namespace

std::string SystemDefault::name() const { return tr("System Default"); }

std::string application_dialog_heading(const std::string& mimetype) {
    std::string text;
    if (mimetype.starts_with("x-scheme-handler/"))
        text = format(tr("Configure an application to open \"%s\" links"), mimetype.substr(17) + "://");
    else
        text = format(tr("Configure an application to open files\nof type \"%s\""), mimetype);
    // Escaped after formatting, so that special characters in the type or the translation cannot
    // break the markup.
    return "<b>" + encode_markup_text(text) + "</b>";
}

// The store is created from columns_, which therefore has to be declared before it. The cells are
// bound by number, so NAME_COL and ICON_COL must match the order in which Columns adds its
// columns.
ApplicationComboBox::ApplicationComboBox() : store_(Gtk::ListStore::create(columns_)) {
    set_model(store_);
    pack_start(icon_cell_, false);
    add_attribute(icon_cell_, "pixbuf", ICON_COL);
    icon_cell_.set_property("xpad", 5);
    pack_start(text_cell_, true);
    add_attribute(text_cell_, "text", NAME_COL);
    text_cell_.set_property("xalign", 0.0);
    text_cell_.set_property("xpad", 5);
}

// Name and icon are read once, here; a later change of the application shows only after the combo
// box is filled again.
void ApplicationComboBox::append(const std::shared_ptr<const Application>& application) {
    auto row = *store_->append();
    row[columns_.name] = application->name();
    row[columns_.application] = application;
    row[columns_.icon] = icon_of(*application);
}

void ApplicationComboBox::clear() { store_->clear(); }

std::shared_ptr<const Application> ApplicationComboBox::get_active() const {
    auto iter = Gtk::ComboBox::get_active();
    if (!iter) return nullptr;
    return (*iter)[columns_.application];
}

CustomizeOpenWithDialog::CustomizeOpenWithDialog(Gtk::Widget* parent, std::string mimetype)
    : Dialog(parent, tr("Configure Applications"),
             {.state_name = "CustomizeOpenWithDialog", .buttons = Gtk::BUTTONS_CLOSE,
              .help = ":Help:Default Applications"}),
      mimetype_(std::move(mimetype)),
      add_button_(tr("_Add Application"), true),
      label_(tr("Default") + ":") {
    add_text(application_dialog_heading(mimetype_));
    row_.set_margin_bottom(6);
    row_.pack_start(label_, false, false);
    row_.pack_start(combobox_, true, true);
    vbox().pack_start(row_, false, false);
    add_extra_button(add_button_);
    add_button_.signal_clicked().connect(sigc::mem_fun(*this, &CustomizeOpenWithDialog::on_add_application));
    // Connected before fill(), which blocks and unblocks this very connection.
    changed_connection_ = combobox_.signal_changed().connect(sigc::mem_fun(*this, &CustomizeOpenWithDialog::on_changed));
    fill();
    show_all();
}

// The current choice always comes first and is made active. With a default set, the rows are that
// default, the other applications, then SystemDefault; without one, SystemDefault leads and the
// others follow.
void CustomizeOpenWithDialog::fill() {
    // Clearing the rows and setting the active one emit "changed", and on_changed() would write
    // that as a new default.
    changed_connection_.block();
    combobox_.clear();
    auto current = ApplicationManager::get_default_application(mimetype_);
    combobox_.append(current ? current : std::make_shared<SystemDefault>());
    std::string current_key = current ? entry_key(current) : std::string();
    // Hidden entries are asked for too, because add_application marks an entry that becomes the
    // default as NoDisplay. The current default is left out by key, as it already has the first
    // row.
    for (const auto& entry : ApplicationManager::list_applications(mimetype_, true))
        if (!current || entry->key() != current_key) combobox_.append(entry);
    if (current) combobox_.append(std::make_shared<SystemDefault>());
    combobox_.set_active(0);
    changed_connection_.unblock();
}

void CustomizeOpenWithDialog::on_changed() {
    auto application = combobox_.get_active();
    // No row is active, so there is nothing to store.
    if (!application) return;
    applicationdialogs_log.info("Default application for type \"%s\" changed to: %s", mimetype_, application->name());
    // SystemDefault is not a desktop entry, so the cast gives null, and null removes the user's
    // default for the type.
    ApplicationManager::set_default_application(mimetype_,
                                                 std::dynamic_pointer_cast<const DesktopEntryDict>(application));
}

void CustomizeOpenWithDialog::on_add_application() {
    AddApplicationDialog(this, mimetype_).run();
    // Filled again either way: the dialog may have changed the default
    // before the user cancelled a later attempt.
    fill();
}

AddApplicationDialog::AddApplicationDialog(Gtk::Widget* parent, std::string mimetype)
    : Dialog(parent, tr("Add Application")), mimetype_(std::move(mimetype)) {
    add_text(application_dialog_heading(mimetype_));
    // The names are the keys that do_response_ok() reads back, so both places must agree.
    // "default" starts out ticked.
    add_form({{"name", "string", tr("Name")},
              {"exec", "string", tr("Command")},
              {"default", "bool", tr("Make default application")}},
             {{"default", true}});
    // Both are asked for: Enter in the name goes on to an empty command.
    for (const char* required : {"name", "exec"}) {
        // The cast depends on "string" fields being made as InputEntry. Validity is computed again
        // because the rule changes after the entry was built.
        auto* entry = static_cast<InputEntry*>(form()->widgets.at(required));
        entry->allow_empty = false;
        entry->update_input_valid();
    }
    show_all();
}

// Returning false keeps the dialog open, here for a name or command that is empty or only blanks.
bool AddApplicationDialog::do_response_ok() {
    const auto text = [this](const char* key) {
        Value value = get_input(key);
        return value.is_string() ? value.as_string() : std::string();
    };
    std::string name = text("name"), command = text("exec");
    if (strip(name).empty() || strip(command).empty()) return false;
    // A missing program throws before anything is written; the base shows
    // the error and keeps the dialog open with the inputs as typed.
    result = add_application(mimetype_, name, command, get_input("default").truthy());
    return true;
}

DesktopEntryPtr add_application(const std::string& mimetype, const std::string& name, const std::string& command,
                                bool make_default) {
    // Tested here as well, since this function can be called without the dialog.
    if (strip(name).empty() || strip(command).empty()) throw Error(tr("Please give a name and a command"));
    // The probe exists only in memory and holds just the command, so the program is looked up
    // before create() writes any file.
    DesktopEntryDict probe;
    probe.update({{"Exec", command}});
    if (!probe.tryexec()) {
        auto words = probe.cmd();
        throw Error(format(tr("Could not find executable \"%s\""), words.empty() ? command : words.front()));
    }
    auto entry = ApplicationManager::create(mimetype, name, command, {{"NoDisplay", make_default ? "true" : "false"}});
    // Follows create(), because the cached default is dropped again if its file does not exist.
    if (make_default) ApplicationManager::set_default_application(mimetype, entry);
    return entry;
}

}  // namespace quenzo::gui
