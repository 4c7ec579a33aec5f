#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <atomic>
#include <filesystem>
#include <iterator>
#include <mutex>

#include "base/log.h"
#include "notebook/page_format.h"
#include "pluginframework/manager.h"
#include "parse/tokens.h"
#include "search/content.h"
#include "search/pagesearch.h"
#include "search_fixtures.h"

namespace quenzo {
namespace {

using testing::Names;
using testing::Scores;
using testing::SearchNotebook;

const auto* const environment = ::testing::AddGlobalTestEnvironment(new testing::SearchEnvironment);

// Home, Garden (with Beans and Tomatoes below), Gardening, Kitchen (with
// Soup below) and the link placeholder Nowhere.
class PageSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        nb.write_page("Home", "Welcome. See [[Garden]] and [[Kitchen]].\n@start\n");
        nb.write_page("Garden", "Tomato plants and beans grow in the garden.\n@plants\n");
        nb.write_page("Garden:Tomatoes", "Red tomato, ripe tomato, green tomato.\n@plants @red\n");
        nb.write_page("Garden:Beans", "Climbing beans.\n");
        nb.write_page("Gardening", "Tips for planting.\n@plantation\n");
        nb.write_page("Kitchen", "Recipes: [[Garden:Tomatoes|the red ones]] and [[Nowhere]].\n@food\n");
        nb.write_page("Kitchen:Soup", "Soup of the day.\n");
        nb.open();
    }

    Names all() const { return nb.all_pages(); }
    Names without(const Names& names) const {
        Names rest;
        for (const auto& name : all())
            if (!names.contains(name)) rest.insert(name);
        return rest;
    }

    SearchNotebook nb;
};

TEST_F(PageSearchTest, NotebookHasThePagesTheTestsExpect) {
    EXPECT_EQ(all(), (Names{"Garden", "Garden:Beans", "Garden:Tomatoes", "Gardening", "Home", "Kitchen",
                            "Kitchen:Soup", "Nowhere"}));
}

