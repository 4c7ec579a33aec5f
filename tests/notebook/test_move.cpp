// Moving, renaming, deleting and trashing pages with their links.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/log.h"
#include "newfs/errors.h"
#include "notebook/index/links.h"
#include "notebook/notebook.h"
#include "notebook_fixtures.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

using testing::NotebookFixture;

// Tests write their pages, call open(), change the notebook through its own methods and then
// compare files, index and signals. Moves and deletes refuse to work on an outdated index, so
// pages written after open() need an index update first.
class MovePage : public NotebookFixture {
protected:
    // "A" with the child "A:Q" and an attachment; "Links" points into it.
    void write_tree_with_links() {
        write_page("A", "Top of A links [[+Q]] and [[Z]]\n");
        write_page("A:Q", "Child of A links [[:A]]\n");
        dir.write("A/x.png", "not really a picture");
        write_page("Z", "Elsewhere\n");
        // Four ways to link into the tree: by plain name, by absolute name, with an anchor and
        // with a label. A rewrite has to change the page name and keep the rest.
        write_page("Links", "[[A]]\n[[:A:Q]]\n[[A#intro]]\n[[A|label of A]]\n");
    }
};

TEST_F(MovePage, RenameMovesFilesAndRewritesLinksToAndInside) {
    write_tree_with_links();
    open();
    // Capturing has to begin before the move, since a link that could not be rewritten might show
    // up as nothing but a warning.
    LogCapture log;
    notebook->move_page(Path("A"), Path("B"));
    EXPECT_EQ(log.messages(LogLevel::Warning), std::vector<std::string>());

    EXPECT_TRUE(exists("B.txt"));
    EXPECT_TRUE(exists("B/Q.txt"));
    EXPECT_EQ(read("B/x.png"), "not really a picture");
    EXPECT_FALSE(exists("A.txt"));
    EXPECT_FALSE(exists("A"));

    // Only the name part differs from the text written: the leading colon, the anchor and the
    // label all survive.
    EXPECT_EQ(body("Links.txt"), "[[B]]\n[[:B:Q]]\n[[B#intro]]\n[[B|label of A]]\n");
    // Relative links moved along with their targets.
    EXPECT_EQ(body("B.txt"), "Top of A links [[+Q]] and [[Z]]\n");
    // The child left its old place together with its parent, so its absolute link to the parent
    // must be rewritten inside the new file.
    EXPECT_EQ(body("B/Q.txt"), "Child of A links [[:B]]\n");

    EXPECT_TRUE(indexed("B"));
    EXPECT_TRUE(indexed("B:Q"));
    EXPECT_FALSE(indexed("A"));
    EXPECT_TRUE(notebook->index()->is_uptodate());
}

// In "P:A" the link [[Z]] means the sibling "P:Z". From "R:A" the same text would be looked up in
// "R" and miss it, so the move writes the full name instead. The index has to report the same
// target as the text.
TEST_F(MovePage, FloatingLinkOutOfTheMovedPageKeepsItsTarget) {
    write_page("P:A", "See [[Z]]\n");
    write_page("P:Z", "Sibling\n");
    write_page("R:Other", "Other namespace\n");
    open();
    notebook->move_page(Path("P:A"), Path("R:A"));
    const std::string text = body("R/A.txt");
    EXPECT_EQ(text, "See [[P:Z]]\n");
    auto links = notebook->links()->list_links(Path("R:A"));
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].target, Path("P:Z"));
}

// Here the linking page stays and its target moves. For [[A:Q]] the first name part finds "P:A"
// from the sibling, so just that part changes and the links stay short: [[B:Q]], not [[P:B:Q]].
TEST_F(MovePage, FloatingLinkFromASiblingFollowsTheMovedPage) {
    write_page("P:A", "Moved\n");
    write_page("P:A:Q", "Child\n");
    write_page("P:Friend", "[[A:Q]] and [[A]]\n");
    open();
    notebook->move_page(Path("P:A"), Path("P:B"));
    EXPECT_EQ(body("P/Friend.txt"), "[[B:Q]] and [[B]]\n");
}

