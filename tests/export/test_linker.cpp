/*
 * Checks how links written on a notebook page turn into addresses in an export: relative paths,
 * anchors, mail and web addresses, file URIs, or an empty string when there is no target. The
 * fixture writes a small notebook, opens it and lays a multi-file HTML layout over the output
 * folder; linker_for then builds a linker for one source page. Addresses are relative to the
 * output file given to the linker, so expected values depend on the source page, the layout and
 * that file together. Other tests swap in a namespace layout, a single-file layout, or a linker
 * that points back at the notebook.
 */
#include <gtest/gtest.h>

#include "base/log.h"
#include "export/linker.h"
#include "export_fixtures.h"

namespace quenzo {
namespace {

class ExportLinkerTest : public ::testing::Test {
protected:
    // The pages are written before the notebook is opened. "Projects:Plan" carries an explicit
    // anchor and "Projects:Plan:Notes" a heading, so that links with a fragment have something to
    // hit.
    ExportLinkerTest() {
        fixture.write_page("Home", "Home\n");
        fixture.write_page("Projects", "Projects\n");
        fixture.write_page("Projects:Plan", "Plan [[+Notes]] {{id: anchor}}\n");
        fixture.write_page("Projects:Plan:Notes", "Notes\n===== Todo =====\n");
        fixture.write_page("Projects:Week 1", "Week\n");
        notebook = fixture.open();
        layout = std::make_shared<MultiFileLayout>(fixture.output_dir, "html");
    }

    // The layout picks the output file for the source page, so the page must be one the layout
    // accepts; otherwise page_file throws. The bool passed after the output asks for addresses
    // relative to that file, and a test below passes false to get full URIs.
    ExportLinker linker_for(const std::string& source, bool encode_urls,
                            std::optional<std::string> root_url = std::nullopt) {
        FilePtr output = layout->page_file(Path(source));
        return ExportLinker(notebook, layout, Path(source), output, true, std::move(root_url), encode_urls);
    }

    std::string out(const std::string& relpath) const { return fixture.output_dir->path() + "/" + relpath; }

    testing::ExportFixture fixture;
    NotebookPtr notebook;
    std::shared_ptr<MultiFileLayout> layout;
};

TEST_F(ExportLinkerTest, LinksOfEveryKindFromAPageOfAMultiFileExport) {
    struct Case {
        std::string link, plain, encoded;
    };
    // The source is "Projects:Plan", written to Projects/Plan.html. "Week 1" is therefore a
    // sibling in the same folder, "+Notes" a child below Plan/, and "./diagram.png" an attachment
    // in Plan/. A page that does not exist still gets the address it would have. In file names a
    // literal "%" is escaped to "%25", while in a web address an existing "%20" is left as it is
    // and only the bare space is encoded.
    const std::vector<Case> cases = {
        {":Home", "../Home.html", "../Home.html"},
        {"Week 1", "./Week_1.html", "./Week_1.html"},
        {"+Notes#Todo", "./Plan/Notes.html#todo", "./Plan/Notes.html#todo"},
        {"Missing page", "./Missing_page.html", "./Missing_page.html"},
        {"#anchor", "#anchor", "#anchor"},
        // An anchor the page lacks: the page, as the editor goes there.
        {"+Notes#gone", "./Plan/Notes.html", "./Plan/Notes.html"},
        {"#gone", "#Projects:Plan", "#Projects:Plan"},
        {"", "", ""},
        {"./diagram.png", "./Plan/diagram.png", "./Plan/diagram.png"},
        {"./my file #1?.png", "./Plan/my file #1?.png", "./Plan/my%20file%20%231%3F.png"},
        {"./100%.txt", "./Plan/100%.txt", "./Plan/100%25.txt"},
        {"../x.pdf", "./x.pdf", "./x.pdf"},
        {"./sub/", "./Plan/sub", "./Plan/sub"},
        {"someone@example.org", "mailto:someone@example.org", "mailto:someone@example.org"},
        {"mailto:someone@example.org", "mailto:someone@example.org", "mailto:someone@example.org"},
        {"https://example.org/a?b=1", "https://example.org/a?b=1", "https://example.org/a?b=1"},
        {"https://example.org/a b%20c", "https://example.org/a b%20c", "https://example.org/a%20b%20c"},
        {"www.example.org/a b", "http://www.example.org/a b", "http://www.example.org/a%20b"},
        {"quenzo+file:///home/u/Notes?Projects:Plan 2024", "file:///home/u/Notes/Projects/Plan_2024.txt",
         "file:///home/u/Notes/Projects/Plan_2024.txt"},
        {"quenzo+file:///home/u/Notes", "file:///home/u/Notes", "file:///home/u/Notes"},
    };
    // Both modes run over the same table: encoding may change only how characters are spelled, not
    // where a link leads.
    for (bool encode : {false, true}) {
        ExportLinker linker = linker_for("Projects:Plan", encode);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.link + (encode ? " (encoded)" : " (plain)"));
            EXPECT_EQ(linker.link(c.link), encode ? c.encoded : c.plain);
        }
    }
}

