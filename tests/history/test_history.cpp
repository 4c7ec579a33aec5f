// The page history: back/forward list, recent list, positions and cursors,
// its stored form in the notebook state, and how it follows moved and
// deleted pages.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "config/ini.h"
#include "history/history.h"
#include "newfs/filepath.h"
#include "notebook/index/index.h"
#include "notebook/notebook.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

using testing::TempDir;

// Overloaded on the element type because get_history() hands out shared entries while get_recent()
// hands out plain values. Entries must not be null, since each one is dereferenced.
std::vector<std::string> names(const std::vector<HistoryPathPtr>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e->name());
    return out;
}

std::vector<std::string> names(const std::vector<RecentPath>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(p.name());
    return out;
}

// A history gets the notebook by reference and its state by pointer, so a test has to be done with
// one history before reopen() replaces the notebook under it. GoogleTest builds a new fixture
// object for each test, which is why the counter starts at 0 every time.
class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        install_index_opener();
        dir.write("notebook.quenzo", "[Notebook]\nshared=False\n");
        reopen();
    }

    // A new notebook object over the folder, with a state as read from disk
    // (nothing here writes it).
    void reopen() {
        // Reset first, because the assignment alone would build the second notebook over the
        // folder while this pointer still kept the old one alive.
        notebook.reset();
        notebook = Notebook::new_from_dir(FilePath(dir.str()));
    }

    // A history over the notebook's state after reading the given lines of
    // its "History" section.
    std::unique_ptr<History> with_state(const std::string& section_lines = "") {
        // The lines have to be parsed before the History is built, since its constructor is what
        // reads the stored lists. With no lines the state is left as it was opened.
        if (!section_lines.empty()) notebook->state().parse("[History]\n" + section_lines);
        return std::make_unique<History>(*notebook, &notebook->state());
    }

    // Gives the text form of a value rather than the value itself, so the tests also pin down
    // spacing and escapes.
    std::string stored(const std::string& key) const {
        return notebook->state()["History"].value_text(key, notebook->state()["History"][key]);
    }

    // Counts "changed" emissions of a history.
    int& count_changes(History& history) {
        history.connect("changed", [this] { ++changes; });
        return changes;
    }

    // Pages are given oldest first, while get_history() and get_recent() return the latest first,
    // so expected lists read in reverse of the visits.
    void visit(History& history, std::initializer_list<const char*> pages) {
        for (const char* page : pages) history.append(Path(page));
    }

    // Declared before the notebook so that it is destroyed after it; members are destroyed in
    // reverse order.
    TempDir dir;
    std::shared_ptr<Notebook> notebook;
    int changes = 0;
};

// Stored lists run oldest first, the reverse of what the getters return. An entry is the name
// followed by the two numbers given to set_state(), null where unset, and "current" is an index
// into "list", or -1 when that is empty.
TEST_F(HistoryTest, StoredFormIsCompactJsonWithEscapes) {
    struct Case {
        std::vector<const char*> pages;
        const char* list;
        const char* recent;
        const char* current;
    };
    // In the last case the second visit to A adds a third entry to the list, so current is 2, but
    // in the recent list A only moves behind B:C.
    const std::vector<Case> cases = {
        {{}, "[]", "[]", "-1"},
        {{"Café"}, R"([["Caf\u00e9",null,null]])", R"([["Caf\u00e9",null,null]])", "0"},
        {{"A", "B:C", "A"},
         R"([["A",null,null],["B:C",null,null],["A",null,null]])",
         R"([["B:C",null,null],["A",null,null]])", "2"},
    };
    for (const Case& c : cases) {
        // Without a fresh notebook the lists stored by the previous case would be the starting
        // point of this one.
        reopen();
        auto history = with_state();
        for (const char* page : c.pages) history->append(Path(page));
        SCOPED_TRACE(c.list);
        EXPECT_EQ(stored("list"), c.list);
        EXPECT_EQ(stored("recent"), c.recent);
        EXPECT_EQ(stored("current"), c.current);
        if (c.pages.empty()) {
            EXPECT_EQ(history->get_current(), nullptr);
        }
    }
}

