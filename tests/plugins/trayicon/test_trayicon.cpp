// What the command line knows of the tray icon: the plugin's entry, its
// dependency check and "--plugin trayicon", which hands over to the GUI.

#include <gtest/gtest.h>

#include "main/commands/trayicon.h"
#include "main/gtk_command.h"
#include "main/main.h"
#include "plugins/builtin/builtin.h"
#include "plugins/trayicon/trayicon.h"

namespace quenzo {
namespace {

TEST(TrayIconPluginTest, EntryAndOptionalIndicatorDependency) {
    register_builtin_plugins();
    const PluginDescriptor& d = PluginRegistry::builtin().get(TRAYICON_PLUGIN_KEY);
    EXPECT_EQ(d.config_key, "TrayIconPlugin");
    EXPECT_EQ(d.info.help, "Plugins:Tray Icon");
    ASSERT_EQ(d.preferences.size(), 1u);
    EXPECT_EQ(d.preferences[0].key, "classic");
    EXPECT_EQ(d.preferences[0].default_value, Value(false));
    // Always usable; the indicator library only picks the variant.
    const DependencyCheck check = d.run_check_dependencies();
    EXPECT_TRUE(check.ok);
    ASSERT_EQ(check.dependencies.size(), 1u);
    EXPECT_EQ(check.dependencies[0].description, "Unity appindicator");
    EXPECT_TRUE(check.dependencies[0].optional);
    EXPECT_EQ(check.dependencies[0].found, appindicator_library_present());
}

TEST(TrayIconPluginTest, CommandRunsInTheGuiThroughTheInstalledRunner) {
    auto command = build_command({"--plugin", "trayicon"});
    ASSERT_TRUE(dynamic_cast<TrayIconPluginCommand*>(command.get()));
    EXPECT_TRUE(dynamic_cast<GtkCommand*>(command.get()));
    EXPECT_THROW(command->run(), Error);

    int runs = 0;
    set_trayicon_command_runner([&runs] { return ++runs == 1 ? 0 : 3; });
    EXPECT_EQ(command->run(), 0);
    EXPECT_EQ(command->run(), 3);
    set_trayicon_command_runner({});
}

}  // namespace
}  // namespace quenzo
