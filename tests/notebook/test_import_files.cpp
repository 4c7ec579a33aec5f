// Text files become pages.

#include <gtest/gtest.h>

#include "notebook/import_files.h"
#include "notebook_fixtures.h"

namespace quenzo {
namespace {

using testing::NotebookFixture;

class ImportFiles : public NotebookFixture {
protected:
    LocalFile outside(const std::string& name, const std::string& content) {
        return LocalFile(FilePath(source.write(name, content).string()));
    }
    // A folder of its own, so that the imported files start outside the notebook.
    testing::TempDir source;
};

TEST_F(ImportFiles, NativePageFileIsTakenOverByteForByte) {
    // wiki_page() ends its header with an empty line, so the date line already belongs to the
    // body. The "\r\n" differs from the other line ends and would show if the text were normalised
    // on the way.
    const std::string page = testing::wiki_page("Creation-Date: 2020-01-01\n\n**Bold** text\r\n");
    open();
    // record() connects to the opened notebook, so it has to come after open().
    record({"store-page", "stored-page"});
    PagePtr imported = import_file(outside("Plan.txt", page), *notebook, Path("Plan"));
    EXPECT_EQ(imported->name(), "Plan");
    EXPECT_EQ(read("Plan.txt"), page);
    EXPECT_EQ(signals, (std::vector<std::string>{"store-page", "stored-page"}));
    EXPECT_TRUE(indexed("Plan"));
}

TEST_F(ImportFiles, OtherTextIsReadWithTheFormat) {
    open();
    import_file(outside("notes.md", "# Title\n\nSome **bold** text\n"), *notebook, Path("Notes"), "markdown");
    EXPECT_EQ(body("Notes.txt"), "====== Title ======\n\nSome **bold** text\n");
    // Without a format argument the text is read as wiki text, so the markup stays as it is. The
    // source has no header; the page file gets one.
    import_file(outside("plain.txt", "Just //text//\n"), *notebook, Path("Plain"));
    EXPECT_EQ(body("Plain.txt"), "Just //text//\n");
    EXPECT_NE(read("Plain.txt").find("Content-Type: text/x-quenzo-wiki"), std::string::npos);
}

TEST_F(ImportFiles, TakenNameGetsACounter) {
    write_page("Plan", "Existing\n");
    open();
    PagePtr imported = import_file(outside("Plan.txt", "New plan\n"), *notebook, Path("Plan"));
    // The page name has a space before the counter, which the file name shows as an underscore:
    // "Plan 1" is stored in Plan_1.txt.
    EXPECT_EQ(imported->name(), "Plan 1");
    EXPECT_EQ(body("Plan.txt"), "Existing\n");
    EXPECT_EQ(body("Plan_1.txt"), "New plan\n");
}

TEST_F(ImportFiles, FileInsideTheNotebookIsMovedAside) {
    // This file lies exactly where page Draft is to be stored. It is renamed to Draft.txt~ first,
    // so the page gets its plain name and not "Draft 1", and the old text is kept.
    dir.write("Draft.txt", "Written by another program\n");
    open();
    const LocalFile draft(FilePath(at("Draft.txt")));
    import_file(draft, *notebook, Path("Draft"));
    EXPECT_EQ(read("Draft.txt~"), "Written by another program\n");
    EXPECT_EQ(body("Draft.txt"), "Written by another program\n");
    EXPECT_TRUE(indexed("Draft"));
}

TEST_F(ImportFiles, NamesFromFiles) {
    open();
    PagePtr page = import_file_from_user_input(outside("release.notes.txt", "text\n"), *notebook, std::nullopt);
    // Only the last extension is dropped, so the inner dot stays in the page name.
    EXPECT_EQ(page->name(), "release.notes");
    write_page("Projects", "Parent\n");
    // The parent page was written after open(), so the index has to be updated before "projects"
    // can be matched to the existing "Projects".
    notebook->index()->check_and_update();
    page = import_file_from_user_input(outside("a.txt", "text\n"), *notebook, std::string("projects:Sub"));
    EXPECT_EQ(page->name(), "Projects:Sub");
}

TEST_F(ImportFiles, RefusalsChangeNothing) {
    open();
    EXPECT_THROW(import_file(outside("photo.png", "\x89PNG"), *notebook, Path("Photo")), ImportError);
    EXPECT_FALSE(exists("Photo.txt"));
    // With no name given, the page name comes from the file name, and "..." yields no valid one.
    EXPECT_THROW(import_file_from_user_input(outside("...", "text\n"), *notebook, std::nullopt), InvalidPageNameError);
}

TEST_F(ImportFiles, SeveralFilesStopAtAFolder) {
    write_page("Parent", "Parent\n");
    open();
    source.write("folder/inside.txt", "x");
    // The folder stands in the middle on purpose: the file before it is imported and stays, the
    // folder raises the error, and the file after it is not reached.
    std::vector<FSObjectPtr> entries{std::make_shared<LocalFile>(outside("one.txt", "One\n")),
                                     std::make_shared<LocalFolder>(FilePath((source.path() / "folder").string())),
                                     std::make_shared<LocalFile>(outside("two.txt", "Two\n"))};
    EXPECT_THROW(import_files_from_user_input(entries, *notebook, std::string("Parent")), ImportError);
    EXPECT_EQ(body("Parent/one.txt"), "One\n");
    EXPECT_FALSE(exists("Parent/two.txt"));
}

}  // namespace
}  // namespace quenzo
