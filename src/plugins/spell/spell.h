#pragma once
// The spell plugin (key "spell"): misspelt words marked in the editor, with
// corrections in the context menu. The checking itself belongs to a
// spell-checking library for the toolkit; the plugin picks one, binds it to
// each page view's text, switches it on and off (per notebook) and rebinds
// it when the page or the language changes. The language is a notebook
// property, else the language of the process's locale.
//
// The command line knows the plugin by this descriptor; the binding joins
// it from plugins/spell/gui, which also tells which library is present.

#include <optional>
#include <string>

#include "pluginframework/plugin.h"

namespace quenzo {

inline constexpr const char* SPELL_PLUGIN_KEY = "spell";

// The plugin's entry in the table of built-in plugins. Without the GUI no
// library is known: the dependency check reports none.
PluginDescriptor spell_plugin_descriptor();

// The spell-checking libraries the plugin knows, in order of preference, as
// the dependency check names them.
inline constexpr const char* SPELL_WIDGET_LIBRARY = "gtkspellcheck";
inline constexpr const char* SPELL_GSPELL = "Gspell";
inline constexpr const char* SPELL_GTKSPELL = "gtkspell";

// The dependency check for the libraries found.
DependencyCheck spell_dependency_check(bool widget_library, bool gspell, bool gtkspell);

// The language code of a locale name ("de_DE.UTF-8" and "de_DE@euro" give
// "de_DE"); nullopt for none, "C" and "POSIX".
std::optional<std::string> locale_language(const std::string& locale);
// The language of the process's default locale, as the environment gives
// it (LC_ALL, LC_CTYPE, LANG, LANGUAGE; the first that is set).
std::optional<std::string> default_locale_language();
// The checking language: the notebook property when set, else the
// language of the default locale ("" when there is none either).
std::string spell_language(const std::string& property);

}  // namespace quenzo