TEST_F(MovePage, LinksAreRewrittenAsTheyResolvedBeforeTheFilesMoved) {
    // A link whose first name part left with the moved page was resolved
    // after the move, to another page, and kept: "Archive" and "X" are
    // gone once their only child has moved.
    struct Case {
        const char* what;
        const char* from;
        const char* to;
        std::vector<std::pair<const char*, const char*>> bodies;  // page file, body after the move
    };
    write_page("Notes", "[[+Page 2]]\n");
    write_page("Notes:Page 2", "two\n");
    write_page("Notes:Page 10", "[[Page 2]]\n");
    write_page("Q:U", "====== U ======\n[[X:Z2]] and [[X:Z2|zed]]\n");
    write_page("X:Z2", "z [[Z3]] [[:X:Z2#top]]\n");
    write_page("Z3", "top-level\n");
    // The rows build on each other in one open notebook: the second moves the page from where the
    // first one put it. In the last row [[X:Z2]] was found through the top-level "X", which exists
    // only as the parent of "Z2" and vanishes with it, while [[Z3]] means the same page from the
    // new place and stays as it is.
    const Case cases[] = {
        {"first move", "Notes:Page 2", "Archive:Page 2",
         {{"Notes.txt", "[[Archive:Page 2]]\n"}, {"Notes/Page_10.txt", "[[Archive:Page 2]]\n"}}},
        {"second move, the namespace goes", "Archive:Page 2", "Old:Page 2",
         {{"Notes.txt", "[[Old:Page 2]]\n"}, {"Notes/Page_10.txt", "[[Old:Page 2]]\n"}}},
        {"the only child moves", "X:Z2", "W:Z2",
         {{"Q/U.txt", "====== U ======\n[[W:Z2]] and [[W:Z2|zed]]\n"}, {"W/Z2.txt", "z [[Z3]] [[:W:Z2#top]]\n"}}},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        notebook->move_page(Path(c.from), Path(c.to));
        for (const auto& [file, text] : c.bodies) EXPECT_EQ(body(file), text) << file;
        EXPECT_EQ(log.messages(LogLevel::Warning), std::vector<std::string>());
        EXPECT_FALSE(indexed(c.from));
    }
}

