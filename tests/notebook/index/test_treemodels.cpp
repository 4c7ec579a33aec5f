// The tree models over the index: rows read in windows, positions counted
// in the database, and the index's row signals turned into the toolkit's.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "index_fixtures.h"
#include "notebook/index/treemodels.h"

using namespace quenzo;
using namespace quenzo::testing;

namespace {

std::string str(const TreePath& treepath) {
    std::vector<std::string> parts;
    for (int i : treepath) parts.push_back(std::to_string(i));
    return join(parts, ":");
}

// A model class as the GUI makes one, recording the row signals.
template <class Mixin>
class RecordingModel : public Mixin {
public:
    using Mixin::Mixin;

    std::vector<std::string> events;
    int flushes = 0;

    void flush_cache() override {
        ++flushes;
        Mixin::flush_cache();
    }
    // The name of the page or tag at a tree path, "" for none.
    std::string name_at(const TreePath& treepath) {
        MyTreeIter* iter = this->get_mytreeiter(treepath);
        if (!iter) return "";
        if (const PageRow* row = iter->page_row()) return row->name;
        return "@" + iter->tag_row()->name;
    }
    std::vector<std::string> children_of(TreePath treepath) {
        std::vector<std::string> names;
        treepath.push_back(0);
        for (;; ++treepath.back()) {
            std::string name = name_at(treepath);
            if (name.empty()) return names;
            names.push_back(name);
        }
    }
    std::vector<std::string> paths(const Path& path) {
        std::vector<std::string> found;
        for (const auto& treepath : this->find_all(path)) found.push_back(str(treepath));
        return found;
    }

