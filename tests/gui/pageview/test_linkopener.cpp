// Following links by kind: pages through the window's navigation, mail and
// URLs through the desktop (fake programs here), unknown interwiki keys as
// an error.

#include <gtest/gtest.h>

// First: its helpers name quenzo::testing before gui::testing exists.
#include "buffer_setup.h"

#include "../dialog_driver.h"
#include "../xdg_fixture.h"
#include "gui/errordialog.h"
#include "gui/pageview/linkopener.h"
#include "newfs/errors.h"
#include "notebook/index/index.h"
#include "notebook/notebook.h"

namespace quenzo::gui {
namespace {

using quenzo::testing::XdgFixture;
using testing::DialogDriver;
using testing::find_shown;
using Words = std::vector<std::string>;

// A dialog step that notes the text of the error dialog shown and closes it.
std::function<void()> close_error_dialog(std::string& shown) {
    // Runs later, when the driver reaches this step, so the string passed in must outlive the
    // driver. If no dialog is up, the assertion leaves the lambda before the null pointer is used.
    return [&shown] {
        auto* error = find_shown<ErrorDialog>();
        ASSERT_NE(error, nullptr);
        // Read before the response, which ends the dialog.
        shown = error->property_text().get_value();
        error->response(Gtk::RESPONSE_CLOSE);
    };
}

// Gives open_link a context whose callbacks write down where navigation would have gone. A test
// that uses `context` has to call open_notebook() first, since the constructor leaves it unfilled.
class LinkOpenerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        init_buffer_tests();
        install_index_opener();
    }

    // A notebook with pages "Home" and "Home:Child", and an attachment.
    void open_notebook() {
        auto page = [](const std::string& body) {
            return "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n" + body;
        };
        xdg.write("nb/notebook.quenzo", "[Notebook]\nname=nb\nshared=False\n");
        xdg.write("nb/Home.txt", page("home\n"));
        xdg.write("nb/Home/Child.txt", page("== Part ==\n"));
        xdg.write("nb/Home/file.pdf", "%PDF-1.4\n");
        notebook = Notebook::new_from_dir(FilePath(xdg.path("nb")));
        // Comes after the files are written, so that this scan finds both pages.
        notebook->index()->check_and_update();
        // The context gets a bare pointer; the shared pointer in `notebook` is what keeps the
        // object alive.
        context.notebook = notebook.get();
        context.page = Path("Home");
        context.open_page = [this](const Path& path, const std::optional<std::string>& anchor, bool new_window) {
            // Written as name, "#", anchor and " new" for a new window: Home without an anchor in
            // a new window reads "Home# new".
            opened.push_back(path.name() + "#" + anchor.value_or("") + (new_window ? " new" : ""));
        };
        context.open_notebook = [this](const std::string& location, const std::optional<std::string>& pagelink) {
            opened.push_back(location + " at " + pagelink.value_or("-"));
        };
    }

    // Declared first and so destroyed last, after the notebook whose files lie in it.
    XdgFixture xdg;
    std::shared_ptr<Notebook> notebook;
    LinkContext context;
    std::vector<std::string> opened;
};

TEST_F(LinkOpenerTest, PagesAndNotebooksGoThroughNavigation) {
    open_notebook();
    // "+Child" is taken below the context's page, Home, and gives Home:Child; ":Home" on the next
    // line starts from the top of the notebook.
    open_link("+Child#part", false, context);
    open_link(":Home", true, context);
    // What follows the question mark becomes the page link; without one the callback gets nullopt,
    // noted as "-".
    open_link("quenzo+file:///x/nb?Some:Page", false, context);
    open_link("quenzo+file:///x/nb", false, context);
    EXPECT_EQ(opened, (Words{"Home:Child#part", "Home# new", "file:///x/nb at Some:Page", "file:///x/nb at -"}));
}

