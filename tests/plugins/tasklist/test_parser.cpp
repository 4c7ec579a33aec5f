// The task parser on wiki text: what is a task, with which status,
// priority, waiting flag, dates and tags, and how tasks nest and inherit.

#include <gtest/gtest.h>

#include "datetimetz/calendar.h"
#include "formats/registry.h"
#include "parse/parsetree.h"
#include "plugins/tasklist/parser.h"

namespace quenzo {
namespace {

// The tree is a temporary that is gone when the statement ends, so what the tests hand to the task
// parser is the flat token list returned by value.
TokenList wiki_tokens(const std::string& text) { return get_parser("wiki")->parse(text).iter_tokens(); }

// One line per task: "status prio [W] start due [tags] description",
// children indented by two blanks.
void render(const ParsedTasks& tasks, const std::string& indent, std::string& out) {
    for (const ParsedTask& item : tasks) {
        const TaskRecord& t = item.task;
        std::string tags;
        // The comma goes in front of each tag but the first, so one tag stands alone and no comma
        // trails.
        for (const auto& tag : t.tags) tags += (tags.empty() ? "" : ",") + tag;
        // The waiting flag and the tag list bring their own leading blank and vanish with it when
        // unset. A plain open task therefore reads "0 0 0 9999 text": status, priority, start,
        // due, text.
        out += indent + std::to_string(t.status) + " " + std::to_string(t.prio) + (t.waiting ? " W" : "") + " " +
               t.start + " " + t.due + (tags.empty() ? "" : " [" + tags + "]") + " " + t.description + "\n";
        render(item.children, indent + "  ", out);
    }
}

// The start and due given here are the page's own dates, which a task keeps unless it, a parent or
// a list heading names another. The open limits are the defaults, so most expected lines show 0
// and 9999.
std::string parse(const std::string& text, const TaskParser& parser = TaskParser(),
                  const std::string& start = MIN_START_DATE, const std::string& due = MAX_DUE_DATE,
                  std::optional<std::pair<Date, Date>> range = std::nullopt) {
    std::string out;
    render(parser.parse(wiki_tokens(text), start, due, range), "", out);
    return out;
}

struct Case {
    const char* name;
    const char* text;
    const char* expected;
};

TEST(TaskParser, DefaultSettings) {
    // The setting is global and outlasts the test, so a test that depends on it sets it first.
    // With weeks from Monday, 2024-W10 begins on 2024-03-04.
    set_first_day_of_week(MONDAY);  // for the week date below
    const Case cases[] = {
        {"label with prio", "TODO: call Bob !!\n", "0 2 0 9999 TODO: call Bob !!\n"},
        {"label not first", "Hello TODO\n", ""},
        {"label glued to a word", "TODOs for later\n", ""},
        {"labels are case-sensitive", "todo: x\n", ""},
        {"label then dash", "TODO-list of things\n", "0 0 0 9999 TODO-list of things\n"},
        {"second label", "FIXME the door\n", "0 0 0 9999 FIXME the door\n"},
        {"waiting label ignores case", "[ ] Waiting on Bob\n[ ] waiting on Bob\n",
         "0 0 W 0 9999 Waiting on Bob\n0 0 W 0 9999 waiting on Bob\n"},
        {"waiting label must start the text", "[ ] TODO Waiting\n", "0 0 0 9999 TODO Waiting\n"},
        {"start and due", "[ ] buy milk <2024-05-01 >2024-04-20\n",
         "0 0 2024-04-20 2024-05-01 buy milk <2024-05-01 >2024-04-20\n"},
        {"due month ends on its last day", "[ ] x <2024-05\n", "0 0 0 2024-05-31 x <2024-05\n"},
        {"later due wins", "[ ] x <2024-05-01 <2024-06-01\n", "0 0 0 2024-06-01 x <2024-05-01 <2024-06-01\n"},
        {"start of a week", "[ ] x >2024-W10\n", "0 0 2024-03-04 9999 x >2024-W10\n"},
        {"old due date", "[ ] x [d: 3-4-2024]\n", "0 0 0 2024-04-03 x [d: 3-4-2024]\n"},
        {"impossible date is passed over", "[ ] x <2024-02-30\n", "0 0 0 9999 x <2024-02-30\n"},
        {"statuses", "[*] a\n[x] b\n[>] c\n[<] d\n", "1 0 0 9999 a\n2 0 0 9999 b\n3 0 0 9999 c\n4 0 0 9999 d\n"},
        {"closed parent with an open child is open", "[*] parent\n\t[ ] child\n",
         "0 0 0 9999 parent\n  0 0 0 9999 child\n"},
        {"closed parent with closed children stays closed", "[*] parent\n\t[*] child\n",
         "1 0 0 9999 parent\n  1 0 0 9999 child\n"},
        {"children inherit prio, dates and tags", "[ ] parent !! @home <2024-05-01\n\t[ ] child\n\t[ ] own ! <2024-04-01\n",
         "0 2 0 2024-05-01 [home] parent !! @home <2024-05-01\n"
         "  0 2 0 2024-05-01 [home] child\n"
         "  0 1 0 2024-04-01 [home] own ! <2024-04-01\n"},
        {"plain bullet with label", "* TODO plan\n* no task\n", "0 0 0 9999 TODO plan\n"},
        {"checkboxes under a plain bullet come up", "* group\n\t[ ] a\n\t[ ] b\n",
         "0 0 0 9999 a\n0 0 0 9999 b\n"},
        {"struck label is no task", "~~TODO~~ done\n", ""},
        {"struck tag is no tag", "[ ] x ~~@old~~ @new\n", "0 0 0 9999 [new] x  @new\n"},
        {"list heading", "TODO @work\n[ ] a\n[ ] b\n", "0 0 0 9999 [work] a\n0 0 0 9999 [work] b\n"},
        {"list heading with prio and date", "FIXME: !! <2024-05-01\n[ ] a\n",
         "0 2 0 2024-05-01 a\n"},
        {"blank line breaks the list heading", "TODO @work\n\n[ ] a\n[ ] b\n",
         "0 0 0 9999 [work] TODO @work\n0 0 0 9999 a\n0 0 0 9999 b\n"},
        {"heading between", "TODO @work\n== Head ==\n[ ] a\n",
         "0 0 0 9999 [work] TODO @work\n0 0 0 9999 a\n"},
        {"words make no list heading", "TODO buy these\n[ ] a\n",
         "0 0 0 9999 TODO buy these\n0 0 0 9999 a\n"},
        {"heading task", "== TODO release ==\n", "0 0 0 9999 TODO release\n"},
        {"numbered list", "1. TODO first\n2. second\n", "0 0 0 9999 TODO first\n"},
    };
    // A label line directly above a list hands its tags, priority and date to the items and gives
    // no row itself. If other words follow the label, or a blank line or heading comes between, it
    // is an ordinary task and the items get nothing. Comparing the whole output also catches
    // surplus rows, and the case name tells which entry failed.
    for (const Case& c : cases) EXPECT_EQ(parse(c.text), c.expected) << c.name << "\n" << c.text;
}

TEST(TaskParser, Settings) {
    // With the last argument false a checkbox alone makes no task, so "[ ] a" is dropped and only
    // the item with a label is left.
    const TaskParser labels_only(_task_labels_re({"TODO"}), _task_labels_re({"Waiting"}, true), {}, false);
    EXPECT_EQ(parse("[ ] a\n[ ] TODO x\n", labels_only), "0 0 0 9999 TODO x\n");

    // Empty label lists must match nothing rather than everything. Tasks then come from checkboxes
    // alone, and waiting comes only from the tags in the third argument.
    const TaskParser no_labels(_task_labels_re({}), _task_labels_re({}, true), {"waiting"}, true);
    EXPECT_EQ(parse("TODO x\n== TODO y ==\n", no_labels), "");
    // "Waiting" as a first word has no effect without waiting labels, while the tag @Waiting meets
    // the entry "waiting" in spite of its capital. The tag keeps its spelling in the output.
    EXPECT_EQ(parse("[ ] Waiting for x\n[ ] y @Waiting\n", no_labels),
              "0 0 0 9999 Waiting for x\n0 0 W 0 9999 [Waiting] y @Waiting\n");

    // Inherited non-actionable tags make children wait too.
    EXPECT_EQ(parse("[ ] p @waiting\n\t[ ] c\n", no_labels),
              "0 0 W 0 9999 [waiting] p @waiting\n  0 0 W 0 9999 [waiting] c\n");
}

TEST(TaskParser, LabelsAndPatterns) {
    // The setting is split at commas, blanks around the names are trimmed and the order is kept.
    // Pieces that are empty after trimming are dropped, so " ,, " gives an empty list instead of
    // blank labels.
    EXPECT_EQ(_parse_task_labels("FIXME, TODO"), (std::vector<std::string>{"FIXME", "TODO"}));
    EXPECT_EQ(_parse_task_labels(" ,, "), std::vector<std::string>{});
    const Regex re = _task_labels_re({"TODO:", "FIX.ME"});
    // Group 1 is the bare label: the colon, present in both setting and text, is not part of it.
    EXPECT_EQ(re.match("TODO: buy")->str(1), "TODO");
    // The match is tried at the very start only, so one leading blank is enough to fail.
    EXPECT_FALSE(re.match(" TODO"));
    EXPECT_FALSE(re.match("FIXxME"));  // taken literally
    EXPECT_TRUE(re.match("FIX.ME now"));
    // The second argument makes the match ignore case, and group 1 returns the label as the text
    // spells it.
    EXPECT_EQ(_task_labels_re({"waiting"}, true).match("Waiting")->str(1), "Waiting");
    // Group 1 is the tag without its @. An @ inside a word, as in "c@d", starts no tag, which is
    // why the count below is 1.
    EXPECT_EQ(_tag_re().search("a @b c@d")->str(1), "b");
    EXPECT_EQ(_tag_re().find_all("a @b c@d").size(), 1u);
}

TEST(TaskParser, JournalHeadings) {
    set_first_day_of_week(MONDAY);
    // A week page with start integration: Monday 2024-05-06 to Sunday 2024-05-12.
    const std::pair<Date, Date> week{Date(2024, 5, 6), Date(2024, 5, 12)};
    // Heading anchors as the editor stores them, built as tokens.
    auto heading = [](int level, const std::string& anchor, const std::string& title) {
        TokenList tokens{Token::start("h", Attributes{{"level", Value(level)}})};
        // The day is taken from the anchor's name and not from the title, so an empty anchor makes
        // an undated heading.
        if (!anchor.empty()) {
            tokens.push_back(Token::start("anchor", Attributes{{"name", Value(anchor)}}));
            tokens.push_back(Token::end("anchor"));
        }
        tokens.push_back(Token::text(title + "\n"));
        tokens.push_back(Token::end("h"));
        return tokens;
    };
    // One list with a single open checkbox per call, so each item stands apart and shows the date
    // in force at its place.
    auto list = [](const std::string& item) {
        return TokenList{Token::start("ul"), Token::start("li", Attributes{{"bullet", Value("unchecked-box")}}),
                         Token::text(item + "\n"), Token::end("li"), Token::end("ul")};
    };
    auto run = [&](std::vector<TokenList> parts, const std::string& start, const std::string& due) {
        // The parts are joined between one pair of outer tokens, because the parser throws when
        // the list ends before an open element is closed. Each run gets the same week as its
        // range.
        TokenList tokens{Token::start(std::string(FORMATTEDTEXT))};
        for (auto& part : parts) tokens.insert(tokens.end(), part.begin(), part.end());
        tokens.push_back(Token::end(std::string(FORMATTEDTEXT)));
        std::string out;
        render(TaskParser().parse(tokens, start, due, week), "", out);
        return out;
    };

    // The page date sits in start here and due is open, so a day heading replaces start. "top"
    // stands before any heading and keeps 2024-05-06, while "wed" takes 2024-05-08 from the
    // anchor.
    EXPECT_EQ(run({list("top"), heading(2, "2024-05-08", "Wednesday"), list("wed"), heading(3, "", "Sub"),
                   list("sub"), heading(2, "", "Other"), list("other")},
                  "2024-05-06", "9999"),
              "0 0 2024-05-06 9999 top\n"
              "0 0 2024-05-08 9999 wed\n"
              // A sub-heading without a date returns to the page's date.
              "0 0 2024-05-06 9999 sub\n"
              "0 0 2024-05-06 9999 other\n");
    // A higher-ranked heading leaves the day in force.
    EXPECT_EQ(run({heading(3, "2024-05-08", "Wednesday"), heading(2, "", "Up"), list("x")}, "2024-05-06", "9999"),
              "0 0 2024-05-08 9999 x\n");
    // Days outside the week, and months, change nothing.
    EXPECT_EQ(run({heading(2, "2024-05-20", "Later"), list("a"), heading(2, "2024-05", "Month"), list("b")},
                  "2024-05-06", "9999"),
              "0 0 2024-05-06 9999 a\n0 0 2024-05-06 9999 b\n");
    // With due integration the day goes into the due date.
    EXPECT_EQ(run({heading(2, "2024-05-08", "Wednesday"), list("wed")}, "0", "2024-05-12"),
              "0 0 0 2024-05-08 wed\n");
}

// The quick check may err in one direction only. A yes for a page without tasks costs a needless
// parse, but a no for a page with tasks would lose them.
TEST(TaskParser, PagesWithoutTasksAreKnownWithoutParsing) {
    const TaskParser parser;
    // For this parser a checkbox without a label is not enough, so the two expected columns differ
    // for "[ ] box".
    const TaskParser labels_only(_task_labels_re({"TODO"}), _task_labels_re({"Waiting"}, true), {}, false);
    // This local type hides the three-string Case of the same name above.
    struct Case {
        const char* text;
        bool may_have;
        bool may_have_labels_only;
    };
    const Case cases[] = {
        {"Nothing to do here\n* a bullet\n", false, false},
        {"[ ] box\n", true, false},
        {"* **TODO** bold\n", true, true},
        {"Later: TODO\n", true, true},  // not a task, but a label somewhere
        {"== TODO heading ==\n", true, true},
        {"TODOs\n", false, false},
    };
    for (const Case& c : cases) {
        // The tree is kept in a variable because both parsers look at it and it is then flattened
        // for the full parse.
        const ParseTree tree = get_parser("wiki")->parse(c.text);
        EXPECT_EQ(parser.may_have_tasks(tree), c.may_have) << c.text;
        EXPECT_EQ(labels_only.may_have_tasks(tree), c.may_have_labels_only) << c.text;
        // Never a page with tasks passed over.
        if (!parser.parse(tree.iter_tokens()).empty()) {
            EXPECT_TRUE(parser.may_have_tasks(tree)) << c.text;
        }
    }
    // An empty tree is a valid input and gives a plain no.
    EXPECT_FALSE(parser.may_have_tasks(ParseTree()));
}

TEST(TaskParser, UnfinishedTokenListFails) {
    // The paragraph is opened but has no end token, so the parser runs out of tokens while still
    // collecting its text. It must throw then, not return a half-read task.
    const TokenList tokens{Token::start("p"), Token::text("TODO x\n")};
    EXPECT_THROW(TaskParser().parse(tokens), EndOfTokenListError);
}

}  // namespace
}  // namespace quenzo
