// The Plugins tab of the preferences dialog and the plugin configure dialog.
#include <gtkmm/cellrenderertoggle.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/linkbutton.h>

#include <algorithm>

#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "config/basedirs.h"
#include "gui/mainwindow/preferencesdialog.h"
#include "gui/mainwindow/propertiesdialog.h"
#include "gui/open.h"
#include "gui/widgets.h"
#include "pluginframework/manager.h"

namespace quenzo::gui {

namespace {

const Logger plugins_tab_log("quenzo.gui.pluginstab");

// Where users find plugins made by others.
constexpr const char* MORE_PLUGINS_URL = "https://quenzo.org/plugins";

}  // namespace

// PreferencesDialog creates this tab in its initialiser list, and the constructor already uses
// both references: filling the list asks the plugin manager, and selecting the first row can ask
// the dialog for its notebook. The dialog's base class and its manager reference must therefore be
// initialised before this tab. Both have to outlive it.
PluginsTab::PluginsTab(Dialog& dialog, PluginManagerClass& plugins)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 5),
      dialog_(dialog),
      plugins_(plugins),
      model_(Gtk::ListStore::create(columns_)),
      more_button_(tr("_More"), true),
      configure_button_(tr("C_onfigure"), true),
      properties_button_(tr("_Properties"), true) {
    set_border_width(5);
    auto* paned = Gtk::make_managed<HPaned>();
    pack_start(*paned, true, true);

    treeview_.set_model(model_);
    auto* toggler = Gtk::make_managed<Gtk::CellRendererToggle>();
    auto* enabled_column = Gtk::make_managed<Gtk::TreeViewColumn>(tr("Enabled"), *toggler);
    enabled_column->add_attribute(toggler->property_active(), columns_.enabled);
    // A row that cannot be activated ignores clicks on its check box. toggle() tests the same
    // column again, since it can be called without a click.
    enabled_column->add_attribute(toggler->property_activatable(), columns_.activatable);
    treeview_.append_column(*enabled_column);
    // The renderer does not flip the box itself; it reports the click, and toggle() sets the
    // column once the plugin manager has done its part.
    toggler->signal_toggled().connect([this](const Glib::ustring& path) {
        if (auto iter = model_->get_iter(path)) toggle(Glib::ustring((*iter)[columns_.key]));
    });
    treeview_.append_column(tr("Plugin"), columns_.name);
    // Connected before the first row is selected at the end of the constructor, so that this
    // selection already fills the details and sets the buttons.
    treeview_.get_selection()->signal_changed().connect([this] { on_selection_changed(); });
    paned->pack1(*ScrolledWindow(treeview_, Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC), false);

    auto* right = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 5);
    textview_.set_editable(false);
    textview_.set_cursor_visible(false);
    textview_.set_wrap_mode(Gtk::WRAP_WORD);
    textview_.set_left_margin(5);
    textview_.set_right_margin(5);
    auto buffer = textview_.get_buffer();
    // Tags belong to the buffer and survive clearing its text. They are created once here, and
    // show_details() refers to them by name.
    buffer->create_tag("bold")->property_weight() = Pango::WEIGHT_BOLD;
    buffer->create_tag("red")->property_foreground() = "#FF0000";
    right->pack_start(*ScrolledWindow(textview_), true, true);
    auto* buttons = Gtk::make_managed<Gtk::ButtonBox>(Gtk::ORIENTATION_HORIZONTAL);
    buttons->set_layout(Gtk::BUTTONBOX_START);
    buttons->set_spacing(5);
    buttons->pack_start(more_button_, false, false);
    buttons->pack_start(configure_button_, false, false);
    buttons->pack_start(properties_button_, false, false);
    right->pack_start(*buttons, false, false);
    paned->pack2(*right);
    more_button_.signal_clicked().connect([this] { on_more(); });
    configure_button_.signal_clicked().connect([this] { on_configure(); });
    properties_button_.signal_clicked().connect([this] { on_properties(); });

    auto* bottom = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 5);
    auto* open_folder = Gtk::make_managed<Gtk::Button>(tr("Open plugins folder"));
    open_folder->signal_clicked().connect([this] { on_open_plugins_folder(); });
    bottom->pack_start(*open_folder, false, false);
    auto* online = Gtk::make_managed<Gtk::LinkButton>(MORE_PLUGINS_URL, tr("Get more plugins online"));
    bottom->pack_start(*online, false, false);
    pack_start(*bottom, false, false);

    fill();
    // With no plugins installed the iterator is empty, nothing is selected and the details stay
    // blank.
    if (auto first = model_->children().begin()) treeview_.get_selection()->select(first);
}

