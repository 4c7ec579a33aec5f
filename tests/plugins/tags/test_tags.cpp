// The trees and the cloud of the tags pane over a real notebook: tags at
// the top with their pages below, the pages that carry a set of tags, the
// current page bold wherever it shows, and the tags the cloud offers.

#include <gtest/gtest.h>

#include <algorithm>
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
