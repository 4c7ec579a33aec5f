#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/error.h"
#include "base/log.h"
#include "base/tmpdir.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

TEST(ProcessTmpdirTest, CreatedOncePrivateAndNamed) {
    const std::string& dir = process_tmpdir();
    EXPECT_EQ(&dir, &process_tmpdir());
    std::filesystem::path path(dir);
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_EQ(path.filename().string().rfind("quenzo-", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(LogFileTest, LinesGoToTheFile) {
    testing::TempDir tmp;
    auto path = (tmp.path() / "quenzo.log").string();
    tmp.write("quenzo.log", "old content\n");
    set_log_file(path);  // created empty
    Logger("quenzo.test").warning("written %s", "here");
    Logger("quenzo.test").info("below the level");
    EXPECT_EQ(tmp.read("quenzo.log"), "WARNING: written here\n");
    EXPECT_THROW(set_log_file((tmp.path() / "missing" / "x.log").string()), Error);
    set_log_file("");
    Logger("quenzo.test").warning("back on standard error");
    EXPECT_EQ(tmp.read("quenzo.log"), "WARNING: written here\n");
}

}  // namespace
}  // namespace quenzo
