// Clipboard and drag data: URI lists, own copies, pastes from other
// programs (put on the clipboard by the test itself), link trees and
// pasted images.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <filesystem>

#include "gui/clipboard.h"
#include "notebook/notebook_fixtures.h"

namespace quenzo::gui {
namespace {

using quenzo::testing::NotebookFixture;

// The fill value is RGBA, so 0xff0000ff is opaque red; the width of 4 is what a test reads back
// from the saved file.
Glib::RefPtr<Gdk::Pixbuf> red_square() {
    auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 4, 4);
    pixbuf->fill(0xff0000ff);
    return pixbuf;
}

TEST(UriList, PackAndUnpack) {
    // Each entry ends with CRLF, the last included. A file URI gets its space escaped as %20,
    // while interwiki links and plain paths keep theirs.
    EXPECT_EQ(pack_urilist({"file:///x/a b.png"}), "file:///x/a%20b.png\r\n");
    EXPECT_EQ(pack_urilist({"Notes?Foo Bar:Baz", "/x/a b"}), "Notes?Foo Bar:Baz\r\n/x/a b\r\n");
    // The length of 11 keeps the trailing NUL in the view. Empty and blank lines are dropped and
    // the NUL is stripped, which leaves "a" and "b".
    EXPECT_EQ(unpack_urilist(std::string_view("a\r\n\r\n  \r\nb\0", 11)), (std::vector<std::string>{"a", "b"}));
    // A leading NUL is stripped too, and a bare LF also ends a line. A line starting with "#" is
    // kept as an entry, and spaces around an entry stay.
    EXPECT_EQ(unpack_urilist(std::string_view("\0# c\n d \n", 9)), (std::vector<std::string>{"# c", " d "}));
}

TEST(Targets, AcceptOrder) {
    const auto& names = PARSETREE_ACCEPT_TARGET_NAMES();
    // Stops the test before the indexing below could run past a short list or "size() - 7" could
    // wrap around.
    ASSERT_GT(names.size(), 40u);
    EXPECT_EQ(names[0], PARSETREE_TARGET_NAME);
    EXPECT_EQ(names[1], PAGELIST_TARGET_NAME);
    EXPECT_EQ(names[2], "image/png");
    // Seventh from the end: URI lists rank behind images but ahead of the last six names.
    EXPECT_EQ(names[names.size() - 7], "text/uri-list");
    EXPECT_EQ(names.back(), "text/plain");
    // The pixbuf loaders add their format names.
    EXPECT_NE(std::find(names.begin(), names.end(), "PNG"), names.end());
}

// Gives each test a notebook with the pages Foo, Foo:Bar and Other, an empty clipboard and a fixed
// date. Most tests put data on the clipboard or build a SelectionContent by hand, then compare the
// XML of the tree that a paste into a given page yields.
class ClipboardTest : public NotebookFixture {
protected:
    void SetUp() override {
        NotebookFixture::SetUp();
        write_page("Foo", "foo\n");
        write_page("Foo:Bar", "bar\n");
        write_page("Other", "other\n");
        open();
        Clipboard().clear();
        // Pasted images take their names from this clock: 2024-01-31 becomes "240131" in the file
        // names expected below.
        set_paste_clock([] { return DateTime(Date(2024, 1, 31), 12, 0, 0); });
    }
    void TearDown() override {
        // The clock and the clipboard are shared by the whole process, so neither may carry over
        // into the next test.
        set_paste_clock({});
        Clipboard().clear();
    }

    // Offers the image and the text as another program would.
    void offer_image_and_text(const Glib::RefPtr<Gdk::Pixbuf>& image, const std::string& text) {
        // Text is listed first on purpose: an image that wins the paste then wins by the accept
        // order, not by its place in the offer.
        std::vector<Gtk::TargetEntry> targets{Gtk::TargetEntry("UTF8_STRING"), Gtk::TargetEntry("image/png")};
        // The data is produced only when a paste asks for it, so the callback holds its own copies
        // of the image reference and the text.
        Clipboard().clipboard()->set(
            targets,
            [image, text](Gtk::SelectionData& data, guint) {
                if (data.get_target() == "image/png")
                    data.set_pixbuf(image);
                else
                    data.set_text(text);
            },
            [] {});
    }

