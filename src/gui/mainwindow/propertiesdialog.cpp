/*
 * Builds one form per section of the notebook's configuration and, on OK, copies the forms back
 * into those sections and writes the file once. The constructor fills the notebook form first,
 * then a form for each plugin that has notebook properties; do_response_ok later reads the same
 * forms. The path keys bypass the generic form values in both directions and travel as the exact
 * text of their entries, while the home page is converted between a stored name and a path value.
 * Each form is recorded, but only one that was put into the stack counts as a page.
 */
#include "gui/mainwindow/propertiesdialog.h"

#include <glib.h>

#include <algorithm>
#include <gtkmm/box.h>

#include "base/i18n.h"
#include "base/log.h"
#include "gui/inputentry.h"
#include "gui/inputvalue.h"
#include "pluginframework/manager.h"
#include "templates/lookup.h"

namespace quenzo::gui {

namespace {

const Logger properties_log("quenzo.gui.propertiesdialog");

// The keys whose text is a path that stays relative to the notebook.
constexpr const char* PATH_KEYS[] = {"icon", "document_root"};

InputDefinitions notebook_inputs(const ConfigDict& properties) {
    ValueList templates;
    for (const auto& [name, file] : list_templates("wiki")) templates.emplace_back(name);
    // A template that is gone stays the choice until the user picks another.
    if (Value current = properties.get("default_page_template");
        current.is_string() && std::find(templates.begin(), templates.end(), current) == templates.end())
        templates.push_back(current);
    return {
        {"name", "string", tr("Name")},
        {"interwiki", "string", tr("Interwiki Keyword"), InputCheck(is_valid_interwiki_keyword)},
        {"icon", "image", tr("Icon")},
        {"default_page_template", "choice", tr("Page template"), templates},
        {"home", "page", tr("Home Page")},
        {"document_root", "dir", tr("Document Root")},
        {"short_links", "bool", tr("Prefer short names for page links")},
        {"disable_trash", "bool", tr("Do not use system trash for this notebook")},
        {"paste_image_template", "string", tr("Filename template for pasted images")},
    };
}

// Throws std::out_of_range for a key without an input and std::bad_cast when the input is not an
// FSPathEntry. The keys in PATH_KEYS must therefore stay among the inputs of notebook_inputs, with
// a type that makes such an entry.
FSPathEntry& path_entry(InputForm& form, const std::string& key) {
    return dynamic_cast<FSPathEntry&>(*form.widgets.at(key));
}

// A stored value the input cannot show (a template that is gone) leaves
// the input at its first choice rather than failing the whole dialog.
void set_form_values(InputForm& form, const ValueMap& values) {
    for (const auto& [key, value] : values) {
        // A section may hold keys that have no input; they are passed over here.
        if (!form.contains(key)) continue;
        // The try is inside the loop, so one value that fails costs only its own input and the
        // later keys are still shown.
        try {
            form.set(key, value);
        } catch (const std::exception& error) {
            properties_log.warning("Can not show property %s: %s", key, error.what());
        }
    }
}

}  // namespace

bool is_valid_interwiki_keyword(const std::string& text) {
    if (text.empty()) return true;
    // The loop below steps by the lead byte of each character, so malformed text must be turned
    // away first. With an explicit length this also refuses a NUL inside the text, where the loop
    // would stop early.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return false;
    bool first = true;
    for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        const bool word = g_unichar_isalnum(c) || c == '_';
        // "wiki+1" passes; "+wiki" fails at its first character, and "my wiki" fails at the space.
        if (!word && (first || (c != '+' && c != '-' && c != '.'))) return false;
        first = false;
    }
    return true;
}

