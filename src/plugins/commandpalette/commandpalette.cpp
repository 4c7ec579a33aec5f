/*
 * Describes the command palette plugin and decides, without any toolkit, which menu paths fit the
 * typed text.
 */
#include "plugins/commandpalette/commandpalette.h"

#include "base/i18n.h"
#include "base/strings.h"

namespace quenzo {

bool command_palette_matches(std::string_view typed, std::string_view path) {
    // Only the path is lowered here, so a capital letter left in the typed text would never match.
    const std::string lower = utf8_lower(path);
    // Parts may occur in any order and inside words: "find ed" matches "Edit  »  Find...". Blank
    // text has no parts and so matches every path.
    for (const std::string& part : split_whitespace(typed))
        if (lower.find(part) == std::string::npos) return false;
    return true;
}

PluginDescriptor commandpalette_plugin_descriptor() {
    PluginDescriptor d;
    d.key = COMMANDPALETTE_PLUGIN_KEY;
    d.config_key = "CommandPalettePlugin";
    d.info = PluginInfo{tr("Command Palette"),
                        tr("This plugin opens a search dialog to allow quickly executing menu entries. The search "
                           "dialog can be opened by pressing the keyboard shortcut Ctrl+Shift+P which can be "
                           "customized via Quenzo's key bindings preferences."),
                        "The Quenzo developers", "Plugins:Command Palette"};
    return d;
}

}  // namespace quenzo
