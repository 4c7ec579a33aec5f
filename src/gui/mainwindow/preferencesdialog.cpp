/*
 * Defines the table of form options and builds the preferences dialog, whose tabs follow two
 * different timings. The form tabs are generated from the table: add_form_tab() reads current
 * values from the preferences, and do_response_ok() sorts the edited values back into their
 * sections and emits one change signal. Key bindings, plugin toggles and the application buttons
 * act straight away on state outside the forms. The key binding list never writes its own rows on
 * an edit; it changes the accelerator map and follows the map's signal. Cancel compares the loaded
 * plugins with the set recorded while the dialog was being built.
 */
#include "gui/mainwindow/preferencesdialog.h"

#include <glib.h>
#include <gtkmm/cellrendereraccel.h>
#include <gtkmm/infobar.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>

#include "base/errors_report.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "config/basedirs.h"
#include "config/definitions.h"
#include "config/manager.h"
#include "gui/applicationdialogs.h"
#include "gui/applicationmanager.h"
#include "gui/inputentry.h"
#include "gui/open.h"
#include "gui/widgets.h"
#include "pluginframework/manager.h"

namespace quenzo::gui {

namespace {

const Logger preferences_log("quenzo.gui.preferencesdialog");

constexpr const char* STYLE_FILE = "style.conf";
constexpr const char* FONT_KEY = "font";
// The font choice lives in the style file, so do_response_ok() drops this key from the group of
// values it writes to the preferences.
constexpr const char* USE_CUSTOM_FONT = "use_custom_font";

// Builds one choice as a two-element list, stored key first and translated label second, the shape
// that the choices of a PreferenceOption have.
ValueList pair(const char* key, const std::string& label) { return ValueList{Value(key), Value(label)}; }

// The page view defines the key with this default too; both definitions
// must be equal whichever comes first.
constexpr const char* TEMPLATES_FOLDER = "~/Templates";

// A function and not a constant, so that the translation is looked up when the option table is
// built and not during static initialisation.
std::string restart_note() { return tr("This option requires restart of the application"); }

}  // namespace

// The table is built on the first call and kept for the life of the process, so the returned
// reference stays valid. Labels are translated in that first call and do not follow a later change
// of language. add_form_tab() walks the table from front to back, which makes the order of entries
// here the order of the inputs within each tab.
const std::vector<PreferenceOption>& preference_options() {
    static const std::vector<PreferenceOption> options = [] {
        const bool plain_desktop = true;  // header bar and edit bar off only on macOS and Windows
        std::vector<PreferenceOption> o = {
            {"GtkInterface", "prefer-dark-theme", "bool", "Interface",
             tr("Prefer dark theme") + "\n" + tr("This option requires a Gtk theme supporting a dark variant") + "\n" +
                 restart_note(),
             Value(false)},
            {"GtkInterface", "show_headerbar", "bool", "Interface",
             tr("Show controls in the window decoration") + "\n" + restart_note(), Value(plain_desktop)},
            {"GtkInterface", "remember_window_placement", "bool", "Interface", tr("Remember window placement"),
             Value(false)},
            {"GtkInterface", "toggle_on_ctrlspace", "bool", "Interface",
             format(tr("Use %s to switch to the side pane"), "<Primary><Space>"), Value(false)},
            {"GtkInterface", "always_use_last_cursor_pos", "bool", "Interface",
             tr("Always use last cursor position when opening a page"), Value(true)},
        };
        // The category becomes the tab name. An entry shows up only if its category is exactly
        // "Interface" or "Editing", the two names for which the dialog builds a form.
        for (const UiPreference& p : ui_preferences())
            o.push_back({"Application", p.key, p.type, p.category, p.label, Value(p.default_value)});
        // Kept apart so that these entries can go in after the desktop's own. In the Interface
        // tab, "show_edit_bar" therefore follows both the window options and the options from
        // ui_preferences().
        const std::vector<PreferenceOption> pageview = {
            {"PageView", "show_edit_bar", "bool", "Interface", tr("Show edit bar along bottom of editor"),
             Value(plain_desktop)},
            {"PageView", "follow_on_enter", "bool", "Interface",
             tr("Use the <Enter> key to follow links\n(If disabled you can still use <Alt><Enter>)"), Value(true)},
            {"PageView", "show_link_label", "bool", "Interface", tr("Preview link destination in overlay"),
             Value(true)},
            {"PageView", "read_only_cursor", "bool", "Interface",
             tr("Show the cursor also for pages that can not be edited"), Value(false)},
            {"PageView", "autolink_camelcase", "bool", "Editing",
             tr("Automatically turn \"CamelCase\" words into links"), Value(true)},
            {"PageView", "autolink_page", "bool", "Editing", tr("Automatically turn wiki page names into links"),
             Value(true)},
            {"PageView", "autolink_anchor", "bool", "Editing",
             tr("Automatically turn identifiers starting with \"#\" into links"), Value(true)},
            {"PageView", "autolink_interwiki", "bool", "Editing", tr("Automatically turn interwiki names into links"),
             Value(true)},
            {"PageView", "autolink_files", "bool", "Editing", tr("Automatically turn file paths into links"),
             Value(true)},
            {"PageView", "autoselect", "bool", "Editing",
             tr("Automatically select the current word when you apply formatting"), Value(true)},
            {"PageView", "unindent_on_backspace", "bool", "Editing",
             tr("Unindent on <BackSpace>\n(If disabled you can still use <Shift><Tab>)"), Value(true)},
            {"PageView", "cycle_checkbox_type", "bool", "Editing",
             tr("Repeated clicking a checkbox cycles through the checkbox states"), Value(true)},
            {"PageView", "recursive_indentlist", "bool", "Editing",
             tr("(Un-)indenting a list item also changes any sub-items"), Value(true)},
            {"PageView", "recursive_checklist", "bool", "Editing", tr("Checking a checkbox also changes any sub-items"),
             Value(false)},
            {"PageView", "auto_reformat", "bool", "Editing", tr("Reformat wiki markup on the fly"), Value(false)},
            {"PageView", "copy_format", "choice", "Editing", tr("Default format for copying text to the clipboard"),
             Value("plain"),
             ValueList{pair("plain", tr("Text")), pair("quenzo-wiki", tr("Quenzo Wiki")),
                       pair("markdown", tr("Markdown (pandoc)")), pair("rst", tr("RST (sphinx)"))}},
            {"PageView", "file_templates_folder", "dir", "Editing", tr("Folder with templates for attachment files"),
             Value(TEMPLATES_FOLDER)},
        };
        o.insert(o.end(), pageview.begin(), pageview.end());
        return o;
    }();
    return options;
}

// ---- KeyBindingsTab

KeyBindingsTab::KeyBindingsTab() : Gtk::Box(Gtk::ORIENTATION_VERTICAL), model_(Gtk::ListStore::create(columns_)) {
    // The map is copied into plain entries first, because the walk hands them out one at a time
    // through a C callback and in no useful order.
    struct Entry {
        std::string path;
        guint key;
        guint mods;
    };
    std::vector<Entry> entries;
    // The lambda must capture nothing to convert to a C function pointer, so the vector travels
    // through the data argument. This walk skips paths hidden by the map's filters, unlike the one
    // in set_binding().
    gtk_accel_map_foreach(&entries, [](gpointer data, const gchar* path, guint key, GdkModifierType mods, gboolean) {
        std::string text = path;
        if (text.size() >= 5 && text.ends_with("_menu")) return;
        static_cast<std::vector<Entry>*>(data)->push_back({text, key, guint(mods)});
    });
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
    for (const Entry& entry : entries) {
        auto row = *model_->append();
        row[columns_.path] = entry.path;
        row[columns_.key] = entry.key;
        row[columns_.mods] = entry.mods;
    }
    // The store keeps itself sorted from here on, so a row that update_row() appends later moves
    // to its place by path without further work.
    model_->set_sort_column(columns_.path, Gtk::SORT_ASCENDING);
    treeview_.set_model(model_);

    auto* path_renderer = Gtk::make_managed<Gtk::CellRendererText>();
    // Action paths tend to differ at both ends, so the middle is what gives way when the column is
    // narrow.
    path_renderer->property_ellipsize() = Pango::ELLIPSIZE_MIDDLE;
    auto* action_column = Gtk::make_managed<Gtk::TreeViewColumn>(tr("Action"), *path_renderer);
    action_column->add_attribute(path_renderer->property_text(), columns_.path);
    action_column->set_expand(true);
    action_column->set_sort_column(columns_.path);
    treeview_.append_column(*action_column);

    auto* accel_renderer = Gtk::make_managed<Gtk::CellRendererAccel>();
    // Without this the cell only displays the key and never starts an edit, and neither of the two
    // handlers below would run.
    accel_renderer->property_editable() = true;
    accel_renderer->property_accel_mode() = Gtk::CELL_RENDERER_ACCEL_MODE_GTK;
    auto* key_column = Gtk::make_managed<Gtk::TreeViewColumn>(tr("Key Binding"), *accel_renderer);
    key_column->add_attribute(accel_renderer->property_accel_key(), columns_.key);
    key_column->add_attribute(accel_renderer->property_accel_mods(), columns_.mods);
    // Sorts by the numeric key value and not by the text on screen; modifiers play no part in the
    // order.
    key_column->set_sort_column(columns_.key);
    treeview_.append_column(*key_column);
    // The handler does not write the row itself. It asks for a change of the map, and the map's
    // "changed" signal brings the new key back through on_map_changed(). If the map refuses, the
    // row goes on showing the key that is still in force. The row path is a position in the list
    // and is turned into an action path at once, since sorting can move rows.
    accel_renderer->signal_accel_edited().connect(
        [this](const Glib::ustring& row_path, guint key, Gdk::ModifierType mods, guint) {
            if (auto iter = model_->get_iter(row_path))
                set_binding(Glib::ustring((*iter)[columns_.path]), key, mods);
        });
    // Backspace in the cell arrives here and not as an edit. The row is emptied by the map's
    // signal, as above.
    accel_renderer->signal_accel_cleared().connect([this](const Glib::ustring& row_path) {
        if (auto iter = model_->get_iter(row_path)) clear_binding(Glib::ustring((*iter)[columns_.path]));
    });

    pack_start(*ScrolledWindow(treeview_), true, true);
    auto* help = Gtk::make_managed<Gtk::Label>();
    // The text is markup, which is why the key name is written with escaped angle brackets; a
    // translation has to keep it well formed.
    help->set_markup(
        tr("Key bindings can be changed by clicking on a field with a key combination\nin the list and then press "
           "the new key binding.\nTo disable a keybinding, select it in the list and use "
           "<tt>&lt;Backspace&gt;</tt>."));
    help->set_halign(Gtk::ALIGN_START);
    help->set_margin_top(12);
    help->set_margin_bottom(12);
    help->set_margin_start(12);
    help->set_margin_end(12);
    pack_start(*help, false, false);

    // Connected last, when the model already holds its rows. The map is a process-wide object that
    // outlives this tab and the handler receives a bare pointer to the tab, so the destructor has
    // to disconnect it.
    changed_handler_ = g_signal_connect(gtk_accel_map_get(), "changed", G_CALLBACK(&KeyBindingsTab::on_map_changed), this);
}

KeyBindingsTab::~KeyBindingsTab() {
    // Handler ids are greater than zero, so 0 can stand for "not connected". Left connected, the
    // next change of the map would call into a destroyed tab.
    if (changed_handler_) g_signal_handler_disconnect(gtk_accel_map_get(), changed_handler_);
}

// Works in three steps: find the other paths that hold this key, clear them, then give the key to
// the requested path. It is static and touches no rows; a live tab learns of each step from the
// map's signal. Suppose F5 belongs to path A and is given to path B: A is cleared first, then B is
// set, and both rows are updated.
void KeyBindingsTab::set_binding(const std::string& accel_path, guint key, Gdk::ModifierType mods) {
    // The map itself only resolves conflicts between paths that share an
    // accelerator group; a key binding belongs to one action wherever.
    struct Match {
        // Both sides are compared in the same form: key values in lower case, and modifiers cut
        // down to those that count for accelerators. Ctrl with "F" thus matches an entry stored as
        // Ctrl with "f", and a lock key that happens to be on makes no difference.
        guint key;
        GdkModifierType mods;
        std::string self;
        std::vector<std::string> others;
    } match{gdk_keyval_to_lower(key), GdkModifierType(static_cast<unsigned>(mods) & gtk_accelerator_get_default_mod_mask()), accel_path, {}};
    // Key 0 means no binding, which many paths may share, so there is no conflict to look for. For
    // a real key the unfiltered walk is used, so that paths hidden from the list give up the key
    // as well.
    if (key)
        gtk_accel_map_foreach_unfiltered(&match, [](gpointer data, const gchar* path, guint k, GdkModifierType m, gboolean) {
            // Matches are only collected here; the map is changed after the walk has ended and not
            // while it is being iterated. The path being edited is left out, or it would be
            // cleared along with its rivals.
            auto& found = *static_cast<Match*>(data);
            if (gdk_keyval_to_lower(k) == found.key && (m & gtk_accelerator_get_default_mod_mask()) == found.mods &&
                found.self != path)
                found.others.emplace_back(path);
        });
    for (const std::string& other : match.others) clear_binding(other);
    // TRUE lets the map take the key from conflicting entries itself should any remain. A refusal
    // is logged and otherwise ignored.
    if (!gtk_accel_map_change_entry(accel_path.c_str(), key, GdkModifierType(mods), TRUE))
        preferences_log.warning("Could not change key binding of %s", accel_path);
}

void KeyBindingsTab::clear_binding(const std::string& accel_path) {
    // Key 0 without modifiers is how the map stores "no accelerator". Nothing can conflict with
    // that, so no replacing is asked for.
    gtk_accel_map_change_entry(accel_path.c_str(), 0, GdkModifierType(0), FALSE);
}

// The signal is emitted from C code, through which a C++ exception must not unwind, hence the
// guard. `self` is the tab pointer given when connecting.
void KeyBindingsTab::on_map_changed(GtkAccelMap*, gchar* path, guint key, GdkModifierType mods, gpointer self) {
    guard_callback("Exception while showing a key binding",
                   [&] { static_cast<KeyBindingsTab*>(self)->update_row(path, key, guint(mods)); });
}

// Finds the row by a linear search, as the list is short and has one row per path. Changes made
// elsewhere while the dialog is open come through here too, not just edits in the list.
void KeyBindingsTab::update_row(const std::string& path, guint key, guint mods) {
    for (const auto& row : model_->children()) {
        if (Glib::ustring(row[columns_.path]) == path) {
            // If the list is sorted by key, this assignment can move the row. The row object still
            // refers to the same row afterwards, and the loop is left before it would step on from
            // the new position.
            row[columns_.key] = key;
            row[columns_.mods] = mods;
            return;
        }
    }
    // The same filter as in the constructor. It can wait until after the search, since such paths
    // never have a row to be found.
    if (path.ends_with("_menu")) return;
    auto row = *model_->append();
    row[columns_.path] = path;
    row[columns_.key] = key;
    row[columns_.mods] = mods;
}

std::optional<std::string> KeyBindingsTab::shown_binding(const std::string& accel_path) const {
    for (const auto& row : model_->children()) {
        if (Glib::ustring(row[columns_.path]) != accel_path) continue;
        const guint key = row[columns_.key];
        // A row without a key gives an empty string, so a caller can tell it from a path that has
        // no row at all.
        if (!key) return std::string();
        // Gives the parseable name, such as "F5" or "<Shift>F5", and not the translated label. The
        // string is allocated by the toolkit and has to be freed after the copy is made.
        gchar* name = gtk_accelerator_name(key, GdkModifierType(guint(row[columns_.mods])));
        std::string text = name;
        g_free(name);
        return text;
    }
    return std::nullopt;
}

// ---- PreferencesDialog

PreferencesDialog::PreferencesDialog(Gtk::Widget* parent, std::optional<std::string> show_tab,
                                     std::optional<std::string> select_plugin, PluginManagerClass* plugins)
    : Dialog(parent, tr("Preferences"), {.state_name = "PreferencesDialog", .help = "Help:Preferences"}),
      plugins_(plugins ? *plugins : PluginManager()),
      preferences_(plugins_.preferences()),
      custom_font_check_(tr("Use a custom font"), true),
      plugins_tab_(*this, plugins_) {
    // GLib owns the string behind this pointer, so it is copied and not freed. The names tested
    // below are spellings of plain ASCII; the last is what the C locale reports on Linux. Under
    // any other encoding, such as "UTF-8", no bar is added.
    const char* charset = nullptr;
    g_get_charset(&charset);
    const std::string encoding = charset ? charset : "";
    if (encoding == "ascii" || encoding == "us-ascii" || encoding == "ANSI_X3.4-1968") {
        auto* bar = Gtk::make_managed<Gtk::InfoBar>();
        bar->set_message_type(Gtk::MESSAGE_WARNING);
        auto* label = Gtk::make_managed<Gtk::Label>(
            format(tr("Your system encoding is set to %s, if you want support for special characters\nor see errors "
                      "due to encoding, please ensure to configure your system to use \"UTF-8\""),
                   encoding));
        label->set_line_wrap(true);
        label->set_halign(Gtk::ALIGN_START);
        label->set_xalign(0);
        // The content area is handed out as a plain widget, so a cast is needed before a child can
        // be added.
        dynamic_cast<Gtk::Container*>(bar->get_content_area())->add(*label);
        vbox().pack_start(*bar, false, false);
    }

    // Recorded before select_plugin() below, because showing the details of a plugin can load it.
    // do_response_cancel() measures against this set.
    for (const std::string& key : plugins_.keys()) loaded_at_start_.insert(key);

    vbox().pack_start(notebook_tabs_, true, true);
    // The order of these calls fixes the page numbers used further down: Interface 0, Editing 1,
    // key bindings 2, Plugins 3, Applications 4. A tab inserted or moved here means changing those
    // numbers too.
    add_form_tab("Interface");
    add_form_tab("Editing");
    notebook_tabs_.append_page(keybindings_, tr("Key bindings"));
    notebook_tabs_.append_page(plugins_tab_, tr("Plugins"));
    notebook_tabs_.append_page(applications_tab(), tr("Applications"));
    // Must come before the page is chosen: a Gtk notebook refuses to switch to a page whose child
    // is not visible.
    notebook_tabs_.show_all();

    // A requested plugin wins over `show_tab`. An absent `show_tab` compares unequal to each name,
    // so it leaves the first page showing, as does a name not listed here.
    if (select_plugin) {
        notebook_tabs_.set_current_page(3);
        plugins_tab_.select_plugin(*select_plugin);
    } else if (show_tab == "Plugins") {
        notebook_tabs_.set_current_page(3);
    } else if (show_tab == "Editing") {
        notebook_tabs_.set_current_page(1);
    } else if (show_tab == "Interface") {
        notebook_tabs_.set_current_page(0);
    }
}

// Turns the table entries of one tab into form inputs with their current values. Values, widgets
// and key_sections_ are filed under the key alone, without the section, so a key must be unique
// across the sections of the table.
void PreferencesDialog::add_form_tab(const std::string& tab) {
    InputDefinitions inputs;
    ValueMap values;
    for (const PreferenceOption& option : preference_options()) {
        if (option.tab != tab) continue;
        // A key that has no definition yet gets one below, with the default from the table and, if
        // the option has choices, a check built from them. "copy_format", for instance, is then
        // defined with "plain" and its four choices, while "show_edit_bar" gets an empty check.
        ConfigDict& section = (*preferences_)[option.section];
        // A module that defined the key already keeps its own definition.
        const Value value = section.definition(option.key)
                                ? section.get(option.key, option.default_value)
                                : section.setdefault(option.key, option.default_value,
                                                     option.choices.empty() ? ConfigCheck()
                                                                            : ConfigCheck::choices(option.choices));
        InputExtra extra;
        if (!option.choices.empty()) extra = option.choices;
        inputs.emplace_back(option.key, option.type, option.label, extra);
        values[option.key] = value;
        // Remembered because the form returns bare keys; do_response_ok() needs this to find the
        // way back to the section.
        key_sections_[option.key] = option.section;
    }
    auto* form = Gtk::make_managed<InputForm>(inputs, values);
    // The form is managed by its container, which belongs to this dialog. The map holds a bare
    // pointer that is good as long as the dialog lives.
    forms_[tab] = form;
    // The font widgets are members of the dialog and not among the inputs the form was built from,
    // so do_response_ok() reads them separately.
    if (tab == "Interface") add_font_row(*form);
    auto* scrolled = ScrolledWindow(*form, Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC, Gtk::SHADOW_NONE);
    // The whole form shows at first; the tabs are as tall as the longest.
    scrolled->set_propagate_natural_height(true);
    // A form taller than this scrolls vertically instead of making the dialog taller still.
    scrolled->set_max_content_height(600);
    notebook_tabs_.append_page(*scrolled, tr(tab.c_str()));
}

void PreferencesDialog::add_font_row(InputForm& form) {
    font_button_.set_use_font(true);
    font_button_.set_size_request(100, -1);
    input_table_factory({InputTableRow::single(custom_font_check_), InputTableRow::labelled(std::nullopt, {&font_button_})},
                        &form);
    auto style = ConfigManager().get_config_dict(STYLE_FILE);
    // A missing, empty or non-string value counts as "no custom font": the box stays unticked and
    // the button disabled. With "Sans 12" stored, the button shows that font and the box is
    // ticked.
    const Value font = (*style)["TextView"].get(FONT_KEY);
    const bool have_font = font.is_string() && !font.as_string().empty();
    if (have_font) font_button_.set_font_name(font.as_string());
    custom_font_check_.set_active(have_font);
    // Set by hand because the toggle handler is connected after the box gets its first state, so
    // that change does not reach it.
    font_button_.set_sensitive(have_font);
    custom_font_check_.signal_toggled().connect(
        [this] { font_button_.set_sensitive(custom_font_check_.get_active()); });
}

// Both buttons change the desktop's defaults as soon as they are used, so neither OK nor Cancel of
// this dialog has a part in it. The box is managed and must be put in a container by the caller,
// as the constructor does.
Gtk::Widget& PreferencesDialog::applications_tab() {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
    box->set_border_width(12);
    auto* editor = Gtk::make_managed<Gtk::Button>(tr("Set default text editor"));
    editor->set_halign(Gtk::ALIGN_START);
    editor->signal_clicked().connect([this] { CustomizeOpenWithDialog(this, "text/plain").run(); });
    auto* browser = Gtk::make_managed<Gtk::Button>(tr("Set default browser"));
    browser->set_halign(Gtk::ALIGN_START);
    browser->signal_clicked().connect([this] {
        CustomizeOpenWithDialog(this, "text/html").run();
        // The browser opens web links too.
        ApplicationManager::clear_cache();
        // Read back after the cache has been cleared, so the answer reflects the choice just made
        // and not one remembered from before. That application is then set for both web schemes as
        // well.
        ApplicationPtr html = ApplicationManager::get_default_application("text/html");
        // The setter takes a desktop entry, so the general application pointer is narrowed first;
        // the result is null if the default is of another kind.
        auto entry = std::dynamic_pointer_cast<const DesktopEntryDict>(html);
        for (const char* scheme : {"x-scheme-handler/http", "x-scheme-handler/https"})
            ApplicationManager::set_default_application(scheme, entry);
    });
    box->pack_start(*editor, false, false);
    box->pack_start(*browser, false, false);
    return *box;
}

// Returns the translated label, unlike the fixed names that the constructor accepts in `show_tab`.
// With no current page the result is empty. The casts are there because the notebook's accessors
// would otherwise hand out a const child.
std::string PreferencesDialog::current_tab() const {
    const int page = notebook_tabs_.get_current_page();
    if (page < 0) return {};
    auto* child = const_cast<Gtk::Notebook&>(notebook_tabs_).get_nth_page(page);
    return const_cast<Gtk::Notebook&>(notebook_tabs_).get_tab_label_text(*child);
}

// Collects first and writes after: form values are grouped by section, then the font goes to the
// style file's settings, then the groups go to the preferences. A key missing from key_sections_
// would throw while collecting, before anything has been changed.
bool PreferencesDialog::do_response_ok() {
    std::map<std::string, ValueMap> groups;
    for (const auto& [tab, form] : forms_) {
        for (const auto& [key, value] : form->items()) {
            Value stored = value;
            // The text as typed, so "~/Templates" stays as it is.
            if (auto* entry = dynamic_cast<FSPathEntry*>(form->widgets.at(key))) {
                const std::string text = entry->get_text();
                // An emptied path field is stored as a null value and not as an empty string.
                stored = text.empty() ? Value() : Value(text);
            }
            groups[key_sections_.at(key)][key] = stored;
        }
    }
    groups["GtkInterface"].erase(USE_CUSTOM_FONT);

    auto style = ConfigManager().get_config_dict(STYLE_FILE);
    ConfigDict& textview = (*style)["TextView"];
    // The key may not have been defined in this session yet. It gets a definition as a string with
    // a null default, so that no font is implied, before a value is set.
    if (!textview.definition(FONT_KEY)) textview.define(FONT_KEY, std::make_shared<String>(Value()));
    if (custom_font_check_.get_active()) {
        textview.set(FONT_KEY, Value(std::string(font_button_.get_font_name())));
    } else if (textview.contains(FONT_KEY)) {
        // No key at all: the editor falls back to the theme's font.
        textview.erase(FONT_KEY);
    }

    {
        // Each section's update would otherwise announce itself separately. The block lasts until
        // the closing brace, so the explicit signal after it is sent with signals enabled again,
        // once and with the new values of the sections in place.
        auto block = preferences_->block_signals({"changed"});
        for (const auto& [section, values] : groups) (*preferences_)[section].update(values);
    }
    preferences_->changed();
    return true;
}

// Restores which plugins are loaded and nothing else; key bindings and default applications stay
// as changed. A plugin loaded at the start and since switched off is loaded again, one switched on
// since is removed, and one in the same state as before is left alone.
bool PreferencesDialog::do_response_cancel() {
    {
        // Loading and removing plugins may touch the preferences many times over. Listeners are
        // held back until the whole set is restored and then told once.
        auto block = preferences_->block_signals({"changed"});
        for (const std::string& key : plugins_.list_installed_plugins()) {
            const bool was_loaded = loaded_at_start_.contains(key);
            const bool is_loaded = plugins_.contains(key);
            if (was_loaded && !is_loaded) {
                // Caught for each plugin separately, so one that no longer loads does not keep the
                // rest from being restored.
                try {
                    plugins_.load_plugin(key);
                } catch (const std::exception& error) {
                    preferences_log.error("Could not restore plugin: %s", key);
                    preferences_log.debug("%s", error.what());
                }
            } else if (!was_loaded && is_loaded) {
                plugins_.remove_plugin(key);
            }
        }
    }
    // Sent even if no plugin had to be restored, and before the base class handles the response.
    preferences_->changed();
    return Dialog::do_response_cancel();
}

}  // namespace quenzo::gui
