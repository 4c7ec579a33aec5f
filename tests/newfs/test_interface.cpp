// Behaviour that every implementation of the file-system interface shares,
// run against the local disk and the in-memory store alike.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "base/strings.h"
#include "newfs/local.h"
#include "newfs/mock.h"
#include "newfs/watcher.h"
#include "recorder.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

using ::testing::ElementsAre;
using testing::WatcherRecorder;

// Keeps the root one level inside a temporary directory of its own. The folder need not exist yet;
// the fixture's first touch makes it.
struct LocalStore {
    testing::TempDir tmp;
    FolderPtr root(WatcherPtr watcher) const {
        return std::make_shared<LocalFolder>(FilePath(tmp.str()).get_childpath("root"),
                                             std::move(watcher));
    }
};

// Every root made from one MockStore shares the same MockFS, so objects made separately see each
// other's writes. The path is only a name inside that store.
struct MockStore {
    std::shared_ptr<MockFS> store = std::make_shared<MockFS>();
    FolderPtr root(WatcherPtr watcher) const {
        return std::make_shared<MockFolder>(FilePath("/data/root"), std::move(watcher), store);
    }
};

// Members are initialized in the order they are declared, and root needs both the store and the
// recorder's watcher, so it must stay last.
template <class Store>
class FileSystemInterface : public ::testing::Test {
protected:
    Store store;
    WatcherRecorder recorder;
    FolderPtr root = store.root(recorder.watcher);

    void SetUp() override {
        // Something in the root keeps clean-ups from going above it.
        root->file("keep")->touch();
        // Making the root and the keep file was itself reported; clearing lets each test expect
        // only its own events.
        recorder.events.clear();
    }

    std::string rel(const FSObjectBase& object) const { return object.relpath(*root); }
    std::string at(std::string_view relpath) const { return root->get_childpath(relpath).path(); }
    // Events with paths made relative to the root.
    std::vector<std::string> events() const {
        std::vector<std::string> result;
        for (auto event : recorder.events) {
            // Works on the whole line, so both paths of a "moved" event are shortened. The slash
            // is part of the pattern, so an event about the root itself keeps its full path.
            result.push_back(replace_all(event, root->path() + "/", ""));
        }
        return result;
    }
};

using Stores = ::testing::Types<LocalStore, MockStore>;
TYPED_TEST_SUITE(FileSystemInterface, Stores);

// The fixture is a template here, so its members are reached through this-> or the compiler would
// not look them up in the base class.
TYPED_TEST(FileSystemInterface, WriteThenReadGivesTheTextBack) {
    auto file = this->root->file("a/b.txt");
    EXPECT_FALSE(file->exists());
    file->write("one\ntwo\n");
    EXPECT_TRUE(file->exists());
    EXPECT_EQ(file->read(), "one\ntwo\n");
    // Each read starts at the beginning of the file: five characters are taken here, and the
    // readline after it still gets the first line.
    EXPECT_EQ(file->read(5), "one\nt");
    EXPECT_EQ(file->readline(), "one\n");
    EXPECT_THAT(file->readlines(), ElementsAre("one\n", "two\n"));
    EXPECT_EQ(file->read_binary(), "one\ntwo\n");
    EXPECT_EQ(file->size(), 8);
    // writelines adds no line ends, so "y" ends the file as it was given.
    file->writelines({"x\n", "y"});
    EXPECT_EQ(file->read(), "x\ny");

    // The length is needed: a string made from the literal alone would stop at the zero byte and
    // be empty.
    file->write_binary(std::string("\x00\x01", 2));
    EXPECT_EQ(file->read_binary(), std::string("\x00\x01", 2));
}

// An object is bound to one kind, and exists() is true only if that kind is found at its path.
TYPED_TEST(FileSystemInterface, FileAndFolderOfOnePathAreDifferentKinds) {
    this->root->file("a/b.txt")->write("x");
    EXPECT_TRUE(this->root->folder("a")->exists());
    EXPECT_FALSE(this->root->file("a")->exists());
    EXPECT_FALSE(this->root->folder("a/b.txt")->exists());
    EXPECT_FALSE(this->root->file("a/b.txt/c")->exists());  // a file on the way
    // child() picks the kind by what is there, so it has nothing to return for a name that does
    // not exist and throws.
    EXPECT_TRUE(dynamic_cast<Folder*>(this->root->child("a").get()));
    EXPECT_TRUE(dynamic_cast<File*>(this->root->child("a/b.txt").get()));
    EXPECT_THROW(this->root->child("nothing"), FileNotFoundError);
}