TEST_F(MovePage, UnsavedEditsAreStoredBeforeAMoveAndDroppedByADelete) {
    // A page held with content not yet stored (as the editor holds it
    // while its autosave waits) was moved without it, and written again
    // under its old name when it was saved afterwards.
    struct Case {
        const char* what;
        const char* page;  // edited, held unsaved
        bool deleted;      // else "Top" moves to "Moved"
        const char* file;  // where the edit must be, or null
        const char* gone;  // no file may stay here
    };
    const Case cases[] = {
        {"rename", "Top", false, "Moved.txt", "Top.txt"},
        {"a page above moves", "Top:Child", false, "Moved/Child.txt", "Top/Child.txt"},
        {"a page linking into the moved part", "Linking", false, "Linking.txt", "Top.txt"},
        {"delete", "Top", true, nullptr, "Top.txt"},
        {"a page below is deleted", "Top:Child", true, nullptr, "Top/Child.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder. The notebook of the case before was released at
        // the end of its round, so nothing still works on the files removed here.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove_all(entry);
        dir.write("notebook.quenzo", "[Notebook]\nname=Notes\nshared=False\n");
        write_page("Top", "top\n");
        write_page("Top:Child", "child\n");
        write_page("Linking", "[[Top]]\n");
        open();
        PagePtr held = notebook->get_page(Path(c.page));
        // The stored content is loaded before it is replaced, so the page is held the way an
        // editor would hold it.
        ASSERT_TRUE(held->get_parsetree());
        // This changes the page in memory only; the file still has the old text, which the check
        // of modified() below relies on.
        held->parse(*get_page_format("quenzo-wiki"), "[[Top]] typed just now\n");
        ASSERT_TRUE(held->modified());
        if (c.deleted)
            notebook->delete_page(Path(c.page));
        else
            notebook->move_page(Path("Top"), Path("Moved"));
        // Whether the edit was stored or dropped, the held page must have nothing left to save;
        // otherwise a later save would bring the old file back.
        EXPECT_FALSE(held->modified());
        EXPECT_FALSE(exists(c.gone));
        // A deleted page has no place where its edit should turn up, so the two delete rows skip
        // this part and check only that the file is gone.
        if (c.file) {
            EXPECT_NE(body(c.file).find("typed just now"), std::string::npos) << read(c.file);
            // The link typed counted for the update.
            EXPECT_EQ(body(c.file).find("[[Top]]"), std::string::npos) << read(c.file);
        }
        // Notebook and page are both let go before the next round clears the folder and opens a
        // new notebook there.
        notebook.reset();
        held.reset();
    }
}

TEST_F(MovePage, MoveBelowItself) {
    write_page("A", "Parent\n");
    write_page("A:Q", "Child\n");
    open();
    // The target lies inside the folder that is being moved, so the files cannot simply be renamed
    // in one go: "A/Q.txt" has to end up as "A/B/Q.txt" while the folder "A" stays as the parent.
    notebook->move_page(Path("A"), Path("A:B"));
    EXPECT_EQ(body("A/B.txt"), "Parent\n");
    EXPECT_EQ(body("A/B/Q.txt"), "Child\n");
    EXPECT_FALSE(exists("A.txt"));
    EXPECT_FALSE(exists("A/Q.txt"));
    EXPECT_TRUE(indexed("A:B"));
    EXPECT_TRUE(indexed("A:B:Q"));
    EXPECT_FALSE(indexed("A:Q"));
}

// A name can be taken in three ways: "B" is a page, "C.txt" is a file that is no page and so gives
// a different error, and "D" has no file of its own but a folder with a child. The fourth call
// fails on the source instead. The bodies are read at the end to show that no refusal came half
// way through.
TEST_F(MovePage, TakenNamesRefuseBeforeAnythingMoves) {
    write_page("A", "Page A\n");
    write_page("B", "Page B\n");
    dir.write("C.txt", "no header, so no page\n");
    write_page("D:Child", "D has a folder\n");
    open();
    EXPECT_THROW(notebook->move_page(Path("A"), Path("B")), PageExistsError);
    EXPECT_THROW(notebook->move_page(Path("A"), Path("C")), PageNotAvailableError);
    EXPECT_THROW(notebook->move_page(Path("A"), Path("D")), PageExistsError);
    EXPECT_THROW(notebook->move_page(Path("Nothing"), Path("E")), PageNotFoundError);
    EXPECT_EQ(body("A.txt"), "Page A\n");
    EXPECT_EQ(body("B.txt"), "Page B\n");
}

TEST_F(MovePage, ANewNameBelowALinkedFolderOutsideIsRefused) {
    write_tree_with_links();
    testing::TempDir outside;
    // The link is made before the notebook is opened, and its target lies outside the notebook
    // folder, so a name below "Ext" looks local but would put files elsewhere.
    std::filesystem::create_directory_symlink(outside.path(), dir.path() / "Ext");
    open();
    // "A" has a folder with a child and an attachment, while "Z" is a single file. Both kinds must
    // be refused before any part is moved, so the sources are intact afterwards and the outside
    // folder is still empty.
    EXPECT_THROW(notebook->move_page(Path("A"), Path("Ext:A")), Error);
    EXPECT_THROW(notebook->move_page(Path("Z"), Path("Ext:Z")), Error);
    EXPECT_EQ(body("A.txt"), "Top of A links [[+Q]] and [[Z]]\n");
    EXPECT_TRUE(exists("A/x.png"));
    EXPECT_EQ(body("Z.txt"), "Elsewhere\n");
    EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
}

// "Ghost" exists only as the target of a link and has no file. The move is announced, but with
// nothing moved on disk the closing "moved-page" signal does not follow.
TEST_F(MovePage, PlaceholderMoveOnlyRewritesLinks) {
    write_page("X", "[[Ghost]]\n");
    open();
    record({"move-page", "moved-page"});
    notebook->move_page(Path("Ghost"), Path("Spirit"));
    EXPECT_EQ(body("X.txt"), "[[Spirit]]\n");
    EXPECT_EQ(signals, (std::vector<std::string>{"move-page"}));
}

TEST_F(MovePage, UpdateHeadingReplacesOrAddsTheOpeningHeading) {
    write_page("A", "====== A ======\nText\n");
    write_page("C", "No heading here\n");
    open();
    // The two flags ask for link updates and for a new heading. "A" opens with a heading that is
    // replaced, and "C" has none, so one is added above its text, which must survive.
    notebook->move_page(Path("A"), Path("B"), true, true);
    notebook->move_page(Path("C"), Path("D"), true, true);
    EXPECT_EQ(notebook->get_page(Path("B"))->get_title(), "B");
    EXPECT_EQ(notebook->get_page(Path("D"))->get_title(), "D");
    EXPECT_NE(body("D.txt").find("No heading here"), std::string::npos);
}

// The extension belongs to the page, not to the layout's default: a move that built the new name
// from the default would turn "Notes.md" into "Kept.txt" and have its Markdown read as wiki text.
TEST_F(MovePage, MarkdownPageKeepsItsExtension) {
    write_page("Notes", "Some *markdown* text\n", ".md");
    open();
    notebook->move_page(Path("Notes"), Path("Kept"));
    EXPECT_TRUE(exists("Kept.md"));
    EXPECT_FALSE(exists("Kept.txt"));
    EXPECT_TRUE(indexed("Kept"));
    EXPECT_EQ(notebook->get_page(Path("Kept"))->format()->id(), "markdown");
}

TEST_F(MovePage, StepsYieldEachRewrittenPageAndSignalsFollowTheMove) {
    write_tree_with_links();
    open();
    record({"move-page", "moved-page", "store-page", "stored-page"});
    std::vector<std::string> yielded;
    // The work is done as the loop draws from the generator, so it has to be run to its end. Pages
    // that moved come first and pages that link to them follow; "B" is listed although its own
    // text comes out unchanged.
    for (const Path& page : notebook->move_page_iter(Path("A"), Path("B"))) yielded.push_back(page.name());
    EXPECT_EQ(yielded, (std::vector<std::string>{"B", "B:Q", "Links"}));
    // Stops the test before the two elements are read if fewer signals arrived.
    ASSERT_GE(signals.size(), 2u);
    EXPECT_EQ(signals[0], "move-page");
    EXPECT_EQ(signals[1], "moved-page");
}

TEST_F(MovePage, CachedPageOfTheOldNameShowsNoContentAfterwards) {
    write_page("A", "Text\n");
    open();
    PagePtr held = notebook->get_page(Path("A"));
    // Loading the content first gives the held page something to lose; without it the final check
    // would say little about cached content.
    ASSERT_TRUE(held->get_parsetree());
    notebook->move_page(Path("A"), Path("B"));
    EXPECT_FALSE(held->hascontent());
}

TEST_F(MovePage, TheHomeSettingFollowsTheHomePageAndItsParents) {
    struct Case {
        const char* home;
        const char* from;
        const char* to;
        const char* new_home;  // null: the setting stays as it was
    };
    // The setting changes when the home page or a page above it moves: with home "A:Q", moving "A"
    // to "B" gives "B:Q". It stays when only a child of the home page moves, and "Homework" must
    // not count as lying below "Home" just because the names begin alike.
    const Case cases[] = {
        {"Home", "Home", "Start", "Start"},
        {"Home", "Home", "Journal:Start", "Journal:Start"},
        {"A:Q", "A", "B", "B:Q"},
        {"A:Q", "A:Q", "A:R", "A:R"},
        {"A", "A:Q", "A:R", nullptr},
        {"Home", "Homework", "Chores", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.home) + ": " + c.from + " -> " + c.to);
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove_all(entry);
        dir.write("notebook.quenzo", std::string("[Notebook]\nname=Notes\nhome=") + c.home + "\nshared=False\n");
        for (const char* page : {"Home", "Homework", "A", "A:Q"}) write_page(page, "text\n");
        open();
        notebook->move_page(Path(c.from), Path(c.to));
        const std::string expected = c.new_home ? c.new_home : c.home;
        EXPECT_EQ(notebook->get_home_page()->name(), expected);
        // The file is read as well as the notebook asked, since the new value has to outlast the
        // session and the other settings must not be lost when it is written.
        const std::string config = read("notebook.quenzo");
        EXPECT_NE(config.find("home=" + expected + "\n"), std::string::npos) << config;
        EXPECT_NE(config.find("name=Notes\n"), std::string::npos) << config;
        notebook.reset();
    }
}

