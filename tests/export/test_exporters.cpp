/*
 * Runs the exporters end to end on a small notebook on disk and checks the files, links, progress
 * items, log messages and errors that come out. The constructor of the test class writes pages,
 * attachments and a template with a resource, then opens the notebook. A test wraps that notebook
 * in a selection (AllPages, SubPages or SinglePage), builds an exporter for an output folder or a
 * single file, and drives it in one go with export_pages or step by step with export_iter. Tests
 * that write further pages call fixture.open() again before they export. Results are mostly read
 * back from the output folder through out().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "base/log.h"
#include "base/strings.h"
#include "export/bounds.h"
#include "export/export.h"
#include "export/template_context.h"
#include "export_fixtures.h"
#include "notebook/index/sqlite.h"
#include "templates/template.h"

namespace quenzo {
namespace {

// A small template that shows what each page gets, with resources beside it.
constexpr const char* TEMPLATE =
    "<title>[% title %]</title>\n"
    "[% FOR page IN pages %]<page name=\"[% page.name %]\">[% page.content %]</page>\n[% END %]"
    "prev=[% uri(navigation.prev) %] next=[% uri(navigation.next) %] index=[% uri(links.index) %]\n";

// Shared by the tests below. googletest builds a new object for each test, so files one test
// writes or overwrites are not carried over by these members to the next.
class ExportersTest : public ::testing::Test {
protected:
    // Pages and attachments are written before open(), so the notebook is opened with them in
    // place. The expected item lists and counts further down (four pages, two visible attachments)
    // depend on exactly this content; a page added here changes them.
    ExportersTest() {
        fixture.write_page("Home", "====== Home ======\nSee [[Projects:Plan]], www.example.org/a and "
                                   "[[www.example.org|the site]].\n");
        fixture.write_page("Projects", "Projects\n");
        fixture.write_page("Projects:Plan", "Plan {{./diagram.png}} [[./data file.csv]]\n");
        // The leading colon makes this an absolute link to Home. It resolves in a full export but
        // has no target when just the Projects:Plan branch is exported, which the page export test
        // relies on.
        fixture.write_page("Projects:Plan:Week 1", "Week [[:Home]]\n");
        fixture.write_attachment("Projects:Plan", "diagram.png", "PNG\x01\x02");
        fixture.write_attachment("Projects:Plan", "data file.csv", "a,b\n1,2\n");
        // A dot file in the attachments folder, there to prove that hidden files stay out of the
        // export.
        fixture.write_attachment("Projects:Plan", ".hidden", "x");
        notebook = fixture.open();
        // The attachment keeps an old time, so that a copy that loses it shows.
        fixture.notebook_dir->file("Projects/Plan/diagram.png")->set_mtime(1000000000);

        // The folder named like the template file without its extension holds the template's
        // resources: Test.html goes with Test/, and Test/style.css is expected in the output as
        // _resources/style.css.
        FolderPtr templates = std::make_shared<LocalFolder>(fixture.dir.str() + "/templates");
        FilePtr file = templates->file("Test.html");
        file->write(TEMPLATE);
        templates->file("Test/style.css")->write("body {}\n");
        tmpl = std::make_shared<Template>(file);
    }

    // Gives a handle for a path relative to the output folder, whether or not a file is there, so
    // tests can also use it to check for absence or to plant a file before the export.
    FilePtr out(const std::string& relpath) const { return fixture.output_dir->file(relpath); }

    // Declared first and therefore destroyed last: the notebook and template references held here
    // are released before the fixture they came from.
    testing::ExportFixture fixture;
    NotebookPtr notebook;
    std::shared_ptr<Template> tmpl;
};

TEST_F(ExportersTest, NotebookExportWritesEveryPageWithAttachmentsResourcesAndIndex) {
    // The underscore in the text becomes a space in the page name: "My_Index" is reported as "My
    // Index" and written to My_Index.html.
    auto exporter = build_notebook_exporter(fixture.output_dir, "html", tmpl, index_page_from_text("My_Index"));
    std::vector<std::string> items;
    for (ExportItem& item : exporter->export_iter(std::make_shared<AllPages>(notebook)))
        items.push_back(to_string(item));
    const std::string attachments = fixture.notebook_dir->path() + "/Projects/Plan/";
    // The order matters as well as the content: a page comes first, then its attachments by name
    // as full source paths, then its sub-page, and the index page comes last.
    EXPECT_EQ(items, (std::vector<std::string>{"Home", "Projects", "Projects:Plan", attachments + "data file.csv",
                                               attachments + "diagram.png", "Projects:Plan:Week 1", "My Index"}));

    // Page names have spaces turned into underscores (Week 1 becomes Week_1.html), while
    // attachments keep their names as they are, so "data file.csv" retains its space on disk.
    for (const char* name : {"Home.html", "Projects.html", "Projects/Plan.html", "Projects/Plan/Week_1.html",
                             "My_Index.html", "_resources/style.css", "Projects/Plan/diagram.png",
                             "Projects/Plan/data file.csv"})
        EXPECT_TRUE(out(name)->exists()) << name;
    EXPECT_FALSE(out("Projects/Plan/.hidden")->exists());
    EXPECT_EQ(out("Projects/Plan/diagram.png")->mtime(), 1000000000);
    EXPECT_EQ(out("Projects/Plan/diagram.png")->read_binary(), "PNG\x01\x02");

    // Links are relative to the folder of the page's own file. From Projects/Plan.html an
    // attachment is ./Plan/diagram.png, the next page ./Plan/Week_1.html, and the previous page
    // one level up at ../Projects.html. The space in "data file.csv" is kept on disk but written
    // as %20 in the link.
    std::string plan = out("Projects/Plan.html")->read();
    EXPECT_NE(plan.find("<title>Plan</title>"), std::string::npos) << plan;
    EXPECT_NE(plan.find("src=\"./Plan/diagram.png\""), std::string::npos) << plan;
    EXPECT_NE(plan.find("href=\"./Plan/data%20file.csv\""), std::string::npos) << plan;
    EXPECT_NE(plan.find("prev=../Projects.html next=./Plan/Week_1.html index=../My_Index.html"), std::string::npos)
        << plan;
    // Home is the first page of the walk, so there is no previous page and the template prints
    // None for it.
    std::string home = out("Home.html")->read();
    EXPECT_NE(home.find("prev=None next=./Projects.html"), std::string::npos) << home;
    // Bare web addresses lead to the web, under their own text.
    for (const char* link : {"href=\"http://www.example.org/a\" title=\"www.example.org/a\" class=\"http\">"
                             "www.example.org/a</a>",
                             "href=\"http://www.example.org\" title=\"the site\" class=\"http\">the site</a>"})
        EXPECT_NE(home.find(link), std::string::npos) << link << "\n" << home;

    std::string index = out("My_Index.html")->read();
    EXPECT_NE(index.find("Index of Notes"), std::string::npos) << index;
    EXPECT_NE(index.find("href=\"./Projects/Plan/Week_1.html\""), std::string::npos) << index;
}

TEST_F(ExportersTest, PagesRenderedOnWorkerThreadsAreThoseRenderedOneByOne) {
    // The content varies by page so that a mixed-up result would show: page 5 links to page 6 and
    // carries @tag2 (5 % 3). Page 39 links to page 40, which does not exist, so links to missing
    // pages are compared too.
    for (int i = 0; i < 40; ++i)
        fixture.write_page("Many:Page " + std::to_string(i),
                           "====== Page " + std::to_string(i) + " ======\n[[Many:Page " + std::to_string(i + 1) +
                               "]] [[Home]] [[Missing]] @tag" + std::to_string(i % 3) + "\n|a|b|\n|1|2|\n");
    fixture.open();
    // Exports the notebook into a folder of its own and returns the files as a map from relative
    // path to bytes. Each call loads a separate Template, because a handler connected to a shared
    // one would also affect the other run.
    auto export_to = [&](const std::string& folder, bool one_by_one) {
        auto output = std::make_shared<LocalFolder>(fixture.dir.str() + "/" + folder);
        auto own = std::make_shared<Template>(std::make_shared<LocalFile>(fixture.dir.str() + "/templates/Test.html"));
        // A handler of the template's "process" runs where the template
        // runs: the pages are then rendered here, one by one.
        if (one_by_one) own->connect("process", [](Template::Output&, TemplateContextDict&) {});
        build_notebook_exporter(output, "html", own, Path("Index"))->export_pages(std::make_shared<AllPages>(notebook));
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(output->path()))
            if (entry.is_regular_file())
                files[std::filesystem::relative(entry.path(), output->path()).string()] =
                    LocalFile(entry.path().string()).read_binary();
        return files;
    };
    const auto threaded = export_to("threaded", false);
    const auto one_by_one = export_to("one-by-one", true);
    // Forty pages from the loop, four from the constructor and the index make 45. The count must
    // be higher still, since style.css and the two attachments go out as well. This also keeps the
    // comparison below from passing on two empty maps.
    EXPECT_GT(threaded.size(), 40u + 4 + 1);
    EXPECT_TRUE(threaded.contains("Many/Page_39.html"));
    EXPECT_EQ(threaded, one_by_one);
}

// A page's folder holds its sub-pages' files beside its attachments: every
// file that is no page file goes out with the page (text files that look
// like pages but are none included), and no page file does.
TEST_F(ExportersTest, PageFolderFilesGoOutAsAttachmentsUnlessTheyArePageFiles) {
    // When attachment is true the file must go out under its own name with its bytes unchanged;
    // when false, nothing may appear in the output under that name.
    struct Case {
        std::string name, data;
        bool attachment;
    };
    const std::string header(testing::WIKI_HEADER);
    const std::vector<Case> cases{
        {"Week_2.txt", header + "Week two\n", false},                  // a sub-page
        {"Notes.md", "# Notes\n", false},                               // a Markdown sub-page
        {"Week_1.md", "# Week one again\n", false},                     // the form of a page file, beside one
        {"todo.txt", "plain text\n", true},                              // no header
        {"Almost.txt", "Content-Type: text/x-quenzo-wikis\n\nx\n", true},  // nearly the header
        {"Empty.txt", "", true},                                         // no first line at all
        {"odd%41.txt", header + "no page name\n", true},                // a name no page has
        {"README", "read me\n", true},
        {"photo.jpg", "\xff\xd8\xff\xe0", true},
        {"binary.txt", "\xff\xfe\x01", true},
        {"copy.quenzo", "[Notebook]\n", false},
    };
    for (const Case& c : cases) fixture.write_attachment("Projects:Plan", c.name, c.data);
    fixture.write_page("Projects:Plan:Week 1:Day 1", "Day\n");  // a sub-page with a folder of its own
    // An empty folder that belongs to no page. It must neither turn up in the listings nor be
    // created in the output.
    std::filesystem::create_directories(fixture.notebook_dir->path() + "/Projects/Plan/scans");
    fixture.open();

    // Starts with the two visible attachments from the constructor. The sort is by byte value, so
    // "README" comes before "binary.txt", and the listings compared below have to come in that
    // same order.
    std::vector<std::string> expected{"data file.csv", "diagram.png"};
    for (const Case& c : cases)
        if (c.attachment) expected.push_back(c.name);
    std::sort(expected.begin(), expected.end());
    // What the listing used for export gives, and what the folder itself
    // lists when each file is looked at.
    const PagePtr plan = notebook->get_page(Path("Projects:Plan"));
    std::vector<std::string> listed, looked_at;
    for (const FilePtr& file : page_attachments(*plan, NotebookBounds(*notebook))) listed.push_back(file->basename());
    for (const FilePtr& file : plan->attachments_folder()->list_files()) looked_at.push_back(file->basename());
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(looked_at, expected);

    // Passing nullopt asks for an export without an index page.
    build_notebook_exporter(fixture.output_dir, "html", tmpl, std::nullopt)
        ->export_pages(std::make_shared<AllPages>(notebook));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(out("Projects/Plan/" + c.name)->exists(), c.attachment);
        // Contents are compared just for files that should be there; the others have no output
        // file to read.
        if (c.attachment) {
            EXPECT_EQ(out("Projects/Plan/" + c.name)->read_binary(), c.data);
        }
    }
    // The page files held back as attachments are exported as pages instead: Week_2.txt as
    // Week_2.html and Notes.md as Notes.html.
    for (const char* page : {"Projects/Plan/Week_2.html", "Projects/Plan/Notes.html", "Projects/Plan/Week_1/Day_1.html"})
        EXPECT_TRUE(out(page)->exists()) << page;
    EXPECT_FALSE(out("Projects/Plan/scans")->exists());
}

// A folder that is no link lies inside when its parent does; below a link
// that leads out, folders that are no links lie out too, whichever of the
// two is asked for first.
TEST_F(ExportersTest, BoundsFollowALinkAboveFoldersThatAreNoLinks) {
    namespace fs = std::filesystem;
    const fs::path top = fixture.notebook_dir->path();
    fs::create_directories(fixture.dir.path() / "outside/deep/deeper");
    fs::create_directories(top / "Projects/Plan/sub");
    // Shelf is a link whose target lies outside the notebook folder, so what is below it counts as
    // outside although its path starts with the notebook's. Alias is a link too, but its target is
    // inside, so Alias/sub counts as inside.
    fs::create_directory_symlink(fixture.dir.path() / "outside", top / "Projects/Shelf");
    fs::create_directory_symlink(top / "Projects/Plan", top / "Projects/Alias");
    struct Case {
        std::string folder;
        bool inside;
    };
    // The order is part of the test: going forward, the deepest folder below Shelf is asked about
    // before its parents; going backward, Shelf itself comes first.
    const std::vector<Case> cases{
        {"Projects", true},
        {"Projects/Plan/sub", true},
        {"Projects/Shelf/deep/deeper", false},
        {"Projects/Shelf/deep", false},
        {"Projects/Shelf", false},
        {"Projects/Alias/sub", true},
    };
    for (const bool reversed : {false, true}) {
        // A new object for each direction, so that nothing kept from the first round can answer
        // for the second.
        const NotebookBounds bounds(*notebook);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            // With six cases, the reversed round starts at index 5 (Alias/sub), then takes index 4
            // (Shelf) before the two folders below it.
            const Case& c = cases[reversed ? cases.size() - 1 - i : i];
            EXPECT_EQ(bounds.contains(LocalFolder((top / c.folder).string())), c.inside)
                << c.folder << (reversed ? ", reversed" : "");
        }
    }
}

// The two kinds of output are treated differently: the resources folder is replaced, so a leftover
// in it vanishes, while a leftover page file beside the exported ones stays where it is.
TEST_F(ExportersTest, ExportingAgainReplacesPagesAndTheResourcesFolderAsAWhole) {
    out("_resources/stale.css")->write("old");
    out("Stale.html")->write("old");
    out("Home.html")->write("old");
    build_notebook_exporter(fixture.output_dir, "html", tmpl)->export_pages(std::make_shared<AllPages>(notebook));
    EXPECT_FALSE(out("_resources/stale.css")->exists());
    EXPECT_TRUE(out("Stale.html")->exists());
    EXPECT_NE(out("Home.html")->read(), "old");
}

// The walk tells the workers which pages it found without folder; a page
// held meanwhile (open in a window) must not keep that for a later export.
TEST_F(ExportersTest, AHeldPageGoesOutWithTheAttachmentsItGainedSinceTheLastExport) {
    // Holding this pointer keeps the page object alive across both exports; the check near the end
    // confirms that the notebook still hands out the same object.
    const PagePtr held = notebook->get_page(Path("Home"));
    const auto export_all = [&] {
        build_notebook_exporter(fixture.output_dir, "html", tmpl)->export_pages(std::make_shared<AllPages>(notebook));
    };
    export_all();
    EXPECT_TRUE(out("Home.html")->exists());
    // Home has no attachments yet, so the first export must not create a folder for it.
    EXPECT_FALSE(fixture.output_dir->folder("Home")->exists());
    fixture.write_attachment("Home", "new notes.txt", "plain\n");
    export_all();
    EXPECT_EQ(out("Home/new notes.txt")->read(), "plain\n");
    EXPECT_EQ(held, notebook->get_page(Path("Home")));
    EXPECT_FALSE(held->folder_seen_missing());
}

TEST_F(ExportersTest, ExportStepsHoldNoIndexTransactionAndLeaveOneThatWasOpen) {
    // Between steps the main loop may run an index update: the export must
    // not hold the database then.
    sqlite::Database& db = notebook->index()->db();
    // An assertion that stops the test, since the checks inside the loop would say nothing about
    // the export if a transaction were open already.
    ASSERT_FALSE(db.in_transaction());
    long steps = 0;
    for (ExportItem& item : build_notebook_exporter(fixture.output_dir, "html", tmpl, Path("Index"))
                                ->export_iter(std::make_shared<AllPages>(notebook))) {
        EXPECT_FALSE(db.in_transaction()) << to_string(item);
        ++steps;
    }
    // Four pages, two attachments and the index page. The count also shows that the checks in the
    // loop really ran.
    EXPECT_EQ(steps, 7);
    EXPECT_FALSE(db.in_transaction());

    // A transaction of the index's own stays open through the export.
    db.begin();
    // Covers both kinds of exporter while the transaction is open: one that writes a file per page
    // and one that puts the pages in a single file.
    build_notebook_exporter(fixture.output_dir, "html", tmpl)
        ->export_pages(std::make_shared<SubPages>(notebook, Path("Projects")));
    build_single_file_exporter(out("all.html"), "html", tmpl)->export_pages(std::make_shared<AllPages>(notebook));
    EXPECT_TRUE(db.in_transaction());
    db.commit();
}

TEST_F(ExportersTest, IndexReplacingAPageIsAnnounced) {
    LogCapture capture;
    // The index is given the name of an existing page, so both map to Home.html. The index is what
    // remains in the file, and a warning tells the user that the page's own export was replaced.
    build_notebook_exporter(fixture.output_dir, "html", tmpl, Path("Home"))
        ->export_pages(std::make_shared<AllPages>(notebook));
    EXPECT_TRUE(capture.contains("The index page \"Home\" replaces the export of page \"Home\"", LogLevel::Warning));
    EXPECT_NE(out("Home.html")->read().find("Index of Notes"), std::string::npos);
}

TEST_F(ExportersTest, PageExportPutsSubPagesAndAttachmentsInTheFilesFolder) {
    FilePtr file = out("Plan.html");
    // The page named here goes to the given file; its sub-pages, attachments and resources go to a
    // folder named after that file, so Plan.html gets Plan_files.
    build_page_exporter(file, "html", tmpl, Path("Projects:Plan"))
        ->export_pages(std::make_shared<SubPages>(notebook, Path("Projects:Plan")));
    EXPECT_TRUE(file->exists());
    EXPECT_TRUE(out("Plan_files/Week_1.html")->exists());
    EXPECT_TRUE(out("Plan_files/diagram.png")->exists());
    EXPECT_TRUE(out("Plan_files/_resources/style.css")->exists());
    EXPECT_NE(file->read().find("src=\"./Plan_files/diagram.png\""), std::string::npos) << file->read();
    // A link to a page outside the export has nowhere to go.
    EXPECT_NE(out("Plan_files/Week_1.html")->read().find("<a title=\":Home\" class=\"page\">"), std::string::npos)
        << out("Plan_files/Week_1.html")->read();
}

TEST_F(ExportersTest, SingleFileExportHoldsEveryPageAndLinksByAnchor) {
    FilePtr file = out("all.html");
    std::vector<std::string> items;
    auto exporter = build_single_file_exporter(file, "html", tmpl);
    for (ExportItem& item : exporter->export_iter(std::make_shared<AllPages>(notebook))) {
        // Progress comes after the file is written.
        EXPECT_TRUE(file->exists());
        items.push_back(to_string(item));
    }
    // Four pages and two attachments; this kind of export has no index page to report.
    EXPECT_EQ(items.size(), 6u);
    std::string text = file->read();
    // With the whole notebook selected, the title is the notebook's name rather than that of a
    // page.
    EXPECT_NE(text.find("<title>Notes</title>"), std::string::npos);
    EXPECT_NE(text.find("href=\"#Projects:Plan\""), std::string::npos) << text;
    EXPECT_NE(text.find("<page name=\"Projects:Plan:Week 1\">"), std::string::npos);
    // Below all_files the attachments keep the notebook's folder structure, so files of the same
    // name on different pages do not collide.
    EXPECT_TRUE(out("all_files/Projects/Plan/diagram.png")->exists());
}

TEST_F(ExportersTest, SingleFileExportOfManyPagesIsNotRefusedButAHostileTemplateIs) {
    // The pages of a large notebook, with a budget per page shrunk so that
    // a hundred pages weigh what a hundred thousand would.
    for (int i = 0; i < 100; ++i) {
        std::string name = "Many:Page " + std::to_string(i);
        fixture.write_page(name, "====== Page " + std::to_string(i) + " ======\nSome text [[Home]]\n");
        fixture.write_attachment(name, "a.txt", "a");
    }
    notebook = fixture.open();
    // The limits count per page. The first template needs about two loop iterations for a page
    // with one attachment, far below 50, yet a hundred such pages together pass 50, so a limit
    // that ignored the number of pages would refuse it. The second needs 10000 iterations for a
    // single page.
    const TemplateBudget per_page{.loop_iterations = 50, .instructions = 500, .output_size = 128 << 10};
    // What the default template does per page: its text and a loop over
    // its attachments.
    auto like_default = Template::from_text(
        "[% FOR page IN pages %]<article id=\"[% html_encode(anchor(page)) %]\">[% page.content %]"
        "[% IF page.attachments %]<ul>[% FOR file IN page.attachments %]"
        "<li><a href=\"[% uri(file) %]\">[% html_encode(file.basename) %]</a> ([% file.size %])</li>"
        "[% END %]</ul>[% END %]</article>\n[% END %]");
    auto hostile = Template::from_text("[% FOR page IN pages %][% FOR i IN range(10000) %][% END %][% END %]");
    struct Case {
        std::string name;
        std::shared_ptr<Template> tmpl;
        // Text expected in the error message; empty means that the export must succeed.
        std::string error;
    };
    const std::vector<Case> cases{
        {"like_default", like_default, ""},
        {"hostile", hostile, "Too many loop iterations"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        FilePtr file = out(c.name + ".html");
        auto exporter = build_single_file_exporter(file, "html", c.tmpl);
        exporter->set_template_budget(per_page);
        // Both outcomes are checked against the case: finishing although an error was expected
        // fails at the first check, and throwing although none was expected fails in the handler.
        try {
            exporter->export_pages(std::make_shared<AllPages>(notebook));
            EXPECT_EQ(c.error, "");
            std::string text = file->read();
            // Looks for the last of the added pages and its attachment, to show that the output
            // runs through to the end of the loop.
            EXPECT_NE(text.find("id=\"Many:Page_99\""), std::string::npos) << text.substr(0, 500);
            EXPECT_NE(text.find("Page_99/a.txt\">a.txt</a>"), std::string::npos) << text.substr(0, 2000);
        } catch (const Error& e) {
            EXPECT_NE(c.error, "") << e.text();
            EXPECT_NE(e.msg().find(c.error), std::string::npos) << e.text();
        }
    }
}

TEST_F(ExportersTest, EmptySelectionsAndPagesWithoutFiles) {
    testing::ExportFixture empty;
    // A notebook without pages is a valid selection: the index page and the resources are still
    // written, and nothing else.
    auto nothing = std::make_shared<AllPages>(empty.open());
    build_notebook_exporter(empty.output_dir, "html", tmpl, Path("Index"))->export_pages(nothing);
    EXPECT_EQ(empty.output_dir->list_names(), (std::vector<std::string>{"Index.html", "_resources"}));

    FilePtr file = out("missing.html");
    std::vector<std::string> items;
    // Selecting a page that does not exist is no error either. It is reported and rendered like a
    // page without content, with its name as the title.
    auto missing = std::make_shared<SinglePage>(notebook, Path("No such page"));
    for (ExportItem& item : build_single_file_exporter(file, "html", tmpl)->export_iter(missing))
        items.push_back(to_string(item));
    EXPECT_EQ(items, (std::vector<std::string>{"No such page"}));  // no file, no attachments
    EXPECT_NE(file->read().find("<title>No such page</title>"), std::string::npos);
}

TEST_F(ExportersTest, FailuresEndTheExport) {
    LogCapture capture;
    // The template parses without complaint and fails only when it runs, so the error arises in
    // the middle of the export, at the first page.
    auto broken = Template::from_text("[% page.missing.field() %]");
    auto exporter = build_notebook_exporter(fixture.output_dir, "html", broken);
    EXPECT_ANY_THROW(exporter->export_pages(std::make_shared<AllPages>(notebook)));
    EXPECT_TRUE(capture.contains("Error while exporting: Home", LogLevel::Error));
    // Neither the page that failed nor the one after it leaves a file behind.
    EXPECT_FALSE(out("Home.html")->exists());
    EXPECT_FALSE(out("Projects.html")->exists());

    // An unknown format is refused while the exporter is being built, before there is anything to
    // export.
    EXPECT_THROW(build_notebook_exporter(fixture.output_dir, "nonsense", tmpl), FormatNotFoundError);
    // Text that yields no valid page name throws, whereas empty text is accepted and means that no
    // index page is wanted.
    EXPECT_THROW(index_page_from_text("::"), Error);
    EXPECT_EQ(index_page_from_text(""), std::nullopt);
}

TEST_F(ExportersTest, SelectionsAndTheirIndex) {
    // Takes the generator by value and runs it to its end, collecting names in the order they are
    // produced.
    auto names = [](Generator<Path> paths) {
        std::vector<std::string> out;
        for (Path& path : paths) out.push_back(path.name());
        return out;
    };
    AllPages all(notebook);
    EXPECT_EQ(names(all.index()), (std::vector<std::string>{"Home", "Projects", "Projects:Plan", "Projects:Plan:Week 1"}));
    // Given a namespace, AllPages lists what lies below it and leaves out the namespace page
    // itself.
    EXPECT_EQ(names(all.index(Path("Projects"))), (std::vector<std::string>{"Projects:Plan", "Projects:Plan:Week 1"}));
    EXPECT_EQ(all.name(), "Notes");

    SinglePage single(notebook, Path("Projects:Plan"));
    EXPECT_EQ(names(single.index()), (std::vector<std::string>{"Projects:Plan"}));
    // The root path works like no argument here, while a namespace that does not contain the page
    // gives an empty list.
    EXPECT_EQ(names(single.index(Path())), (std::vector<std::string>{"Projects:Plan"}));
    EXPECT_EQ(names(single.index(Path("Home"))), (std::vector<std::string>{}));

    SubPages sub(notebook, Path("Projects:Plan"));
    EXPECT_EQ(names(sub.index()), (std::vector<std::string>{"Projects:Plan", "Projects:Plan:Week 1"}));
    // Unlike AllPages, SubPages includes its own top page when asked for exactly that path. Asking
    // for the parent, Projects, gives nothing.
    EXPECT_EQ(names(sub.index(Path("Projects:Plan"))), names(sub.index()));
    EXPECT_EQ(names(sub.index(Path("Projects"))), (std::vector<std::string>{}));
    // pages() must deliver the same pages in the same order as index().
    std::vector<std::string> pages;
    for (PagePtr& page : sub.pages()) pages.push_back(page->name());
    EXPECT_EQ(pages, (std::vector<std::string>{"Projects:Plan", "Projects:Plan:Week 1"}));
}

}  // namespace
}  // namespace quenzo