TEST_F(HistoryTest, CursorsAreStoredAndReadBack) {
    {
        auto history = with_state();
        visit(*history, {"Café", "Home"});
        // The position goes to the entry with that name, not to the current one: Home is current
        // here and keeps its nulls.
        history->set_state(Path("Café"), 42, std::nullopt);
        EXPECT_EQ(stored("list"), R"([["Caf\u00e9",42,null],["Home",null,null]])");
    }
    // As the state file has it after a write and a new start.
    const std::vector<std::string> lines = notebook->state().dump();
    // The dump has to be taken before this call, which throws the old state away. Parsing the text
    // into the new notebook then shows that nothing but the text carries the history over.
    reopen();
    std::string text;
    // Joined without a separator, so the dumped lines must bring their own line ends for parse()
    // to tell them apart.
    for (const auto& line : lines) text += line;
    EXPECT_NE(text.find(R"(list=[["Caf\u00e9",42,null],["Home",null,null]])"), std::string::npos) << text;
    notebook->state().parse(text);
    History history(*notebook, &notebook->state());
    EXPECT_EQ(names(history.get_history()), (std::vector<std::string>{"Home", "Café"}));
    EXPECT_EQ(history.get_current()->name(), "Home");
    EXPECT_EQ(history.get_state(Path("Café")).first, 42);
    // Stored nulls come back as two empty optionals, not as zeros, so an unset position stays
    // distinct from position 0.
    EXPECT_EQ(history.get_state(Path("Home")), (std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>()));
}

// The stored list is P, Q, R with current 2. Two steps back make current 0, and appending S cuts
// off what lies behind P before adding S, leaving P, S. The recent list loses nothing: the steps
// back reorder it to R, Q, P and S goes to the end.
TEST_F(HistoryTest, OpeningAPageAfterGoingBackDropsTheForwardPart) {
    auto history = with_state();
    visit(*history, {"P", "Q", "R"});
    history->set_current(history->get_previous());
    // get_previous() is relative to the current entry, so the second step only works because the
    // first one was made current.
    history->set_current(history->get_previous());
    EXPECT_EQ(history->get_current()->name(), "P");
    EXPECT_TRUE(history->get_current()->is_first);
    EXPECT_EQ(history->get_next()->name(), "Q");
    history->append(Path("S"));
    EXPECT_EQ(names(history->get_history()), (std::vector<std::string>{"S", "P"}));
    EXPECT_EQ(history->get_current()->name(), "S");
    EXPECT_TRUE(history->get_current()->is_last);
    EXPECT_EQ(history->get_next(), nullptr);
    EXPECT_EQ(names(history->get_recent()), (std::vector<std::string>{"S", "P", "Q", "R"}));
}

// Appending the page that is already current neither repeats it nor emits "changed". A new page
// emits once, though it alters both lists.
TEST_F(HistoryTest, AppendingTheCurrentPageChangesNothing) {
    auto history = with_state();
    visit(*history, {"A", "B"});
    int& n = count_changes(*history);
    history->append(Path("B"));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(names(history->get_history()), (std::vector<std::string>{"B", "A"}));
    history->append(Path("C"));
    EXPECT_EQ(n, 1);
}

TEST_F(HistoryTest, ListsAreLimitedAndRecentHasNoRepeats) {
    auto history = with_state();
    for (int i = 1; i <= 26; ++i) history->append(Path("Page" + std::to_string(i)));
    const auto entries = history->get_history();
    // 26 visits leave Page26 down to Page2, which is 25 entries, and in the recent list Page26
    // down to Page17, which is 10. The oldest entries are the ones dropped.
    ASSERT_EQ(entries.size(), MAX_HISTORY);
    EXPECT_EQ(entries.front()->name(), "Page26");
    EXPECT_EQ(entries.back()->name(), "Page2");
    auto recent = names(history->get_recent());
    ASSERT_EQ(recent.size(), MAX_RECENT);
    EXPECT_EQ(recent.front(), "Page26");
    EXPECT_EQ(recent.back(), "Page17");

    // Page20 is still among the ten recent pages, so it moves to the front and no page is pushed
    // out. The history takes it as a new entry and drops its oldest one to stay at the limit.
    history->append(Path("Page20"));
    recent = names(history->get_recent());
    EXPECT_EQ(recent.size(), MAX_RECENT);
    EXPECT_EQ(recent.front(), "Page20");
    EXPECT_EQ(std::count(recent.begin(), recent.end(), "Page20"), 1);
    EXPECT_EQ(history->get_history().size(), MAX_HISTORY);
}

