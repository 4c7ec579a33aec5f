// The trees and the cloud of the tags pane over a real notebook: tags at
// the top with their pages below, the pages that carry a set of tags, the
// current page bold wherever it shows, and the tags the cloud offers.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/strings.h"
#include "notebook/notebook_fixtures.h"
#include "plugins/pageindex/pagetree_walk.h"
#include "plugins/tags/tagcloud.h"
#include "plugins/tags/tagtreestores.h"

namespace quenzo::testing {
namespace {

class TagTreesTest : public NotebookFixture {
protected:
    void SetUp() override {
        NotebookFixture::SetUp();
        write_page("Projects", "Projects\n");
        write_page("Projects:Roof", "Fix the roof @work @home\n");
        write_page("Projects:Roof:Tiles", "Buy tiles\n");
        write_page("Office", "Desk @work\n");
        write_page("Garden", "Seeds @home @spring\n");
        write_page("Notes", "Nothing tagged\n");
        open();
    }

    std::vector<std::string> bold(PageTreeStoreBase& store) {
        std::vector<std::string> rows;
        for (const TreePath& treepath : store.find_all(Path("Projects:Roof"))) {
            MyTreeIter* row = store.lookup(treepath);
            if (std::get<int>(store.get_value(*row, WEIGHT_COL)) == PAGE_WEIGHT_BOLD) rows.push_back(str(treepath));
        }
        return rows;
    }
};

TEST_F(TagTreesTest, TagsTreeListsEveryTagWithItsPages) {
    TagsPageTreeStore store(*notebook->index());
    EXPECT_EQ(tree(store), (std::vector<std::string>{"home", "  Garden", "  Projects:Roof", "    Tiles", "spring",
                                                     "  Garden", "work", "  Office", "  Projects:Roof", "    Tiles"}));

    // A tag row: its name, its page count, no page behind it.
    MyTreeIter* work = store.lookup({2});
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(work->hint, IS_TAG);
    EXPECT_EQ(std::get<std::string>(store.get_value(*work, N_CHILD_COL)), "2");
    EXPECT_EQ(std::get<std::string>(store.get_value(*work, TIP_COL)), "work");
    EXPECT_TRUE(std::get<bool>(store.get_value(*work, EXISTS_COL)));
    EXPECT_EQ(std::get<int>(store.get_value(*work, WEIGHT_COL)), PAGE_WEIGHT_NORMAL);
    EXPECT_FALSE(store.get_indexpath(*work).has_value());
    ASSERT_TRUE(store.get_tag(*work).has_value());
    EXPECT_EQ(store.get_tag(*work)->name(), "work");

    // A page row below a tag: a page like any other.
    MyTreeIter* roof = store.lookup({2, 1});
    ASSERT_NE(roof, nullptr);
    EXPECT_EQ(roof->hint, IS_PAGE);
    EXPECT_EQ(store.get_indexpath(*roof)->name(), "Projects:Roof");
    EXPECT_EQ(std::get<std::string>(store.get_value(*roof, TIP_COL)), "Roof");
    EXPECT_FALSE(store.get_tag(*roof).has_value());

    TagsPageTreeStore basenames(*notebook->index(), {}, false);
    EXPECT_EQ(tree(basenames), (std::vector<std::string>{"home", "  Garden", "  Roof", "    Tiles", "spring",
                                                         "  Garden", "work", "  Office", "  Roof", "    Tiles"}));
}

TEST_F(TagTreesTest, TaggedTreeListsThePagesCarryingAllTags) {
    struct Case {
        std::vector<std::string> tags;
        bool full_names;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {{"work"}, true, {"Office", "Projects:Roof", "  Tiles"}},
        {{"@work", "home"}, true, {"Projects:Roof", "  Tiles"}},
        {{"work", "home"}, false, {"Roof", "  Tiles"}},
        {{"home", "spring"}, true, {"Garden"}},
        {{"work", "nosuchtag"}, true, {}},
    };
    for (const Case& c : cases) {
        TaggedPageTreeStore store(*notebook->index(), c.tags, c.full_names);
        EXPECT_EQ(tree(store), c.rows) << ::testing::PrintToString(c.tags);
    }
}

TEST_F(TagTreesTest, CurrentPageIsBoldUnderEveryTag) {
    TagsPageTreeStore store(*notebook->index());
    RecordingListener listener;
    store.set_listener(&listener);
    tree(store);

    store.set_current_page(Path("Projects:Roof"));
    EXPECT_EQ(bold(store), (std::vector<std::string>{"0:1", "2:1"}));
    EXPECT_EQ(listener.events, (std::vector<std::string>{"changed 0:1", "changed 2:1"}));

    // A page that is in no tag: the former page is redrawn normal, nothing
    // else happens.
    listener.events.clear();
    EXPECT_FALSE(store.set_current_page(Path("Notes")).has_value());
    EXPECT_TRUE(bold(store).empty());
    EXPECT_EQ(listener.events, (std::vector<std::string>{"changed 0:1", "changed 2:1"}));
}

TEST_F(TagTreesTest, TreesFollowTagsAddedAndRemoved) {
    TaggedPageTreeStore store(*notebook->index(), {"work"});
    RecordingListener listener;
    store.set_listener(&listener);
    tree(store);

    write_page("Garden", "Seeds @home @spring @work\n");
    notebook->index()->check_and_update();
    EXPECT_EQ(tree(store), (std::vector<std::string>{"Garden", "Office", "Projects:Roof", "  Tiles"}));
    write_page("Office", "Desk\n");
    notebook->index()->check_and_update();
    EXPECT_EQ(tree(store), (std::vector<std::string>{"Garden", "Projects:Roof", "  Tiles"}));
    EXPECT_TRUE(contains(listener.events, "inserted 0")) << ::testing::PrintToString(listener.events);
    EXPECT_TRUE(contains(listener.events, "deleted 1")) << ::testing::PrintToString(listener.events);
}

// A rename rewrites every page that links to the renamed one: a pass of
// thousands of rows changed in place. The page index, the tags trees and
// the journal counted each as a change to follow and, after the first
// hundred, showed no rows until the rename ended.
TEST_F(TagTreesTest, RowsRewrittenByARenameKeepEveryTreeShown) {
    constexpr int MANY = PASS_ROWS_FOLLOWED * 3;
    for (int i = 0; i < MANY; ++i) write_page("Many:P" + std::to_string(i), "@work To [[Office]]\n");
    notebook->index()->check_and_update();
    struct Case {
        const char* what;
        std::function<std::unique_ptr<PageTreeStoreBase>()> make;
    };
    const Case cases[] = {
        {"page index", [&] { return std::make_unique<PageTreeStore>(*notebook->index()); }},
        {"tags tree", [&] { return std::make_unique<TagsPageTreeStore>(*notebook->index()); }},
        {"tagged pages",
         [&] { return std::make_unique<TaggedPageTreeStore>(*notebook->index(), std::vector<std::string>{"work"}); }},
    };
    std::string from = "Office";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<PageTreeStoreBase> store = c.make();
        RecordingListener listener;
        store->set_listener(&listener);
        const std::size_t rows = tree(*store).size();
        ASSERT_GT(rows, std::size_t(MANY));
        int stored = 0;
        long blank = 0;
        const ScopedConnection watch(notebook->connect("stored-page", [&](Page&) {
            ++stored;
            if (store->mixin().resting() || store->n_children_top() == 0) ++blank;
        }));
        const std::string to = from + "X";
        notebook->move_page(Path(from), Path(to));
        EXPECT_GE(stored, MANY);
        EXPECT_EQ(blank, 0) << "the tree showed no rows while the pages were rewritten";
        const std::vector<std::string> after = tree(*store);
        EXPECT_TRUE(std::any_of(after.begin(), after.end(), [&](const std::string& row) { return strip(row) == to; }))
            << ::testing::PrintToString(after);
        from = to;
    }
}

// A pass that inserts and deletes hundreds of rows (another program added
// and removed page files, found by a check): past the first rows each
// tree holds still, and a view reads from it the rows it held then, the
// children of the row it expanded included, and hears of no row coming or
// going; once the pass ends it shows what a new tree of the same kind
// shows. Sampled after each row the index inserts or deletes.
TEST_F(TagTreesTest, ALongPassLeavesEveryTreeAsTheViewHeldItUntilItEnds) {
    constexpr int MANY = PASS_ROWS_FOLLOWED * 3;
    for (int i = 0; i < MANY; ++i) write_page("Bulk:P" + std::to_string(i), "@work old\n");
    notebook->index()->check_and_update();
    struct Case {
        const char* what;
        std::function<std::unique_ptr<PageTreeStoreBase>()> make;
        TreePath expanded;  // empty: none
    };
    Index& index = *notebook->index();
    const Case cases[] = {
        {"page index", [&] { return std::make_unique<PageTreeStore>(index); }, {4}},
        {"tags tree", [&] { return std::make_unique<TagsPageTreeStore>(index); }, {0}},
        {"tagged pages", [&] { return std::make_unique<TaggedPageTreeStore>(index, std::vector<std::string>{"work"}); },
         {}},
        {"a section newest first, as the journal",
         [&] { return std::make_unique<PageTreeStore>(index, Path("Bulk"), true); }, {}},
    };
    // The rows a view holds: the top level, and the children of the row
    // it expanded.
    auto held = [](PageTreeStoreBase& store, const TreePath& expanded) {
        std::vector<std::string> rows;
        for (MyTreeIter* row = store.iter_children(nullptr); row; row = store.iter_next(*row)) {
            rows.push_back(name_of(store, *row));
            if (row->treepath != expanded) continue;
            for (MyTreeIter* child = store.iter_children(row); child; child = store.iter_next(*child))
                rows.push_back("  " + name_of(store, *child));
        }
        return rows;
    };
    // Rows that come, go or gain children while the tree holds still (a
    // row changed in place is shown as it is now).
    class HeldView : public RecordingListener {
    public:
        explicit HeldView(PageTreeStoreBase& store) : store_(store) {}
        void row_inserted(const TreePath& treepath, MyTreeIter& row) override {
            if (store_.mixin().holding()) RecordingListener::row_inserted(treepath, row);
        }
        void row_changed(const TreePath&, MyTreeIter&) override {}
        void row_has_child_toggled(const TreePath& treepath, MyTreeIter& row) override {
            if (store_.mixin().holding()) RecordingListener::row_has_child_toggled(treepath, row);
        }
        void row_deleted(const TreePath& treepath) override {
            if (store_.mixin().holding()) RecordingListener::row_deleted(treepath);
        }

    private:
        PageTreeStoreBase& store_;
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<PageTreeStoreBase> store = c.make();
        HeldView view(*store);
        store->set_listener(&view);
        if (!c.expanded.empty()) {
            ASSERT_NE(store->lookup(c.expanded), nullptr);
            store->expanded(c.expanded);
        }
        const std::vector<std::string> before = held(*store, c.expanded);
        ASSERT_FALSE(before.empty());
        if (!c.expanded.empty()) {
            ASSERT_TRUE(before.at(c.expanded.front() + 1).starts_with("  ")) << ::testing::PrintToString(before);
        }

        // Another program adds pages and removes most of the old ones.
        const std::string added = "N" + std::to_string(round++) + "_";
        for (int i = 0; i < MANY; ++i) write_page("Bulk:" + added + std::to_string(i), "@work new\n");
        for (const auto& entry : std::filesystem::directory_iterator(at("Bulk")))
            if (entry.path().filename().string().starts_with("P") && entry.path().filename().string() < "P5")
                std::filesystem::remove(entry.path());
        long samples = 0;
        long differed = 0;
        std::vector<std::string> held_first;  // as the tree began to hold still
        auto sample = [&] {
            if (!store->mixin().holding()) return;
            std::vector<std::string> rows = held(*store, c.expanded);
            if (samples++ == 0) {
                held_first = std::move(rows);
            } else if (rows != held_first) {
                ++differed;
            }
        };
        PagesIndexer& pages = index.update_iter()->pages();
        const ScopedConnection inserted(pages.connect("page-row-inserted", [&](const PageRow&) { sample(); }));
        const ScopedConnection deleted(pages.connect("page-row-deleted", [&](const PageRow&) { sample(); }));
        index.check_and_update();

        EXPECT_GT(samples, MANY / 2) << "the tree held still for most of the pass";
        EXPECT_EQ(differed, 0) << "the view read other rows than it held";
        ASSERT_GT(held_first.size(), before.size() / 2) << "the rows it held";
        if (!c.expanded.empty()) {
            EXPECT_TRUE(held_first.at(c.expanded.front() + 1).starts_with("  ")) << "with the expanded row's children";
        }
        EXPECT_EQ(view.events, std::vector<std::string>{}) << "rows came or went while it held still";
        EXPECT_FALSE(store->mixin().holding());
        std::unique_ptr<PageTreeStoreBase> fresh = c.make();
        EXPECT_EQ(held(*store, {}), held(*fresh, {})) << "the rows of now once the pass is over";
        EXPECT_EQ(tree(*store), tree(*fresh));
    }
}

TEST_F(TagTreesTest, CloudOffersTheTagsThatOccurTogether) {
    TagsView view(notebook->index()->db());
    auto names = [](const std::vector<IndexTag>& tags) {
        std::vector<std::string> result;
        for (const IndexTag& tag : tags) result.push_back(tag.name());
        return result;
    };
    auto tag = [&view](const char* name) { return view.lookup_by_tagname(std::string(name)); };

    // Counts: home 2, work 2, spring 1; equal counts come in any order.
    TagCloudContent all = tag_cloud_content(view, {}, false);
    ASSERT_EQ(all.tags.size(), 3u);
    EXPECT_EQ(all.tags.back().name(), "spring");
    EXPECT_TRUE(all.selected.empty());
    EXPECT_EQ(names(tag_cloud_content(view, {}, true).tags), (std::vector<std::string>{"home", "spring", "work"}));

    struct Case {
        std::vector<std::string> selected;
        std::vector<std::string> tags;  // alphabetical
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {{"spring"}, {"home", "spring"}, {"spring"}},
        {{"work"}, {"home", "work"}, {"work"}},
        {{"work", "home"}, {"home", "work"}, {"work", "home"}},
    };
    for (const Case& c : cases) {
        std::vector<IndexTag> selected;
        for (const std::string& name : c.selected) selected.push_back(tag(name.c_str()));
        TagCloudContent content = tag_cloud_content(view, selected, true);
        EXPECT_EQ(names(content.tags), c.tags) << ::testing::PrintToString(c.selected);
        EXPECT_EQ(names(content.selected), c.kept);
    }

    // A chosen tag that left the index leaves the choice.
    IndexTag spring = tag("spring");
    write_page("Garden", "Seeds @home\n");
    notebook->index()->check_and_update();
    TagCloudContent after = tag_cloud_content(view, {spring}, true);
    EXPECT_TRUE(after.selected.empty());
    EXPECT_EQ(names(after.tags), (std::vector<std::string>{"home", "work"}));
}

}  // namespace
}  // namespace quenzo::testing