TEST_F(ExportLinkerTest, PageAddressesFromAPageBelowTheTopAndFromATopPage) {
    // Up, across and down the output folders, the page's own output, and
    // names whose parts a folder folds or refuses ("." and "..", empty
    // parts, "\\") or that need escaping.
    struct Case {
        std::string page, from_plan, from_plan_encoded, from_home;
    };
    // Equality of output files decides between path and anchor. "Projects:.:Plan" folds to
    // Projects/Plan.html, the output of the source page itself, so from there it becomes an anchor
    // that keeps the name as given. "Projects:..:Home" folds to Home.html and does the same when
    // seen from "Home". "Projects:.." is a plain file name, ".." plus ".html". The last two rows
    // give an empty address from every source.
    const std::vector<Case> cases = {
        {"Home", "../Home.html", "../Home.html", "#Home"},
        {"Projects", "../Projects.html", "../Projects.html", "./Projects.html"},
        {"Projects:Plan", "#Projects:Plan", "#Projects:Plan", "./Projects/Plan.html"},
        {"Projects:Plan:Notes", "./Plan/Notes.html", "./Plan/Notes.html", "./Projects/Plan/Notes.html"},
        {"Projects:Plan 2", "./Plan_2.html", "./Plan_2.html", "./Projects/Plan_2.html"},
        {"Projects:Plan:Notes:Deep:Er", "./Plan/Notes/Deep/Er.html", "./Plan/Notes/Deep/Er.html",
         "./Projects/Plan/Notes/Deep/Er.html"},
        {"Projectsx:Plan", "../Projectsx/Plan.html", "../Projectsx/Plan.html", "./Projectsx/Plan.html"},
        {"Projekts:Plan", "../Projekts/Plan.html", "../Projekts/Plan.html", "./Projekts/Plan.html"},
        {"Archive:Projects:Plan", "../Archive/Projects/Plan.html", "../Archive/Projects/Plan.html",
         "./Archive/Projects/Plan.html"},
        {"Caf\xc3\xa9:Men\xc3\xbc", "../Caf\xc3\xa9/Men\xc3\xbc.html", "../Caf%C3%A9/Men%C3%BC.html",
         "./Caf\xc3\xa9/Men\xc3\xbc.html"},
        {"Projects:a#b?c d", "./a#b?c_d.html", "./a%23b%3Fc_d.html", "./Projects/a#b?c_d.html"},
        {"Projects:..", "...html", "...html", "./Projects/...html"},
        {"Projects:..:Home", "../Home.html", "../Home.html", "#Projects:..:Home"},
        {"Projects:.:Plan", "#Projects:.:Plan", "#Projects:.:Plan", "./Projects/Plan.html"},
        {"Projects::Plan", "#Projects::Plan", "#Projects::Plan", "./Projects/Plan.html"},
        {"Projects:a\\b", "./a/b.html", "./a/b.html", "./Projects/a/b.html"},
        {"..:Home", "", "", ""},
        {"100%", "", "", ""},
    };
    // Two linkers share the source "Projects:Plan" and differ only in encoding; the third starts
    // from "Home" in the top folder, where no address needs to climb with "..".
    ExportLinker plain = linker_for("Projects:Plan", false);
    ExportLinker encoded = linker_for("Projects:Plan", true);
    ExportLinker home = linker_for("Home", false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(plain.page_object(Path(c.page)), c.from_plan);
        EXPECT_EQ(encoded.page_object(Path(c.page)), c.from_plan_encoded);
        EXPECT_EQ(home.page_object(Path(c.page)), c.from_home);
    }
}

