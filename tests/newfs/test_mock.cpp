// Behaviour particular to the in-memory store.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "newfs/mock.h"
#include "recorder.h"

namespace quenzo {
namespace {

using ::testing::ElementsAre;
using namespace std::string_literals;

// A MockFile or MockFolder made without a store gets a fresh one, so equal paths alone do not make
// two objects equal or let them see each other's content.
TEST(MockFiles, ObjectsWithoutAStoreEachHaveTheirOwn) {
    MockFile one(FilePath("/a"));
    MockFile two(FilePath("/a"));
    one.write("one");
    EXPECT_FALSE(two.exists());
    EXPECT_THROW(two.read(), FileNotFoundError);
    EXPECT_FALSE(one == two);  // same path, other store

    // Objects taken from a folder work on that folder's store, so the text written through file is
    // found again through child(), list_names() and parent().
    MockFolder folder(FilePath("/notes"));
    auto file = folder.file("page.txt");
    file->write("text");
    EXPECT_THAT(folder.list_names(), ElementsAre("page.txt"));
    EXPECT_EQ(std::dynamic_pointer_cast<File>(folder.child("page.txt"))->read(), "text");
    EXPECT_EQ(file->parent()->list_names(), folder.list_names());
}

TEST(MockFiles, TextIsStoredAsWritten) {
    MockFile file(FilePath("/x.txt"), nullptr, nullptr, EndOfLine::Dos);
    file.write("a\nb\n");
    EXPECT_EQ(file.read_binary(), "a\nb\n");  // no line-end conversion
    // The s suffix keeps the trailing NUL in the string; as a plain char pointer the text would
    // end before it. On reading, "\r\n" becomes "\n", while the lone "\r", the byte order mark in
    // mid-text and the NUL stay.
    file.write("a\r\nb\rc\xEF\xBB\xBF\0"s);
    EXPECT_EQ(file.read(), "a\nb\rc\xEF\xBB\xBF\0"s);
    EXPECT_THAT(file.readlines(), ElementsAre("a\n", "b\r", "c\xEF\xBB\xBF\0"s));
}

TEST(MockFiles, LinesEndAtEveryUnicodeLineBoundary) {
    MockFile file(FilePath("/x.txt"));
    // The literal is cut after each hex escape because an escape takes in every hex digit that
    // follows: "\x1cd" would be one character out of range, not \x1c and then d.
    file.write(
        "a\vb\fc\x1c"
        "d\xC2\x85"
        "e\xE2\x80\xA8"
        "f");
    EXPECT_THAT(file.readlines(),
                ElementsAre("a\v", "b\f", "c\x1c", "d\xC2\x85", "e\xE2\x80\xA8", "f"));
    EXPECT_EQ(file.readline(), "a\v");
    // An empty file has no lines at all: readline() gives an empty string, but readlines() gives
    // an empty list, not a list holding one empty string.
    file.write("");
    EXPECT_EQ(file.readline(), "");
    EXPECT_TRUE(file.readlines().empty());
}

TEST(MockFiles, QuickChangesShowDifferentTimes) {
    MockFile file(FilePath("/x.txt"));
    // Times are compared after rounding to hundredths, so writes in quick succession must lie far
    // enough apart to print differently: 10.001 and 10.004 would both give "10.00" and fail.
    auto two_decimals = [](double t) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.2f", t);
        return std::string(buffer);
    };
    std::vector<std::string> times;
    for (int i = 0; i < 5; ++i) {
        file.write(std::to_string(i));
        times.push_back(two_decimals(file.mtime()));
    }
    // Comparing the texts orders them like the numbers, since the times have equally many digits
    // before the point.
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_LT(times[i - 1], times[i]);
}

TEST(MockFiles, KindsOfNodesAreTold) {
    auto store = std::make_shared<MockFS>();
    MockFile(FilePath("/a/file"), nullptr, store).write("x");
    EXPECT_FALSE(MockFile(FilePath("/a"), nullptr, store).exists());
    EXPECT_FALSE(MockFolder(FilePath("/a/file"), nullptr, store).exists());
    EXPECT_FALSE(MockFile(FilePath("/a/file/below"), nullptr, store).exists());
    // A path that goes on below a file is an invalid argument, while a name missing from an
    // existing folder is merely not found.
    EXPECT_THROW(store->stat({"a", "file", "below"}), std::invalid_argument);
    EXPECT_THROW(store->stat({"a", "missing"}), FileNotFoundError);
    EXPECT_THROW(store->touch({"a", "file", "below"}), std::invalid_argument);
    EXPECT_THROW(MockFolder(FilePath("/a/file"), nullptr, store).touch(), std::invalid_argument);
    // The empty list of names stands for the root, which is the store itself.
    EXPECT_EQ(store->touch({}), store.get());
    EXPECT_EQ(store->stat({"a"})->size(), 1u);
}

TEST(MockFiles, CaseInsensitiveStoreRenamesInPlace) {
    auto store = std::make_shared<MockFS>();
    store->set_case_sensitive(false);
    testing::WatcherRecorder recorder;
    MockFolder root(FilePath("/r"), recorder.watcher, store);
    root.file("Notes.txt")->write("x");
    EXPECT_TRUE(root.file("notes.TXT")->exists());
    EXPECT_TRUE(root.file("notes.txt")->isequal(*root.file("NOTES.txt")));
    recorder.events.clear();

    // Both spellings lead to the same stored file, yet the move is allowed because they differ:
    // the listing takes the new spelling and one event is reported. With identical spelling, as in
    // the last line, the move is refused.
    root.file("Notes.txt")->moveto(*root.file("notes.txt"));
    EXPECT_THAT(root.list_names(), ElementsAre("notes.txt"));
    EXPECT_THAT(recorder.events, ElementsAre("moved /r/Notes.txt /r/notes.txt"));
    EXPECT_THROW(root.file("notes.txt")->moveto(*root.file("notes.txt")), std::invalid_argument);
}

TEST(MockFiles, ObjectsOfAnotherStoreAreNoTarget) {
    MockFile file(FilePath("/a.txt"));
    file.write("x");
    MockFile elsewhere(FilePath("/b.txt"));
    EXPECT_THROW(file.copyto(elsewhere), std::invalid_argument);
    EXPECT_THROW(file.moveto(elsewhere), std::invalid_argument);
    EXPECT_TRUE(file.exists());
}

// A file the system will not let us write.
class ReadOnlyFile : public MockFile {
public:
    using MockFile::MockFile;
    bool iswritable() const override { return false; }
};

TEST(WriteScope, AFileThatMayNotBeWrittenStaysAsItWas) {
    testing::WatcherRecorder recorder;
    auto store = std::make_shared<MockFS>();
    // The content is put there by a plain MockFile, since ReadOnlyFile would refuse, and without a
    // watcher, so that recorder stays empty unless a refused write reports something.
    MockFile(FilePath("/ro.txt"), nullptr, store).write("keep");
    ReadOnlyFile file(FilePath("/ro.txt"), recorder.watcher, store);
    try {
        file.write("lost");
        FAIL() << "wrote a file that may not be written";
    } catch (const FileNotWritableError& e) {
        EXPECT_EQ(e.msg(), "No permission to write file: /ro.txt");
    }
    EXPECT_THROW(file.write_binary("lost"), FileNotWritableError);
    EXPECT_EQ(file.read(), "keep");
    EXPECT_TRUE(recorder.events.empty());
}

}  // namespace
}  // namespace quenzo
