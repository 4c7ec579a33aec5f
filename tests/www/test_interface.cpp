// The web interface on a notebook with its index: routes, pages by name in
// any letter case, namespace indexes, files and resources, error answers,
// methods and Basic authentication.

#include <gtest/gtest.h>

#include <glib.h>
#include <poll.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <set>
#include <thread>

#include "base/glib_ptr.h"
#include "base/log.h"
#include "base/regex.h"
#include "config/basedirs.h"
#include "config/manager.h"
#include "export/bounds.h"
#include "export/export_fixtures.h"
#include "http_client.h"
#include "support/thread_probe.h"
#include "parse/encode.h"
#include "templates/lookup.h"
#include "templates/template.h"
#include "www/interface.h"

namespace quenzo {
namespace {

// Each printed link is followed by a space or a line end, so a test can look for "index=/ " and
// know that the address is "/" and not just something that begins with it. The links are printed
// even on pages that list nothing, which matters when a test searches for the absence of an
// address.
constexpr const char* TEMPLATE =
    "<title>[% title %]</title>\n"
    "[% FOR page IN pages %]<page>[% page.content %]</page>\n[% END %]"
    "up=[% uri(navigation.up) %] prev=[% uri(navigation.prev) %] next=[% uri(navigation.next) %] "
    "home=[% uri(navigation.home) %] index=[% uri(links.index) %] css=[% resource('style.css') %]\n";

constexpr const char* NOT_FOUND_DESCRIPTION = "\n\nYou tried to open a page that does not exist.\n";

// The user's own list of document roots outside their notebooks.
void allow_document_roots(const std::vector<std::string>& folders) {
    // One folder a line, and the list is replaced as a whole: an empty vector takes back what an
    // earlier call allowed. The cases of the document root test rely on that, since the fixture
    // has already allowed its own "docs" folder.
    std::string lines;
    for (const std::string& folder : folders) lines += folder + "\n";
    ConfigManager().get_config_file(ALLOWED_DOCUMENT_ROOTS_LIST)->write(lines);
}

// A request answered through the shipped "Default" template.
WWWResponse get_with_default_template(const NotebookPtr& notebook, const std::string& path);

// Builds one notebook under a temporary folder, with "docs", "templates" and "secret.txt" beside
// the notebook folder rather than in it. Tests call the interface directly through get(), or give
// `notebook` and `tmpl` to an interface or server of their own.
class InterfaceTest : public ::testing::Test {
protected:
    InterfaceTest() {
        // The document root is relative to the notebook folder, so "../docs" is the "docs" folder
        // next to "notebook" in the temporary folder.
        fixture.notebook_dir->file("notebook.quenzo")
            ->write("[Notebook]\nname=Notes\nhome=Home\nshared=True\ndocument_root=../docs\n");
        fixture.write_page("Home",
                           "====== Home ======\nWelcome. See www.example.org and [[www.example.org/a|the site]].\n");
        fixture.write_page("Projects", "Projects\n");
        // One link of each kind: an image and a file in the page's own attachment folder, a page
        // with an anchor, and a path from "/", which is looked up in the document root.
        // PageWithItsLinks checks the address made for each.
        fixture.write_page("Projects:Plan 2024",
                           "Plan {{./diagram.png}} [[./data file.csv]] [[Home#intro]] [[/guide.txt]]\n");
        // No page "Ns" is written, just its child: the namespace exists without a text of its own,
        // which PageWithoutTextGivesItsIndex needs.
        fixture.write_page("Ns:Child", "Child\n");
        fixture.write_attachment("Projects:Plan 2024", "diagram.png", "\x89PNG\r\n");
        fixture.write_attachment("Projects:Plan 2024", "data file.csv", "a,b\n");
        fixture.dir.write("docs/guide.txt", "the guide\n");
        // The document root lies outside the notebook: the user allowed it.
        allow_document_roots({fixture.dir.str() + "/docs"});
        fixture.dir.write("secret.txt", "SECRET CONTENT\n");
        // A link that sits inside the notebook but leads to a file outside it. Both the file route
        // and the attachment list are tested against it.
        std::filesystem::create_symlink(fixture.dir.path() / "secret.txt",
                                        fixture.dir.path() / "notebook/Projects/escape.txt");
        // Opened after the pages are written, so that the index knows them from the start. Pages
        // that a test writes later need another open() or check_and_update() before "/" lists
        // them.
        notebook = fixture.open();

        FolderPtr templates = std::make_shared<LocalFolder>(fixture.dir.str() + "/templates");
        FilePtr file = templates->file("Test.html");
        file->write(TEMPLATE);
        // The folder named like the template without its ending holds the template's resources:
        // this file is what "/+resources/style.css" answers with.
        templates->file("Test/style.css")->write("body {}\n");
        tmpl = std::make_shared<Template>(file);
        www = std::make_unique<WWWInterface>(notebook, tmpl);
    }

    // Goes straight to the handler, with no HTTP server in between to decode the path. A test that
    // follows an address from a rendered page therefore calls url_decode on it first.
    WWWResponse get(const std::string& path, const std::string& method = "GET") {
        WWWRequest request;
        request.method = method;
        request.path = path;
        return www->handle(request);
    }