PropertiesDialog::PropertiesDialog(Gtk::Widget* parent, NotebookPtr notebook, std::optional<std::string> chosen_plugin,
                                   PluginManagerClass* plugins)
    : Dialog(parent, tr("Properties"), {.state_name = "PropertiesDialog", .help = "Help:Properties"}),
      chosen_plugin_(std::move(chosen_plugin)),
      plugins_(plugins ? *plugins : PluginManager()) {
    // Set before any form is built, because the inputs and add_page both use it.
    notebook_ = std::move(notebook);

    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    sidebar_.set_stack(stack_);
    box->pack_start(sidebar_, false, true);
    box->pack_start(stack_, true, true);
    vbox().pack_start(*box, true, true);

    // The notebook's values with its paths as stored, not resolved.
    ValueMap values;
    for (const auto& [key, value] : notebook_->properties().items_by_selectors()) values[key] = value;
    // The form starts without values; they are applied one by one afterwards, so that a bad one is
    // logged instead of ending the constructor.
    auto* form = Gtk::make_managed<InputForm>(notebook_inputs(notebook_->properties()), ValueMap{}, InputDepends{}, notebook_);
    for (const char* key : PATH_KEYS) {
        path_entry(*form, key).set_use_relative_paths(notebook_);
        // Taken out of the generic pass; the stored text goes straight into the entry further
        // down.
        values.erase(key);
    }
    set_form_values(*form, values);
    if (auto home = notebook_->properties().get("home"); home.is_string() && !home.as_string().empty())
        form->set("home", path_value(Path(home.as_string())));
    for (const char* key : PATH_KEYS)
        if (auto text = notebook_->properties().get(key); text.is_string()) path_entry(*form, key).set_text(text.as_string());
    notebook_form_ = form;
    add_page("notebook", tr("Notebook"), *form);

    for (const std::string& key : plugins_.keys()) {
        PluginClass& plugin = plugins_[key];
        // A plugin without notebook properties gets neither a form nor a page.
        if (plugin.plugin_notebook_properties().empty()) continue;
        ConfigDict& section = plugin.notebook_properties(notebook_->config());
        auto* plugin_form = Gtk::make_managed<InputForm>(
            input_definitions_from_fields(PluginClass::form_fields(plugin.plugin_notebook_properties())),
            ValueMap{}, InputDepends{}, notebook_);
        ValueMap plugin_values;
        for (const auto& [name, value] : section.items_by_selectors()) plugin_values[name] = value;
        set_form_values(*plugin_form, plugin_values);
        // The section is kept by address, so it must stay in place in the configuration for as
        // long as the dialog lives.
        plugin_forms_.emplace_back(&section, plugin_form);
        add_page(key, plugin.plugin_info().name, *plugin_form);
    }
}

void PropertiesDialog::add_page(const std::string& name, const std::string& title, InputForm& form) {
    pages_.emplace_back(name, &form);
    // The form is recorded before this test, so one that is left out has no parent, which is how
    // page_form and page_names recognise it. With "tasklist" chosen, the notebook form is still
    // filled and still saved on OK, just not shown.
    if (chosen_plugin_ && name != *chosen_plugin_) return;
    if (notebook_->readonly())
        for (auto& [key, widget] : form.widgets) widget->set_sensitive(false);
    stack_.add(form, name, title);
}

InputForm* PropertiesDialog::page_form(const std::string& name) const {
    for (const auto& [page, form] : pages_)
        if (page == name && form->get_parent()) return form;
    return nullptr;
}

std::vector<std::string> PropertiesDialog::page_names() const {
    std::vector<std::string> names;
    for (const auto& [page, form] : pages_)
        if (form->get_parent()) names.push_back(page);
    return names;
}

bool PropertiesDialog::do_response_ok() {
    if (notebook_->readonly()) return true;
    ValueMap values = notebook_form_->copy();
    // The exact text, so a path relative to the notebook stays relative.
    for (const char* key : PATH_KEYS) {
        const std::string text = path_entry(*notebook_form_, key).get_text();
        // A cleared path is stored as an empty Value, not as empty text; the constructor then
        // finds no string and leaves the entry alone.
        values[key] = text.empty() ? Value() : Value(text);
    }
    // Undoes the constructor's conversion, so the section holds the plain page name. Without a
    // path in the input, its value is stored as it is.
    if (auto home = value_path(values["home"])) values["home"] = Value(home->name());
    notebook_->properties().update(values);
    // All sections are updated in memory before the single write below.
    for (auto& [section, form] : plugin_forms_) section->update(form->copy());
    properties_log.debug("Write notebook properties");
    notebook_->config().write();
    return true;
}

}  // namespace quenzo::gui
