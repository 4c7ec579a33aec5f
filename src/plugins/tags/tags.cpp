/*
 * Builds a new descriptor on each call, passing its texts through tr at that moment, and takes its
 * preferences from page_tree_pane_preferences instead of listing its own.
 */
#include "plugins/tags/tags.h"

#include "base/i18n.h"
#include "plugins/pageindex/pageindex.h"

namespace quenzo {

PluginDescriptor tags_plugin_descriptor() {
    PluginDescriptor d;
    d.key = TAGS_PLUGIN_KEY;
    d.config_key = "TagsPlugin";
    d.info = PluginInfo{tr("Tags"),
                        tr("This plugin provides a page index filtered by means of selecting tags in a cloud.\n"),
                        "The Quenzo developers", "Plugins:Tags"};
    d.preferences = page_tree_pane_preferences();
    return d;
}

}  // namespace quenzo