TEST_F(LinkOpenerTest, MailAndUrlsGoToTheDesktop) {
    open_notebook();
    xdg.fake_program("xdg-email");
    xdg.fake_program("xdg-open");
    // A bare address gets the "mailto:" prefix; the second link already has it and is passed on as
    // it is.
    open_link("a@b.org", false, context);
    EXPECT_EQ(xdg.wait_for_calls("xdg-email"), (std::vector<Words>{{"mailto:a@b.org"}}));
    open_link("mailto:c@d.org", false, context);
    // The calls add up over the test, so it waits for two and finds the first one again.
    EXPECT_EQ(xdg.wait_for_calls("xdg-email", 2), (std::vector<Words>{{"mailto:a@b.org"}, {"mailto:c@d.org"}}));
    EXPECT_TRUE(opened.empty());
}

TEST_F(LinkOpenerTest, FilesResolveAgainstThePage) {
    open_notebook();
    xdg.fake_program("xdg-open");
    open_link("./file.pdf", false, context);
    auto calls = xdg.wait_for_calls("xdg-open");
    ASSERT_EQ(calls.size(), 1u);
    // The relative path is resolved in Home's own folder and handed over as a file URI.
    EXPECT_EQ(calls[0], (Words{FilePath(xdg.path("nb/Home/file.pdf")).uri()}));
    EXPECT_THROW(open_link("./missing.pdf", false, context), FileNotFoundError);
}

TEST_F(LinkOpenerTest, UnknownInterwikiKeyShowsAnError) {
    std::string shown;
    // Set up before the call, since the dialog opens inside it and this step has to close it.
    DialogDriver driver({close_error_dialog(shown)});
    EXPECT_EQ(expand_link_for_activation("foo?Bar", nullptr), std::nullopt);
    EXPECT_EQ(shown, "No such wiki defined: foo");
    // Other links pass unchanged, without a dialog.
    EXPECT_EQ(expand_link_for_activation("http://x.org", nullptr), "http://x.org");
    EXPECT_EQ(expand_link_for_activation("Page:Sub", nullptr), "Page:Sub");
}

TEST_F(LinkOpenerTest, KnownInterwikiKeyExpands) {
    xdg.write("config/quenzo/urls.list", "wp https://en.wikipedia.org/wiki/\n");
    set_basedirs();
    // The part after the question mark is added to the end of the address listed for "wp".
    EXPECT_EQ(expand_link_for_activation("wp?Wiki", nullptr), "https://en.wikipedia.org/wiki/Wiki");
}

TEST_F(LinkOpenerTest, NavigateToAnchor) {
    auto buffer = load_wiki("intro\n== Some Heading ==\ntext {{id: here}} more\n");
    TextView view;
    view.set_buffer(buffer);
    EXPECT_TRUE(navigate_to_anchor(view, "here"));
    EXPECT_EQ(buffer->get_insert_iter().get_line(), 2);
    // "text " takes offsets 0 to 4 and the mark offset 5, so the cursor lands on 6.
    EXPECT_EQ(buffer->get_insert_iter().get_line_offset(), 6) << "past the anchor's own mark";
    // The heading is found by its text in lower case with a hyphen for the space; the true asks
    // for its line to be selected, newline included.
    EXPECT_TRUE(navigate_to_anchor(view, "some-heading", true));
    Gtk::TextBuffer::iterator start, end;
    ASSERT_TRUE(buffer->get_selection_bounds(start, end));
    EXPECT_EQ(buffer->get_text(start, end), "Some Heading\n");

    buffer->place_cursor(buffer->begin());
    // The last argument keeps the failure quiet. No driver is set up yet, so a dialog here would
    // have nothing to close it.
    EXPECT_FALSE(navigate_to_anchor(view, "nowhere", false, true));
    std::string shown;
    DialogDriver driver({close_error_dialog(shown)});
    EXPECT_FALSE(navigate_to_anchor(view, "nowhere"));
    EXPECT_EQ(shown, "Id \"nowhere\" not found on the current page");
    // Still at the start, where it was placed above: a failed search does not move the cursor.
    EXPECT_EQ(buffer->get_insert_iter().get_offset(), 0);
}

}  // namespace
}  // namespace quenzo::gui