// Adds nothing to the helpers; a class of its own gives these tests a separate suite name in
// GoogleTest.
class DeletePage : public MovePage {};

TEST_F(DeletePage, LinksBecomeTheirVisibleText) {
    write_page("A", "Page A\n");
    write_page("A:Q", "Child\n");
    write_page("Links", "See [[A|the label]] and [[:A:Q]] and [[Z]]\n");
    open();
    EXPECT_TRUE(notebook->delete_page(Path("A")));
    EXPECT_FALSE(exists("A.txt"));
    EXPECT_FALSE(exists("A"));
    // A link with a label leaves the label, one without leaves its text as written, so [[:A:Q]]
    // keeps its leading colon. The child was deleted along with its parent, which is why links to
    // it are undone too.
    EXPECT_EQ(body("Links.txt"), "See the label and :A:Q and [[Z]]\n");
    EXPECT_FALSE(indexed("A:Q"));
}

TEST_F(DeletePage, WithoutLinkUpdateLinksStay) {
    write_page("A", "Page A\n");
    write_page("Links", "[[A]]\n");
    open();
    // The second argument switches the link update off, so the link remains and now points to a
    // page without a file.
    EXPECT_TRUE(notebook->delete_page(Path("A"), false));
    EXPECT_EQ(body("Links.txt"), "[[A]]\n");
}