TYPED_TEST(FileSystemInterface, MissingFilesAreReportedAsSuch) {
    auto file = this->root->file("missing.txt");
    EXPECT_THROW(file->read(), FileNotFoundError);
    EXPECT_THROW(file->read_binary(), FileNotFoundError);
    EXPECT_THROW(file->size(), FileNotFoundError);
    EXPECT_THROW(file->mtime(), FileNotFoundError);
    EXPECT_THROW(this->root->folder("missing")->list_names(), FileNotFoundError);
    // The checks above have shown that this throws; here the message and the path it carries are
    // compared.
    try {
        file->read();
    } catch (const FileNotFoundError& e) {
        EXPECT_EQ(e.msg(), "No such file or folder: " + file->path());
        EXPECT_EQ(e.file(), file->path());
    }
}

// Folders are reported from the outside in, each before what it holds. The second write finds
// everything there and gives a single "changed".
TYPED_TEST(FileSystemInterface, WriteIntoNewFolderReportsFoldersThenFile) {
    this->root->file("a/b/c.txt")->write("x");
    this->root->file("a/b/c.txt")->write("y");
    EXPECT_THAT(this->events(),
                ElementsAre("created a", "created a/b", "created a/b/c.txt", "changed a/b/c.txt"));
}

TYPED_TEST(FileSystemInterface, TouchMakesWhatIsMissing) {
    this->root->folder("x/y")->touch();
    this->root->file("x/y/z.txt")->touch();
    this->root->file("x/y/z.txt")->touch();  // there already: nothing happens
    EXPECT_EQ(this->root->file("x/y/z.txt")->read(), "");
    EXPECT_THAT(this->events(), ElementsAre("created x", "created x/y", "created x/y/z.txt"));
}

TYPED_TEST(FileSystemInterface, ListsNamesSortedWithoutHiddenOnes) {
    for (auto name : {"b.txt", "a.txt", ".hidden", "backup~", "~lock", "B.txt"})
        this->root->file(name)->write("x");
    this->root->folder("c")->touch();
    this->root->file("c/d.txt")->write("x");
    // The keep file goes so that the expected lists hold only this test's names.
    this->root->file("keep")->remove(false);
    // Order is by character code and not by alphabet: "B.txt" comes before "a.txt", and below
    // "~lock" comes last.
    EXPECT_THAT(this->root->list_names(), ElementsAre("B.txt", "a.txt", "b.txt", "c"));
    EXPECT_THAT(this->root->list_names(true),
                ElementsAre(".hidden", "B.txt", "a.txt", "b.txt", "backup~", "c", "~lock"));

    std::vector<std::string> files, folders, walked;
    for (auto& f : this->root->list_files()) files.push_back(this->rel(*f));
    for (auto& f : this->root->list_folders()) folders.push_back(this->rel(*f));
    for (auto& o : this->root->walk()) walked.push_back(this->rel(*o));
    EXPECT_THAT(files, ElementsAre("B.txt", "a.txt", "b.txt"));
    EXPECT_THAT(folders, ElementsAre("c"));
    // walk() skips hidden names too and gives a folder just before its content.
    EXPECT_THAT(walked, ElementsAre("B.txt", "a.txt", "b.txt", "c", "c/d.txt"));
    // Children carry the folder's watcher.
    EXPECT_EQ(this->root->list_files().front()->watcher(), this->recorder.watcher);
}

TYPED_TEST(FileSystemInterface, NewFileNumbersTheName) {
    this->root->file("a.txt")->write("x");
    this->root->file("a-001.txt")->write("x");
    // "a.txt" and "a-001.txt" are taken, so the count goes on to 002.
    EXPECT_EQ(this->rel(*this->root->new_file("a.txt")), "a-002.txt");
    EXPECT_EQ(this->rel(*this->root->new_file("b.txt")), "b.txt");

    this->root->file("sub/photo.tar.gz")->write("x");
    EXPECT_EQ(this->rel(*this->root->new_file("sub/photo.tar.gz")), "sub/photo-001.tar.gz");

    this->root->folder("notes")->touch();  // a folder blocks the name for a file
    EXPECT_EQ(this->rel(*this->root->new_file("notes")), "notes-001");
    // The name new_file gave a line earlier is still free, so new_file only picks a name and
    // creates nothing. Two calls without a write between them can give the same name.
    EXPECT_EQ(this->rel(*this->root->new_folder("notes")), "notes-001");

    // A name must be free and also pass the check. Neither c.txt nor c-001.txt exists, yet both
    // are passed over for c-002.txt.
    auto refuse_first_two = [](const FSObjectBase& candidate) {
        return !candidate.basename().ends_with("c.txt") &&
               !candidate.basename().ends_with("c-001.txt");
    };
    EXPECT_EQ(this->rel(*this->root->new_file("c.txt", refuse_first_two)), "c-002.txt");
    // A check that accepts nothing must end in an error and not in an endless count.
    EXPECT_THROW(this->root->new_file("d.txt", [](const FSObjectBase&) { return false; }),
                 std::runtime_error);
}

