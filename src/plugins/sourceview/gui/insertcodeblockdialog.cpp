/*
 * Builds the form for a new code block and turns what was entered into a CodeBlockChoice. The user
 * sees language names, while the choice and the saved state hold language ids, so names are
 * translated on the way in and out through sourceview_languages(). The same lookup decides whether
 * OK can be pressed.
 */
#include "plugins/sourceview/gui/insertcodeblockdialog.h"

#include <gtkmm/entry.h>
#include <gtkmm/entrycompletion.h>
#include <gtkmm/label.h>
#include <gtkmm/liststore.h>
#include <gtkmm/treestore.h>

#include "base/i18n.h"
#include "base/strings.h"
#include "notebook/notebook.h"
#include "plugins/sourceview/gui/sourceview_gui.h"

namespace quenzo {

namespace {

struct NameColumns : Gtk::TreeModelColumnRecord {
    NameColumns() { add(name); }
    Gtk::TreeModelColumn<Glib::ustring> name;
};

// Both stores, the combo box and the completion must use this one record, since a column is known
// by its place in the record it was added to.
const NameColumns& name_columns() {
    static const NameColumns columns;
    return columns;
}

// One parent row per first letter, upper-cased, with the names that start
// with it below.
Glib::RefPtr<Gtk::TreeStore> language_tree() {
    const auto& column = name_columns().name;
    auto store = Gtk::TreeStore::create(name_columns());
    std::map<std::string, std::vector<std::string>> groups;
    for (const std::string& name : sourceview_language_names()) {
        // Steps over one whole UTF-8 character, so a multi-byte first letter is not cut.
        // Upper-casing puts "awk" and "ASP" both below "A".
        const gchar* next = g_utf8_next_char(name.c_str());
        groups[utf8_upper(std::string(name.c_str(), next))].push_back(name);
    }
    for (const auto& [letter, names] : groups) {
        auto parent = *store->append();
        parent[column] = letter;
        // The names were grouped in the order of sourceview_language_names(), so each group is
        // already sorted.
        for (const std::string& name : names) (*store->append(parent.children()))[column] = name;
    }
    return store;
}

Glib::RefPtr<Gtk::ListStore> language_list() {
    auto store = Gtk::ListStore::create(name_columns());
    for (const std::string& name : sourceview_language_names()) (*store->append())[name_columns().name] = name;
    return store;
}

// Searches the map backwards, from id to name. None when the library offers no visible language
// with that id.
std::optional<std::string> name_of_language(const std::string& id) {
    for (const auto& [name, lang] : sourceview_languages())
        if (lang == id) return name;
    return std::nullopt;
}

Gtk::Label* form_label(const std::string& text) {
    auto* label = Gtk::make_managed<Gtk::Label>(text + ":");
    label->set_halign(Gtk::ALIGN_START);
    return label;
}

}  // namespace

InsertCodeBlockDialog::InsertCodeBlockDialog(Gtk::Widget* parent, Notebook* notebook)
    : gui::Dialog(parent, tr("Insert Code Block"),
                  {.state_name = "InsertCodeBlockDialog",
                   .use_default_button = true,
                   .uistate = notebook ? notebook->state().section("InsertCodeBlockDialog") : nullptr}),
      line_numbers_(tr("Display line numbers")) {
    ConfigDict& state = uistate();
    state.setdefault("id", Value(), ConfigCheck::definition<String>());
    state.setdefault("lang", Value(), ConfigCheck::definition<String>());
    state.setdefault("line_numbers", Value(true));

    grid_.set_row_spacing(5);
    grid_.set_column_spacing(5);
    grid_.attach(*form_label(tr("Syntax")), 0, 0);
    grid_.attach(combobox_, 1, 0);
    grid_.attach(*form_label(tr("Id")), 0, 1);
    grid_.attach(id_entry_, 1, 1);
    grid_.attach(line_numbers_, 1, 2);
    vbox().pack_start(grid_, true, true);

    combobox_.set_model(language_tree());
    combobox_.set_entry_text_column(name_columns().name);
    Gtk::Entry& entry = syntax_entry();
    auto completion = Gtk::EntryCompletion::create();
    completion->set_model(language_list());
    completion->set_text_column(name_columns().name);
    // With 0 the completion does not wait for a first character.
    completion->set_minimum_key_length(0);
    entry.set_completion(completion);

    // The state holds an id, but the entry needs the name. An id that is no longer known leaves
    // the entry empty, and OK insensitive with it.
    Value lang = state.get("lang");
    std::optional<std::string> name = lang.is_string() ? name_of_language(lang.as_string()) : std::nullopt;
    if (name) entry.set_text(*name);
    line_numbers_.set_active(state.get("line_numbers", Value(true)).truthy());
    // The text was set before the handler below is connected, so the first state has to be worked
    // out here.
    update_ok_sensitive();
    combobox_.signal_changed().connect([this] { update_ok_sensitive(); });
    show_all();
}

Gtk::Entry& InsertCodeBlockDialog::syntax_entry() { return *combobox_.get_entry(); }

Gtk::Button* InsertCodeBlockDialog::ok_button() {
    // Null when there is no such widget or it is no button; update_ok_sensitive() then does
    // nothing.
    return dynamic_cast<Gtk::Button*>(get_widget_for_response(Gtk::RESPONSE_OK));
}

// The text must match a name exactly, case included: "python" does not stand for "Python".
void InsertCodeBlockDialog::update_ok_sensitive() {
    if (Gtk::Button* ok = ok_button())
        ok->set_sensitive(sourceview_languages().contains(syntax_entry().get_text().raw()));
}

bool InsertCodeBlockDialog::do_response_ok() {
    const auto& languages = sourceview_languages();
    // Looked up again rather than trusting the button's state, as the id is needed anyway. An
    // unknown name is refused and leaves both state and result untouched.
    auto found = languages.find(syntax_entry().get_text().raw());
    if (found == languages.end()) return false;
    CodeBlockChoice choice;
    choice.lang = found->second;
    std::string id = id_entry_.get_text();
    // An empty entry means no id, not an id that is empty.
    if (!id.empty()) choice.id = id;
    choice.line_numbers = line_numbers_.get_active();
    ConfigDict& state = uistate();
    state.set("lang", Value(choice.lang));
    state.set("id", choice.id ? Value(*choice.id) : Value());
    state.set("line_numbers", Value(choice.line_numbers));
    // The stored type must be exactly the one that choice() asks for, hence the explicit optional.
    result = std::optional<CodeBlockChoice>(std::move(choice));
    return true;
}

}  // namespace quenzo