TEST_F(DeletePage, NothingToDeleteStillAnnounces) {
    write_page("Other", "Text\n");
    open();
    record({"delete-page", "deleted-page"});
    // The return value says whether something was removed, and it is false here, yet listeners
    // still get both signals in order.
    EXPECT_FALSE(notebook->delete_page(Path("Missing")));
    EXPECT_EQ(signals, (std::vector<std::string>{"delete-page", "deleted-page"}));
}

TEST_F(DeletePage, TrashRefusedWhenDisabled) {
    dir.write("notebook.quenzo", "[Notebook]\nshared=False\ndisable_trash=True\n");
    write_page("A", "Page A\n");
    open();
    record({"delete-page", "deleted-page"});
    EXPECT_THROW(notebook->trash_page(Path("A")), TrashNotSupportedError);
    // The iterating form has to throw on the call itself, before a first step is drawn; the same
    // goes for signals, none of which may go out for a refused operation.
    EXPECT_THROW(notebook->trash_page_iter(Path("A")), TrashNotSupportedError);
    EXPECT_TRUE(signals.empty());
    EXPECT_TRUE(exists("A.txt"));
}

TEST_F(DeletePage, TrashMovesFilesAndTurnsLinksIntoText) {
    write_page("A", "Page A\n");
    write_page("A:Q", "Child\n");
    write_page("Links", "[[A]] and [[A:Q]]\n");
    open();
    PagePtr held = notebook->get_page(Path("A"));
    // The page is asked for its children before the operation, so the opposite answer afterwards
    // shows that the held object was refreshed.
    ASSERT_TRUE(held->haschildren());
    record({"delete-page", "deleted-page"});
    // Whether a trash exists depends on the desktop the tests run on. Where there is none, the
    // test is skipped rather than failed, and the checks below are not reached.
    try {
        EXPECT_TRUE(notebook->trash_page(Path("A")));
    } catch (const TrashNotSupportedError& e) {
        GTEST_SKIP() << "no desktop trash here: " << e.msg();
    }
    EXPECT_FALSE(exists("A.txt"));
    EXPECT_FALSE(exists("A"));
    EXPECT_FALSE(held->haschildren());
    EXPECT_FALSE(held->hascontent());
    EXPECT_EQ(body("Links.txt"), "A and A:Q\n");
    EXPECT_EQ(signals, (std::vector<std::string>{"delete-page", "deleted-page"}));
}

TEST_F(DeletePage, TheTopLevelIsNeverDeleted) {
    write_page("A", "Page A\n");
    open();
    // The empty path stands for the notebook root, so deleting it would take every page along; it
    // is refused as a bad argument.
    EXPECT_THROW(notebook->delete_page(Path()), std::invalid_argument);
    EXPECT_TRUE(exists("A.txt"));
}

// Links are found through the index, so with an outdated one a change could leave some of them
// pointing to the old name. All the operations refuse up front, the iterating one already when
// called, and files and links stay as they were.
TEST_F(MovePage, StaleIndexRefusesEveryChange) {
    write_tree_with_links();
    open();
    notebook->index()->flag_reindex();
    ASSERT_FALSE(notebook->index()->is_uptodate());
    EXPECT_THROW(notebook->move_page(Path("A"), Path("B")), IndexNotUptodateError);
    EXPECT_THROW(notebook->move_page_iter(Path("A"), Path("B")), IndexNotUptodateError);
    EXPECT_THROW(notebook->delete_page(Path("A")), IndexNotUptodateError);
    EXPECT_THROW(notebook->trash_page(Path("A")), IndexNotUptodateError);
    EXPECT_TRUE(exists("A.txt"));
    EXPECT_EQ(body("Links.txt"), "[[A]]\n[[:A:Q]]\n[[A#intro]]\n[[A|label of A]]\n");
}

