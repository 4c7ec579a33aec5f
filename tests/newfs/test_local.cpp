// Behaviour particular to files and folders on the local disk: cleaning of
// text, line ends, atomic writes, permissions, links and the temporary
// folder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "newfs/local.h"
#include "newfs/mock.h"
#include "recorder.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class LocalFiles : public ::testing::Test {
protected:
    testing::TempDir tmp;
    testing::WatcherRecorder recorder;
    LocalFolder root{FilePath(tmp.str()), recorder.watcher};

    std::string at(const std::string& relpath) const { return tmp.str() + "/" + relpath; }
    unsigned mode_of(const std::string& relpath) const {
        struct stat st {};
        ::stat(at(relpath).c_str(), &st);
        return st.st_mode & 07777;
    }
    std::vector<std::string> names_on_disk() const {
        std::vector<std::string> names;
        for (auto& entry : fs::directory_iterator(tmp.path()))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(LocalFiles, DosLineEndsAreWrittenAndReadBackAsNewlines) {
    LocalFile file(FilePath(at("dos.txt")), EndOfLine::Dos);
    Etag etag = file.write_with_etag("one\ntwo\n", std::nullopt);
    EXPECT_EQ(tmp.read("dos.txt"), "one\r\ntwo\r\n");
    EXPECT_EQ(file.read(), "one\ntwo\n");
    EXPECT_TRUE(file.verify_etag(etag));
    file.set_mtime(etag.mtime - 10);  // forces the check of the text
    EXPECT_TRUE(file.verify_etag(etag));

    LocalFile unix_file(FilePath(at("unix.txt")));
    unix_file.write("a\r\nb\n");  // a "\r" already there is written as it is
    EXPECT_EQ(tmp.read("unix.txt"), "a\r\nb\n");
}

// A read ends where a file ends, on either side of the size one system
// call reads, with a read memo or without.
TEST_F(LocalFiles, FilesOfEverySizeAroundOneReadAreReadWhole) {
    for (std::size_t size : {0ul, 1ul, 4095ul, 4096ul, 65535ul, 65536ul, 65537ul, 2 * 65536ul + 3}) {
        SCOPED_TRACE(size);
        std::string text;
        for (std::size_t i = 0; i < size; ++i) text += static_cast<char>(i % 61 == 60 ? '\n' : 'a' + i % 26);
        tmp.write("sized.txt", text);
        LocalFile file(FilePath(at("sized.txt")));
        EXPECT_EQ(file.read(), text);
        EXPECT_EQ(file.read_binary(), text);
        const LocalReadMemo memo;
        EXPECT_EQ(file.read(), text);
    }
}

TEST_F(LocalFiles, AReadMemoReadsAFileOnceWhileItLives) {
    tmp.write("page.txt", "Title line\r\nbody\n");
    LocalFile file(FilePath(at("page.txt")));
    LocalFile missing(FilePath(at("missing.txt")));
    std::optional<struct stat> read_status;
    {
        const LocalReadMemo reads;
        EXPECT_EQ(file.readline(), "Title line\n");
        EXPECT_FALSE(missing.exists());
        // Changed and made on disk meanwhile: seen as they were first.
        tmp.write("page.txt", "Other text, longer than the first\n");
        tmp.write("missing.txt", "now here\n");
        EXPECT_TRUE(file.exists());
        EXPECT_FALSE(missing.exists());
        // What the memo found missing stays so, without a failed read: a
        // wiki's page that is only linked to is asked for several times.
        EXPECT_TRUE(missing.known_missing());
        EXPECT_FALSE(file.known_missing());
        EXPECT_THROW(missing.readline(), FileNotFoundError);
        EXPECT_FALSE(LocalFile(FilePath(at("never-looked-at.txt"))).known_missing());
        EXPECT_EQ(file.read(), "Title line\nbody\n");
        EXPECT_EQ(file.read_binary(), "Title line\r\nbody\n");
        EXPECT_EQ(file.readline(), "Title line\n");
        read_status = local_status(file.path());
        {
            const LocalReadMemo inner;  // leaves the work to the outer one
            EXPECT_EQ(file.read(), "Title line\nbody\n");
        }
        EXPECT_EQ(file.read(), "Title line\nbody\n");
    }
    ASSERT_TRUE(read_status);
    EXPECT_EQ(read_status->st_size, static_cast<off_t>(std::string("Title line\r\nbody\n").size()));
    EXPECT_EQ(file.read(), "Other text, longer than the first\n");
    EXPECT_FALSE(missing.known_missing());  // only while the memo lives
    EXPECT_EQ(missing.readline(), "now here\n");
    EXPECT_TRUE(missing.exists());
    EXPECT_EQ(local_status(file.path())->st_size, file.size());
}

// One look may answer both stat and lstat of a name, but only where the
// two agree: a symbolic link is followed by the one and not the other,
// whichever is asked first.
TEST_F(LocalFiles, AReadMemoTellsTheStatusOfALinkFromThatOfItsTarget) {
    tmp.write("plain.txt", "text\n");
    std::filesystem::create_directory(at("folder"));
    std::filesystem::create_directory_symlink(at("folder"), at("to-folder"));
    std::filesystem::create_symlink(at("nowhere"), at("dangling"));
    const auto kind = [](const std::optional<struct stat>& status) -> std::string {
        if (!status) return "none";
        if (S_ISLNK(status->st_mode)) return "link";
        return S_ISDIR(status->st_mode) ? "folder" : "file";
    };
    struct Case {
        std::string name, status, link_status;
    };
    const std::vector<Case> cases{
        {"plain.txt", "file", "file"},
        {"to-folder", "folder", "link"},
        {"dangling", "none", "link"},
        {"missing", "none", "none"},
    };
    for (const bool link_first : {false, true}) {
        const LocalReadMemo reads;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + (link_first ? ", lstat first" : ", stat first"));
            const std::string path = at(c.name);
            if (link_first) {
                EXPECT_EQ(kind(local_link_status(path)), c.link_status);
            }
            EXPECT_EQ(kind(local_status(path)), c.status);
            EXPECT_EQ(kind(local_link_status(path)), c.link_status);
        }
    }
}

