// The two tables of built-in plugins: the command line's, which names
// every plugin, and the GUI's, which adds window and editor extensions to
// them. A plugin missing from one of them is simply not there at run time,
// without a word.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "pluginframework/plugin.h"
#include "plugins/builtin/builtin.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

TEST(BuiltinPluginTables, BothNameThePluginsOfThePluginFolders) {
    PluginRegistry registry;
    add_builtin_plugins(registry);
    const std::set<std::string> keys = registry.keys();
    // Every plugin the GUI table extends is in the command line's table
    // (PluginNotFoundError otherwise), and it enters none of its own.
    ASSERT_NO_THROW(add_builtin_gui_extensions(registry));
    EXPECT_EQ(registry.keys(), keys);

    // Each plugin lives in the folder named by its key ("-" written "_");
    // the other folders are the tables and a module that plugins share.
    std::set<std::string> folders;
    for (const auto& entry : std::filesystem::directory_iterator(testing::source_dir() / "src" / "plugins"))
        if (entry.is_directory()) folders.insert(entry.path().filename().string());
    for (std::string key : keys) {
        std::replace(key.begin(), key.end(), '-', '_');
        EXPECT_EQ(folders.erase(key), 1u) << key << " has no folder";
    }
    EXPECT_EQ(folders, (std::set<std::string>{"builtin", "builtin_gui", "imagegenerator"}))
        << "a plugin folder without a plugin in the tables";
}

}  // namespace
}  // namespace quenzo