// Going back moves only the index in the history, from 2 to 1, while the recent list is reordered
// from A, B, C to A, C, B in stored order. The single "changed" goes with that reordering.
TEST_F(HistoryTest, GoingBackMakesThePageMostRecent) {
    auto history = with_state();
    visit(*history, {"A", "B", "C"});
    int& n = count_changes(*history);
    auto previous = history->get_previous();
    history->set_current(previous);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(names(history->get_recent()), (std::vector<std::string>{"B", "C", "A"}));
    EXPECT_EQ(names(history->get_history()), (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_EQ(stored("current"), "1");
    // Already most recent: no change to show.
    history->set_current(previous);
    EXPECT_EQ(n, 1);
}

// Entries are matched by identity, not by name: the history has an A, but a separately made entry
// called A is refused just like a null pointer.
TEST_F(HistoryTest, SetCurrentRefusesEntriesOfOtherHistories) {
    auto history = with_state();
    visit(*history, {"A"});
    EXPECT_THROW(history->set_current(std::make_shared<HistoryPath>("A")), std::invalid_argument);
    EXPECT_THROW(history->set_current(nullptr), std::invalid_argument);
}

TEST_F(HistoryTest, RecentPathLeavesTheRecentListAlone) {
    auto history = with_state();
    visit(*history, {"A", "B"});
    const auto recent = history->get_recent();
    // The element type picks the behaviour here. A RecentPath is added to the history but leaves
    // the recent order as it is, where a plain Path would move A to the front.
    history->append(recent.back());  // "A"
    EXPECT_EQ(names(history->get_recent()), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(names(history->get_history()), (std::vector<std::string>{"A", "B", "A"}));
}

TEST_F(HistoryTest, DeletingASectionForgetsItInRecentOnly) {
    auto history = with_state();
    visit(*history, {"A", "A:x", "A:x:y", "AB", "B"});
    int& n = count_changes(*history);
    // Only the signal is sent and no page is removed from the folder. A, A:x and A:x:y leave the
    // recent list with one "changed" for all three; AB stays because the match is on whole name
    // parts, not on leading letters.
    notebook->emit("deleted-page", Path("A"));
    EXPECT_EQ(n, 1);
    EXPECT_EQ(names(history->get_recent()), (std::vector<std::string>{"B", "AB"}));
    EXPECT_EQ(history->get_history().size(), 5u);
    // A page that matches no recent entry causes no emission.
    notebook->emit("deleted-page", Path("Nothing"));
    EXPECT_EQ(n, 1);
}

TEST_F(HistoryTest, MovingAPageRenamesEntriesAndKeepsCursors) {
    auto history = with_state();
    visit(*history, {"A", "A:x", "AB", "C"});
    history->set_state(Path("A"), 5, std::nullopt);
    history->set_state(Path("A:x"), 7, std::nullopt);
    int& n = count_changes(*history);
    // The new name replaces the leading part, so A:x becomes B:A:x, while AB only shares a letter
    // and is left alone. Both lists and the stored form follow, the positions stay with their
    // entries, and all of it emits "changed" once.
    notebook->emit("moved-page", Path("A"), Path("B:A"));
    EXPECT_EQ(n, 1);
    EXPECT_EQ(names(history->get_history()), (std::vector<std::string>{"C", "AB", "B:A:x", "B:A"}));
    EXPECT_EQ(names(history->get_recent()), (std::vector<std::string>{"C", "AB", "B:A:x", "B:A"}));
    EXPECT_EQ(history->get_state(Path("B:A")).first, 5);
    EXPECT_EQ(history->get_state(Path("B:A:x")).first, 7);
    EXPECT_EQ(stored("list"), R"([["B:A",5,null],["B:A:x",7,null],["AB",null,null],["C",null,null]])");
    notebook->emit("moved-page", Path("Other"), Path("Else"));
    EXPECT_EQ(n, 1);
}

TEST_F(HistoryTest, ChildAndGrandchild) {
    struct Case {
        std::vector<const char*> visited;
        const char* path;
        std::optional<std::string> child;
        std::optional<std::string> grandchild;
    };
    // The latest visited page below the path decides. After A:x:y and A:b that is A:b, so A:b is
    // the child, and also the grandchild because nothing below it was visited. In the first case
    // the child A:b was never visited itself but is derived from A:b:c. Later pages outside the
    // section, such as Home, are passed over.
    const std::vector<Case> cases = {
        {{"A", "A:b:c"}, "A", "A:b", "A:b:c"},
        {{"A", "B"}, "A", std::nullopt, std::nullopt},
        {{"A:b", "A:b:c", "Home"}, "A", "A:b", "A:b:c"},
        {{"A:x:y", "A:b"}, "A", "A:b", "A:b"},
        {{"AB:c"}, "A", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        reopen();
        auto history = with_state();
        for (const char* page : c.visited) history->append(Path(page));
        SCOPED_TRACE(c.visited.back());
        const auto child = history->get_child(Path(c.path));
        const auto grandchild = history->get_grandchild(Path(c.path));
        // A missing child becomes nullopt before the comparison, so it is never dereferenced.
        EXPECT_EQ(child ? std::optional<std::string>(child->name()) : std::nullopt, c.child);
        EXPECT_EQ(grandchild ? std::optional<std::string>(grandchild->name()) : std::nullopt, c.grandchild);
    }
}

// Going back to A and opening D leaves the history without pages below A. The recent list still
// holds A:b, and the lookup falls back to it.
TEST_F(HistoryTest, ChildComesFromRecentWhenTheHistoryHasNone) {
    auto history = with_state();
    visit(*history, {"A", "A:b", "C"});
    history->set_current(history->get_previous());
    history->set_current(history->get_previous());
    history->append(Path("D"));  // drops A:b and C from the history
    EXPECT_EQ(names(history->get_history()), (std::vector<std::string>{"D", "A"}));
    EXPECT_EQ(history->get_child(Path("A"))->name(), "A:b");
}

TEST_F(HistoryTest, CursorIsSharedByBothListsAndNewestWins) {
    auto history = with_state();
    visit(*history, {"A", "B", "A"});
    // One call updates every entry for the page: both A entries in the history list and the one in
    // the recent list. Otherwise the position found would depend on which entry is looked up.
    history->set_state(Path("A"), 10, 3);
    EXPECT_EQ(history->get_state(Path("A")), (std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>(10, 3)));
    EXPECT_EQ(stored("recent"), R"([["B",null,null],["A",10,3]])");
    EXPECT_EQ(stored("list"), R"([["A",10,3],["B",null,null],["A",10,3]])");
}

TEST_F(HistoryTest, ReadingStoredStates) {
    struct Case {
        const char* lines;
        std::vector<std::string> history;  // latest first
        std::vector<std::string> recent;   // latest first
        // Index into the oldest-first list once reading is done, after any correction; -1 when no
        // entry was kept.
        std::int64_t current;
        bool logs_parse_error;
    };
    // With current=1 the recent list is filled from A, B, C and B is then moved to the end, giving
    // B, C, A latest first. An index out of range, such as 7 or -3, becomes that of the last
    // entry. Reading a list stops at the first bad entry and keeps those before it, so the valid C
    // after the short B entry is lost. A bad "list" does not keep "recent" from being read.
    const std::vector<Case> cases = {
        // A state written without a recent list: the current entry ends up
        // most recent.
        {"list=[[\"A\",null,null],[\"B\",null,null],[\"C\",null,null]]\ncurrent=1\n",
         {"C", "B", "A"}, {"B", "C", "A"}, 1, false},
        {"list=[[\"A\",null,null],[\"B\",null,null]]\ncurrent=7\n", {"B", "A"}, {"B", "A"}, 1, false},
        {"list=[[\"A\",null,null],[\"B\",null,null]]\ncurrent=-3\n", {"B", "A"}, {"B", "A"}, 1, false},
        {"list=[[\"A\",1,null],[\"B\"],[\"C\",null,null]]\n", {"A"}, {"A"}, 0, true},
        {"list=[[\"A\",1,null],[7,null,null]]\nrecent=[[\"X\",null,null]]\n", {"A"}, {"X"}, 0, true},
        {"list=[[\"A\",\"x\",null]]\n", {}, {}, -1, true},
        // Not a list at all: the key's default, with the configuration's
        // own warning.
        {"list=nonsense\n", {}, {}, -1, false},
        {"", {}, {}, -1, false},
    };
    for (const Case& c : cases) {
        reopen();
        SCOPED_TRACE(c.lines);
        // Must exist before the history is built, as the message is logged during construction.
        LogCapture capture;
        auto history = with_state(c.lines);
        EXPECT_EQ(names(history->get_history()), c.history);
        EXPECT_EQ(names(history->get_recent()), c.recent);
        EXPECT_EQ(history->current_position(), c.current);
        EXPECT_EQ(capture.contains("Could not parse history list:"), c.logs_parse_error);
        // The corrected index is also written back to the state: current=7 over two entries is
        // stored as 1.
        EXPECT_EQ(stored("current"), std::to_string(c.current));
    }
}

TEST_F(HistoryTest, WithoutStateTheHistoryLivesInMemory) {
    History history(*notebook);
    history.append(Path("A"));
    EXPECT_EQ(history.get_current()->name(), "A");
    // Without a state pointer the history keeps a section of its own, reachable through uistate(),
    // and the notebook's state does not gain one.
    EXPECT_FALSE(notebook->state().contains("History"));
    EXPECT_EQ(history.uistate()->get("list").to_json(), R"([["A",null,null]])");
}

}  // namespace
}  // namespace quenzo