TEST_F(LocalFiles, AReadMemoGivesTheFirstLineAsTheFileDoes) {
    struct Case {
        std::string text;
        long characters;
    };
    const std::vector<Case> cases{
        // What lies beyond the characters asked for is not looked at, a
        // byte that is no UTF-8 included.
        {std::string(9000, 'a') + "\xFF\n", 5},
        {"Title\r\nbody\n", -1},
        {"Title\rbody\n", -1},
        {"no line end", -1},
        {"short\nline", 3},
    };
    for (const Case& c : cases) {
        tmp.write("first.txt", c.text);
        LocalFile file(FilePath(at("first.txt")));
        const std::string from_file = file.readline(c.characters);
        const LocalReadMemo reads;
        EXPECT_EQ(file.readline(c.characters), from_file) << c.text.substr(0, 20);
    }
}

// First lines read on one thread answer another, but only for a file still
// as it was; otherwise the other thread reads. They are shared two ways: a
// page walk (an export) reads each page file whole and a worker then tells
// the same files from attachments; a worker reads the first lines of a
// folder's files ahead of an index walk that tells them apart.
TEST_F(LocalFiles, FirstLinesReadOnOneThreadServeAnotherOnlyForAnUnchangedFile) {
    const std::string header = "Content-Type: text/x-quenzo-wiki\n";
    struct Case {
        std::string name, text;
        std::optional<std::string> later;  // written after the sharing; "" removes
        bool shared;                       // held for the other thread
    };
    // Lines of up to 1,024 bytes (their end included) are shared.
    const std::vector<Case> cases{
        {"same.txt", header + "\nbody\n", std::nullopt, true},
        {"crlf.txt", "Title\r\nbody\n", std::nullopt, true},
        {"no-line-end.txt", "only", std::nullopt, true},
        {"empty.txt", "", std::nullopt, true},
        {"long-line.txt", std::string(3000, 'a') + "\nbody\n", std::nullopt, false},
        {"longest-crlf.txt", std::string(1022, 'b') + "\r\nbody\n", std::nullopt, true},
        {"past-longest-crlf.txt", std::string(1023, 'c') + "\r\nbody\n", std::nullopt, false},
        {"cr-then-text.txt", std::string(1022, 'd') + "\rnext\n", std::nullopt, true},
        {"became-notes.txt", header + "\nbody\n", std::string("plain notes, no header\n"), true},
        {"became-page.txt", "plain\n", header + "\nbody\n", true},
        {"removed.txt", header, std::string(), true},
    };
    const auto first_line = [&](const std::string& name) -> std::string {
        try {
            return LocalFile(FilePath(at(name))).readline();
        } catch (const FileNotFoundError&) {
            return "<not found>";
        }
    };
    const std::size_t n_shared = std::ranges::count_if(cases, &Case::shared);
    for (const bool ahead_of_walk : {false, true}) {
        SCOPED_TRACE(ahead_of_walk ? "read ahead of a walk" : "read by a walk");
        for (const Case& c : cases) tmp.write(c.name, c.text);
        const auto lines = std::make_shared<LocalFirstLines>();
        if (ahead_of_walk) {
            // A pipe and a hidden file with a page's name: neither is
            // read (a pipe would hold the worker until someone writes).
            ASSERT_EQ(::mkfifo(at("Pipe.txt").c_str(), 0600), 0);
            tmp.write(".hidden.txt", "x\n");
            tmp.write("unwanted.md", "x\n");
            std::thread([&] {
                const LocalFirstLines::Use sharing(lines);
                share_first_lines(tmp.str(), [](std::string_view name) { return name.ends_with(".txt"); });
            }).join();
            // Without a Use nothing is read.
            share_first_lines(tmp.str(), [](std::string_view) { return true; });
        } else {
            const LocalFirstLines::Use sharing(lines);
            const LocalReadMemo walk;
            for (const Case& c : cases) LocalFile(FilePath(at(c.name))).read();
        }
        EXPECT_EQ(lines->size(), n_shared);
        for (const Case& c : cases) {
            if (!c.later) continue;
            if (c.later->empty())
                std::filesystem::remove(at(c.name));
            else
                tmp.write(c.name, *c.later);
        }
        std::vector<std::string> taken;
        std::thread([&] {
            const LocalFirstLines::Use sharing(lines);
            for (const Case& c : cases) {
                const LocalReadMemo look;
                taken.push_back(first_line(c.name));
            }
        }).join();
        for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(taken[i], first_line(cases[i].name)) << cases[i].name;
        EXPECT_EQ(taken[0], header);
        // Each line answers once. Those of the two rewritten files were
        // dropped unused, and held again as read by the other thread; that
        // of the removed file stays until it is the oldest.
        EXPECT_EQ(lines->size(), 3u);
        for (const char* extra : {"Pipe.txt", ".hidden.txt", "unwanted.md"}) std::filesystem::remove(at(extra));
    }
}

