#include <gtest/gtest.h>

#include "base/log.h"
#include "base/strings.h"
#include "newfs/local.h"
#include "render.h"
#include "support/tempdir.h"
#include "templates/context.h"
#include "templates/errors.h"
#include "templates/parser.h"
#include "templates/processor.h"

namespace quenzo {
namespace {

using testing::render;
using testing::render_run;

const ValueMap ITEMS = {{"items", ValueList{"a", "b", "c"}}};

TEST(TemplateProcessorTest, LoopState) {
    EXPECT_EQ(render("[% FOR i IN items %][% loop.index %]:[% loop.parity %]:[% loop.first %]:"
                     "[% loop.last %]:[% loop.prev %]<[% i %]>[% loop.next %];[% END %]",
                     ITEMS),
              "0:even:True:False:None<a>b;1:odd:False:False:a<b>c;2:even:False:True:b<c>None;");
    EXPECT_EQ(render("[% FOR i IN items %][% loop.count %]/[% loop.size %]/[% loop.max %]"
                     "[% IF loop.even %]e[% END %][% IF loop.odd %]o[% END %] [% END %]",
                     ITEMS),
              "1/3/2e 2/3/2o 3/3/2e ");
    EXPECT_EQ(render("[% FOR c IN 'hé' %][% loop.current %].[% END %]"), "h.é.");
}

TEST(TemplateProcessorTest, LoopRestoresOuterStateAndKeepsVariable) {
    EXPECT_EQ(render("[% FOR i IN [] %]x[% END %][% loop %]"), "None");
    EXPECT_EQ(render("[% FOR a IN [1, 2] %][% FOR b IN ['x', 'y'] %][% loop.outer.index %][% b %]"
                     "[% END %]|[% loop.index %];[% END %]"),
              "0x0y|0;1x1y|1;");
    EXPECT_EQ(render("[% FOR i IN [1, 2, 3] %][% END %][% i %]"), "3");
    // A loop over a mapping visits its keys, in order.
    EXPECT_EQ(render("[% FOR k IN m %][% k %]=[% m.get(k) %] [% END %]", {{"m", ValueMap{{"z", 1}, {"a", 2}}}}),
              "z=1 a=2 ");
}

TEST(TemplateProcessorTest, LoopOverNonIterableFails) {
    auto missing = render_run("x[% FOR i IN nothing %]y[% END %]");
    EXPECT_EQ(missing.text, "x");
    EXPECT_EQ(missing.run.error(), "Can not iterate over: None");
    EXPECT_EQ(render_run("[% FOR i IN 5 %][% END %]").run.error(), "Can not iterate over: 5");
}

TEST(TemplateProcessorTest, ConditionChains) {
    const char* text =
        "[% IF n == 1 %]one[% ELIF n == 2 %]two[% ELSIF n > 2 %]many[% ELSE %]none[% END %]";
    struct Case {
        Value n;
        const char* output;
    };
    const Case cases[] = {{1, "one"}, {2, "two"}, {7, "many"}, {0, "none"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(render(text, {{"n", c.n}}), c.output);
    }
    // Conditions see false values as scripting languages do.
    for (const Value& falsy : {Value(), Value(false), Value(0), Value(""), Value(ValueList{}), Value(ValueMap{})})
        EXPECT_EQ(render("[% IF v %]yes[% ELSE %]no[% END %]", {{"v", falsy}}), "no");
}

TEST(TemplateProcessorTest, GetWritesTextForms) {
    ValueMap values = {{"i", 42}, {"t", true}, {"d", 2.5}, {"l", ValueList{1, "a"}}, {"s", "plain"}};
    EXPECT_EQ(render("[% i %] [% t %] [% d %] [% l %] [% s %] [% None %]", values), "42 True 2.5 [1, 'a'] plain None");
    LogCapture capture;
    EXPECT_EQ(render("<[% missing %]>"), "<None>");
    EXPECT_TRUE(capture.contains("No such parameter: missing", LogLevel::Warning));
}

TEST(TemplateProcessorTest, Assignments) {
    auto options = TemplateContextDict::create();
    ValueMap values = {{"page", ValueMap{{"title", "T"}}}, {"options", options->to_value()}};

    auto plain = render_run("a[% SET page.title = 'x' %]b", values);
    EXPECT_EQ(plain.text, "a");
    EXPECT_EQ(plain.run.error(), "Can not assign: page.title");

    // An empty namespace can take a value, but cannot be walked through.
    EXPECT_TRUE(render_run("[% SET options.style = 'dark' %][% options.style %]", values).run.ok());
    EXPECT_EQ(options->get("style"), Value("dark"));
    EXPECT_EQ(render_run("[% SET options.deep.x = 1 %]", {{"options", TemplateContextDict::create()->to_value()}})
                  .run.error(),
              "Can not assign: options.deep.x");

    // The caller's own mapping never changes.
    EXPECT_EQ(render("[% SET page = 'replaced' %][% page %]", values), "replaced");
    EXPECT_EQ(values.get("page").as_map().get("title"), Value("T"));
}

TEST(TemplateProcessorTest, ContextMethods) {
    EXPECT_EQ(render("[% SET a = 1 %][% SET b = 2 %][% pop('a') %][% get('a', 'gone') %]"
                     "[% setdefault('c', 3) %][% c %]"),
              "1gone33");
    auto options = TemplateContextDict::create(ValueMap{{"x", 1}});
    EXPECT_EQ(render("[% options.update(m) %][% options.keys() %][% options.clear() %][% options.len() %]",
                     {{"options", options->to_value()}, {"m", ValueMap{{"y", 2}}}}),
              "None['x', 'y']None0");
}

TEST(TemplateProcessorTest, ArgumentsThatChangeTheObjectOfTheCall) {
    // The arguments remove the mapping whose method is called.
    LogCapture capture;
    EXPECT_EQ(render_run("[% m.get(pop('m')) %]", {{"m", ValueMap{{"a", 1}}}}).run.error(), "No such object: m");
    EXPECT_EQ(render("[% l.get(clear()) %]", {{"l", ValueList{1}}}), "");
}

TEST(TemplateProcessorTest, BuiltinsReplaceCallerValues) {
    EXPECT_EQ(render("[% len('abc') %] [% range(2) %]", {{"len", "mine"}}), "3 [0, 1]");
}

TEST(TemplateProcessorTest, Blocks) {
    const char* text =
        "[% IF False %][% BLOCK greet %]Hi [% who %]![% END %][% END %]"
        "[% INCLUDE greet %]|[% INCLUDE 'greet' %]|[% INCLUDE name %]";
    EXPECT_EQ(render(text, {{"who", "you"}, {"name", "greet"}}), "Hi you!|Hi you!|Hi you!");
    EXPECT_EQ(render_run("[% INCLUDE 'nope' %]").run.error(), "No such block defined: nope");
    EXPECT_EQ(render_run("[% INCLUDE 'file.html' %]").run.error(), "No template resources provided");
    // A block that includes itself ends the run instead of the process.
    auto endless = render_run("[% BLOCK a %]x[% INCLUDE a %][% END %][% INCLUDE a %]");
    EXPECT_EQ(endless.run.error(), "Too many nested includes at: a");
    EXPECT_EQ(endless.text.size(), 100u);
}

// Hostile templates end soon, with little memory and an error that names
// the template file: deep nests, loops and includes that multiply.
TEST(TemplateProcessorTest, BoundsEndHostileTemplates) {
    std::string deep;
    for (int i = 0; i < 50'000; ++i) deep += "[% IF 1 %]";
    deep += "x";
    for (int i = 0; i < 50'000; ++i) deep += "[% END %]";
    // Each block includes the next ten times: 10^12 includes in all.
    std::string blocks, empty_blocks;
    for (int level = 0; level < 12; ++level) {
        std::string body;
        for (int i = 0; i < 10; ++i) body += format("[% INCLUDE b%i %]", level + 1);
        blocks += format("[% BLOCK b%i %]%s[% END %]", level, body);
        empty_blocks += format("[% BLOCK b%i %]%s[% END %]", level, body);
    }
    blocks += "[% BLOCK b12 %]" + std::string(1000, 'x') + "[% END %][% INCLUDE b0 %]";
    empty_blocks += "[% BLOCK b12 %][% END %][% INCLUDE b0 %]";
    // A block nesting twelve levels deep that includes itself: deep before
    // the bound on nested includes.
    std::string nested_includes = "[% BLOCK a %]";
    for (int i = 0; i < 12; ++i) nested_includes += "[% IF 1 %]";
    nested_includes += "[% INCLUDE a %]";
    for (int i = 0; i < 12; ++i) nested_includes += "[% END %]";
    nested_includes += "[% END %][% INCLUDE a %]";

    // What multiplies ends at whatever budget the run has: a small one
    // keeps this quick; nesting has the same bound at any budget.
    const TemplateBudget full;
    const TemplateBudget small{.loop_iterations = 10'000, .instructions = 50'000, .output_size = 1 << 20};
    const TemplateBudget few_values{.values_size = 1 << 20};
    struct Case {
        std::string name, text;
        TemplateBudget budget;
        std::string error;
        std::size_t max_output;
    };
    const std::vector<Case> cases{
        {"deep", deep, full, "Too deeply nested: more than 1000 levels", 1},
        {"ranges", "[% FOR i IN range(10000000) %][% FOR j IN range(10000000) %]x[% END %][% END %]", full,
         "Too many loop iterations: more than 1000000", 1000000},
        {"loops", "[% FOR i IN range(20000) %][% FOR j IN range(20000) %][% END %][% END %]", small,
         "Too many loop iterations: more than 10000", 0},
        {"blocks", blocks, small, "Output too large: more than 1 MB", std::size_t(1) << 20},
        {"empty_blocks", empty_blocks, small, "Too many instructions run: more than 50000", 0},
        {"nested_includes", nested_includes, full, "Too deeply nested: more than 1000 levels", 0},
        // Values built and dropped again, the run writing nothing: a
        // million numbers each time round, lists and texts that double,
        // a text split into many pieces, a text padded to a trillion.
        {"built_ranges", "[% FOR i IN range(1000000) %][% x = reversed(range(1000000)) %][% END %]", full,
         "Values built too large: more than 256 MB", 0},
        {"built_lists", "[% x = [1] %][% FOR i IN range(100) %][% x = [x, x] %][% END %]", few_values,
         "Values built too large: more than 1 MB", 0},
        {"built_texts", "[% x = 'ab' %][% FOR i IN range(100) %][% x = x.replace('a', x) %][% END %]", few_values,
         "Values built too large: more than 1 MB", 0},
        {"split_texts", "[% x = ',' %][% x = x.center(100000, ',') %][% FOR i IN range(1000) %][% y = x.split(',') %][% END %]",
         few_values, "Values built too large: more than 1 MB", 0},
        {"padded_text", "[% x = 'x' %][% x = x.center(1000000000000) %]", full, "Values built too large: more than 256 MB", 0},
    };
    testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = std::make_shared<LocalFile>(dir.str() + "/" + c.name + ".html");
        file->write(c.text);
        try {
            auto tmpl = std::make_shared<Template>(file);
            Template::Output output;
            TemplateRun run = tmpl->process(output, {}, c.budget);
            std::size_t size = 0;
            for (const std::string& piece : output) size += piece.size();
            EXPECT_LE(size, c.max_output);
            run.rethrow_if_failed();
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.msg(), c.error);
            EXPECT_NE(e.text().find(file->path()), std::string::npos) << e.text();
        }
    }
}

// A call is charged what it reads and makes before it does the work, so
// that a single call cannot run past the run's bound on work: the count of
// a long needle in a long text ends at a bound that lets the texts be made
// but not searched. At the default bound it counts in time linear in the
// texts, however nearly the needle matches everywhere.
TEST(TemplateProcessorTest, CallsAreChargedTheirWork) {
    const std::string count = R"([% x = e.ljust(1000000, "a") %][% y = e.rjust(500000, "a") %][% x.count(y) %])";
    TemplateBudget little_work;
    little_work.work = std::size_t(24) << 20;
    Template::Output output;
    TemplateRun run = Template::from_text(count)->process(output, {{"e", ""}}, little_work);
    EXPECT_EQ(run.error(), "Too much work: more than 24 MB read or made");
    EXPECT_EQ(join(output, ""), "");

    EXPECT_EQ(render(count, {{"e", ""}}), "2");
    // Needles that match all but their first character everywhere.
    const ValueMap near = {{"e", ""}, {"b", "b"}};
    const std::string setup = R"([% x = e.ljust(1000000, "a") %][% y = b.ljust(500000, "a") %])";
    EXPECT_EQ(render(setup + "[% x.count(y) %]", near), "0");
    EXPECT_EQ(render(setup + "[% len(x.replace(y, 'c')) %]", near), "1000000");
    EXPECT_EQ(render(setup + "[% len(x.split(y)) %]", near), "1");
    EXPECT_EQ(render(setup + "[% len(x.rsplit(y)) %]", near), "1");
}

// Values built and dropped again, the run writing nothing: a list nested in
// itself at every turn of a loop ends at the budget, not with the process.
TEST(TemplateProcessorTest, DeepValuesEndTheRun) {
    auto run = testing::render_run("[% x = [] %][% FOR i IN range(1000000) %][% x = [x] %][% END %]");
    EXPECT_EQ(run.run.error(), "Values built too large: more than 256 MB");
}

TEST(TemplateProcessorTest, BudgetGrowsWithThePagesOfARun) {
    const TemplateBudget one_page;
    const TemplateBudget many = one_page.for_pages(100'000, std::uint64_t(100'000) * 10'000);
    // A run over 100,000 pages of 10 KB with ten attachments each: a loop
    // over pages and attachments, a page's frame and its text written out.
    EXPECT_GE(many.loop_iterations, one_page.loop_iterations + 100'000 * 11);
    EXPECT_GE(many.instructions, one_page.instructions + 100'000 * 60);
    EXPECT_GE(many.output_size, one_page.output_size + std::size_t(100'000) * 20'000);
    // Each page's text read into a value and written out of it.
    EXPECT_GE(many.values_size, one_page.values_size + std::size_t(100'000) * 40'000);
    // No pages, no more than one page's budget.
    const TemplateBudget none = one_page.for_pages(0, 0);
    EXPECT_EQ(none.loop_iterations, one_page.loop_iterations);
    EXPECT_EQ(none.instructions, one_page.instructions);
    EXPECT_EQ(none.output_size, one_page.output_size);
    EXPECT_EQ(none.values_size, one_page.values_size);
}

TEST(TemplateProcessorTest, FailureKeepsOutputAndIsRecorded) {
    LogCapture capture;
    auto result = render_run("before [% nothing.call() %] after");
    EXPECT_EQ(result.text, "before ");
    EXPECT_FALSE(result.run.ok());
    EXPECT_EQ(result.run.error(), "No such object: nothing");
    EXPECT_THROW(result.run.rethrow_if_failed(), TemplateError);
    EXPECT_TRUE(capture.contains("Exception in signal handler for process on <Template: <text>>", LogLevel::Error));

    // A function from the caller that fails ends the run the same way.
    auto throwing = Value::function("boom", [](const ValueList&) -> Value { throw std::runtime_error("kaput"); });
    EXPECT_EQ(render_run("a[% boom() %]b", {{"boom", throwing}}).run.error(), "kaput");
}

TEST(TemplateProcessorTest, ProcessHandlers) {
    auto tmpl = Template::from_text("[% greeting %] [% SET seen = 'yes' %]");
    std::string order;
    tmpl->connect_after("process", [&](Template::Output& output, TemplateContextDict& context) {
        order += "after:" + context.get("seen").to_string();
        output.push_back("!");
    });
    auto connection = tmpl->connect("process", [&](Template::Output&, TemplateContextDict& context) {
        order += "before;";
        context.set("greeting", "hello");
    });
    ValueMap values = {{"greeting", "caller"}};
    Template::Output output;
    EXPECT_TRUE(tmpl->process(output, values).ok());
    EXPECT_EQ(join(output, ""), "hello!");  // SET chomps the blank
    EXPECT_EQ(order, "before;after:yes");
    EXPECT_EQ(values.get("greeting"), Value("caller"));

    // A failing handler is logged; the template still runs.
    connection.disconnect();
    tmpl->connect("process", [](Template::Output&, TemplateContextDict&) { throw TemplateError("handler"); });
    output.clear();
    LogCapture capture;
    EXPECT_TRUE(tmpl->process(output, values).ok());
    EXPECT_EQ(join(output, ""), "caller!");
    EXPECT_TRUE(capture.contains("handler"));
}

TEST(TemplateProcessorTest, ProcessorChecksItsParts) {
    SimpleTreeElement no_main("TEMPLATE", std::nullopt, {std::make_shared<SimpleTreeElement>("BLOCK")});
    EXPECT_THROW(TemplateProcessor{no_main}, TemplateError);
    SimpleTreeElement odd("TEMPLATE", std::nullopt,
                          {std::make_shared<SimpleTreeElement>("MAIN"), std::make_shared<SimpleTreeElement>("FOO")});
    try {
        TemplateProcessor processor(odd);
        FAIL();
    } catch (const TemplateError& e) {
        EXPECT_EQ(e.msg(), "Unknown tag: FOO");
    }
    SimpleTreeElement unknown("TEMPLATE", std::nullopt,
                              {std::make_shared<SimpleTreeElement>(
                                  "MAIN", std::nullopt,
                                  std::vector<SimpleTreeNode>{std::make_shared<SimpleTreeElement>("WHILE")})});
    Template::Output output;
    auto context = TemplateContextDict::create();
    try {
        TemplateProcessor(unknown).process(output, *context);
        FAIL();
    } catch (const TemplateError& e) {
        EXPECT_EQ(e.msg(), "Unknown instruction: WHILE");
    }
}

}  // namespace
}  // namespace quenzo
