// File links: link text to files and folders, and back.

#include <gtest/gtest.h>

#include <filesystem>

#include "notebook_fixtures.h"

namespace quenzo {
namespace {

using testing::NotebookFixture;

class FileLinks : public NotebookFixture {
protected:
    // Replaces the configuration that SetUp wrote. Call it before open(), which creates the
    // notebook from this file.
    void set_document_root(const std::string& folder) {
        dir.write("notebook.quenzo", "[Notebook]\nshared=False\ndocument_root=" + folder + "\n");
    }
    // Page A:B has the attachments folder A/B, the base for relative text. With std::nullopt the
    // base is the notebook folder itself.
    std::string resolved(const std::string& text, std::optional<Path> page = Path("A:B")) {
        return notebook->resolve_file(text, page)->path();
    }
    std::optional<std::string> relative(const FSObjectBase& file, std::optional<Path> page = Path("A:B")) {
        return notebook->relative_filepath(file, page);
    }
};

TEST_F(FileLinks, ResolveRelativeToTheAttachmentsFolder) {
    open();
    EXPECT_EQ(resolved("./pic.png"), at("A/B/pic.png"));
    EXPECT_EQ(resolved("pic.png"), at("A/B/pic.png"));
    EXPECT_EQ(resolved("../Q/doc.pdf"), at("A/Q/doc.pdf"));
    EXPECT_EQ(resolved("./pic.png", std::nullopt), at("pic.png"));
    EXPECT_TRUE(fs_isinstance<File>(*notebook->resolve_file("pic.png", Path("A:B"))));
}

TEST_F(FileLinks, ResolveAbsoluteForms) {
    open();
    EXPECT_EQ(resolved("/img/x.png"), "/img/x.png");
    // Backslashes become slashes, and the drive letter becomes the first part of a rooted path.
    EXPECT_EQ(resolved("D:\\data\\x.txt"), "/D:/data/x.txt");
    EXPECT_EQ(resolved("file:///tmp/x%20y.txt"), "/tmp/x y.txt");
    EXPECT_EQ(resolved("~/x.txt"), home_path().get_childpath("x.txt").path());
}

TEST_F(FileLinks, ResolveBelowTheDocumentRoot) {
    set_document_root(at("www"));
    open();
    // The same text gave /img/x.png in the test above; with a document root, the leading slash
    // counts from there.
    EXPECT_EQ(resolved("/img/x.png"), at("www/img/x.png"));
    // Climbing out of the document root is no absolute path: it is taken
    // as relative text instead, and logged.
    LogCapture log;
    notebook->resolve_file("/../../x.png", Path("A:B"));
    EXPECT_TRUE(log.contains("Could not resolve filename as absolute path"));
}

TEST_F(FileLinks, FoldersByTrailingSeparatorOrByWhatExists) {
    dir.write("A/B/existing/file.txt", "x");
    open();
    // A trailing slash makes a folder of something that does not exist. Without one, the disk
    // decides: "existing" is found there as a folder, and "sub", which is not there, is taken as a
    // file.
    EXPECT_TRUE(fs_isinstance<Folder>(*notebook->resolve_file("sub/", Path("A:B"))));
    EXPECT_TRUE(fs_isinstance<File>(*notebook->resolve_file("sub", Path("A:B"))));
    EXPECT_TRUE(fs_isinstance<Folder>(*notebook->resolve_file("existing", Path("A:B"))));
    EXPECT_THROW(notebook->resolve_file("", Path("A:B")), std::invalid_argument);
}

TEST_F(FileLinks, RelativeLinkTextFromAPage) {
    open();
    const auto& root = *notebook->folder();
    EXPECT_EQ(relative(*root.file("A/B/pic.png")), "./pic.png");
    EXPECT_EQ(relative(*root.folder("A/B/sub")), "./sub/");
    // The way up is counted from A/B: two steps to reach Q at the top, but one for a file directly
    // in A.
    EXPECT_EQ(relative(*root.file("Q/doc.pdf")), "../../Q/doc.pdf");
    EXPECT_EQ(relative(*root.file("A/doc.pdf")), "../doc.pdf");
    EXPECT_EQ(relative(*root.file("Q/doc.pdf"), std::nullopt), "./Q/doc.pdf");
    EXPECT_EQ(relative(LocalFile(home_path().get_childpath("docs/x.pdf"))), "~/docs/x.pdf");
    // With a home folder that contains /opt the file would get a "~/" link, and the expectation
    // below would not hold.
    if (!FilePath("/opt/elsewhere.pdf").ischild(home_path())) {
        EXPECT_EQ(relative(LocalFile(FilePath("/opt/elsewhere.pdf"))), std::nullopt);
    }
}

TEST_F(FileLinks, DocumentRootInsideTheNotebook) {
    set_document_root(at("www"));
    open();
    const auto& root = *notebook->folder();
    EXPECT_EQ(relative(*root.file("www/img/x.png")), "/img/x.png");
    EXPECT_EQ(relative(*root.file("www/img/x.png"), std::nullopt), "/img/x.png");
    // A page whose attachments live below the document root links there
    // relatively.
    EXPECT_EQ(relative(*root.file("www/img/x.png"), Path("www")), "./img/x.png");
    EXPECT_EQ(relative(*root.file("www/img/x.png"), Path("www:pages")), "../img/x.png");
}

TEST_F(FileLinks, DocumentRootOutsideTheNotebook) {
    testing::TempDir elsewhere;
    set_document_root(elsewhere.str());
    open();
    EXPECT_EQ(relative(LocalFile(FilePath(elsewhere.str()).get_childpath("site/x.png"))), "/site/x.png");
    // A document root elsewhere changes nothing for files inside the notebook.
    EXPECT_EQ(relative(*notebook->folder()->file("A/B/pic.png")), "./pic.png");
}

}  // namespace
}  // namespace quenzo
