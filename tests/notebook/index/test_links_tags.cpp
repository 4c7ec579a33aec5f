// Links with their placeholders, and tags.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "index_fixtures.h"

using namespace quenzo;
using namespace quenzo::testing;

namespace {

bool has_page(IndexFixture& nb, const char* name) {
    try {
        nb.pages().lookup_by_pagename(Path(name));
        return true;
    } catch (const IndexNotFoundError&) {
        return false;
    }
}

TEST(LinksIndex, PlaceholderLivesAsLongAsALinkNeedsIt) {
    IndexFixture nb;
    nb.write_page("Home", "[[Missing]] [[:Ns:Deep]] [[:Linked]] [[:Linked:Child]]");
    nb.index->update();
    auto pages = nb.pages();
    for (const char* name : {"Missing", "Ns", "Ns:Deep", "Linked", "Linked:Child"}) {
        auto record = pages.lookup_by_pagename(Path(name));
        EXPECT_FALSE(record.exists()) << name;
        EXPECT_FALSE(record.hascontent()) << name;
    }
    EXPECT_EQ(nb.links().n_list_links(Path("Home")), 4);

    // Dropping the links drops the placeholders, parents included, except a
    // parent that is itself still linked.
    nb.rewrite_page("Home", "[[:Linked]]");
    nb.index->check_and_update();
    EXPECT_EQ(nb.page_names(), (std::vector<std::string>{"Home", "Linked"}));
    EXPECT_TRUE(nb.index->is_uptodate());
}

TEST(LinksIndex, NewPageTakesOverFloatingLinksThatHadNoPage) {
    IndexFixture nb;
    nb.write_page("Work:Alpha:Notes", "[[Tasks]]");
    nb.write_page("Other", "[[Tasks]]");
    nb.index->update();
    // No Tasks anywhere: each link resolves as a sibling of its source.
    EXPECT_FALSE(nb.pages().lookup_by_pagename(Path("Work:Alpha:Tasks")).exists());
    EXPECT_FALSE(nb.pages().lookup_by_pagename(Path("Tasks")).exists());

    auto file = nb.write_page("Work:Tasks", "");
    nb.index->update_file(*file);
    // Work:Tasks now anchors the link from Work:Alpha:Notes; the old
    // placeholder went with its last link.
    auto links = nb.links().list_links(Path("Work:Alpha:Notes"));
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].target, Path("Work:Tasks"));
    EXPECT_FALSE(has_page(nb, "Work:Alpha:Tasks"));
    // A top-level link from another namespace keeps its own placeholder.
    EXPECT_EQ(nb.links().list_links(Path("Other"))[0].target, Path("Tasks"));
}

TEST(LinksIndex, MissingTargetsOfOneKeyShareTheFirstPlaceholder) {
    // Resolved by anchor key, then names: ZETA:Sub comes first and makes
    // the placeholders ZETA and ZETA:Sub; the other spellings find them
    // rather than making their own.
    IndexFixture nb;
    nb.write_page("Home", "[[zeta]] [[Zeta]] [[ZETA:Sub]] [[Zeta:sub]]");
    nb.write_page("Other", "[[Zeta]]");
    nb.index->update();
    EXPECT_EQ(nb.page_names(), (std::vector<std::string>{"Home", "Other", "ZETA", "ZETA:Sub"}));
    std::vector<std::string> targets;
    for (const auto& link : nb.links().list_links(Path("Home"))) targets.push_back(link.target.name());
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (std::vector<std::string>{"ZETA", "ZETA:Sub"}));
    EXPECT_EQ(nb.links().n_list_links(Path("ZETA"), LINK_DIR_BACKWARD), 3);
    EXPECT_TRUE(nb.index->is_uptodate());
}

