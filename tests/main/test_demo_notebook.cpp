// The demo notebook is test data for the notebook, index and export
// modules: keep its page files in the native page-file form.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/strings.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

TEST(DemoNotebookTest, PageFilesHaveTheNativeHeader) {
    auto root = testing::demo_notebook_dir();
    ASSERT_TRUE(std::filesystem::is_regular_file(root / "notebook.quenzo"));
    int pages = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".txt") continue;
        ++pages;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        auto lines = split(text, "\n");
        ASSERT_GE(lines.size(), 5u);
        EXPECT_EQ(lines[0], "Content-Type: text/x-quenzo-wiki");
        EXPECT_EQ(lines[1], "Wiki-Format: quenzo 0.6");
        EXPECT_EQ(lines[2].rfind("Creation-Date: 20", 0), 0u);
        EXPECT_EQ(lines[3], "");
        EXPECT_EQ(text.back(), '\n');
        EXPECT_EQ(text.find('\r'), std::string::npos);
    }
    EXPECT_GE(pages, 6);
    EXPECT_TRUE(std::filesystem::is_regular_file(root / "Projects" / "Big_plan" / "diagram.png"));
}

}  // namespace
}  // namespace quenzo