TEST_F(ExportLinkerTest, PageAddressesOfANamespaceExportAndOfAnOutputElsewhere) {
    // Names relative to the top page; pages outside it and the top page
    // itself have no output.
    auto below = std::make_shared<MultiFileLayout>(fixture.output_dir, "html", Path("Projects"));
    // This layout drops "Projects" from the paths, so the source is written to Plan/Notes.html.
    // One step up then reaches both Week_1.html and Plan.html.
    ExportLinker linker(notebook, below, Path("Projects:Plan:Notes"),
                        below->page_file(Path("Projects:Plan:Notes")), true, std::nullopt, true);
    EXPECT_EQ(linker.page_object(Path("Projects:Week 1")), "../Week_1.html");
    EXPECT_EQ(linker.page_object(Path("Projects:Plan")), "../Plan.html");
    EXPECT_EQ(linker.page_object(Path("Projects:Plan:Notes")), "#Projects:Plan:Notes");
    // The layout refuses the namespace page and pages outside it, and the linker turns that
    // refusal into an empty string instead of letting the error through.
    EXPECT_EQ(linker.page_object(Path("Projects")), "");
    EXPECT_EQ(linker.page_object(Path("Home")), "");

    // An output beside the export's folder walks into it, an output in its
    // top folder goes straight down.
    ExportLinker outside(notebook, layout, Path("Home"), std::make_shared<LocalFile>(fixture.dir.str() + "/x.html"),
                         true, std::nullopt, true);
    // The given output file counts here, not the place the layout has for "Home": x.html lies one
    // level above the "out" folder, so the address has to name that folder.
    EXPECT_EQ(outside.page_object(Path("Projects:Week 1")), "./out/Projects/Week_1.html");
    ExportLinker top(notebook, layout, Path("Home"), fixture.output_dir->file("index.html"), true, std::nullopt,
                     true);
    EXPECT_EQ(top.page_object(Path("Projects:Week 1")), "./Projects/Week_1.html");
    // With the flag off there is no base to be relative to, and the page is given as a full URI,
    // even though it is the source page of this linker.
    ExportLinker without_base(notebook, layout, Path("Home"), fixture.output_dir->file("index.html"), false,
                              std::nullopt, true);
    EXPECT_EQ(without_base.page_object(Path("Home")), layout->page_file(Path("Home"))->uri());
}

TEST_F(ExportLinkerTest, FilesOutsideTheOutputGiveUrisOrDocumentRootUrls) {
    ExportLinker linker = linker_for("Projects:Plan", true);
    // An absolute path outside the export cannot be written relative to the output, so it becomes
    // a file URI.
    EXPECT_EQ(linker.link("/tmp/some file.txt"), "file:///tmp/some%20file.txt");
    // Three steps up from the folder of "Projects:Plan" pass Plan, Projects and the folder above
    // them, which ends in the fixture's own directory. The expected value is built from there.
    EXPECT_EQ(linker.img("../../../elsewhere.png"),
              LocalFile(FilePath(fixture.dir.str()).get_abspath("elsewhere.png")).uri());

    // With a document root, a "/" link lies below it and takes the root URL.
    notebook->properties().set("document_root", fixture.dir.str() + "/docs");
    // The linker is created after the property is set. The link's path is appended to the root
    // URL, so the leading "/" must not double the slash that ends the URL.
    ExportLinker rooted = linker_for("Projects:Plan", true, "https://example.org/docs/");
    EXPECT_EQ(rooted.link("/guides/a b.pdf"), "https://example.org/docs/guides/a%20b.pdf");
    ExportLinker plain = linker_for("Projects:Plan", false, "https://example.org/docs/");
    EXPECT_EQ(plain.link("/guides/a b.pdf"), "https://example.org/docs/guides/a b.pdf");
    // Without a root URL the document root still applies, but the result is a file URI below it.
    ExportLinker without_url = linker_for("Projects:Plan", false);
    EXPECT_EQ(without_url.link("/guides/a.pdf"), "file://" + fixture.dir.str() + "/docs/guides/a.pdf");
}

