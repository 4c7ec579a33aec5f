// The file that print-to-browser writes: a page through the "Print"
// template, or the task list's HTML, always into the same file.

#include <gtest/gtest.h>

#include <string>

#include "newfs/errors.h"
#include "newfs/local.h"
#include "notebook/notebook.h"
#include "plugins/notebook_fixture.h"
#include "plugins/printtobrowser/printtobrowser.h"
#include "templates/lookup.h"

namespace quenzo {
namespace {

// Checks the file that printing leaves on disk, without a window or browser. SetUp points the
// template lookup at the source tree's data folder and writes two pages, one linking to the other.
// The tests render pages or pass ready HTML, then read the result back through the returned file.
// The template folders are a global setting, so TearDown clears them for the tests that follow.
class PrintToBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_template_data_dirs([] {
            return TemplateDataDirs{std::make_shared<LocalFolder>((testing::source_dir() / "data").string())};
        });
        nb.write_page("Recipes", "====== Recipes ======\nSee [[Shopping]] and **bold** text.\n[ ] buy flour\n");
        nb.write_page("Shopping", "Milk\n");
    }
    void TearDown() override { set_template_data_dirs({}); }

    testing::PluginNotebook nb{{}};
};

TEST_F(PrintToBrowserTest, PageIsRenderedThroughThePrintTemplateIntoOneFile) {
    const NotebookPtr& notebook = nb.open();
    FilePtr file = print_to_file(notebook, notebook->get_page(Path("Recipes")));
    EXPECT_EQ(file->basename(), "print-to-browser.html");
    const std::string html = file->read();
    EXPECT_NE(html.find("<title>Recipes</title>"), std::string::npos) << html;
    EXPECT_NE(html.find("<b>bold</b>"), std::string::npos) << html;
    // Links lead to the notebook's own files.
    EXPECT_NE(html.find("href=\"file://" + nb.folder->path() + "/Shopping.txt\""), std::string::npos) << html;
    EXPECT_NE(html.find("unchecked-box"), std::string::npos);

    // The next print replaces it; the task list writes the same file.
    FilePtr again = print_to_file(notebook, notebook->get_page(Path("Shopping")));
    EXPECT_EQ(again->path(), file->path());
    // "Recipes" occurs in the first print only, so finding none of it shows that nothing of the
    // old file is left. Shopping itself does not mention that page.
    EXPECT_EQ(again->read().find("Recipes"), std::string::npos);
    EXPECT_EQ(print_html_to_file("<table>tasks</table>")->path(), file->path());
    EXPECT_EQ(file->read(), "<table>tasks</table>");
}

TEST_F(PrintToBrowserTest, MissingTemplateFailsAndLeavesTheFileAlone) {
    const NotebookPtr& notebook = nb.open();
    // Known content goes in first, so that a failed print which had already emptied or replaced
    // the file would show.
    print_html_to_file("before");
    testing::TempDir empty;
    // The lookup now sees only an empty folder, so no "Print" template can be found. Rendering has
    // to fail before the output file is touched.
    set_template_data_dirs([&empty] { return TemplateDataDirs{std::make_shared<LocalFolder>(empty.str())}; });
    EXPECT_THROW(print_to_file(notebook, notebook->get_page(Path("Recipes"))), FileNotFoundError);
    EXPECT_EQ(print_output_file()->read(), "before");
}

}  // namespace
}  // namespace quenzo
