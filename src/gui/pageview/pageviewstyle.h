#pragma once
// How the editor is configured from the user's files. The "PageView"
// section of "preferences.conf" holds the editing behaviour that the
// preferences dialog shows; "style.conf" holds the look of the text: the
// "TextView" section (font, spacing, tabs, justification, indentation,
// checkbox icon size) and one "Tag <style>" section per text style. These
// are free functions rather than page-view members so that the preferences
// dialog, the page view and tests share one definition of every key.
//
// Text styles changed in the style file reach the buffers made afterwards
// (they read the class-wide style table when they make their text tags);
// the text-view settings apply at once.
//
// Main thread only.

#include <gtkmm/textview.h>
#include <pangomm/fontdescription.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/value.h"
#include "config/configdict.h"
#include "config/definitions.h"
#include "gui/pageview/textview.h"

namespace quenzo::gui {

// ---- Preferences ("PageView" section) -------------------------------------------

// A key of the editor's preferences as the preferences dialog shows it.
struct PageViewPreference {
    std::string key;
    std::string type;      // input-form type: "bool", "choice", "dir"
    std::string category;  // tab of the dialog: "Interface" or "Editing"
    std::string label;
    ValueList choices;     // (name, label) pairs of a "choice"
};

// Every key, in the order the dialog lists them.
const std::vector<PageViewPreference>& pageview_ui_preferences();

// Defines every key of the section with its type and default; stored
// values that fail their definition become the default with a warning.
void define_pageview_preferences(ConfigDict& preferences);

// What the text view reads of the section (keys it has not defined keep
// their defaults).
TextViewPreferences textview_preferences_from_config(const ConfigDict& preferences);

// ---- Style file ("style.conf") -----------------------------------------------------

// The enumerations a style file names its values from, for
// ConfigDefinitionConstant ("BOLD" or "PANGO_WEIGHT_BOLD").
std::shared_ptr<const ConfigEnumeration> pango_weights();
std::shared_ptr<const ConfigEnumeration> pango_styles();
std::shared_ptr<const ConfigEnumeration> pango_underlines();
std::shared_ptr<const ConfigEnumeration> gtk_wrap_modes();
std::shared_ptr<const ConfigEnumeration> gtk_icon_sizes();

// Defines the keys of the "TextView" section (stored valid values stay).
void define_textview_style(ConfigDict& section);

// Applies the whole style dictionary: the "TextView" section to `view`
// and to the class-wide indent and icon size, every "Tag <style>" section
// to the class-wide style table. Wrong values, unknown styles and
// properties the toolkit refuses are logged and skipped.
void apply_text_style(SectionedConfigDict& style, Gtk::TextView& view);

// ---- Zoom ----------------------------------------------------------------------------

// One zoom step: one point, in Pango units.
inline constexpr int ZOOM_STEP = 1024;

// The style file's font, else the font the view's theme gives it.
Pango::FontDescription current_editor_font(SectionedConfigDict& style, Gtk::TextView& view);

// Makes the editor font one step larger (steps > 0) or smaller; the font
// is written to the style file and set on the view. Zooming out of a font
// of one point or less does nothing. Returns whether the font changed.
bool zoom_editor_font(SectionedConfigDict& style, Gtk::TextView& view, int steps);

// Gives the style file's font the theme's default size again; a font
// that then equals the theme's font is removed from the style file. Does
// nothing without a font in the style file.
void reset_editor_font_zoom(SectionedConfigDict& style, Gtk::TextView& view);

}  // namespace quenzo::gui