// Gathers the rows in a vector, sorts them and only then fills the store, which has no sort order
// of its own. Plugins that fail to load are listed too, so that the user can select them and read
// why.
void PluginsTab::fill() {
    struct Row {
        std::string key;
        std::string name;
        bool activatable;
    };
    std::vector<Row> rows;
    for (const std::string& key : plugins_.list_installed_plugins()) {
        // Starts with the values for the worst case, the key in place of the name and no
        // activation. Each step below that succeeds improves on them, so a plugin whose class
        // cannot be loaded keeps this form.
        Row row{key, key, false};
        try {
            const PluginDescriptor& descriptor = plugins_.get_plugin_class(key);
            row.name = descriptor.info.name;
            // A separate try, so that a failing dependency check costs the plugin its activation
            // but not the proper name already found.
            try {
                row.activatable = descriptor.check_dependencies_ok();
            } catch (const std::exception& error) {
                plugins_tab_log.error("Dependency check failed for plugin %s: %s", key, error.what());
            }
        } catch (const std::exception&) {
            plugins_tab_log.error("Could not load plugin %s", key);
        }
        rows.push_back(std::move(row));
    }
    // Orders by name and uses the key to settle equal names, which keeps the order stable between
    // runs. The comparison is by bytes, so "Zoom" comes before "attach".
    std::sort(rows.begin(), rows.end(),
              [](const Row& a, const Row& b) { return std::tie(a.name, a.key) < std::tie(b.name, b.key); });
    for (const Row& row : rows) {
        auto iter = *model_->append();
        iter[columns_.key] = row.key;
        // Taken from the plugins loaded at this moment. Later changes reach the column through
        // toggle() and show_details().
        iter[columns_.enabled] = plugins_.contains(row.key);
        iter[columns_.activatable] = row.activatable;
        iter[columns_.name] = row.name;
    }
}

// Returns an empty iterator, which tests false, for an unknown key; callers must check before
// using it.
Gtk::TreeModel::iterator PluginsTab::find_row(const std::string& key) const {
    for (auto iter = model_->children().begin(); iter; ++iter)
        if (Glib::ustring((*iter)[columns_.key]) == key) return iter;
    return {};
}

std::optional<std::pair<bool, bool>> PluginsTab::row_state(const std::string& key) const {
    auto iter = find_row(key);
    if (!iter) return std::nullopt;
    return std::make_pair(bool((*iter)[columns_.enabled]), bool((*iter)[columns_.activatable]));
}

// Switches the plugin first and updates the column after, so the box reflects what really
// happened. Unknown keys and rows that cannot be activated are ignored, whichever way they would
// be switched.
void PluginsTab::toggle(const std::string& key) {
    auto iter = find_row(key);
    if (!iter || !(*iter)[columns_.activatable]) return;
    if ((*iter)[columns_.enabled]) {
        plugins_.remove_plugin(key);
        (*iter)[columns_.enabled] = false;
    } else {
        // A plugin that fails to load leaves its box unticked; the failure goes to the log, with
        // the details at debug level.
        try {
            plugins_.load_plugin(key);
            (*iter)[columns_.enabled] = true;
        } catch (const std::exception& error) {
            plugins_tab_log.error("Could not load plugin %s", key);
            plugins_tab_log.debug("%s", error.what());
        }
    }
    // Configure and Properties depend on whether the plugin is loaded, so the details are redrawn
    // if this plugin is the one on show. A toggle of another row leaves them alone.
    if (selected_key_ == key) show_details(iter);
}

// Accepts either the key or the displayed name. If no row matches, the selection stays as it was.
void PluginsTab::select_plugin(const std::string& name) {
    for (auto iter = model_->children().begin(); iter; ++iter) {
        if (Glib::ustring((*iter)[columns_.key]) == name || Glib::ustring((*iter)[columns_.name]) == name) {
            treeview_.get_selection()->select(iter);
            treeview_.scroll_to_row(model_->get_path(iter));
            // Selecting a row that is already selected sends no signal, so the details are drawn
            // explicitly as well.
            show_details(iter);
            return;
        }
    }
}