TEST(LinksIndex, ListsCountPairsButCountsCountRows) {
    IndexFixture nb;
    nb.write_page("Source", "[[:Target]] [[Target]] [[Target#anchor]] [[#only-anchor]]");
    nb.write_page("Target", "");
    nb.write_page("Third", "[[Target]]");
    nb.index->update();
    auto links = nb.links();
    EXPECT_EQ(links.list_links(Path("Source")), (std::vector<IndexLink>{{Path("Source"), Path("Target")}}));
    EXPECT_EQ(links.n_list_links(Path("Source")), 2);
    EXPECT_EQ(links.list_links(Path("Target"), LINK_DIR_BACKWARD).size(), 2u);
    EXPECT_EQ(links.n_list_links(Path("Target"), LINK_DIR_BACKWARD), 3);
    EXPECT_EQ(links.n_list_links(Path("Source"), LINK_DIR_BOTH), 2);
    EXPECT_EQ(links.list_floating_links("target").size(), 2u);
    EXPECT_THROW(links.list_links(Path("Nope")), IndexNotFoundError);
}

TEST(LinksIndex, SectionsAddUpThePagesBelow) {
    IndexFixture nb;
    nb.write_page("A", "[[:X]]");
    nb.write_page("A:B", "[[:X]] [[:Y]]");
    nb.write_page("A:B:C", "[[:Y]]");
    nb.index->update();
    EXPECT_EQ(nb.links().n_list_links_section(Path("A")), 4);
    EXPECT_EQ(nb.links().list_links_section(Path("A")).size(), 4u);
    EXPECT_EQ(nb.links().n_list_links_section(Path("X"), LINK_DIR_BACKWARD), 2);
}

TEST(LinksIndex, PageThatBecomesAPlaceholderReleasesItsFloatingLinks) {
    IndexFixture nb;
    nb.write_page("Ns:Sub", "");
    nb.write_page("Ns:Leaf", "[[Sub]]");
    nb.write_page("Home", "[[:Ns:Sub:Ph]]");
    nb.index->update();
    EXPECT_EQ(nb.links().list_links(Path("Ns:Leaf"))[0].target, Path("Ns:Sub"));
    // Without its file Ns:Sub has only a placeholder child left, so it
    // becomes a placeholder itself; the links through it resolve again.
    nb.remove_page("Ns:Sub");
    nb.index->check_and_update();
    EXPECT_TRUE(nb.index->is_uptodate());
    EXPECT_FALSE(nb.pages().lookup_by_pagename(Path("Ns:Sub")).exists());
    EXPECT_EQ(nb.links().list_links(Path("Ns:Leaf"))[0].target, Path("Ns:Sub"));
    EXPECT_EQ(nb.links().list_links(Path("Home"))[0].target, Path("Ns:Sub:Ph"));
    EXPECT_EQ(nb.db().query_value<std::int64_t>("SELECT count(*) FROM links WHERE needscheck = 1"), 0);
}

TEST(LinksIndex, ResolutionCommitsEveryHundredLinks) {
    IndexFixture nb;
    std::string text;
    for (int i = 0; i < 250; ++i) text += "[[:T" + std::to_string(i) + "]] ";
    nb.write_page("Many", text);
    auto& chain = *nb.index->update_iter();
    chain.files().update();
    chain.pages().update();
    nb.db().commit();
    nb.db().set_commit_interval(std::chrono::milliseconds(0));
    const long before = nb.db().commit_count();
    LogCapture capture;
    chain.links().update();
    EXPECT_EQ(nb.db().commit_count() - before, 3);
    EXPECT_TRUE(capture.contains("Update link 100 of 250"));
    EXPECT_TRUE(capture.contains("Update link 200 of 250"));
    EXPECT_EQ(nb.links().n_list_links(Path("Many")), 250);
}