TEST_F(MovePage, FollowersOfTheIndexHearOfAManyPageRenameOnceAtItsEnd) {
    // The index announced each rewritten page: the back-links pane read
    // every back-link again after each of them, tens of thousands of times.
    // The pages to rewrite are told with the pages done of the pages to do.
    constexpr int MANY = 150;
    write_page("Home", "Home\n");
    for (int i = 0; i < MANY; ++i) write_page("Many:P" + std::to_string(i), "To [[Home]]\n");
    open();
    std::vector<std::string> heard;
    Index& index = *notebook->index();
    // The listeners are connected after open(), so the signals of the first indexing do not mix
    // with those of the move.
    index.connect("changed", [&] { heard.push_back("changed"); });
    index.update_iter()->connect("pass-started", [&] { heard.push_back("pass-started"); });
    index.update_iter()->connect("pass-ended", [&] { heard.push_back("pass-ended"); });
    std::vector<StepProgress> counted;
    // Drawing the steps is what carries the move out. Steps without a number belong to uncounted
    // parts and are left out of the list.
    for (StepProgress& step : notebook->move_page_progress(Path("Home"), Path("Start")))
        if (step.number) counted.push_back(std::move(step));

    // The exact list proves both points: one pass instead of 150, and "changed" only after that
    // pass has ended.
    EXPECT_EQ(heard, (std::vector<std::string>{"pass-started", "pass-ended", "changed"}));
    ASSERT_GE(counted.size(), static_cast<std::size_t>(MANY));
    EXPECT_EQ(counted.front().number, 0);
    // The number tells pages already done when a step is given out, so with 150 pages it starts at
    // 0 and the step before the last page carries 149.
    EXPECT_GE(counted.back().number, MANY - 1);
    for (std::size_t i = 0; i < counted.size(); ++i) {
        EXPECT_EQ(counted[i].total, MANY);
        if (i > 0) {
            EXPECT_GE(counted[i].number, counted[i - 1].number);
        }
    }
    for (int i = 0; i < MANY; ++i) EXPECT_EQ(body("Many/P" + std::to_string(i) + ".txt"), "To [[Start]]\n");
    EXPECT_TRUE(index.is_uptodate());
    EXPECT_EQ(notebook->links()->n_list_links(Path("Start"), LINK_DIR_BACKWARD), MANY);
    EXPECT_FALSE(indexed("Home"));
}