TEST_F(LocalFiles, ReadingDropsByteOrderMarksAndNulAndUnifiesLineEnds) {
    tmp.write("dirty.txt",
              "\xEF\xBB\xBF\xEF\xBB\xBFone\0\r\ntwo\rthree\n\xEF\xBB\xBF"
              "four"s);
    LocalFile file(FilePath(at("dirty.txt")));
    EXPECT_EQ(file.read(),
              "one\ntwo\nthree\n\xEF\xBB\xBF"
              "four");
    EXPECT_EQ(file.read(3), "one");
    EXPECT_EQ(file.readline(), "one\n");
    EXPECT_EQ(file.readline(2), "on");
    EXPECT_THAT(file.readlines(), ElementsAre("one\n", "two\n", "three\n", "four"));
}

TEST_F(LocalFiles, BytesThatAreNotUtf8FailWithTheDecodersComplaint) {
    tmp.write("latin1.txt", "ab\xFF\n");
    LocalFile file(FilePath(at("latin1.txt")));
    try {
        file.read();
        FAIL() << "read invalid text";
    } catch (const FileUnicodeError& e) {
        EXPECT_EQ(e.msg(), "Could not read: " + file.path());
        EXPECT_THAT(e.description(), HasSubstr("invalid characters"));
        EXPECT_THAT(e.description(), ::testing::EndsWith("invalid UTF-8 byte 0xff in position 2"));
    }
    EXPECT_THROW(file.readlines(), FileUnicodeError);
    EXPECT_EQ(file.read_binary(), "ab\xFF\n");
}

TEST_F(LocalFiles, AFolderIsNoFileToRead) {
    fs::create_directory(at("folder"));
    LocalFile file(FilePath(at("folder")));
    EXPECT_FALSE(file.exists());
    EXPECT_THROW(file.read(), FileNotFoundError);
    EXPECT_THROW(file.read_binary(), FileNotFoundError);
}

TEST_F(LocalFiles, AWriterThatFailsMidwayLeavesTheOldText) {
    tmp.write("page.txt", "old text");
    LocalFile file(FilePath(at("page.txt")));
    try {
        AtomicWriteContext context(file);
        context.write("new te");
        throw std::runtime_error("disk full");  // no commit
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(file.read(), "old text");
    EXPECT_THAT(names_on_disk(), ElementsAre("page.txt"));  // no side file behind
}

TEST_F(LocalFiles, AWriteThatRunsOutOfRoomNamesTheFileNotItsSideFile) {
    // A file size limit fails the write the way a full disk does, without
    // filling one.
    tmp.write("page.txt", "old text");
    LocalFile file(FilePath(at("page.txt")));
    struct rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* saved_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    try {
        file.write(std::string(10000, 'x'));
    } catch (const std::exception& e) {
        message = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, saved_handler);
    EXPECT_THAT(message, ::testing::HasSubstr(file.path()));
    EXPECT_THAT(message, ::testing::Not(::testing::HasSubstr(".quenzo-new~")));
    EXPECT_EQ(file.read(), "old text");
    EXPECT_THAT(names_on_disk(), ElementsAre("page.txt"));
}

TEST_F(LocalFiles, ASideFileLeftByACrashIsReplacedNotFollowed) {
    tmp.write("page.txt", "old text");
    tmp.write("victim.txt", "precious");
    // A crash between write and rename leaves the side file; the target
    // keeps its old text and listings hide the left-over.
    tmp.write("page.txt.quenzo-new~", "half writ");
    LocalFile file(FilePath(at("page.txt")));
    EXPECT_EQ(file.read(), "old text");
    EXPECT_THAT(root.list_names(), ElementsAre("page.txt", "victim.txt"));

    file.write("new text");
    EXPECT_EQ(file.read(), "new text");
    EXPECT_THAT(names_on_disk(), ElementsAre("page.txt", "victim.txt"));

    // A link in the side file's place must not redirect the write.
    fs::create_symlink(at("victim.txt"), at("page.txt.quenzo-new~"));
    file.write("newer text");
    EXPECT_EQ(file.read(), "newer text");
    EXPECT_EQ(tmp.read("victim.txt"), "precious");
    EXPECT_THAT(names_on_disk(), ElementsAre("page.txt", "victim.txt"));
}

TEST_F(LocalFiles, AReadOnlyFileIsNotWritten) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root: the system lets root write read-only files";
    tmp.write("ro.txt", "keep");
    fs::permissions(at("ro.txt"), fs::perms::owner_read);
    LocalFile file(FilePath(at("ro.txt")), DEFAULT_EOL, recorder.watcher);
    EXPECT_FALSE(file.iswritable());
    try {
        file.write("lost");
        FAIL() << "wrote a read-only file";
    } catch (const FileNotWritableError& e) {
        EXPECT_EQ(e.msg(), "No permission to write file: " + file.path());
    }
    EXPECT_EQ(tmp.read("ro.txt"), "keep");
    EXPECT_TRUE(recorder.events.empty());
}

