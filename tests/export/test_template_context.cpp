/*
 * Checks the values and functions a template sees during an export: page fields, navigation,
 * headings, options, index, uri, anchor and resource. args_for puts together the arguments for one
 * page, with factories for the linker and the writer, and render runs a template text on a context
 * made from them and returns the joined output. The fixture's multi-file HTML layout decides the
 * relative addresses that appear in the results. Tests that need another writer, or a failing one,
 * replace the dumper factory before the context is built.
 */
#include <gtest/gtest.h>

#include "base/process.h"
#include "base/strings.h"
#include "export/template_context.h"
#include "export_fixtures.h"
#include "formats/registry.h"
#include "parse/parsetree.h"
#include "templates/template.h"

namespace quenzo {
namespace {

class TemplateContextTest : public ::testing::Test {
protected:
    // The pages are written for particular tests: Home links to "Projects:Plan" and so gives it a
    // backlink, Plan has nested headings, and Zoo begins with text before its first heading.
    TemplateContextTest() {
        fixture.write_page("Home", "====== Welcome ======\nHello [[Projects:Plan]].\n");
        fixture.write_page("Projects", "Projects\n");
        fixture.write_page("Projects:Plan",
                           "====== Plan ======\nintro\n\n===== One =====\nfirst\n\n==== Deeper ====\nsub\n\n"
                           "===== Two =====\nsecond\n");
        fixture.write_page("Projects:Plan:Notes", "Notes\n");
        fixture.write_page("Zoo", "text before\n\n===== Late =====\nx\n");
        fixture.write_attachment("Projects:Plan", "data.csv", "a,b\n");
        notebook = fixture.open();
        layout = std::make_shared<MultiFileLayout>(fixture.output_dir, "html");
    }

    // Takes the first page of a selection of one. The name must be one that the selection yields,
    // because the result is dereferenced at once.
    PagePtr page(const std::string& name) {
        auto selection = std::make_shared<SinglePage>(notebook, Path(name));
        auto pages = selection->pages();
        return *pages.next();
    }

    // A context like the multi-file export gives one page.
    ExportTemplateContextArgs args_for(const std::string& name, bool with_index_source = true) {
        // Only the fields the tests read are filled in. Navigation has a home and a previous page
        // but no parent, which is why "up" prints as None.
        ExportTemplateContextArgs args;
        args.notebook = notebook;
        FilePtr output = layout->page_file(Path(name));
        // Local copies let the lambda below capture the shared pointers themselves; naming the
        // members there would capture the fixture's this pointer instead.
        auto layout_ = layout;
        auto notebook_ = notebook;
        // The source page varies from call to call, but the output file stays that of the exported
        // page, so addresses remain relative to one file.
        args.linker_factory = [=](const std::optional<Path>& source) {
            return std::make_shared<ExportLinker>(notebook_, layout_, source, output, true, std::nullopt, true);
        };
        args.dumper_factory = [](std::shared_ptr<BaseLinker> linker, const ValueMap& options) {
            return get_format("html").dumper(DumperOptions{std::move(linker), options});
        };
        args.title = name;
        args.content = ExportContent(std::vector<PagePtr>{page(name)});
        args.home = Path("Home");
        args.prevpage = Path("Projects");
        args.links.emplace_back("index", std::string("https://example.org/"));
        // Without a generator the index function has to fall back on the exported content, which
        // one test relies on.
        if (with_index_source) {
            auto all = std::make_shared<AllPages>(notebook);
            args.index_generator = [all](std::optional<Path> ns) { return all->index(ns); };
        }
        args.index_page = Path(name);
        return args;
    }

    std::string render(const std::string& text, ExportTemplateContextArgs args) {
        // The context stays alive until the template has run, since the values passed to the
        // template come from it.
        ExportTemplateContext context(std::move(args));
        auto tmpl = Template::from_text(text);
        Template::Output output;
        auto run = tmpl->process(output, context.values());
        // An EXPECT, because an ASSERT needs a function that returns void. The text written up to
        // a failure is still returned.
        EXPECT_TRUE(run.ok()) << run.error();
        return join(output, "");
    }

