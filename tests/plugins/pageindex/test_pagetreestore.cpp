// The page tree store over a real notebook: its rows against the index as
// pages come, go and move, the column values, the bold current page and
// the short life of the row cache.

#include <gtest/gtest.h>
#include <glib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/strings.h"
#include "notebook/notebook_fixtures.h"
#include "plugins/pageindex/pagetree_walk.h"
#include "plugins/pageindex/pagetreestore.h"

namespace quenzo::testing {
namespace {

// Builds notebooks of pages, opens them and holds a PageTreeStore over their index against what a
// tree view would see. Pages written before open() are rows from the start; later ones reach the
// store through a pass of the index or through the notebook's own move and delete calls. The store
// then reports row signals to a listener, and a fresh walk of the model is compared with the
// expected tree or with the names the listener has kept. The cache flush and the stepwise showing
// of wide rows run on the GLib main loop, so those tests must iterate the default context
// themselves. This fixture gives the small tree, LargeRowTest the wide one.
class PageTreeStoreTest : public NotebookFixture {
protected:
    // The resulting rows, which the tests address by number: Archive 0, Beta 0:0, Ghost 1, Home 2,
    // Projects 3, Alpha 3:0, Gamma 3:1. Each test calls open() itself, so it can still add pages
    // first.
    void SetUp() override {
        NotebookFixture::SetUp();
        for (const char* name : {"Archive", "Archive:Beta", "Projects", "Projects:Alpha", "Projects:Gamma", "Home"})
            write_page(name, std::string(name) + "\n");
        // Written a second time, now with links. Home has a page already and gains no row; Ghost
        // has none, so the link alone gives it a top-level row, which shifts Home to 2 and
        // Projects to 3.
        write_page("Projects:Alpha", "Alpha links [[Home]] and [[:Ghost]]\n");
    }
    // Runs one pass of the index, which takes up pages written after open() and passes the changes
    // on to the stores that follow it.
    void update_index() { notebook->index()->check_and_update(); }
};

TEST_F(PageTreeStoreTest, RowsFollowTheIndexAsPagesComeGoAndMove) {
    open();
    PageTreeStore store(*notebook->index());
    RecordingListener listener;
    // Set before the change under test, since the listener records just what is signalled from
    // here on.
    store.set_listener(&listener);
    const std::vector<std::string> start = {"Archive", "  Beta", "Ghost", "Home", "Projects", "  Alpha", "  Gamma"};
    EXPECT_EQ(tree(store), start) << "the link placeholder Ghost is a row too";

    write_page("Projects:Delta", "new\n");
    update_index();
    // Delta sorts between Alpha (3:0) and Gamma, so it takes 3:1 and Gamma moves on to 3:2.
    EXPECT_TRUE(contains(listener.events, "inserted 3:1")) << ::testing::PrintToString(listener.events);
    EXPECT_EQ(tree(store), (std::vector<std::string>{"Archive", "  Beta", "Ghost", "Home", "Projects", "  Alpha",
                                                     "  Delta", "  Gamma"}));
}

TEST_F(PageTreeStoreTest, MovesAndDeletesReachTheTree) {
    open();
    PageTreeStore store(*notebook->index());
    RecordingListener listener;
    store.set_listener(&listener);
    // The lines are dropped, but the store has now handed out its rows from before the move. A row
    // wrongly kept from that time would show up in the next walk with an old name or place.
    tree(store);

    notebook->move_page(Path("Projects:Alpha"), Path("Archive:Alpha"), true);
    EXPECT_EQ(tree(store), (std::vector<std::string>{"Archive", "  Alpha", "  Beta", "Ghost", "Home", "Projects",
                                                     "  Gamma"}));
    // Both paths hold whichever signal comes first: the move changes no top-level row, so Projects
    // stays 3 and Archive stays 0. Alpha leaves 3:0 and sorts before Beta, which makes it 0:0.
    EXPECT_TRUE(contains(listener.events, "deleted 3:0")) << ::testing::PrintToString(listener.events);
    EXPECT_TRUE(contains(listener.events, "inserted 0:0")) << ::testing::PrintToString(listener.events);

    // The last child of a section goes: the section loses its expander.
    listener.events.clear();
    notebook->delete_page(Path("Projects:Gamma"));
    EXPECT_EQ(tree(store), (std::vector<std::string>{"Archive", "  Alpha", "  Beta", "Ghost", "Home", "Projects"}));
    // Gamma was 3:1 at the start; with Alpha gone it has become 3:0.
    EXPECT_TRUE(contains(listener.events, "deleted 3:0")) << ::testing::PrintToString(listener.events);
    EXPECT_TRUE(contains(listener.events, "toggled 3")) << ::testing::PrintToString(listener.events);
    // A count of zero reads as an empty string, not as "0".
    EXPECT_EQ(std::get<std::string>(store.get_value(*store.lookup({3}), N_CHILD_COL)), "");

    // A whole section moves below another page.
    listener.events.clear();
    notebook->move_page(Path("Archive"), Path("Home:Archive"), true);
    // Archive leaves the top level, so Ghost moves up to 0 and Home to 1. Its children come along
    // one level deeper, at 1:0:0 and 1:0:1.
    EXPECT_EQ(tree(store), (std::vector<std::string>{"Ghost", "Home", "  Archive", "    Alpha", "    Beta",
                                                     "Projects"}));
}

TEST_F(PageTreeStoreTest, ColumnsOfPagesAndPlaceholders) {
    // Written before open(), so it is indexed with the rest and sorts last, at row 4. The
    // ampersand is there to tell the plain name column from the escaped tip column.
    write_page("R&D", "x\n");
    open();
    PageTreeStore store(*notebook->index());
    // One row's expected column values. The count is text, as the store gives it, and is empty for
    // a page without children.
    struct Case {
        TreePath treepath;
        std::string name;
        bool exists;
        int style;
        std::string n_children;
        std::string tip;
    };
    const std::vector<Case> cases = {
        {{0}, "Archive", true, PAGE_STYLE_NORMAL, "1", "Archive"},
        {{1}, "Ghost", false, PAGE_STYLE_ITALIC, "", "Ghost"},
        {{3}, "Projects", true, PAGE_STYLE_NORMAL, "2", "Projects"},
        {{4}, "R&D", true, PAGE_STYLE_NORMAL, "", "R&amp;D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MyTreeIter* row = store.lookup(c.treepath);
        // Ends the test on a missing row, because the checks below dereference the pointer.
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(std::get<std::string>(store.get_value(*row, NAME_COL)), c.name);
        EXPECT_EQ(std::get<bool>(store.get_value(*row, EXISTS_COL)), c.exists);
        EXPECT_EQ(std::get<int>(store.get_value(*row, STYLE_COL)), c.style);
        // No current page has been set on this store, so the weight is normal for the placeholder
        // as well as for the pages.
        EXPECT_EQ(std::get<int>(store.get_value(*row, WEIGHT_COL)), PAGE_WEIGHT_NORMAL);
        EXPECT_EQ(std::get<std::string>(store.get_value(*row, N_CHILD_COL)), c.n_children);
        EXPECT_EQ(std::get<std::string>(store.get_value(*row, TIP_COL)), c.tip);
        EXPECT_EQ(std::get<PageIndexRecord>(store.get_value(*row, PATH_COL)).name(), c.name);
        // A column number the store has no value for answers with the empty alternative of the
        // variant.
        EXPECT_TRUE(std::holds_alternative<std::monostate>(store.get_value(*row, 7)));
        // A row counts as existing exactly when its index record is not a mere link placeholder.
        EXPECT_EQ(store.get_indexpath(*row)->is_link_placeholder(), !c.exists);
    }
}

TEST_F(PageTreeStoreTest, CurrentPageIsBoldAndMovesWithRedraws) {
    open();
    PageTreeStore store(*notebook->index());
    RecordingListener listener;
    store.set_listener(&listener);
    // Looks the row up anew on each call, so no iterator is held across a change of the current
    // page. The result is dereferenced unchecked: pass tree paths of existing rows only.
    auto weight = [&store](const TreePath& treepath) { return std::get<int>(store.get_value(*store.lookup(treepath), WEIGHT_COL)); };

    EXPECT_EQ(store.set_current_page(Path("Projects:Gamma")), (TreePath{3, 1}));
    // One signal, since no row was bold before.
    EXPECT_EQ(listener.events, std::vector<std::string>{"changed 3:1"});
    EXPECT_EQ(weight({3, 1}), PAGE_WEIGHT_BOLD);
    EXPECT_EQ(weight({3, 0}), PAGE_WEIGHT_NORMAL);

    listener.events.clear();
    EXPECT_EQ(store.set_current_page(Path("Home")), TreePath{2});
    // The row that loses the bold weight has to be redrawn too, or a view would go on showing two
    // current pages.
    EXPECT_EQ(listener.events, (std::vector<std::string>{"changed 3:1", "changed 2"})) << "old row first";
    EXPECT_EQ(weight({3, 1}), PAGE_WEIGHT_NORMAL);

    // Not in the index: current all the same, no row to draw.
    listener.events.clear();
    // The result is the row's tree path, and nullopt means there is no row. The page is still
    // remembered as current, and Home at row 2 is redrawn because it stops being bold.
    EXPECT_EQ(store.set_current_page(Path("Nowhere")), std::nullopt);
    EXPECT_EQ(store.current_page(), Path("Nowhere"));
    EXPECT_EQ(listener.events, std::vector<std::string>{"changed 2"});

    listener.events.clear();
    EXPECT_EQ(store.set_current_page(std::nullopt), std::nullopt);
    EXPECT_EQ(store.current_page(), std::nullopt);
    // The page given up here had no row, so there is nothing to redraw.
    EXPECT_TRUE(listener.events.empty());
}

TEST_F(PageTreeStoreTest, SectionsAndReverseOrder) {
    open();
    // With a section path the store's top level is the children of that page; the page itself is
    // no row.
    PageTreeStore section(*notebook->index(), Path("Projects"));
    EXPECT_EQ(tree(section), (std::vector<std::string>{"Alpha", "Gamma"}));
    // Tree paths count from the section: Gamma is 1 here, where the whole tree has it at 3:1. The
    // page is still named by its full path.
    EXPECT_EQ(section.find(Path("Projects:Gamma")), TreePath{1});

    PageTreeStore reversed(*notebook->index(), Path("Projects"), true);
    EXPECT_EQ(tree(reversed), (std::vector<std::string>{"Gamma", "Alpha"}));

    // A section page that is not in the index gives a store without rows rather than a failure.
    PageTreeStore missing(*notebook->index(), Path("Nope"));
    EXPECT_EQ(missing.n_children_top(), 0);
    EXPECT_EQ(missing.lookup({0}), nullptr);
    EXPECT_TRUE(tree(missing).empty());
}

// Sets up its own directory instead of using the fixture, whose SetUp() would write pages.
TEST(PageTreeStoreEmpty, EmptyNotebookHasNoRows) {
    TempDir dir;
    install_index_opener();
    dir.write("notebook.quenzo", "[Notebook]\nshared=False\n");
    NotebookPtr notebook = Notebook::new_from_dir(FilePath(dir.str()));
    notebook->index()->check_and_update();
    PageTreeStore store(*notebook->index());
    EXPECT_EQ(store.n_children_top(), 0);
    // A null parent stands for the top level, and a null result for no first row, so a view's walk
    // ends before it begins.
    EXPECT_EQ(store.iter_children(nullptr), nullptr);
    EXPECT_EQ(store.set_current_page(Path("Home")), std::nullopt);
}

TEST_F(PageTreeStoreTest, CacheLastsOneBurstOfActivity) {
    open();
    PageTreeStore store(*notebook->index());
    // The stamp marks a generation of iterators. It must stay the same while the cache lives and
    // change once the cache is flushed.
    const int stamp = store.stamp();
    EXPECT_FALSE(store.flush_scheduled());
    // The monotonic clock counts microseconds and the timeout milliseconds; the cast comes first
    // so the product is computed in 64 bits.
    const gint64 timeout_us = gint64(PageTreeStore::FLUSH_TIMEOUT_MS) * 1000;
    // Read before the lookup that starts the period, so the time measured from here is never
    // shorter than the cache's real age. Both timing checks below lean on that.
    const gint64 looked_up = g_get_monotonic_time();
    ASSERT_NE(store.lookup({0}), nullptr);
    EXPECT_TRUE(store.flush_scheduled());
    EXPECT_FALSE(store.cache().empty());

    // Not at the next idle moment: the cache waits for the timeout...
    while (g_main_context_iteration(nullptr, FALSE)) {}
    // Checked only while the timeout cannot have passed yet. On a slow machine the loop above may
    // take longer than that, and a flush would then be right.
    if (g_get_monotonic_time() - looked_up < timeout_us) {
        EXPECT_FALSE(store.cache().empty());
        EXPECT_EQ(store.stamp(), stamp);
    }

    // ...then flushes at the next idle moment, and not before.
    const gint64 until = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (store.flush_scheduled() && g_get_monotonic_time() < until) g_main_context_iteration(nullptr, TRUE);
    // The loop above also ends after ten seconds, so a flush that never comes fails the checks
    // below instead of hanging the test.
    EXPECT_GE(g_get_monotonic_time() - looked_up, timeout_us);
    EXPECT_TRUE(store.cache().empty());
    EXPECT_NE(store.stamp(), stamp) << "iterators handed out before are invalid";

    // The next lookup starts a new period.
    store.lookup({0});
    EXPECT_TRUE(store.flush_scheduled());
}

TEST_F(PageTreeStoreTest, TeardownStopsFollowingTheIndex) {
    open();
    PageTreeStore store(*notebook->index());
    // Gives the store a row to hold, so the null lookup after the teardown shows that even a row
    // handed out before is gone.
    ASSERT_NE(store.lookup({0}), nullptr);
    RecordingListener listener;
    store.set_listener(&listener);
    store.teardown();
    write_page("Later", "x\n");
    update_index();
    // The index did take up a new page in the pass above; silence here means the store no longer
    // listens to it.
    EXPECT_TRUE(listener.events.empty());
    // A view that drops the model walks its rows once more: it gets none.
    EXPECT_EQ(store.lookup({0}), nullptr);
    EXPECT_EQ(store.iter_n_children(nullptr), 0);
    store.teardown();  // again: harmless
}

// A row with more children than a view can take in one go: they come to
// the view in idle steps, and what the view was told always matches the
// model, also while pages come and go meanwhile.
class LargeRowTest : public NotebookFixture {
protected:
    // Always 300 more than the store shows in one go, so a first walk leaves children for the idle
    // steps whatever that limit is.
    static constexpr int N_CHILDREN = static_cast<int>(PageTreeStoreBase::CHILDREN_AT_ONCE) + 300;

    // The zero padding makes the order by name the same as the order by number: C00009 comes
    // before C00010. The tests rely on it to tell a child's row from its number.
    static std::string child(int i) {
        char name[32];
        std::snprintf(name, sizeof name, "Wide:C%05d", i);
        return name;
    }

    // Home sorts before Wide, so Wide is row 1, the place that ViewOfWide and the tests count on.
    // Opening comes last, with all the children already written.
    void SetUp() override {
        NotebookFixture::SetUp();
        write_page("Home", "home\n");
        write_page("Wide", "many below\n");
        for (int i = 0; i < N_CHILDREN; ++i) write_page(child(i), "child\n");
        open();
    }

    // The children of Wide as a view learns them: first by walking, then
    // by the row signals.
    class ViewOfWide : public PageTreeStoreBase::RowListener {
    public:
        explicit ViewOfWide(PageTreeStoreBase& store) : store_(store) {}
        // Walks the children first and then tells the store that the row is expanded. The rest
        // then arrives through row_inserted(), so the store's listener must be set before. Names
        // are appended, so they must be empty at the call.
        void expand() {
            MyTreeIter* wide = store_.lookup({1});
            ASSERT_TRUE(wide && name_of(store_, *wide) == "Wide");
            for (MyTreeIter* row = store_.iter_children(wide); row; row = store_.iter_next(*row))
                names.push_back(name_of(store_, *row));
            // The count must cover the children shown so far, not those in the index, or the view
            // would expect rows it cannot reach.
            EXPECT_EQ(static_cast<std::int64_t>(names.size()), store_.iter_n_children(wide));
            store_.expanded({1});
        }
        void row_inserted(const TreePath& treepath, MyTreeIter& row) override {
            if (treepath.size() == 2 && treepath[0] == 1) {
                // A position equal to the size appends, a greater one would leave a gap: with 3
                // names, 3 is allowed and 4 is not. The assertion returns before the insert could
                // run past the end of the vector.
                ASSERT_LE(treepath[1], static_cast<int>(names.size())) << "a row after a gap";
                names.insert(names.begin() + treepath[1], name_of(store_, row));
            }
        }
        void row_changed(const TreePath& treepath, MyTreeIter&) override { check_known(treepath); }
        void row_has_child_toggled(const TreePath& treepath, MyTreeIter&) override { check_known(treepath); }
        void row_deleted(const TreePath& treepath) override {
            if (treepath.size() == 2 && treepath[0] == 1) {
                // Stricter than for an insert: with 3 names the last row that can go is 2.
                ASSERT_LT(treepath[1], static_cast<int>(names.size())) << "a row the view never had";
                names.erase(names.begin() + treepath[1]);
            }
        }
        // The model as a view walks it now.
        std::vector<std::string> walked() {
            std::vector<std::string> shown;
            MyTreeIter* wide = store_.lookup({1});
            for (MyTreeIter* row = store_.iter_children(wide); row; row = store_.iter_next(*row))
                shown.push_back(name_of(store_, *row));
            return shown;
        }
        std::vector<std::string> names;

    private:
        // A change or toggle signal for a child the view has not been told of would mean the store
        // reports rows it does not show yet.
        void check_known(const TreePath& treepath) {
            if (treepath.size() == 2 && treepath[0] == 1) {
                EXPECT_LT(treepath[1], static_cast<int>(names.size()));
            }
        }
        PageTreeStoreBase& store_;
    };

    // The top level as a view learns it: first by walking, then by the row
    // signals.
    class ViewOfTop : public PageTreeStoreBase::RowListener {
    public:
        explicit ViewOfTop(PageTreeStoreBase& store) : store_(store) {}
        std::vector<std::string> walked() {
            std::vector<std::string> shown;
            for (MyTreeIter* row = store_.iter_children(nullptr); row; row = store_.iter_next(*row))
                shown.push_back(name_of(store_, *row));
            return shown;
        }
        void row_inserted(const TreePath& treepath, MyTreeIter& row) override {
            if (treepath.size() != 1) return;
            ASSERT_LE(treepath[0], static_cast<int>(names.size())) << "a row after a gap";
            names.insert(names.begin() + treepath[0], name_of(store_, row));
        }
        void row_changed(const TreePath& treepath, MyTreeIter&) override {
            // Unfiltered by depth: for a deeper row the first number is its top-level ancestor,
            // which the view must know as well.
            EXPECT_LT(treepath[0], static_cast<int>(names.size()));
        }
        void row_has_child_toggled(const TreePath& treepath, MyTreeIter&) override {
            EXPECT_LT(treepath[0], static_cast<int>(names.size()));
        }
        void row_deleted(const TreePath& treepath) override {
            if (treepath.size() != 1) return;
            ASSERT_LT(treepath[0], static_cast<int>(names.size())) << "a row the view never had";
            names.erase(names.begin() + treepath[0]);
        }
        std::vector<std::string> names;

    private:
        PageTreeStoreBase& store_;
    };

    // Runs the main loop until the store has no more rows to show. Each iteration may block until
    // a source is ready, and after 20 seconds the wait is given up and reported as a failure.
    static void run_until_shown(PageTreeStoreBase& store) {
        const gint64 until = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
        while (store.revealing() && g_get_monotonic_time() < until) g_main_context_iteration(nullptr, TRUE);
        EXPECT_FALSE(store.revealing());
    }

    // Names for the numbers from up to but not including to. Cutting five characters takes off
    // "Wide:", so "Wide:C00007" becomes "C00007", as the name column has it.
    static std::vector<std::string> basenames(int from, int to) {
        std::vector<std::string> names;
        for (int i = from; i < to; ++i) names.push_back(child(i).substr(5));
        return names;
    }
};

TEST_F(LargeRowTest, ChildrenComeInStepsAndTheViewAlwaysMatchesTheModel) {
    PageTreeStore store(*notebook->index());
    ViewOfWide view(store);
    store.set_listener(&view);
    view.expand();
    ASSERT_EQ(view.names, basenames(0, PageTreeStoreBase::CHILDREN_AT_ONCE)) << "the first ones at once";
    EXPECT_TRUE(store.revealing());
    EXPECT_EQ(store.lookup({1, N_CHILDREN - 1}), nullptr) << "a child not shown yet is no row of the model yet";

    // Pages come and go while the rest is on its way: one among the shown
    // children, one among those still to come, one after the last.
    write_page(child(10) + "a", "new\n");
    // Number N_CHILDREN - 100 lies 200 beyond the first batch, so this page lands among the rows
    // still to come; the one above, C00010a, sorts right after C00010, which is shown.
    write_page(child(N_CHILDREN - 100) + "a", "new\n");
    write_page(child(N_CHILDREN), "new\n");
    // Removed on disk, not through the notebook, so the store learns of it from the index pass
    // below. Number 5 is among the shown children, N_CHILDREN - 50 among those still to come.
    std::filesystem::remove(at(encode_filename(child(5)) + ".txt"));
    std::filesystem::remove(at(encode_filename(child(N_CHILDREN - 50)) + ".txt"));
    notebook->index()->check_and_update();
    // Without rows still on their way, the comparison below would not test the state between two
    // steps.
    ASSERT_TRUE(store.revealing());
    EXPECT_EQ(view.names, view.walked()) << "counts of the model and of the view agree during the steps";

    run_until_shown(store);
    // Three pages added and two removed make one more than at the start.
    EXPECT_EQ(view.names.size(), static_cast<std::size_t>(N_CHILDREN + 1));
    EXPECT_EQ(view.names, view.walked());
    EXPECT_EQ(view.names.back(), child(N_CHILDREN).substr(5));
    EXPECT_TRUE(contains(view.names, child(10).substr(5) + "a"));
    EXPECT_FALSE(contains(view.names, child(N_CHILDREN - 50).substr(5)));

    // Shown whole, the row follows the index like any other.
    write_page(child(N_CHILDREN + 1), "new\n");
    notebook->index()->check_and_update();
    // Sorts after all the others, so it is appended at once, with no main loop run in between.
    EXPECT_EQ(view.names.back(), child(N_CHILDREN + 1).substr(5));
    EXPECT_EQ(view.names, view.walked());

    // Collapsed, the view forgets the children; expanded again, they come
    // in steps again.
    store.collapsed({1});
    // expand() appends to what is there, so without this the first batch would follow the old
    // names.
    view.names.clear();
    view.expand();
    EXPECT_EQ(view.names.size(), static_cast<std::size_t>(PageTreeStoreBase::CHILDREN_AT_ONCE));
    run_until_shown(store);
    EXPECT_EQ(view.names, view.walked());
    // One more than before the collapse was counted: the N_CHILDREN + 1 from the steps plus the
    // page added after them.
    EXPECT_EQ(view.names.size(), static_cast<std::size_t>(N_CHILDREN + 2));
}

// A view walks the whole top level when it gets the model: a section's
// tree with Wide's children at its top shows the first ones to that walk,
// the rest in steps, and the view keeps matching the model while pages
// come and go.
TEST_F(LargeRowTest, AWideTopLevelComesInStepsAndTheViewAlwaysMatchesTheModel) {
    PageTreeStore store(*notebook->index(), Path("Wide"));
    ViewOfTop view(store);
    store.set_listener(&view);
    // The top level is learnt by this walk alone; from here on names changes through row signals
    // only.
    view.names = view.walked();
    ASSERT_EQ(view.names, basenames(0, PageTreeStoreBase::CHILDREN_AT_ONCE)) << "the first ones at once";
    EXPECT_EQ(store.iter_n_children(nullptr), PageTreeStoreBase::CHILDREN_AT_ONCE);
    EXPECT_TRUE(store.revealing());
    // The page is in the index, but the model must deny the row until a step has announced it.
    EXPECT_EQ(store.lookup({N_CHILDREN - 1}), nullptr) << "a row not shown yet is no row of the model yet";

    write_page(child(10) + "a", "new\n");
    write_page(child(N_CHILDREN - 100) + "a", "new\n");
    write_page(child(N_CHILDREN), "new\n");
    std::filesystem::remove(at(encode_filename(child(5)) + ".txt"));
    std::filesystem::remove(at(encode_filename(child(N_CHILDREN - 50)) + ".txt"));
    notebook->index()->check_and_update();
    ASSERT_TRUE(store.revealing());
    EXPECT_EQ(view.names, view.walked()) << "counts of the model and of the view agree during the steps";

    run_until_shown(store);
    EXPECT_EQ(view.names.size(), static_cast<std::size_t>(N_CHILDREN + 1));
    EXPECT_EQ(view.names, view.walked());
    EXPECT_EQ(view.names.back(), child(N_CHILDREN).substr(5));
    EXPECT_TRUE(contains(view.names, child(10).substr(5) + "a"));
    EXPECT_FALSE(contains(view.names, child(N_CHILDREN - 50).substr(5)));
}

// The end of a long pass of the index: the view learns the new top level
// as when it first walked it, the first rows at once and the rest in steps.
TEST_F(LargeRowTest, ALongPassEndsWithTheTopLevelInSteps) {
    PageTreeStore store(*notebook->index(), Path("Wide"));
    ViewOfTop view(store);
    store.set_listener(&view);
    view.names = view.walked();
    // Shows all rows first, so that the steps seen after the pass are new ones and not left over
    // from the first walk.
    run_until_shown(store);
    ASSERT_EQ(view.names.size(), static_cast<std::size_t>(N_CHILDREN));
    // Goes past the number of rows followed in one pass, which makes the pass below a long one.
    const int added = PASS_ROWS_FOLLOWED + 50;
    for (int i = 0; i < added; ++i) write_page(child(N_CHILDREN + i), "new\n");
    notebook->index()->check_and_update();
    // The view held N_CHILDREN names before the pass. It has not walked again, so the shorter list
    // must have come about through the store's row signals.
    EXPECT_EQ(view.names, basenames(0, PageTreeStoreBase::CHILDREN_AT_ONCE)) << "the first ones at once";
    EXPECT_TRUE(store.revealing());
    run_until_shown(store);
    EXPECT_EQ(view.names, basenames(0, N_CHILDREN + added));
    EXPECT_EQ(view.names, view.walked());
}

TEST_F(LargeRowTest, FindingAPageShowsItsRowAtOnce) {
    PageTreeStore store(*notebook->index());
    ViewOfWide view(store);
    store.set_listener(&view);
    view.expand();
    // This child is far beyond the first batch. Finding it has to show it, or the tree path
    // returned would name a row the view does not have.
    const TreePath treepath = store.find(Path(child(N_CHILDREN - 2)));
    EXPECT_EQ(treepath, (TreePath{1, N_CHILDREN - 2}));
    MyTreeIter* row = store.lookup(treepath);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(name_of(store, *row), child(N_CHILDREN - 2).substr(5));
    // The rows up to and including N_CHILDREN - 2 are there, so one child is still missing.
    EXPECT_EQ(view.names, basenames(0, N_CHILDREN - 1)) << "the rows before it came with it, in order";
    // The current page's row is shown as well.
    EXPECT_EQ(store.set_current_page(Path(child(N_CHILDREN - 1))), (TreePath{1, N_CHILDREN - 1}));
    EXPECT_EQ(view.names, basenames(0, N_CHILDREN));
    // No name is missing any more; this checks that the stepping comes to its end as well.
    run_until_shown(store);
}

}  // namespace
}  // namespace quenzo::testing