TEST_F(ExportLinkerTest, UnresolvedLinks) {
    // The capture has to exist before the links are resolved, because the messages are looked up
    // in it afterwards.
    LogCapture capture;
    // A page name that cleans to nothing has no target.
    ExportLinker linker = linker_for("Projects:Plan", false);
    EXPECT_EQ(linker.link("::"), "");
    // Without source page and relative root a relative file has no place.
    StaticExportLinker static_linker(notebook);
    // A file that cannot be resolved keeps its link text and leaves a log message, whereas an
    // unknown interwiki key gives an empty address and a message.
    EXPECT_EQ(static_linker.link("./x.png"), "./x.png");
    EXPECT_TRUE(capture.contains("Could not resolve file: ./x.png"));
    EXPECT_EQ(static_linker.link("key?Page"), "");
    EXPECT_TRUE(capture.contains("No URL found for interwiki link \"key?Page\""));
}

TEST_F(ExportLinkerTest, PagesInOneOutputFileAreReachedByAnchor) {
    FilePtr file = fixture.output_dir->file("notes.html");
    auto single = std::make_shared<SingleFileLayout>(file);
    // The same file serves as layout target and as output, which makes links between pages stay
    // inside it.
    ExportLinker linker(notebook, single, Path("Projects:Plan"), file, true, std::nullopt, true);
    // The page anchor is the full name with spaces turned into underscores, the same text
    // page_anchor gives below. A link to a heading uses the heading's anchor alone, without the
    // page name.
    EXPECT_EQ(linker.link("Week 1"), "#Projects:Week_1");
    EXPECT_EQ(linker.link("+Notes#Todo"), "#todo");
    EXPECT_EQ(linker.link("./a.png"), "./notes_files/Projects/Plan/a.png");
    EXPECT_EQ(page_anchor(Path("Projects:Week 1")), "Projects:Week_1");
}

