// The full-text index: search patterns, the stored configuration and the
// tokenizer option, the tables the indexer keeps on a notebook, the wiring
// that rebuilds them, and text searches answered from them.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "plugins/indexed_fts/indexed_fts.h"
#include "plugins/indexed_fts/search.h"
#include "plugins/notebook_fixture.h"
#include "search/pagesearch.h"

namespace quenzo {
namespace {

using Strings = std::vector<std::string>;

// Runs a statement without parameters and turns each row into one string, its columns joined by
// "|". A null column becomes the word NULL, so it differs from an empty text: a row of 'a', null
// and '' reads "a|NULL|".
Strings rows(sqlite::Database& db, const std::string& sql) {
    Strings out;
    auto stmt = db.prepare(sql);
    while (stmt.step()) {
        std::string line;
        for (int i = 0; i < stmt.column_count(); ++i)
            line += (i ? "|" : "") + (stmt.is_null(i) ? std::string("NULL") : stmt.get<std::string>(i));
        out.push_back(line);
    }
    return out;
}

// Page names found, sorted.
Strings search(const NotebookPtr& notebook, const std::string& query, SearchFlag flags = {}) {
    // No plugin manager is passed, so a loaded indexed_fts can answer the query. Tests that need
    // the plain content scan for comparison build their own PageSearch with an empty manager
    // instead.
    PageSearch page_search(notebook);
    auto results = page_search.search_pages(page_search.parse_page_search_query(query, flags));
    Strings names;
    while (auto result = results.next()) names.push_back((*result)->path().name());
    // Sorting makes the outcome independent of the order in which results arrive, so expected
    // lists must be written in byte order too: "Airplane", "Other", "Plan", "Planning".
    std::sort(names.begin(), names.end());
    return names;
}

// Terms of the text table that begin with a prefix, sorted.
Strings terms(sqlite::Database& db, const std::string& prefix) {
    Strings out;
    auto stmt = db.prepare("SELECT DISTINCT term FROM pages_ftsv WHERE term >= ? ORDER BY term");
    stmt.bind_all(prefix);
    while (stmt.step()) {
        std::string term = stmt.get<std::string>(0);
        // The query starts at the prefix itself and is ordered, so terms sharing the prefix come
        // first and in one run. The first term without it ends the list.
        if (!term.starts_with(prefix)) break;
        out.push_back(term);
    }
    return out;
}

// ---------------------------------------------------------------- patterns

TEST(FTSPattern, Table) {
    const SearchFlag none;
    const SearchFlag word = SearchFlag::WHOLE_WORD;
    // A pattern of nullopt means the value leaves nothing to search for, as with blanks and stars
    // alone. Otherwise the value is lowercased and gets a "*" at both ends, unless a blank, a star
    // of the user's or WHOLE_WORD prevents it. In "Ærø naïve" the removal of diacritics changes
    // "ï" to "i" but leaves "æ" and "ø", which are letters of their own.
    struct Case {
        std::string value;
        SearchFlag flags;
        bool diacritics;
        std::optional<std::string> pattern;
    } cases[] = {
        {"plan", none, false, "*plan*"},
        {"Plan", none, false, "*plan*"},
        {" plan", none, false, "plan*"},   // a blank anchors at the start of a term
        {"plan ", none, false, "*plan"},
        {"plan*", none, false, "plan*"},   // the user's "*" switches the added ones off
        {"*lan", none, false, "*lan"},
        {"plan", word, false, "plan"},
        {"project plan", none, false, "*project plan*"},
        {"*", none, false, std::nullopt},
        {" * * ", none, false, std::nullopt},
        {"   ", none, false, std::nullopt},
        {"Café", none, true, "*cafe*"},
        {"Café", none, false, "*café*"},
        {"Ærø naïve", none, true, "*ærø naive*"},
    };
    for (const Case& c : cases) {
        SearchQueryTerm term{"text", c.value};
        // The value is printed between quotes because several cases differ by nothing but a
        // leading or trailing blank.
        EXPECT_EQ(fts_search_pattern(term, c.flags, c.diacritics), c.pattern) << "'" << c.value << "'";
    }
}

TEST(FTSConfiguration, StoredFormAndTokenizer) {
    // The text is compared exactly, blanks and key order included, since the tests on a notebook
    // expect this same string in the index property.
    EXPECT_EQ(FTSConfiguration{}.to_json(), R"({"remove_diacritics": false, "tokenchars": ""})");
    EXPECT_EQ((FTSConfiguration{true, "-\"\\"}).to_json(), R"({"remove_diacritics": true, "tokenchars": "-\"\\"})");
    // The tokenizer definition is a double-quoted string with the token characters single-quoted
    // inside it. True becomes level 2 of remove_diacritics and false level 0. In the second case
    // below, ' turns into '' and " into "", so the characters '"- end up as '''""-' within the
    // outer quotes.
    EXPECT_EQ(FTSConfiguration{}.tokenize_option(), R"("unicode61 remove_diacritics 0 tokenchars ''")");
    // Each quote doubled at its own level, the double quote at both.
    EXPECT_EQ((FTSConfiguration{true, "'\"-"}).tokenize_option(),
              R"("unicode61 remove_diacritics 2 tokenchars '''""-'")");

    const FTSConfiguration dash{false, "-"};
    // Matching works on the parsed values, not on the stored text: the next line swaps the keys
    // and drops the blanks and still matches.
    EXPECT_TRUE(dash.matches(dash.to_json()));
    EXPECT_TRUE(dash.matches(R"({"tokenchars":"-","remove_diacritics":false})"));
    // None of these may pass as the current settings: a property that is absent, empty or not
    // JSON, an object lacking a key, a differing value, a number 0 where a boolean is expected,
    // and JSON that is no object. Being refused rather than raising an error lets damaged settings
    // lead to a rebuild.
    for (const std::optional<std::string>& stored :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("not json"),
          std::optional<std::string>(R"({"remove_diacritics": false})"),
          std::optional<std::string>(R"({"remove_diacritics": true, "tokenchars": "-"})"),
          std::optional<std::string>(R"({"remove_diacritics": 0, "tokenchars": "-"})"),
          std::optional<std::string>("[1, 2]")})
        EXPECT_FALSE(dash.matches(stored)) << stored.value_or("(none)");
}

TEST(FTSDependencies, BothRowsHere) {
    const DependencyCheck check = indexed_fts_check_dependencies();
    // An assertion that ends the test, because the lines below index into the list and would read
    // past its end if it were shorter.
    ASSERT_EQ(check.dependencies.size(), 2u);
    EXPECT_EQ(check.dependencies[0].description, "sqlite FTS5 module");
    EXPECT_EQ(check.dependencies[1].description, "sqlite version 3.27.0 or higher");
    EXPECT_TRUE(check.ok);
}

// ---------------------------------------------------------------- on a notebook

class FTSNotebookTest : public ::testing::Test {
protected:
    // The preferences outlive the plugin: each test starts at the defaults.
    FTSNotebookTest() {
        // Members are constructed before this body runs, so nb exists by the time the plugin is
        // looked up. The tests open the notebook later, which means its tables are first built
        // with these settings or with those a test sets before opening.
        preferences().set("remove_diacritics", Value(false));
        preferences().set("tokenchars", Value(""));
    }

    // The folder outlives the notebook object: tests reset nb.notebook and open again on the same
    // files to imitate a further run of the program.
    testing::PluginNotebook nb{{"indexed_fts"}};

    // The texts differ in how they hold "plan": as a word of its own twice in Plan and once in
    // Other, at the start of a word in Planning, and inside a word in Airplane. Plan has "project
    // plan" as a phrase, while Other has both words apart. Changing a text shifts the expected
    // results of several tests.
    void write_pages() {
        nb.write_page("Plan", "The plan is a project plan.\n");
        nb.write_page("Planning", "**Planning** the [[Route|well-known route]].\n");
        nb.write_page("Airplane", "An airplane, a café.\n");
        nb.write_page("Other", "A project, and the plan of it.\n");
    }
    ConfigDict& preferences() { return PluginManager()["indexed_fts"].preferences(); }
    // Looked up anew on every call, as the notebook may have been replaced since the last one. A
    // reference kept across nb.notebook.reset() would dangle.
    sqlite::Database& db() { return nb.notebook->index()->db(); }
};

TEST_F(FTSNotebookTest, TablesFollowThePages) {
    write_pages();
    nb.open();
    // keys_pages_fts links a page id to the rowid of its text in pages_fts. The indexed text has
    // its markup removed: the bold marks around "Planning" are gone and the link is reduced to its
    // label. The link's target Route is a page without text and gets no row.
    EXPECT_EQ(rows(db(), "SELECT pages.name, f.page_content FROM keys_pages_fts AS k "
                         "JOIN pages ON pages.id = k.page_id JOIN pages_fts AS f ON f.rowid = k.fts_id "
                         "ORDER BY pages.name"),
              (Strings{"Airplane|An airplane, a café.\n", "Other|A project, and the plan of it.\n",
                       "Plan|The plan is a project plan.\n", "Planning|Planning the well-known route.\n"}));
    EXPECT_EQ(nb.notebook->index()->get_property("IndexedFTS"), "0.2");
    EXPECT_EQ(nb.notebook->index()->get_property("IndexedFTS_configuration"),
              R"({"remove_diacritics": false, "tokenchars": ""})");
    // Without extra token characters the dash splits "well-known" into "well" and "known", so no
    // longer term starts with "well".
    EXPECT_EQ(terms(db(), "well"), (Strings{"well"}));

    // A changed page keeps its row; a deleted one loses it.
    const Strings before = rows(db(), "SELECT fts_id FROM keys_pages_fts ORDER BY page_id");
    nb.write_page("Plan", "Now a schedule.\n");
    nb.folder->file("Other.txt")->remove();
    // The two changes above touch the files alone; the tables follow when this update compares the
    // folder with the index.
    nb.notebook->index()->check_and_update();
    EXPECT_EQ(rows(db(), "SELECT pages.name, f.page_content FROM keys_pages_fts AS k "
                         "JOIN pages ON pages.id = k.page_id JOIN pages_fts AS f ON f.rowid = k.fts_id "
                         "WHERE pages.name IN ('Plan', 'Other')"),
              (Strings{"Plan|Now a schedule.\n"}));
    // Counted without the join, which would hide a text row whose page or key is gone. Four pages
    // less Other leaves three.
    EXPECT_EQ(rows(db(), "SELECT count(*) FROM pages_fts"), (Strings{"3"}));
    EXPECT_EQ(search(nb.notebook, "text:schedule"), (Strings{"Plan"}));
    // "project" stood in the old text of Plan and in Other, so an empty result shows that the
    // terms of replaced and deleted texts are gone as well.
    EXPECT_EQ(search(nb.notebook, "text:project"), (Strings{}));
}

TEST_F(FTSNotebookTest, WordAndPhraseSearches) {
    write_pages();
    const NotebookPtr& notebook = nb.open();
    // The first rows show how the pattern decides: "plan" becomes *plan* and reaches into
    // "airplane", "plan*" must begin a word and loses Airplane, and "*plane" must end one and
    // keeps nothing else. A value without a pattern finds no page instead of every page.
    struct Case {
        std::string query;
        SearchFlag flags;
        Strings found;
    } cases[] = {
        {"text:plan", {}, {"Airplane", "Other", "Plan", "Planning"}},
        {"text:plan*", {}, {"Other", "Plan", "Planning"}},
        {"text:*plane", {}, {"Airplane"}},
        {"text:plan", SearchFlag::WHOLE_WORD, {"Other", "Plan"}},
        {"content:PLANNING", {}, {"Planning"}},
        {"text:*", {}, {}},
        {"text:\"  \"", {}, {}},
        {"text:pl?n", {}, {}},  // "?" is no wildcard
        {"text:pl[a]n", {}, {}},
        {"text:\"project plan\"", {}, {"Plan"}},
        // The link makes a placeholder page "Route", without text.
        {"NOT text:\"project plan\"", {}, {"Airplane", "Other", "Planning", "Route"}},
        {"NOT text:plan*", {}, {"Airplane", "Route"}},
        {"text:\"Project Plan\"", SearchFlag::CASE_SENSITIVE, {}},
        {"café", {}, {"Airplane"}},  // "any" expands to text
        {"text:known", {}, {"Planning"}},  // the link's text is indexed
    };
    for (const Case& c : cases) EXPECT_EQ(search(notebook, c.query, c.flags), c.found) << c.query;

    // Phrases end with the content check: they find what the content
    // scan finds.
    PluginRegistry no_plugins;
    // The registry is empty, so this manager brings no full-text provider and searches made with
    // it read the page content.
    PluginManagerClass plain(no_plugins, std::make_shared<SectionedConfigDict>());
    // The expected pages are not written out: the scan's own result is the reference. The queries
    // cover an exact match, a phrase, a leading blank inside quotes and a negated phrase, where a
    // page wrongly left out of the phrase would turn up.
    for (const std::string query : {"text=plan", "text:\"plan is\"", "text:\" plan\"", "NOT text:\"a project\""}) {
        PageSearch scan(notebook, {}, plain);
        auto results = scan.search_pages(scan.parse_page_search_query(query));
        Strings found;
        while (auto result = results.next()) found.push_back((*result)->path().name());
        std::sort(found.begin(), found.end());
        EXPECT_EQ(search(notebook, query), found) << query;
    }

    // Scores count the matching occurrences.
    PageSearch page_search(notebook);
    auto results = page_search.search_pages(page_search.parse_page_search_query("text:plan"));
    std::map<std::string, int> scores;
    while (auto result = results.next()) scores[(*result)->path().name()] = (*result)->search_score;
    // "The plan is a project plan." holds the word twice; "airplane" counts once, as a match
    // inside a word. A page that was not found would read as 0 here, because the map creates
    // missing entries.
    EXPECT_EQ(scores["Plan"], 2);
    EXPECT_EQ(scores["Airplane"], 1);
}

TEST_F(FTSNotebookTest, ProviderModes) {
    nb.open();
    // A single word with ":" and no case sensitivity is settled by the terms alone. A blank in the
    // value, the operator "=" or CASE_SENSITIVE asks for more than the terms can tell and switches
    // to phrase mode.
    struct Case {
        std::string value;
        std::string op;
        SearchFlag flags;
        bool phrase;
    } cases[] = {
        {"plan", ":", {}, false},
        {"project plan", ":", {}, true},
        {"plan", "=", {}, true},
        {"plan", ":", SearchFlag::CASE_SENSITIVE, true},
    };
    for (const Case& c : cases) {
        FTSSearchProvider provider(nb.notebook, SearchQueryTerm{"text", c.value, c.op}, c.flags);
        EXPECT_EQ(provider.phrase_mode(), c.phrase) << c.value;
        // Phrase mode also has to check page content, so it ranks as mixed rather than as a pure
        // index lookup.
        EXPECT_EQ(provider.execution_prio(), c.phrase ? EXECUTION_PRIO_MIXED : EXECUTION_PRIO_INDEX) << c.value;
    }
}

TEST_F(FTSNotebookTest, WordsWithCharactersTheTokenizerSplitsAtFindWhatPlainSearchFinds) {
    nb.write_page("Known", "A well-known fact.\n");
    // Holds a word starting with "well" and the word "known", but not the two joined. Looking up
    // the pieces of "well-known" separately would wrongly find this page.
    nb.write_page("Wells", "Wells are known to be deep.\n");
    nb.write_page("Cpp", "Written in C++ and C.\n");
    nb.write_page("Pi", "Pi is about 3.14 or 3,14.\n");
    nb.write_page("Dont", "Don't panic.\n");
    nb.write_page("Snake", "The name foo_bar is taken.\n");
    nb.write_page("Mail", "Write to someone@example.com soon.\n");
    // "++" contains no character that forms a term under the default settings, so the terms cannot
    // tell that this page matches; the search must still find it.
    nb.write_page("Plus", "One ++ two.\n");
    const NotebookPtr& notebook = nb.open();
    PluginRegistry no_plugins;
    PluginManagerClass plain(no_plugins, std::make_shared<SectionedConfigDict>());
    struct Case {
        std::string query;
        SearchFlag flags;
        Strings found;
    } cases[] = {
        {"well-known", {}, {"Known"}},
        {"text:well-known", SearchFlag::WHOLE_WORD, {"Known"}},
        {"C++", {}, {"Cpp"}},
        {"3.14", {}, {"Pi"}},
        {"don't", {}, {"Dont"}},
        {"foo_bar", {}, {"Snake"}},
        {"someone@example.com", {}, {"Mail"}},
        {"text:++", {}, {"Cpp", "Plus"}},
        {"NOT text:well-known", {}, {"Cpp", "Dont", "Mail", "Pi", "Plus", "Snake", "Wells"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        PageSearch scan(notebook, {}, plain);
        auto results = scan.search_pages(scan.parse_page_search_query(c.query, c.flags));
        Strings found;
        while (auto result = results.next()) found.push_back((*result)->path().name());
        std::sort(found.begin(), found.end());
        // The scan is held to the written list first and the full-text search to the scan next, so
        // a failure shows which of the two is off.
        EXPECT_EQ(found, c.found) << "plain search";
        EXPECT_EQ(search(notebook, c.query, c.flags), found) << "full-text search";
    }
}

TEST_F(FTSNotebookTest, TokenCharsAreTakenLiterally) {
    // Quotes and brackets that would end the table definition if they
    // were not quoted.
    preferences().set("tokenchars", Value("-'\")"));
    nb.write_page("Page", "It's a well-known (x) fact.\n");
    nb.open();
    EXPECT_EQ(terms(db(), "it"), (Strings{"it's"}));
    EXPECT_EQ(terms(db(), "well"), (Strings{"well-known"}));
    // The closing bracket is a token character and the opening one is not, so "(x)" yields the
    // term "x)". In the same way "It's" and "well-known" stay whole above.
    EXPECT_EQ(terms(db(), "x"), (Strings{"x)"}));
    EXPECT_EQ(search(nb.notebook, "text:\"well-known\""), (Strings{"Page"}));
}

TEST_F(FTSNotebookTest, PreferenceChangeRebuilds) {
    write_pages();
    nb.write_page("Cafe", "The cafe.\n");
    const NotebookPtr& notebook = nb.open();
    Index& index = *notebook->index();
    EXPECT_EQ(search(notebook, "text:cafe"), (Strings{"Cafe"}));
    // Held weakly so that the test does not keep the indexer alive; an expired pointer then proves
    // that the old one was destroyed.
    const std::weak_ptr<FTSIndexer> first = find_extension<IndexedFTSNotebookExtension>(*notebook).indexer();

    preferences().set("remove_diacritics", Value(true));
    EXPECT_TRUE(first.expired());
    // Setting the preference replaces the indexer at once but leaves the index marked as out of
    // date. The pages are read again in the update that follows.
    EXPECT_FALSE(index.is_uptodate());
    index.check_and_update();
    EXPECT_EQ(index.get_property("IndexedFTS_configuration"), R"({"remove_diacritics": true, "tokenchars": ""})");
    EXPECT_EQ(search(notebook, "text:cafe"), (Strings{"Airplane", "Cafe"}));
    // Diacritics are removed from the query as well as from the text, so both spellings find both
    // pages. Before the change "cafe" missed the page with "café".
    EXPECT_EQ(search(notebook, "text:café"), (Strings{"Airplane", "Cafe"}));

    // Setting the same value again changes nothing.
    const std::weak_ptr<FTSIndexer> second = find_extension<IndexedFTSNotebookExtension>(*notebook).indexer();
    preferences().set("remove_diacritics", Value(true));
    EXPECT_FALSE(second.expired());
}

TEST_F(FTSNotebookTest, OtherFormatOrSettingsRebuiltAtOpening) {
    write_pages();
    nb.open();
    // One property is falsified per round while the other stays correct, since a difference in
    // either must be enough to cause a rebuild.
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"IndexedFTS", "0.1"},
                                     {"IndexedFTS_configuration", R"({"remove_diacritics": false, "tokenchars": "-"})"}}) {
        Index& index = *nb.notebook->index();
        index.set_property(key, value);
        // With the rows gone, a rebuild that merely corrected the property would leave the search
        // below empty. The commit makes the altered state survive the closing of the notebook.
        index.db().execute("DELETE FROM pages_fts");
        index.db().execute("DELETE FROM keys_pages_fts");
        index.db().commit();
        nb.notebook.reset();
        nb.open();
        EXPECT_EQ(nb.notebook->index()->get_property("IndexedFTS"), "0.2") << key;
        EXPECT_EQ(search(nb.notebook, "text:plan*"), (Strings{"Other", "Plan", "Planning"})) << key;
    }
}

TEST_F(FTSNotebookTest, ChainsAndDisabling) {
    write_pages();
    const NotebookPtr& notebook = nb.open();
    Index& index = *notebook->index();
    // Asks for the update chain on each call, because flushing the index replaces it and a kept
    // list would describe the old one.
    auto count_indexers = [&] {
        const auto& indexers = index.update_iter()->indexers();
        return std::count_if(indexers.begin(), indexers.end(),
                             [](const auto& one) { return dynamic_cast<FTSIndexer*>(one.get()) != nullptr; });
    };
    // A rebuilt database gets one indexer on its new chain, and new tables.
    index.flush();
    index.update();
    EXPECT_EQ(count_indexers(), 1);
    EXPECT_EQ(search(notebook, "text:plan*"), (Strings{"Other", "Plan", "Planning"}));

    // Disabling detaches the indexer and keeps the tables; a page changed
    // meanwhile is found once the plugin is enabled again.
    PluginManager().remove_plugin("indexed_fts");
    EXPECT_EQ(count_indexers(), 0);
    EXPECT_EQ(rows(db(), "SELECT count(*) FROM keys_pages_fts"), (Strings{"4"}));
    nb.write_page("Airplane", "A glider.\n");
    // With the plugin off, this update records the new Airplane as indexed while the full-text
    // tables still hold the old text. After loading, the page no longer looks changed, so the
    // plugin itself must cause its text to be read again.
    index.check_and_update();
    PluginManager().load_plugin("indexed_fts");
    index.check_and_update();
    EXPECT_EQ(count_indexers(), 1);
    EXPECT_EQ(index.get_property("IndexedFTS"), "0.2");
    EXPECT_EQ(search(notebook, "text:glider"), (Strings{"Airplane"}));
    EXPECT_EQ(search(notebook, "text:airplane"), (Strings{}));

    // Needs nothing but the database, and removes both properties along with the tables.
    FTSIndexer::teardown(index.db());
    EXPECT_EQ(index.get_property("IndexedFTS"), std::nullopt);
    EXPECT_EQ(index.get_property("IndexedFTS_configuration"), std::nullopt);
    // The wide name match also covers the helper tables that FTS5 creates beside a virtual table,
    // such as pages_fts_data.
    EXPECT_EQ(rows(db(), "SELECT name FROM sqlite_master WHERE name LIKE '%fts%'"), (Strings{}));
}

TEST_F(FTSNotebookTest, PagesChangedInARunWithThePluginOffAreIndexedWhenItIsBack) {
    nb.write_page("Garden", "The old rhododendron.\n");
    nb.write_page("Shed", "Tools.\n");
    nb.open();
    EXPECT_EQ(search(nb.notebook, "text:rhododendron"), (Strings{"Garden"}));
    nb.notebook.reset();

    // A run of the program without the plugin: the page changes, another
    // goes, and the index follows them.
    PluginManager().remove_plugin("indexed_fts");
    nb.write_page("Garden", "The new hydrangea.\n");
    nb.folder->file("Shed.txt")->remove();
    nb.open();
    // This run leaves the index agreeing with the folder, but not the full-text tables, so file
    // changes alone cannot tell the next run what to read.
    nb.notebook.reset();

    // The plugin is back in the next run.
    PluginManager().load_plugin("indexed_fts");
    nb.open();
    EXPECT_EQ(search(nb.notebook, "text:hydrangea"), (Strings{"Garden"}));
    EXPECT_EQ(search(nb.notebook, "text:rhododendron"), (Strings{}));
    EXPECT_EQ(search(nb.notebook, "text:tools"), (Strings{}));
    // Shed was deleted while the plugin was off; its key must not outlive it, which leaves the one
    // for Garden.
    EXPECT_EQ(rows(db(), "SELECT count(*) FROM keys_pages_fts"), (Strings{"1"}));

    // A run with the plugin that changes nothing rebuilds nothing.
    nb.notebook.reset();
    nb.open();
    EXPECT_TRUE(nb.notebook->index()->is_uptodate());
}

// Turning the plugin on over tables of an earlier run only renames them:
// the update empties and drops them a step at a time, so that no single
// step holds the main loop for the whole old text. Meanwhile, and after,
// the old words are never found.
TEST_F(FTSNotebookTest, OldTablesGoInTheUpdateStepByStep) {
    auto retired = [&] {
        // FTS5 helper tables share the prefix, as in pages_fts_old_1_data, and would pass the name
        // pattern. They are ordinary tables, so the condition on the SQL leaves the virtual ones.
        return rows(db(), "SELECT name FROM sqlite_master WHERE name GLOB 'pages_fts_old_[0-9]*' "
                          "AND sql LIKE 'CREATE VIRTUAL TABLE%' ORDER BY name");
    };
    // The update's steps that work on the old tables.
    auto update_counting_steps = [&] {
        int steps = 0;
        // The update is driven by hand, one step per call of next(), so that the steps reporting
        // work on old tables can be counted.
        auto pass = nb.notebook->index()->update_iter()->check_and_update_iter();
        while (auto step = pass.next())
            if (step->message == "old full-text index") ++steps;
        return steps;
    };
    // Enough text that emptying the old tables takes several steps; the count of steps is checked
    // below.
    for (int i = 0; i < 600; ++i) nb.write_page("Page " + std::to_string(i), "rhododendron " + std::to_string(i) + "\n");
    nb.open();
    ASSERT_EQ(search(nb.notebook, "text:rhododendron").size(), 600u);

    struct Case {
        const char* what;
        // Rebuilds the tables (once or more) without running the update.
        std::function<void()> rebuild;
        Strings left;
    };
    // The cases share one notebook and run in order. Each must end with the settings it began
    // with, and the update in the loop drops the old tables, which is why numbering starts at 1
    // again every time.
    const std::vector<Case> cases = {
        {"turned off, a page changed, turned on",
         [&] {
             PluginManager().remove_plugin("indexed_fts");
             nb.write_page("Page 1", "hydrangea\n");
             PluginManager().load_plugin("indexed_fts");
         },
         {"pages_fts_old_1"}},
        {"settings changed twice before an update",
         [&] {
             nb.write_page("Page 1", "hydrangea\n");
             preferences().set("tokenchars", Value("-"));
             // Back to the initial value, yet still a second change: the first one put the filled
             // tables aside as pages_fts_old_1, this one puts the empty tables made in between
             // aside as pages_fts_old_2.
             preferences().set("tokenchars", Value(""));
         },
         {"pages_fts_old_1", "pages_fts_old_2"}},
        {"turned on, and the program ended before the update",
         [&] {
             PluginManager().remove_plugin("indexed_fts");
             nb.write_page("Page 1", "hydrangea\n");
             PluginManager().load_plugin("indexed_fts");
             // Writes the renamed tables to the database before the notebook is closed, as a
             // program ending at this point would leave them.
             db().commit();
             nb.notebook.reset();
             // Opened directly and not through nb.open(), because the checks that follow expect
             // the update not to have run yet.
             nb.notebook = Notebook::new_from_dir(*nb.folder);
         },
         // The next run does not find its new (empty) tables up to date
         // either, and puts them aside too.
         {"pages_fts_old_1", "pages_fts_old_2"}},
    };
    for (const Case& c : cases) {
        nb.write_page("Page 1", "rhododendron 1\n");
        nb.notebook->index()->check_and_update();
        ASSERT_EQ(retired(), Strings{}) << c.what;
        c.rebuild();
        EXPECT_EQ(retired(), c.left) << c.what;
        EXPECT_EQ(rows(db(), "SELECT count(*) FROM pages_fts"), (Strings{"0"})) << c.what;
        // The old tables still contain the word at this moment, so an empty result shows that
        // searches do not read them.
        EXPECT_EQ(search(nb.notebook, "text:rhododendron").size(), 0u) << c.what;

        // A lower bound, as the exact number depends on how much the indexer does in one step.
        EXPECT_GE(update_counting_steps(), 3) << c.what;
        EXPECT_EQ(retired(), Strings{}) << c.what;
        EXPECT_EQ(rows(db(), "SELECT count(*) FROM sqlite_master WHERE name GLOB 'pages_fts_old_*'"), (Strings{"0"}))
            << c.what;
        EXPECT_TRUE(nb.notebook->index()->is_uptodate()) << c.what;
        EXPECT_EQ(search(nb.notebook, "text:hydrangea"), (Strings{"Page 1"})) << c.what;
        // Of the 600 pages, Page 1 now says "hydrangea", which leaves 599.
        EXPECT_EQ(search(nb.notebook, "text:rhododendron").size(), 599u) << c.what;
    }
}

TEST_F(FTSNotebookTest, TermsOfManyPagesInOnePass) {
    // Enough pages that the pass reads the terms of the whole index.
    for (int i = 0; i < 600; ++i) nb.write_page("Page " + std::to_string(i), "unique" + std::to_string(i) + "\n");
    nb.open();
    // Every page adds a term of its own, from unique0 to unique599, so a term lost in the pass
    // shows up in the count.
    EXPECT_EQ(rows(db(), "SELECT count(*) FROM pages_fts_terms WHERE term GLOB 'unique*'"), (Strings{"600"}));
    EXPECT_EQ(search(nb.notebook, "text:unique599"), (Strings{"Page 599"}));
    // A few pages later go the other way, through the scratch table.
    nb.write_page("Page 7", "changed\n");
    nb.notebook->index()->check_and_update();
    EXPECT_EQ(search(nb.notebook, "text:chang*"), (Strings{"Page 7"}));
    // An empty term marks terms still waiting to be read; a finished update leaves none behind.
    EXPECT_EQ(rows(db(), "SELECT count(*) FROM pages_fts_terms WHERE term = ''"), (Strings{"0"}));
}

TEST_F(FTSNotebookTest, TermsLeftPendingAreReadAgain) {
    write_pages();
    nb.open();
    // A run that ended between the text and its terms.
    db().execute("DELETE FROM pages_fts_terms WHERE term = 'airplane'");
    // Together with the deletion above this imitates the interrupted state: the text is stored, a
    // term is missing, and the empty term says that reading is pending. No page file changes, so
    // the marker is what tells the next opening to read the terms again.
    db().execute("INSERT INTO pages_fts_terms(term) VALUES ('')");
    db().commit();
    nb.notebook.reset();
    nb.open();
    EXPECT_EQ(search(nb.notebook, "text:airplane"), (Strings{"Airplane"}));
    EXPECT_EQ(rows(db(), "SELECT count(*) FROM pages_fts_terms WHERE term = ''"), (Strings{"0"}));
}

}  // namespace
}  // namespace quenzo