// Clean-up climbs from the removed file: a/b/c is empty and goes, then a/b, and it stops at a,
// which still holds keep.txt. Events follow the same order, innermost first.
TYPED_TEST(FileSystemInterface, RemovingTheLastFileRemovesEmptiedParents) {
    this->root->file("a/keep.txt")->write("x");
    this->root->file("a/b/c/last.txt")->write("x");
    this->recorder.events.clear();
    this->root->file("a/b/c/last.txt")->remove();
    EXPECT_FALSE(this->root->folder("a/b")->exists());
    EXPECT_TRUE(this->root->folder("a")->exists());
    EXPECT_THAT(this->events(),
                ElementsAre("removed a/b/c/last.txt", "removed a/b/c", "removed a/b"));

    // With false the parents are left alone, so a stays although it is now empty.
    this->root->file("a/keep.txt")->remove(false);
    EXPECT_TRUE(this->root->folder("a")->exists());
}

// remove() on a folder is not recursive; remove_children() is the call that empties one.
TYPED_TEST(FileSystemInterface, RemovingAFolderThatHoldsSomethingFails) {
    this->root->file("a/b.txt")->write("x");
    auto folder = this->root->folder("a");
    try {
        folder->remove();
        FAIL() << "removed a folder that is not empty";
    } catch (const FolderNotEmptyError& e) {
        EXPECT_EQ(e.msg(), "Folder not empty: " + folder->path());
    }
    EXPECT_TRUE(this->root->file("a/b.txt")->exists());
}

// Removing what is not there is no error, but the clean-up of parents still runs. x holds nothing
// and goes; the root stays because of its keep file.
TYPED_TEST(FileSystemInterface, RemovingAMissingFolderReportsNothing) {
    this->root->folder("x")->touch();
    this->recorder.events.clear();
    this->root->folder("x/missing")->remove();
    EXPECT_THAT(this->events(), ElementsAre("removed x"));  // only the emptied parent
}

// Hidden names and whole subfolders go as well, while the folder itself stays. Leaving out hidden
// names would leave behind a folder that looks empty and cannot be removed.
TYPED_TEST(FileSystemInterface, RemoveChildrenEmptiesTheFolder) {
    this->root->file("f/.hidden")->write("x");
    this->root->file("f/sub/deep.txt")->write("x");
    this->root->file("f/plain.txt")->write("x");
    auto folder = this->root->folder("f");
    folder->remove_children();
    EXPECT_TRUE(folder->exists());
    EXPECT_TRUE(folder->list_names(true).empty());
}

// An etag holds the modification time and the digest of the text it was taken from. A guarded
// write goes through if the file is still as the etag describes it, and returns a new etag for the
// next write.
TYPED_TEST(FileSystemInterface, EtagGuardsAgainstChangesOnDisk) {
    auto file = this->root->file("page.txt");
    Etag first = file->write_with_etag("old\n", std::nullopt);  // missing file: always written
    auto [text, etag] = file->read_with_etag();
    EXPECT_EQ(text, "old\n");
    EXPECT_EQ(etag.md5, first.md5);
    EXPECT_EQ(etag.md5, md5_for_unsave_usage("old\n"));
    EXPECT_TRUE(file->verify_etag(etag));

    // Touched by another program: the time changed, the text did not.
    file->set_mtime(etag.mtime - 100);
    EXPECT_TRUE(file->verify_etag(etag));
    Etag second = file->write_with_etag("new\n", etag);
    EXPECT_EQ(file->read(), "new\n");

    // Changed by another program: time and text differ.
    file->write("theirs\n");
    // Both writes may fall within one tick of the clock, so the time is moved to make sure that it
    // differs.
    file->set_mtime(second.mtime - 100);
    EXPECT_FALSE(file->verify_etag(second));
    EXPECT_THROW(file->write_with_etag("mine\n", second), FileChangedError);
    EXPECT_EQ(file->read(), "theirs\n");
    // Without an etag only a missing file may be written. For an existing one there is no proof
    // that the caller has seen its text.
    EXPECT_THROW(file->write_with_etag("mine\n", std::nullopt), FileChangedError);
    EXPECT_FALSE(file->verify_etag(std::nullopt));

    auto [lines, line_etag] = file->readlines_with_etag();
    EXPECT_THAT(lines, ElementsAre("theirs\n"));
    // The digest covers the lines joined as they stand in the file, so etags from the line and the
    // text methods can be used for each other.
    Etag third = file->writelines_with_etag({"a\n", "b\n"}, line_etag);
    EXPECT_EQ(third.md5, md5_for_unsave_usage("a\nb\n"));
    try {
        file->write_with_etag("x", std::nullopt);
    } catch (const FileChangedError& e) {
        EXPECT_EQ(e.msg(), "File changed on disk: " + file->path());
    }
}