    // Declared first and so destroyed last: the interface, the template and the notebook are
    // released while the fixture they were built from still exists.
    testing::ExportFixture fixture;
    NotebookPtr notebook;
    std::shared_ptr<Template> tmpl;
    std::unique_ptr<WWWInterface> www;
};

TEST_F(InterfaceTest, RootListsTheNotebook) {
    auto response = get("/");
    EXPECT_EQ(response.status, "200 OK");
    EXPECT_EQ(response.header("Content-Type"), "text/html; charset=\"utf-8\"");
    EXPECT_NE(response.text().find("<title>Index of Notes</title>"), std::string::npos) << response.text();
    EXPECT_NE(response.text().find("href=\"/Home.html\""), std::string::npos) << response.text();
    EXPECT_NE(response.text().find("href=\"/Projects/Plan_2024.html\""), std::string::npos) << response.text();
    EXPECT_NE(response.text().find("href=\"/Ns/Child.html\""), std::string::npos) << response.text();
    EXPECT_FALSE(response.file);
}

TEST_F(InterfaceTest, PageWithItsLinks) {
    auto response = get("/Projects/Plan_2024.html");
    ASSERT_EQ(response.status, "200 OK") << response.body;
    const std::string& body = response.body;
    EXPECT_NE(body.find("<title>Plan 2024</title>"), std::string::npos) << body;
    // The "+" that marks the server's own routes is written as "%2B" in addresses. A space becomes
    // "%20" in a file name but "_" in a page name, as "Plan_2024" and "data%20file.csv" show side
    // by side.
    EXPECT_NE(body.find("src=\"/%2Bfile/Projects/Plan_2024/diagram.png\""), std::string::npos) << body;
    EXPECT_NE(body.find("href=\"/%2Bfile/Projects/Plan_2024/data%20file.csv\""), std::string::npos) << body;
    EXPECT_NE(body.find("href=\"/Home.html#intro\""), std::string::npos) << body;
    EXPECT_NE(body.find("href=\"/%2Bdocs/guide.txt\""), std::string::npos) << body;
    EXPECT_NE(body.find("up=/Projects.html"), std::string::npos) << body;
    EXPECT_NE(body.find("home=/Home.html"), std::string::npos) << body;
    // The space belongs to the check: without it, any address beginning with "/" would match.
    EXPECT_NE(body.find("index=/ "), std::string::npos) << body;
    EXPECT_NE(body.find("css=/%2Bresources/style.css"), std::string::npos) << body;
}

// Every image a page shows is served from the notebook: another page's,
// and one in a folder of the page's own, as Insert > Image links them.
TEST_F(InterfaceTest, EveryImageThePageShowsIsServed) {
    // The page's own folder is "notebook/Ns/Child", so "../../" climbs to the notebook folder and
    // from there into another page's attachments, while "./sub" stays below the page.
    fixture.write_page("Ns:Child", "{{../../Projects/Plan_2024/diagram.png}} {{./sub/pic.png}}\n");
    fixture.dir.write("notebook/Ns/Child/sub/pic.png", "PIC");
    notebook->index()->check_and_update();
    const WWWResponse page = get("/Ns/Child.html");
    ASSERT_EQ(page.status, "200 OK") << page.body;
    static const Regex src_re(R"re(src="([^"]*)")re");
    std::vector<std::string> served;
    for (const auto& match : src_re.find_all(page.body)) {
        // The attribute holds an encoded address such as "/%2Bfile/..."; decoding it once gives
        // the handler what a browser's request would bring.
        const std::string src = url_decode(match.str(1));
        const WWWResponse image = get(src);
        ASSERT_EQ(image.status, "200 OK") << src;
        ASSERT_TRUE(image.file) << src;
        served.push_back(image.file->path());
    }
    // Comparing the whole list also catches an image that was left out of the page, which the loop
    // alone would pass over. The order is that of the images in the text.
    EXPECT_EQ(served, (std::vector<std::string>{fixture.dir.str() + "/notebook/Projects/Plan_2024/diagram.png",
                                                 fixture.dir.str() + "/notebook/Ns/Child/sub/pic.png"}));
}

// A served notebook from someone else runs no script in the visitor's
// browser: such links are served as text, others stay links.
TEST_F(InterfaceTest, LinksThatRunScriptAreServedAsText) {
    fixture.write_page("Hostile", std::string(testing::SCRIPT_LINKS_WIKI_PAGE));
    // Written as a file and not through write_page, so that the page is read as Markdown. Both
    // syntaxes go through the same checks below.
    fixture.notebook_dir->file("Marked.md")->write(std::string(testing::SCRIPT_LINKS_MARKDOWN_PAGE));
    notebook->index()->check_and_update();
    std::string html;
    for (const char* path : {"/Hostile.html", "/Marked.html"}) {
        auto response = get(path);
        ASSERT_EQ(response.status, "200 OK") << path << response.body;
        html += response.body;
    }
    EXPECT_EQ(testing::script_hrefs(html), std::vector<std::string>{}) << html;
    // Refusing the link must not lose its text: each label still stands between two tags. The
    // script check above would also pass on an empty page, so this shows that the links were
    // really rendered.
    for (const char* label : {">js1<", ">js2<", ">vb3<", ">md5<", ">md6<", ">md7<"})
        EXPECT_NE(html.find(label), std::string::npos) << label << "\n" << html;
    // The counterpart of the check for script: ordinary addresses on the same pages must keep
    // their href, or turning all links into text would satisfy the test.
    for (const std::string& kept : testing::SCRIPT_LINKS_KEPT)
        EXPECT_NE(html.find("href=\"" + kept + "\""), std::string::npos) << kept << "\n" << html;
}

// A bare web address leads to the web, not to a page of the server.
TEST_F(InterfaceTest, BareWebAddressesLeadToTheWeb) {
    auto response = get("/Home.html");
    ASSERT_EQ(response.status, "200 OK") << response.body;
    for (const char* link : {"href=\"http://www.example.org\" title=\"www.example.org\" class=\"http\">"
                             "www.example.org</a>",
                             "href=\"http://www.example.org/a\" title=\"the site\" class=\"http\">the site</a>"})
        EXPECT_NE(response.body.find(link), std::string::npos) << link << "\n" << response.body;
}

TEST_F(InterfaceTest, PagesFoundInAnyLetterCase) {
    auto exact = get("/Projects/Plan_2024.html");
    // Differing letter case, "%20" in place of "_", and a closing slash in place of ".html". Equal
    // bodies show that all three reach the same page, not merely some page that answers 200.
    for (const char* path : {"/projects/plan_2024.html", "/PROJECTS/Plan%202024.html", "/Projects/Plan_2024/"}) {
        auto response = get(path);
        EXPECT_EQ(response.status, "200 OK") << path;
        EXPECT_EQ(response.body, exact.body) << path;
    }
    // A closing slash asks for the namespace, but a page with text of its own wins over the index;
    // compare "Ns", which has no text and gives the index for both forms.
    EXPECT_EQ(get("/Projects/").body, get("/Projects.html").body);
}

TEST_F(InterfaceTest, PageWithoutTextGivesItsIndex) {
    for (const char* path : {"/Ns/", "/Ns.html"}) {
        auto response = get(path);
        ASSERT_EQ(response.status, "200 OK") << path;
        EXPECT_NE(response.body.find("<title>Index of Ns</title>"), std::string::npos) << response.body;
        EXPECT_NE(response.body.find("href=\"/Ns/Child.html\""), std::string::npos) << response.body;
        // The template prints the home address on every page, so searching for "/Home.html" alone
        // would find it. The longer text matches an entry of the list, and shows that the index is
        // limited to the namespace.
        EXPECT_EQ(response.body.find("/Home.html\">Home<"), std::string::npos) << response.body;
    }
}

TEST_F(InterfaceTest, NotFoundAnswers) {
    LogCapture capture;
    struct Case {
        const char* path;
        const char* name;
    };
    // The name in the message depends on the route. Page addresses are reported as page names,
    // "/Projects/Nothing/" as "Projects:Nothing", while file routes and unknown paths are reported
    // as asked. "/Projects" is unknown because it has neither ".html" nor a closing slash,
    // "/+file/Projects/" is a folder and gets no listing, and the favicon is reported as the
    // resource it stands for.
    const Case cases[] = {
        {"/Projects", "/Projects"},
        {"/Nothing.html", "Nothing"},
        {"/Projects/Nothing/", "Projects:Nothing"},
        {"/+file/Projects/missing.png", "/+file/Projects/missing.png"},
        {"/+file/Projects/", "/+file/Projects/"},
        {"/+docs/missing.txt", "/+docs/missing.txt"},
        {"/+resources/missing.png", "/+resources/missing.png"},
        {"/favicon.ico", "/+resources/favicon.ico"},
    };
    for (const auto& c : cases) {
        auto response = get(c.path);
        EXPECT_EQ(response.status, "404 Not Found") << c.path;
        EXPECT_EQ(response.header("Content-Type"), "text/plain; charset=\"utf-8\"") << c.path;
        EXPECT_EQ(response.body, std::string("404 Not Found - No such page: ") + c.name + NOT_FOUND_DESCRIPTION)
            << c.path;
        EXPECT_FALSE(response.file) << c.path;
    }
    // The refusal is logged as well as sent, at error level; MissingFaviconIsNoError covers the
    // one resource that is reported more quietly.
    EXPECT_TRUE(capture.contains("404 Not Found - No such page: /Projects", LogLevel::Error));
}

TEST_F(InterfaceTest, ServedPagesFollowChanges) {
    // Asked twice before anything changes, so that an answer kept from the first request would be
    // in place and a stale one would show up in the checks that follow.
    auto before = get("/Projects/Plan_2024.html");
    EXPECT_EQ(get("/Projects/Plan_2024.html").body, before.body);

    // The page file edited by another program, the index not told.
    fixture.write_page("Projects:Plan 2024", "A new plan\n");
    auto edited = get("/Projects/Plan_2024.html");
    EXPECT_NE(edited.body.find("A new plan"), std::string::npos) << edited.body;

    // A new page in the index.
    EXPECT_EQ(get("/").text().find("Later.html"), std::string::npos);
    fixture.write_page("Later", "later\n");
    // Opening the folder again brings the index up to date. The result is dropped: `notebook` and
    // the interface on it see the new page through the index they share with it.
    fixture.open();
    EXPECT_NE(get("/").text().find("href=\"/Later.html\""), std::string::npos);

    // The notebook renamed.
    notebook->properties().set("name", std::string("Renamed"));
    EXPECT_NE(get("/").text().find("<title>Index of Renamed</title>"), std::string::npos);
}

TEST_F(InterfaceTest, DocsWithoutDocumentRootIsNotFound) {
    LogCapture capture;
    fixture.notebook_dir->file("notebook.quenzo")->write("[Notebook]\nname=Notes\nhome=Home\n");
    // The notebook is already loaded, so the value is cleared in its configuration as well as in
    // the file.
    notebook->config().properties().set("document_root", std::string());
    auto response = get("/+docs/guide.txt");
    EXPECT_EQ(response.status, "404 Not Found");
    // Having no document root at all is an ordinary "not found". A root that is set but not
    // allowed gives 403 instead, as the document root test expects.
    EXPECT_EQ(response.body, std::string("404 Not Found - No such page: /+docs/guide.txt") + NOT_FOUND_DESCRIPTION);
}

TEST_F(InterfaceTest, HiddenAndOutsidePathsAreRefused) {
    LogCapture capture;
    // The ways out that are tried: the notebook's hidden folder by both routes, ".." written
    // plainly and as "%2e%2e", a symbolic link, and ".." joined with encoded backslashes.
    for (const char* path : {"/.quenzo/index.db", "/+file/.quenzo/index.db", "/+file/../secret.txt",
                             "/+file/%2e%2e/secret.txt", "/+file/Projects/escape.txt", "/a/..%5c..%5csecret.txt"}) {
        auto response = get(path);
        EXPECT_EQ(response.status, "403 Forbidden") << path;
        // The text is the same for every path, so the answer does not tell a hidden file from one
        // outside the notebook.
        EXPECT_EQ(response.body, "403 Forbidden - Invalid path\n\nThe requested path is not valid\n") << path;
        EXPECT_FALSE(response.file) << path;
    }
}

TEST_F(InterfaceTest, PageFileLinkedOutsideTheNotebookIsRefused) {
    // Like "/+file/": a page is served only when its file resolves inside
    // the notebook folder; a link to another page file inside still serves.
    fixture.dir.write("elsewhere/Leak.txt", std::string(testing::WIKI_HEADER) + "SECRET CONTENT\n");
    std::filesystem::create_symlink(fixture.dir.path() / "elsewhere/Leak.txt", fixture.dir.path() / "notebook/Leak.txt");
    // A linked folder, unlike the linked file above: "Away/Leak.txt" is itself a regular file, and
    // it is a folder on the way to it that leaves the notebook. Checking just the last part of the
    // path would miss this.
    std::filesystem::create_symlink(fixture.dir.path() / "elsewhere", fixture.dir.path() / "notebook/Away");
    std::filesystem::create_symlink(fixture.dir.path() / "notebook/Home.txt", fixture.dir.path() / "notebook/Alias.txt");
    LogCapture capture;
    for (const char* path : {"/Leak.html", "/Leak/", "/Away/Leak.html"}) {
        auto response = get(path);
        EXPECT_EQ(response.status, "403 Forbidden") << path;
        EXPECT_EQ(response.body.find("SECRET"), std::string::npos) << path;
    }
    auto response = get("/Alias.html");
    EXPECT_EQ(response.status, "200 OK");
    // The text comes from Home.txt, so the link was followed and not merely tolerated: what counts
    // is where a link ends, not that it is one.
    EXPECT_NE(response.body.find("Welcome."), std::string::npos);
}

// Pages and attachments that lead out of the notebook are refused (above):
// the index and the attachment lists do not name them either.
TEST_F(InterfaceTest, ListsOnlyWhatItServes) {
    const std::filesystem::path& dir = fixture.dir.path();
    fixture.dir.write("elsewhere/Leak.txt", std::string(testing::WIKI_HEADER) + "SECRET CONTENT\n");
    std::filesystem::create_symlink(dir / "elsewhere/Leak.txt", dir / "notebook/Leak.txt");
    std::filesystem::create_symlink(dir / "elsewhere", dir / "notebook/Away");
    std::filesystem::create_symlink(dir / "notebook/Home.txt", dir / "notebook/Alias.txt");
    // Indexed after the links are made: the update has had the chance to find them, and their
    // absence from the list is not owed to an index that never looked.
    notebook->index()->check_and_update();
    LogCapture capture;
    const std::string index = get("/").text();
    EXPECT_EQ(index.find("Leak"), std::string::npos) << index;
    EXPECT_EQ(index.find("Away"), std::string::npos) << index;
    EXPECT_NE(index.find("href=\"/Alias.html\""), std::string::npos) << index;
    // Projects/escape.txt links to a file beside the notebook.
    const std::string page = get_with_default_template(notebook, "/Projects.html").body;
    // Read through the default template because the fixture's own prints no attachment list, which
    // would make this check pass for nothing.
    EXPECT_EQ(page.find("escape.txt"), std::string::npos) << page;
    EXPECT_TRUE(capture.contains("Skipped " + fixture.dir.str() + "/notebook/Projects/escape.txt", LogLevel::Warning));
}

// A notebook may name any folder as its document root; one outside the
// notebook folder is served only when the user's own list names it.
TEST_F(InterfaceTest, DocumentRootOutsideTheNotebookOnlyWhenTheUserAllowsIt) {
    fixture.dir.write("notebook/inside/guide.txt", "inside guide\n");
    struct Case {
        std::string document_root;
        std::vector<std::string> allowed;
        std::string path;
        std::string status;
    };
    const std::string docs = fixture.dir.str() + "/docs";
    // With "/" as root, "/+docs/etc/passwd" would name /etc/passwd itself. Of the "../docs" rows,
    // one lists another folder and a comment line, which allow nothing, and one reaches "docs"
    // through ".." and a closing slash, so folders are compared by where they lead and not by
    // spelling. "./inside" needs no entry because it lies in the notebook.
    const std::vector<Case> cases = {
        {"/", {}, "/+docs/etc/passwd", "403 Forbidden"},
        {"/", {}, "/+docs" + fixture.dir.str() + "/secret.txt", "403 Forbidden"},
        {"../docs", {}, "/+docs/guide.txt", "403 Forbidden"},
        {"../docs", {fixture.dir.str() + "/other", "# a comment"}, "/+docs/guide.txt", "403 Forbidden"},
        {"../docs", {docs}, "/+docs/guide.txt", "200 OK"},
        {"../docs", {fixture.dir.str() + "/notebook/../docs/"}, "/+docs/guide.txt", "200 OK"},
        {"./inside", {}, "/+docs/guide.txt", "200 OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document_root + " " + join(c.allowed, ","));
        allow_document_roots(c.allowed);
        notebook->properties().set("document_root", c.document_root);
        LogCapture capture;
        // A new interface for each case, made after the list and the property are set, so that
        // nothing worked out for an earlier case can decide this one. It hides the fixture's own
        // `www`.
        WWWInterface www(notebook, tmpl);
        WWWRequest request;
        request.path = c.path;
        const WWWResponse response = www.handle(request);
        EXPECT_EQ(response.status, c.status) << response.body;
        // Entries of /etc/passwd for the superuser begin with "root:", so finding it would mean
        // that the file was served.
        EXPECT_EQ(response.body.find("root:"), std::string::npos);
        if (c.status != "200 OK") {
            EXPECT_FALSE(response.file);
            EXPECT_NE(response.body.find("Document root not allowed"), std::string::npos) << response.body;
            // Links below the refused root are not made into its URLs.
            request.path = "/Projects/Plan_2024.html";
            // The page links to "/guide.txt", which becomes "/%2Bdocs/guide.txt" while the root is
            // allowed. With the root refused, such an address would lead to nothing but a 403.
            EXPECT_EQ(www.handle(request).body.find("%2Bdocs"), std::string::npos);
        }
    }
}

TEST_F(InterfaceTest, FilesAndResources) {
    struct Case {
        const char* path;
        const char* type;
        std::string file;
    };
    // One row for each place files come from: attachments, the same through the encoded "+", the
    // document root and the template's resources. The type follows from the file's ending, not
    // from its content: "diagram.png" here holds no complete image.
    const Case cases[] = {
        {"/+file/Projects/Plan_2024/diagram.png", "image/png",
         fixture.dir.str() + "/notebook/Projects/Plan_2024/diagram.png"},
        // As the server hands the linker's URL over: decoded once.
        {"/%2Bfile/Projects/Plan_2024/data%20file.csv", "text/csv",
         fixture.dir.str() + "/notebook/Projects/Plan_2024/data file.csv"},
        {"/+docs/guide.txt", "text/plain", fixture.dir.str() + "/docs/guide.txt"},
        {"/+resources/style.css", "text/css", fixture.dir.str() + "/templates/Test/style.css"},
    };
    for (const auto& c : cases) {
        auto response = get(c.path);
        ASSERT_EQ(response.status, "200 OK") << c.path << "\n" << response.body;
        EXPECT_EQ(response.header("Content-Type"), c.type) << c.path;
        // For these routes the answer names the file and leaves the body empty. The handler has
        // not read the content into the response, so callers must look at `file` before they use
        // `body`.
        ASSERT_TRUE(response.file) << c.path;
        EXPECT_EQ(response.file->path(), c.file) << c.path;
        EXPECT_EQ(response.body, "") << c.path;
    }
}

TEST_F(InterfaceTest, FaviconFromResourcesElsePixmaps) {
    testing::TempDir data;
    data.write("quenzo/pixmaps/favicon.ico", "ICON");
    data.write("quenzo/pixmaps/quenzo.png", "PNG");
    const char* old_home = g_getenv("XDG_DATA_HOME");
    // Copied before the variable is changed, since the pointer from g_getenv may not outlive
    // g_setenv. An empty optional remembers that the variable was not set, which is restored by
    // unsetting it rather than by an empty value.
    std::optional<std::string> saved = old_home ? std::optional<std::string>(old_home) : std::nullopt;
    g_setenv("XDG_DATA_HOME", data.str().c_str(), TRUE);
    // The base directories are worked out again from the environment; changing the variable alone
    // would not reach them. The same call is needed after the variable is restored, or later tests
    // would look in this test's temporary folder.
    set_basedirs();

    auto from_pixmaps = get("/favicon.ico");
    EXPECT_EQ(from_pixmaps.status, "200 OK");
    ASSERT_TRUE(from_pixmaps.file);
    EXPECT_EQ(from_pixmaps.file->path(), data.str() + "/quenzo/pixmaps/favicon.ico");
    // The fallback holds for the resource route in general, not just for the favicon: the template
    // has no "quenzo.png", the data folder has.
    EXPECT_EQ(get("/+resources/quenzo.png").status, "200 OK");

    // Written while the interface is already in use: the template's own file takes precedence from
    // the next request on, so the earlier choice of the data folder was not kept.
    fixture.dir.write("templates/Test/favicon.ico", "OWN ICON");
    auto from_template = get("/favicon.ico");
    ASSERT_TRUE(from_template.file);
    EXPECT_EQ(from_template.file->path(), fixture.dir.str() + "/templates/Test/favicon.ico");

    if (saved) g_setenv("XDG_DATA_HOME", saved->c_str(), TRUE);
    else g_unsetenv("XDG_DATA_HOME");
    set_basedirs();
}

TEST_F(InterfaceTest, MissingFaviconIsNoError) {
    // Every browser visit asks for one; a missing one is said below errors,
    // while other missing resources stay errors.
    LogCapture capture;
    auto favicon = get("/favicon.ico");
    EXPECT_EQ(favicon.status, "404 Not Found");
    EXPECT_EQ(favicon.body, "404 Not Found - No such page: /+resources/favicon.ico" + std::string(NOT_FOUND_DESCRIPTION));
    // Nothing at warning level names the favicon, and the next check finds the message at info
    // level. Checking both keeps the test from passing when the message is not logged at all.
    EXPECT_FALSE(capture.contains("favicon", LogLevel::Warning));
    EXPECT_TRUE(capture.contains("404 Not Found - No such page: /+resources/favicon.ico", LogLevel::Info));
    EXPECT_EQ(get("/+resources/missing.css").status, "404 Not Found");
    EXPECT_TRUE(capture.contains("No such page: /+resources/missing.css", LogLevel::Error));
}

TEST_F(InterfaceTest, OnlyGetAndHead) {
    LogCapture capture;
    // The lower-case "get" is among the refused ones because HTTP methods are case-sensitive.
    for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "get"}) {
        auto response = get("/Home.html", method);
        EXPECT_EQ(response.status, "405 Method Not Allowed") << method;
        EXPECT_EQ(response.header("Allow"), "GET, HEAD") << method;
        EXPECT_EQ(response.header("Content-Type"), "text/plain; charset=\"utf-8\"");
        EXPECT_EQ(response.body, "405 Method Not Allowed") << method;
    }
    auto get_answer = get("/Home.html");
    auto head_answer = get("/Home.html", "HEAD");
    EXPECT_EQ(head_answer.status, get_answer.status);
    // HEAD has to answer with the headers that GET would send, its Content-Length included if
    // there is one, so the lists are compared as a whole.
    EXPECT_EQ(head_answer.headers, get_answer.headers);
}

TEST_F(InterfaceTest, BasicAuthentication) {
    WWWInterface guarded(notebook, tmpl, BasicCredentials{"anna", "pass:word"});
    LogCapture capture;
    // An empty optional stands for a request without the Authorization header, which differs from
    // a header with an empty value.
    auto request = [&](const std::string& method, std::optional<std::string> authorization) {
        WWWRequest r;
        r.method = method;
        r.path = "/Home.html";
        r.authorization = std::move(authorization);
        return guarded.handle(r);
    };
    auto base64 = [](const std::string& text) {
        return take_gchar(g_base64_encode(reinterpret_cast<const guchar*>(text.data()), text.size()));
    };
    // No header, a wrong password, another scheme, and text that is not base64. All four must give
    // the very same answer, so a client is not told which part was wrong.
    for (auto authorization : {std::optional<std::string>(), std::optional<std::string>("Basic " + base64("anna:x")),
                               std::optional<std::string>("Bearer abc"), std::optional<std::string>("Basic @@")}) {
        // POST without valid credentials gives 401, and with them 405 further down: authentication
        // is decided before the method. In the other order, a visitor without the password would
        // learn which methods the server takes.
        for (const char* method : {"GET", "POST"}) {
            auto response = request(method, authorization);
            EXPECT_EQ(response.status, "401 Unauthorized");
            // "Please authenticate" is 19 bytes long, which is the announced length; a changed
            // text needs a changed number here. Comparing the full list also shows that no other
            // header goes out with the refusal.
            HTTPHeaders expected{{"Content-Type", "text/plain"},
                                 {"Content-Length", "19"},
                                 {"WWW-Authenticate", "Basic realm=\"quenzoAuth\""}};
            EXPECT_EQ(response.headers, expected);
            EXPECT_EQ(response.body, "Please authenticate");
        }
    }
    EXPECT_TRUE(capture.contains("Requesting Basic HTTP-Authentication", LogLevel::Info));

    auto accepted = request("GET", "Basic " + base64("anna:pass:word"));
    EXPECT_EQ(accepted.status, "200 OK");
    EXPECT_EQ(accepted.remote_user, "anna");
    EXPECT_EQ(request("POST", "Basic " + base64("anna:pass:word")).status, "405 Method Not Allowed");
    // Goes through everything logged during the test, the accepted requests included. The capture
    // has to exist before the first request for this to mean anything.
    for (const auto& message : capture.messages())
        EXPECT_EQ(message.find("pass:word"), std::string::npos) << message;
}

// A page served with the shipped "Default" template.
WWWResponse get_with_default_template(const NotebookPtr& notebook, const std::string& path) {
    // Template lookup is led to the source tree's "data" folder, so the test uses the template of
    // this tree and not one installed on the machine.
    set_template_data_dirs([] {
        return TemplateDataDirs{std::make_shared<LocalFolder>((testing::source_dir() / "data").string())};
    });
    // A null template makes the interface look up the default one. That happens in the
    // constructor, so it must stand between the two calls that set and reset the data folders; the
    // request afterwards needs them no longer.
    WWWInterface with_default(notebook, std::shared_ptr<Template>());
    set_template_data_dirs({});
    WWWRequest request;
    request.path = path;
    return with_default.handle(request);
}

TEST_F(InterfaceTest, DefaultTemplateRendersPages) {
    auto response = get_with_default_template(notebook, "/Projects/Plan_2024.html");
    EXPECT_EQ(response.status, "200 OK");
    EXPECT_NE(response.body.find("<!DOCTYPE html>"), std::string::npos);
    // The fixture's template prints "up=" and no rel attribute, so this text shows that the
    // default template was really used.
    EXPECT_NE(response.body.find("href=\"/Projects.html\" rel=\"up\""), std::string::npos) << response.body;
}

// The attachment list of the shipped template goes through the template's
// uri function, not the writer: it must give the server's own URLs too.
TEST_F(InterfaceTest, AttachmentListLinksAnswerOnTheServer) {
    const std::string page = get_with_default_template(notebook, "/Projects/Plan_2024.html").body;
    auto section = page.find("class=\"attachments\"");
    ASSERT_NE(section, std::string::npos) << page;
    // Cut down to the attachment section, from its class attribute to the next closing tag, so
    // that the page's other links to the same files do not get into the list below.
    const std::string attachments = page.substr(section, page.find("</section>", section) - section);

    static const Regex href_re(R"re(href="([^"]*)")re");
    std::vector<std::string> links;
    for (const auto& match : href_re.find_all(attachments)) links.emplace_back(match.str(1));
    // The two files and nothing else, with "data file.csv" first although the page mentions
    // "diagram.png" first: the list goes by name and not by the text.
    EXPECT_EQ(links, (std::vector<std::string>{"/%2Bfile/Projects/Plan_2024/data%20file.csv",
                                               "/%2Bfile/Projects/Plan_2024/diagram.png"}));
    for (const std::string& link : links) {
        // The HTTP server decodes the path once before the handler sees it.
        auto response = get(url_decode(link));
        EXPECT_EQ(response.status, "200 OK") << link;
    }
}

TEST_F(InterfaceTest, MakeServerListensWhereAsked) {
    LogCapture capture;
    // Port 0 lets the system choose a free one, which port() then reports. The third argument asks
    // for listening on every interface; false keeps the server on loopback.
    auto local = make_server(notebook, 0, false, std::nullopt, tmpl);
    EXPECT_EQ(local->host_name(), "localhost");
    EXPECT_FALSE(capture.contains("without authentication"));
    auto reply = testing::http_get(local->port(), "/projects/plan_2024.html");
    EXPECT_EQ(reply.status, 200);
    EXPECT_NE(reply.body.find("<title>Plan 2024</title>"), std::string::npos);
    // `local` still holds its port, so the second server cannot bind it. The failure has to come
    // from make_server itself, not from a later request.
    EXPECT_THROW(make_server(notebook, local->port(), false, std::nullopt, tmpl), WWWServerError);

    // Listening on every interface is only tried here, no request goes
    // there.
    auto guarded = make_server(notebook, 0, true, BasicCredentials{"anna", "secret"}, tmpl);
    EXPECT_EQ(guarded->host_name(), g_get_host_name());
    EXPECT_FALSE(capture.contains("without authentication"));
    // Open to every interface and without credentials: the one combination of the three that must
    // warn. The two checks before it show that neither loopback alone nor a password alone brings
    // the warning, so they have to run before this server is made.
    auto open = make_server(notebook, 0, true, std::nullopt, tmpl);
    EXPECT_TRUE(capture.contains("without authentication", LogLevel::Warning));
}

// A web page whose own name was made to lead to this machine (DNS
// rebinding) must not read the notebook through the user's browser: a
// server on the loopback interface answers only for its own names.
TEST_F(InterfaceTest, LoopbackServerAnswersOnlyForItsOwnNames) {
    LogCapture capture;
    auto local = make_server(notebook, 0, false, std::nullopt, tmpl);
    auto open = make_server(notebook, 0, true, BasicCredentials{"anna", "secret"}, tmpl);
    const std::string port = std::to_string(local->port());
    struct Case {
        std::string host;
        int local_status;
    };
    const std::vector<Case> cases = {
        {"evil.example", 421},
        {"evil.example:" + port, 421},
        {"localhost.evil.example", 421},
        {"127.0.0.2", 421},
        {"localhost:" + port, 200},
        {"LocalHost.", 200},
        {"127.0.0.1:" + port, 200},
        {"[::1]:" + port, 200},
        {std::string(g_get_host_name()), 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        // Written by hand because request_text puts in "Host: localhost" itself, which is the very
        // header that varies here.
        const std::string request = "GET /Home.html HTTP/1.1\r\nHost: " + c.host + "\r\nConnection: close\r\n\r\n";
        auto reply = testing::http_exchange(local->port(), request);
        EXPECT_EQ(reply.status, c.local_status) << reply.body;
        if (c.local_status == 421) {
            EXPECT_EQ(reply.body.find("Welcome"), std::string::npos);
        }
        // On every interface, with its password: any name, as the user chose.
        const std::string with_password =
            "GET /Home.html HTTP/1.1\r\nHost: " + c.host + "\r\nAuthorization: Basic YW5uYTpzZWNyZXQ=\r\n" +
            "Connection: close\r\n\r\n";
        // The same names that the loopback server turns away with 421 pass here, so the name check
        // belongs to the loopback server and is not made for all.
        EXPECT_EQ(testing::http_exchange(open->port(), with_password).status, 200);
    }
}

TEST_F(InterfaceTest, PagesRenderedOnThreadsFollowChangesAndALargeOneHoldsUpNobody) {
    auto server = make_server(notebook, 0, false, std::nullopt, tmpl);
    const int port = server->port();
    ASSERT_NE(testing::http_get(port, "/Projects/Plan_2024.html").body.find("<title>Plan 2024</title>"),
              std::string::npos);
    // The page file edited by another program: the threads read it again.
    fixture.write_page("Projects:Plan 2024", "A new plan\n");
    EXPECT_NE(testing::http_get(port, "/Projects/Plan_2024.html").body.find("A new plan"), std::string::npos);
    // A new page in the index, and the notebook renamed.
    fixture.write_page("Later", "later\n");
    fixture.open();
    EXPECT_NE(testing::http_get(port, "/").body.find("href=\"/Later.html\""), std::string::npos);
    notebook->properties().set("name", std::string("Renamed"));
    EXPECT_NE(testing::http_get(port, "/").body.find("<title>Index of Renamed</title>"), std::string::npos);
    EXPECT_EQ(testing::http_get(port, "/Nothing.html").status, 404);

    // A page that takes long to render, and a small one asked once the
    // large one is being read: the small one is answered at once, not when
    // the large one is done. Told in processor time, which a busy machine
    // does not stretch: most of the work for the large page comes after
    // the small page's answer.
    std::string big;
    // The size is tested before each line is added, so the text passes two million bytes by less
    // than one line. Bold text and a link in every line give the renderer work beyond copying.
    for (int i = 0; big.size() < 2'000'000; ++i) big += "Line " + std::to_string(i) + " with **bold** and [[Home]]\n";
    const FilePtr big_file = fixture.write_page("Big", big);
    fixture.open();
    // The watch is set after fixture.open() has updated the index. Set earlier, it could report
    // the index's own reading of the file, and the small page would be asked before the server had
    // begun with the large one.
    const int opened = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(inotify_add_watch(opened, big_file->path().c_str(), IN_OPEN), 0);
    // This clock adds up the processor time of all threads of the process, client threads and
    // render threads alike. 2 s and 500000000 ns give 2500 ms.
    const auto processor_ms = [] {
        timespec used{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
        return used.tv_sec * 1000.0 + used.tv_nsec / 1e6;
    };
    double asked = 0, small_answered = 0, big_answered = 0;
    int big_status = 0, small_status = 0;
    // The waiting and asking below happen on a worker thread, while the test's own thread runs the
    // loop that both servers' answers depend on. Blocking calls such as poll and join would stop
    // the server if they were made out there.
    testing::run_beside_loop([&] {
        asked = processor_ms();
        // A failure on this thread (no answer in time) must reach the
        // test, not end the process.
        std::exception_ptr big_failure;
        std::thread big_client([&] {
            try {
                big_status = testing::get_beside_loop(port, "/Big.html").status;
            } catch (...) {
                big_failure = std::current_exception();
            }
            big_answered = processor_ms();
        });
        // Waits until somebody opens the big page's file, the sign that the server has begun to
        // read it. If that does not happen within a minute, the small page is not asked, its
        // status stays 0 and the check below fails.
        pollfd waiting{opened, POLLIN, 0};
        if (::poll(&waiting, 1, 60'000) == 1) {
            small_status = testing::get_beside_loop(port, "/Home.html").status;
            small_answered = processor_ms();
        }
        // Joined before the rethrow: destroying a thread that is still joinable ends the process.
        // The join also makes the values written by that thread readable here.
        big_client.join();
        if (big_failure) std::rethrow_exception(big_failure);
    });
    ::close(opened);
    EXPECT_EQ(small_status, 200);
    EXPECT_EQ(big_status, 200);
    // Holds when more than three quarters of the processor time since the first request was used
    // after the small answer. Asked at 100 ms, small answer at 150 and large one at 500: 350 * 4 =
    // 1400 is above 400 * 3 = 1200. Had the small page waited for the large one, the left side
    // would be about zero.
    EXPECT_GT((big_answered - small_answered) * 4, (big_answered - asked) * 3)
        << "processor time: " << small_answered - asked << " ms until the small page was answered, "
        << big_answered - asked << " ms until the large one was";
}

// The index of the whole notebook, large and slow to make in a big one, is
// made once for all who ask at once and kept until the index changes.
TEST_F(InterfaceTest, IndexIsMadeOnceForAllWhoAskUntilTheIndexChanges) {
    // Every making of a page with this template logs a warning of its own.
    FilePtr file = std::make_shared<LocalFile>(fixture.dir.str() + "/templates/Counted.html");
    file->write("[% counted %]<title>[% title %]</title>[% FOR page IN pages %][% page.content %][% END %]");
    LogCapture capture;
    auto server = make_server(notebook, 0, false, std::nullopt, std::make_shared<Template>(file));
    // Counts the renderings so far by the exact text of the warning for the unknown parameter, so
    // other warnings do not disturb the number. It is a running total: each check below states the
    // sum since the test began.
    auto makings = [&capture] {
        const auto messages = capture.messages(LogLevel::Warning);
        return std::count(messages.begin(), messages.end(), "No such parameter: counted");
    };
    std::vector<testing::HttpReply> replies(8);
    testing::run_beside_loop([&] {
        std::vector<std::thread> clients;
        // Each thread writes to its own element, and the vector keeps its size, so the references
        // stay valid. All are joined before the work returns, which is why the replies can be read
        // afterwards without a lock.
        for (auto& reply : replies) clients.emplace_back([&reply, &server] { reply = testing::get_beside_loop(server->port(), "/"); });
        for (auto& client : clients) client.join();
    });
    for (const auto& reply : replies) {
        EXPECT_EQ(reply.status, 200);
        EXPECT_NE(reply.body.find("href=\"/Projects/Plan_2024.html\""), std::string::npos) << reply.body;
    }
    EXPECT_EQ(makings(), 1);
    // A ninth request, after the eight are done: the unchanged count below shows that the index
    // was kept, and not just shared among those who asked together.
    EXPECT_EQ(testing::http_get(server->port(), "/").body, replies[0].body);
    EXPECT_EQ(makings(), 1);

    fixture.write_page("Later", "later\n");
    fixture.open();
    EXPECT_NE(testing::http_get(server->port(), "/").body.find("href=\"/Later.html\""), std::string::npos);
    EXPECT_EQ(makings(), 2);

    // Another program's index update: no counter of this process moves.
    fixture.write_page("Elsewhere", "elsewhere\n");
    // A second notebook object on the same folder takes the part of the other program: it updates
    // the index without going through `notebook`. The server has to notice this from the index
    // itself.
    Notebook::new_from_dir(*fixture.notebook_dir)->index()->check_and_update();
    EXPECT_NE(testing::http_get(server->port(), "/").body.find("href=\"/Elsewhere.html\""), std::string::npos);
    EXPECT_EQ(makings(), 3);
}

// An answer made on a worker comes back to the thread that serves its
// request, and what the function that takes it holds (in the server: the
// request and its message) is made, used and freed on that thread only:
// the threads that render a page or make the notebook's index are told
// only where to send the body, so none of them can free the last of it.
TEST_F(InterfaceTest, AnswersMadeOnWorkersHoldNothingOnTheWorkers) {
    // With the pool running, get() may return a response whose `deferred` is set, to be called
    // with the function that takes the finished answer. Without a pool, this test would have
    // nothing to observe.
    ASSERT_TRUE(www->start_render_pool(2));
    struct Case {
        const char* path;
        int askers;
    };
    const std::vector<Case> cases = {
        {"/", 1},  // the index, made on a thread of its own
        {"/", 4},  // told to all who ask while it is made
        {"/Projects/Plan_2024.html", 1},  // a page, on the render threads
        {"/Home.html", 3},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.path << " asked " << c.askers << " times");
        // The index changes: "/" is made anew.
        fixture.write_page("Round " + std::to_string(++round), "x\n");
        fixture.open();
        auto threads = std::make_shared<testing::ProbeThreads>();
        std::vector<int> statuses;
        // The requests are made one after another without running the loop in between, so the
        // later ones can meet an answer that is still being made.
        for (int i = 0; i < c.askers; ++i) {
            WWWResponse response = get(c.path);
            // A finished answer needs no callback. It is counted at once, so that the number of
            // statuses still reaches the number of askers.
            if (!response.deferred) {  // made already, or kept from the first
                statuses.push_back(response.status_code());
                continue;
            }
            const testing::ThreadProbe probe(threads);
            // The probe is captured by value, so it is copied and destroyed along with the
            // callback wherever that goes. `statuses` needs no lock because the callback is
            // expected on this thread, which the last check of the round confirms.
            response.deferred([probe, &statuses](WWWResponse done) { statuses.push_back(done.status_code()); });
        }
        // A limit for the loop below, which iterates without blocking so that the time is looked
        // at between iterations. A lost answer then fails the test with the counts printed and
        // does not hang it.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Both conditions are needed: an answer may have been delivered while a copy of the
        // callback is still held somewhere, and the thread that frees this last copy is what the
        // test is about.
        auto settled = [&] { return statuses.size() == static_cast<std::size_t>(c.askers) && threads->alive() == 0; };
        while (!settled() && std::chrono::steady_clock::now() < give_up) g_main_context_iteration(nullptr, FALSE);
        EXPECT_TRUE(settled()) << statuses.size() << " answered, " << threads->alive() << " copies held";
        EXPECT_EQ(statuses, std::vector<int>(c.askers, 200));
        // The set must hold this thread and no other. One copy made, called or destroyed on a
        // render thread or on the index's thread would add a second id.
        EXPECT_EQ(threads->threads(), std::set<std::thread::id>{std::this_thread::get_id()});
    }
}

TEST(InterfaceEmptyNotebook, IndexWithoutPages) {
    testing::ExportFixture fixture;
    auto notebook = fixture.open();
    auto tmpl = Template::from_text("<h1>[% title %]</h1>[% FOR page IN pages %][% page.content %][% END %]");
    WWWInterface www(notebook, tmpl);
    // A request left at its defaults asks for the index: the answer is the same kind of page that
    // "/" gives in the other tests.
    auto response = www.handle(WWWRequest{});
    EXPECT_EQ(response.status, "200 OK");
    EXPECT_NE(response.text().find("<h1>Index of Notes</h1>"), std::string::npos) << response.text();
    // With no pages there must be no list entry either, not even an empty one; the heading alone
    // shows that the template was still run.
    EXPECT_EQ(response.text().find("<li>"), std::string::npos) << response.text();
}

TEST(WWWLinkerTest, URLsMatchTheRoutes) {
    testing::ExportFixture fixture;
    // The configuration and the list of allowed roots are written before the notebook is opened
    // and the linker made. Without the entry in the list, the file under "docs" would not get a
    // "/%2Bdocs/" address.
    fixture.notebook_dir->file("notebook.quenzo")->write("[Notebook]\nname=Notes\ndocument_root=../docs\n");
    fixture.dir.write("docs/x/y.pdf", "pdf");
    allow_document_roots({fixture.dir.str() + "/docs"});
    fixture.write_page("Projects:Plan 2024", "x\n");
    auto notebook = fixture.open();
    WWWLinker linker(notebook, nullptr, Path("Projects:Plan 2024"));
    EXPECT_EQ(linker.page_object(Path("Projects:Plan 2024")), "/Projects/Plan_2024.html");
    // The ":" between page names becomes "/", other characters are encoded byte by byte: the two
    // bytes of the accented letter give "%C3%A9", and a "+" in a name gives "%2B". The page does
    // not have to exist for this.
    EXPECT_EQ(linker.page_object(Path("Caf\xc3\xa9:A+B")), "/Caf%C3%A9/A%2BB.html");
    EXPECT_EQ(linker.file_object(*fixture.notebook_dir->file("Projects/Plan_2024/a b.png")),
              "/%2Bfile/Projects/Plan_2024/a%20b.png");
    EXPECT_EQ(linker.file_object(LocalFile(fixture.dir.str() + "/docs/x/y.pdf")), "/%2Bdocs/x/y.pdf");
    // A file in neither the notebook nor the document root has no route on the server, so the
    // linker falls back to a plain file address.
    EXPECT_EQ(linker.file_object(LocalFile("/elsewhere/z.txt")), "file:///elsewhere/z.txt");
    EXPECT_EQ(linker.resource("css/style.css"), "/%2Bresources/css/style.css");
    EXPECT_EQ(linker.icon("checked-box"), "/%2Bresources/checked-box.png");
    // Links are resolved from the page given to the linker: "./pic.png" lies in that page's
    // attachment folder, and the bare name "Plan 2024" finds the page in "Projects" and not one at
    // the top. The linker makes the address although no such picture was written.
    EXPECT_EQ(linker.link("./pic.png"), "/%2Bfile/Projects/Plan_2024/pic.png");
    EXPECT_EQ(linker.link("Plan 2024"), "/Projects/Plan_2024.html");
    EXPECT_EQ(linker.resolve_source_file("./pic.png"), nullptr);
}

}  // namespace
}  // namespace quenzo