// The pass resolves one link text once for all sources that share its
// target (siblings for floating links, every page for absolute ones); links
// whose target depends on the source itself resolve on their own.
TEST(LinksIndex, OneLinkTextFromManyPagesFindsEachSourcesOwnTarget) {
    struct Case {
        const char* source;
        const char* link;
        const char* target;
    };
    const std::vector<Case> cases = {
        {"A:X", "Foo", "A:Foo"},          // a sibling
        {"A:Y", "Foo", "A:Foo"},          // the same from the next sibling
        {"A:Y", "foo", "A:Foo"},          // another spelling of the key
        {"B:X", "Foo", "B:Foo"},          // no sibling: a placeholder of its own
        {"B:Y", "Foo", "B:Foo"},          // which its sibling shares
        {"B:Y:Deep", "Foo", "B:Y:Foo"},   // placeholders anchor nothing: a sibling
        {"Cc:Sub:X", "Foo", "Cc:Sub:Foo"},
        {"Ccc:Sub:X", "Foo", "Ccc:Sub:Foo"},  // a name that begins like another
        {"Home", "Foo", "Foo"},           // top level
        {"A:X", "+Foo", "A:X:Foo"},       // relative: below each source
        {"A:Y", "+Foo", "A:Y:Foo"},
        {"B:X", ":A:Foo", "A:Foo"},       // absolute: one target for all
        {"Home", ":A:Foo", "A:Foo"},
        {"A:X", "Foo:Bar", "A:Foo:Bar"},  // below the anchor
        {"B:X", "Foo:Bar", "B:Foo:Bar"},
        // The anchor A:Foo from another level: the placeholder the first
        // source made below it counts for the next one.
        {"A:Sub:Y", "Foo:Bar", "A:Foo:Bar"},
        {"A:Sub:Z", "foo:bar", "A:Foo:Bar"},
    };
    IndexFixture nb;
    std::map<std::string, std::string> texts;
    for (const auto& c : cases) texts[c.source] += std::string("[[") + c.link + "]] ";
    nb.write_page("A:Foo", "");
    for (const auto& [source, text] : texts) nb.write_page(source, text);
    LogCapture capture;
    nb.index->update();
    EXPECT_TRUE(nb.index->is_uptodate());
    EXPECT_TRUE(capture.messages(LogLevel::Warning).empty()) << capture.messages(LogLevel::Warning).front();
    auto internal = nb.pages().internal();
    for (const auto& c : cases) {
        const HRef href = HRef::new_from_wiki_link(c.link);
        auto stmt = nb.db().prepare(
            "SELECT t.name FROM links JOIN pages s ON s.id = links.source JOIN pages t ON t.id = links.target "
            "WHERE s.name = ? AND links.rel = ? AND links.names = ?");
        stmt.bind_all(c.source, href.rel, href.names);
        ASSERT_TRUE(stmt.step()) << c.source << " -> " << c.link;
        EXPECT_EQ(stmt.get<std::string>(0), c.target) << c.source << " -> " << c.link;
        EXPECT_EQ(internal.resolve_link(Path(c.source), href).second.name(), c.target) << c.source << " -> " << c.link;
    }
}

TEST(LinksIndex, GhostLinksAreRepaired) {
    IndexFixture nb;
    nb.write_page("Home", "[[:Elsewhere]]");
    nb.index->update();
    // As if a signal had been missed: the page lost its file silently.
    nb.db().execute("UPDATE pages SET source_file = NULL WHERE name = 'Home'");
    LogCapture capture;
    nb.index->update_iter()->links().update();
    EXPECT_TRUE(capture.contains("Found ghost links from: Home", LogLevel::Warning));
    EXPECT_EQ(nb.links().n_list_links(Path("Home")), 0);
    EXPECT_FALSE(has_page(nb, "Elsewhere"));
}

// Writes a file's rows as the editor's step-wise update does, and stops
// there: the transaction stays open for the next file. Every other file
// goes through content read as a worker reads it.
void write_rows_only(IndexFixture& nb, const FilePtr& file, bool with_content) {
    const LinkTagPageFormat format;
    auto steps = nb.index->update_file_iter(file, with_content ? PageIndexContent::read(*file, format) : nullptr);
    ASSERT_TRUE(steps.next());
}