// Another program's write that keeps the modification time: on a file
// system with coarse times within the same tick, or by setting the time
// back. However the etag was taken (just now, or long after the file's
// last change), the guarded write refuses and their text stays.
TYPED_TEST(FileSystemInterface, EtagSeesChangesThatKeepTheModificationTime) {
    struct Case {
        const char* name;
        const char* theirs;
        double taken_later;  // seconds added to when the etag was taken
    };
    const Case cases[] = {
        {"same size, time set back", "them-1\n", 0},
        {"other size, time set back", "their longer text\n", 0},
        {"same size, etag taken long after", "them-1\n", 60},
    };
    const double tick = 1'700'000'000.0;  // a time of whole seconds, as coarse file systems keep
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The distance from the start of the array is the index of the case, so each case gets a
        // fresh file, page-0.txt to page-2.txt.
        auto file = this->root->file(std::string("page-") + std::to_string(&c - cases) + ".txt");
        file->write("ours-1\n");
        file->set_mtime(tick);
        auto [text, etag] = file->read_with_etag();
        // Makes the etag look as if it had been read that much later, without waiting in the test.
        etag.taken += c.taken_later;
        ASSERT_EQ(etag.mtime, tick);
        EXPECT_TRUE(file->verify_etag(etag));

        file->write(c.theirs);
        file->set_mtime(tick);
        // Makes sure that the other program's write really left the time as it was; otherwise the
        // refusal below would prove nothing.
        ASSERT_EQ(file->mtime(), tick);
        EXPECT_FALSE(file->verify_etag(etag));
        EXPECT_THROW(file->write_with_etag("ours-2\n", etag), FileChangedError);
        EXPECT_EQ(file->read(), c.theirs);
    }

    // The etag of our own write lets the next own write through, also long
    // after, when the stamp alone decides.
    auto file = this->root->file("own.txt");
    // Each guarded write needs the etag returned by the one before it, as the file's digest and
    // time have moved on.
    Etag own = file->write_with_etag("one\n", std::nullopt);
    own = file->write_with_etag("two\n", own);
    own.taken += 60;
    EXPECT_TRUE(file->verify_etag(own));
    file->write_with_etag("three\n", own);
    EXPECT_EQ(file->read(), "three\n");
}

TYPED_TEST(FileSystemInterface, CopyKeepsContentAndTimeAndReportsTheTarget) {
    auto file = this->root->file("a/x.txt");
    file->write("content");
    // A fraction of one half is exact in a double, so a copy that dropped the fraction would be
    // noticed.
    file->set_mtime(1000000000.5);
    this->recorder.events.clear();
    // copyto returns a general object; the cast checks that the result is a File and gives access
    // to its text and time.
    auto copy = std::dynamic_pointer_cast<File>(file->copyto(*this->root->file("b/y.txt")));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->read(), "content");
    EXPECT_DOUBLE_EQ(copy->mtime(), 1000000000.5);
    EXPECT_TRUE(file->exists());
    // The copy may report other things as well, such as the new folder b, so the test asks only
    // for this line.
    EXPECT_THAT(this->events(), ::testing::Contains("created b/y.txt"));
    // The target exists by now, and a copy does not overwrite.
    EXPECT_THROW(file->copyto(*this->root->file("b/y.txt")), FileExistsError);

    auto into = file->copyto(*this->root->folder("c"));  // into the folder, same name
    EXPECT_EQ(this->rel(*into), "c/x.txt");
    EXPECT_THROW(this->root->file("nothing")->copyto(*this->root->file("z")), FileNotFoundError);
}

