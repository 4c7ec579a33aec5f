/*
 * Builds the plugin's entry for the table of plugins and turns free text into labels for bookmark
 * buttons. The descriptor is plain data; the bar uses the label function both for stored labels
 * and for clipboard text.
 */
#include "plugins/bookmarksbar/bookmarksbar.h"

#include <glib.h>

#include "base/error.h"
#include "base/i18n.h"

namespace quenzo {

PluginDescriptor bookmarksbar_plugin_descriptor() {
    PluginDescriptor d;
    d.key = BOOKMARKSBAR_PLUGIN_KEY;
    d.config_key = "BookmarksBarPlugin";
    d.info = PluginInfo{tr("BookmarksBar"),
                        tr("\t\tThis plugin provides bar for bookmarks.\n"
                           "\t\t\n"
                           "This is a core plugin shipping with quenzo.\n"),
                        "The Quenzo developers", "Plugins:BookmarksBar"};
    // BookmarkBar::apply_preferences repeats these defaults as its fallbacks, so change both
    // together.
    d.preferences = {
        {"max_bookmarks", "int", tr("Maximum number of bookmarks"), Value(15), ConfigCheck::range(5, 20)},
        {"save", "bool", tr("Save bookmarks"), Value(true)},
        {"add_bookmarks_to_beginning", "bool", tr("Add new bookmarks to the beginning of the bar"), Value(false)},
    };
    return d;
}

std::string bookmark_label_from_text(std::string_view text) {
    const char* end = nullptr;
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), &end))
        throw Error(tr("Text is not valid UTF-8"));
    std::string label;
    // White space is only remembered here and written before the next other character, so " a   b
    // " gives "a b".
    bool space = false;
    std::size_t count = 0;
    // Skipped white space counts towards the limit too: 25 leading spaces give an empty label.
    for (const char* p = text.data(); p < text.data() + text.size() && count < BOOKMARK_LABEL_LENGTH;
         p = g_utf8_next_char(p), ++count) {
        const gunichar c = g_utf8_get_char(p);
        if (g_unichar_isspace(c)) {
            space = true;
            continue;
        }
        if (space && !label.empty()) label += ' ';
        space = false;
        label.append(p, g_utf8_next_char(p) - p);
    }
    return label;
}

}  // namespace quenzo
