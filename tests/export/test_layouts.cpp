/*
 * Checks where export layouts put the output of a page: its file, its attachments folder, the
 * shared resources folder and the root that relative links start from. Tables pair page names with
 * the paths expected from a layout, and expect_mappings runs a table against any layout through
 * the common ExportLayout interface. The paths are compared as text. An empty expected path stands
 * for a refusal, which has to arrive as an ExportLayoutError.
 */
#include <gtest/gtest.h>

#include "export/layouts.h"
#include "newfs/local.h"

namespace quenzo {
namespace {

FolderPtr folder(const std::string& path) { return std::make_shared<LocalFolder>(path); }
FilePtr file(const std::string& path) { return std::make_shared<LocalFile>(path); }

struct Mapping {
    std::string page;
    std::string page_file;    // "" when refused
    std::string attachments;  // "" when refused
};

// Page file and attachments folder are judged separately, because a layout may refuse one and
// still give the other, as the "Projects" row of the namespace test does.
void expect_mappings(const ExportLayout& layout, const std::vector<Mapping>& cases) {
    for (const auto& c : cases) {
        // Names the page in a failure message, since the expectations below are shared by all
        // rows.
        SCOPED_TRACE(c.page);
        Path page(c.page);
        if (c.page_file.empty())
            EXPECT_THROW(layout.page_file(page), ExportLayoutError);
        else
            EXPECT_EQ(layout.page_file(page)->path(), c.page_file);
        if (c.attachments.empty())
            EXPECT_THROW(layout.attachments_dir(page), ExportLayoutError);
        else
            EXPECT_EQ(layout.attachments_dir(page)->path(), c.attachments);
    }
}

TEST(ExportLayoutTest, MultiFileLayoutWithoutNamespace) {
    MultiFileLayout layout(folder("/out"), "html");
    // A colon becomes a folder step and a space an underscore, so "Projects:Plan 2024" gives
    // Projects/Plan_2024. The attachments folder is the page file's path without its extension.
    expect_mappings(layout, {
                                {"Projects:Plan 2024", "/out/Projects/Plan_2024.html", "/out/Projects/Plan_2024"},
                                {"Home", "/out/Home.html", "/out/Home"},
                                {"", "", ""},
                            });
    EXPECT_EQ(layout.resources_dir()->path(), "/out/_resources");
    EXPECT_EQ(layout.relative_root()->path(), "/out");
}

TEST(ExportLayoutTest, MultiFileLayoutWithNamespace) {
    MultiFileLayout layout(folder("/out"), "txt", Path("Projects"));
    // The namespace is cut from the front: "Projects:Plan:Week 1" becomes Plan/Week_1.txt.
    // "Projectsx" is refused because the match is on whole name parts and not on leading text.
    expect_mappings(layout, {
                                {"Projects:Plan", "/out/Plan.txt", "/out/Plan"},
                                {"Projects:Plan:Week 1", "/out/Plan/Week_1.txt", "/out/Plan/Week_1"},
                                // the namespace page has no file but its attachments go into the folder
                                {"Projects", "", "/out"},
                                {"Home", "", ""},
                                {"Projectsx", "", ""},
                            });
    // The table above has already required the throw for "Home"; this block is about the wording
    // of the message.
    try {
        layout.page_file(Path("Home"));
    } catch (const ExportLayoutError& error) {
        EXPECT_EQ(error.msg(), "Home not a child of Projects");
    }
    try {
        layout.page_file(Path());
    } catch (const ExportLayoutError& error) {
        EXPECT_EQ(error.msg(), "Can not export: ");
    }
}

TEST(ExportLayoutTest, FileLayout) {
    FileLayout layout(file("/x/Plan.html"), Path("Projects:Plan"), "html");
    // The top page takes the given file itself, and pages below it go into the "_files" folder
    // next to it.
    expect_mappings(layout, {
                                {"Projects:Plan", "/x/Plan.html", "/x/Plan_files"},
                                {"Projects:Plan:Week 1", "/x/Plan_files/Week_1.html", "/x/Plan_files/Week_1"},
                                {"Projects", "", ""},
                                {"Home", "", ""},
                            });
    EXPECT_EQ(layout.resources_dir()->path(), "/x/Plan_files/_resources");
    EXPECT_EQ(layout.relative_root()->path(), "/x");
}

TEST(ExportLayoutTest, SingleFileLayout) {
    SingleFileLayout all(file("/x/notes.html"));
    // Every page that is accepted shares one file, so only the attachments folders differ from
    // page to page.
    expect_mappings(all, {
                             {"Projects:Plan", "/x/notes.html", "/x/notes_files/Projects/Plan"},
                             {"Home", "/x/notes.html", "/x/notes_files/Home"},
                             {"", "", ""},
                         });
    EXPECT_EQ(all.resources_dir()->path(), "/x/notes_files/_resources");
    EXPECT_EQ(all.relative_root()->path(), "/x");

    SingleFileLayout top(file("/x/notes.html"), Path("Projects"));
    // With a top page its name is dropped from the folders: "Projects:Plan" moves from
    // notes_files/Projects/Plan to notes_files/Plan.
    expect_mappings(top, {
                             {"Projects", "/x/notes.html", "/x/notes_files"},
                             {"Projects:Plan", "/x/notes.html", "/x/notes_files/Plan"},
                             {"Home", "", ""},
                             {"", "", ""},
                         });
}

TEST(ExportLayoutTest, FilesFolderBesideTheOutputFile) {
    // Only the last extension is replaced, so "notes.old.html" keeps "notes.old". In ".hidden" the
    // whole name counts as extension, which leaves just "_files".
    for (auto [output, expected] : std::vector<std::pair<std::string, std::string>>{
             {"/x/Plan", "/x/Plan_files"},
             {"/x/notes.old.html", "/x/notes.old_files"},
             {"/x/.hidden", "/x/_files"},
         }) {
        SCOPED_TRACE(output);
        EXPECT_EQ(files_dir_for(LocalFile(output))->path(), expected);
    }
}

}  // namespace
}  // namespace quenzo
