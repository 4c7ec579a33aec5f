// Content moving between pages keeps its links and images working.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "base/strings.h"
#include "notebook/content_move.h"
#include "notebook_fixtures.h"

namespace quenzo {
namespace {

using testing::NotebookFixture;

class ContentMove : public NotebookFixture {
protected:
    static ParseTree wiki(const std::string& text) { return get_page_format("wiki")->parse(text); }
    static std::string text(const ParseTree& tree) { return join(get_page_format("wiki")->dump(tree, nullptr), ""); }

    // Content taken from `from` and put into `to` of the same notebook.
    std::string paste(const std::string& content, const std::string& from, const std::string& to) {
        // The first step notes on links and images what they resolve to from the source page; the
        // second reads these notes to write them anew for the destination.
        ParseTree marked = set_parsetree_attributes_to_resolve_links(wiki(content), *notebook, Path(from));
        // Through the clipboard's serialised form, as a paste would get it.
        ParseTree copied;
        copied.fromstring(marked.tostring());
        return text(replace_parsetree_links_and_copy_images(copied, *notebook, Path(to)));
    }

    // Searches the serialised XML, which finds a mark at whatever depth its element stands.
    // Content whose own text held one of these strings would count as marked too.
    static bool has_marks(const ParseTree& tree) {
        const std::string xml = tree.tostring();
        return xml.find("_href") != std::string::npos || xml.find("_src") != std::string::npos ||
               xml.find("_marked_by") != std::string::npos;
    }
};

TEST_F(ContentMove, PageLinksKeepTheirTargets) {
    write_page("A:P", "Source\n");
    write_page("A:Q", "Target\n");
    write_page("B", "Destination\n");
    // The page files are written first because open() brings the index up to date with what is in
    // the folder at that moment.
    open();
    // On A:P the text Q means the sibling page A:Q. B is no sibling of it, so the link needs the
    // longer name, while label and anchor pass through.
    EXPECT_EQ(paste("[[Q]] and [[Q|my label]] and [[Q#part]]\n", "A:P", "B"),
              "[[A:Q]] and [[A:Q|my label]] and [[A:Q#part]]\n");
    // A leading colon counts from the top of the notebook, so this text means the same on both
    // pages and stays as it is.
    EXPECT_EQ(paste("[[:A:Q]]\n", "A:P", "B"), "[[:A:Q]]\n");
}

TEST_F(ContentMove, ImagesOfTheSourcePageAreCopied) {
    write_page("A", "Source\n");
    write_page("B", "Destination\n");
    dir.write("A/pic.png", "picture bytes");
    dir.write("B/taken.png", "another picture");
    dir.write("A/taken.png", "picture with a taken name");
    open();
    // B already has a taken.png, so that copy gets the counter -001 and the link follows the new
    // name. The name pic.png is free and is kept.
    EXPECT_EQ(paste("{{./pic.png}} {{./taken.png}}\n", "A", "B"), "{{./pic.png}} {{./taken-001.png}}\n");
    EXPECT_EQ(read("B/pic.png"), "picture bytes");
    EXPECT_EQ(read("B/taken-001.png"), "picture with a taken name");
    EXPECT_EQ(read("B/taken.png"), "another picture");
}

TEST_F(ContentMove, ImagesFromElsewhereAreLinkedNotCopied) {
    write_page("A", "Source\n");
    write_page("B:C", "Destination\n");
    dir.write("shared/logo.png", "logo");
    open();
    // The image lies outside A's own folder, so it stays where it is and only the path is
    // recounted: one step up from folder A, two from folder B/C.
    EXPECT_EQ(paste("{{../shared/logo.png}}\n", "A", "B:C"), "{{../../shared/logo.png}}\n");
    EXPECT_FALSE(exists("B/C/logo.png"));
}

TEST_F(ContentMove, FileLinksFollowTheNewPage) {
    write_page("A", "Source\n");
    write_page("B:C", "Destination\n");
    dir.write("A/report.pdf", "pdf");
    open();
    // Unlike an image, a linked file stays behind even when it lies in the source page's own
    // folder. From B/C the way is two steps up and then into A.
    EXPECT_EQ(paste("[[./report.pdf]]\n", "A", "B:C"), "[[../../A/report.pdf]]\n");
}

TEST_F(ContentMove, SamePageKeepsEverythingAndDropsTheMarks) {
    write_page("A:P", "Source\n");
    write_page("A:Q", "Target\n");
    dir.write("A/P/pic.png", "picture");
    open();
    // The two steps are called one by one here, not through paste(), so that the marks can be
    // looked at in between.
    ParseTree marked = set_parsetree_attributes_to_resolve_links(wiki("[[Q]] {{./pic.png}}\n"), *notebook, Path("A:P"));
    // Without this check, finding no marks in the result would prove nothing.
    ASSERT_TRUE(has_marks(marked));
    ParseTree result = replace_parsetree_links_and_copy_images(marked, *notebook, Path("A:P"));
    EXPECT_FALSE(has_marks(result));
    EXPECT_EQ(text(result), "[[Q]] {{./pic.png}}\n");
}

TEST_F(ContentMove, MarksFromAnotherProgramAreNotHonoured) {
    write_page("B", "Destination\n");
    dir.write("secret.png", "not to be copied");
    open();
    ParseTree foreign = wiki("{{./x.png}}\n");
    // Sets by hand an _src that points to an existing file. The chain of front() calls reaches the
    // image only because it is the first thing in the text.
    foreign.root()->children.front().children.front().attrib.set("_src", Value(FilePath(at("secret.png")).uri()));
    // The root gets a page and a notebook but no _marked_by. The result must lose the _src and
    // keep the link text as written.
    foreign._set_root_attrib("page", Value("Elsewhere"));
    foreign._set_root_attrib("notebook", Value("other"));
    ParseTree result = replace_parsetree_links_and_copy_images(foreign, *notebook, Path("B"));
    EXPECT_FALSE(has_marks(result));
    EXPECT_EQ(text(result), "{{./x.png}}\n");
    EXPECT_FALSE(exists("B/secret.png"));
}

TEST_F(ContentMove, OnlyImagesAreCopied) {
    write_page("A", "Source\n");
    write_page("B", "Destination\n");
    dir.write("A/notes.txt", "text, not an image");
    open();
    // Image markup alone does not cause a copy: this file is text, so it stays in A and the path
    // is rewritten as seen from folder B.
    EXPECT_EQ(paste("{{./notes.txt}}\n", "A", "B"), "{{../A/notes.txt}}\n");
    EXPECT_FALSE(exists("B/notes.txt"));
}

TEST_F(ContentMove, ContentFromAnotherNotebook) {
    testing::TempDir work_dir;
    // The interwiki key set here is the prefix that the link to Plan gets below, as the receiving
    // notebook has no such page of its own.
    work_dir.write("notebook.quenzo", "[Notebook]\nshared=False\ninterwiki=work\n");
    work_dir.write("Projects/Plan.txt", testing::wiki_page("Plan\n"));
    work_dir.write("Projects/Other.txt", testing::wiki_page("Other\n"));
    work_dir.write("Projects/Other/pic.png", "picture");
    work_dir.write("Projects/Other/report.pdf", "pdf");
    auto work = Notebook::new_from_dir(FilePath(work_dir.str()));
    work->index()->check_and_update();
    write_page("B", "Destination\n");
    open();

    ParseTree marked = set_parsetree_attributes_to_resolve_links(
        wiki("[[Plan#goals]] [[./report.pdf]] {{./pic.png}}\n"), *work, Path("Projects:Other"));
    ParseTree result = replace_parsetree_links_and_copy_images(marked, *notebook, Path("B"));
    // Between notebooks the file link becomes an absolute URI, where within one notebook it was a
    // relative path. The image is still copied.
    const std::string uri = FilePath(work_dir.str()).get_childpath("Projects/Other/report.pdf").uri();
    // The wiki format writes a URL that shows itself without brackets.
    EXPECT_EQ(text(result), "[[work?Projects:Plan#goals]] " + uri + " {{./pic.png}}\n");
    EXPECT_EQ(read("B/pic.png"), "picture");
}

TEST_F(ContentMove, MovingWithinTheNotebookDoesBothSteps) {
    write_page("A:P", "Source\n");
    write_page("A:Q", "Target\n");
    write_page("B", "Destination\n");
    dir.write("A/P/pic.png", "picture");
    open();
    // One call must give what marking and replacing give in turn: the link gets its longer name
    // and the image its copy.
    ParseTree result = update_parsetree_and_copy_images(wiki("[[Q]] {{./pic.png}}\n"), *notebook, Path("A:P"), Path("B"));
    EXPECT_EQ(text(result), "[[A:Q]] {{./pic.png}}\n");
    EXPECT_EQ(read("B/pic.png"), "picture");
}

TEST_F(ContentMove, GeneratedImageGoesWithItsSources) {
    dir.write("src/eq.png", "image");
    dir.write("src/eq.tex", "tex");
    dir.write("src/eq.log", "log");
    dir.write("src/eq.tex.bak", "not a source");
    dir.write("src/equation.tex", "another stem");
    dir.write("dst/eq.log", "a log already there");
    // Only eq.log is taken in dst, yet the whole group moves on to the stem eq-001, so that image
    // and sources still share one stem.
    FilePtr copy = copy_imagegenerator_src_files(LocalFile(FilePath(at("src/eq.png"))), LocalFolder(FilePath(at("dst"))));
    EXPECT_EQ(copy->basename(), "eq-001.png");
    EXPECT_EQ(read("dst/eq-001.png"), "image");
    EXPECT_EQ(read("dst/eq-001.tex"), "tex");
    EXPECT_EQ(read("dst/eq-001.log"), "log");
    EXPECT_EQ(read("dst/eq.log"), "a log already there");
    // Files go along by their exact stem: eq.tex.bak has a second extension, and equation.tex
    // merely begins with the same letters.
    EXPECT_FALSE(exists("dst/eq-001.tex.bak"));
    EXPECT_FALSE(exists("dst/equation.tex"));
}

// The page names "eq.png" whose files are gone: a pasted object must not
// take that stem, nor one a plain image of the page names.
TEST_F(ContentMove, GeneratedImageTakesNoStemThePageNames) {
    write_page("B", "{{./eq.png?type=equation}} {{./eq-001.jpg}} {{../elsewhere/eq-002.png}}\n");
    dir.write("src/eq.png", "image");
    dir.write("src/eq.tex", "tex");
    open();
    // Folder B holds no files, so these stems can come only from the text of the page.
    const std::set<std::string> taken = file_stems_named_in_page(*notebook, *notebook->get_page(Path("B")));
    // The entries are full paths without the extension, and the "?type=equation" part is cut off
    // as well.
    EXPECT_TRUE(taken.contains(at("B/eq"))) << join(std::vector<std::string>(taken.begin(), taken.end()), ", ");
    FilePtr copy = copy_imagegenerator_src_files(LocalFile(FilePath(at("src/eq.png"))), LocalFolder(FilePath(at("B"))),
                                                 taken);
    // The object names eq, and the .jpg names eq-001, which blocks that stem for a .png too. The
    // eq-002 on the page lies in another folder, so it is free here.
    EXPECT_EQ(copy->basename(), "eq-002.png");
    EXPECT_EQ(read("B/eq-002.tex"), "tex");
}

}  // namespace
}  // namespace quenzo