    // A tree view's part: it walks the top level when it gets the model,
    // then counts the top-level rows it is told of. A row inserted or
    // deleted where the view has no row is what makes the toolkit abort,
    // and a row the view has that the model does not answer makes it
    // complain.
    std::optional<int> view_top;
    std::vector<std::string> faults;
    void show() { view_top = static_cast<int>(children_of({}).size()); }

protected:
    void row_inserted(const TreePath& treepath, MyTreeIter&) override {
        events.push_back("inserted " + str(treepath));
        if (!view_top || treepath.size() != 1) return;
        if (treepath[0] > *view_top)
            fault("inserted at " + str(treepath) + " with " + std::to_string(*view_top) + " rows shown");
        else
            check_answers(++*view_top);
    }
    void row_changed(const TreePath& treepath, MyTreeIter&) override { events.push_back("changed " + str(treepath)); }
    void row_has_child_toggled(const TreePath& treepath, MyTreeIter&) override {
        events.push_back("toggled " + str(treepath));
    }
    void row_deleted(const TreePath& treepath) override {
        events.push_back("deleted " + str(treepath));
        if (!view_top || treepath.size() != 1) return;
        if (treepath[0] >= *view_top)
            fault("deleted at " + str(treepath) + " with " + std::to_string(*view_top) + " rows shown");
        else
            check_answers(--*view_top);
    }

private:
    void fault(std::string what) { faults.push_back(std::move(what)); }
    void check_answers(int rows) {
        if (rows > 0 && !this->get_mytreeiter({rows - 1}))
            fault("the model does not answer the " + std::to_string(rows) + " rows shown");
    }
};

using PageTree = RecordingModel<PagesTreeModelMixin>;
using TaggedPages = RecordingModel<TaggedPagesTreeModelMixin>;
using TagsTree = RecordingModel<TagsTreeModelMixin>;

bool contains(const std::vector<std::string>& events, const std::string& event) {
    return std::find(events.begin(), events.end(), event) != events.end();
}

TEST(PagesTreeModel, RowsComeInWindowsOfTwentyInSortOrder) {
    IndexFixture nb;
    for (int i = 1; i <= 45; ++i) nb.write_page("Page " + std::to_string(i));
    nb.write_page("Page 2:Child");
    nb.index->update();
    PageTree model(*nb.index);
    EXPECT_EQ(model.n_children_top(), 45);
    EXPECT_TRUE(model.cache().empty());

    EXPECT_EQ(model.name_at({0}), "Page 1");
    EXPECT_EQ(model.cache().size(), 20u);
    EXPECT_EQ(model.name_at({1}), "Page 2") << "numbers sort by value";
    EXPECT_EQ(model.name_at({9}), "Page 10");
    EXPECT_EQ(model.cache().size(), 20u);
    EXPECT_EQ(model.name_at({44}), "Page 45");
    EXPECT_EQ(model.cache().size(), 21u) << "a window ends at the last row";
    EXPECT_EQ(model.name_at({45}), "");
    EXPECT_EQ(model.name_at({1, 0}), "Page 2:Child");
    EXPECT_EQ(model.get_mytreeiter({1})->n_children, 1);
    EXPECT_EQ(model.get_mytreeiter({1})->hint, IS_PAGE);
    EXPECT_EQ(model.name_at({0, 0}), "");
    EXPECT_EQ(model.name_at({-1}), "");

    // A window fills up to the first cached row.
    model.flush_cache();
    model.name_at({30});
    model.name_at({25});
    EXPECT_EQ(model.cache().size(), 20u);
}

// Expanding a row makes the view walk all its children one after the
// other: each window reads on after the last row read, in either order,
// also from a walk that starts in the middle.
TEST(PagesTreeModel, AWalkOverManySiblingsReadsEachOnceInOrder) {
    // Enough for windows of 20, 20, 40 and 80 rows.
    constexpr int N = 150;
    IndexFixture nb;
    for (int i = 0; i < N; ++i) nb.write_page("Wide:Child " + std::to_string(i));
    nb.index->update();
    for (const bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "reversed" : "in order");
        auto expected = [&](int at) { return "Wide:Child " + std::to_string(reverse ? N - 1 - at : at); };
        PageTree model(*nb.index, std::nullopt, reverse);
        const std::vector<std::string> names = model.children_of({0});
        ASSERT_EQ(names.size(), std::size_t{N});
        for (int at : {0, 19, 20, 39, 40, 79, 80, N - 1}) EXPECT_EQ(names[static_cast<std::size_t>(at)], expected(at));
        model.flush_cache();
        for (int at = 60; at < 130; ++at) EXPECT_EQ(model.name_at({0, at}), expected(at));
        EXPECT_EQ(model.name_at({0, N}), "");
    }
}

