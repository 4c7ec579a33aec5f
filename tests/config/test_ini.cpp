/*
 * Checks how INIConfigFile turns INI text into sections and keys, and back into lines, and how it
 * behaves when its file is missing, cannot be written or is changed by others. Many tests put a
 * MemorySource beneath the dict and steer it by assigning its fields, so that missing files,
 * failed writes and outside changes need no disk. Two tests use a LocalFile in a temporary folder
 * instead, for creating the file and for monitoring it. Definitions give a key a type and a
 * default, while keys without one are looked at as raw text through kept_input().
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>

#include "base/log.h"
#include "config/bookkeeping.h"
#include "config/ini.h"
#include "newfs/errors.h"
#include "newfs/local.h"
#include "notebook/main_loop.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

using Lines = std::vector<std::string>;

// An in-memory source with a "changed" signal, standing for a monitored file.
class MemorySource : public INIFileSource, public SignalEmitter {
    QUENZO_SIGNALS(MemorySource)
public:
    // No value stands for a missing file: readlines() throws then, and the first write that
    // succeeds fills it.
    std::optional<Lines> content;
    int writes = 0;
    // The answer check_has_changed_on_disk() gives. A test sets it to false to send a "changed"
    // signal with no new content behind it.
    bool changed_on_disk = true;
    // Throws as a write that fails would.
    std::function<void()> fail;

    Lines readlines() const override {
        if (!content) throw FileNotFoundError(std::string_view("/memory.conf"));
        return *content;
    }
    void writelines(const Lines& lines) override {
        // Runs before content is assigned, so a hook that throws leaves the old content in place,
        // as a write that never happened would.
        if (fail) fail();
        content = lines;
        ++writes;
    }
    std::string description() const override { return "memory.conf"; }
    // The source is its own emitter, so a test plays the file monitor by calling emit("changed")
    // on it.
    SignalEmitter* change_emitter() override { return this; }
    bool check_has_changed_on_disk() const override { return changed_on_disk; }
};

const SignalTable& MemorySource::class_signal_table() {
    // Built on the first call and shared by all instances. It names the SignalEmitter table as its
    // parent, and "changed" carries no arguments.
    static const SignalTable table("MemorySource", {SignalSpec::of<>("changed")},
                                   {&SignalEmitter::class_signal_table()});
    return table;
}

// Runs text through a fresh dict and returns the lines it would write, without writing them to the
// source. The source has no content, so the result comes from text and prepare alone.
Lines parse_and_dump(const std::string& text, const std::function<void(INIConfigFile&)>& prepare = {}) {
    auto source = std::make_shared<MemorySource>();
    INIConfigFile dict(source);
    // Definitions must be in place before parse(), so that the parsed values meet them.
    if (prepare) prepare(dict);
    dict.parse(text);
    return dict.dump();
}

struct RoundTripCase {
    const char* name;
    const char* text;
    // One element for each line, with its newline. A lone "\n" closes each section, also the last
    // one.
    Lines written;
};

class INIRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(INIRoundTrip, WritesWhatSurvivesARead) {
    LogCapture capture;  // warnings of dropped lines are checked elsewhere
    EXPECT_EQ(parse_and_dump(GetParam().text), GetParam().written);
}

// The lambda at the end makes each case's name part of the test name, so names must be unique and
// keep to letters, digits and underscores. In repeated_section_merged the second [S] adds to the
// first: a goes from 1 to 3 but keeps its place before b, and [S] stays ahead of [T].
INSTANTIATE_TEST_SUITE_P(
    Cases, INIRoundTrip,
    ::testing::Values(
        RoundTripCase{"comments_and_blanks_dropped",
                      "# comment\n\n   \n[General]\n#key=no\nkey=yes\n",
                      {"[General]\n", "key=yes\n", "\n"}},
        RoundTripCase{"trimmed_header_and_pairs",
                      "[ General ]\n  key =  value  \n",
                      {"[General]\n", "key=value\n", "\n"}},
        RoundTripCase{"split_at_first_equals", "[S]\npath=/a=b\n", {"[S]\n", "path=/a=b\n", "\n"}},
        RoundTripCase{"inner_blanks_kept", "[S]\nb=x  y\n", {"[S]\n", "b=x  y\n", "\n"}},
        RoundTripCase{"hash_inside_value_kept", "[S]\nc=#ff0000 # red\n", {"[S]\n", "c=#ff0000 # red\n", "\n"}},
        RoundTripCase{"semicolon_line_dropped", "[S]\n;comment\na=1\n", {"[S]\n", "a=1\n", "\n"}},
        RoundTripCase{"pair_outside_section_dropped", "a=1\n[S]\nb=2\n", {"[S]\n", "b=2\n", "\n"}},
        RoundTripCase{"repeated_section_merged",
                      "[S]\na=1\nb=2\n[T]\nx=y\n[S]\na=3\n",
                      {"[S]\n", "a=3\n", "b=2\n", "\n", "[T]\n", "x=y\n", "\n"}},
        RoundTripCase{"private_names_not_written",
                      "[_cache]\na=1\n[S]\n_tmp=2\nb=3\n",
                      {"[S]\n", "b=3\n", "\n"}},
        RoundTripCase{"empty_section_written", "[Empty]\n", {"[Empty]\n", "\n"}},
        RoundTripCase{"windows_line_ends", "[S]\r\na=1\r\n", {"[S]\n", "a=1\n", "\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(INIConfigFileTest, DroppedLinesAreWarnedAbout) {
    LogCapture capture;
    // "early=1" is a valid pair with no section to go to, while ";comment" has no equals sign and
    // so is no pair at all. Each gets its own warning text.
    parse_and_dump("early=1\n[S]\n;comment\n");
    EXPECT_TRUE(capture.contains("Parameter outside section: early=1", LogLevel::Warning));
    EXPECT_TRUE(capture.contains("Could not parse line: ;comment", LogLevel::Warning));
}

TEST(INIConfigFileTest, DefinedKeysAreNormalisedAndComeFirst) {
    LogCapture capture;
    // The file has b first, yet the defined keys a and width lead the output in the order of their
    // definition. Boolean reads "true" and writes "True"; "wide" is no integer, so the default 100
    // is written; b has no definition and passes through as text.
    auto lines = parse_and_dump("[General]\nb=x y\na=true\nwidth=wide\n", [](INIConfigFile& dict) {
        dict["General"].define("a", std::make_shared<Boolean>(false));
        dict["General"].define("width", std::make_shared<Integer>(100));
    });
    EXPECT_EQ(lines, (Lines{"[General]\n", "a=True\n", "width=100\n", "b=x y\n", "\n"}));
    EXPECT_TRUE(capture.contains("Invalid config value for width", LogLevel::Warning));
}

TEST(INIConfigFileTest, PrivateNamesStayReadableInMemory) {
    auto source = std::make_shared<MemorySource>();
    INIConfigFile dict(source);
    dict.parse("[_cache]\na=1\n[S]\n_tmp=2\n");
    EXPECT_TRUE(dict.contains("_cache"));
    // _tmp has no definition, so its value is the raw text "2" and not a number.
    EXPECT_EQ(dict["S"].kept_input().get("_tmp"), Value("2"));
}

TEST(INIConfigFileTest, MissingFileGivesEmptyDictAndWriteCreatesIt) {
    testing::TempDir dir;
    // Neither the file nor its folder "sub" exists yet; write() has to create both.
    auto file = std::make_shared<LocalFile>(dir.str() + "/sub/test.conf");
    INIConfigFile dict(file);
    EXPECT_EQ(dict.size(), 0u);
    EXPECT_FALSE(dict.modified());
    dict["Section"].define("key", std::make_shared<String>("default"));
    dict["Section"].set("key", Value("value"));
    EXPECT_TRUE(dict.modified());
    dict.write();
    EXPECT_FALSE(dict.modified());
    EXPECT_EQ(dir.read("sub/test.conf"), "[Section]\nkey=value\n\n");

    // A second dict on the same file reads it while being constructed. It has no definition for
    // key, so the value shows up as kept input.
    INIConfigFile again(file);
    EXPECT_EQ(again["Section"].kept_input().get("key"), Value("value"));
}

// A file the program keeps for itself that cannot be written: the write
// gives false, the changes stay for the next write, and the record says
// what failed in words, once, until a write goes through.
TEST(INIConfigFileTest, BookkeepingWriteThatFailsIsNotedInWords) {
    // One way for a write to fail, with the message expected in the record and the advice its
    // description must open with.
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::string msg, todo;
    };
    const Case cases[] = {
        {"a full disk", [] { throw std::system_error(ENOSPC, std::generic_category(), "Could not write"); },
         "Could not save the test settings: the disk is full", "Free some space on the disk that holds it."},
        {"a file without write access", [] { throw FileNotWritableError(std::string_view("/memory.conf")); },
         "Could not save the test settings: its file or folder is read-only", "Make them writable for you again."},
        {"a read-only file system", [] { throw std::system_error(EROFS, std::generic_category(), "Could not write"); },
         "Could not save the test settings: its file or folder is read-only", "Make them writable for you again."},
        {"a failing disk", [] { throw std::system_error(EIO, std::generic_category(), "Could not write"); },
         "Could not save the test settings: the disk reported an error", "Check the disk that holds it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BookkeepingWrites record;
        // Counts the signals of the record, not those of the dict.
        int told = 0;
        record.connect("changed", [&] { ++told; });
        auto source = std::make_shared<MemorySource>();
        INIConfigFile dict(source);
        // With a record set, these write failures come back as false from write() instead of as
        // exceptions.
        dict.set_bookkeeping(record, "/memory.conf", "the test settings");
        dict["S"].define("a", std::make_shared<String>("0"));
        dict["S"].set("a", Value("1"));
        source->fail = c.fail;
        // The second round fails in the same way and must add neither a second entry nor a second
        // signal.
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_FALSE(dict.write());
            EXPECT_TRUE(dict.modified()) << "kept for the next write";
            ASSERT_EQ(record.failures().size(), 1u);
            EXPECT_EQ(told, 1) << "told once";
        }
        const BookkeepingFailure& failure = record.failures().front();
        EXPECT_EQ(failure.msg, c.msg);
        // A position of 0 means that the description begins with the advice; the path of the file
        // follows somewhere after it.
        EXPECT_EQ(failure.description.find(c.todo), 0u) << failure.description;
        EXPECT_NE(failure.description.find("File: /memory.conf"), std::string::npos) << failure.description;
        EXPECT_EQ(failure.description.find("Could not write"), std::string::npos) << "not the system's words";
        EXPECT_FALSE(source->content);

        // With the hook gone the write goes through. The record drops its entry and signals that
        // too, which brings told from 1 to 2, and the content shows the value 1 that was kept
        // through both failures.
        source->fail = {};
        EXPECT_TRUE(dict.write());
        EXPECT_FALSE(dict.modified());
        EXPECT_EQ(record.failures().size(), 0u);
        EXPECT_EQ(told, 2);
        EXPECT_EQ(source->content, (Lines{"[S]\n", "a=1\n", "\n"}));
    }
}

// A fault is no failure of the disk: it reaches the caller.
TEST(INIConfigFileTest, BookkeepingWriteLetsFaultsPass) {
    BookkeepingWrites record;
    auto source = std::make_shared<MemorySource>();
    INIConfigFile dict(source);
    dict.set_bookkeeping(record, "/memory.conf", "the test settings");
    source->fail = [] { throw std::logic_error("a bug"); };
    // Nothing was set in this dict, yet write() still goes to the source; otherwise the hook would
    // not run and nothing would be thrown.
    EXPECT_THROW(dict.write(), std::logic_error);
    EXPECT_EQ(record.failures().size(), 0u);
}

TEST(INIConfigFileTest, ReadIsRefusedWithUnsavedChanges) {
    auto source = std::make_shared<MemorySource>();
    source->content = Lines{"[S]\n", "a=1\n"};
    INIConfigFile dict(source);
    dict["S"].define("a", std::make_shared<Integer>(0));
    dict["S"].set("a", Value(2));
    // Reading now would put the 1 of the file in place of the unsaved 2, so read() throws instead
    // of choosing between them.
    EXPECT_THROW(dict.read(), std::logic_error);
}

TEST(INIConfigFileTest, SerializingFailureSkipsOnlyThatKey) {
    LogCapture capture;
    auto source = std::make_shared<MemorySource>();
    INIConfigFile dict(source);
    // A definition whose text form fails, as a broken value class would.
    class Unwritable : public String {
    public:
        using String::String;
        std::string tostring(const Value&) const override { throw std::runtime_error("no text"); }
    };
    dict["S"].define("bad", std::make_shared<Unwritable>("x"));
    dict["S"].define("good", std::make_shared<String>("y"));
    // The key that throws is left out and logged as an error, while the rest of its section is
    // still written.
    EXPECT_EQ(dict.dump(), (Lines{"[S]\n", "good=y\n", "\n"}));
    EXPECT_TRUE(capture.contains("Error serializing \"bad\" in section \"[S]\"", LogLevel::Error));
}

TEST(INIConfigFileTest, MonitoredReloadMergesAndAnnouncesOnce) {
    auto source = std::make_shared<MemorySource>();
    source->content = Lines{"[S]\n", "a=1\n", "b=2\n", "[T]\n", "x=1\n"};
    // The second argument turns monitoring on: the dict then listens to the source's "changed"
    // signal.
    INIConfigFile dict(source, true);
    dict["S"].define("a", std::make_shared<Integer>(0));
    // Clears the flag, so that the check of modified() after the reload tells about the reload
    // alone.
    dict.set_modified(false);

    int dict_changes = 0, s_changes = 0, t_changes = 0;
    dict.connect("changed", [&] { ++dict_changes; });
    dict["S"].connect("changed", [&] { ++s_changes; });
    dict["T"].connect("changed", [&] { ++t_changes; });

    // Another writer changed a and removed b.
    source->content = Lines{"[S]\n", "a=5\n"};
    // Reloads within this call, with no main loop needed. The dict and both sections signal once
    // each, even T, which the new content no longer has.
    source->emit("changed");
    // a has a definition and gives the integer 5; b has none and keeps its old text.
    EXPECT_EQ(dict["S"]["a"], Value(5));
    EXPECT_EQ(dict["S"].kept_input().get("b"), Value("2"));  // kept from before
    EXPECT_EQ(dict_changes, 1);
    EXPECT_EQ(s_changes, 1);
    EXPECT_EQ(t_changes, 1);
    EXPECT_FALSE(dict.modified());

    // A change that is not on disk, and a vanished file, leave it alone.
    source->changed_on_disk = false;
    source->emit("changed");
    // Set back to true so that the next signal gets past that check and meets the missing content.
    // The FileNotFoundError from readlines() must neither escape from emit() nor empty the dict.
    source->changed_on_disk = true;
    source->content.reset();
    source->emit("changed");
    EXPECT_EQ(dict_changes, 1);
    EXPECT_EQ(dict["S"]["a"], Value(5));
}

TEST(INIConfigFileTest, MonitoredLocalFileReloadsChangesOfOtherWriters) {
    testing::TempDir dir;
    dir.write("watched.conf", "[S]\na=1\n");
    auto file = std::make_shared<LocalFile>(dir.str() + "/watched.conf");
    INIConfigFile dict(file, true);
    int changes = 0;
    dict.connect("changed", [&] { ++changes; });

    // Our own write is no change on disk.
    dict["S"].input("a", Value("2"));
    dict.write();
    // A static cast checks nothing at run time; it relies on the dict having been built from a
    // LocalFile, which it wraps in a FileINISource.
    auto source = std::static_pointer_cast<FileINISource>(dict.file());
    EXPECT_FALSE(source->check_has_changed_on_disk());

    // Another program writes the file, a second later by its time: the
    // file system's clock may not have moved since our write. The main loop
    // has not turned meanwhile, so its report is taken with that time.
    const auto ours = std::filesystem::last_write_time(dir.path() / "watched.conf");
    dir.write("watched.conf", "[S]\na=3\n");
    // Sets the time to one second after that of our own write, so the two differ even on a file
    // system with coarse time stamps.
    std::filesystem::last_write_time(dir.path() / "watched.conf", ours + std::chrono::seconds(1));
    EXPECT_TRUE(source->check_has_changed_on_disk());
    // Turns the main loop until the listener has counted a change, since the report of the file
    // monitor is delivered there.
    EXPECT_TRUE(testing::run_main_loop_until([&] { return changes > 0; }));
    EXPECT_EQ(dict["S"].kept_input().get("a"), Value("3"));
}

}  // namespace
}  // namespace quenzo
