// Link resolution against the pages table, and its inverse.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "base/natural_sort.h"
#include "index_fixtures.h"

using namespace quenzo;
using namespace quenzo::testing;

namespace {

// A notebook of the given pages (files) and placeholders (linked from a
// page "Linker" when given).
std::unique_ptr<IndexFixture> notebook_of(const std::vector<std::string>& pages,
                                          const std::vector<std::string>& placeholders = {}) {
    auto nb = std::make_unique<IndexFixture>();
    for (const auto& page : pages) nb->write_page(page, "");
    std::string links;
    for (const auto& placeholder : placeholders) links += "[[:" + placeholder + "]] ";
    if (!placeholders.empty()) nb->write_page("Linker", links);
    nb->index->update();
    return nb;
}

struct ResolveCase {
    std::vector<std::string> pages;
    std::string source;
    std::string link;
    std::string target;
    bool exists;
};

TEST(ResolveLink, FollowsTheNamespacesOfTheSource) {
    const std::vector<ResolveCase> cases = {
        // Candidates in descending name order: Work:Tasks, Work:Alpha:Tasks,
        // Tasks; the first two are accepted, Tasks ends the scan and the first
        // accepted one spelled Tasks wins.
        {{"Work:Tasks", "Work:Alpha:Tasks", "Tasks", "Work:Alpha:Notes"}, "Work:Alpha:Notes", "Tasks", "Work:Tasks", true},
        {{"Projects:Tasks", "Projects:Alpha:Tasks", "Tasks", "Projects:Alpha:Notes"},
         "Projects:Alpha:Notes", "Tasks", "Tasks", true},
        {{"Work:Tasks", "Work:Alpha:Notes"}, "Work:Alpha:Notes", "tasks", "Work:Tasks", true},
        {{"Work:Alpha:Notes"}, "Work:Alpha:Notes", "Missing:Sub", "Work:Alpha:Missing:Sub", false},
        {{"Page1"}, "Other", ":Page01", "Page1", true},
        {{"Page1", "Page01"}, "Other", ":Page01", "Page01", true},
        // Relative links from a page that is not indexed go below its name.
        {{"Work:Alpha:Notes"}, "Work:Beta:Unindexed", "+Sub", "Work:Beta:Unindexed:Sub", false},
        // A floating link naming a level of the source's own unindexed name.
        {{"Work:Other"}, "Work:Deep:Unindexed:Page", "Deep:X", "Work:Deep:X", false},
        // No candidate, unindexed source: a sibling of the source's name.
        {{"Work:Other"}, "Work:Deep:Page", "Y", "Work:Deep:Y", false},
        // A candidate below Work is accepted for a start below Workshop too.
        {{"Work:Target", "Workshop:Notes"}, "Workshop:Notes", "Target", "Work:Target", true},
        // Further parts are matched by sort key, their stored spelling wins.
        {{"Work:Alpha:Sub Page", "Work:Alpha:Notes"}, "Work:Alpha:Notes", "alpha:SUB PAGE", "Work:Alpha:Sub Page", true},
        {{"Home"}, "Home", "Home:Child", "Home:Child", false},
        {{"Home"}, "", "Home", "Home", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source + " -> " + c.link);
        auto nb = notebook_of(c.pages);
        const auto [id, target] = nb->pages().internal().resolve_link(Path(c.source), HRef::new_from_wiki_link(c.link));
        EXPECT_EQ(target.name(), c.target);
        EXPECT_EQ(id.has_value(), c.exists);
        EXPECT_EQ(nb->pages().resolve_link(Path(c.source), HRef::new_from_wiki_link(c.link)), Path(c.target));
    }
}

TEST(ResolveLink, PlaceholdersAnchorTypedNamesButNotStoredLinks) {
    auto nb = notebook_of({"Work:Alpha:Notes"}, {"Work:Ideas"});
    auto pages = nb->pages();
    EXPECT_EQ(pages.resolve_link(Path("Work:Alpha:Notes"), HRef(HREF_REL_FLOATING, "Ideas")),
              Path("Work:Alpha:Ideas"));
    EXPECT_EQ(pages.lookup_from_user_input("Ideas", Path("Work:Alpha:Notes")), Path("Work:Ideas"));
}

TEST(ResolveLink, UserInput) {
    auto nb = notebook_of({"Home", "Home:Sub"});
    auto pages = nb->pages();
    EXPECT_EQ(pages.lookup_from_user_input(""), Path());
    EXPECT_EQ(pages.lookup_from_user_input("home:sub"), Path("Home:Sub"));
    EXPECT_EQ(pages.lookup_from_user_input("+sub", Path("Home")), Path("Home:Sub"));
    EXPECT_THROW(pages.lookup_from_user_input("+sub"), InvalidPageNameError);
    EXPECT_THROW(pages.internal().resolve_pagename(Path("Not:There"), {"x"}), IndexNotFoundError);
}

TEST(CreateLink, ShortestLinkThatComesBack) {
    auto nb = notebook_of({"Home", "Home:Sub", "Work:Alpha:Notes", "Work:Tasks", "Tasks"});
    auto pages = nb->pages();
    struct Case {
        const char* source;
        const char* target;
        std::string link;
    };
    const std::vector<Case> cases = {
        {"Home", "Home", "Home"},
        {"Home", "Home:Sub", "+Sub"},
        {"Home:Sub", "Home", "Home"},
        {"Work:Alpha:Notes", "Work:Tasks", "Tasks"},
        {"Work:Alpha:Notes", "Tasks", ":Tasks"},
        {"Home:Sub", "Work:Alpha:Notes", "Work:Alpha:Notes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.target);
        const HRef link = pages.create_link(Path(c.source), Path(c.target));
        EXPECT_EQ(link.to_wiki_link(), c.link);
        EXPECT_EQ(pages.resolve_link(Path(c.source), link), Path(c.target));
    }
}

// Every pair of pages of a notebook full of look-alike names: the link
// written from one to the other leads back to it.
TEST(CreateLink, RoundTripsForEveryPairOfPages) {
    std::vector<std::string> names;
    for (const std::string top : {"Work", "work2", "Workshop", "Tasks", "Page1", "Page01"}) {
        names.push_back(top);
        for (const std::string mid : {"Tasks", "Alpha", "Page1", "Work"}) {
            names.push_back(top + ":" + mid);
            for (const std::string leaf : {"Tasks", "Notes", "page01"}) names.push_back(top + ":" + mid + ":" + leaf);
        }
    }
    auto nb = notebook_of(names);
    auto pages = nb->pages();
    ASSERT_EQ(pages.n_all_pages(), static_cast<std::int64_t>(names.size()));
    int failures = 0;
    for (const auto& source : names) {
        for (const auto& target : names) {
            if (source == target) continue;
            const HRef link = pages.create_link(Path(source), Path(target));
            const Path back = pages.resolve_link(Path(source), link);
            if (back != Path(target) && ++failures < 10)
                ADD_FAILURE() << source << " -> " << target << " wrote " << link.to_wiki_link() << " which reaches "
                              << back.name();
        }
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace

namespace {

// The anchor scan as a plain walk over every page of the key, to check the
// index-served one against.
// The accepted anchor page, or nullopt when none is accepted.
std::optional<Path> reference_anchor(sqlite::Database& db, const Path& source, const std::string& anchor,
                                     bool ignore_placeholders) {
    auto stmt = db.prepare(std::string("SELECT name FROM pages WHERE sortkey = ?") +
                           (ignore_placeholders ? " AND is_link_placeholder = 0" : "") + " ORDER BY name DESC");
    stmt.bind_all(natural_sort_key(anchor));
    auto depth_of = [](const std::string& name) { return static_cast<long>(std::count(name.begin(), name.end(), ':')); };
    const long maxdepth = depth_of(source.name());
    long depth = -1;
    std::vector<std::string> accepted;
    while (stmt.step()) {
        const std::string name = stmt.get<std::string>(0);
        const long d = depth_of(name);
        if (d > maxdepth) continue;
        if (d < depth) break;
        if (d == 0) {
            accepted.push_back(name);
        } else if (source.name().starts_with(name.substr(0, name.rfind(':')))) {
            depth = d;
            accepted.push_back(name);
        }
    }
    if (accepted.empty()) return std::nullopt;
    for (const auto& name : accepted)
        if (name.ends_with(anchor)) return Path(name);
    return Path(accepted.front());
}

TEST(ResolveLink, AnchorSearchAgreesWithAPlainScan) {
    std::mt19937 rng(7);
    const std::vector<std::string> words = {"Work", "Workshop", "W", "Tasks", "tasks", "Task", "Alpha", "Page1", "Page01"};
    auto word = [&] { return words[std::uniform_int_distribution<std::size_t>(0, words.size() - 1)(rng)]; };
    for (int round = 0; round < 4; ++round) {
        std::set<std::string> names;
        while (names.size() < 60) {
            std::string name = word();
            const int depth = std::uniform_int_distribution<int>(0, 3)(rng);
            for (int d = 0; d < depth; ++d) name += ":" + word();
            names.insert(name);
        }
        std::vector<std::string> pages, placeholders;
        int n = 0;
        for (const auto& name : names) (++n % 4 == 0 ? placeholders : pages).push_back(name);
        auto nb = notebook_of(pages, placeholders);
        auto internal = nb->pages().internal();
        int compared = 0;
        for (const auto& source : pages) {
            for (const auto& anchor : words) {
                for (bool ignore : {true, false}) {
                    const auto anchor_page = reference_anchor(nb->db(), Path(source), anchor, ignore);
                    const Path expected =
                        anchor_page ? *anchor_page
                                    : internal.resolve_pagename(*Path(source).parent(), {anchor}).second;
                    const Path got = internal.resolve_link(Path(source), HRef(HREF_REL_FLOATING, anchor), ignore).second;
                    EXPECT_EQ(got, expected) << source << " -> " << anchor << (ignore ? "" : " (placeholders)");
                    ++compared;
                }
            }
        }
        EXPECT_GT(compared, 500);
    }
}

}  // namespace

// The links indexer reuses anchor lookups across the links of one pass;
// every stored target must still be what a fresh resolution gives, also
// after pages come and go between passes.
TEST(ResolveLink, StoredLinksAgreeWithAFreshResolution) {
    std::mt19937 rng(11);
    const std::vector<std::string> words = {"Work", "Workshop", "W", "Tasks", "tasks", "Alpha", "Page1", "Page01", "Zeta"};
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    auto name_of = [&] {
        std::string name = words[pick(words.size())];
        for (std::size_t d = pick(4); d > 0; --d) name += ":" + words[pick(words.size())];
        return name;
    };
    IndexFixture nb;
    std::set<std::string> pages;
    while (pages.size() < 50) pages.insert(name_of());
    auto write_all = [&] {
        for (const auto& page : pages) {
            std::string text;
            for (int l = 0; l < 6; ++l) {
                static const char* const prefixes[] = {"", "", "", ":", "+"};
                text += std::string("[[") + prefixes[pick(5)] + name_of() + "]] ";
            }
            nb.rewrite_page(page, text);
        }
    };
    auto expect_agreement = [&] {
        auto internal = nb.pages().internal();
        auto stmt = nb.db().prepare(
            "SELECT s.name, links.rel, links.names, t.name FROM links JOIN pages s ON s.id = links.source "
            "JOIN pages t ON t.id = links.target WHERE links.source <> 1");
        int compared = 0;
        while (stmt.step()) {
            const Path source(stmt.get<std::string>(0));
            const HRef href(stmt.get<int>(1), stmt.get<std::string>(2));
            EXPECT_EQ(internal.resolve_link(source, href).second.name(), stmt.get<std::string>(3))
                << source.name() << " -> " << href.names;
            ++compared;
        }
        EXPECT_GT(compared, 200);
    };
    write_all();
    nb.index->update();
    expect_agreement();

    // New pages take over links that had none; removed ones release theirs.
    std::vector<std::string> gone(pages.begin(), std::next(pages.begin(), 10));
    for (const auto& page : gone) {
        nb.remove_page(page);
        pages.erase(page);
    }
    while (pages.size() < 60) pages.insert(name_of());
    write_all();
    nb.index->check_and_update();
    expect_agreement();
}

// Within one pass the links indexer keeps the rows it read by parent and
// sort key, for anchors and for the parts below them alike. A placeholder
// made for one link must show in what is kept for the next ones, also in a
// list kept empty, and for a key other than the last anchor's: each of
// these links walks down the placeholders the earlier ones made.
TEST(ResolveLink, PlaceholdersMadeInAPassAnchorItsLaterLinks) {
    IndexFixture nb;
    nb.write_page("Home:Source",
                  "[[Alpha:Yak]] [[Alpha:Zeta]] [[Alpha:zeta:X]] [[Beta]] [[Alpha:zeta:x:Deeper]] [[:Home:Gamma]] "
                  "[[:home:gamma:Sub]] [[Yak]]");
    nb.index->update();
    auto stmt = nb.db().prepare(
        "SELECT links.names, t.name FROM links JOIN pages s ON s.id = links.source "
        "JOIN pages t ON t.id = links.target WHERE s.name = 'Home:Source' ORDER BY links.names");
    std::map<std::string, std::string> stored;
    while (stmt.step()) stored.emplace(stmt.get<std::string>(0), stmt.get<std::string>(1));
    // Resolved in the order of their anchor's key and then their text,
    // so the first spelling of each level is the one above.
    const std::map<std::string, std::string> expected = {
        {"Alpha:Yak", "Home:Alpha:Yak"},
        {"Alpha:Zeta", "Home:Alpha:Zeta"},
        {"Alpha:zeta:X", "Home:Alpha:Zeta:X"},
        {"Alpha:zeta:x:Deeper", "Home:Alpha:Zeta:X:Deeper"},
        {"Beta", "Home:Beta"},
        {"Home:Gamma", "Home:Gamma"},
        {"Yak", "Home:Yak"},
        {"home:gamma:Sub", "Home:Gamma:Sub"},
    };
    EXPECT_EQ(stored, expected);
    // One row per name: no second spelling of a level.
    EXPECT_EQ(nb.page_names(), (std::vector<std::string>{"Home", "Home:Alpha", "Home:Alpha:Yak", "Home:Alpha:Zeta",
                                                         "Home:Alpha:Zeta:X", "Home:Alpha:Zeta:X:Deeper", "Home:Beta",
                                                         "Home:Gamma", "Home:Gamma:Sub", "Home:Source", "Home:Yak"}));
}

// A view keeps what its floating links looked up for the next ones; pages
// added or removed since, through its own connection or another one (a
// reader thread's beside the indexer's, asking outside or inside a read
// transaction), must count at once.
TEST(ResolveLink, AViewKeptAcrossChangesSeesThem) {
    for (const char* connection : {"index's own", "reader", "reader in transactions"}) {
        SCOPED_TRACE(connection);
        IndexFixture nb(false);
        nb.write_page("Work:Alpha:Notes");
        nb.write_page("Tasks");
        nb.index->update();
        sqlite::Database reader(nb.dbfile(), sqlite::Database::Access::ReadOnly);
        const bool own = connection == std::string("index's own");
        const bool transactions = connection == std::string("reader in transactions");
        const PagesView view(own ? nb.db() : reader);
        auto tasks_from_notes = [&](const PagesView& pages) {
            if (transactions && &pages == &view) reader.begin();
            std::string target;
            for (int again = 0; again < 2; ++again)
                target = pages.resolve_link(Path("Work:Alpha:Notes"), HRef(HREF_REL_FLOATING, "Tasks")).name();
            if (transactions && &pages == &view) reader.commit();
            return target;
        };
        EXPECT_EQ(tasks_from_notes(view), "Tasks");

        nb.rewrite_page("Work:Tasks", "");
        nb.index->check_and_update();
        EXPECT_EQ(tasks_from_notes(nb.pages()), "Work:Tasks");
        EXPECT_EQ(tasks_from_notes(view), "Work:Tasks");

        // A page whose name begins the source's first level anchors too.
        nb.remove_page("Work:Tasks");
        nb.rewrite_page("W:Tasks", "");
        nb.index->check_and_update();
        EXPECT_EQ(tasks_from_notes(nb.pages()), "W:Tasks");
        EXPECT_EQ(tasks_from_notes(view), "W:Tasks");

        // The source's own row goes and comes back under another id.
        nb.remove_page("Work:Alpha:Notes");
        nb.index->check_and_update();
        nb.rewrite_page("Work:Alpha:Notes", "");
        nb.rewrite_page("Work:Alpha:Tasks", "");
        nb.index->check_and_update();
        EXPECT_EQ(tasks_from_notes(nb.pages()), "Work:Alpha:Tasks");
        EXPECT_EQ(tasks_from_notes(view), "Work:Alpha:Tasks");
    }
}

namespace {

// Every link from every source, twice over, asked of one kept view in
// turns: each answer must be a fresh resolution's.
void expect_kept_view_agrees_with_fresh(IndexFixture& nb, const PagesView& kept,
                                        const std::vector<std::string>& sources,
                                        const std::vector<std::string>& links) {
    for (int round = 0; round < 2; ++round) {
        for (const auto& link : links) {
            for (const auto& source : sources) {
                SCOPED_TRACE(source + " -> " + link);
                const HRef href = HRef::new_from_wiki_link(link);
                EXPECT_EQ(kept.resolve_link(Path(source), href),
                          nb.pages().internal().resolve_link(Path(source), href).second);
            }
        }
    }
}

}  // namespace

// A view keeps the targets of floating links for the source's siblings,
// and of absolute links for every page. Asked in turns from pages of
// different namespaces, from siblings with relative links, and from a page
// that is not indexed beside indexed siblings, one kept view must answer
// every question as a fresh resolution does.
TEST(ResolveLink, AKeptViewAnswersEverySourceAsAFreshResolution) {
    auto nb = notebook_of({"Work:Tasks", "Work:Alpha:Notes", "Work:Alpha:Plan", "Work:Alpha:Plan:Sub",
                           "Work:Alpha:Notes:Sub", "Home:Notes", "Home:Plan", "Tasks", "Sub"});
    const std::vector<std::string> sources = {"Work:Alpha:Notes", "Work:Alpha:Plan", "Home:Notes", "Home:Plan",
                                              "Work:Alpha:Unindexed", "Home:Notes:Unindexed", "Tasks", "Sub"};
    const std::vector<std::string> links = {"Tasks", "+Sub", "Sub", ":Tasks", "Notes", "Plan:Sub", "Unindexed",
                                            "Alpha:Notes", "Missing:Deeper"};
    const PagesView kept = nb->pages();
    expect_kept_view_agrees_with_fresh(*nb, kept, sources, links);
}

// A kept view reads the children of a parent of few children at once and
// answers later links below it from them; a parent of many is asked name
// by name. Names of one sort key in other letter cases, non-ASCII names,
// links up and across namespaces and to pages that do not exist must
// find what a fresh resolution finds, below either kind of parent.
TEST(ResolveLink, AKeptViewAgreesBelowParentsOfFewAndOfManyChildren) {
    std::vector<std::string> pages = {"Small:Tasks", "Small:tasks", "Small:Tasks:Sub", "Small:\xC3\x9C" "ber",
                                      "Other:Deep:Page", "Other:Tasks", "Big:\xC3\xBC" "ber", "Big:Tasks",
                                      // Pages whose names begin the names of others anchor their links.
                                      "Big:Child 1:Notes", "Big:Child 10:Page", "Small:\xC3\x9C:Plan", "Small:\xC3\x9C" "ber:Deep"};
    for (int i = 0; i < 70; ++i) pages.push_back("Big:Child " + std::to_string(i));
    auto nb = notebook_of(pages, {"Small:Planned", "Big:Planned:Later"});
    const std::vector<std::string> sources = {"Small:Tasks", "Small:tasks", "Big:Child 3", "Other:Deep:Page",
                                              "Big:Child 68:Unindexed", "Small:Unindexed", "Big:Child 10:Page",
                                              "Small:\xC3\x9C" "ber:Deep"};
    const std::vector<std::string> links = {"tasks", "TASKS", "Tasks", ":small:TASKS", "Tasks:sub", "+Sub",
                                            "Child 5", "child 65", "Big:Child 69:Deeper", "\xC3\xBC" "ber",
                                            "\xC3\x9C" "BER", "Missing", "Small:Missing:Deeper", "Planned",
                                            "Planned:later", "Deep:Page", "Other:Tasks", "Small", "Plan", "Notes"};
    const PagesView kept = nb->pages();
    expect_kept_view_agrees_with_fresh(*nb, kept, sources, links);
    // A memo with room for fewer rows than the notebook is cleared again
    // and again within one page's links, and must answer the same.
    for (const std::size_t room : {1, 4, 40}) {
        AnchorLookupMemo memo;
        memo.limit_rows(room);
        PagesViewInternal small(nb->db());
        small.use_memo(&memo);
        for (const auto& link : links) {
            for (const auto& source : sources) {
                SCOPED_TRACE(std::to_string(room) + ": " + source + " -> " + link);
                const HRef href = HRef::new_from_wiki_link(link);
                EXPECT_EQ(small.resolve_link(Path(source), href), nb->pages().internal().resolve_link(Path(source), href));
            }
        }
    }
    EXPECT_EQ(kept.resolve_link(Path("Small:Tasks"), HRef::new_from_wiki_link("tasks")), Path("Small:tasks"));
    EXPECT_EQ(kept.resolve_link(Path("Big:Child 3"), HRef::new_from_wiki_link("TASKS")), Path("Big:Tasks"));
    EXPECT_EQ(kept.resolve_link(Path("Big:Child 3"), HRef::new_from_wiki_link("child 65")), Path("Big:Child 65"));
    EXPECT_EQ(kept.resolve_link(Path("Big:Child 10:Page"), HRef::new_from_wiki_link("Notes")), Path("Big:Child 1:Notes"));
    EXPECT_EQ(kept.resolve_link(Path("Small:\xC3\x9C" "ber:Deep"), HRef::new_from_wiki_link("Plan")),
              Path("Small:\xC3\x9C:Plan"));
}