// Rows a transaction wrote count for the pages that follow in it: a page
// parsed twice keeps one row per link, a new page's links are its own.
TEST(LinksIndex, LinksChangingTwiceInOneTransactionKeepOneRowEach) {
    IndexFixture nb;
    nb.write_page("Home", "[[Old]]");
    nb.write_page("Quiet", "");
    nb.index->update();
    LogCapture capture;
    const std::vector<std::pair<const char*, const char*>> steps = {
        {"Quiet", "[[X]] [[Y]]"}, {"Quiet", "[[Y]] [[Z]] [[Z]]"}, {"Home", "[[Old]] [[Y]]"},
        {"New", "[[Y]]"},         {"New", "[[W]]"},                {"Home", "[[Y]]"},
    };
    bool with_content = false;
    for (const auto& [page, text] : steps) write_rows_only(nb, nb.rewrite_page(page, text), with_content = !with_content);
    nb.index->update();
    EXPECT_TRUE(capture.messages(LogLevel::Error).empty()) << capture.messages(LogLevel::Error).front();
    auto targets = [&](const char* page) {
        std::vector<std::string> names;
        for (const IndexLink& link : nb.links().list_links(Path(page))) names.push_back(link.target.name());
        return names;
    };
    EXPECT_EQ(targets("Quiet"), (std::vector<std::string>{"Y", "Z"}));
    EXPECT_EQ(nb.links().n_list_links(Path("Quiet")), 2);
    EXPECT_EQ(targets("Home"), (std::vector<std::string>{"Y"}));
    EXPECT_EQ(targets("New"), (std::vector<std::string>{"W"}));
    EXPECT_EQ(nb.db().query_value<std::int64_t>("SELECT count(*) FROM links"), 4);
    EXPECT_FALSE(has_page(nb, "X"));
    EXPECT_FALSE(has_page(nb, "Old"));
    EXPECT_TRUE(nb.index->is_uptodate());
}

struct TagEvents {
    explicit TagEvents(Index& index) {
        auto& tags = index.update_iter()->tags();
        for (const char* signal : {"tag-row-inserted", "tag-row-deleted"})
            tags.connect(signal, [this, signal](const TagRow& tag) { events.push_back(std::string(signal) + " " + tag.name); });
        for (const char* signal : {"tag-added-to-page", "tag-remove-from-page", "tag-removed-from-page"})
            tags.connect(signal, [this, signal](const TagRow& tag, const PageRow& page) {
                events.push_back(std::string(signal) + " " + tag.name + " " + page.name);
            });
    }
    std::vector<std::string> events;
};

TEST(TagsIndex, FirstSpellingWinsAndCaseMerges) {
    IndexFixture nb;
    nb.write_page("A", "@Idea @idea @step1");
    nb.index->update();
    TagEvents events(*nb.index);
    auto file = nb.write_page("B", "@IDEA @step01");
    nb.index->update_file(*file);
    auto tags = nb.tags();
    EXPECT_EQ(tags.list_all_tags(), (std::vector<IndexTag>{IndexTag("Idea", 0), IndexTag("step1", 0)}));
    EXPECT_EQ(events.events, (std::vector<std::string>{"tag-added-to-page Idea B", "tag-added-to-page step1 B"}));
    EXPECT_EQ(tags.lookup_by_tagname(std::string("@IDEA")).name(), "Idea");
    EXPECT_FALSE(IndexTag("Idea", 1) == IndexTag("idea", 1));
    EXPECT_EQ(IndexTag("@@x", 1).name(), "x");
    EXPECT_EQ(tags.n_list_pages(std::string("idea")), 2);
    EXPECT_THROW(tags.lookup_by_tagname(std::string("nope")), IndexNotFoundError);

    // A re-parse with the same tags writes nothing and says nothing.
    events.events.clear();
    file->set_mtime(file->mtime() + 1);
    nb.index->update_file(*file);
    EXPECT_TRUE(events.events.empty());
}

TEST(TagsIndex, LastPageTakesTheTagAlong) {
    IndexFixture nb;
    nb.write_page("A", "@Idea");
    nb.write_page("Gone", "@zeta @alpha @mid");
    nb.index->update();
    TagEvents events(*nb.index);
    nb.rewrite_page("A", "nothing");
    nb.index->update_file(*nb.root->file("A.txt"));
    EXPECT_EQ(events.events, (std::vector<std::string>{"tag-remove-from-page Idea A", "tag-removed-from-page Idea A",
                                                       "tag-row-deleted Idea"}));
    events.events.clear();
    auto gone = nb.root->file("Gone.txt");
    gone->remove(false);
    nb.index->update_file(*gone);
    std::vector<std::string> removing;
    for (const auto& event : events.events)
        if (event.starts_with("tag-remove-from-page")) removing.push_back(event);
    EXPECT_EQ(removing, (std::vector<std::string>{"tag-remove-from-page alpha Gone", "tag-remove-from-page mid Gone",
                                                  "tag-remove-from-page zeta Gone"}));
    EXPECT_EQ(nb.tags().n_list_all_tags(), 0);
}

