/*
 * Describes the attachment browser to the plugin system: its keys, the texts shown for it, and its
 * preferences with their defaults.
 */
#include "plugins/attachmentbrowser/attachmentbrowser.h"

#include "base/i18n.h"
#include "pluginframework/panes.h"

namespace quenzo {

PluginDescriptor attachmentbrowser_plugin_descriptor() {
    PluginDescriptor d;
    d.key = ATTACHMENTBROWSER_PLUGIN_KEY;
    d.config_key = "AttachmentBrowserPlugin";
    d.info = PluginInfo{tr("Attachment Browser"),
                        tr("This plugin shows the attachments folder of the current page as an\n"
                           "icon view at bottom pane.\n"
                           "\n"
                           "This is a core plugin shipping with quenzo.\n"),
                        "The Quenzo developers", "Plugins:Attachment Browser"};
    // The pane and its extension look these settings up by name, so a renamed key must be changed
    // there too. The two flags have the same defaults as the fallbacks in apply_preferences.
    d.preferences = {
        {"pane", "choice", tr("Position in the window"), Value(RIGHT_PANE), ConfigCheck::choices(PANE_POSITIONS())},
        {"use_thumbnails", "bool", tr("Use thumbnails"), Value(true)},
        {"thumbnail_svg", "bool", tr("Support thumbnails for SVG"), Value(false)},
    };
    return d;
}

}  // namespace quenzo