    std::string paste_xml(const Path& page, const std::string& format = "plain") {
        auto tree = Clipboard().get_parsetree(*notebook, page, format);
        // A paste that yields no tree shows up as "(none)" in the failed comparison instead of
        // dereferencing null.
        return tree ? tree->tostring() : "(none)";
    }
};

TEST_F(ClipboardTest, PastedImagesAreNumberedByDate) {
    Clipboard().clipboard()->set_image(red_square());
    EXPECT_EQ(paste_xml(Path("Foo")),
              "<?xml version='1.0' encoding='utf-8'?>\n<quenzo-tree><img src=\"./pasted_image_240131.png\" /></quenzo-tree>");
    // The first name is taken now, so the second paste must add "-001" and leave the first file in
    // place.
    Clipboard().clipboard()->set_image(red_square());
    EXPECT_NE(paste_xml(Path("Foo")).find("./pasted_image_240131-001.png"), std::string::npos);
    EXPECT_TRUE(exists("Foo/pasted_image_240131.png"));
    EXPECT_TRUE(exists("Foo/pasted_image_240131-001.png"));
    // Loading the file shows that a readable image was written, not just a file of that name.
    EXPECT_EQ(Gdk::Pixbuf::create_from_file(at("Foo/pasted_image_240131.png"))->get_width(), 4);
}

TEST_F(ClipboardTest, AnOfferedImageBeatsText) {
    offer_image_and_text(red_square(), "some text");
    EXPECT_NE(paste_xml(Path("Foo")).find("<img src=\"./pasted_image_240131.png\""), std::string::npos);
}

TEST_F(ClipboardTest, TemplateCannotLeaveTheAttachmentsFolder) {
    // Followed literally from the folder of Foo, this template would put the file in the
    // notebook's top folder, which the last check rules out.
    notebook->properties().set("paste_image_template", Value("../x"));
    auto file = save_pasted_image(red_square(), "image/png", *notebook, Path("Foo"));
    EXPECT_EQ(file->parent()->path(), at("Foo"));
    EXPECT_EQ(file->basename(), "x.png");
    EXPECT_FALSE(exists("x.png"));
}

TEST_F(ClipboardTest, ForeignTreeCopiesNoFiles) {
    // The file has to exist, or the check below would pass merely because there was nothing to
    // copy.
    dir.write("secret.txt", "secret");
    std::string uri = FilePath(at("secret.txt")).uri();
    SelectionContent content{PARSETREE_TARGET_NAME,
                             "<?xml version='1.0' encoding='utf-8'?>\n<quenzo-tree notebook=\"Other\" page=\"X\">"
                             "<img _src=\"" + uri + "\" src=\"./secret.txt\" /></quenzo-tree>",
                             std::nullopt,
                             {}};
    // The tree names another notebook, and its _src points at a real file. The returned tree is
    // ignored: only the absence of a copy in the folder of Foo matters.
    parsetree_from_selectiondata(content, *notebook, Path("Foo"));
    EXPECT_FALSE(exists("Foo/secret.txt"));
}

TEST_F(ClipboardTest, OwnPageLinkPastesAsRelativeLink) {
    Clipboard().set_pagelink(notebook, Path("Foo:Bar"), std::string("intro"));
    // As text the link keeps the full page name; pasted into Foo, the same link becomes "+Bar",
    // relative to that page, with its anchor kept.
    EXPECT_EQ(Clipboard().get_text(), "Foo:Bar#intro");
    std::string xml = paste_xml(Path("Foo"));
    EXPECT_NE(xml.find("<link href=\"+Bar#intro\">"), std::string::npos) << xml;

    // Another program replaced the text: that text is pasted.
    Clipboard().set_text("plain words");
    EXPECT_NE(paste_xml(Path("Foo")).find("plain words"), std::string::npos);
}

TEST_F(ClipboardTest, OwnContentKeepsStructure) {
    ParseTree tree;
    tree.fromstring("<?xml version='1.0' encoding='utf-8'?>\n<quenzo-tree><strong>bold</strong> "
                    "<link href=\"Other\">Other</link></quenzo-tree>");
    // The last argument picks the format of the text form, here wiki markup; the structured paste
    // below must still find the bold element.
    Clipboard().set_parsetree(notebook, Path("Foo:Bar"), tree, "wiki");
    EXPECT_EQ(Clipboard().get_text(), "**bold** [[Other]]");
    std::string xml = paste_xml(Path("Other"));
    EXPECT_NE(xml.find("<strong>bold</strong>"), std::string::npos) << xml;
    // The clipboard XML can carry a full page name in _href, as the page link data further down
    // does; a pasted tree must not keep it.
    EXPECT_EQ(xml.find("_href"), std::string::npos) << xml;
}

TEST_F(ClipboardTest, VerbatimTextFormats) {
    // Plain "verbatim" chooses by content: one line becomes <code>, text with a newline <pre>. The
    // "-pre" and "-code" forms force the element whatever the text.
    struct Case {
        std::string text, format, element;
    } cases[] = {{"one line", "verbatim", "<code>"},
                 {"two\nlines", "verbatim", "<pre>"},
                 {"one line", "verbatim-pre", "<pre>"},
                 {"two\nlines", "verbatim-code", "<code>"}};
    for (const auto& c : cases) {
        SelectionContent content{"UTF8_STRING", c.text, c.text, {}};
        auto tree = parsetree_from_selectiondata(content, *notebook, Path("Foo"), c.format);
        ASSERT_TRUE(tree);
        // Element and text are searched as one string, so the text must follow the opening tag
        // directly, with its newline unchanged.
        EXPECT_NE(tree->tostring().find(c.element + c.text), std::string::npos) << c.format;
    }
    // Empty text gives no tree at all, rather than an empty one.
    SelectionContent empty{"UTF8_STRING", "", std::string(), {}};
    EXPECT_FALSE(parsetree_from_selectiondata(empty, *notebook, Path("Foo")));
}

TEST_F(ClipboardTest, LinkTrees) {
    dir.write("Foo/a.png", "png");
    dir.write("Foo/b.pdf", "pdf");
    // One link of each kind, seen from Foo: the image file becomes an img, the other file a "./"
    // link, and a page of this notebook "+Bar". The link into another notebook stays whole, "@tag"
    // becomes a tag element, and %20 in the web address is decoded. Single spaces separate the
    // results.
    auto tree = link_tree({FilePath(at("Foo/a.png")).uri(), at("Foo/b.pdf"), notebook->interwiki() + "?Foo:Bar",
                           "Elsewhere?Page", "@tag", "http://x.org/a%20b"},
                          *notebook, Path("Foo"));
    EXPECT_EQ(tree.tostring(),
              "<?xml version='1.0' encoding='utf-8'?>\n<quenzo-tree><img src=\"./a.png\" /> "
              "<link href=\"./b.pdf\">./b.pdf</link> <link href=\"+Bar\">+Bar</link> "
              "<link href=\"Elsewhere?Page\">Elsewhere?Page</link> <tag name=\"tag\">@tag</tag> "
              "<link href=\"http://x.org/a b\">http://x.org/a b</link></quenzo-tree>");
}

TEST_F(ClipboardTest, UriDataShowsUserPaths) {
    Clipboard().set_uri({FilePath(at("Foo/a b.png")), std::string("http://x.org/")});
    auto data = Clipboard().data();
    // The URI form escapes the file name and ends each entry with CRLF; the text form below uses
    // the user's path and joins the entries with a space.
    EXPECT_EQ(data->get_data_as(URI_TARGET_ID), FilePath(at("Foo/a b.png")).uri() + "\r\nhttp://x.org/\r\n");
    EXPECT_EQ(Clipboard().get_text(), FilePath(at("Foo/a b.png")).userpath() + " http://x.org/");
}

TEST_F(ClipboardTest, PageListLines) {
    PageLinkData data(notebook, Path("Foo Bar:Baz"));
    EXPECT_EQ(data.get_data_as(PAGELIST_TARGET_ID), notebook->interwiki() + "?Foo Bar:Baz\r\n");
    // A page link has no image form, so asking for one throws instead of returning empty data.
    EXPECT_THROW(data.get_data_as(IMAGE_TARGET_ID), Error);
    std::string xml = data.get_data_as(PARSETREE_TARGET_ID);
    // The page attribute holds "-", not the linked page; that page's full name stands in _href, so
    // a paste can work out a relative link from it.
    EXPECT_NE(xml.find("page=\"-\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("_href=\"Foo Bar:Baz\""), std::string::npos) << xml;
}

}  // namespace
}  // namespace quenzo::gui
