/*
 * Pins down how text, URLs and lists of names become a normalized absolute path, and how such
 * paths relate to each other. Tables of inputs and results carry most of the cases, with a null
 * result standing for a refusal by std::invalid_argument. The later tests build on the parsing
 * checked first: they make paths from text, then derive children, parents, relative paths and URIs
 * and compare those as text or name by name. Nothing is read from or written to disk by the tests
 * themselves.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "base/strings.h"
#include "newfs/filepath.h"

namespace quenzo {
namespace {

// One input and the normalized path expected from it.
struct PathCase {
    const char* input;
    const char* path;  // nullptr: the input is refused
};

class FilePathParse : public ::testing::TestWithParam<PathCase> {};

// Checks the constructor and is_abs_filepath together, since the two must agree: the predicate is
// true for just those inputs of the table that the constructor accepts.
TEST_P(FilePathParse, BuildsPathOrRefuses) {
    const PathCase& c = GetParam();
    if (c.path) {
        EXPECT_EQ(FilePath(c.input).path(), c.path) << c.input;
        EXPECT_TRUE(is_abs_filepath(c.input));
    } else {
        EXPECT_THROW(FilePath{c.input}, std::invalid_argument) << c.input;
        EXPECT_FALSE(is_abs_filepath(c.input));
    }
}

// Dots are folded before the path is judged, so "/home/../x" is "/x", while "/home/../../x" climbs
// above the root and is refused. Backslashes separate names but cannot begin a local path. A file
// URL with no host or with localhost is local; with another host it becomes a share, the same one
// its smb URL gives.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilePathParse,
    ::testing::Values(
        PathCase{"/home//user/./notes/", "/home/user/notes"}, PathCase{"/home/../x", "/x"},
        PathCase{"/", "/"}, PathCase{"\\home\\user", nullptr},  // no root on this platform
        PathCase{"/home\\user", "/home/user"}, PathCase{"file:///home/caf%C3%A9/x", "/home/café/x"},
        PathCase{"file://localhost/home/caf%C3%A9/x", "/home/café/x"},
        PathCase{"file:/home/x", "/home/x"}, PathCase{"file:///", "/"},
        PathCase{"file://host/share/x", "\\\\host\\share\\x"},
        PathCase{"smb://host/share/x", "\\\\host\\share\\x"}, PathCase{"http://host/x", nullptr},
        PathCase{"D:/x", nullptr}, PathCase{"notes/x", nullptr}, PathCase{"./x", nullptr},
        PathCase{"", nullptr}, PathCase{"/..", nullptr}, PathCase{"/home/../../x", nullptr}));

TEST(FilePath, RefusalsNameTheirReason) {
    // Returns the text of the refusal, or "accepted" when nothing was thrown, so that a missing
    // refusal shows up as a plain mismatch of strings.
    auto message = [](const char* input) {
        try {
            FilePath p(input);
        } catch (const std::invalid_argument& e) {
            return std::string(e.what());
        }
        return std::string("accepted");
    };
    EXPECT_EQ(message("notes/x"), "Not an absolute path: notes/x");
    EXPECT_EQ(message("ftp://host/x"), "Not a file URL: ftp://host/x");
    // "/" is a valid path, but folding "/home/.." leaves no name at all, and that is refused
    // rather than turned into the root.
    EXPECT_EQ(message("/home/.."), "path reduces to empty string");
}

TEST(FilePath, SharesAreNotLocal) {
    FilePath share("smb://host/share/x");
    EXPECT_FALSE(share.islocal());
    // The first name keeps its leading backslashes, as the first name of a local path keeps its
    // slash. That is how the names alone still tell a share from a local path.
    EXPECT_EQ(share.pathnames(), (std::vector<std::string>{"\\\\host", "share", "x"}));
    // The URI uses the file scheme even though the share was given as an smb URL.
    EXPECT_EQ(share.uri(), "file://host/share/x");
    EXPECT_TRUE(FilePath("/x").islocal());
}

TEST(FilePath, HomeExpansion) {
    const std::string home = home_path().path();
    EXPECT_EQ(FilePath("~").path(), home);
    EXPECT_EQ(FilePath("~/x").path(), home + "/x");
    EXPECT_EQ(FilePath("~\\x\\y").path(), home + "/x/y");
    // An unknown user is taken to live beside us.
    auto parent = home_path().dirname();
    // With a home of /home/user this expects /home/no-such-user-q7/x. A home directly below the
    // root, such as /root, has no dirname, so the empty string stands in and the result is
    // /no-such-user-q7/x.
    EXPECT_EQ(FilePath("~no-such-user-q7/x").path(),
              (parent ? *parent : std::string()) + "/no-such-user-q7/x");
}

TEST(FilePath, UserPath) {
    const FilePath& home = home_path();
    // Only paths below the home are shortened; the home itself stays in full and does not become
    // "~".
    EXPECT_EQ(home.userpath(), home.path());
    EXPECT_EQ(home.get_childpath("notes.txt").userpath(), "~/notes.txt");
    EXPECT_EQ(FilePath("/").userpath(), "/");
    EXPECT_EQ(FilePath::new_from_quenzo_config("~/a/b").path(), home.path() + "/a/b");
    EXPECT_EQ(home.get_childpath("a").serialize_quenzo_config(), "~/a");
}

TEST(FilePath, NamesParentsAndUri) {
    FilePath p("/home/user/café x");
    // The slash of the root belongs to the first name, so "/home/user" has two names and not
    // three.
    EXPECT_EQ(p.pathnames(), (std::vector<std::string>{"/home", "user", "café x"}));
    EXPECT_EQ(p.basename(), "café x");
    EXPECT_EQ(p.dirname(), "/home/user");
    EXPECT_EQ(p.uri(), "file:///home/user/caf%C3%A9%20x");
    // Percent-encoding must be undone on the way back, or a path stored as a URI would no longer
    // match its file.
    EXPECT_EQ(FilePath(p.uri()).path(), p.path());

    // Parents come nearest first and stop at the top-level name. The root is not among them, which
    // is why "/home" has no parent and no dirname.
    auto parents = FilePath("/home/user/x").parents();
    ASSERT_EQ(parents.size(), 2u);
    EXPECT_EQ(parents[0].path(), "/home/user");
    EXPECT_EQ(parents[1].path(), "/home");
    EXPECT_FALSE(FilePath("/home").parent());
    // Each parent as the same path made from its text, however the child
    // was made (joined names, folded text, a share, a URI).
    for (const FilePath& child :
         {FilePath("/a b/c/d.txt"), FilePath("/a//b/./c/../d/"), FilePath("\\\\host\\share\\x\\y"),
          FilePath("file:///tmp/caf%C3%A9/x"), FilePath("/tmp").get_childpath("one/two/three.html"),
          FilePath("/").get_childpath("top/x")}) {
        SCOPED_TRACE(child.path());
        for (const FilePath& parent : child.parents()) {
            const FilePath made(parent.path());
            EXPECT_EQ(parent.path(), made.path());
            // Equal text is not enough: the same path could be split into names differently, and
            // the tests of ischild and relpath show that paths are compared by whole names.
            EXPECT_EQ(parent.pathnames(), made.pathnames());
            EXPECT_EQ(parent.islocal(), made.islocal());
        }
    }
    EXPECT_FALSE(FilePath("/home").dirname());
    EXPECT_EQ(FilePath("/home").basename(), "home");
    EXPECT_EQ(FilePath("/").uri(), "file:///");
    EXPECT_EQ(FilePath(std::vector<std::string>{"/a", "b"}).path(), "/a/b");
    // The root already ends in a slash, so joining must not add another and give "//a".
    EXPECT_EQ(FilePath(std::vector<std::string>{"/", "a"}).path(), "/a");
}

// One relative path resolved in both ways from the same base, so that the difference between the
// two methods shows in one row.
struct ResolveCase {
    const char* base;
    const char* relative;
    const char* child;     // get_childpath result, nullptr when refused
    const char* absolute;  // get_abspath result, nullptr when refused
};

TEST(FilePath, ChildAndAbsolutePaths) {
    // get_childpath must end strictly below the base, while get_abspath may go anywhere up to the
    // root. From /a, "b/../../c" folds to "../c": no child, but the absolute path /c. A leading
    // slash is dropped for a child and starts over at the root for an absolute path, so "/x" from
    // /a/b gives /a/b/x and /x. "b/.." leaves the base itself, which is no child, and "..." is an
    // ordinary name.
    const ResolveCase cases[] = {
        {"/a/b", "../c", nullptr, "/a/c"},
        {"/a/b", "../../c", nullptr, "/c"},
        {"/a/b", "../../../c", nullptr, nullptr},
        {"/a/b", "/x", "/a/b/x", "/x"},
        {"/a", "b/../c", "/a/c", "/a/c"},
        {"/a", "b/../../c", nullptr, "/c"},
        {"/a", "b/..", nullptr, "/a"},
        {"/a", ".", nullptr, "/a"},
        {"/a", "./b//c/", "/a/b/c", "/a/b/c"},
        {"/", "a", "/a", "/a"},
        {"/a", "b/c.txt", "/a/b/c.txt", "/a/b/c.txt"},
        {"/a", "b\\c", "/a/b/c", "/a/b/c"},
        {"/a", "b/./c", "/a/b/c", "/a/b/c"},
        {"/a", "b/...", "/a/b/...", "/a/b/..."},
    };
    for (const auto& c : cases) {
        FilePath base(c.base);
        if (c.child)
            EXPECT_EQ(base.get_childpath(c.relative).path(), c.child)
                << c.base << " " << c.relative;
        else
            EXPECT_THROW(base.get_childpath(c.relative), std::invalid_argument)
                << c.base << " " << c.relative;
        if (c.absolute)
            EXPECT_EQ(base.get_abspath(c.relative).path(), c.absolute)
                << c.base << " " << c.relative;
        else
            EXPECT_THROW(base.get_abspath(c.relative), std::invalid_argument)
                << c.base << " " << c.relative;
    }
    EXPECT_EQ(FilePath("/a").get_childpath(std::vector<std::string>{"b", "c"}).path(), "/a/b/c");
    // Plain names and the same names folded give one path, name for name.
    for (const char* relative : {"b", "b/c.txt", "b c/d~/.e"}) {
        const FilePath plain = FilePath("/a/x").get_childpath(relative);
        // The vector overload gets the names already split. Spaces, tildes and leading dots inside
        // a relative path must come through both ways untouched.
        const FilePath folded = FilePath("/a/x").get_childpath(split(relative, "/"));
        EXPECT_EQ(plain.pathnames(), folded.pathnames()) << relative;
        EXPECT_EQ(plain.path(), folded.path()) << relative;
    }
}

TEST(FilePath, ChildPathRefusalMessages) {
    FilePath base("/a");
    try {
        base.get_childpath("../c");
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Relative path not below parent: ../c");
    }
    try {
        base.get_childpath("b/..");
        FAIL();
    } catch (const std::invalid_argument& e) {
        // "b/.." never leaves the parent, so it is refused for reducing to nothing and not for
        // lying outside, with the message the constructor uses.
        EXPECT_STREQ(e.what(), "path reduces to empty string");
    }
}

// A path and the place it is seen from; allowupward says whether the result may begin with "..".
struct RelpathCase {
    const char* path;
    const char* start;
    bool allowupward;
    const char* result;  // nullptr when refused
};

TEST(FilePath, Relpath) {
    // Upward steps count the names of start beyond the common parent. From /a/x/y to /a/b/c the
    // common parent is /a, so two steps up and then "b/c" give "../../b/c". With no names left to
    // go down, the result keeps its final slash: "../../". Equal paths give an empty string. /a/x
    // and /b/x share only the root, which does not count as common here, so they are refused even
    // when upward steps are allowed.
    const RelpathCase cases[] = {
        {"/a/b/c", "/a", false, "b/c"},
        {"/a/b/c", "/a", true, "b/c"},
        {"/a/b/c", "/a/x/y", true, "../../b/c"},
        {"/a/b/c", "/a/x/y", false, nullptr},
        {"/a", "/a/b/c", true, "../../"},
        {"/a", "/a/b/c", false, nullptr},
        {"/a/b", "/a/b", false, ""},
        {"/a/b", "/a/b", true, ""},
        {"/a/x", "/b/x", true, nullptr},
    };
    for (const auto& c : cases) {
        FilePath path(c.path), start(c.start);
        if (c.result)
            EXPECT_EQ(path.relpath(start, c.allowupward), c.result)
                << c.path << " from " << c.start;
        else
            EXPECT_THROW(path.relpath(start, c.allowupward), std::invalid_argument)
                << c.path << " from " << c.start;
    }
    try {
        FilePath("/a/x").relpath(FilePath("/b/x"), true);
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "No common parent between /a/x and /b/x");
    }
    try {
        FilePath("/a/x").relpath(FilePath("/b"));
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Not a parent path: /b");
    }
}

// Either path may itself be the common parent, and a path has itself in common with itself. Being
// a child is stricter: a path is not its own child. /ab is no child of /a although its text starts
// the same, because whole names are compared.
TEST(FilePath, CommonParentAndIsChild) {
    EXPECT_EQ(FilePath("/a/b/c").commonparent(FilePath("/a/b/d/e"))->path(), "/a/b");
    EXPECT_EQ(FilePath("/a/b/c").commonparent(FilePath("/a"))->path(), "/a");
    EXPECT_EQ(FilePath("/a").commonparent(FilePath("/a/b"))->path(), "/a");
    EXPECT_EQ(FilePath("/a").commonparent(FilePath("/a"))->path(), "/a");
    EXPECT_FALSE(FilePath("/a/x").commonparent(FilePath("/b/x")));
    EXPECT_TRUE(FilePath("/a/b").ischild(FilePath("/a")));
    EXPECT_FALSE(FilePath("/a").ischild(FilePath("/a")));
    EXPECT_FALSE(FilePath("/ab").ischild(FilePath("/a")));
    // The root is a single name of its own.
    EXPECT_TRUE(FilePath("/a/b").ischild(FilePath("/")));
    // The names of /a/b begin with "/a", not with "/", so the root cannot match as an ordinary
    // leading name. It counts as a common parent only when it is one of the two paths.
    EXPECT_EQ(FilePath("/a/b").relpath(FilePath("/")), "a/b");
    EXPECT_EQ(FilePath("/a").commonparent(FilePath("/"))->path(), "/");
}

// Equality follows folding, so doubled and trailing slashes make no difference, but case does.
// Equal paths must hash alike, or a hashed container would hold the same path twice.
TEST(FilePath, EqualityAndHash) {
    EXPECT_EQ(FilePath("/a/b"), FilePath("/a//b/"));
    EXPECT_NE(FilePath("/a/b"), FilePath("/a/B"));
    EXPECT_EQ(std::hash<FilePath>()(FilePath("/a/b")), std::hash<FilePath>()(FilePath("/a/b/")));
}

}  // namespace
}  // namespace quenzo
