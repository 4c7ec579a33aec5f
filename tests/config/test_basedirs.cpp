/*
 * Turns XDG environment variables and a program path into base folders and checks the result,
 * together with the search order for data files built on it. A test first sets variables and the
 * program path, then calls set_basedirs, and only then asks basedirs, data_dirs, data_dir or
 * data_file for what came of them. The fixture starts each test with the variables unset and an
 * empty program path, and restores the earlier values afterwards, so the tests do not depend on
 * their order. Paths below a temporary folder keep the expected strings independent of the
 * machine.
 */
#include <gtest/gtest.h>

#include "base/log.h"
#include "base/process.h"
#include "config/basedirs.h"
#include "support/tempdir.h"
#include "test_basedirs.h"

namespace quenzo {
namespace {

class BaseDirsTest : public ::testing::Test {
protected:
    static void set(const char* name, const std::string& value) { testing::ScopedBaseDirs::set(name, value); }
    // Compares folders by their path text and in order, not by pointer; a null entry must not be
    // passed, since each one is dereferenced.
    static std::vector<std::string> paths(const std::vector<LocalFolderPtr>& folders) {
        std::vector<std::string> out;
        for (const auto& f : folders) out.push_back(f->path());
        return out;
    }

    // Declared before dir and so destroyed after it: the variables are restored and set_basedirs
    // runs again once the temporary folder object is gone.
    testing::ScopedBaseDirs scoped_basedirs;
    testing::TempDir dir;
};

TEST_F(BaseDirsTest, DefaultsWhenUnset) {
    set_basedirs();
    auto dirs = basedirs();
    std::string home = home_path().path();
    EXPECT_EQ(paths(dirs->XDG_DATA_DIRS), (std::vector<std::string>{"/usr/share", "/usr/local/share"}));
    EXPECT_EQ(paths(dirs->XDG_CONFIG_DIRS), (std::vector<std::string>{"/etc/xdg"}));
    EXPECT_EQ(dirs->XDG_DATA_HOME->path(), home + "/.local/share");
    EXPECT_EQ(dirs->XDG_CONFIG_HOME->path(), home + "/.config");
    EXPECT_EQ(dirs->XDG_CACHE_HOME->path(), home + "/.cache");
    EXPECT_EQ(dirs->XDG_TEMPLATES_DIR->path(), home + "/Templates");
}

TEST_F(BaseDirsTest, InvalidValuesAreWarnedAboutAndReplaced) {
    LogCapture capture;
    set("XDG_CONFIG_HOME", "relative/config");
    set("XDG_CACHE_HOME", "   ");
    set("XDG_DATA_DIRS", "relative/share::/opt/share");
    set("XDG_CONFIG_DIRS", "etc:also/relative");
    set_basedirs();
    auto dirs = basedirs();
    EXPECT_EQ(dirs->XDG_CONFIG_HOME->path(), home_path().path() + "/.config");
    EXPECT_EQ(dirs->XDG_CACHE_HOME->path(), home_path().path() + "/.cache");
    // One valid entry is enough to keep a list from its default: the relative entry and the empty
    // one between the colons drop out and /opt/share stays. XDG_CONFIG_DIRS has no valid entry, so
    // it becomes /etc/xdg.
    EXPECT_EQ(paths(dirs->XDG_DATA_DIRS), (std::vector<std::string>{"/opt/share"}));
    EXPECT_EQ(paths(dirs->XDG_CONFIG_DIRS), (std::vector<std::string>{"/etc/xdg"}));
    for (const char* bad : {"relative/config", "relative/share", "etc", "also/relative"})
        EXPECT_TRUE(capture.contains(std::string("Invalid folder in XDG environ: ") + bad, LogLevel::Warning))
            << bad;
    // Four relative paths give four warnings; the blank XDG_CACHE_HOME and the empty entry in
    // XDG_DATA_DIRS are passed over silently.
    EXPECT_EQ(capture.messages(LogLevel::Warning).size(), 4u);
}

TEST_F(BaseDirsTest, ValuesAreTrimmed) {
    set("XDG_DATA_HOME", "  " + dir.str() + "/data  ");
    set_basedirs();
    EXPECT_EQ(basedirs()->XDG_DATA_HOME->path(), dir.str() + "/data");
}

TEST_F(BaseDirsTest, DataDirsInSearchOrderWithProgramDataFolder) {
    dir.write("home/quenzo/templates/html/a.html", "");
    dir.write("prog/data/templates/html/b.html", "");
    // sys1 has a templates folder and sys2 has not, so sys2 shows up in data_dirs() but not in
    // data_dirs("templates").
    dir.write("sys1/quenzo/templates/c", "");
    dir.write("sys2/quenzo/other", "");
    dir.write("prog/data/quenzo.png", "");
    set("XDG_DATA_HOME", dir.str() + "/home");
    set("XDG_DATA_DIRS", dir.str() + "/sys1:" + dir.str() + "/sys2");
    // Nothing is written at this path itself; only its folder counts, so prog/quenzo leads to
    // prog/data.
    set_quenzo_executable(dir.str() + "/prog/quenzo");
    set_basedirs();

    // The user's folder comes first, then the program's, then the system folders as listed. The
    // XDG folders get quenzo appended, the program's data folder does not.
    EXPECT_EQ(paths(data_dirs()), (std::vector<std::string>{dir.str() + "/home/quenzo", dir.str() + "/prog/data",
                                                            dir.str() + "/sys1/quenzo", dir.str() + "/sys2/quenzo"}));
    EXPECT_EQ(paths(data_dirs("templates")),
              (std::vector<std::string>{dir.str() + "/home/quenzo/templates", dir.str() + "/prog/data/templates",
                                        dir.str() + "/sys1/quenzo/templates"}));
    // With true, folders that do not exist are listed as well: all four, though only home and prog
    // hold templates/html.
    EXPECT_EQ(data_dirs("templates/html", true).size(), 4u);
    EXPECT_EQ(data_dir("templates/html")->path(), dir.str() + "/home/quenzo/templates/html");
    // The search goes on past the first folder: home has templates/html but no b.html, so the file
    // comes from prog/data.
    EXPECT_EQ(data_file("templates/html/b.html")->path(), dir.str() + "/prog/data/templates/html/b.html");
    EXPECT_EQ(data_file("missing"), nullptr);
    EXPECT_EQ(data_dir("missing"), nullptr);
    EXPECT_THROW(data_dirs("quenzo/templates"), std::invalid_argument);
    EXPECT_EQ(data_files_check_message(), "");
}

TEST_F(BaseDirsTest, ProgramWithoutDataFolderIsSkipped) {
    set("XDG_DATA_HOME", dir.str() + "/home");
    set("XDG_DATA_DIRS", dir.str() + "/sys");
    set_quenzo_executable(dir.str() + "/bin/quenzo");
    set_basedirs();
    EXPECT_EQ(basedirs()->QUENZO_DATA_DIR, nullptr);
    // An empty list of names asks for the data folders themselves; two remain, from home and sys,
    // with none for the program.
    EXPECT_EQ(data_dirs(std::vector<std::string>{}, true).size(), 2u);
}

TEST_F(BaseDirsTest, MissingDataFilesAreReported) {
    set("XDG_DATA_HOME", dir.str() + "/home");
    set("XDG_DATA_DIRS", dir.str() + "/sys");
    set_quenzo_executable("");
    set_basedirs();
    EXPECT_EQ(data_files_check_message(), "ERROR: Could not find data files in path:\n['" + dir.str() +
                                              "/home/quenzo', '" + dir.str() +
                                              "/sys/quenzo']\n\nTry setting XDG_DATA_DIRS\n");
}

TEST_F(BaseDirsTest, RepositoryDataFolderHoldsTheIcon) {
    set("XDG_DATA_HOME", dir.str() + "/home");
    set("XDG_DATA_DIRS", dir.str() + "/sys");
    set_quenzo_executable((testing::source_dir() / "quenzo").string());
    set_basedirs();
    ASSERT_NE(data_file("quenzo.png"), nullptr);
    EXPECT_EQ(data_file("quenzo.png")->path(), (testing::source_dir() / "data" / "quenzo.png").string());
}

TEST_F(BaseDirsTest, LogLinesTellTheFolders) {
    set("XDG_DATA_HOME", dir.str() + "/home");
    set("XDG_DATA_DIRS", "/a:/b");
    set_quenzo_executable("");
    set_basedirs();
    // Made after set_basedirs, so that it holds only what log_basedirs writes.
    LogCapture capture;
    // The lines are logged below the Warning level, which is put back before the comparison so
    // that later tests are not affected.
    set_log_level(LogLevel::Debug);
    log_basedirs();
    set_log_level(LogLevel::Warning);
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{
                                      "Not running from a source dir",
                                      "Set XDG_DATA_HOME to: \"" + dir.str() + "/home\"",
                                      "Set XDG_DATA_DIRS to: (\"/a\", \"/b\")",
                                      "Set XDG_CONFIG_HOME to: \"" + home_path().path() + "/.config\"",
                                      "Set XDG_CONFIG_DIRS to: (\"/etc/xdg\")",
                                      "Set XDG_CACHE_HOME to: \"" + home_path().path() + "/.cache\"",
                                  }));
}

}  // namespace
}  // namespace quenzo