// Within one transaction: a tag leaves with its last page and comes back
// in another spelling; a page's tags change twice; a new page and a page
// already indexed share a tag the transaction made; tags differ only in
// case.
TEST(TagsIndex, TagRowsChangingWithinOneTransaction) {
    IndexFixture nb;
    nb.write_page("A", "@Idea");
    nb.write_page("B", "nothing");
    nb.write_page("C", "nothing");
    nb.index->update();
    TagEvents events(*nb.index);
    struct Step {
        const char* page;
        const char* text;
        std::vector<std::string> events;
    };
    const std::vector<Step> steps = {
        {"A", "nothing", {"tag-remove-from-page Idea A", "tag-removed-from-page Idea A", "tag-row-deleted Idea"}},
        {"B", "@IDEA @new", {"tag-row-inserted IDEA", "tag-added-to-page IDEA B", "tag-row-inserted new",
                             "tag-added-to-page new B"}},
        {"B", "@idea", {"tag-remove-from-page new B", "tag-removed-from-page new B", "tag-row-deleted new"}},
        {"D", "@New @idea", {"tag-row-inserted New", "tag-added-to-page New D", "tag-added-to-page IDEA D"}},
        {"C", "@NEW @new @Idea", {"tag-added-to-page New C", "tag-added-to-page IDEA C"}},
        {"D", "@idea", {"tag-remove-from-page New D", "tag-removed-from-page New D"}},
        {"A", "@iDea", {"tag-added-to-page IDEA A"}},
    };
    bool with_content = false;
    for (const Step& step : steps) {
        events.events.clear();
        write_rows_only(nb, nb.rewrite_page(step.page, step.text), with_content = !with_content);
        EXPECT_EQ(events.events, step.events) << step.page << ": " << step.text;
    }
    nb.index->update();
    auto tags = nb.tags();
    EXPECT_EQ(tags.list_all_tags(), (std::vector<IndexTag>{IndexTag("IDEA", 0), IndexTag("New", 0)}));
    for (const auto& [page, names] : std::vector<std::pair<const char*, std::vector<std::string>>>{
             {"A", {"IDEA"}}, {"B", {"IDEA"}}, {"C", {"IDEA", "New"}}, {"D", {"IDEA"}}}) {
        std::vector<std::string> found;
        for (const IndexTag& tag : tags.list_tags(Path(page))) found.push_back(tag.name());
        EXPECT_EQ(found, names) << page;
    }
    EXPECT_EQ(nb.db().query_value<std::int64_t>(
                  "SELECT count(*) FROM tagsources WHERE tag NOT IN (SELECT id FROM tags)"),
              0);
}

TEST(TagsIndex, ViewsCountAndIntersect) {
    IndexFixture nb;
    nb.write_page("Idea", "@x @y");
    nb.write_page("Work:Idea", "@x @y @z");
    nb.write_page("Other", "@x @w_1");
    nb.index->update();
    auto tags = nb.tags();
    auto names = [](const std::vector<IndexTag>& list) {
        std::vector<std::string> out;
        for (const auto& tag : list) out.push_back(tag.name());
        return out;
    };
    EXPECT_EQ(names(tags.list_all_tags_by_n_pages()).front(), "x");
    EXPECT_EQ(tags.n_list_all_tags(), 4);
    const auto x = tags.lookup_by_tagname(std::string("x"));
    const auto y = tags.lookup_by_tagname(std::string("y"));
    EXPECT_EQ(names(tags.list_intersecting_tags({x, y})), (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_TRUE(tags.list_intersecting_tags({}).empty());
    EXPECT_EQ(names(tags.list_tags(Path("Work:Idea"))), (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(tags.n_list_tags(Path("Other")), 2);
    EXPECT_THROW(tags.list_tags(Path("Nope")), IndexNotFoundError);
    std::vector<std::string> pages;
    for (const auto& page : tags.list_pages(y)) pages.push_back(page.name());
    EXPECT_EQ(pages, (std::vector<std::string>{"Idea", "Work:Idea"}));
    EXPECT_EQ(names(tags.match_tags("W_")), std::vector<std::string>{"w_1"});
    EXPECT_TRUE(tags.match_tags("%").empty());
}

}  // namespace