    testing::ExportFixture fixture;
    NotebookPtr notebook;
    std::shared_ptr<MultiFileLayout> layout;
};

TEST_F(TemplateContextTest, PageFieldsAndNavigation) {
    std::string text = render(
        "[% FOR page IN pages %]"
        "name=[% page.name %];base=[% page.basename %];ns=[% page.namespace %];title=[% page.title %];"
        "heading=[% page.heading %];anchor=[% anchor(page) %]"
        "[% FOR file IN page.attachments %];file=[% file.name %]>[% uri(file) %] [% file.size %][% END %]"
        "[% FOR link IN page.backlinks %];back=[% link.name %]>[% uri(link) %][% END %]"
        "[% END %]"
        ";home=[% uri(navigation.home) %];prev=[% uri(navigation.prev) %];up=[% navigation.up %]"
        ";index=[% uri(links.index) %];gen=[% generator.name %]",
        args_for("Projects:Plan"));
    // The output file is Projects/Plan.html: its attachments lie below ./Plan/ and the pages of
    // the top folder are one step up. The attachment "a,b\n" has four bytes, hence "4b".
    EXPECT_EQ(text,
              "name=Projects:Plan;base=Plan;ns=Projects;title=Plan;heading=Plan;anchor=Projects:Plan"
              ";file=./data.csv>./Plan/data.csv 4b;back=Home>../Home.html"
              ";home=../Home.html;prev=../Projects.html;up=None;index=https://example.org/;gen=Quenzo " +
                  std::string(QUENZO_VERSION));
}

TEST_F(TemplateContextTest, HeadingSections) {
    std::string text = render(
        "[% FOR page IN pages %][% FOR h IN page.headings() %]<[% h.level %]:[% h.heading %]>[% END %]|"
        "[% FOR h IN page.headings(1) %]<[% h.level %]:[% h.heading %]>[% END %][% END %]",
        args_for("Projects:Plan"));
    // The list runs in document order, with "Deeper" between the two level 2 headings. The
    // argument 1 sets the deepest level listed, so only "Plan" is left in the second part.
    EXPECT_EQ(text, "<1:Plan><2:One><3:Deeper><2:Two>|<1:Plan>");

    // Text before the first heading makes a section of level 1; a page
    // without an opening heading keeps neither heading nor body.
    text = render("[% FOR page IN pages %][% FOR h IN page.headings() %]<[% h.level %]>[% END %]"
                  "[[% page.heading %]][[% page.body %]][% page.title %][% END %]",
                  args_for("Zoo"));
    // "<1>" is the text before the heading and "<2>" the section "Late". Without an opening
    // heading the title falls back to the page name.
    EXPECT_EQ(text, "<1><2>[][]Zoo");
}

TEST_F(TemplateContextTest, SplitParseTreeByHeadings) {
    // More equal signs mean a higher heading and a lower level number. Without a limit the tree
    // splits into the intro, A, B and C.
    ParseTree tree = get_parser("wiki")->parse(std::string_view("intro\n\n== A ==\na\n\n=== B ===\nb\n\n== C ==\nc\n"));
    EXPECT_EQ(splitParseTreeByHeadings(tree).size(), 4u);
    EXPECT_EQ(splitParseTreeByHeadings(tree, 5).size(), 4u);  // "== A ==" is level 5
    // Headings deeper than level 4 no longer split: the intro stays with A, and B takes C along,
    // which makes two trees.
    EXPECT_EQ(splitParseTreeByHeadings(tree, 4).size(), 2u);  // "=== B ===" is level 4
    EXPECT_EQ(splitParseTreeByHeadings(ParseTree()).size(), 0u);
}

TEST_F(TemplateContextTest, OptionsSetBeforeThePagesLoopReachTheWriter) {
    fixture.write_page("Spaced", "one\n\n\n\ntwo\n");
    fixture.open();
    const std::string body = "[% FOR page IN pages %][% page.content %][% END %]";
    std::string plain = render(body, args_for("Spaced"));
    // The assignment stands before the loop because the options are handed to the writer when
    // page.content is produced.
    std::string removed = render("[% options.empty_lines = 'remove' %]" + body, args_for("Spaced"));
    EXPECT_NE(plain, removed);
    EXPECT_NE(plain.find("<br>"), std::string::npos) << plain;
    EXPECT_EQ(removed.find("<br>\n<br>"), std::string::npos) << removed;
}

TEST_F(TemplateContextTest, IndexOpensTheBranchOfTheCurrentPage) {
    // The current page is shown in bold and not as a link. Its branch is open, so the child Notes
    // is listed, while Home appears as a top-level entry.
    std::string collapsed = render("[% index() %]", args_for("Projects:Plan"));
    EXPECT_NE(collapsed.find("<b>Plan</b>"), std::string::npos) << collapsed;
    EXPECT_NE(collapsed.find("href=\"./Plan/Notes.html\""), std::string::npos) << collapsed;
    EXPECT_NE(collapsed.find("href=\"../Home.html\""), std::string::npos) << collapsed;

    std::string home = render("[% index() %]", args_for("Home"));
    EXPECT_EQ(home.find("Notes"), std::string::npos) << home;  // closed branch
    EXPECT_NE(home.find("Projects"), std::string::npos) << home;
    // None keeps the index on the whole notebook, and False turns off the collapsing of branches,
    // so Notes shows up even though the current page is Home.
    std::string open = render("[% index(None, False) %]", args_for("Home"));
    EXPECT_NE(open.find("Notes"), std::string::npos) << open;
    EXPECT_EQ(open.find("<b>Projects</b>"), std::string::npos);

    // Only the namespace, with a text argument.
    std::string below = render("[% index('Projects', False) %]", args_for("Home"));
    EXPECT_EQ(below.find("Home"), std::string::npos) << below;
    EXPECT_NE(below.find("Notes"), std::string::npos) << below;
}

TEST_F(TemplateContextTest, WithoutIndexSourceTheContentIsListed) {
    // With no index generator the list is built from the exported pages, which here is Zoo alone.
    std::string text = render("[% index() %]", args_for("Zoo", false));
    EXPECT_NE(text.find("<b>Zoo</b>"), std::string::npos) << text;
    EXPECT_EQ(text.find("Home"), std::string::npos) << text;
}

TEST_F(TemplateContextTest, UriAnchorAndResourceOfOtherValues) {
    // uri takes a string as a page name but has no address for the list of pages, which prints as
    // None. anchor returns a plain string unchanged.
    std::string text = render("[% uri('Projects') %]|[% uri(pages) %]|[% anchor('x y') %]|[% resource('a.css') %]",
                              args_for("Projects:Plan"));
    EXPECT_EQ(text, "../Projects.html|None|x y|../_resources/a.css");
}

// The page anchor a template writes is the key the writer's links to that
// page use: a link in one LaTeX file to a page finds its label.
TEST_F(TemplateContextTest, AnchorIsTheWritersKey) {
    ExportTemplateContextArgs args = args_for("Projects:Plan");
    // Swaps the HTML writer for the LaTeX one and leaves the linker as it was.
    args.dumper_factory = [](std::shared_ptr<BaseLinker> linker, const ValueMap& options) {
        return get_format("latex").dumper(DumperOptions{std::move(linker), options});
    };
    // The arguments are passed as a copy, because both factories are called again below.
    std::string text = render("[% FOR page IN pages %][% anchor(page) %][% END %]|[% anchor('x y') %]", args);
    // The colon is written as ".3A", its hex code, while the plain string is not treated as a page
    // and keeps its space.
    EXPECT_EQ(text, "Projects.3APlan|x y");

    // A page in the linker's own output is reached by its anchor.
    auto dumper = args.dumper_factory(args.linker_factory(Path("Projects:Plan")), {});
    ParseTree tree;
    tree.fromstring("<quenzo-tree><p><link href=\":Projects:Plan\">the plan</link>\n</p></quenzo-tree>");
    auto lines = dumper->dump(tree);
    EXPECT_EQ(join(lines, ""), "\\hyperref[Projects.3APlan]{the plan}\n\n");
}

TEST_F(TemplateContextTest, WriterFailuresFailTheRun) {
    ExportTemplateContextArgs args = args_for("Home");
    // The exception leaves the factory itself, before there is any writer.
    args.dumper_factory = [](std::shared_ptr<BaseLinker>, const ValueMap&) -> std::unique_ptr<DumperClass> {
        throw std::runtime_error("broken writer");
    };
    ExportTemplateContext context(std::move(args));
    Template::Output output;
    LogCapture capture;
    auto run = Template::from_text("[% FOR page IN pages %][% page.title %]:[% page.content %][% END %]")
                   ->process(output, context.values());
    EXPECT_FALSE(run.ok());
    // Output written before the failure is kept. The title and the colon are there, so the factory
    // is called for page.content and not earlier; the title is the page's heading and not its name
    // "Home".
    EXPECT_EQ(join(output, ""), "Welcome:");
}

}  // namespace
}  // namespace quenzo