// A writer that must name every place of a file of several pages learns
// where a link arrives there: the page, and the anchor when the page has it
// (a heading's, or an anchor's without regard to case); nothing for a link
// out of the file.
TEST_F(ExportLinkerTest, PlacesInAFileOfSeveralPages) {
    // Replaces the Notes page of the fixture. The new text has two headings and an anchor in mixed
    // case, so that "#mark" can show the match without regard to case.
    fixture.write_page("Projects:Plan:Notes", "====== Notes ======\n===== To do =====\n{{id: Mark}}x\n");
    FilePtr file = fixture.output_dir->file("notes.rst");
    ExportLinker single(notebook, std::make_shared<SingleFileLayout>(file), Path("Projects:Plan"), file, true);
    // The output of this linker holds only "Projects:Plan", so links to Notes or Home leave the
    // file and have no place in it.
    ExportLinker multi = linker_for("Projects:Plan", false);
    struct Case {
        std::string link;
        std::optional<std::pair<std::string, std::string>> single, multi;  // page and anchor
    };
    const std::pair<std::string, std::string> plan{"Projects:Plan", ""};
    // An empty anchor means the page itself: it is the answer both for a link without a fragment
    // and for a fragment the page lacks. "To do" is reported in its anchor form, "to-do".
    const std::vector<Case> cases = {
        {"", plan, plan},
        {"#gone", plan, plan},
        {"+Notes", std::pair{"Projects:Plan:Notes", ""}, std::nullopt},
        {"+Notes#To do", std::pair{"Projects:Plan:Notes", "to-do"}, std::nullopt},
        {"+Notes#notes", std::pair{"Projects:Plan:Notes", "notes"}, std::nullopt},
        {"+Notes#mark", std::pair{"Projects:Plan:Notes", "mark"}, std::nullopt},
        {"+Notes#gone", std::pair{"Projects:Plan:Notes", ""}, std::nullopt},
        {":Home", std::pair{"Home", ""}, std::nullopt},
        {"https://example.org/#x", std::nullopt, std::nullopt},
        {"./a.png", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        for (auto [linker, expected] : {std::pair{&single, c.single}, std::pair{&multi, c.multi}}) {
            std::optional<BaseLinker::PlaceInOutput> place = linker->place_in_output(c.link);
            // This has to be an ASSERT: if only one side had a value, the comparison below could
            // read an empty optional.
            ASSERT_EQ(place.has_value(), expected.has_value());
            if (place) {
                EXPECT_EQ(std::pair(place->page, place->anchor), *expected);
            }
        }
    }
}

TEST_F(ExportLinkerTest, StaticLinkerPointsAtTheNotebook) {
    // The attachment must exist here, because its content is read back at the end of the test.
    fixture.write_attachment("Projects:Plan", "diagram.png", "png");
    auto resources = std::make_shared<LocalFolder>(fixture.dir.str() + "/resources");
    StaticExportLinker linker(notebook, resources, Path("Projects:Plan"));
    // Targets are the page's source file and the attachment in the notebook folder, as full URIs,
    // since no output file is involved.
    EXPECT_EQ(linker.link(":Home"), fixture.notebook_dir->file("Home.txt")->uri());
    EXPECT_EQ(linker.link("./diagram.png"), fixture.notebook_dir->file("Projects/Plan/diagram.png")->uri());
    EXPECT_EQ(linker.resource("style.css"), resources->file("style.css")->uri());
    // A resource name that climbs out of the resources folder gives an empty string and no URI.
    EXPECT_EQ(linker.resource("../escape.css"), "");
    auto source = linker.resolve_source_file("./diagram.png");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->read_binary(), "png");
}

TEST_F(ExportLinkerTest, ResourcesAndDestinationFiles) {
    ExportLinker linker = linker_for("Projects:Plan", true);
    // Resources lie in the _resources folder of the layout at the top of the export, one level
    // above Projects/Plan.html.
    EXPECT_EQ(linker.resource("style sheet.css"), "../_resources/style%20sheet.css");
    // This test has not written the attachment yet; the destination follows from the link and the
    // layout.
    auto dest = linker.resolve_dest_file("./diagram.png");
    ASSERT_TRUE(dest);
    EXPECT_EQ(dest->path(), out("Projects/Plan/diagram.png"));
    // The trailing slash is what makes the result a folder object; the path itself comes out
    // without it.
    auto folder = linker.resolve_dest_file("./drafts/");
    ASSERT_TRUE(folder);
    EXPECT_TRUE(fs_isinstance<Folder>(*folder));
    EXPECT_EQ(folder->path(), out("Projects/Plan/drafts"));
    // What the page's own hooks read is the notebook's file, not the copy.
    fixture.write_attachment("Projects:Plan", "diagram.png", "png");
    auto source = linker.resolve_source_file("./diagram.png");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->path(), fixture.notebook_dir->file("Projects/Plan/diagram.png")->path());
    // Files outside the notebook are not read into an export, however named.
    EXPECT_EQ(linker.resolve_source_file("/tmp/x.txt"), nullptr);
    EXPECT_EQ(linker.resolve_source_file("../../../x.txt"), nullptr);
    EXPECT_EQ(linker.page_object(Path("Home")), "../Home.html");
    EXPECT_EQ(linker.page_object(Path()), "");
}

}  // namespace
}  // namespace quenzo