TEST_F(LocalFiles, AWriteIntoAReadOnlyFolderNamesTheFileAndTheCause) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root: the system lets root write into read-only folders";
    fs::create_directory(at("ro"));
    fs::permissions(at("ro"), fs::perms::owner_read | fs::perms::owner_exec);
    LocalFile file(FilePath(at("ro/Home.html")), DEFAULT_EOL, recorder.watcher);
    try {
        file.write("text");
        ADD_FAILURE() << "wrote into a read-only folder";
    } catch (const std::exception& e) {
        // Not the side file the write goes through.
        EXPECT_EQ(std::string(e.what()), "Could not write " + file.path() + ": Permission denied");
    }
    fs::permissions(at("ro"), fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(at("ro")));
}

TEST_F(LocalFiles, AWriteKeepsThePermissionsOfTheFileItReplaces) {
    for (unsigned mode : {0600u, 0640u, 0755u}) {
        tmp.write("private.txt", "x");
        fs::permissions(at("private.txt"), static_cast<fs::perms>(mode));
        LocalFile(FilePath(at("private.txt"))).write("y");
        EXPECT_EQ(mode_of("private.txt"), mode) << std::oct << mode;
    }
    mode_t mask = ::umask(0);
    ::umask(mask);
    LocalFile(FilePath(at("new.txt"))).write("y");
    EXPECT_EQ(mode_of("new.txt"), 0666u & ~mask);
}

TEST_F(LocalFiles, NamesUpToTheLimitAreWrittenLongerOnesGiveTheLengthErrors) {
    // Names within 12 bytes of the limit of 255 leave no room for the side
    // file's suffix; they are written all the same (through a side file of
    // a shorter name), in ASCII and with characters of two bytes.
    const std::string e_acute = "\xC3\xA9";
    std::string two_bytes;
    while (two_bytes.size() < 250) two_bytes += e_acute;
    for (const std::string& name :
         {std::string(239, 'n') + ".txt", std::string(240, 'n') + ".txt", std::string(251, 'n') + ".txt",
          two_bytes + ".txt", std::string(251, 'n') + "x.txt"}) {
        SCOPED_TRACE(name.size());
        LocalFile file(FilePath(at(name)));
        if (name.size() > 255) {
            try {
                file.write("x");
                FAIL() << "wrote a file with a name too long";
            } catch (const FileNameLenghtError& e) {
                EXPECT_EQ(e.msg(), "File name too long: " + name + ".quenzo-new~");
                EXPECT_THAT(e.description(), HasSubstr("less\nthan 255 characters"));
            }
            EXPECT_FALSE(file.exists());
            continue;
        }
        Etag etag = file.write_with_etag("text\n", std::nullopt);
        EXPECT_EQ(file.read(), "text\n");
        file.write_with_etag("text again\n", etag);
        EXPECT_EQ(tmp.read(name), "text again\n");
    }
    // No side file is left behind.
    for (const auto& name : names_on_disk()) EXPECT_FALSE(name.ends_with("~")) << name;

    std::string deep = tmp.str();
    while (deep.size() < 4200) deep += "/" + std::string(200, 'd');
    try {
        AtomicWriteContext context{FilePath(deep + "/x.txt")};
        FAIL() << "opened a side file with a path too long";
    } catch (const PathLenghtError& e) {
        EXPECT_EQ(e.msg(), "File path too long: " + deep + "/x.txt.quenzo-new~");
    }
}