void PluginsTab::on_selection_changed() {
    // When the selection becomes empty the last plugin's details and buttons remain, and
    // selected_key_ goes on naming it.
    if (auto iter = treeview_.get_selection()->get_selected()) show_details(iter);
}

// Records the key for the button handlers, gives a plugin that could not be activated another
// chance, then rewrites the text and sets the three buttons. It can change the row it is showing
// and can load a plugin, so it is more than a display function.
void PluginsTab::show_details(const Gtk::TreeModel::iterator& iter) {
    const std::string key = Glib::ustring((*iter)[columns_.key]);
    selected_key_ = key;
    // Dependencies may have been installed since the dialog opened.
    if (!(*iter)[columns_.activatable]) {
        // Loading is itself the test. If it succeeds, the plugin is now loaded and its row becomes
        // both activatable and ticked; if it fails, the row stays as it was and the reason is
        // worked out below.
        try {
            plugins_.load_plugin(key);
            (*iter)[columns_.activatable] = true;
            (*iter)[columns_.enabled] = true;
        } catch (const std::exception&) {
        }
    }

    auto buffer = textview_.get_buffer();
    buffer->set_text("");
    // Appends at the end of the buffer. The end is asked for afresh on each call, because
    // inserting text invalidates earlier iterators.
    const auto insert = [&](const std::string& text, const char* tag = nullptr) {
        if (tag)
            buffer->insert_with_tag(buffer->end(), text, tag);
        else
            buffer->insert(buffer->end(), text);
    };
    // Stays null if the plugin's class cannot be loaded. That is a separate case from missing
    // dependencies, which need a descriptor to be found at all.
    const PluginDescriptor* descriptor = nullptr;
    try {
        descriptor = &plugins_.get_plugin_class(key);
    } catch (const std::exception&) {
    }
    DependencyCheck check;
    if (descriptor) {
        try {
            check = descriptor->run_check_dependencies();
        } catch (const std::exception&) {
            check.ok = false;
        }
    }
    // Read only now, as the attempt to load above may have changed it.
    const bool activatable = (*iter)[columns_.activatable];
    if (!activatable) {
        // Decides between the two explanations. A required dependency that was not found blames
        // the dependencies; if only an optional one is absent, the cause lies elsewhere and the
        // general message is shown.
        const bool missing = std::any_of(check.dependencies.begin(), check.dependencies.end(),
                                         [](const Dependency& d) { return !d.optional && !d.found; });
        if (missing) {
            insert(tr("This plugin cannot be enabled due to missing dependencies.\nPlease see the dependencies section "
                      "below for details.\n\n"),
                   "red");
        } else {
            insert(tr("There was a problem loading this plugin\n\n"), "red");
            // Without a descriptor there is nothing more to print, and the buttons would have
            // nothing to act on, so they are disabled here. If there is one, the description and
            // dependencies still follow the red message.
            if (!descriptor) {
                configure_button_.set_sensitive(false);
                more_button_.set_sensitive(false);
                properties_button_.set_sensitive(false);
                return;
            }
        }
    }
    if (!descriptor) return;
    insert(tr("Name"), "bold");
    insert("\n" + strip(descriptor->info.name) + "\n\n");
    insert(tr("Description"), "bold");
    insert("\n" + strip(descriptor->info.description) + "\n\n");
    insert(tr("Dependencies"), "bold");
    insert("\n");
    if (check.dependencies.empty()) {
        insert(tr("No dependencies") + "\n");
    } else {
        for (const Dependency& d : check.dependencies) {
            // Three outcomes: found reads "OK", a required one not found is printed in red as
            // "Failed", and an optional one not found says "Failed (Optional)" in the normal
            // colour, since it does not prevent loading.
            if (d.found)
                insert(format("• %s - %s\n", d.description, tr("OK")));
            else if (!d.optional)
                insert(format("• %s - %s\n", d.description, tr("Failed")), "red");
            else
                insert(format("• %s - %s (%s)\n", d.description, tr("Failed"), tr("Optional")));
        }
    }
    insert("\n");
    insert(tr("Author"), "bold");
    insert("\n" + strip(descriptor->info.author));

    const bool enabled = (*iter)[columns_.enabled];
    // Configure needs a loaded plugin with at least one preference that has a form field, because
    // on_configure() works on the plugin object.
    configure_button_.set_sensitive(enabled && !PluginClass::form_fields(descriptor->preferences).empty());
    // Notebook properties belong to an open notebook, so having a loaded plugin that defines some
    // is not enough.
    properties_button_.set_sensitive(enabled && !descriptor->notebook_properties.empty() && dialog_.notebook());
    // The help page comes from the descriptor alone, so it can be opened for a plugin that is not
    // loaded.
    more_button_.set_sensitive(!descriptor->info.help.empty());
}

