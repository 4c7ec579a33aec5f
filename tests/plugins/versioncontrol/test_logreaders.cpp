// The log readers and revision arguments of the four tools, on output as
// the tools print it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/strings.h"
#include "plugins/versioncontrol/backends.h"

namespace quenzo {
namespace {

// Gives sample output of Bazaar, Git, Mercurial and Fossil to their log readers and compares the
// records that come back, field by field: revision, date, user, message. lines_of() cuts a literal
// into the list of lines that the readers take. The order of the records differs: the Bazaar and
// Git tests expect the oldest first, the Mercurial and Fossil tests the order of the text. The
// last test turns lists of versions into command-line arguments and needs no log at all.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find('\n', from);
        // The newline stays on its line: "a\nb" gives "a\n" and "b". A last line without one runs
        // to the end of the text, and from then equals text.size(), which ends the loop. Empty
        // text gives an empty list.
        const std::size_t stop = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(from, stop - from));
        from = stop;
    }
    return lines;
}

// The log holds more than a record keeps: "branch nick:" is dropped and "2 [merge]" becomes "2".
// Message lines lose their two spaces of indentation but keep their newlines.
TEST(BazaarLogReader, ReadsRecordsOldestFirstWithMessagesAndRemarks) {
    const std::string log =
        "------------------------------------------------------------\n"
        "revno: 1\n"
        "committer: Ann <ann@example.org>\n"
        "branch nick: notebook\n"
        "timestamp: Tue 2024-05-01 12:30:01 +0200\n"
        "message:\n"
        "  first\n"
        "  second line\n"
        "------------------------------------------------------------\n"
        "revno: 2 [merge]\n"
        "committer: Bob\n"
        "timestamp: Wed 2024-05-02 08:00:00 +0200\n"
        "message:\n"
        "  merged\n";
    const VersionRecords versions = bzr_log_to_revision_list(lines_of(log));
    // An assertion that ends the test here, because the lines below index into the list and would
    // read past its end if a record were missing.
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0], (VersionRecord{"1", "Tue 2024-05-01 12:30:01 +0200", "Ann <ann@example.org>",
                                          "first\nsecond line\n"}));
    EXPECT_EQ(versions[1], (VersionRecord{"2", "Wed 2024-05-02 08:00:00 +0200", "Bob", "merged\n"}));
    EXPECT_TRUE(bzr_log_to_revision_list({}).empty());
}

// The turning works on whole entries, not on lines: turned line by line, a message would come
// before its own "revno:" line and the dashes would end an entry instead of opening it.
TEST(BazaarLogReader, FileLogsReadNewestFirstAreTurnedAround) {
    const std::vector<std::string> newest_first = {"-----\n", "revno: 4\n", "message:\n", "  two\n",
                                                   "-----\n", "revno: 3\n", "message:\n", "  one\n"};
    EXPECT_EQ(reverse_bzr_log_entries(newest_first),
              (std::vector<std::string>{"-----\n", "revno: 3\n", "message:\n", "  one\n", "-----\n", "revno: 4\n",
                                        "message:\n", "  two\n"}));
    // Both steps together: revno 3, last in the input, becomes versions[0], and "two" is still the
    // message of revno 4, now versions[1]. The five dashes here separate entries as the sixty
    // above do.
    const VersionRecords versions = bzr_log_to_revision_list(reverse_bzr_log_entries(newest_first));
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0].revision, "3");
    EXPECT_EQ(versions[1].message, "two\n");
    EXPECT_TRUE(reverse_bzr_log_entries({}).empty());
}

// Git prints the newest commit first and the reader itself turns the list, so no separate step is
// needed as for Bazaar file logs. The "Merge:" line gives no field, the four spaces of indentation
// go, and the blank line before the next commit does not end up in the message.
TEST(GitLogReader, ReadsRecordsAndTurnsThemOldestFirst) {
    const std::string log =
        "commit 2222222222222222222222222222222222222222\n"
        "Merge: 1111111 0000000\n"
        "Author: Bob <bob@example.org>\n"
        "Date:   2024-05-02 08:00:00 +0200\n"
        "\n"
        "    second\n"
        "    with two lines\n"
        "\n"
        "commit 1111111111111111111111111111111111111111\n"
        "Author: Ann <ann@example.org>\n"
        "Date:   2024-05-01 12:30:01 +0200\n"
        "\n"
        "    first\n";
    const VersionRecords versions = git_log_to_revision_list(lines_of(log));
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0], (VersionRecord{"1111111111111111111111111111111111111111", "2024-05-01 12:30:01 +0200",
                                          "Ann <ann@example.org>", "first\n"}));
    EXPECT_EQ(versions[1], (VersionRecord{"2222222222222222222222222222222222222222", "2024-05-02 08:00:00 +0200",
                                          "Bob <bob@example.org>", "second\nwith two lines\n"}));
}

