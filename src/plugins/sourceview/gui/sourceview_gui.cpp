/*
 * Shows code blocks in pages with GtkSourceView. The object type makes a SourceViewBuffer from a
 * block's attributes and text, and a SourceViewWidget as a view on that buffer; the two share the
 * model, which sends "changed" when the code is edited. Preferences flow from the object type to
 * the widgets it still knows, while languages and themes come from lists read from the library
 * once per process. At the end the plugin's plain object type is replaced by the one defined here,
 * and the theme preference gets its choices.
 */
#include "plugins/sourceview/gui/sourceview_gui.h"

#include <gtkmm/checkmenuitem.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/separatormenuitem.h>
#include <gtkmm/window.h>
#include <gtksourceview/gtksource.h>

#include <algorithm>

#include "base/errors_report.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "config/manager.h"
#include "gui/pageview/texttags.h"
#include "notebook/notebook.h"
#include "plugins/sourceview/gui/insertcodeblockdialog.h"

namespace quenzo {

namespace {

const Logger sourceview_log("quenzo.plugins.sourceview");

// Holds only for buffers made by new_source_buffer(); the cast does not convert a plain text
// buffer.
GtkSourceBuffer* source_buffer(const Glib::RefPtr<Gtk::TextBuffer>& buffer) {
    return GTK_SOURCE_BUFFER(buffer->gobj());
}

}  // namespace

// ---- what the library knows -------------------------------------------------------

const std::map<std::string, std::string>& sourceview_languages() {
    // Maps the name shown to the user to the library's id. Filled on first use, so language files
    // added later are not seen until a restart.
    static const std::map<std::string, std::string> languages = [] {
        std::map<std::string, std::string> found;
        GtkSourceLanguageManager* manager = gtk_source_language_manager_get_default();
        // The library's list ends with a null pointer, and the test of `id` also covers a missing
        // list.
        for (const gchar* const* id = gtk_source_language_manager_get_language_ids(manager); id && *id; ++id) {
            GtkSourceLanguage* language = gtk_source_language_manager_get_language(manager, *id);
            // Hidden languages are not meant to be offered to users. If two languages share a
            // name, emplace keeps the first.
            if (language && !gtk_source_language_get_hidden(language))
                found.emplace(gtk_source_language_get_name(language), *id);
        }
        return found;
    }();
    return languages;
}

const std::vector<std::string>& sourceview_language_names() {
    static const std::vector<std::string> names = [] {
        // Sorting by the lower-cased name gives "awk", "C", "Java", where plain byte order would
        // put "awk" last. The real name is the second half of the pair and settles ties.
        std::vector<std::pair<std::string, std::string>> keyed;
        for (const auto& entry : sourceview_languages()) keyed.emplace_back(utf8_lower(entry.first), entry.first);
        std::sort(keyed.begin(), keyed.end());
        std::vector<std::string> sorted;
        for (auto& entry : keyed) sorted.push_back(std::move(entry.second));
        return sorted;
    }();
    return names;
}

GtkSourceStyleSchemeManager* sourceview_scheme_manager() {
    // The static initializer makes sure that the folder is appended once, however often this is
    // called. The library owns the manager, so callers must not release it.
    static GtkSourceStyleSchemeManager* manager = [] {
        GtkSourceStyleSchemeManager* shared = gtk_source_style_scheme_manager_get_default();
        // Users add schemes of their own beside their plugins. The list is
        // made when the GUI starts, before the program's folders are set
        // up (which must not happen that early): the environment tells.
        const char* data_home = g_getenv("XDG_DATA_HOME");
        // An unset or relative XDG_DATA_HOME is passed over, so a home folder of /home/u gives
        // /home/u/.local/share/quenzo/plugins/sourceview.
        const std::string folder = (data_home && g_path_is_absolute(data_home)
                                        ? std::string(data_home)
                                        : std::string(g_get_home_dir()) + "/.local/share") +
                                   "/quenzo/plugins/sourceview";
        gtk_source_style_scheme_manager_append_search_path(shared, folder.c_str());
        return shared;
    }();
    return manager;
}

const std::vector<std::string>& sourceview_styles() {
    static const std::vector<std::string> styles = [] {
        std::vector<std::string> ids;
        // Fetched through sourceview_scheme_manager() so that the user's own folder is on the
        // search path before the ids are read.
        GtkSourceStyleSchemeManager* manager = sourceview_scheme_manager();
        for (const gchar* const* id = gtk_source_style_scheme_manager_get_scheme_ids(manager); id && *id; ++id)
            ids.emplace_back(*id);
        // Missing themes are logged, once, and not thrown: the caller gets an empty list and has
        // to cope with it, as add_sourceview_gui_extensions() does with a placeholder.
        if (ids.empty()) {
            std::vector<std::string> path;
            for (const gchar* const* folder = gtk_source_style_scheme_manager_get_search_path(manager);
                 folder && *folder; ++folder)
                path.emplace_back(*folder);
            sourceview_log.error("Themes for the SourceView Plugin, normally in %s are not found", join(path, ", "));
        }
        return ids;
    }();
    return styles;
}

// ---- SourceViewBuffer -------------------------------------------------------------

namespace {

Glib::RefPtr<Gtk::TextBuffer> new_source_buffer() {
    // The new buffer comes with a reference that the wrapper takes over. Passing true would add a
    // second one that nobody releases.
    return Glib::wrap(GTK_TEXT_BUFFER(gtk_source_buffer_new(nullptr)), false);
}

// Creates the tag rather than searching for it. Tag names are unique within a buffer's table, so
// this may run only once per buffer and style.
Glib::RefPtr<Gtk::TextTag> find_tag(const Glib::RefPtr<Gtk::TextBuffer>& buffer, const char* style) {
    auto tag = buffer->create_tag(style);
    gui::apply_tag_style(*tag.operator->(), style);
    return tag;
}

}  // namespace

SourceViewBuffer::SourceViewBuffer(const ConfigDict& attrib, std::optional<ValueMap> as_read, std::string_view data)
    : SourceViewBuffer(new_source_buffer(), attrib, std::move(as_read), data) {}

// The buffer comes in as a parameter because the find mixin needs it, with its tags, before the
// member buffer_ exists. Bases are initialized before members, so moving it into buffer_ comes
// after those uses.
SourceViewBuffer::SourceViewBuffer(Glib::RefPtr<Gtk::TextBuffer> buffer, const ConfigDict& attrib,
                                   std::optional<ValueMap> as_read, std::string_view data)
    : CodeBlockModel(attrib, std::move(as_read), data.empty()),
      TextBufferFindMixin(*buffer.operator->(), find_tag(buffer, "find-match"), find_tag(buffer, "find-highlight")),
      buffer_(std::move(buffer)) {
    GtkSourceBuffer* source = source_buffer(buffer_);
    gtk_source_buffer_set_highlight_matching_brackets(source, true);
    if (const std::string lang = language(); !lang.empty()) apply_language(lang);
    // Loading is no step that undo could take back.
    gtk_source_buffer_begin_not_undoable_action(source);
    // The "changed" handler is connected only further down, so loading the text does not mark the
    // page as edited.
    buffer_->set_text(code_from_data(data));
    gtk_source_buffer_end_not_undoable_action(source);
    buffer_->place_cursor(buffer_->begin());
    // Edited code is the object's new data: the page must be saved.
    buffer_->signal_changed().connect([this] { emit("changed"); });
}

// True includes text that a tag makes invisible, so nothing is missing from the result.
std::string SourceViewBuffer::text() const { return buffer_->get_text(true); }

void SourceViewBuffer::apply_language(const std::string& lang) {
    GtkSourceLanguage* language =
        gtk_source_language_manager_get_language(gtk_source_language_manager_get_default(), lang.c_str());
    // An unknown language is only logged, and the buffer keeps the highlighting it had.
    if (!language) {
        sourceview_log.error("Could not set language for sourceview: %s", lang);
        return;
    }
    gtk_source_buffer_set_language(source_buffer(buffer_), language);
}

void SourceViewBuffer::set_theme(const std::string& theme) {
    GtkSourceStyleScheme* scheme =
        gtk_source_style_scheme_manager_get_scheme(sourceview_scheme_manager(), theme.c_str());
    if (!scheme) {
        sourceview_log.error("Could not set theme for sourceview: %s", theme);
        return;
    }
    GtkSourceBuffer* source = source_buffer(buffer_);
    // set_preferences() gets here on every change of any preference, so an unchanged theme is not
    // set again.
    if (gtk_source_buffer_get_style_scheme(source) != scheme) gtk_source_buffer_set_style_scheme(source, scheme);
}

// ---- SourceViewWidget -------------------------------------------------------------

namespace {

std::string code_font_family() {
    auto style = ConfigManager().get_config_dict("style.conf");
    if (!style->contains("Tag code")) return "monospace";
    ConfigDict& section = (*style)["Tag code"];
    // When the section has no definition for "family", the value is taken from its kept input
    // instead.
    Value family = section.definition("family") ? section.get("family") : section.kept_input().get("family");
    // A missing, empty or non-string family gives "monospace", so the result is never empty.
    return family.is_string() && !family.as_string().empty() ? family.as_string() : "monospace";
}

// One style sheet for the font of every code view: parsing one per widget
// would make pages with many blocks slow to show.
const Glib::RefPtr<Gtk::CssProvider>& code_font_provider() {
    static Glib::RefPtr<Gtk::CssProvider> provider = Gtk::CssProvider::create();
    static std::string loaded;
    std::string family = code_font_family();
    // `loaded` starts empty and the family never is, so the first call always loads the sheet. As
    // all code views share the provider, a later load with a new family restyles the existing ones
    // too.
    if (family != loaded) {
        // A quote or backslash would end or alter the CSS string, so both are dropped.
        std::string quoted = replace_all(replace_all(family, "\\", ""), "\"", "");
        provider->load_from_data(".quenzo-code-block { font-family: \"" + quoted + "\"; }");
        loaded = family;
    }
    return provider;
}

Gtk::TextView* new_source_view(SourceViewBuffer& model) {
    GtkWidget* view = gtk_source_view_new_with_buffer(source_buffer(model.buffer()));
    // A managed widget belongs to the container it is put into. The view holds its own reference
    // to the buffer.
    return Gtk::manage(Glib::wrap(GTK_TEXT_VIEW(view)));
}

GtkWrapMode wrap_mode_of(const Value& label) {
    const auto& modes = sourceview_wrap_modes();
    // Runs parallel to sourceview_wrap_modes(): a mode added there needs its counterpart here at
    // the same index, or the loop reads past the end. A label that matches none gives
    // GTK_WRAP_WORD_CHAR.
    static const GtkWrapMode wraps[] = {GTK_WRAP_NONE, GTK_WRAP_WORD_CHAR, GTK_WRAP_CHAR, GTK_WRAP_WORD};
    for (std::size_t i = 0; i < modes.size(); ++i)
        if (label.is_string() && label.as_string() == modes[i]) return wraps[i];
    return GTK_WRAP_WORD_CHAR;
}

int int_of(const ConfigDict& preferences, const char* key, int fallback) {
    Value value = preferences.get(key);
    return value.is_int() ? static_cast<int>(value.as_int()) : fallback;
}

}  // namespace

// The base is built from `model` before model_ takes it over by move; base initializers run first,
// so the pointer is still set when it is dereferenced.
SourceViewWidget::SourceViewWidget(std::shared_ptr<SourceViewBuffer> model)
    : TextViewWidget(model->buffer(), new_source_view(*model)), model_(std::move(model)) {
    auto context = view().get_style_context();
    context->add_class("quenzo-code-block");
    context->add_provider(code_font_provider(), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The connection below reports later changes only, so the current attributes are applied once
    // by hand.
    on_attrib_changed();
    attrib_changed_ = model_->object_attrib().connect("changed", [this] { on_attrib_changed(); });
    // After the source view's own handler, which puts Undo and Redo first.
    g_signal_connect_after(view().gobj(), "populate-popup", G_CALLBACK(+[](GtkTextView*, GtkWidget* popup, gpointer self) {
                         // GTK hands over a plain widget here, which need not be a menu. The guard
                         // matters because an exception must not unwind through GTK's C code.
                         if (GTK_IS_MENU(popup))
                             guard_callback("Exception while filling the code block's menu", [&] {
                                 static_cast<SourceViewWidget*>(self)->on_populate_popup(*Glib::wrap(GTK_MENU(popup)));
                             });
                     }),
                     this);
}

void SourceViewWidget::set_preferences(const ConfigDict& preferences) {
    Value theme = preferences.get("theme");
    // The theme belongs to the buffer and so shows in every view on it, while the settings below
    // touch this view alone. Without a string here the theme stays as it is.
    if (theme.is_string()) model_->set_theme(theme.as_string());
    GtkSourceView* source = GTK_SOURCE_VIEW(view().gobj());
    gtk_source_view_set_auto_indent(source, preferences.get("auto_indent", Value(true)).truthy());
    // With this mode the first press of Home or End goes to the first or last character that is no
    // blank, and the second press to the edge of the line.
    gtk_source_view_set_smart_home_end(source, preferences.get("smart_home_end", Value(true)).truthy()
                                                   ? GTK_SOURCE_SMART_HOME_END_BEFORE
                                                   : GTK_SOURCE_SMART_HOME_END_DISABLED);
    gtk_source_view_set_highlight_current_line(source, preferences.get("highlight_current_line").truthy());
    gtk_source_view_set_right_margin_position(source, int_of(preferences, "right_margin_position", 72));
    gtk_source_view_set_show_right_margin(source, preferences.get("show_right_margin").truthy());
    gtk_source_view_set_tab_width(source, int_of(preferences, "tab_width", 4));
    view().set_border_width(int_of(preferences, "border_width", 3));
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(source), wrap_mode_of(preferences.get("wrap_mode")));
}

void SourceViewWidget::on_attrib_changed() {
    gtk_source_view_set_show_line_numbers(GTK_SOURCE_VIEW(view().gobj()), model_->show_line_numbers());
}

bool SourceViewWidget::line_numbers_shown() {
    return gtk_source_view_get_show_line_numbers(GTK_SOURCE_VIEW(view().gobj()));
}

void SourceViewWidget::on_populate_popup(Gtk::Menu& menu) {
    const bool editable = view().get_editable();
    // Each entry is prepended, so they are added from the bottom up: the menu ends up with Syntax,
    // Show Line Numbers, the separator and then what was there before.
    auto* separator = Gtk::make_managed<Gtk::SeparatorMenuItem>();
    menu.prepend(*separator);

    auto* numbers = Gtk::make_managed<Gtk::CheckMenuItem>(tr("Show Line Numbers"));
    // Set before the handler is connected, so that showing the current state does not count as a
    // toggle by the user.
    numbers->set_active(model_->show_line_numbers());
    numbers->set_sensitive(editable);
    // The handlers hold the model weakly: an open menu neither keeps a closed block alive nor
    // reaches into one that is gone.
    std::weak_ptr<SourceViewBuffer> weak = model_;
    numbers->signal_toggled().connect([weak, numbers] {
        if (auto model = weak.lock()) model->set_show_line_numbers(numbers->get_active());
    });
    menu.prepend(*numbers);

    auto* syntax = Gtk::make_managed<Gtk::MenuItem>(tr("_Syntax"), true);
    syntax->set_sensitive(editable);
    auto* languages = Gtk::make_managed<Gtk::Menu>();
    const auto& ids = sourceview_languages();
    for (const std::string& name : sourceview_language_names()) {
        auto* item = Gtk::make_managed<Gtk::MenuItem>(name);
        // Copied into the handler, which runs long after this loop. at() finds each name, since
        // the names are taken from the same map.
        const std::string id = ids.at(name);
        item->signal_activate().connect([weak, id] {
            if (auto model = weak.lock()) model->set_language(id);
        });
        languages->append(*item);
    }
    syntax->set_submenu(*languages);
    menu.prepend(*syntax);
    menu.show_all();
}

// ---- SourceViewGuiObjectType ---------------------------------------------------------

SourceViewGuiObjectType::SourceViewGuiObjectType(PluginClass& plugin, InsertedObjectTypeMap& map)
    : SourceViewObjectType(plugin, map) {
    // Existing widgets follow the preferences through this; new ones get them in create_widget().
    connectto(preferences(), "changed", [this] { on_preferences_changed(); });
}

std::shared_ptr<InsertedObjectModel> SourceViewGuiObjectType::new_model_interactive(GtkWindow* parent,
                                                                                    Notebook* notebook, Page* page) {
    Gtk::Window* window = parent ? Glib::wrap(parent) : nullptr;
    InsertCodeBlockDialog dialog(window, notebook);
    // Blocks until the dialog closes. Cancelling leaves no choice, which is reported as an
    // exception, so no model is made.
    dialog.run();
    std::optional<CodeBlockChoice> choice = dialog.choice();
    if (!choice) throw ObjectCreationCancelled("Cancelled");
    // The block's attribute is called "linenumbers", unlike the "line_numbers" key in the dialog's
    // saved state.
    ValueMap values{{"lang", Value(choice->lang)}, {"linenumbers", Value(choice->line_numbers)}};
    if (choice->id) values.set("id", Value(*choice->id));
    // A new block writes all its attributes: the plain dictionary keeps no
    // attributes as read.
    auto attrib = InsertedObjectType::parse_attrib(values);
    return do_model_from_data(notebook, page, *attrib, "");
}

std::shared_ptr<InsertedObjectModel> SourceViewGuiObjectType::do_model_from_data(Notebook*, Page*,
                                                                                 ConfigDict& attrib,
                                                                                 std::string_view data) {
    return std::make_shared<SourceViewBuffer>(attrib, as_read_of(attrib), data);
}

std::shared_ptr<InsertedObjectWidget> SourceViewGuiObjectType::create_widget(InsertedObjectModel& model) {
    // Throws std::bad_cast for a model of another type. shared_from_this() then needs the model to
    // be owned by a shared pointer, as do_model_from_data() sees to.
    auto& buffer = dynamic_cast<SourceViewBuffer&>(model);
    auto widget = std::make_shared<SourceViewWidget>(buffer.shared_from_this());
    widget->set_preferences(preferences());
    // Only weak pointers are kept, so the list does not hold widgets alive. Clearing out expired
    // ones here keeps it from growing as pages are opened and closed.
    std::erase_if(widgets_, [](const auto& weak) { return weak.expired(); });
    widgets_.push_back(widget);
    return widget;
}

void SourceViewGuiObjectType::on_preferences_changed() {
    for (const auto& widget : widgets()) widget->set_preferences(preferences());
}

// Returns strong pointers in a list of its own, so the widgets stay alive, and the loop valid,
// while the caller works through them.
std::vector<std::shared_ptr<SourceViewWidget>> SourceViewGuiObjectType::widgets() const {
    std::vector<std::shared_ptr<SourceViewWidget>> alive;
    for (const auto& weak : widgets_)
        if (auto widget = weak.lock()) alive.push_back(std::move(widget));
    return alive;
}

// ---- joining the plugin -----------------------------------------------------------------

void add_sourceview_gui_extensions(PluginRegistry& registry) {
    registry.amend(SOURCEVIEW_PLUGIN_KEY, [](PluginDescriptor& descriptor) {
        // Swaps the class in place, found by its name, so the descriptor keeps its order and its
        // other extensions.
        for (ExtensionClass& klass : descriptor.extension_classes)
            if (klass.name() == "SourceViewObjectType")
                klass = InsertedObjectTypeExtension::extension_class<SourceViewGuiObjectType>();
        ValueList themes;
        for (const std::string& id : sourceview_styles()) themes.emplace_back(id);
        for (PreferenceRow& row : descriptor.preferences) {
            if (row.key != "theme") continue;
            // front() below needs a non-empty list, so the placeholder stands in when no theme was
            // found, and it then becomes both the default and the only choice. Otherwise the
            // default is the first theme that the library lists.
            if (themes.empty()) themes.emplace_back(SOURCEVIEW_THEME_NOT_FOUND);
            row.default_value = themes.front();
            row.check = ConfigCheck::choices(themes);
        }
        // The library is linked in: it is there whenever the GUI is.
        descriptor.check_dependencies = [] { return DependencyCheck{true, {{"GtkSourceView", true, false}}}; };
    });
}

}  // namespace quenzo