TEST(PagesTreeModel, FindCountsTheSiblingsBefore) {
    IndexFixture nb;
    for (const char* name : {"B", "A", "A:Z", "A:Y", "A:Y:X", "C"}) nb.write_page(name);
    nb.index->update();
    PageTree model(*nb.index);
    EXPECT_EQ(model.paths(Path("A:Y:X")), std::vector<std::string>{"0:0:0"});
    EXPECT_EQ(model.find(Path("A:Z")), (TreePath{0, 1}));
    EXPECT_EQ(model.find(Path("C")), TreePath{2});
    EXPECT_EQ(model.name_at({0, 1}), "A:Z") << "the lookup cached what it found";
    EXPECT_THROW(model.find(Path("Nope")), IndexNotFoundError);
    EXPECT_THROW(model.find(Path("A:Nope")), IndexNotFoundError);
    EXPECT_THROW(model.find(ROOT_PATH), std::invalid_argument);

    PageTree reversed(*nb.index, std::nullopt, true);
    EXPECT_EQ(reversed.find(Path("C")), TreePath{0}) << "the last sibling comes first";
    EXPECT_EQ(reversed.find(Path("A:Z")), (TreePath{2, 0}));
    EXPECT_EQ(reversed.children_of({}), (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_EQ(reversed.children_of({2}), (std::vector<std::string>{"A:Z", "A:Y"}));

    PageTree section(*nb.index, Path("A"));
    EXPECT_EQ(section.n_children_top(), 2);
    EXPECT_EQ(section.children_of({}), (std::vector<std::string>{"A:Y", "A:Z"}));
    EXPECT_EQ(section.find(Path("A:Y:X")), (TreePath{0, 0}));
    EXPECT_THROW(section.find(Path("B")), IndexNotFoundError);
    EXPECT_THROW(section.find(Path("A")), std::invalid_argument);
}

TEST(PagesTreeModel, FirstChildInsertedAndDeletedTogglesTheParent) {
    IndexFixture nb;
    nb.write_page("A");
    nb.write_page("B");
    nb.index->update();
    PageTree model(*nb.index);
    model.name_at({0});

    nb.rewrite_page("B:Child", "");
    nb.index->check_and_update();
    EXPECT_TRUE(contains(model.events, "inserted 1:0")) << join(model.events, ", ");
    EXPECT_TRUE(contains(model.events, "toggled 1")) << join(model.events, ", ");
    EXPECT_GT(model.flushes, 0);
    EXPECT_EQ(model.children_of({1}), std::vector<std::string>{"B:Child"});

    model.events.clear();
    nb.rewrite_page("B:Another", "");
    nb.index->check_and_update();
    EXPECT_TRUE(contains(model.events, "inserted 1:0")) << join(model.events, ", ");
    EXPECT_FALSE(contains(model.events, "toggled 1")) << "B had a child already";

    model.events.clear();
    nb.remove_page("B:Another");
    nb.remove_page("B:Child");
    nb.index->check_and_update();
    EXPECT_TRUE(contains(model.events, "deleted 1:0")) << join(model.events, ", ");
    EXPECT_EQ(std::count(model.events.begin(), model.events.end(), "toggled 1"), 1) << join(model.events, ", ");
    EXPECT_EQ(model.children_of({1}), std::vector<std::string>{});
}

TEST(PagesTreeModel, SectionWithoutPageHasNoRowsUntilItComes) {
    IndexFixture nb;
    nb.write_page("Other");
    nb.index->update();
    PageTree model(*nb.index, Path("Sec"));
    EXPECT_FALSE(model.root_id());
    EXPECT_EQ(model.n_children_top(), 0);
    EXPECT_EQ(model.name_at({0}), "");

    nb.rewrite_page("Sec:Note", "");
    nb.index->check_and_update();
    EXPECT_TRUE(model.root_id());
    EXPECT_TRUE(contains(model.events, "inserted 0")) << join(model.events, ", ");
    EXPECT_EQ(model.children_of({}), std::vector<std::string>{"Sec:Note"});

    nb.remove_page("Sec:Note");
    nb.index->check_and_update();
    EXPECT_FALSE(model.root_id()) << "the section page went with its last child";
    EXPECT_EQ(model.n_children_top(), 0);
}

TEST(PagesTreeModel, TeardownStopsFollowingTheIndex) {
    IndexFixture nb;
    nb.write_page("A");
    nb.index->update();
    PageTree model(*nb.index);
    model.name_at({0});
    model.teardown();
    EXPECT_TRUE(model.cache().empty());
    nb.rewrite_page("B", "");
    nb.index->check_and_update();
    EXPECT_TRUE(model.events.empty());
}

// The rows went with the old tables, unannounced: the view loses them
// before the rebuilt index brings them again.
TEST(PagesTreeModel, FollowsARebuiltIndex) {
    IndexFixture nb;
    nb.write_page("A");
    nb.write_page("B");
    nb.index->update();
    PageTree model(*nb.index);
    model.show();
    nb.index->flush();
    EXPECT_EQ(join(model.events, ", "), "deleted 1, deleted 0");
    nb.index->update();
    EXPECT_TRUE(contains(model.events, "inserted 0")) << join(model.events, ", ");
    EXPECT_EQ(model.faults, std::vector<std::string>{});
    EXPECT_EQ(model.view_top, 2);
}

// Another connection (another process running the index command) indexes
// rows that sort before the ones this process then indexes. Each model
// takes every row from its view and shows the rows of now before it
// follows a change again: no row signal lands where the view has no row,
// and the view ends with the rows of a model made afresh.
TEST(TreeModelsOverAnIndexWrittenElsewhere, ShowTheRowsOfNowBeforeTheyFollowAChange) {
    IndexFixture nb(false);
    for (const char* name : {"P1", "P2", "P3"}) nb.write_page(name, "@x @y");
    nb.index->update();
    PageTree pages(*nb.index);
    TagsTree tags(*nb.index, {});
    TaggedPages tagged(*nb.index, {"x"});
    pages.show();
    tags.show();
    tagged.show();
    ASSERT_EQ(tags.view_top, 2);

    {
        Index other(FilePath(nb.dbfile()), nb.layout);
        for (int i = 0; i < 12; ++i) nb.rewrite_page("A" + std::to_string(i), "@a" + std::to_string(i % 5) + " @x");
        other.check_and_update();
    }
    EXPECT_TRUE(tags.events.empty()) << "nothing told of those";
    const FilePtr page = nb.rewrite_page("P4", "@x @y @zz");
    nb.index->update_file(*page);

    const std::vector<std::string> tag_rows{"@a0", "@a1", "@a2", "@a3", "@a4", "@x", "@y", "@zz"};
    std::vector<std::string> page_rows;
    for (int i = 0; i < 12; ++i) page_rows.push_back("A" + std::to_string(i));
    std::sort(page_rows.begin(), page_rows.end(), [](const std::string& a, const std::string& b) {
        return std::stoi(a.substr(1)) < std::stoi(b.substr(1));
    });
    page_rows.insert(page_rows.end(), {"P1", "P2", "P3", "P4"});
    auto check = [](const char* what, auto& model, const std::vector<std::string>& rows) {
        SCOPED_TRACE(what);
        EXPECT_EQ(model.faults, std::vector<std::string>{}) << join(model.events, ", ");
        EXPECT_EQ(model.children_of({}), rows);
        EXPECT_EQ(model.view_top, static_cast<int>(rows.size()));
    };
    check("pages", pages, page_rows);
    check("tags", tags, tag_rows);
    check("tagged pages", tagged, page_rows);
    EXPECT_EQ(tags.children_of({7}), std::vector<std::string>{"P4"}) << "the new tag with its page";

    // Told of everything since, the models follow the next change as before.
    tags.events.clear();
    nb.index->update_file(*nb.rewrite_page("P4", "@x @y"));
    EXPECT_EQ(std::vector<std::string>(tags.events.begin(), tags.events.begin() + 3),
              (std::vector<std::string>{"deleted 7:0", "changed 7", "deleted 7"}))
        << join(tags.events, ", ");
    EXPECT_EQ(tags.faults, std::vector<std::string>{});
}

// Tagged pages: P1 (x, y) with sub-page P1:Sub, P2 (x), P3 (y, z), and
// Q:Zz (x, y) below the untagged Q.
class TagModels : public ::testing::Test {
protected:
    void SetUp() override {
        nb.write_page("P1", "@x @y");
        nb.write_page("P1:Sub", "");
        nb.write_page("P2", "@x");
        nb.write_page("P3", "@y @z");
        nb.write_page("Q:Zz", "@x @y");
        nb.index->update();
    }
    IndexFixture nb;
};

TEST_F(TagModels, TaggedPagesCarryEveryFilterTag) {
    TaggedPages model(*nb.index, {"@x", "y"});
    EXPECT_EQ(model.n_children_top(), 2);
    EXPECT_EQ(model.children_of({}), (std::vector<std::string>{"P1", "Q:Zz"}));
    EXPECT_EQ(model.children_of({0}), std::vector<std::string>{"P1:Sub"});
    EXPECT_EQ(model.paths(Path("P1:Sub")), std::vector<std::string>{"0:0"});
    EXPECT_EQ(model.paths(Path("Q:Zz")), std::vector<std::string>{"1"});
    EXPECT_THROW(model.find(Path("P2")), IndexNotFoundError) << "P2 carries x only";

    TaggedPages single(*nb.index, {"x"});
    EXPECT_EQ(single.children_of({}), (std::vector<std::string>{"P1", "P2", "Q:Zz"}));
    TaggedPages missing(*nb.index, {"x", "nosuchtag"});
    EXPECT_EQ(missing.n_children_top(), 0);
    EXPECT_EQ(missing.name_at({0}), "");
}

TEST_F(TagModels, TaggedPagesFollowTagChanges) {
    TaggedPages model(*nb.index, {"x", "y"});
    nb.rewrite_page("P2", "@x @y");
    nb.index->check_and_update();
    EXPECT_TRUE(contains(model.events, "inserted 1")) << join(model.events, ", ");
    EXPECT_EQ(model.children_of({}), (std::vector<std::string>{"P1", "P2", "Q:Zz"}));

    model.events.clear();
    nb.rewrite_page("P1", "@y");
    nb.index->check_and_update();
    EXPECT_TRUE(contains(model.events, "deleted 0")) << join(model.events, ", ");
    EXPECT_EQ(model.children_of({}), (std::vector<std::string>{"P2", "Q:Zz"}));
}

TEST_F(TagModels, TagsModelShowsAPageUnderEachOfItsTags) {
    TagsTree model(*nb.index, {});
    EXPECT_EQ(model.n_children_top(), 3);
    EXPECT_EQ(model.children_of({}), (std::vector<std::string>{"@x", "@y", "@z"}));
    EXPECT_EQ(model.get_mytreeiter({0})->hint, IS_TAG);
    EXPECT_EQ(model.get_mytreeiter({0})->n_children, 3);
    EXPECT_EQ(model.children_of({0}), (std::vector<std::string>{"P1", "P2", "Q:Zz"}));
    EXPECT_EQ(model.children_of({1}), (std::vector<std::string>{"P1", "P3", "Q:Zz"}));
    EXPECT_EQ(model.children_of({0, 0}), std::vector<std::string>{"P1:Sub"});
    EXPECT_EQ(model.paths(Path("P1")), (std::vector<std::string>{"0:0", "1:0"}));
    EXPECT_EQ(model.paths(Path("P1:Sub")), (std::vector<std::string>{"0:0:0", "1:0:0"}));
    EXPECT_EQ(model.paths(Path("Q")), std::vector<std::string>{}) << "untagged: no rows, no error";
    EXPECT_EQ(model.find(IndexTag("y", 0)), TreePath{1});
    EXPECT_THROW(model.find(IndexTag("nosuchtag", 0)), IndexNotFoundError);
    EXPECT_THROW(model.find(Path("Q")), IndexNotFoundError);
    EXPECT_THROW(model.find_all(ROOT_PATH), std::invalid_argument);

    TagsTree filtered(*nb.index, {"z", "x"});
    EXPECT_EQ(filtered.children_of({}), (std::vector<std::string>{"@x", "@z"}));
    EXPECT_EQ(filtered.paths(Path("P1")), std::vector<std::string>{"0:0"});
    EXPECT_TRUE(filtered.find_all(IndexTag("y", 0)).empty());

    TagsTree missing(*nb.index, {"nosuchtag"});
    EXPECT_EQ(missing.n_children_top(), 0);
    EXPECT_EQ(missing.name_at({0}), "");
}

// Each tag row counts the pages that carry the tag, with or without a
// filter, and the first row asked for brings the whole top level at once.
TEST_F(TagModels, TagRowsCountTheirPages) {
    struct Case {
        std::vector<std::string> filter;
        std::vector<std::pair<std::string, std::int64_t>> rows;
    };
    const std::vector<Case> cases = {
        {{}, {{"@x", 3}, {"@y", 3}, {"@z", 1}}},
        {{"z", "x"}, {{"@x", 3}, {"@z", 1}}},
        {{"y", "nosuchtag"}, {{"@y", 3}}},
    };
    for (const Case& c : cases) {
        TagsTree model(*nb.index, c.filter);
        ASSERT_NE(model.get_mytreeiter({0}), nullptr) << join(c.filter, ",");
        EXPECT_EQ(model.cache().size(), c.rows.size()) << join(c.filter, ",");
        std::vector<std::pair<std::string, std::int64_t>> rows;
        for (int i = 0; MyTreeIter* iter = model.get_mytreeiter({i}); ++i)
            rows.emplace_back(model.name_at({i}), iter->n_children);
        EXPECT_EQ(rows, c.rows) << join(c.filter, ",");
    }

    TagsTree model(*nb.index, {});
    nb.rewrite_page("P2", "@z");
    nb.index->check_and_update();
    EXPECT_EQ(model.get_mytreeiter({0})->n_children, 2) << "x lost P2";
    EXPECT_EQ(model.get_mytreeiter({2})->n_children, 2) << "z gained P2";
}

TEST_F(TagModels, TagsModelFollowsTagChanges) {
    TagsTree model(*nb.index, {});
    nb.rewrite_page("P2", "@x @w");
    nb.index->check_and_update();
    // The new tag w sorts first; P2 is its only page.
    EXPECT_TRUE(contains(model.events, "inserted 0")) << join(model.events, ", ");
    EXPECT_TRUE(contains(model.events, "inserted 0:0")) << join(model.events, ", ");
    EXPECT_TRUE(contains(model.events, "toggled 0")) << join(model.events, ", ");
    EXPECT_EQ(model.children_of({}), (std::vector<std::string>{"@w", "@x", "@y", "@z"}));

    model.events.clear();
    nb.rewrite_page("P3", "@y");
    nb.index->check_and_update();
    // z loses its only page, then goes.
    EXPECT_TRUE(contains(model.events, "deleted 3:0")) << join(model.events, ", ");
    EXPECT_TRUE(contains(model.events, "deleted 3")) << join(model.events, ", ");
    EXPECT_EQ(model.children_of({}), (std::vector<std::string>{"@w", "@x", "@y"}));

    model.events.clear();
    nb.rewrite_page("P1:Sub", "@w");
    nb.index->check_and_update();
    // Under a tag pages sort by their own name: Sub after P2.
    EXPECT_TRUE(contains(model.events, "inserted 0:1")) << join(model.events, ", ");
    EXPECT_TRUE(contains(model.events, "changed 0")) << join(model.events, ", ");
    EXPECT_EQ(model.children_of({0}), (std::vector<std::string>{"P2", "P1:Sub"}));
}

TEST_F(TagModels, ATaggedPageBringsItsSubTree) {
    TaggedPages model(*nb.index, {"z"});
    nb.rewrite_page("P1", "@x @y @z");
    nb.index->check_and_update();
    EXPECT_TRUE(contains(model.events, "inserted 0")) << join(model.events, ", ");
    EXPECT_TRUE(contains(model.events, "toggled 0")) << join(model.events, ", ");
    EXPECT_TRUE(contains(model.events, "inserted 0:0")) << join(model.events, ", ");
    EXPECT_EQ(model.children_of({0}), std::vector<std::string>{"P1:Sub"});
}

}  // namespace

// A tag's pages are read in batches after the order of all of them: a
// page that comes or goes in the middle of a batch already read leaves
// both tag models as a model made afresh reads them, with the row
// signal at the right place.
// More tags than one read brings: the top level comes window by window,
// every tag once, in order, each with its own count; with a filter of
// that many tags too.
TEST(TagRowWindows, EveryTagOnceInOrderWithItsCount) {
    IndexFixture nb;
    constexpr int TAGS = 1100;
    std::vector<std::string> names;
    char name[16];
    for (int i = 0; i < TAGS; ++i) {
        std::snprintf(name, sizeof name, "t%04d", i);
        names.push_back(name);
        nb.write_page("T:N" + std::to_string(i), "@w @" + names.back());
    }
    nb.write_page("Extra", "@t0700 @w");
    nb.index->update();
    std::vector<std::string> filter(names.begin() + 300, names.begin() + 1000);
    filter.push_back("w");
    for (const std::vector<std::string>& shown : {std::vector<std::string>{}, filter}) {
        SCOPED_TRACE(shown.size());
        TagsTree tags(*nb.index, shown);
        std::vector<std::string> expected;
        for (const std::string& tag : shown.empty() ? names : filter)
            if (tag != "w") expected.push_back("@" + tag);
        expected.push_back("@w");
        EXPECT_EQ(tags.children_of({}), expected);
        const int t0700 = shown.empty() ? 700 : 400;
        EXPECT_EQ(tags.name_at({t0700}), "@t0700");
        EXPECT_EQ(tags.get_mytreeiter({t0700})->n_children, 2);
        EXPECT_EQ(tags.get_mytreeiter({t0700 + 1})->n_children, 1);
        EXPECT_EQ(tags.get_mytreeiter({int(expected.size()) - 1})->n_children, TAGS + 1);
    }
}

TEST(TagPageBatches, ChangesInTheMiddleOfABatchReadBefore) {
    struct Case {
        const char* what;
        const char* page;
        const char* text;  // null: the page is deleted
        const char* event;
    };
    const Case cases[] = {
        {"a page tagged in the first batch", "T:N15a", "@w", "inserted"},
        {"a page tagged in a later batch", "T:N45a", "@w", "inserted"},
        {"a tagged page deleted", "T:N30", nullptr, "deleted"},
        {"a page's tag removed", "T:N12", "no tag", "deleted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IndexFixture nb;
        for (int i = 10; i < 55; ++i) nb.write_page("T:N" + std::to_string(i), "@w");
        nb.index->update();
        TaggedPages tagged(*nb.index, {"w"});
        TagsTree tags(*nb.index, {});
        ASSERT_EQ(tagged.children_of({}).size(), 45u);
        ASSERT_EQ(tags.children_of({0}).size(), 45u);

        const std::string page = c.page;
        const bool gone = !c.text;
        if (gone) {
            nb.remove_page(page);
        } else {
            nb.rewrite_page(page, c.text);
        }
        nb.index->check_and_update();

        TaggedPages fresh(*nb.index, {"w"});
        const std::vector<std::string> now = fresh.children_of({});
        EXPECT_EQ(tagged.children_of({}), now);
        EXPECT_EQ(tags.children_of({0}), now);
        EXPECT_EQ(tags.get_mytreeiter({0})->n_children, static_cast<std::int64_t>(now.size()));
        const bool inserted = std::string(c.event) == "inserted";
        const std::string& neighbour = now[20];
        EXPECT_EQ(tagged.paths(Path(neighbour)), fresh.paths(Path(neighbour)));
        if (inserted) {
            const auto position = std::find(now.begin(), now.end(), page) - now.begin();
            EXPECT_TRUE(contains(tagged.events, "inserted " + std::to_string(position))) << join(tagged.events, ", ");
            EXPECT_TRUE(contains(tags.events, "inserted 0:" + std::to_string(position))) << join(tags.events, ", ");
        } else {
            EXPECT_FALSE(contains(now, page));
            // Pages sort by name here: the page's former place.
            const std::string position = std::to_string(std::stoi(page.substr(3)) - 10);
            EXPECT_TRUE(contains(tagged.events, "deleted " + position)) << join(tagged.events, ", ");
            EXPECT_TRUE(contains(tags.events, "deleted 0:" + position)) << join(tags.events, ", ");
        }
    }
}