// The entries keep the order of the XML, here revision 1 before 0. The number in "revision" is
// used, not the node, and the author is the text of the element, not its email. "&amp;" is
// decoded, and no newline is added to the message.
TEST(MercurialLogReader, ReadsEntriesAndRefusesWhatIsNoLog) {
    const std::string log =
        "<?xml version=\"1.0\"?>\n"
        "<log>\n"
        "<logentry revision=\"1\" node=\"abc\">\n"
        "<tag>tip</tag>\n"
        "<author email=\"ann@example.org\">Ann</author>\n"
        "<date>2024-05-02T08:00:00+02:00</date>\n"
        "<msg xml:space=\"preserve\">two &amp; more</msg>\n"
        "</logentry>\n"
        "<logentry revision=\"0\" node=\"def\">\n"
        "<msg xml:space=\"preserve\">one</msg>\n"
        "</logentry>\n"
        "</log>\n";
    const VersionRecords versions = hg_log_to_revision_list(lines_of(log));
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0], (VersionRecord{"1", "2024-05-02T08:00:00+02:00", "Ann", "two & more"}));
    // An entry without author and date is still a record, with empty strings in their place.
    EXPECT_EQ(versions[1], (VersionRecord{"0", "", "", "one"}));

    // A log without entries is a valid answer and gives an empty list; XML with another root
    // element and text that is no XML at all both throw.
    EXPECT_TRUE(hg_log_to_revision_list(lines_of("<?xml version=\"1.0\"?>\n<log>\n</log>\n")).empty());
    EXPECT_THROW(hg_log_to_revision_list(lines_of("<history></history>\n")), VCSLogError);
    EXPECT_THROW(hg_log_to_revision_list(lines_of("abort: no repository found\n")), Error);
}

// In a timeline the date stands in a heading of its own and is joined with the time of the rows
// below it: "=== 2024-05-01 ===" and "12:30:01" give "2024-05-01 12:30:01". Markers such as
// *MERGE* are dropped. The closing parenthesis with the user is cut off, but "(old)" stays in the
// message, as does the space before the cut.
TEST(FossilLogReader, ReadsTimelineAndFileHistory) {
    const std::string timeline =
        "=== 2024-05-01 ===\n"
        "12:30:01 [a1b2c3d4e5] *CURRENT* Fixed the (old) typo (user: ann tags: trunk)\n"
        "09:00:00 [0f0f0f0f0f] initial empty check-in (user: bob tags: trunk)\n"
        "=== 2024-04-30 ===\n"
        "23:59:59 [ffffeeee11] *MERGE* *BRANCH* night work (tags: trunk)\n"
        "+++ no more data (3) +++\n";
    const VersionRecords versions = fossil_log_to_revision_list(lines_of(timeline));
    ASSERT_EQ(versions.size(), 3u);
    EXPECT_EQ(versions[0], (VersionRecord{"a1b2c3d4e5", "2024-05-01 12:30:01", "ann", "Fixed the (old) typo "}));
    EXPECT_EQ(versions[1], (VersionRecord{"0f0f0f0f0f", "2024-05-01 09:00:00", "bob", "initial empty check-in "}));
    // A row that names no user gives an empty one. The "+++" line at the end makes no record,
    // hence three versions from six lines.
    EXPECT_EQ(versions[2], (VersionRecord{"ffffeeee11", "2024-04-30 23:59:59", "", "night work "}));

    // File history has the date in the row and no time, so the date stands alone. The heading line
    // is skipped, and the revision is the first bracket, not the artifact.
    const std::string finfo =
        "History for Page.txt\n"
        "2024-05-01 [a1b2c3d4e5] second (user: ann, artifact: [17995fe087], branch: trunk)\n";
    EXPECT_EQ(fossil_log_to_revision_list(lines_of(finfo)),
              (VersionRecords{{"a1b2c3d4e5", "2024-05-01", "ann", "second "}}));
}

TEST(RevisionArguments, FollowEachToolsRules) {
    struct Case {
        Versions versions;
        std::vector<std::string> numbered, fossil, git, git_diff;
    };
    // Bazaar and Mercurial put the two numbers in order by value: {"10", "9"} and {"9", "10"} both
    // give "9..10", where a comparison as text would put "10" first. Fossil and the Git diff start
    // from the second version as given, so {"9", "10"} gives "10..9". The plain Git arguments are
    // the list unchanged.
    const std::vector<Case> cases = {
        {{}, {}, {}, {}, {}},
        // One version is compared with the working files.
        {{"7"}, {"-r", "7"}, {"-r", "7"}, {"7"}, {"7"}},
        // Two come newest first; the changes read from the older on.
        {{"10", "9"}, {"-r", "9..10"}, {"-r", "9", "--to", "10"}, {"10", "9"}, {"9..10"}},
        {{"9", "10"}, {"-r", "9..10"}, {"-r", "10", "--to", "9"}, {"9", "10"}, {"10..9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(join(c.versions, ","));
        EXPECT_EQ(BZRApplicationBackend::build_revision_arguments(c.versions), c.numbered);
        EXPECT_EQ(HGApplicationBackend::build_revision_arguments(c.versions), c.numbered);
        EXPECT_EQ(FOSSILApplicationBackend::build_revision_arguments(c.versions), c.fossil);
        EXPECT_EQ(GITApplicationBackend::build_revision_arguments(c.versions), c.git);
        EXPECT_EQ(GITApplicationBackend::build_diff_revision_arguments(c.versions), c.git_diff);
    }
    // A dotted revision of a merged branch is no whole number.
    EXPECT_THROW(BZRApplicationBackend::build_revision_arguments({"1.2.3"}), VCSRevisionError);
    // One bad entry is enough, also when the number before it is good.
    EXPECT_THROW(HGApplicationBackend::build_revision_arguments({"1", "abc"}), VCSRevisionError);
}

}  // namespace
}  // namespace quenzo
