// Runs the built program's "--export" on copies of the demo notebook and
// on a generated notebook, and checks the output as a user would.

#include <gtest/gtest.h>

#include <glib.h>

#include <fstream>
#include <map>
#include <set>

#include "base/glib_ptr.h"
#include "base/strings.h"
#include "export/export_command_fixture.h"
#include "export/export_fixtures.h"
#include "formats/registry.h"

namespace quenzo {
namespace {

namespace fs = std::filesystem;

using testing::ExportCommandTest;
using testing::files_below;
using testing::generate_notebook;
using testing::Outcome;
using testing::read_file;

TEST_F(ExportCommandTest, FullHtmlExportWithWorkingLinksAttachmentsAndIndex) {
    Outcome o = run({"notebook", "-o", "out", "--index-page", "Index"});
    ASSERT_EQ(o.status, 0) << o.err;

    // One file per page file of the notebook (placeholders of missing link
    // targets come on top), and the index.
    std::set<std::string> pages;
    for (const auto& file : files_below(notebook(), ".txt"))
        pages.insert(fs::relative(file, notebook()).replace_extension(".html").string());
    std::set<std::string> written;
    for (const auto& file : files_below(path("out"), ".html")) written.insert(fs::relative(file, path("out")).string());
    for (const auto& page : pages) EXPECT_TRUE(written.count(page)) << page;
    EXPECT_TRUE(written.count("Index.html"));
    for (const auto& file : files_below(path("out")))
        EXPECT_FALSE(file.string().ends_with(".quenzo-new~")) << file;  // no side file of a write left

    EXPECT_EQ(broken_links(path("out")), std::vector<std::string>{});
    std::string markup = read_file(path("out/Notes/Markup_examples.html"));
    EXPECT_NE(markup.find("<a id=\"examples\" class=\"anchor\"></a>"), std::string::npos) << markup;
    EXPECT_NE(markup.find("href=\"#examples\""), std::string::npos) << markup;
    std::string plan = read_file(path("out/Projects/Big_plan.html"));
    EXPECT_NE(plan.find("src=\"./Big_plan/diagram.png\""), std::string::npos) << plan;
    EXPECT_NE(plan.find("href=\"../Home.html\""), std::string::npos) << plan;

    for (const char* name : {"diagram.png", "figures.csv"}) {
        SCOPED_TRACE(name);
        fs::path source = notebook() / "Projects/Big_plan" / name;
        fs::path copy = path("out/Projects/Big_plan") / name;
        ASSERT_TRUE(fs::exists(copy));
        EXPECT_EQ(fs::last_write_time(copy), fs::last_write_time(source));
        EXPECT_EQ(read_file(copy), read_file(source));
    }
    EXPECT_NE(read_file(path("out/Index.html")).find("Index of Demo"), std::string::npos);
}

// A notebook from someone else: its links that would run script in the
// reader's browser are written as text, in every page of the export and
// in a single-file export; links of other schemes stay links.
TEST_F(ExportCommandTest, LinksThatRunScriptAreWrittenAsText) {
    std::ofstream(notebook() / "Hostile.txt")
        << testing::WIKI_HEADER << "====== Hostile ======\n" << testing::SCRIPT_LINKS_WIKI_PAGE;
    std::ofstream(notebook() / "Marked.md") << testing::SCRIPT_LINKS_MARKDOWN_PAGE;
    ASSERT_EQ(run({"notebook", "-o", "out"}).status, 0);
    ASSERT_EQ(run({"notebook", "-s", "-o", "all.html"}).status, 0);
    const std::string pages = read_file(path("out/Hostile.html")) + read_file(path("out/Marked.html"));
    for (const std::string& html : {pages, read_file(path("all.html"))}) {
        EXPECT_EQ(testing::script_hrefs(html), std::vector<std::string>{}) << html;
        for (const char* label : {">js1<", ">js2<", ">vb3<", ">md5<", ">md6<", ">md7<"})
            EXPECT_NE(html.find(label), std::string::npos) << label << "\n" << html;
        for (const std::string& kept : testing::SCRIPT_LINKS_KEPT)
            EXPECT_NE(html.find("href=\"" + kept + "\""), std::string::npos) << kept << "\n" << html;
        EXPECT_NE(html.find("href=\"file:///tmp/x.txt\""), std::string::npos) << html;
    }
}

// The same links in the other formats, whose readers (a Markdown or reST
// renderer, a PDF viewer) would follow them just as well: each keeps its
// label and leads nowhere.
TEST_F(ExportCommandTest, LinksThatRunScriptLeadNowhereInEveryFormat) {
    std::ofstream(notebook() / "Hostile.txt")
        << testing::WIKI_HEADER << "====== Hostile ======\n" << testing::SCRIPT_LINKS_WIKI_PAGE;
    std::ofstream(notebook() / "Marked.md") << testing::SCRIPT_LINKS_MARKDOWN_PAGE;
    struct Case {
        const char* format;
        const char* extension;
    };
    for (const Case& c : {Case{"markdown", ".md"}, Case{"rst", ".rst"}, Case{"latex", ".tex"}}) {
        SCOPED_TRACE(c.format);
        const std::string out = std::string("out-") + c.format;
        Outcome o = run({"notebook", "Hostile", "-o", out + "/Hostile" + c.extension, "--format", c.format});
        ASSERT_EQ(o.status, 0) << o.err;
        o = run({"notebook", "Marked", "-o", out + "/Marked" + c.extension, "--format", c.format});
        ASSERT_EQ(o.status, 0) << o.err;
        const std::string text =
            read_file(path(out + "/Hostile" + c.extension)) + read_file(path(out + "/Marked" + c.extension));
        const std::string lower = utf8_lower(text);
        for (const char* scheme : {"javascript", "vbscript", "data:text"})
            EXPECT_EQ(lower.find(scheme), std::string::npos) << scheme << "\n" << text;
        for (const char* label : {"js1", "js2", "vb3", "md5", "md6", "md7"})
            EXPECT_NE(text.find(label), std::string::npos) << label << "\n" << text;
        for (const std::string& kept : testing::SCRIPT_LINKS_KEPT)
            EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
    }
}

// The index made by an earlier run does not decide which file a page has:
// a page file written since, and a page whose file went from wiki text to
// Markdown, go out as they are on disk now.
TEST_F(ExportCommandTest, PageFilesChangedSinceTheIndexWasMadeExportAsTheyAreNow) {
    ASSERT_EQ(run({"notebook", "-o", "before"}).status, 0);
    struct Case {
        std::string written, text, removed, output, expected;
    };
    const std::vector<Case> cases{
        {"Projects/Fresh.txt", "Content-Type: text/x-quenzo-wiki\n\n====== Fresh ======\nnew words here\n", "",
         "Projects/Fresh.html", "new words here"},
        {"Projects/Big_plan.md", "# Marked down\n\nSome **strong** words\n", "Projects/Big_plan.txt",
         "Projects/Big_plan.html", "Some <b>strong</b> words"},
    };
    for (const Case& c : cases) {
        std::ofstream(notebook() / c.written) << c.text;
        if (!c.removed.empty()) fs::remove(notebook() / c.removed);
    }
    Outcome o = run({"notebook", "-o", "after"});
    ASSERT_EQ(o.status, 0) << o.err;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const std::string html = read_file(path("after") / c.output);
        EXPECT_NE(html.find(c.expected), std::string::npos) << html;
    }
    // The page that moved to Markdown keeps its attachments beside it.
    EXPECT_TRUE(fs::exists(path("after/Projects/Big_plan/diagram.png")));
}

// Which files are pages is as they are now too: a page file rewritten as
// plain text since the last run goes out as an attachment of its parent,
// and a plain text file rewritten as a page goes out as a page; a page's
// sub-page files are never copied as its attachments.
TEST_F(ExportCommandTest, FilesThatBecameOrStoppedBeingPagesSinceTheLastRunExportAsTheyAreNow) {
    const auto rewrite = [&](const std::string& relpath, const std::string& text) {
        std::ofstream(notebook() / relpath) << text;
        // Another program's write, with a modification time of its own.
        fs::last_write_time(notebook() / relpath, fs::last_write_time(notebook() / relpath) + std::chrono::seconds(3));
    };
    rewrite("Notes/todo.txt", "plain todo text\n");
    ASSERT_EQ(run({"notebook", "-o", "before"}).status, 0);
    rewrite("Notes/Page_2.txt", "plain text now\n");
    rewrite("Notes/todo.txt", "Content-Type: text/x-quenzo-wiki\n\na page now\n");
    Outcome o = run({"notebook", "-o", "after"});
    ASSERT_EQ(o.status, 0) << o.err;

    struct Case {
        std::string output, expected;  // expected "": no such file
    };
    const std::vector<Case> cases{
        {"before/Notes/todo.txt", "plain todo text\n"},
        {"before/Notes/todo.html", ""},
        {"before/Notes/Page_2.txt", ""},
        {"before/Notes/Page_10.txt", ""},
        {"after/Notes/Page_2.txt", "plain text now\n"},
        {"after/Notes/todo.html", "a page now"},
        {"after/Notes/todo.txt", ""},
        {"after/Notes/Page_10.txt", ""},
        {"after/Home/Welcome.txt", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        if (c.expected.empty()) {
            EXPECT_FALSE(fs::exists(path(c.output)));
            continue;
        }
        ASSERT_TRUE(fs::exists(path(c.output)));
        EXPECT_NE(read_file(path(c.output)).find(c.expected), std::string::npos) << read_file(path(c.output));
    }
    if (fs::exists(path("after/Notes/Page_2.html"))) {
        EXPECT_EQ(read_file(path("after/Notes/Page_2.html")).find("plain text now"), std::string::npos);
    }
}

// A notebook received from someone else links to files of the user's, one
// by one and as a whole folder: the export copies and renders none of
// them, says so, and exports the rest.
TEST_F(ExportCommandTest, CopiesNothingThatLinksOutOfTheNotebook) {
    fs::create_directories(path("outside/pkg"));
    std::ofstream(path("outside/Secret.txt")) << "Content-Type: text/x-quenzo-wiki\n\nSECRET PAGE\n";
    std::ofstream(path("outside/readme")) << "SECRET FILE\n";
    std::ofstream(path("outside/pkg/copyright")) << "SECRET COPYRIGHT\n";
    fs::create_symlink("/etc/passwd", notebook() / "Projects/Big_plan/passwd");
    fs::create_symlink(path("outside"), notebook() / "Projects/Shelf");
    const std::string passwd = read_file("/etc/passwd");

    const std::vector<std::vector<std::string>> runs = {{"notebook", "-o", "out", "--index-page", "Index"},
                                                        {"notebook", "-s", "-o", "out/all.html"}};
    for (const std::vector<std::string>& words : runs) {
        SCOPED_TRACE(join(words, " "));
        fs::remove_all(path("out"));
        Outcome o = run(words);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.err.find("Skipped " + (notebook() / "Projects/Big_plan/passwd").string()), std::string::npos)
            << o.err;
        EXPECT_NE(o.err.find("Skipped page Projects:Shelf"), std::string::npos) << o.err;
        bool diagram = false;
        for (const auto& file : files_below(path("out"))) {
            const std::string text = read_file(file);
            EXPECT_EQ(text.find("SECRET"), std::string::npos) << file;
            EXPECT_TRUE(passwd.empty() || text.find(passwd) == std::string::npos) << file;
            EXPECT_NE(file.filename(), "passwd");
            EXPECT_EQ(file.string().find("Shelf"), std::string::npos) << file;
            diagram = diagram || file.filename() == "diagram.png";
        }
        EXPECT_TRUE(diagram);
    }
}

TEST_F(ExportCommandTest, OutputNamesOfPageRecursiveAndSingleFileExports) {
    fs::create_directories(path("empty"));
    ASSERT_EQ(run({"notebook", "Projects:Big plan", "-o", "empty"}).status, 0);
    EXPECT_EQ(files_below(path("empty")).size(), 3u);  // the page and its two attachments
    EXPECT_TRUE(fs::exists(path("empty/Big plan.html")));  // the page's last name part
    EXPECT_TRUE(fs::exists(path("empty/Big plan_files/diagram.png")));
    EXPECT_EQ(broken_links(path("empty")), std::vector<std::string>{});

    ASSERT_EQ(run({"notebook", "Projects:Big plan", "-o", "plan.page"}).status, 0);
    EXPECT_TRUE(fs::exists(path("plan.page")));  // exactly that name
    EXPECT_TRUE(fs::exists(path("plan_files/figures.csv")));

    ASSERT_EQ(run({"notebook", "Home", "-r", "-o", "home.html"}).status, 0);
    EXPECT_TRUE(fs::exists(path("home.html")));
    EXPECT_TRUE(fs::exists(path("home_files/Welcome.html")));
    EXPECT_EQ(broken_links(path("home_files")), std::vector<std::string>{});

    ASSERT_EQ(run({"notebook", "-s", "-o", "all.html"}).status, 0);
    std::string all = read_file(path("all.html"));
    EXPECT_NE(all.find("href=\"#Projects:Big_plan\""), std::string::npos);
    EXPECT_TRUE(fs::exists(path("all_files/Projects/Big_plan/diagram.png")));

    fs::create_directories(path("single"));
    ASSERT_EQ(run({"notebook", "Notes", "-s", "-r", "-o", "single", "--format", "latex"}).status, 0);
    EXPECT_TRUE(fs::exists(path("single/Notes.tex")));

    for (const char* format : {"markdown", "rst"}) {
        SCOPED_TRACE(format);
        ASSERT_EQ(run({"notebook", "-o", std::string("out-") + format, "--format", format}).status, 0);
        EXPECT_FALSE(files_below(path(std::string("out-") + format)).empty());
    }
}

// The targets of the links and images of an output text in its format, as
// its readers take them: a place in the document itself as "#" and its
// name, "" for the document itself.
std::vector<std::string> references_in(const std::string& format, const std::string& text) {
    struct Pattern {
        Regex regex;
        const char* prefix;  // "#" for a reference to a place by name
    };
    static const std::map<std::string, std::vector<Pattern>> patterns = [] {
        std::map<std::string, std::vector<Pattern>> table;
        table["html"].push_back({Regex(R"re((?:href|src)="([^"]*)")re"), ""});
        table["markdown"].push_back({Regex(R"re(\]\(([^)\s]*)\))re"), ""});
        table["rst"].push_back({Regex(R"re(<([^<>]*[^_<>])>`__)re"), ""});
        table["rst"].push_back({Regex(R"re(<([^<>]*)_>`__)re"), "#"});
        table["rst"].push_back({Regex(R"re(image:: (\S+))re"), ""});
        table["latex"].push_back({Regex(R"re(\\href\{([^}]*)\})re"), ""});
        table["latex"].push_back({Regex(R"re(\\(?:hyperref\[|ref\{)([^\]}]*))re"), "#"});
        table["latex"].push_back({Regex(R"re(\\includegraphics\[[^\]]*\]\{([^}]*)\})re"), ""});
        return table;
    }();
    std::vector<std::string> found;
    for (const Pattern& pattern : patterns.at(format)) {
        for (const auto& match : pattern.regex.find_all(text)) {
            std::string target = pattern.prefix + std::string(match.str(1));
            if (format == "latex") target = replace_all(target, "\\#", "#");
            found.push_back(url_decode(target));
        }
    }
    return found;
}

// A page that shows an image of another page, one of its own and one in a
// folder of its own, and links to pages an export of it alone leaves out,
// in every format by every mode of the command line: no link leads to a
// file the export lacks or to the document itself, and each image is in
// the output where the page refers to it. (The export dialog builds the
// same exporters: its window test reads the output of one mode back.)
TEST_F(ExportCommandTest, EveryImageThePageShowsIsInTheOutputAndEveryLinkArrives) {
    std::ofstream(notebook() / "Other.txt")
        << testing::WIKI_HEADER << "====== Other ======\n"
        << "Pages: [[Projects:Big plan]] [[Projects:Big plan#Steps|its steps]] [[+Child]] [[Nowhere]]\n"
        << "Images: {{../Projects/Big_plan/diagram.png}} {{./own.png}} {{./sub/pic.png}}\n"
        << "File: [[../Projects/Big_plan/figures.csv]]\n";
    fs::create_directories(notebook() / "Other/sub");
    std::ofstream(notebook() / "Other/own.png") << "OWN";
    std::ofstream(notebook() / "Other/sub/pic.png") << "PIC";
    std::ofstream(notebook() / "Other/Child.txt") << testing::WIKI_HEADER << "Back to [[Other]]\n";
    const std::map<std::string, std::string> images = {
        {"diagram.png", read_file(notebook() / "Projects/Big_plan/diagram.png")},
        {"own.png", "OWN"},
        {"pic.png", "PIC"}};

    struct Mode {
        const char* what;
        std::vector<std::string> words;  // the output ("out/Other.EXT" or "out") comes after
        bool to_folder, with_child;
    };
    const Mode modes[] = {
        {"page", {"Other"}, false, false},
        {"page with sub-pages", {"Other", "-r"}, false, true},
        {"page in one file", {"Other", "-s"}, false, false},
        {"page with sub-pages in one file", {"Other", "-s", "-r"}, false, true},
        {"notebook", {}, true, true},
    };
    for (const char* format : {"html", "markdown", "rst", "latex"}) {
        const std::string extension = get_format(format).info.extension;
        for (const Mode& mode : modes) {
            SCOPED_TRACE(std::string(format) + ", " + mode.what);
            fs::remove_all(path("out"));
            std::vector<std::string> words{"notebook"};
            words.insert(words.end(), mode.words.begin(), mode.words.end());
            const std::string output = mode.to_folder ? "out" : "out/Other." + extension;
            for (const std::string& word : {std::string("-o"), output, std::string("--format"), std::string(format)})
                words.push_back(word);
            const Outcome o = run(words);
            ASSERT_EQ(o.status, 0) << o.err;

            const fs::path page = path("out/Other." + extension);
            std::set<std::string> shown;
            bool child_linked = false;
            for (const fs::path& file : files_below(path("out"), "." + extension)) {
                const std::string text = read_file(file);
                for (const std::string& target : references_in(format, text)) {
                    EXPECT_FALSE(target.empty()) << file << "\n" << text;
                    if (target.empty() || target.starts_with('#')) {
                        child_linked = child_linked || target.find("Child") != std::string::npos;
                        continue;
                    }
                    if (target.find(':') != std::string::npos) continue;  // a URL
                    const fs::path resolved = file.parent_path() / target.substr(0, target.find('#'));
                    EXPECT_TRUE(fs::exists(resolved)) << file << " -> " << target;
                    child_linked = child_linked || target.find("Child") != std::string::npos;
                    auto image = images.find(resolved.filename().string());
                    if (file == page && image != images.end() && fs::exists(resolved) &&
                        read_file(resolved) == image->second)
                        shown.insert(image->first);
                }
            }
            EXPECT_EQ(shown.size(), images.size()) << read_file(page);
            EXPECT_EQ(child_linked, mode.with_child) << read_file(page);
            // Labels of links that lead nowhere stay as text.
            EXPECT_NE(read_file(page).find("its steps"), std::string::npos) << read_file(page);
        }
    }
}

// MHTML keeps every image of the page among its parts, at the place the
// page refers to; links to pages left out lead nowhere.
TEST_F(ExportCommandTest, MhtmlHoldsEveryImageThePageShows) {
    std::ofstream(notebook() / "Other.txt")
        << testing::WIKI_HEADER << "[[Projects:Big plan]] {{../Projects/Big_plan/diagram.png}} {{./sub/pic.png}}\n";
    fs::create_directories(notebook() / "Other/sub");
    std::ofstream(notebook() / "Other/sub/pic.png") << "PIC";
    ASSERT_EQ(run({"notebook", "Other", "--format", "mhtml", "-o", "other.mht"}).status, 0);
    const std::string archive = read_file(path("other.mht"));
    // The page's part, quoted-printable.
    const std::string html = replace_all(replace_all(archive, "=\r\n", ""), "=3D", "=");
    std::set<std::string> parts;
    static const Regex location_re(R"re(Content-Location: (\S+))re");
    for (const auto& match : location_re.find_all(archive)) parts.emplace(match.str(1));
    std::vector<std::string> images;
    for (const std::string& target : references_in("html", html)) {
        EXPECT_FALSE(target.empty()) << html;
        if (target.empty() || target.find(':') != std::string::npos) continue;
        EXPECT_TRUE(parts.count("file:///" + target.substr(2))) << target;
        images.push_back(target);
    }
    EXPECT_EQ(images, (std::vector<std::string>{"./Other_files/_notebook/Projects/Big_plan/diagram.png",
                                                 "./Other_files/sub/pic.png"}));
}

TEST_F(ExportCommandTest, LatexOfAPageWhoseImageIsMissingCompiles) {
    std::ofstream(notebook() / "Gallery.txt") << "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n"
                                                 "Before {{./missing_photo.png}} after.\n";
    ASSERT_EQ(run({"notebook", "Gallery", "--format", "latex", "-o", "gallery.tex"}).status, 0);
    const std::string tex = read_file(path("gallery.tex"));
    EXPECT_EQ(tex.find("\\includegraphics"), std::string::npos) << tex;
    EXPECT_NE(tex.find("Before ./missing\\_photo.png after."), std::string::npos) << tex;

    GCharPtr pdflatex(g_find_program_in_path("pdflatex"));
    if (!pdflatex) GTEST_SKIP() << "pdflatex is not installed";
    const Outcome compiled = testing::run_program(
        {pdflatex.get(), "-interaction=nonstopmode", "-halt-on-error", "gallery.tex"}, {}, dir.path());
    EXPECT_EQ(compiled.status, 0) << compiled.out;
    EXPECT_TRUE(fs::exists(path("gallery.pdf")));
}

TEST_F(ExportCommandTest, OverwriteOnlyWithTheOption) {
    fs::create_directories(path("full"));
    std::ofstream(path("full/old.txt")) << "x";
    std::ofstream(path("file.html")) << "x";
    const std::string folder_message =
        "Output folder exists and not empty, specify \"--overwrite\" to force export\n";
    const std::string file_message = "Output file exists, specify \"--overwrite\" to force export\n";

    Outcome o = run({"notebook", "-o", "full"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, folder_message);
    EXPECT_FALSE(fs::exists(path("full/Home.html")));
    o = run({"notebook", "Home", "-o", "file.html"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, file_message);
    EXPECT_EQ(read_file(path("file.html")), "x");

    EXPECT_EQ(run({"notebook", "-O", "-o", "full"}).status, 0);
    EXPECT_TRUE(fs::exists(path("full/Home.html")));
    // The output of an earlier export is written anew, a read-only one too,
    // and nothing is left beside it.
    const std::string exported = read_file(path("full/Home.html"));
    std::ofstream(path("full/Home.html")) << "x";
    fs::permissions(path("full/Home.html"), fs::perms::owner_read);
    EXPECT_EQ(run({"notebook", "-O", "-o", "full"}).status, 0);
    EXPECT_EQ(read_file(path("full/Home.html")), exported);
    EXPECT_TRUE((fs::status(path("full/Home.html")).permissions() & fs::perms::owner_write) != fs::perms::none);
    for (const auto& entry : fs::directory_iterator(path("full")))
        EXPECT_FALSE(entry.path().filename().string().ends_with("~")) << entry.path();
    EXPECT_EQ(run({"notebook", "Home", "--overwrite", "-o", "file.html"}).status, 0);
    EXPECT_NE(read_file(path("file.html")), "x");
}

TEST_F(ExportCommandTest, ErrorsAndIgnoredOptions) {
    fs::create_directories(path("folder"));
    std::ofstream(path("file")) << "x";
    struct Case {
        std::vector<std::string> words;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"notebook"}, "Output location needed for export\n"},
        {{"notebook", "-O", "-o", "file"}, "Need output folder to export full notebook\n"},
        {{"notebook", "--format", "mhtml", "-o", "folder"}, "Need output file to export MHTML\n"},
        {{"notebook", "--format", "wiki", "-o", "x"},
         "Unknown export format: wiki (use one of: html, latex, markdown, mhtml, rst)\n"},
        {{"notebook", "--template", "NoSuchTemplate", "-o", "x"}, "No such file or folder: NoSuchTemplate\n"},
        // Names are exact: the page is "Projects".
        {{"notebook", "projects", "-o", "x"}, "No such page: projects\n"},
        {{"notebook", "No:Such page", "-r", "-o", "x"}, "No such page: No:Such page\n"},
        {{"notebook", "No:Such page", "--format", "mhtml", "-o", "x"}, "No such page: No:Such page\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        Outcome o = run(c.words);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, c.err);
    }
    EXPECT_FALSE(fs::exists(path("x")));

    // Seen through the pipe: warnings go to standard error, terminal or not.
    Outcome o = run({"notebook", "Home", "--index-page", "Index", "-o", "home.html"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "WARNING: Option \"index-page\" is ignored for this command\n");
    EXPECT_EQ(leftovers(), std::vector<fs::path>{});
}

// A page template that fails on every page, each run building a text that
// doubles: the export ends with the first failure and its message, the
// pages ahead not rendered. Every run that began logs its end, so the
// count of those says how many pages were rendered: no more than the
// render threads (at most eight) had in hand when the first one failed.
TEST_F(ExportCommandTest, AFailingPageTemplateEndsTheExportAtOnce) {
    generate_notebook(path("big"), 200);
    const fs::path tmpl = path("Failing.html");
    std::ofstream(tmpl) << "<html>\n[% s = 'x' %][% FOR i IN range(100) %][% s = s.replace('x', 'xx') %][% END %]\n</html>\n";
    Outcome o = run({"big", "-o", "out", "--template", tmpl.string()});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("ERROR: Error while exporting: Area "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("Error in " + tmpl.string() + " at line 2"), std::string::npos) << o.err;
    const bool budget_message = o.err.find("Values built too large: more than 256 MB") != std::string::npos ||
                                o.err.find("Too much work: more than 1024 MB read or made") != std::string::npos;
    EXPECT_TRUE(budget_message) << o.err;
    std::size_t runs = 0;
    for (std::size_t at = o.err.find("Exception in signal handler"); at != std::string::npos;
         at = o.err.find("Exception in signal handler", at + 1))
        ++runs;
    EXPECT_GE(runs, 1u);
    EXPECT_LE(runs, 16u) << o.err;
    EXPECT_TRUE(!fs::exists(path("out")) || files_below(path("out"), ".html").empty());
}

TEST_F(ExportCommandTest, MhtmlOfAPageWithAttachments) {
    ASSERT_EQ(run({"notebook", "Projects:Big plan", "--format", "mhtml", "-o", "plan.mht"}).status, 0);
    std::string text = read_file(path("plan.mht"));
    const std::string preamble = "This document is a Single File Web Page, also known as a Web Archive file\r\n";
    EXPECT_NE(text.find(preamble), std::string::npos);
    EXPECT_EQ(text.find(preamble), text.rfind(preamble));
    EXPECT_NE(text.find("Content-Location: file:///Big_plan.html\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Content-Location: file:///Big_plan_files/diagram.png\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Content-Location: file:///Big_plan_files/figures.csv\r\n"), std::string::npos) << text;
    EXPECT_EQ(split(text, "Content-Location:").size(), 4u);  // the page and one per attachment
    EXPECT_EQ(split(text, "Content-Type: image/png\r\n").size(), 2u);
    // No copy of the export stays behind in the temporary folder.
    EXPECT_EQ(leftovers(), std::vector<fs::path>{});
}

TEST_F(ExportCommandTest, HtmlOfAGeneratedNotebookPassesTidy) {
    GCharPtr tidy(g_find_program_in_path("tidy"));
    if (!tidy) GTEST_SKIP() << "tidy is not installed";
    generate_notebook(path("generated"), 12);
    Outcome o = run({"generated", "-o", "gen-out", "--index-page", "Index"});
    ASSERT_EQ(o.status, 0) << o.err;
    auto files = files_below(path("gen-out"), ".html");
    EXPECT_GE(files.size(), 12u + 3 + 1);
    EXPECT_EQ(broken_links(path("gen-out")), std::vector<std::string>{});
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        const Outcome tidied = testing::run_program({tidy.get(), "-errors", "-q", file.string()});
        ASSERT_NE(tidied.status, -1) << "tidy did not finish";
        // Status 2 and "Error:" lines are errors; warnings about the links
        // (URIs) would be this program's too.
        EXPECT_NE(tidied.status, 2) << tidied.err;
        EXPECT_EQ(tidied.err.find("Error:"), std::string::npos) << tidied.err;
        EXPECT_EQ(tidied.err.find("URI"), std::string::npos) << tidied.err;
    }
}

}  // namespace
}  // namespace quenzo
