// Request paths: decoding, normalisation and the check that served files
// stay inside their folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "support/tempdir.h"
#include "www/errors.h"
#include "www/request_path.h"

namespace quenzo::www {
namespace {

// Checks the two steps from a request to a file: its text is normalised or refused without a look
// at the disk, then a relative path is resolved below a root folder. The second step has three
// outcomes: a path, an empty result when there is no such file, and WebPathNotValidError when the
// way leads out of the root. It is tried on a real tree with symbolic links, through a function
// given the root on each call and through an object that keeps the folder open.
TEST(NormalizeRequestPath, Normalises) {
    struct Case {
        const char* given;
        const char* expected;
    };
    // One decoding happens here, not more: in "/Plan%25202024.html" the "%25" becomes "%", and the
    // "%20" this forms must stay as it is. Empty parts and "." are dropped, a closing slash is
    // kept, and backslashes count as slashes.
    const Case cases[] = {
        {"", "/"},
        {"/", "/"},
        {"//", "/"},
        {"/Projects.html", "/Projects.html"},
        {"/Projects/", "/Projects/"},
        {"/a/./b.html", "/a/b.html"},
        {"/a//b/", "/a/b/"},
        {"\\a\\b.html", "/a/b.html"},
        {"/favicon.ico", "/+resources/favicon.ico"},
        // The HTTP server decoded once; names of page files hold escapes
        // of their own, so a second decoding follows.
        {"/%2Bfile/x.png", "/+file/x.png"},
        {"/Plan%25202024.html", "/Plan%202024.html"},
        // Encoded three times: a name with a "%" of its own.
        {"/%252e/b.html", "/%2e/b.html"},
        {"/caf\xc3\xa9.html", "/caf\xc3\xa9.html"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_request_path(c.given), c.expected) << c.given;
}

TEST(NormalizeRequestPath, RefusesHiddenPartsAndBrokenText) {
    // The parts are judged after decoding and after backslashes became slashes:
    // "/+file/..%5c..%5cetc" turns into "/+file/../../etc". A ".." is refused outright, not
    // resolved against the part before it, and so are names with a leading dot. The byte ff can't
    // occur in UTF-8, unlike the c3 a9 accepted above.
    const char* cases[] = {
        "/..",
        "/../notebook.quenzo",
        "/a/../../etc/passwd",
        "/+file/.quenzo/index.db",
        "/%2e%2e/x",  // ".." after the second decoding ("%252e%252e" on the wire)
        "/%2E%2E/x.html",
        "/%2e.hidden/x",
        "/+file/..%5c..%5cetc",
        "\\..\\x",
        "/x%0a.html",
        "/x\n.html",
        "/x%00.html",
        "/\xff.html",
    };
    for (const char* c : cases) EXPECT_THROW(normalize_request_path(c), WebPathNotValidError) << c;
}

class FindFileInside : public ::testing::Test {
protected:
    // The first write also creates root, which must exist before links can be put into it.
    // "link_to_a" stays inside, "escape.txt" leads to a file outside, and "up" leads to the parent
    // of root, from where a path can leave or come back in.
    void SetUp() override {
        tmp.write("root/a/file.txt", "inside");
        tmp.write("outside.txt", "secret");
        std::filesystem::create_directory_symlink(tmp.path() / "root" / "a", tmp.path() / "root" / "link_to_a");
        std::filesystem::create_symlink(tmp.path() / "outside.txt", tmp.path() / "root" / "escape.txt");
        std::filesystem::create_directory_symlink(tmp.path(), tmp.path() / "root" / "up");
    }
    FilePath root() const { return FilePath((tmp.path() / "root").string()); }
    testing::TempDir tmp;
};

TEST_F(FindFileInside, FindsFilesAlsoThroughLinksThatStayInside) {
    auto found = find_file_inside(root(), "a/file.txt");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path(), (tmp.path() / "root/a/file.txt").string());
    EXPECT_TRUE(find_file_inside(root(), "link_to_a/file.txt"));
}

// A folder is no file, and the empty path names the root itself, so both give an empty result. A
// root that doesn't exist is likewise no error.
TEST_F(FindFileInside, MissingFilesAndFoldersAreNotFound) {
    EXPECT_FALSE(find_file_inside(root(), "a/missing.txt"));
    EXPECT_FALSE(find_file_inside(root(), "a"));
    EXPECT_FALSE(find_file_inside(root(), ""));
    EXPECT_FALSE(find_file_inside(FilePath((tmp.path() / "nothing").string()), "a/file.txt"));
}

// The target exists in both cases, so an empty result would be wrong here: it is the place that
// counts, whether the last part or a folder on the way is the link.
TEST_F(FindFileInside, LinksLeadingOutsideAreRefused) {
    EXPECT_THROW(find_file_inside(root(), "escape.txt"), WebPathNotValidError);
    EXPECT_THROW(find_file_inside(root(), "up/outside.txt"), WebPathNotValidError);
}

// The root has to be resolved as well before the two are compared: the real path of the file lies
// under "root" and doesn't begin with "root_link".
TEST_F(FindFileInside, RootGivenThroughALinkStillWorks) {
    std::filesystem::create_directory_symlink(tmp.path() / "root", tmp.path() / "root_link");
    EXPECT_TRUE(find_file_inside(FilePath((tmp.path() / "root_link").string()), "a/file.txt"));
    EXPECT_THROW(find_file_inside(FilePath((tmp.path() / "root_link").string()), "escape.txt"),
                 WebPathNotValidError);
}

// The server holds its folder open and checks a file in one call of the
// kernel: every path gives what following it part by part gives (links
// inside the folder, absolute ones too, followed; any way out refused),
// and a folder swapped for a link to the outside is refused at once.
TEST_F(FindFileInside, AFolderHeldOpenAnswersAsAFullResolution) {
    tmp.write("outside/file.txt", "secret");
    // Relative targets start at the folder holding the link: "../a" from root/a is root/a again,
    // and "../../outside.txt" is the file beside root.
    std::filesystem::create_directory_symlink("../a", tmp.path() / "root" / "a" / "relative_up_link");
    std::filesystem::create_symlink("../../outside.txt", tmp.path() / "root" / "a" / "relative_escape.txt");
    enum class Expect { Found, Missing, Refused };
    struct Case {
        const char* relpath;
        Expect expect;
        const char* found;
    };
    // The path found takes two forms: after an absolute link it is the real one, so
    // "link_to_a/file.txt" gives "root/a/file.txt", while a relative link stays in the path as
    // asked.
    const std::vector<Case> cases = {
        {"a/file.txt", Expect::Found, "root/a/file.txt"},
        {"link_to_a/file.txt", Expect::Found, "root/a/file.txt"},
        {"a/missing.txt", Expect::Missing, ""},
        {"a", Expect::Missing, ""},
        {"missing/file.txt", Expect::Missing, ""},
        {"escape.txt", Expect::Refused, ""},
        {"up/outside.txt", Expect::Refused, ""},
        {"a/relative_escape.txt", Expect::Refused, ""},
        {"a/relative_up_link/relative_escape.txt", Expect::Refused, ""},
        {"up/root/a/file.txt", Expect::Found, "root/a/file.txt"},
        {"a/relative_up_link/file.txt", Expect::Found, "root/a/relative_up_link/file.txt"},
    };
    ServedFolder folder(root());
    // A failed ASSERT_TRUE returns from this lambda alone, so the remaining cases still run.
    auto check = [&](const Case& c) {
        SCOPED_TRACE(c.relpath);
        switch (c.expect) {
            case Expect::Found: {
                auto found = folder.find(c.relpath);
                ASSERT_TRUE(found);
                EXPECT_EQ(found->path(), (tmp.path() / c.found).string());
                break;
            }
            case Expect::Missing:
                EXPECT_FALSE(folder.find(c.relpath));
                break;
            case Expect::Refused:
                EXPECT_THROW(folder.find(c.relpath), WebPathNotValidError);
                break;
        }
    };
    // The second round asks the same open folder again, so an earlier miss or refusal must not
    // alter later answers.
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases) check(c);

    // The same folder object has already found "a/file.txt" twice. The name now leads to a file
    // that exists outside, so an answer remembered from before would show up as a find.
    std::filesystem::rename(tmp.path() / "root" / "a", tmp.path() / "a_moved");
    std::filesystem::create_directory_symlink(tmp.path() / "outside", tmp.path() / "root" / "a");
    check({"a/file.txt", Expect::Refused, ""});
}

}  // namespace
}  // namespace quenzo::www