std::string PluginsTab::details_text() const { return textview_.get_buffer()->get_text(); }

void PluginsTab::on_more() {
    if (!selected_key_) return;
    // Looking up the class can throw, but show_details() disables this button when that lookup has
    // failed for the selected plugin.
    dialog_.show_help(plugins_.get_plugin_class(*selected_key_).info.help);
}

void PluginsTab::on_configure() {
    if (!selected_key_) return;
    // The lookup gives null for a plugin that is not loaded, and then nothing opens. The dialog
    // holds a reference to the plugin, which must stay loaded until run() returns.
    if (PluginClass* plugin = plugins_.get(*selected_key_)) PluginConfigureDialog(&dialog_, *plugin).run();
}

void PluginsTab::on_properties() {
    if (!selected_key_ || !dialog_.notebook()) return;
    // Passes on this tab's plugin manager, so that the properties dialog works with the same set
    // of loaded plugins, and the key of the plugin concerned.
    PropertiesDialog(&dialog_, dialog_.notebook(), *selected_key_, &plugins_).run();
}

void PluginsTab::on_open_plugins_folder() {
    // The folder lies in the user's own data directory, not in a system-wide one.
    open_folder_prompt_create(&dialog_, FilePath(basedirs()->XDG_DATA_HOME->folder("quenzo/plugins")->path()));
}

// ---- PluginConfigureDialog

PluginConfigureDialog::PluginConfigureDialog(Gtk::Widget* parent, PluginClass& plugin)
    : Dialog(parent, tr("Configure Plugin"), {.state_name = "PluginConfigureDialog"}), plugin_(plugin) {
    auto* heading = Gtk::make_managed<Gtk::Label>();
    // The plugin's name is free text. Escaping it keeps a character such as "&" or "<" from being
    // read as markup.
    heading->set_markup("<b>" + encode_markup_text(format(tr("Options for plugin %s"), plugin.plugin_info().name)) +
                        "</b>");
    heading->set_halign(Gtk::ALIGN_START);
    vbox().pack_start(*heading, false, false);
    ValueMap values;
    // The form receives a copy of the current values and the plugin's own are untouched until OK.
    // Its inputs come from the plugin's preference definitions, and the two are matched by key.
    for (const auto& [key, value] : plugin.preferences().items_by_selectors()) values[key] = value;
    add_form(input_definitions_from_fields(PluginClass::form_fields(plugin.plugin_preferences())), values);
    // Settings kept per notebook are not in this form, so the user is told where else to look.
    if (!plugin.plugin_notebook_properties().empty()) {
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
        box->set_border_width(18);
        auto* icon = Gtk::make_managed<Gtk::Image>();
        icon->set_from_icon_name("dialog-information", Gtk::ICON_SIZE_DIALOG);
        box->pack_start(*icon, false, false);
        auto* label = Gtk::make_managed<Gtk::Label>();
        label->set_markup("<i>" + tr("This plugin also has properties,\nsee the notebook properties dialog") + "</i>");
        box->pack_start(*label, false, false);
        vbox().pack_start(*box, false, false);
    }
}

bool PluginConfigureDialog::do_response_ok() {
    // Takes effect in the plugin at once. The Cancel handler of the preferences dialog has no step
    // that puts earlier values back.
    plugin_.preferences().update(form()->copy());
    return true;
}

}  // namespace quenzo::gui
