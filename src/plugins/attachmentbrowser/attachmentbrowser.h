#pragma once
// The attachment browser plugin (key "attachmentbrowser"): a side-pane tab
// showing the attachments folder of the page in the editor as icons, with
// thumbnails for images. The command line only needs its entry in the
// table of plugins (name, preferences); the pane is a page-view extension
// of the GUI (gui/).

#include "pluginframework/plugin.h"

namespace quenzo {

inline constexpr const char* ATTACHMENTBROWSER_PLUGIN_KEY = "attachmentbrowser";

PluginDescriptor attachmentbrowser_plugin_descriptor();

}  // namespace quenzo
