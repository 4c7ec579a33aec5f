// The page tree store over a real notebook: its rows against the index as
// pages come, go and move, the column values, the bold current page and
// the short life of the row cache.

#include <gtest/gtest.h>
#include <glib.h>

#include <string>
#include <vector>

#include "base/strings.h"
#include "notebook/notebook_fixtures.h"
#include "plugins/pageindex/pagetree_walk.h"
#include "plugins/pageindex/pagetreestore.h"

namespace quenzo::testing {
namespace {

class PageTreeStoreTest : public NotebookFixture {
protected:
    void SetUp() override {
        NotebookFixture::SetUp();
        for (const char* name : {"Archive", "Archive:Beta", "Projects", "Projects:Alpha", "Projects:Gamma", "Home"})
            write_page(name, std::string(name) + "\n");
        write_page("Projects:Alpha", "Alpha links [[Home]] and [[:Ghost]]\n");
    }
    void update_index() { notebook->index()->check_and_update(); }
};

TEST_F(PageTreeStoreTest, RowsFollowTheIndexAsPagesComeGoAndMove) {
    open();
    PageTreeStore store(*notebook->index());
    RecordingListener listener;
    store.set_listener(&listener);
    const std::vector<std::string> start = {"Archive", "  Beta", "Ghost", "Home", "Projects", "  Alpha", "  Gamma"};
    EXPECT_EQ(tree(store), start) << "the link placeholder Ghost is a row too";

    write_page("Projects:Delta", "new\n");
    update_index();
    EXPECT_TRUE(contains(listener.events, "inserted 3:1")) << ::testing::PrintToString(listener.events);
    EXPECT_EQ(tree(store), (std::vector<std::string>{"Archive", "  Beta", "Ghost", "Home", "Projects", "  Alpha",
                                                     "  Delta", "  Gamma"}));
}

TEST_F(PageTreeStoreTest, MovesAndDeletesReachTheTree) {
    open();
    PageTreeStore store(*notebook->index());
    RecordingListener listener;
    store.set_listener(&listener);
    tree(store);

    notebook->move_page(Path("Projects:Alpha"), Path("Archive:Alpha"), true);
    EXPECT_EQ(tree(store), (std::vector<std::string>{"Archive", "  Alpha", "  Beta", "Ghost", "Home", "Projects",
                                                     "  Gamma"}));
    EXPECT_TRUE(contains(listener.events, "deleted 3:0")) << ::testing::PrintToString(listener.events);
    EXPECT_TRUE(contains(listener.events, "inserted 0:0")) << ::testing::PrintToString(listener.events);

    // The last child of a section goes: the section loses its expander.
    listener.events.clear();
    notebook->delete_page(Path("Projects:Gamma"));
    EXPECT_EQ(tree(store), (std::vector<std::string>{"Archive", "  Alpha", "  Beta", "Ghost", "Home", "Projects"}));
    EXPECT_TRUE(contains(listener.events, "deleted 3:0")) << ::testing::PrintToString(listener.events);
    EXPECT_TRUE(contains(listener.events, "toggled 3")) << ::testing::PrintToString(listener.events);
    EXPECT_EQ(std::get<std::string>(store.get_value(*store.lookup({3}), N_CHILD_COL)), "");

    // A whole section moves below another page.
    listener.events.clear();
    notebook->move_page(Path("Archive"), Path("Home:Archive"), true);
    EXPECT_EQ(tree(store), (std::vector<std::string>{"Ghost", "Home", "  Archive", "    Alpha", "    Beta",
                                                     "Projects"}));
}

TEST_F(PageTreeStoreTest, ColumnsOfPagesAndPlaceholders) {
    write_page("R&D", "x\n");
    open();
    PageTreeStore store(*notebook->index());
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
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(std::get<std::string>(store.get_value(*row, NAME_COL)), c.name);
        EXPECT_EQ(std::get<bool>(store.get_value(*row, EXISTS_COL)), c.exists);
        EXPECT_EQ(std::get<int>(store.get_value(*row, STYLE_COL)), c.style);
        EXPECT_EQ(std::get<int>(store.get_value(*row, WEIGHT_COL)), PAGE_WEIGHT_NORMAL);
        EXPECT_EQ(std::get<std::string>(store.get_value(*row, N_CHILD_COL)), c.n_children);
        EXPECT_EQ(std::get<std::string>(store.get_value(*row, TIP_COL)), c.tip);
        EXPECT_EQ(std::get<PageIndexRecord>(store.get_value(*row, PATH_COL)).name(), c.name);
        EXPECT_TRUE(std::holds_alternative<std::monostate>(store.get_value(*row, 7)));
        EXPECT_EQ(store.get_indexpath(*row)->is_link_placeholder(), !c.exists);
    }
}

TEST_F(PageTreeStoreTest, CurrentPageIsBoldAndMovesWithRedraws) {
    open();
    PageTreeStore store(*notebook->index());
    RecordingListener listener;
    store.set_listener(&listener);
    auto weight = [&store](const TreePath& treepath) { return std::get<int>(store.get_value(*store.lookup(treepath), WEIGHT_COL)); };

    EXPECT_EQ(store.set_current_page(Path("Projects:Gamma")), (TreePath{3, 1}));
    EXPECT_EQ(listener.events, std::vector<std::string>{"changed 3:1"});
    EXPECT_EQ(weight({3, 1}), PAGE_WEIGHT_BOLD);
    EXPECT_EQ(weight({3, 0}), PAGE_WEIGHT_NORMAL);

    listener.events.clear();
    EXPECT_EQ(store.set_current_page(Path("Home")), TreePath{2});
    EXPECT_EQ(listener.events, (std::vector<std::string>{"changed 3:1", "changed 2"})) << "old row first";
    EXPECT_EQ(weight({3, 1}), PAGE_WEIGHT_NORMAL);

    // Not in the index: current all the same, no row to draw.
    listener.events.clear();
    EXPECT_EQ(store.set_current_page(Path("Nowhere")), std::nullopt);
    EXPECT_EQ(store.current_page(), Path("Nowhere"));
    EXPECT_EQ(listener.events, std::vector<std::string>{"changed 2"});

    listener.events.clear();
    EXPECT_EQ(store.set_current_page(std::nullopt), std::nullopt);
    EXPECT_EQ(store.current_page(), std::nullopt);
    EXPECT_TRUE(listener.events.empty());
}

TEST_F(PageTreeStoreTest, SectionsAndReverseOrder) {
    open();
    PageTreeStore section(*notebook->index(), Path("Projects"));
    EXPECT_EQ(tree(section), (std::vector<std::string>{"Alpha", "Gamma"}));
    EXPECT_EQ(section.find(Path("Projects:Gamma")), TreePath{1});

    PageTreeStore reversed(*notebook->index(), Path("Projects"), true);
    EXPECT_EQ(tree(reversed), (std::vector<std::string>{"Gamma", "Alpha"}));

    PageTreeStore missing(*notebook->index(), Path("Nope"));
    EXPECT_EQ(missing.n_children_top(), 0);
    EXPECT_EQ(missing.lookup({0}), nullptr);
    EXPECT_TRUE(tree(missing).empty());
}

TEST(PageTreeStoreEmpty, EmptyNotebookHasNoRows) {
    TempDir dir;
    install_index_opener();
    dir.write("notebook.quenzo", "[Notebook]\nshared=False\n");
    NotebookPtr notebook = Notebook::new_from_dir(FilePath(dir.str()));
    notebook->index()->check_and_update();
    PageTreeStore store(*notebook->index());
    EXPECT_EQ(store.n_children_top(), 0);
    EXPECT_EQ(store.iter_children(nullptr), nullptr);
    EXPECT_EQ(store.set_current_page(Path("Home")), std::nullopt);
}

TEST_F(PageTreeStoreTest, CacheLastsOneBurstOfActivity) {
    open();
    PageTreeStore store(*notebook->index());
    const int stamp = store.stamp();
    EXPECT_FALSE(store.flush_scheduled());
    ASSERT_NE(store.lookup({0}), nullptr);
    EXPECT_TRUE(store.flush_scheduled());
    EXPECT_FALSE(store.cache().empty());

    // Not before the timeout...
    g_usleep(100 * 1000);
    while (g_main_context_iteration(nullptr, FALSE)) {}
    EXPECT_FALSE(store.cache().empty());
    EXPECT_EQ(store.stamp(), stamp);

    // ...then at the next idle moment.
    const gint64 until = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
    while (store.flush_scheduled() && g_get_monotonic_time() < until) g_main_context_iteration(nullptr, TRUE);
    EXPECT_TRUE(store.cache().empty());
    EXPECT_NE(store.stamp(), stamp) << "iterators handed out before are invalid";

    // The next lookup starts a new period.
    store.lookup({0});
    EXPECT_TRUE(store.flush_scheduled());
}

TEST_F(PageTreeStoreTest, TeardownStopsFollowingTheIndex) {
    open();
    PageTreeStore store(*notebook->index());
    RecordingListener listener;
    store.set_listener(&listener);
    store.teardown();
    write_page("Later", "x\n");
    update_index();
    EXPECT_TRUE(listener.events.empty());
    store.teardown();  // again: harmless
}

}  // namespace
}  // namespace quenzo::testing
