/*
 * Connects the "PageView" preferences and the style dictionary with the live editor. Preferences
 * are defined with types and defaults, then copied into the plain struct a text view reads. Styles
 * flow from apply_text_style, which gives the "TextView" section to one view and to the shared
 * indent and icon size, and merges each "Tag" section into the table behind tag_styles(). The zoom
 * functions go the other way: they work out a font, set it on the view and store it in the same
 * "TextView" section. A section is defined before its values are read, so that missing keys have
 * their defaults.
 */
#include "gui/pageview/pageviewstyle.h"

#include <gdkmm/rgba.h>
#include <gtkmm/stylecontext.h>
#include <pango/pango.h>

#include <algorithm>
#include <set>

#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "formats/registry.h"
#include "gui/actionextension.h"
#include "gui/pageview/texttags.h"

namespace quenzo::gui {
namespace {

const Logger style_log("quenzo.gui.pageview");

// The members of a GLib enumeration with the prefix cut from their names
// ("PANGO_WEIGHT_BOLD" becomes "BOLD").
std::shared_ptr<const ConfigEnumeration> enumeration_of(GType type, std::string_view prefix) {
    // The class reference is held while its value table is read. Each name is copied into a string
    // of its own, so the finished members do not depend on the class after it is released.
    auto members = std::make_shared<ConfigEnumeration>();
    auto* klass = static_cast<GEnumClass*>(g_type_class_ref(type));
    const std::string lead = std::string(prefix) + "_";
    for (guint i = 0; i < klass->n_values; ++i) {
        std::string name = klass->values[i].value_name;
        // The lead includes the underscore, so "GTK_WRAP_WORD_CHAR" becomes "WORD_CHAR". A name
        // without the lead is kept whole.
        if (name.starts_with(lead)) name.erase(0, lead.size());
        members->members.emplace_back(name, klass->values[i].value);
    }
    g_type_class_unref(klass);
    return members;
}

// How a "Tag" section's key is checked.
ConfigDefinitionPtr tag_property_definition(std::string_view key) {
    // The key must be one that tag_attributes() holds, since the result of find() is used
    // unchecked; apply_tag_section tests this first. Every definition made here has a null
    // default, which later reads as "not set".
    const std::string& kind = tag_attributes().find(key)->second;
    if (kind == "PANGO_WEIGHT") return std::make_shared<ConfigDefinitionConstant>(Value(), pango_weights(), kind);
    if (kind == "PANGO_STYLE") return std::make_shared<ConfigDefinitionConstant>(Value(), pango_styles(), kind);
    if (kind == "PANGO_UNDERLINE")
        return std::make_shared<ConfigDefinitionConstant>(Value(), pango_underlines(), kind);
    if (kind == "GTK_WRAP") return std::make_shared<ConfigDefinitionConstant>(Value(), gtk_wrap_modes(), kind);
    if (kind == "float") return std::make_shared<Float>(Value());
    if (kind == "int") return std::make_shared<Integer>(Value());
    if (kind == "bool") return std::make_shared<Boolean>(Value());
    return std::make_shared<String>(Value());  // colours, fonts, families
}

// The base names of the keys a section holds, selector variants included
// ("foreground[darktheme]" counts as "foreground").
std::set<std::string, std::less<>> keys_present(const ConfigDict& section) {
    // Keys are taken from the section and from its kept input, so one present in only one of the
    // two still counts. Being a set, it folds "foreground" and "foreground[darktheme]" into one
    // entry, and a key without a bracket is taken whole because substr runs to the end.
    std::set<std::string, std::less<>> keys;
    auto add = [&](const std::string& key) { keys.insert(key.substr(0, key.find('['))); };
    for (const std::string& key : section.keys()) add(key);
    for (const std::string& key : section.kept_input().keys()) add(key);
    return keys;
}

// A style name of a "Tag" section's name; checkboxes may be called
// "-checkbox" there.
std::string style_of_section(std::string_view section) {
    // Cuts the four characters of "Tag ", so the name must start with them; apply_text_style
    // passes no others. The 9 below is the length of "-checkbox": "Tag checked-checkbox" gives
    // "checked-box".
    std::string name(section.substr(4));
    if (const auto at = name.find("-checkbox"); at != std::string::npos) name.replace(at, 9, "-box");
    return name;
}

// The toolkit takes any colour name it can parse and any font text; the
// rest would only give warnings from deep inside it.
bool value_acceptable(std::string_view key, const Value& value) {
    // As in tag_property_definition, the key must be a known attribute. Only colours are tested
    // here; other kinds have been left to their definitions.
    if (tag_attributes().find(key)->second != "color") return true;
    Gdk::RGBA colour;
    // The parsed colour is only a test and is thrown away; the style table receives the text as
    // the user wrote it.
    return value.is_string() && colour.set(value.as_string());
}

// Merges one section into its style in two passes: the first collects and checks all properties,
// the second writes them. A bad colour therefore leaves the whole style as it was, not half
// changed.
void apply_tag_section(const std::string& section_name, ConfigDict& section) {
    const std::string style = style_of_section(section_name);
    auto entry = tag_styles().find(style);
    if (entry == tag_styles().end()) {
        style_log.warning("Exception while parsing tag: %s: no such style", section_name);
        return;
    }
    // Keys that already have a definition are passed over, so the section can be applied again
    // after each change. Keys unknown to tag_attributes() get no definition and are skipped again
    // when the values are read.
    for (const std::string& key : keys_present(section))
        if (tag_attributes().contains(key) && !section.definition(key)) section.define(key, tag_property_definition(key));

    TagStyle properties;
    for (const auto& [key, value] : section.items_by_selectors()) {
        // Null is the default of every tag key, so it means that the file sets nothing usable;
        // skipping it keeps the style's present value.
        if (value.is_null() || !tag_attributes().contains(key)) continue;
        if (!value_acceptable(key, value)) {
            style_log.warning("Exception while parsing tag: %s: invalid value for %s: %s", section_name, key,
                              value.to_string());
            return;
        }
        // The names of the toolkit's pixel properties.
        const std::string property = key == "linespacing"                 ? "pixels-below-lines"
                                     : key == "wrapped-lines-linespacing" ? "pixels-inside-wrap"
                                                                          : key;
        properties.emplace_back(property, value);
    }
    // A property the style already has is replaced in place and a new one is appended, so each
    // name stays single and, if one was collected twice, the later value wins. Properties the
    // section does not mention keep their values.
    for (auto& [property, value] : properties) {
        auto same = [&name = property](const auto& p) { return p.first == name; };
        auto it = std::find_if(entry->second.begin(), entry->second.end(), same);
        if (it == entry->second.end())
            entry->second.emplace_back(property, value);
        else
            it->second = value;
    }
}

// Folds null and non-integer values into 0. The callers for tabs and spacing take 0 as "leave
// alone", while the indent is really set to 0.
int int_or_zero(const ConfigDict& section, std::string_view key) {
    const Value value = section.get(key);
    return value.is_int() ? static_cast<int>(value.as_int()) : 0;
}

// Case and prefix do not matter: "gtk_justify_center" is raised to upper case, loses the 12
// characters of "GTK_JUSTIFY_" and matches "CENTER". Any other word gives nullopt, which the
// caller logs.
std::optional<Gtk::Justification> justification_of(std::string name) {
    name = utf8_upper(name);
    if (name.starts_with("GTK_JUSTIFY_")) name.erase(0, 12);
    static const std::pair<const char*, Gtk::Justification> names[] = {
        {"LEFT", Gtk::JUSTIFY_LEFT}, {"RIGHT", Gtk::JUSTIFY_RIGHT},
        {"CENTER", Gtk::JUSTIFY_CENTER}, {"FILL", Gtk::JUSTIFY_FILL}};
    for (const auto& [text, value] : names)
        if (name == text) return value;
    return std::nullopt;
}

void apply_textview_section(ConfigDict& section, Gtk::TextView& view) {
    define_textview_style(section);
    // The true makes the position count in pixels, so a value of 40 puts the single stop at 40
    // pixels. Unset, zero or negative values leave the view's tabs untouched.
    if (const int tabs = int_or_zero(section, "tabs"); tabs > 0) {
        Pango::TabArray array(1, true);
        array.set_tab(0, Pango::TAB_LEFT, tabs);
        view.set_tabs(array);
    }
    // A zero keeps what the view has: the toolkit's own spacing, or the
    // value set before the file changed.
    if (const int pixels = int_or_zero(section, "linespacing")) view.set_pixels_below_lines(pixels);
    if (const int pixels = int_or_zero(section, "wrapped-lines-linespacing")) view.set_pixels_inside_wrap(pixels);

    // Unlike the spacing above, an empty or null font is acted upon: the override is removed and
    // the view falls back to its theme. Resetting the zoom relies on this when it clears the
    // stored font.
    const Value font = section.get("font");
    if (font.is_string() && !font.as_string().empty())
        view.override_font(Pango::FontDescription(font.as_string()));
    else
        view.unset_font();

    // An unset or unknown justification leaves the view with the one it has.
    const Value justify = section.get("justify");
    if (justify.is_string() && !justify.as_string().empty()) {
        if (auto value = justification_of(justify.as_string()))
            view.set_justification(*value);
        else
            style_log.warning("Exception while setting justification: no such justification: %s",
                              justify.as_string());
    }

    // These two are assigned through accessors rather than set on the view, so applying the style
    // with one view changes them for the others as well.
    pixels_indent() = int_or_zero(section, "indent");
    if (const Value size = section.get("bullet_icon_size"); size.is_int())
        bullet_icon_size() = static_cast<Gtk::IconSize>(static_cast<int>(size.as_int()));
}

// Used both for the dialog's list and for the definition of "copy_format", so that the formats
// offered and the formats accepted agree.
ValueList copy_format_choices() {
    ValueList formats;
    for (const auto& [name, label] : list_formats(TEXT_FORMAT)) formats.push_back(ValueList{name, label});
    return formats;
}

Pango::FontDescription theme_font(Gtk::Widget& widget) {
    return widget.get_style_context()->get_font(Gtk::STATE_FLAG_NORMAL);
}

// No font is stored as null, the key's own default, which readers treat the same as an empty text:
// use the theme's font.
void store_font(SectionedConfigDict& style, const std::optional<Pango::FontDescription>& font) {
    ConfigDict& section = style["TextView"];
    define_textview_style(section);
    section.set("font", font ? Value(font->to_string()) : Value());
}

}  // namespace

// ---- Preferences -------------------------------------------------------------------

const std::vector<PageViewPreference>& pageview_ui_preferences() {
    // Built once, at the first call, so the labels keep the language active then and the format
    // list stays as it was. A key added here also needs an entry in define_pageview_preferences
    // with a fitting type: Boolean for "bool", Choice for "choice", String for "dir".
    static const std::vector<PageViewPreference> preferences = [] {
        return std::vector<PageViewPreference>{
            {"show_edit_bar", "bool", "Interface", tr("Show edit bar along bottom of editor"), {}},
            {"follow_on_enter", "bool", "Interface",
             tr("Use the <Enter> key to follow links\n(If disabled you can still use <Alt><Enter>)"), {}},
            {"show_link_label", "bool", "Interface", tr("Preview link destination in overlay"), {}},
            {"read_only_cursor", "bool", "Interface", tr("Show the cursor also for pages that can not be edited"), {}},
            {"autolink_camelcase", "bool", "Editing", tr("Automatically turn \"CamelCase\" words into links"), {}},
            {"autolink_page", "bool", "Editing", tr("Automatically turn wiki page names into links"), {}},
            {"autolink_anchor", "bool", "Editing",
             tr("Automatically turn identifiers starting with \"#\" into links"), {}},
            {"autolink_interwiki", "bool", "Editing", tr("Automatically turn interwiki names into links"), {}},
            {"autolink_files", "bool", "Editing", tr("Automatically turn file paths into links"), {}},
            {"autoselect", "bool", "Editing", tr("Automatically select the current word when you apply formatting"),
             {}},
            {"unindent_on_backspace", "bool", "Editing",
             tr("Unindent on <BackSpace>\n(If disabled you can still use <Shift><Tab>)"), {}},
            {"cycle_checkbox_type", "bool", "Editing",
             tr("Repeated clicking a checkbox cycles through the checkbox states"), {}},
            {"recursive_indentlist", "bool", "Editing", tr("(Un-)indenting a list item also changes any sub-items"),
             {}},
            {"recursive_checklist", "bool", "Editing", tr("Checking a checkbox also changes any sub-items"), {}},
            {"auto_reformat", "bool", "Editing", tr("Reformat wiki markup on the fly"), {}},
            {"copy_format", "choice", "Editing", tr("Default format for copying text to the clipboard"),
             copy_format_choices()},
            {"file_templates_folder", "dir", "Editing", tr("Folder with templates for attachment files"), {}},
        };
    }();
    return preferences;
}

void define_pageview_preferences(ConfigDict& preferences) {
    // Keys and types must match the dialog's list above. The default of "show_edit_bar" depends on
    // the platform through os_default_headerbar; the other defaults are fixed.
    const ConfigDict::Definitions definitions = {
        {"show_edit_bar", std::make_shared<Boolean>(os_default_headerbar)},
        {"follow_on_enter", std::make_shared<Boolean>(true)},
        {"show_link_label", std::make_shared<Boolean>(true)},
        {"read_only_cursor", std::make_shared<Boolean>(false)},
        {"autolink_camelcase", std::make_shared<Boolean>(true)},
        {"autolink_page", std::make_shared<Boolean>(true)},
        {"autolink_anchor", std::make_shared<Boolean>(true)},
        {"autolink_interwiki", std::make_shared<Boolean>(true)},
        {"autolink_files", std::make_shared<Boolean>(true)},
        {"autoselect", std::make_shared<Boolean>(true)},
        {"unindent_on_backspace", std::make_shared<Boolean>(true)},
        {"cycle_checkbox_type", std::make_shared<Boolean>(true)},
        {"recursive_indentlist", std::make_shared<Boolean>(true)},
        {"recursive_checklist", std::make_shared<Boolean>(false)},
        {"auto_reformat", std::make_shared<Boolean>(false)},
        {"copy_format", std::make_shared<Choice>("plain", copy_format_choices())},
        {"file_templates_folder", std::make_shared<String>("~/Templates")},
    };
    preferences.define(definitions);
}

TextViewPreferences textview_preferences_from_config(const ConfigDict& preferences) {
    TextViewPreferences out;
    // Writes the field only when the section yields a boolean, so an undefined key leaves the
    // default that TextViewPreferences was built with.
    auto flag = [&](std::string_view key, bool& field) {
        const Value value = preferences.get(key);
        if (value.is_bool()) field = value.as_bool();
    };
    flag("follow_on_enter", out.follow_on_enter);
    flag("unindent_on_backspace", out.unindent_on_backspace);
    flag("recursive_indentlist", out.recursive_indentlist);
    flag("recursive_checklist", out.recursive_checklist);
    flag("cycle_checkbox_type", out.cycle_checkbox_type);
    if (const Value format = preferences.get("copy_format"); format.is_string()) out.copy_format = format.as_string();
    // The automatic formatting options are read from the same section by their own type, which
    // keeps their keys out of this function.
    out.autoformat = AutoFormatPreferences::from_config(preferences);
    return out;
}

// ---- Style file ----------------------------------------------------------------------

std::shared_ptr<const ConfigEnumeration> pango_weights() {
    // The enumeration is built at the first call and then shared by every definition that uses it;
    // the four functions below do the same.
    static const auto members = enumeration_of(PANGO_TYPE_WEIGHT, "PANGO_WEIGHT");
    return members;
}
std::shared_ptr<const ConfigEnumeration> pango_styles() {
    static const auto members = enumeration_of(PANGO_TYPE_STYLE, "PANGO_STYLE");
    return members;
}
std::shared_ptr<const ConfigEnumeration> pango_underlines() {
    static const auto members = enumeration_of(PANGO_TYPE_UNDERLINE, "PANGO_UNDERLINE");
    return members;
}
std::shared_ptr<const ConfigEnumeration> gtk_wrap_modes() {
    static const auto members = enumeration_of(GTK_TYPE_WRAP_MODE, "GTK_WRAP");
    return members;
}
std::shared_ptr<const ConfigEnumeration> gtk_icon_sizes() {
    static const auto members = enumeration_of(GTK_TYPE_ICON_SIZE, "GTK_ICON_SIZE");
    return members;
}

void define_textview_style(ConfigDict& section) {
    // The null defaults of "tabs", "font" and "justify" mean "not set" and must stay distinct from
    // a real value, because the code that applies them tests for it. Each function here that reads
    // or writes the section calls this first, so none depends on the style having been applied
    // before.
    static const ConfigDict::Definitions definitions = {
        {"bullet_icon_size",
         std::make_shared<ConfigDefinitionConstant>("GTK_ICON_SIZE_MENU", gtk_icon_sizes(), "GTK_ICON_SIZE")},
        {"indent", std::make_shared<Integer>(30)},
        {"tabs", std::make_shared<Integer>(Value())},
        {"linespacing", std::make_shared<Integer>(3)},
        {"wrapped-lines-linespacing", std::make_shared<Integer>(0)},
        {"font", std::make_shared<String>(Value())},
        {"justify", std::make_shared<String>(Value())},
    };
    section.define(definitions);
}

void apply_text_style(SectionedConfigDict& style, Gtk::TextView& view) {
    // Defining keys announces nothing, so no "changed" comes back here.
    apply_textview_section(style["TextView"], view);
    // The space in "Tag " is part of the test: style_of_section cuts exactly these four
    // characters.
    for (const std::string& name : style.section_names())
        if (name.starts_with("Tag ")) apply_tag_section(name, style[name]);
}

// ---- Zoom --------------------------------------------------------------------------------

Pango::FontDescription current_editor_font(SectionedConfigDict& style, Gtk::TextView& view) {
    ConfigDict& section = style["TextView"];
    define_textview_style(section);
    const Value font = section.get("font");
    if (font.is_string() && !font.as_string().empty()) return Pango::FontDescription(font.as_string());
    style_log.debug("Switching to custom font implicitly because of zoom action");
    // The theme's font is only returned here. It enters the style file when zoom_editor_font
    // stores the resized copy, and from then on the editor no longer follows the theme's font.
    return theme_font(view);
}

bool zoom_editor_font(SectionedConfigDict& style, Gtk::TextView& view, int steps) {
    Pango::FontDescription font = current_editor_font(style, view);
    const int size = font.get_size();
    // At one point or below there is nothing left to take away, so neither the view nor the style
    // file is touched.
    if (steps < 0 && size <= ZOOM_STEP) return false;
    // A size of 10240 (10 points) with one step up becomes 11264. Going down several steps at once
    // stops at the floor: 3072 with -5 steps would be -2048 and becomes 1024.
    font.set_size(std::max(ZOOM_STEP, size + steps * ZOOM_STEP));
    // Storing writes the style file and announces the change, which
    // re-applies the style to every view, this one included.
    view.override_font(font);
    store_font(style, font);
    return true;
}

void reset_editor_font_zoom(SectionedConfigDict& style, Gtk::TextView& view) {
    ConfigDict& section = style["TextView"];
    define_textview_style(section);
    const Value stored = section.get("font");
    if (!stored.is_string() || stored.as_string().empty()) return;

    // The given view may carry an override font, which its style context would report as its own.
    // A new text view without one shows what the theme really gives.
    Gtk::TextView fresh;
    const Pango::FontDescription default_font = theme_font(fresh);
    Pango::FontDescription font(stored.as_string());
    // Only the size is replaced; family, weight and slant stay as the user chose. With a theme
    // font of "Sans 10", a stored "Monospace 14" becomes "Monospace 10" and is stored again, while
    // "Sans 14" becomes "Sans 10", equals the theme's font and is removed.
    font.set_size(default_font.get_size());
    if (font.to_string() == default_font.to_string()) {
        view.unset_font();
        // Clearing the key instead of storing an equal font lets the editor follow later changes
        // of the theme's font.
        store_font(style, std::nullopt);
    } else {
        view.override_font(font);
        store_font(style, font);
    }
}

}  // namespace quenzo::gui