// One bar for the whole move: the reading, the move and the rewriting
// each counted from zero ran the bar to its end and back to nothing. And
// what a move stopped half way did, for the message after a cancel.
TEST_F(MovePage, AMoveFillsOneBarThroughItsPhasesAndReportsWhatItDid) {
    constexpr int MANY = 30;
    write_page("Home", "====== Home ======\nHome\n");
    for (int i = 0; i < MANY; ++i) write_page("Many:P" + std::to_string(i), "To [[Home]]\n");
    struct Case {
        const char* to;
        bool update_links;
        int stop_after;  // rewritten pages before the steps are dropped; -1: all
        std::vector<std::string> phases;
        int updated;
        bool heading;
    };
    const std::vector<std::string> all{"Reading the pages that link here", "Moving the page", "Updating the links",
                                       "Finishing"};
    // The page travels on from row to row: "Home" to "Start", to "Begin", to "Origin". In the
    // second row the steps are dropped at the eleventh counted one, whose number is 10, when ten
    // pages are written; the finishing phase is not reached, so the heading stays old. The last
    // row asks for no link update, which leaves out the phases for reading and updating but still
    // renews the heading.
    const Case cases[] = {
        {"Start", true, -1, all, MANY, true},
        {"Begin", true, 10, {all[0], all[1], all[2]}, 10, false},
        {"Origin", false, -1, {"Moving the page", "Finishing"}, 0, true},
    };
    open();
    std::string from = "Home";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        // The report is shared with the steps, so it can still be read after they have been
        // destroyed.
        auto report = std::make_shared<PageOperationReport>();
        std::vector<std::string> phases;
        double bar = 0;
        int rewritten = 0;
        {
            // The block limits the life of the steps: leaving it with work outstanding drops the
            // rest of the operation, as a cancel would, and only then is the report examined.
            Steps steps = notebook->move_page_progress(Path(from), Path(c.to), c.update_links, true, report);
            while (auto step = steps.next()) {
                if (!step->phase.empty() && (phases.empty() || phases.back() != step->phase))
                    phases.push_back(step->phase);
                if (step->fraction) {
                    // The bar may stand still but must not go back, even where one phase gives way
                    // to the next, because its last value is kept across all phases.
                    EXPECT_GE(*step->fraction, bar) << step->phase << " " << step->message;
                    bar = *step->fraction;
                }
                // A counted step names the page rewritten next.
                if (step->number && c.stop_after >= 0 && rewritten++ == c.stop_after) break;
            }
        }
        // This phase is not listed in the table, so it is taken out if it comes first and the
        // remaining phases can be compared exactly.
        if (phases.front() == "Finding the pages that link here") phases.erase(phases.begin());
        EXPECT_EQ(phases, c.phases);
        if (c.stop_after < 0) {
            EXPECT_DOUBLE_EQ(bar, 1.0);
        }
        EXPECT_TRUE(report->moved);
        EXPECT_EQ(report->pages_to_update, c.update_links ? MANY : 0);
        EXPECT_EQ(report->pages_updated, c.updated);
        EXPECT_TRUE(report->heading_asked);
        EXPECT_EQ(report->heading_updated, c.heading);
        int linking_new = 0;
        // Counts in the files themselves, so that the number in the report is held against what
        // was really written.
        for (int i = 0; i < MANY; ++i)
            if (body("Many/P" + std::to_string(i) + ".txt") == "To [[" + std::string(c.to) + "]]\n") ++linking_new;
        if (c.update_links) {
            EXPECT_EQ(linking_new, c.updated) << "the report counts the pages written";
        }
        // Finding the heading at position 0 means the page opens with it; the comparison therefore
        // covers both the rows that expect a new heading and the one that does not.
        EXPECT_EQ(body(std::string(c.to) + ".txt").find("====== " + std::string(c.to) + " ======") == 0, c.heading)
            << body(std::string(c.to) + ".txt");
        from = c.to;
        // Links left by a dropped move are rewritten by the next one.
        for (int i = 0; i < MANY; ++i) write_page("Many:P" + std::to_string(i), "To [[" + from + "]]\n");
        // The pages were just written straight to disk, so the index has to read them before the
        // next move looks for links to the new name.
        notebook->index()->check_and_update();
    }
}

TEST_F(DeletePage, ADeleteReportsThePagesWhoseLinksItRemoved) {
    write_page("A", "Page A\n");
    for (int i = 0; i < 5; ++i) write_page("L" + std::to_string(i), "To [[A]]\n");
    open();
    auto report = std::make_shared<PageOperationReport>();
    int yielded = 0;
    {
        Generator<Path> pages = notebook->delete_page_iter(Path("A"), true, report);
        // Each page is yielded before it is written. Breaking at the third means two were
        // finished, so of five pages three are left, and the files counted below must agree with
        // that.
        while (pages.next())
            if (++yielded == 3) break;
    }
    EXPECT_TRUE(report->moved) << "the files went";
    EXPECT_EQ(report->pages_to_update, 5);
    EXPECT_EQ(report->pages_updated, 2) << "the third page was told, not yet written";
    EXPECT_EQ(report->pages_left(), 3);
    int left = 0;
    for (int i = 0; i < 5; ++i) left += body("L" + std::to_string(i) + ".txt") == "To [[A]]\n";
    EXPECT_EQ(left, 3);
}

TEST_F(MovePage, AnOperationHoldingTheNotebookRefusesAMove) {
    write_page("A", "Page A\n");
    open();
    auto holder = std::make_shared<NotebookOperation>(*notebook, "Busy elsewhere", Steps());
    // An operation without any steps is enough to hold the notebook, and it does so from this call
    // on: the move that follows directly is already refused.
    holder->run_on_idle();
    try {
        notebook->move_page(Path("A"), Path("B"));
        FAIL() << "move went ahead";
    } catch (const NotebookOperationOngoing& e) {
        // The error carries the message of the operation that is in the way, not one about the
        // move, so the user can be told what is still running.
        EXPECT_EQ(e.msg(), "Busy elsewhere");
    }
    holder->cancel();
    EXPECT_TRUE(exists("A.txt"));
}

}  // namespace
}  // namespace quenzo
