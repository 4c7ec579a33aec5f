// The bookmarks bar plugin without a window: its entry and the rule that
// turns any text into a bookmark label.

#include <gtest/gtest.h>

#include "base/error.h"
#include "plugins/bookmarksbar/bookmarksbar.h"
#include "plugins/builtin/builtin.h"

namespace quenzo {
namespace {

TEST(BookmarkLabel, FirstCharactersWithWhiteSpaceJoined) {
    struct Case {
        const char* text;
        const char* label;
    } cases[] = {
        {"Plan", "Plan"},
        {"  two\t\twords \n", "two words"},
        // Cut first, then joined: leading spaces count towards the 25.
        {"          0123456789012345678", "012345678901234"},
        {"abcdefghijklmnopqrstuvwxyz0123", "abcdefghijklmnopqrstuvwxy"},
        {"a                        b", "a"},
        // Characters, not bytes.
        {"ééééééééééééééééééééééééééééé", "ééééééééééééééééééééééééé"},
        {" \t\n ", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(bookmark_label_from_text(c.text), c.label) << '"' << c.text << '"';
    EXPECT_THROW(bookmark_label_from_text("bad \xff byte"), Error);
}

TEST(BookmarksBarPlugin, EntryWithPreferences) {
    register_builtin_plugins();
    const PluginDescriptor& d = PluginRegistry::builtin().get(BOOKMARKSBAR_PLUGIN_KEY);
    EXPECT_EQ(d.config_key, "BookmarksBarPlugin");
    EXPECT_EQ(d.info.name, "BookmarksBar");
    EXPECT_EQ(d.info.help, "Plugins:BookmarksBar");
    ASSERT_EQ(d.preferences.size(), 3u);
    EXPECT_EQ(d.preferences[0].key, "max_bookmarks");
    EXPECT_EQ(d.preferences[0].default_value, Value(15));
    EXPECT_EQ(d.preferences[1].key, "save");
    EXPECT_EQ(d.preferences[2].key, "add_bookmarks_to_beginning");
}

}  // namespace
}  // namespace quenzo