TYPED_TEST(FileSystemInterface, CopyOfAFolderTakesTheWholeTree) {
    this->root->file("src/a.txt")->write("a");
    this->root->file("src/sub/b.txt")->write("b");
    this->root->file("src/.hidden")->write("h");
    auto copy = this->root->folder("src")->copyto(*this->root->folder("dst"));
    EXPECT_EQ(this->root->file("dst/sub/b.txt")->read(), "b");
    // The copy takes hidden files too, though a plain walk would skip them.
    EXPECT_TRUE(this->root->file("dst/.hidden")->exists());
    EXPECT_TRUE(this->root->file("src/a.txt")->exists());
    // An existing target folder is refused, neither merged with nor copied into.
    EXPECT_THROW(this->root->folder("src")->copyto(*this->root->folder("dst")), FileExistsError);
    EXPECT_THROW(this->root->folder("src")->copyto(*this->root->file("file")),
                 std::invalid_argument);
}

TYPED_TEST(FileSystemInterface, MoveKeepsTimeAndCleansUp) {
    auto file = this->root->file("a/b/x.txt");
    file->write("content");
    file->set_mtime(1000000000.5);
    this->recorder.events.clear();
    auto moved = file->moveto(*this->root->file("c/y.txt"));
    EXPECT_FALSE(file->exists());
    // x.txt was the only file below a, so a/b goes and then a.
    EXPECT_FALSE(this->root->folder("a")->exists());  // emptied parents went
    auto target = std::dynamic_pointer_cast<File>(moved);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->read(), "content");
    EXPECT_DOUBLE_EQ(target->mtime(), 1000000000.5);
    // The move is reported as one event with both paths, next to whatever the folders involved
    // report.
    EXPECT_THAT(this->events(), ::testing::Contains("moved a/b/x.txt c/y.txt"));

    this->root->file("other.txt")->write("x");
    EXPECT_THROW(target->moveto(*this->root->file("other.txt")), FileExistsError);
    // Moving a file onto itself is a wrong argument, not a clash with an existing file.
    EXPECT_THROW(target->moveto(*target), std::invalid_argument);
    // The old object still names the old path, where nothing is left. After a move, work goes on
    // with the returned object.
    EXPECT_THROW(file->moveto(*this->root->file("z.txt")), FileNotFoundError);

    // A folder as the target means into it under the same name, as with copyto.
    auto into = target->moveto(*this->root->folder("d"));
    EXPECT_EQ(this->rel(*into), "d/y.txt");
}

TYPED_TEST(FileSystemInterface, MoveOfAFolderTakesItsContent) {
    this->root->file("src/sub/b.txt")->write("b");
    // The folder x does not exist before the move and is made on the way. The returned object has
    // the target's path.
    auto moved = this->root->folder("src")->moveto(*this->root->folder("x/dst"));
    EXPECT_FALSE(this->root->folder("src")->exists());
    EXPECT_EQ(this->root->file("x/dst/sub/b.txt")->read(), "b");
    EXPECT_EQ(this->rel(*moved), "x/dst");
}

TYPED_TEST(FileSystemInterface, ParentsCarryKindStoreAndWatcher) {
    auto file = this->root->file("a/b.txt");
    file->write("x");
    FolderPtr parent = file->parent();
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->path(), this->at("a"));
    // The parent takes over the watcher, so work done through it is recorded as well.
    EXPECT_EQ(parent->watcher(), this->recorder.watcher);
    // It also belongs to the same store: a parent in the mock that looked at the disk would not
    // find b.txt.
    EXPECT_THAT(parent->list_names(), ElementsAre("b.txt"));
    EXPECT_TRUE(parent->isequal(*this->root->folder("a")));
    EXPECT_FALSE(parent->isequal(*this->root->folder("b")));
}

TYPED_TEST(FileSystemInterface, EqualityLooksAtClassAndPath) {
    auto file = this->root->file("a");
    auto same = this->root->file("a");
    auto folder = this->root->folder("a");
    FilePath plain(file->path());
    // The left side sets the terms: swapping the operands of a comparison between a plain path and
    // an object changes the result.
    EXPECT_TRUE(*file == *same);
    EXPECT_FALSE(*file == *folder);
    EXPECT_TRUE(plain == *file);   // a plain path accepts any object of its path
    EXPECT_FALSE(*file == plain);  // but an object wants one of its own kind
}

// None of these files is ever written, so the type comes from the name alone and needs no content.
TYPED_TEST(FileSystemInterface, MimeTypesByName) {
    EXPECT_EQ(this->root->file("x.PNG")->mimetype(), "image/png");
    EXPECT_TRUE(this->root->file("x.PNG")->isimage());
    EXPECT_TRUE(this->root->file("notes.md")->istext());
    EXPECT_FALSE(this->root->file("notes.md")->isimage());
}

}  // namespace
}  // namespace quenzo
