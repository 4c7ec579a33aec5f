/*
 * Checks that ConfigManager hands out shared config files and dicts, finds the user's file before
 * the system defaults, and keeps file and dict in step both ways. The fixture points the base
 * folders into a temporary tree; tests plant files there, act through the manager and compare the
 * text on disk afterwards. A change to a dict is written to the user's file at once, and a write
 * to the file object reloads the dict.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include "base/log.h"
#include "config/manager.h"
#include "newfs/errors.h"
#include "support/tempdir.h"
#include "test_basedirs.h"

namespace quenzo {
namespace {

// Base folders in a temporary tree: user configuration in home/config,
// system defaults in sys/config and sys/data.
class ConfigManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must run before a test asks for any config, as paths are resolved against these folders.
        testing::ScopedBaseDirs::set_below(dir.str());
    }
    std::string user_file(const std::string& name) const { return dir.str() + "/home/config/quenzo/" + name; }
    bool user_file_exists(const std::string& name) const {
        return g_file_test(user_file(name).c_str(), G_FILE_TEST_EXISTS);
    }

    testing::ScopedBaseDirs scoped_basedirs;
    testing::TempDir dir;
};

TEST_F(ConfigManagerTest, SharedObjectsWhileHeld) {
    auto first = ConfigManager().preferences();
    // Compares pointers: two separate ConfigManager objects must hand out the very same dict, not
    // just an equal one.
    EXPECT_EQ(first, ConfigManager().get_config_dict("preferences.conf"));
    EXPECT_EQ(first->config_file(), ConfigManager().get_config_file("preferences.conf"));

    LogCapture capture;
    auto style = ConfigManager().get_config_dict("style.conf");
    // The old prefix is dropped from the name, so both spellings lead to one dict.
    EXPECT_EQ(ConfigManager().get_config_dict("<profile>/style.conf"), style);
    EXPECT_TRUE(capture.contains("Use of \"<profile>/\" in config file is deprecated", LogLevel::Warning));

    // Once nobody holds it, a new object reads the file again.
    std::weak_ptr<ConfigManagerINIConfigFile> weak = first;
    first.reset();
    // Expires only if first was the last owner, which shows that the manager itself keeps no dict
    // alive.
    EXPECT_TRUE(weak.expired());
    // Written after the old dict is gone, so finding "yes" proves a fresh read.
    dir.write("home/config/quenzo/preferences.conf", "[General]\nnew=yes\n");
    EXPECT_EQ(ConfigManager().preferences()->operator[]("General").kept_input().get("new"), Value("yes"));
}

TEST_F(ConfigManagerTest, DefaultsAreReadAndFirstChangeWritesEverything) {
    dir.write("sys/config/quenzo/preferences.conf", "[General]\nfoo=bar\nplugins=[\"tags\"]\n[Other]\nx=1\n");
    auto prefs = ConfigManager().preferences();
    auto& general = (*prefs)["General"];
    general.define("plugins", std::make_shared<ConfigDefinitionByClass>(Value(ValueList{})));
    // The definition turns the default's text ["tags"] into a list with one element.
    EXPECT_EQ(general["plugins"], Value(ValueList{Value("tags")}));
    EXPECT_FALSE(user_file_exists("preferences.conf"));  // defining writes nothing
    (void)(*prefs)["New"];                                // neither does asking for a section
    EXPECT_FALSE(user_file_exists("preferences.conf"));

    // Creates the user's file with the whole dict, not just the changed key: foo and [Other] come
    // along from the defaults, and [New] because it was asked for above. plugins moves ahead of
    // foo since it has a definition.
    general.set("plugins", Value(ValueList{Value("tags"), Value("journal")}));
    EXPECT_EQ(dir.read("home/config/quenzo/preferences.conf"),
              "[General]\nplugins=[\"tags\",\"journal\"]\nfoo=bar\n\n[Other]\nx=1\n\n[New]\n\n");
    EXPECT_FALSE(prefs->modified());
    // The system default stays as it was.
    EXPECT_EQ(dir.read("sys/config/quenzo/preferences.conf"),
              "[General]\nfoo=bar\nplugins=[\"tags\"]\n[Other]\nx=1\n");
}

TEST_F(ConfigManagerTest, EveryAnnouncedChangeWritesOnceAndBatchesWriteOnce) {
    auto prefs = ConfigManager().get_config_dict("test.conf");
    int writes = 0;
    // The file object signals after each write, so this counts writes and not changes to the dict.
    prefs->config_file()->connect("changed", [&] { ++writes; });
    auto& section = (*prefs)["S"];
    section.define("n", std::make_shared<Integer>(1));

    section.set("n", Value(1));  // equal to the current value: still written
    EXPECT_EQ(writes, 1);
    section.set("n", Value(2));
    EXPECT_EQ(writes, 2);
    {
        // While "changed" is blocked, values reach the dict but not the file. Leaving the scope
        // does not make up for the missed signals, so changed() has to be called by hand; it
        // writes once, with the last value 4.
        auto block = prefs->block_signals({"changed"});
        section.set("n", Value(3));
        section.set("n", Value(4));
    }
    EXPECT_EQ(writes, 2);
    prefs->changed();
    EXPECT_EQ(writes, 3);
    EXPECT_EQ(dir.read("home/config/quenzo/test.conf"), "[S]\nn=4\n\n");
}

TEST_F(ConfigManagerTest, OtherWritersReloadTheSharedDictWithoutWriteBack) {
    auto prefs = ConfigManager().get_config_dict("test.conf");
    auto& section = (*prefs)["S"];
    section.define("n", std::make_shared<Integer>(1));
    int dict_changes = 0;
    prefs->connect("changed", [&] { ++dict_changes; });

    auto file = ConfigManager().get_config_file("test.conf");
    // This is the file object the dict itself uses, so the reload happens within the call.
    file->write("[S]\nn=7\n");
    EXPECT_EQ(section["n"], Value(7));
    EXPECT_EQ(dict_changes, 1);
    // The reload announced the change but did not write the file again.
    EXPECT_EQ(dir.read("home/config/quenzo/test.conf"), "[S]\nn=7\n");
}

TEST_F(ConfigManagerTest, ConfigFileReadsUserFileElseFirstDefault) {
    auto file = ConfigManager().get_config_file("customtools/tools.list");
    EXPECT_FALSE(file->exists());
    // A missing file reads as empty text by default; passing true asks for the exception instead.
    EXPECT_EQ(file->read(), "");
    EXPECT_TRUE(file->readlines(false).empty());
    EXPECT_THROW(file->read(true), FileNotFoundError);

    dir.write("sys/data/quenzo/customtools/tools.list", "from data\n");
    dir.write("sys/config/quenzo/customtools/tools.list", "from config\n");
    // The defaults were planted after the object was made, so they are looked up on use. One
    // default is enough for exists(), and the config folder comes before the data folder.
    EXPECT_TRUE(file->exists());
    EXPECT_EQ(file->read(), "from config\n");
    ASSERT_EQ(file->defaults().size(), 2u);
    EXPECT_EQ(file->defaults()[1]->path(), dir.str() + "/sys/data/quenzo/customtools/tools.list");

    // Copies the first default into the user's folder, so touching does not hide it behind an
    // empty file.
    file->touch();
    EXPECT_EQ(dir.read("home/config/quenzo/customtools/tools.list"), "from config\n");
    file->write("mine\n");
    EXPECT_EQ(file->read(), "mine\n");

    int changes = 0;
    file->connect("changed", [&] { ++changes; });
    // Deletes just the user's copy, with one signal; reading falls back to the default again.
    file->remove();
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(user_file_exists("customtools/tools.list"));
    EXPECT_EQ(file->read(), "from config\n");  // the defaults remain
    EXPECT_EQ(file->basename(), "tools.list");
    EXPECT_EQ(file->description(), "<ConfigFile: " + user_file("customtools/tools.list") + ">");
}

TEST_F(ConfigManagerTest, TouchWithoutDefaultMakesEmptyFile) {
    auto file = ConfigManager().get_config_file("empty.conf");
    file->touch();
    EXPECT_TRUE(user_file_exists("empty.conf"));
    EXPECT_EQ(dir.read("home/config/quenzo/empty.conf"), "");
}

}  // namespace
}  // namespace quenzo