TEST_F(PageSearchTest, IndexTermsFindTheirPagesWithTheirScores) {
    struct Case {
        std::string query;
        Scores expected;
    };
    const Case cases[] = {
        // Tags: exact by the index's lookup (case does not count), 10 each.
        {"tag:plants", {{"Garden", 10}, {"Garden:Tomatoes", 10}}},
        {"tag:Plants", {{"Garden", 10}, {"Garden:Tomatoes", 10}}},
        {"@plants@", {{"Garden", 10}, {"Garden:Tomatoes", 10}}},
        {"tag:nosuchtag", {}},
        // A tag word: any tag with a word starting so.
        {"@plant", {{"Garden", 10}, {"Garden:Tomatoes", 10}, {"Gardening", 10}}},
        {"@red", {{"Garden:Tomatoes", 10}}},
        // Names: 1 for the result, 10 for the name match.
        {"name:Beans", {{"Garden:Beans", 11}}},
        {"name:garden", {{"Garden", 11}, {"Garden:Beans", 11}, {"Garden:Tomatoes", 11}, {"Gardening", 11}}},
        {"name:Gard*", {{"Garden", 11}, {"Garden:Beans", 11}, {"Garden:Tomatoes", 11}, {"Gardening", 11}}},
        // A section is the page and what is below it, never a sibling
        // whose name only begins the same way.
        {"namespace:Garden", {{"Garden", 11}, {"Garden:Beans", 11}, {"Garden:Tomatoes", 11}}},
        {"section:Kitchen", {{"Kitchen", 11}, {"Kitchen:Soup", 11}}},
        {"namespace:Garden:Tomatoes", {{"Garden:Tomatoes", 11}}},
        // Links: from pages named like the value, or to them.
        {"linksto:Garden", {{"Home", 1}, {"Kitchen", 1}}},
        {"linksfrom:Kitchen", {{"Garden:Tomatoes", 1}, {"Nowhere", 1}}},
        {"links:Home", {{"Garden", 1}, {"Kitchen", 1}}},
        // Text: 1 plus the matches in the text without markup.
        {"text:tomato", {{"Garden", 2}, {"Garden:Tomatoes", 4}}},
        {"content:\"red ones\"", {{"Kitchen", 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(nb.scores(c.query), c.expected);
    }
}

TEST_F(PageSearchTest, PlainWordFindsByNameTagLinkOrTextEachPageOnce) {
    // Garden:Tomatoes by name (11; its text alone gives 4), Garden and
    // Kitchen:... by text; "tomato" is in no tag and no page named so links.
    EXPECT_EQ(nb.scores("tomato"), (Scores{{"Garden", 2}, {"Garden:Tomatoes", 11}}));
    auto results = nb.ordered_names("tomato");
    EXPECT_EQ(results, (std::vector<std::string>{"Garden:Tomatoes", "Garden"}));
    // By tag, and by a link from a page with a matching name.
    EXPECT_EQ(nb.scores("food"), (Scores{{"Kitchen", 10}}));
    // Home by the text of its link to Kitchen.
    EXPECT_EQ(nb.names("kitchen"), (Names{"Kitchen", "Kitchen:Soup", "Garden:Tomatoes", "Nowhere", "Home"}));
}

TEST_F(PageSearchTest, WordAndItsNegationSplitTheNotebook) {
    for (const std::string word : {"tomato", "garden", "plants", "soup", "kitchen", "nowhere", "zzz", "@plant"}) {
        SCOPED_TRACE(word);
        const Names found = nb.names(word);
        for (const std::string& negation : {"NOT " + word, "-" + word, "NOT (" + word + ")"}) {
            SCOPED_TRACE(negation);
            EXPECT_EQ(nb.names(negation), without(found));
        }
    }
    EXPECT_EQ(nb.names("-zzz"), all()) << "a lone negated term walks every page";
    EXPECT_EQ(nb.names("NOT linksto:Garden"), without({"Home", "Kitchen"}));
}

TEST_F(PageSearchTest, OperatorPrecedenceEndToEnd) {
    const Names garden = nb.names("garden");
    const Names tomato = nb.names("tomato");
    const Names soup = nb.names("soup");
    auto both = [](const Names& a, const Names& b) {
        Names out;
        for (const auto& n : a)
            if (b.contains(n)) out.insert(n);
        return out;
    };
    auto either = [](Names a, const Names& b) {
        a.insert(b.begin(), b.end());
        return a;
    };
    // OR binds tighter than AND (written or implied).
    const Names expected = both(garden, either(tomato, soup));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(nb.names("garden tomato OR soup"), expected);
    EXPECT_EQ(nb.names("garden AND tomato OR soup"), expected);
    EXPECT_NE(nb.names("(garden tomato) OR soup"), expected);
    // NOT binds to the single member after it.
    EXPECT_EQ(nb.names("NOT garden OR soup"), either(without(garden), soup));
    EXPECT_EQ(nb.names("NOT (garden OR soup)"), without(either(garden, soup)));
    EXPECT_EQ(nb.names("NOT NOT garden"), without(garden));
    EXPECT_EQ(nb.names("-garden +tomato"), both(without(garden), tomato));
    // Mixed index and content members in one group.
    EXPECT_EQ(nb.names("namespace:Garden text:tomato"), (Names{"Garden", "Garden:Tomatoes"}));
    EXPECT_EQ(nb.names("namespace:Garden -text:tomato"), (Names{"Garden:Beans"}));
    EXPECT_EQ(nb.names("tag:plants OR text:soup"), (Names{"Garden", "Garden:Tomatoes", "Kitchen:Soup"}));
}

TEST_F(PageSearchTest, FlagsOfTheQueryAndOfInnerGroups) {
    EXPECT_EQ(nb.names("text:Tomato"), (Names{"Garden", "Garden:Tomatoes"}));
    EXPECT_EQ(nb.names("text:Tomato", SearchFlag::CASE_SENSITIVE), (Names{"Garden"}));
    EXPECT_EQ(nb.names("text:tomato", SearchFlag::CASE_SENSITIVE), (Names{"Garden:Tomatoes"}));
    // "plant" is inside "planting" and "plants" (also of the tags in the
    // text): whole words find neither.
    EXPECT_EQ(nb.names("text:plant"), (Names{"Garden", "Garden:Tomatoes", "Gardening"}));
    EXPECT_EQ(nb.names("text:plant", SearchFlag::WHOLE_WORD), Names{});
    // Flags written for an inner group act on that group only.
    EXPECT_EQ(nb.names("namespace:Garden (?C: text:Tomato)"), (Names{"Garden"}));
    EXPECT_EQ(nb.names("text:Tomato", SearchFlag::CASE_SENSITIVE | SearchFlag::WHOLE_WORD), (Names{"Garden"}));
}

TEST_F(PageSearchTest, EmptyGroupsMatchNothing) {
    EXPECT_EQ(nb.names("()"), Names{});
    EXPECT_EQ(nb.names("garden ()"), Names{});
    EXPECT_EQ(nb.names("garden NOT ()"), nb.names("garden"));
}

TEST_F(PageSearchTest, FindQueryOfPositiveTextAndTagTerms) {
    PageSearch search(nb.notebook);
    auto query = search.parse_page_search_query("foo AND NOT bar tag:baz", SearchFlag::CASE_SENSITIVE);
    auto find = search.find_query_from_search_query(query);
    ASSERT_TRUE(find);
    EXPECT_EQ(find->string, "foo|@baz ");
    EXPECT_EQ(find->flags, SearchFlag::CASE_SENSITIVE);
    EXPECT_TRUE(find->regex.contains("a foo"));

    struct Case {
        std::string query;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"text:foo content:foo foo", "foo"},  // repeats dropped
        {"@foo", "@foo"},
        {"@foo@ bar", "@foo |bar"},
        {"(a OR (b -c)) -(d e)", "a|b"},
        {"name:foo linksto:bar", std::nullopt},
        {"-foo", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto result = search.find_query_from_search_query(search.parse_page_search_query(c.query));
        EXPECT_EQ(result ? std::optional(result->string) : std::nullopt, c.expected);
    }
}

TEST(PageSearchCancelTest, CancellingFromTheCallbackEndsTheStreamQuietly) {
    SearchNotebook nb;
    for (int i = 0; i < 30; ++i) nb.write_page("Page" + std::to_string(100 + i), "text\n");
    nb.open();
    int calls = 0;
    PageSearch search(nb.notebook, [&] {
        if (++calls == 2) throw SearchCancelledException();
    });
    // Every page matches; the callback runs on every sixth file read, so
    // the twelfth read cancels at the latest (it also runs while the scan
    // waits for its workers, which may cancel sooner).
    auto stream = search.search_pages(search.parse_page_search_query("-text:zzz"));
    std::vector<std::string> found;
    EXPECT_NO_THROW({
        while (auto result = stream.next()) found.push_back((*result)->path().name());
    });
    EXPECT_EQ(calls, 2);
    EXPECT_LE(found.size(), 11u);
}

TEST(UICallbackCounterTest, CallsOnEveryRatePlusOneCount) {
    int calls = 0;
    UICallbackCounter counter([&] { ++calls; }, UI_CALLBACK_RATE_FOR_CONTENT);
    for (int i = 0; i < 5; ++i) counter.count();
    EXPECT_EQ(calls, 0);
    counter.count();
    EXPECT_EQ(calls, 1);
    for (int i = 0; i < 6; ++i) counter.count();
    EXPECT_EQ(calls, 2);
    UICallbackCounter without_callback({}, 0);
    without_callback.count();  // nothing to call
}

TEST_F(PageSearchTest, ContentInMemoryIsSearchedInsteadOfTheFile) {
    // As the editor holds a page with unsaved edits.
    PagePtr open = nb.notebook->get_page(Path("Kitchen:Soup"));
    open->get_parsetree();
    open->parse(*open->format(), "banana and banana\n");
    TextProvider provider(nb.notebook, SearchQueryTerm{"text", "banana"}, {});
    PageSearchResult result(Path("Kitchen:Soup"));
    EXPECT_TRUE(provider.checker()(result));
    EXPECT_EQ(result.search_score, 3);

    open.reset();
    result.drop_page();
    PageSearchResult from_file(Path("Kitchen:Soup"));
    EXPECT_FALSE(provider.checker()(from_file));
    EXPECT_EQ(from_file.search_score, 1);
}

// Records every text a page format parses, and hands it on.
class RecordingFormat : public PageFormat {
public:
    explicit RecordingFormat(PageFormatPtr inner) : inner_(std::move(inner)) {}
    std::string id() const override { return inner_->id(); }
    ParseTree parse_file(std::string_view text) const override {
        {
            std::lock_guard lock(mutex_);
            parsed_.emplace_back(text);
        }
        return inner_->parse_file(text);
    }
    ParseTree parse(std::string_view text) const override { return inner_->parse(text); }
    std::vector<std::string> dump_file(const ParseTree& tree) const override { return inner_->dump_file(tree); }
    std::vector<std::string> dump(const ParseTree& tree, std::shared_ptr<BaseLinker> linker) const override {
        return inner_->dump(tree, std::move(linker));
    }
    std::vector<std::string> parsed() const {
        std::lock_guard lock(mutex_);
        return parsed_;
    }

private:
    PageFormatPtr inner_;
    mutable std::mutex mutex_;
    mutable std::vector<std::string> parsed_;
};

TEST_F(PageSearchTest, PagesWhoseRawTextMissesTheTermAreNeverParsed) {
    const PageFormatPtr wiki = get_page_format("wiki");
    const PageFormatPtr quenzo_wiki = get_page_format("quenzo-wiki");
    auto recording = std::make_shared<RecordingFormat>(wiki);
    register_page_format(recording, {"wiki", "quenzo-wiki"});
    const Names found = nb.names("text:tomato");
    const Names negated = nb.names("-text:tomato");
    const auto parsed = recording->parsed();
    register_page_format(wiki, {"wiki"});
    register_page_format(quenzo_wiki, {"quenzo-wiki"});

    EXPECT_EQ(found, (Names{"Garden", "Garden:Tomatoes"}));
    EXPECT_EQ(negated, without(found));
    EXPECT_FALSE(parsed.empty());
    for (const auto& text : parsed) EXPECT_NE(text.find("omato"), std::string::npos) << text;
}

// Most pages are counted in their text read without a parse, the others in
// the text of their tree: either way the score is the count in the text,
// markup left out, never in the raw file.
TEST(PageSearchContentScoresTest, CountMatchesInThePageTextWithOrWithoutAParse) {
    struct Case {
        const char* name;
        const char* body;
        int matches;
    };
    const Case cases[] = {
        // Read without a parse.
        {"Plain", "tomato and tomato\n", 2},
        {"Label", "tomato [[Tomato|the red ones]] tomato\n", 2},
        {"Href", "[[Tomato]] and [[Red:Tomato]]\n", 2},
        {"Heading", "====== Tomato ======\ntomato\n", 2},
        {"Box", "[*] tomato\n[ ] tomatoes\n", 2},
        {"Tag", "@tomato tomato\n", 2},
        // Parsed.
        {"Styles", "to**mato** and //tomato//\n", 2},
        {"Image", "{{./tomato.png}} tomato\n", 1},
        {"Table", "|tomato|a|\n|b|tomato|\n", 2},
        {"Verbatim", "'''\ntomato\n'''\n", 1},
        {"Url", "http://tomato.org tomato\n", 2},
    };
    SearchNotebook nb;
    for (const Case& c : cases) nb.write_page(c.name, c.body);
    // A field of the header is no text of the page.
    nb.folder->file("Header.txt")->write("Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n"
                                         "X-Note: tomato\n\ntomato\n");
    nb.open();
    const Scores scores = nb.scores("text:tomato");
    const Regex tomato("tomato", Regex::IgnoreCase);
    for (const Case& c : cases) {
        const auto found = scores.find(c.name);
        ASSERT_NE(found, scores.end()) << c.name;
        EXPECT_EQ(found->second, 1 + c.matches) << c.name;
        // The parse counts the same.
        const std::string file = std::string(testing::WIKI_HEADER) + c.body;
        EXPECT_EQ(search::count_matches(get_page_format("wiki")->parse_file(file), tomato), c.matches) << c.name;
    }
    EXPECT_EQ(scores.at("Header"), 2);
}

TEST(PageSearchContentScoresTest, CountingInTheTreeCountsWhatItsTokensHold) {
    // The count takes the text from the tree without making its tokens
    // (many times its memory): the text must be that of the tokens, which
    // move lists out of paragraphs and the like. Markup of every kind, and
    // pieces of it in many orders.
    const char* const pieces[] = {
        "tomato ", "**to", "mato** ", "//x tomato//", "\n", "\n\n", "* tomato\n", "\t* tomato\n", "1. tomato\n",
        "[ ] tomato\n", "[[Tomato|a tomato]]", "====== Tomato ======\n", "|tomato|a|\n|--|--|\n|b|tomato|\n",
        "'''\ntomato\n'''\n", "{{./tomato.png}}", "@tomato ", "http://tomato.org ", "{{{code: lang=\"c\"\ntomato\n}}}\n",
        "-----\n", "\ttomato\n", "x_{tomato} ", "''tomato''",
    };
    const Regex tomato("tomato", Regex::IgnoreCase);
    const auto wiki = get_page_format("wiki");
    std::uint32_t seed = 20260303;
    for (int round = 0; round < 400; ++round) {
        std::string body;
        for (int n = 0; n < 12; ++n) {
            seed = seed * 1664525u + 1013904223u;
            body += pieces[(seed >> 8) % std::size(pieces)];
        }
        const ParseTree tree = wiki->parse_file(std::string(testing::WIKI_HEADER) + body);
        const std::string text = tokens_to_text(tree.iter_tokens());
        ASSERT_EQ(tree_to_text(tree), text) << body;
        const int by_tokens = search::count_matches(std::string_view(text), tomato);
        ASSERT_EQ(search::count_matches(tree, tomato), by_tokens) << body;
    }
}

// A text term over the whole notebook is checked on the workers a run of
// index rows at a time: it must hand out what filtering the walk of the
// notebook passes, in the same order, with the same scores, and call the
// callback at least once for every few pages as the walk does; over more
// pages than one run, with pages without file, a page with a byte that is
// no UTF-8 and pages that need a parse.
TEST(PageSearchContentScanTest, ScanOfTheNotebookPassesWhatFilteringTheWalkPasses) {
    SearchNotebook nb;
    const char* const bodies[] = {"tomato and tomato\n", "nothing here\n", "to**mato** //tomato// tomato\n",
                                  "[[Tomato|red tomato]] [[Nowhere]]\n"};
    for (int i = 0; i < 150; ++i)
        nb.write_page("Area " + std::to_string(i % 7) + ":Page " + std::to_string(i), bodies[i % 4]);
    nb.open();
    // Changed behind the index's back by a program that writes Latin-1:
    // the byte that is no UTF-8 reads as U+FFFD, as the index reads it.
    nb.folder->file(encode_filename("Area 3:Page 10") + ".txt")
        ->write_binary(std::string(testing::WIKI_HEADER) + "tomato \xff\n");

    using Hits = std::vector<std::pair<std::string, int>>;
    const auto hits = [](PageSearchStream stream) {
        Hits found;
        while (auto result = stream.next()) found.emplace_back((*result)->path().name(), (*result)->search_score);
        return found;
    };
    for (const bool negate : {false, true}) {
        SCOPED_TRACE(negate ? "negated" : "plain");
        const SearchQueryTerm term{"text", "tomato", std::string(OPERATOR_MATCH), negate};
        int scan_calls = 0;
        int filter_calls = 0;
        TextProvider scanning(nb.notebook, term, {}, [&] { ++scan_calls; });
        TextProvider filtering(nb.notebook, term, {}, [&] { ++filter_calls; });
        LogCapture capture;
        const Hits scanned = hits(scanning.generate());
        const Hits filtered = hits(filtering.filter(filtering.walk_notebook()));
        EXPECT_EQ(capture.messages(LogLevel::Warning), std::vector<std::string>{});
        EXPECT_EQ(scanned, filtered);
        // Both ways count every page, and call the callback once more
        // every few milliseconds while they wait for their workers (so
        // that a cancel is heard): how many more is the machine's, so only
        // the calls every page read owes are certain.
        const int owed = 150 / (UI_CALLBACK_RATE_FOR_CONTENT + 1);
        EXPECT_GE(scan_calls, owed);
        EXPECT_GE(filter_calls, owed);
        // Three bodies of four match, and the changed page (whose body did
        // not) now does.
        EXPECT_EQ(std::count_if(scanned.begin(), scanned.end(), [](const auto& hit) { return hit.second > 1; }),
                  negate ? 0 : 150 / 4 * 3 + 1);
    }
}

// A page file is mostly searched as read in one go; files whose text
// reading changes (byte-order mark, NUL, carriage returns, bytes that are
// no UTF-8), or that are missing or no regular file, must still be
// checked as the page object reads them.
TEST(PageSearchContentScanTest, EveryKindOfPageFileIsCheckedAsItsPageReadsIt) {
    SearchNotebook nb;
    const std::string header(testing::WIKI_HEADER);
    const std::pair<const char*, std::string> files[] = {
        {"Plain", header + "tomato and tomato\n"},
        {"Deep:Down:Below", header + "a **tomato** here\n"},
        {"Bom", "\xEF\xBB\xBF" + header + "content of a tomato\n"},
        {"Nul", header + "tom\0ato in tom\0ato\n"},
        {"Crlf", "Content-Type: text/x-quenzo-wiki\r\nWiki-Format: quenzo 0.6\r\n\r\ntomato\r\ncontent\r\n"},
        {"Latin", header + "tomato caf\xe9\n"},
        // Sequences that look like UTF-8 but are none: a surrogate, an
        // overlong form, a code point past U+10FFFF, a sequence cut short.
        {"Surrogate", header + "tomato \xED\xA0\x80 tomato\n"},
        {"Overlong", header + "tomato \xC0\xAF\n"},
        {"Beyond", header + "tomato \xF4\x90\x80\x80\n"},
        {"Cut", header + "tomato caf\xC3"},
        {"Accents", header + "tomate \u00e0 la tomato \U0001F345\n"},
        {"Long", header + std::string(200000, 'x') + " tomato\n"},
        {"Empty", ""},
    };
    for (const auto& [name, bytes] : files) nb.write_page(name, "")->write_binary(bytes);
    nb.open();
    // A page whose file became a folder behind the index's back.
    nb.folder->file("Empty.txt")->remove();
    nb.folder->folder("Empty.txt")->touch();
    const FilesLayout& layout = *nb.notebook->layout();
    for (const char* word : {"tomato", "content", "wiki"}) {
        const Regex pattern(word, Regex::IgnoreCase);
        for (const auto& [name, bytes] : files) {
            SCOPED_TRACE(std::string(word) + " in " + name);
            const search::ContentScan scan = search::scan_page_file(layout, Path(name), pattern);
            FilePtr file = nb.folder->file(encode_filename(name) + ".txt");
            if (!file->exists()) {
                EXPECT_EQ(scan.outcome, search::ContentScan::Outcome::NoText);
                continue;
            }
            const std::string text = file->read_replacing_invalid();
            const int count = search::count_matches(get_page_format("wiki")->parse_file(text), pattern);
            EXPECT_EQ(scan.outcome, pattern.contains(text) ? search::ContentScan::Outcome::Counted
                                                           : search::ContentScan::Outcome::NoMatch);
            if (scan.outcome == search::ContentScan::Outcome::Counted) {
                EXPECT_EQ(scan.count, count);
            }
        }
    }
}

// Matches are counted without keeping them: the count is what find_all()
// finds, empty matches and characters beyond ASCII included.
TEST(PageSearchContentScoresTest, CountIsTheNumberOfNonOverlappingMatches) {
    const std::pair<const char*, const char*> cases[] = {
        {"tomato", "Tomato, tomatoes and TOMATO\n"}, {"aa", "aaaaa"},     {"x*", "axbxx\u00e9"},
        {"\\b", "caf\u00e9 au lait"},                 {"\u00e9", "\u00e9\u00e9"}, {"zzz", ""},
    };
    for (const auto& [pattern, text] : cases) {
        const Regex regex(pattern, Regex::IgnoreCase);
        EXPECT_EQ(search::count_matches(std::string_view(text), regex), static_cast<int>(regex.find_all(text).size()))
            << pattern << " in " << text;
    }
}

TEST_F(PageSearchTest, APageWithBytesThatAreNoUtf8IsSearchedAsTheIndexReadsIt) {
    nb.write_page("Latin", "tomato\n");
    nb.open();
    // Changed behind the index's back by a program that writes Latin-1:
    // "é" is one byte that is no UTF-8, read as U+FFFD as the index and
    // the page parsers read it; nothing fails.
    nb.folder->file("Latin.txt")->write_binary(std::string(testing::WIKI_HEADER) + "Caf\xe9 with tomato\xff\xfe\n");
    LogCapture capture;
    EXPECT_EQ(nb.names("text:tomato"), (Names{"Garden", "Garden:Tomatoes", "Latin"}));
    EXPECT_EQ(nb.names("text:caf\uFFFD"), (Names{"Latin"}));
    EXPECT_EQ(nb.names("-text:tomato"), without({"Garden", "Garden:Tomatoes", "Latin"}));
    EXPECT_EQ(capture.messages(LogLevel::Warning), std::vector<std::string>{});
}

TEST(PageSearchScoresTest, WhereTwoResultsForOnePageMeetTheHigherScoreStands) {
    SearchNotebook nb;
    std::string many;
    for (int i = 0; i < 15; ++i) many += "tomato ";
    nb.write_page("Tomato", many + "\n");
    nb.write_page("Tomato:Small", "one tomato\n");
    nb.write_page("Salad", "[[Tomato]] tomato\n");
    nb.open();
    // Name gives 11; text gives 16 for Tomato and 2 for its sub-page; Salad
    // only by text (its link to Tomato counts as text as well).
    EXPECT_EQ(nb.scores("tomato"), (Scores{{"Tomato", 16}, {"Tomato:Small", 11}, {"Salad", 3}}));
    // The name provider finds Tomato:Small twice (below Tomato and by its
    // own name); it comes once.
    EXPECT_EQ(nb.ordered_names("name:tomato"), (std::vector<std::string>{"Tomato", "Tomato:Small"}));
}

// The pages below the candidates of a page-name term come in walk order,
// however many candidates there are: each matching candidate comes once,
// right after the page it was found below.
TEST(PageNameSearchTest, PagesBelowTheCandidatesComeInWalkOrderHoweverMany) {
    for (const int n_boxes : {5, 40}) {
        SCOPED_TRACE(n_boxes);
        SearchNotebook nb;
        for (int i = 1; i <= n_boxes; ++i) {
            const std::string box = "Box " + std::to_string(i);
            nb.write_page(box, "text\n");
            nb.write_page(box + ":Item", "text\n");
            nb.write_page(box + ":Item:Deep", "text\n");
        }
        // Found by its own name and below Box 3.
        nb.write_page("Box 3:Inner box", "text\n");
        nb.write_page("Box 3:Inner box:Lid", "text\n");
        nb.write_page("Crate:Item", "text\n");
        nb.open();
        // Candidates in the order of the name look-up: shorter names first,
        // then natural order; each followed by the pages below it.
        std::vector<std::string> expected;
        for (int i = 1; i <= n_boxes; ++i) {
            const std::string box = "Box " + std::to_string(i);
            for (const std::string& page :
                 {box, box + ":Inner box", box + ":Inner box:Lid", box + ":Item", box + ":Item:Deep"})
                if (page.find(":Inner box") == std::string::npos || i == 3) expected.push_back(page);
        }
        EXPECT_EQ(nb.ordered_names("name:box"), expected);
        const std::vector<std::string> below_box_3 = {"Box 3:Inner box", "Box 3:Inner box:Lid", "Box 3:Item",
                                                      "Box 3:Item:Deep"};
        EXPECT_EQ(nb.ordered_names("name:\"Box 3:I\""), below_box_3);
        for (const auto& [name, score] : nb.scores("name:box")) EXPECT_EQ(score, 11) << name;
        EXPECT_EQ(nb.names("namespace:Crate"), (Names{"Crate", "Crate:Item"}));
    }
}

// The candidates of a page-name term, as the lookup of the word and the
// walks below its matches give them: each page whose base name holds the
// word (in the lookup's order), then the pages below it depth first; only
// those the pattern passes, each once.
std::vector<std::string> looked_up_and_walked(const SearchNotebook& nb, const std::string& word, const Regex& pattern) {
    const auto pages = new_from_index<PagesView>(*nb.notebook->index());
    std::vector<std::string> names;
    std::set<std::string> seen;
    const auto take = [&](const std::string& name) {
        if (pattern.contains(name) && seen.insert(name).second) names.push_back(name);
    };
    for (const auto& match : pages.match_all_pages(word, 100000)) {
        take(match.name());
        auto below = pages.walk(Path(match.name()));
        while (auto record = below.next()) take(record->name());
    }
    return names;
}

TEST(PageNameSearchTest, CandidatesComeInTheOrderOfTheLookupAndOfTheWalksBelowIt) {
    SearchNotebook nb;
    for (const char* name :
         {"Box", "Box:Item 10", "Box:Item 9", "Box:Item 9:Inner box", "Box:Item 9:Inner box:Lid", "Box:zebra",
          "Boxes:Small box", "Shelf:Box", "Shelf:Box:Item", "Shelf:Boxing day", "Crate:Item 2", "Crate:Item 10",
          "\u00c9cole:Le\u00e7on", "Le\u00e7ons:\u00c9COLE:Cahier", "Kelvin:\u212aey", "Kelvin:Keys", "Crate:LUNCHBOX", "Crate:lunch\u00e9BOX"})
        nb.write_page(name, "text [[Box:Missing:Deep]]\n");
    nb.open();
    struct Case {
        std::string query;
        std::string word;  // its longest word
    };
    const std::vector<Case> cases = {
        {"name:box", "box"},
        {"name:Item", "Item"},
        {"name:*box*", "box"},
        {"name:\"Item 9\"", "Item"},
        {"name:\u00e9cole", "\u00e9cole"},
        {"name:key", "key"},
        {"namespace:Box", "Box"},
        {"section:Shelf:Box", "Shelf"},
        {"name:nothing", "nothing"},
        // The word in other cases, and inside a longer word.
        {"name:BOX", "BOX"},
        {"name:unchbo", "unchbo"},
        {"name:hbo*", "hbo"},
    };
    for (const auto& [query, word] : cases) {
        SCOPED_TRACE(query);
        const std::size_t colon = query.find(':');
        SearchQueryTerm term{.keyword = query.substr(0, colon), .value = query.substr(colon + 1)};
        if (term.value.front() == '"') term.value = term.value.substr(1, term.value.size() - 2);
        if (term.keyword != "name") term.value = "::" + term.value + ":";
        const auto pattern = search_query_pagename_term_to_regex(term, {});
        ASSERT_TRUE(pattern);
        EXPECT_EQ(nb.ordered_names(query), looked_up_and_walked(nb, word, *pattern));
    }
    // Spot checks of the reference itself: natural order of siblings, a
    // shorter match before the pages of a longer one, link placeholders.
    EXPECT_EQ(nb.ordered_names("name:Item"),
              (std::vector<std::string>{"Box:Item 9", "Box:Item 9:Inner box", "Box:Item 9:Inner box:Lid",
                                        "Box:Item 10", "Crate:Item 2", "Crate:Item 10", "Shelf:Box:Item"}));
    EXPECT_EQ(nb.names("namespace:Box").count("Box:Missing:Deep"), 1u);
}

// --- Extensions ---------------------------------------------------------------------------

class TitleKeywordExtension : public PageSearchExtension {
public:
    TitleKeywordExtension(PluginClass& plugin, PageSearch& search) : PageSearchExtension(plugin, search) {
        add_keyword("title", {PageSearchProviderClass::of<PageNameProvider>("PageNameProvider"), {}, std::nullopt});
        add_keyword("any", {std::nullopt, {"name"}, std::nullopt});
    }
};

TEST_F(PageSearchTest, ExtensionsChangeTheKeywordsOfTheirSearchOnly) {
    PluginRegistry registry;
    PluginDescriptor descriptor;
    descriptor.key = "titlesearch";
    descriptor.config_key = "TitleSearchPlugin";
    descriptor.info = {"Title search", "Adds a keyword", "Tester", ""};
    descriptor.extension_classes = {ExtensionClass::of<TitleKeywordExtension>()};
    registry.add(std::move(descriptor));
    PluginManagerClass manager(registry, std::make_shared<SectionedConfigDict>());
    manager.load_plugin("titlesearch");

    PageSearch extended(nb.notebook, {}, manager);
    ASSERT_EQ(extended.extensions().size(), 1u);
    EXPECT_EQ(extended.KEYWORDS.back().first, "title");
    EXPECT_EQ(extended.KEYWORDS.size(), default_page_search_keywords().size() + 1);
    auto stream = extended.search_pages(extended.parse_page_search_query("title:beans"));
    auto first = stream.next();
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)->path().name(), "Garden:Beans");
    EXPECT_FALSE(stream.next());
    // "any" now stands for names only: the text of Garden no longer counts.
    auto any = extended.search_pages(extended.parse_page_search_query("tomato"));
    std::vector<std::string> names;
    while (auto result = any.next()) names.push_back((*result)->path().name());
    EXPECT_EQ(names, std::vector<std::string>{"Garden:Tomatoes"});

    // Another search has its own table: changing one leaves the other.
    PageSearch other(nb.notebook, {}, manager);
    find_extension<TitleKeywordExtension>(extended)
        .add_keyword("title", {std::nullopt, {"text"}, std::nullopt});
    EXPECT_FALSE(extended.find_keyword("title")->provider);
    EXPECT_TRUE(other.find_keyword("title")->provider);
    EXPECT_EQ(nb.names("title:beans"), Names{}) << "without the plugin title: is part of a word";

    EXPECT_THROW(find_extension<TitleKeywordExtension>(other).add_keyword("broken", {}), std::invalid_argument);
}

}  // namespace
}  // namespace quenzo