TEST_F(LocalFiles, OnlyRegularFilesAreReadAndNothingWaits) {
    // A named pipe holds a reader until some program writes to it, and a
    // device such as /dev/zero never ends: neither is a file to read.
    ASSERT_EQ(::mkfifo(at("Fifo.txt").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", at("Zero.txt"));
    for (const char* name : {"Fifo.txt", "Zero.txt"}) {
        SCOPED_TRACE(name);
        LocalFile file(FilePath(at(name)));
        EXPECT_FALSE(file.exists());
        EXPECT_TRUE(file.is_special());
        EXPECT_THROW(file.read(), FileNotFoundError);
        EXPECT_THROW(file.readline(50), FileNotFoundError);
        EXPECT_THROW(file.readlines(), FileNotFoundError);
        EXPECT_THROW(file.read_binary(), FileNotFoundError);
        EXPECT_THROW(file.copyto(*root.file("copy.txt")), FileNotFoundError);
    }
    tmp.write("plain.txt", "x");
    EXPECT_FALSE(LocalFile(FilePath(at("plain.txt"))).is_special());
    EXPECT_FALSE(LocalFile(FilePath(at("missing.txt"))).is_special());
}

// The kinds a listing gives answer for the entries that are no links, and
// agree with the status of each child.
TEST_F(LocalFiles, ChildrenAreTheFoldersAndFilesTheirStatusMakesThem) {
    tmp.write("plain.txt", "x");
    tmp.write(".hidden.txt", "x");
    fs::create_directory(at("folder"));
    fs::create_directory_symlink(at("folder"), at("to-folder"));
    fs::create_symlink(at("plain.txt"), at("to-plain.txt"));
    fs::create_symlink(at("nowhere"), at("dangling"));
    ASSERT_EQ(::mkfifo(at("Fifo.txt").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", at("Zero.txt"));
    const auto described = [](const std::vector<FSObjectPtr>& objects) {
        std::vector<std::string> names;
        for (const FSObjectPtr& object : objects)
            names.push_back(object->basename() + (fs_isinstance<Folder>(*object) ? "/" : ""));
        return names;
    };
    EXPECT_THAT(described(root.children()), ElementsAre("dangling", "folder/", "plain.txt", "to-folder/", "to-plain.txt"));
    EXPECT_EQ(described(root.children()), described(root.object_iter(root.list_names(), true, true)));
}

TEST_F(LocalFiles, TextLargerThanTheLimitIsRefusedNamingTheFile) {
    // Sparse files: they take no room on the disk.
    tmp.write("big.txt", "first line\n");
    fs::resize_file(at("big.txt"), newfs::MAX_TEXT_FILE_SIZE + 1);
    LocalFile file(FilePath(at("big.txt")));
    try {
        file.read();
        FAIL() << "read a text larger than the limit";
    } catch (const FileTooLargeError& e) {
        EXPECT_EQ(e.msg(), "File too large to read as text: " + at("big.txt"));
        EXPECT_EQ(e.file(), at("big.txt"));
        EXPECT_EQ(e.description(), "Text files are read up to 50.0Mb; this one is larger.");
    }
    EXPECT_THROW(file.readlines(), FileTooLargeError);
    EXPECT_THROW(file.read_with_etag(true), FileTooLargeError);
    EXPECT_THROW(file.read_replacing_invalid(), FileTooLargeError);
    // The first line alone is read without the rest.
    EXPECT_EQ(file.readline(50), "first line\n");
    EXPECT_EQ(file.readline(), "first line\n");
    EXPECT_EQ(file.read_binary().size(), static_cast<std::size_t>(newfs::MAX_TEXT_FILE_SIZE + 1));

    // One line as long as that: its first characters can be had, not all.
    tmp.write("line.txt", "x");
    fs::resize_file(at("line.txt"), newfs::MAX_TEXT_FILE_SIZE + 1);
    LocalFile line(FilePath(at("line.txt")));
    EXPECT_EQ(line.readline(50), "x");
    EXPECT_THROW(line.readline(), FileTooLargeError);

    // At the limit a text is read.
    fs::resize_file(at("big.txt"), newfs::MAX_TEXT_FILE_SIZE);
    EXPECT_EQ(file.read().substr(0, 11), "first line\n");
}

TEST_F(LocalFiles, NamesThatAreNotUtf8AreLeftOutOfListingsWithOneWarning) {
    tmp.write("caf\xE9.png", "bytes");
    tmp.write("ok.png", "bytes");
    LogCapture capture;
    EXPECT_THAT(root.list_names(), ElementsAre("ok.png"));
    EXPECT_THAT(root.list_names(), ElementsAre("ok.png"));
    EXPECT_EQ(root.children().size(), 1u);
    // Said once, naming the file with its stray byte shown.
    EXPECT_THAT(capture.messages(LogLevel::Warning),
                ElementsAre("Skipped " + tmp.str() + "/caf\\xE9.png: its name is not UTF-8 text"));
    // A listing of everything still counts it.
    EXPECT_EQ(root.list_names(true).size(), 2u);
}

TEST_F(LocalFiles, TouchingAFolderWhereAFileIsDoesNothing) {
    tmp.write("thing", "x");
    LocalFolder folder(FilePath(at("thing")), recorder.watcher);
    folder.touch();
    EXPECT_FALSE(folder.exists());
    EXPECT_TRUE(recorder.events.empty());

    LocalFolder made(FilePath(at("p/q")), recorder.watcher);
    made.touch(0700);
    EXPECT_EQ(mode_of("p"), 0700u);
    EXPECT_EQ(mode_of("p/q"), 0700u);
}

TEST_F(LocalFiles, RemovingBelowAFolderNeverFollowsLinksOutOfIt) {
    tmp.write("outside/keep.txt", "precious");
    tmp.write("inside/a.txt", "x");
    tmp.write("inside/sub/.b", "x");
    fs::create_directory_symlink(at("outside"), at("inside/link"));
    fs::create_directory_symlink(at("outside"), at("inside/sub/link2"));
    LocalFolder(FilePath(at("inside"))).remove_children();
    EXPECT_TRUE(fs::is_empty(at("inside")));
    EXPECT_EQ(tmp.read("outside/keep.txt"), "precious");
}

TEST_F(LocalFiles, WalksNeverEnterALinkBackToAFolderAbove) {
    tmp.write("a/b/page.txt", "x");
    tmp.write("side/leaf.txt", "y");
    fs::create_directory_symlink(".", tmp.path() / "self");
    fs::create_directory_symlink("..", tmp.path() / "a" / "b" / "up");
    fs::create_directory_symlink("../side", tmp.path() / "a" / "aside");
    std::vector<std::string> walked;
    for (auto& object : root.walk()) walked.push_back(object->relpath(root));
    EXPECT_THAT(walked, ElementsAre("a", "a/aside", "a/aside/leaf.txt", "a/b", "a/b/page.txt", "a/b/up", "self",
                                    "side", "side/leaf.txt"));
    EXPECT_TRUE(LocalFolder(at("self")).links_to_ancestor());
    EXPECT_TRUE(LocalFolder(at("a/b/up")).links_to_ancestor());
    EXPECT_FALSE(LocalFolder(at("a/aside")).links_to_ancestor());
    EXPECT_FALSE(LocalFolder(at("a")).links_to_ancestor());
}

TEST_F(LocalFiles, AFolderThatCannotBeListedSaysWhy) {
    // The command tests run this case as another user where the tests run
    // as root.
    if (geteuid() == 0) GTEST_SKIP() << "root lists every folder whatever its mode";
    fs::create_directory(tmp.path() / "closed");
    fs::permissions(tmp.path() / "closed", fs::perms::none);
    try {
        LocalFolder(at("closed")).list_names();
        ADD_FAILURE() << "listed a folder without permission";
    } catch (const std::system_error& error) {
        EXPECT_THAT(error.what(), HasSubstr("Permission denied"));
    }
    fs::permissions(tmp.path() / "closed", fs::perms::owner_all);
    EXPECT_THROW(LocalFolder(at("missing")).list_names(), FileNotFoundError);
}

TEST_F(LocalFiles, RemovingALinkToAnEmptyFolderRemovesTheLink) {
    fs::create_directory(at("empty"));
    fs::create_directory(at("full"));
    tmp.write("full/x", "x");
    tmp.write("keep", "x");  // stops the clean-up here
    fs::create_directory_symlink(at("empty"), at("link"));
    fs::create_directory_symlink(at("full"), at("link2"));
    LocalFolder(FilePath(at("link"))).remove();
    EXPECT_FALSE(fs::exists(fs::symlink_status(at("link"))));
    EXPECT_TRUE(fs::is_directory(at("empty")));
    EXPECT_THROW(LocalFolder(FilePath(at("link2"))).remove(), FolderNotEmptyError);
}

TEST_F(LocalFiles, RemovingAMissingFileStillReportsIt) {
    tmp.write("keep", "x");
    LocalFile(FilePath(at("gone.txt")), DEFAULT_EOL, recorder.watcher).remove();
    EXPECT_THAT(recorder.events, ElementsAre("removed " + at("gone.txt")));
}

TEST_F(LocalFiles, CopiesKeepPermissionsTimesAndLinks) {
    tmp.write("src/run.sh", "#!/bin/sh\n");
    fs::permissions(at("src/run.sh"), static_cast<fs::perms>(0751));
    fs::create_symlink("run.sh", at("src/alias"));
    LocalFile script(FilePath(at("src/run.sh")));
    script.set_mtime(1234567890.25);

    script.copyto(LocalFile(FilePath(at("copy/run.sh"))));
    EXPECT_EQ(mode_of("copy/run.sh"), 0751u);
    EXPECT_DOUBLE_EQ(LocalFile(FilePath(at("copy/run.sh"))).mtime(), 1234567890.25);

    LocalFolder(FilePath(at("src"))).copyto(LocalFolder(FilePath(at("tree"))));
    EXPECT_TRUE(fs::is_symlink(at("tree/alias")));
    EXPECT_EQ(fs::read_symlink(at("tree/alias")), "run.sh");
    EXPECT_EQ(mode_of("tree/run.sh"), 0751u);
}

TEST_F(LocalFiles, OneFileUnderTwoNamesIsEqual) {
    tmp.write("real.txt", "x");
    fs::create_symlink(at("real.txt"), at("alias.txt"));
    LocalFile real(FilePath(at("real.txt")));
    EXPECT_TRUE(real.isequal(LocalFile(FilePath(at("alias.txt")))));
    EXPECT_FALSE(real.isequal(LocalFile(FilePath(at("other.txt")))));
    EXPECT_FALSE(real == LocalFolder(FilePath(at("real.txt"))));
}

TEST_F(LocalFiles, ANewlineInAFileNameIsLoggedEscapedAndForgesNoLine) {
    // A received notebook names a file so that its move would write a
    // second, forged record into the log.
    const std::string name = "a\nWARNING: forged\r\x1b[2K";
    tmp.write(name, "x");
    testing::TempDir logs;
    const std::string log_path = logs.str() + "/log";
    const LogLevel level = log_level();
    set_log_level(LogLevel::Info);
    set_log_file(log_path);
    LocalFile(FilePath(at(name))).moveto(LocalFile(FilePath(at("b"))));
    set_log_file("");
    set_log_level(level);
    EXPECT_EQ(logs.read("log"),
              "INFO: Move file " + at("a\\nWARNING: forged\\r\\x1b[2K") + " to " + at("b") + "\n");
}

TEST_F(LocalFiles, MoveAcrossFileSystemsCopiesThenRemoves) {
    const char* other_fs = "/dev/shm";
    struct stat here {
    }, there{};
    if (::stat(other_fs, &there) != 0 || ::stat(tmp.str().c_str(), &here) != 0 ||
        here.st_dev == there.st_dev || ::access(other_fs, W_OK) != 0)
        GTEST_SKIP() << "no second writable file system at " << other_fs;
    testing::TempDir unused;  // keeps names apart when tests run in parallel
    std::string target = std::string(other_fs) + "/" + FilePath(unused.str()).basename();
    tmp.write("keep", "x");
    tmp.write("tree/a.txt", "a");
    tmp.write("tree/sub/.hidden", "h");
    LocalFolder(FilePath(at("tree"))).moveto(LocalFolder(FilePath(target)));
    EXPECT_FALSE(fs::exists(at("tree")));
    EXPECT_TRUE(fs::exists(target + "/sub/.hidden"));
    fs::remove_all(target);
}

TEST_F(LocalFiles, CopyAndMoveToTheInMemoryStore) {
    tmp.write("keep", "x");
    tmp.write("tree/a.txt", "a");
    tmp.write("tree/.hidden", "h");
    LocalFile(FilePath(at("tree/a.txt"))).set_mtime(1000000000);
    auto store = std::make_shared<MockFS>();

    LocalFolder tree(FilePath(at("tree")));
    tree.copyto(MockFolder(FilePath("/copy"), nullptr, store));
    MockFile copied(FilePath("/copy/a.txt"), nullptr, store);
    EXPECT_EQ(copied.read(), "a");
    EXPECT_DOUBLE_EQ(copied.mtime(), 1000000000);
    EXPECT_FALSE(MockFile(FilePath("/copy/.hidden"), nullptr, store).exists());

    tree.moveto(MockFolder(FilePath("/moved"), nullptr, store));
    EXPECT_FALSE(tree.exists());
    EXPECT_EQ(MockFile(FilePath("/moved/.hidden"), nullptr, store).read(), "h");  // nothing lost

    MockFile(FilePath("/moved/a.txt"), nullptr, store).copyto(LocalFile(FilePath(at("back.txt"))));
    EXPECT_EQ(tmp.read("back.txt"), "a");
}

// A file set aside takes a name of its own beside it, never one in use,
// whatever is there: a file, a folder, a link, a dangling link; a link
// itself goes aside, not what it leads to; the in-memory store the same.
TEST_F(LocalFiles, SettingAsideNeverReplacesWhatIsThere) {
    tmp.write("index.db", "third");
    tmp.write("index.db.damaged", "first");
    fs::create_directory(at("index-001.db.damaged"));
    fs::create_symlink("nowhere", at("index-002.db.damaged"));
    FSObjectPtr aside = set_aside(LocalFile(FilePath(at("index.db")), DEFAULT_EOL, recorder.watcher), ".damaged");
    EXPECT_EQ(aside->path(), at("index-003.db.damaged"));
    EXPECT_EQ(tmp.read("index-003.db.damaged"), "third");
    EXPECT_EQ(tmp.read("index.db.damaged"), "first");
    EXPECT_TRUE(fs::is_directory(at("index-001.db.damaged")));
    EXPECT_TRUE(fs::is_symlink(at("index-002.db.damaged")));
    EXPECT_FALSE(fs::exists(at("index.db")));
    EXPECT_THAT(recorder.events, ElementsAre("moved " + at("index.db") + " " + at("index-003.db.damaged")));

    tmp.write("target.txt", "kept");
    fs::create_symlink("target.txt", at("link.db"));
    aside = set_aside(LocalFile(FilePath(at("link.db"))), ".damaged");
    EXPECT_TRUE(fs::is_symlink(at("link.db.damaged")));
    EXPECT_EQ(tmp.read("target.txt"), "kept");
    fs::create_symlink("nowhere", at("dangling.db"));
    EXPECT_EQ(set_aside(LocalFile(FilePath(at("dangling.db"))), ".damaged")->path(), at("dangling.db.damaged"));

    tmp.write("folder/page.txt", "x");
    EXPECT_EQ(set_aside(LocalFolder(FilePath(at("folder"))), "~")->path(), at("folder~"));
    EXPECT_EQ(tmp.read("folder~/page.txt"), "x");
    EXPECT_THROW(set_aside(LocalFile(FilePath(at("missing.db"))), ".damaged"), FileNotFoundError);

    auto store = std::make_shared<MockFS>();
    MockFile(FilePath("/dir/a.txt"), nullptr, store).write("new");
    MockFile(FilePath("/dir/a.txt~"), nullptr, store).write("old");
    EXPECT_EQ(set_aside(MockFile(FilePath("/dir/a.txt"), nullptr, store), "~")->path(), "/dir/a-001.txt~");
    EXPECT_EQ(MockFile(FilePath("/dir/a.txt~"), nullptr, store).read(), "old");
    EXPECT_EQ(MockFile(FilePath("/dir/a-001.txt~"), nullptr, store).read(), "new");
}

TEST_F(LocalFiles, PathsTypedByTheUser) {
    tmp.write("notes/page.txt", "x");
    FilePath pwd(tmp.str());
    EXPECT_TRUE(dynamic_cast<LocalFile*>(localFileOrFolder("notes/page.txt", pwd).get()));
    EXPECT_TRUE(dynamic_cast<LocalFolder*>(localFileOrFolder("notes", pwd).get()));
    EXPECT_TRUE(dynamic_cast<LocalFolder*>(localFileOrFolder("./notes/", pwd).get()));
    EXPECT_TRUE(dynamic_cast<LocalFile*>(localFileOrFolder(at("notes/page.txt")).get()));
    EXPECT_THROW(localFileOrFolder("notes/page.txt/", pwd), FileNotFoundError);
    EXPECT_THROW(localFileOrFolder("notes/missing", pwd), FileNotFoundError);
    EXPECT_THROW(localFileOrFolder("notes/page.txt"), FileNotFoundError);  // relative, no pwd
}

class TemporaryFolder : public ::testing::Test {
protected:
    // The program never removes the folder; the tests do not leave theirs.
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(get_tmpdir()->path(), ignored);
    }
};

TEST_F(TemporaryFolder, IsOneFolderPrivateToTheUser) {
    auto folder = get_tmpdir();
    EXPECT_EQ(folder, get_tmpdir());
    EXPECT_TRUE(folder->exists());
    EXPECT_TRUE(folder->basename().starts_with("quenzo-"));
    struct stat st {};
    ASSERT_EQ(::stat(folder->path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(TemporaryFolder, RefusesRemovalEvenWhenEmptied) {
    auto folder = get_tmpdir();
    try {
        folder->remove();
        FAIL() << "removed the temporary folder";
    } catch (const FolderNotEmptyError& e) {
        EXPECT_THAT(e.msg(), HasSubstr("not allowed to cleanup tmp folder"));
    }
    // Also a plain folder object of that path refuses, so that the
    // clean-up of emptied parents stops there.
    EXPECT_THROW(LocalFolder(FilePath(folder->path())).remove(), FolderNotEmptyError);
    auto file = folder->file("sub/deeper/x.txt");
    file->write("x");
    file->remove();
    EXPECT_FALSE(folder->folder("sub")->exists());
    EXPECT_TRUE(folder->exists());
}

TEST_F(TemporaryFolder, TmpFilesAreNumberedAndRemovedWithTheObject) {
    std::string first_path, second_path;
    {
        TmpFile first("notes.txt");
        first.write("x");
        TmpFile second("notes.txt");
        first_path = first.path();
        second_path = second.path();
        EXPECT_EQ(first.basename(), "notes.txt");
        EXPECT_EQ(second.basename(), "notes-001.txt");
        TmpFile same("notes.txt", false);
        EXPECT_EQ(same.read(), "x");  // reused, not numbered
        EXPECT_TRUE(same.persistent() == false);
        std::ignore = first.clone();  // a clone does not take the file along
    }
    EXPECT_FALSE(fs::exists(first_path));
    {
        TmpFile kept("kept.txt", true, true);
        kept.write("x");
        second_path = kept.path();
    }
    EXPECT_TRUE(fs::exists(second_path));
    fs::remove(second_path);
}

}  // namespace
}  // namespace quenzo
