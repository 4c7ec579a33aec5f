// Which menu paths the command palette offers for typed text.

#include <gtest/gtest.h>

#include "plugins/builtin/builtin.h"
#include "plugins/commandpalette/commandpalette.h"

namespace quenzo {
namespace {

TEST(CommandPaletteMatch, EveryTypedWordOccursInThePath) {
    const std::string path = std::string("Edit") + MENU_PATH_SEPARATOR + "Find Next";
    struct Case {
        const char* typed;
        bool matches;
    };
    const Case cases[] = {
        {"", true},  // the whole list before anything is typed
        {"find", true},
        {"next edit", true},  // words in any order
        {"  ed   nex ", true},
        {"\u00bb", true},  // the separator is part of the path
        {"find replace", false},
        {"view", false},
    };
    for (const Case& c : cases) EXPECT_EQ(command_palette_matches(c.typed, path), c.matches) << c.typed;
    // The toolkit hands over folded text; the path is lowered here.
    EXPECT_TRUE(command_palette_matches("\u00e9t\u00e9", "\u00c9T\u00c9"));
}

TEST(CommandPaletteDescriptor, Entry) {
    register_builtin_plugins();
    const PluginDescriptor& d = PluginRegistry::builtin().get(COMMANDPALETTE_PLUGIN_KEY);
    EXPECT_EQ(d.info.name, "Command Palette");
    EXPECT_EQ(d.info.help, "Plugins:Command Palette");
    EXPECT_TRUE(d.preferences.empty());
}

}  // namespace
}  // namespace quenzo
