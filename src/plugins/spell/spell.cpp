/*
 * Describes the spell plugin to the plugin framework and settles which language to check in. The
 * descriptor's own dependency check passes false for all three libraries, so it fails by itself
 * and says that the GUI is needed. For the language, spell_language prefers the notebook property
 * and reads the environment only when that is empty; default_locale_language picks the variable
 * and locale_language strips it to a code.
 */
#include "plugins/spell/spell.h"

#include <glib.h>

#include "base/i18n.h"
#include "base/log.h"
#include "config/definitions.h"

namespace quenzo {

PluginDescriptor spell_plugin_descriptor() {
    PluginDescriptor d;
    d.key = SPELL_PLUGIN_KEY;
    d.config_key = "SpellPlugin";
    d.info = PluginInfo{tr("Spell Checker"),
                        tr("Adds spell checking support using gtkspellcheck, Gspell or gtkspell libraries.\n"
                           "\n"
                           "This is a core plugin shipping with quenzo.\n"),
                        "The Quenzo developers", "Plugins:Spell Checker"};
    d.notebook_properties = {
        {"language", "string", "Default Language", Value(""), ConfigCheck::definition<StringAllowEmpty>()}};
    // The libraries are those of the editor's toolkit: the editor replaces
    // this check with one that looks for them.
    d.check_dependencies = [] {
        DependencyCheck check = spell_dependency_check(false, false, false);
        check.needs_gui = true;
        return check;
    };
    return d;
}

DependencyCheck spell_dependency_check(bool widget_library, bool gspell, bool gtkspell) {
    // One library is enough to pass, while the entries still tell which: (false, true, false)
    // passes with Gspell alone.
    return DependencyCheck{widget_library || gspell || gtkspell,
                           {{SPELL_WIDGET_LIBRARY, widget_library, true},
                            {SPELL_GSPELL, gspell, true},
                            {SPELL_GTKSPELL, gtkspell, true}}};
}

std::optional<std::string> locale_language(const std::string& locale) {
    // Without a "." or "@" the whole name is kept. "C.UTF-8" is cut to "C" and so counts as no
    // language.
    const std::string code = locale.substr(0, locale.find_first_of(".@"));
    if (code.empty() || code == "C" || code == "POSIX") return std::nullopt;
    return code;
}

std::optional<std::string> default_locale_language() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG", "LANGUAGE"}) {
        const char* value = g_getenv(variable);
        // An empty variable counts as unset. The first with a value decides, even when it names no
        // language: LC_ALL=C with LANG=de_DE.UTF-8 gives nullopt.
        if (!value || !*value) continue;
        // LANGUAGE may list several, the first counts.
        const std::string locale(value);
        return locale_language(locale.substr(0, locale.find(':')));
    }
    return std::nullopt;
}

std::string spell_language(const std::string& property) {
    std::string language = property.empty() ? default_locale_language().value_or("") : property;
    static const Logger logger("quenzo.plugins.spell");
    logger.debug("Spellcheck language: %s", language);
    return language;
}

}  // namespace quenzo
