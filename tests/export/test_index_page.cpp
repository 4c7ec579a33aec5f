#include <gtest/gtest.h>

#include "base/strings.h"
#include "export/index_page.h"
#include "export/layouts.h"
#include "export/linker.h"
#include "export/template_context.h"
#include "export_fixtures.h"
#include "formats/registry.h"
#include "templates/template.h"

namespace quenzo {
namespace {

// Nested namespaces, a namespace without text of its own, a page that
// only a link names, and a name that each format must escape.
class IndexPageTest : public ::testing::Test {
protected:
    IndexPageTest() {
        fixture.write_page("Home", "[[Missing:Page]] [[Zoo]]\n");
        fixture.write_page("Projects", "Projects\n");
        fixture.write_page("Projects:Plan 2024", "Plan\n");
        fixture.write_page("Projects:Plan 2024:Week 1", "Week\n");
        fixture.write_page("Projects:Plan 2024:Week 2", "Week\n");
        fixture.write_page("Projects:Zeta", "Zeta\n");
        fixture.write_page("Empty:Child", "Child\n");
        fixture.write_page("Caf\xc3\xa9 & Tea's $1 [y] ~z^", "odd\n");
        fixture.write_page("Zoo", "last\n");
        notebook = fixture.open();
    }

    std::unique_ptr<DumperClass> dumper(const std::string& format) const {
        auto linker = std::make_shared<StaticExportLinker>(notebook, nullptr, Path("Index"));
        return get_format(format).dumper(DumperOptions{linker, {}});
    }

    testing::ExportFixture fixture;
    NotebookPtr notebook;
};

// Written as the index is walked, the content is what every format writes
// of the page's tree: the sub-lists stand where a tree's would.
TEST_F(IndexPageTest, WrittenWhileWalkingAsFromItsTree) {
    for (const std::optional<Path>& section :
         {std::optional<Path>(), std::optional<Path>(Path("Projects")), std::optional<Path>(Path("Empty"))}) {
        IndexPage page(notebook, Path("Index"), section);
        const ParseTree tree = page.content_tree();
        for (const char* format : {"html", "latex", "markdown", "rst", "wiki", "plain"}) {
            const std::string streamed = page.dump_content(*dumper(format));
            EXPECT_EQ(streamed, dumper(format)->dump_text(tree)) << format << " " << (section ? section->name() : "");
            const bool lists_weeks = !section || section->name() == "Projects";
            EXPECT_EQ(streamed.find("Week 1") != std::string::npos, lists_weeks) << format << "\n" << streamed;
        }
    }
}

TEST_F(IndexPageTest, TitleAndTree) {
    IndexPage whole(notebook, Path("Index"));
    EXPECT_EQ(whole.title(), "Index of Notes");
    EXPECT_EQ(whole.content_tree().get_heading_text(), "Index of Notes");
    IndexPage section(notebook, Path("Projects:Index"), Path("Projects"));
    EXPECT_EQ(section.title(), "Index of Projects");
    EXPECT_FALSE(section.peek_has_parsetree());

    // createIndexPage holds its tree, as a page of the notebook does.
    PagePtr made = createIndexPage(notebook, Path("Index"), Path("Projects"));
    ASSERT_TRUE(made->get_parsetree());
    EXPECT_EQ(made->get_parsetree()->tostring(), section.content_tree().tostring());
    EXPECT_EQ(made->get_title(), "Index of Projects");
}

// A template sees the same page whether the index holds its tree or
// writes its content as it walks: the parts of the page too.
TEST_F(IndexPageTest, TemplatesSeeTheSamePage) {
    auto render = [&](PagePtr page) {
        ExportTemplateContextArgs args;
        args.notebook = notebook;
        args.linker_factory = [this](const std::optional<Path>& source) {
            return std::make_shared<StaticExportLinker>(notebook, nullptr, source);
        };
        args.dumper_factory = [](std::shared_ptr<BaseLinker> linker, const ValueMap& options) {
            return get_format("html").dumper(DumperOptions{std::move(linker), options});
        };
        args.title = "t";
        args.content = ExportContent(std::vector<PagePtr>{std::move(page)});
        ExportTemplateContext context(std::move(args));
        auto tmpl = Template::from_text(
            "[% FOR page IN pages %]title=[% page.title %]\ncontent=[% page.content %]\nheading=[% page.heading %]\n"
            "body=[% page.body %]\n[% FOR h IN page.headings(1) %]section=[% h %]:[% h.content %][% END %]\n"
            "[% END %]");
        Template::Output output;
        auto run = tmpl->process(output, context.values());
        EXPECT_TRUE(run.ok()) << run.error();
        return join(output, "");
    };
    const std::string walked = render(std::make_shared<IndexPage>(notebook, Path("Index")));
    EXPECT_EQ(walked, render(createIndexPage(notebook, Path("Index"))));
    EXPECT_NE(walked.find("title=Index of Notes\n"), std::string::npos) << walked;
    // The body opens with the heading's anchor, which a template printing
    // the heading on its own leaves out.
    EXPECT_NE(walked.find("body=<a id=\"index-of-notes\" class=\"anchor\"></a><ul>"), std::string::npos) << walked;
    EXPECT_NE(walked.find("section=Index of Notes:<h1>"), std::string::npos) << walked;
}

}  // namespace
}  // namespace quenzo
