// The page view's commands and links on a real notebook page: inserting
// links, the insert actions of object types, following links by kind and
// the "activate-link" signal's order.

#include <gtest/gtest.h>
#include <gtkmm/main.h>
#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>

#include "buffer_setup.h"
#include "menu_labels.h"

#include "../dialog_driver.h"
#include "../xdg_fixture.h"
#include "gui/errordialog.h"
#include "gui/navigation.h"
#include "gui/pageview/insertedobjectui.h"
#include "gui/pageview/objectanchors.h"
#include "gui/pageview/pageview.h"
#include "gui/pageview/pageviewextension.h"
#include "notebook/index/index.h"
#include "notebook/notebook.h"

namespace quenzo::gui {
namespace {

using quenzo::testing::XdgFixture;
using testing::DialogDriver;
using testing::find_shown;
using Words = std::vector<std::string>;

// Notes the navigation asked of the window.
class RecordingWindow : public NavigationWindow {
public:
    // One string for each request: the kind, the target, then the anchor after "#" or the page
    // link after "?". A missing anchor or page link leaves nothing after its sign, so ":Home"
    // opened in a new window reads "window Home#".
    Words calls;
    // Borrowed from the fixture and null until SetUp has built the view. It cannot be set earlier,
    // because the view is built from the navigation model and that from this window.
    PageView* view = nullptr;
    PageView* open_page(const Path& path, const std::optional<std::string>& anchor, bool) override {
        calls.push_back("page " + path.name() + "#" + anchor.value_or(""));
        return view;
    }
    void open_new_window(const Path& path, const std::optional<std::string>& anchor, bool) override {
        calls.push_back("window " + path.name() + "#" + anchor.value_or(""));
    }
    PageView* pageview() override { return view; }
    void open_notebook(const std::string& location, const std::optional<std::string>& pagelink) override {
        calls.push_back("notebook " + location + "?" + pagelink.value_or(""));
    }
    void open_manual(const std::optional<std::string>&) override {}
};

// Carries no data: EquationType returns fixed data whatever model it is given, so an empty
// subclass is enough.
class NamedModel : public InsertedObjectModel {};

// An object type whose new objects need no dialog.
class EquationType : public InsertedObjectType {
public:
    // The tests rely on how this name is converted. "image+equation" becomes the action
    // "insert_image_equation", with the plus as an underscore, and shows up in the wiki text as
    // "type=equation", without the image part.
    EquationType() : InsertedObjectType({"image+equation", "Equation", "", false, {}}) {}
    std::shared_ptr<InsertedObjectWidget> create_widget(InsertedObjectModel&) override { return nullptr; }

protected:
    std::shared_ptr<InsertedObjectModel> do_model_from_data(Notebook*, Page*, ConfigDict&, std::string_view) override {
        return std::make_shared<NamedModel>();
    }
    ObjectData do_data_from_model(InsertedObjectModel&) const override {
        return {ValueMap{{"type", Value("image+equation")}}, "x^2"};
    }
};

class PageViewCommandsTest : public ::testing::Test {
protected:
    // Runs once, before the first SetUp, which already asks its notebook for an index.
    static void SetUpTestSuite() {
        init_buffer_tests();
        install_index_opener();
    }

    // The order matters: the files must exist before the notebook is opened and indexed, and the
    // window must know the view before a link is followed, since open_page returns that pointer.
    void SetUp() override {
        // Puts the header and the blank line that ends it before the body. Home's body is a lone
        // newline, which is why the texts expected below end in one.
        auto page_file = [](const std::string& body) {
            return "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n" + body;
        };
        xdg.write("nb/notebook.quenzo", "[Notebook]\nname=nb\nshared=False\n");
        xdg.write("nb/Home.txt", page_file("\n"));
        xdg.write("nb/Home/Child.txt", page_file("child\n"));
        notebook = Notebook::new_from_dir(FilePath(xdg.path("nb")));
        notebook->index()->check_and_update();
        view = std::make_unique<PageView>(*notebook, navigation);
        window.view = view.get();
        view->set_page(notebook->get_page(Path("Home")));
    }
    // The view goes first, while the notebook and navigation it was built from still exist.
    // Running the pending events afterwards keeps queued work of this test from reaching the next
    // one.
    void TearDown() override {
        view.reset();
        while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
    }

    // Covers the whole buffer, so comparisons also catch stray spaces and newlines around what was
    // inserted.
    std::string page_text() { return wiki_text(*view->textbuffer()->get_parsetree()); }

    XdgFixture xdg;
    std::shared_ptr<Notebook> notebook;
    RecordingWindow window;
    // Built from the window, so it must be declared after it. The view comes last because it uses
    // both the notebook and this model.
    NavigationModel navigation{window};
    std::unique_ptr<PageView> view;
};

// A single link goes into the running text with a space after it, while several links get a line
// each. The buffer is emptied in between, so that the second result does not contain the first
// link.
TEST_F(PageViewCommandsTest, InsertLinksOfOneOrSeveralPages) {
    view->insert_links({"Home:Child"});
    EXPECT_EQ(page_text(), "[[Home:Child]] \n");
    view->textbuffer()->set_text("");
    view->insert_links({"A", "B", "C"});
    EXPECT_EQ(page_text(), "[[A]]\n[[B]]\n[[C]]\n");
}

TEST_F(PageViewCommandsTest, ObjectTypeGetsItsInsertAction) {
    // A local object entered in a registry that outlives the test, so it has to be unregistered
    // before the function returns. Doing so must also take the action away again, which the last
    // check covers.
    EquationType type;
    inserted_object_types().register_object(type);
    auto group = view->get_action_group("pageview");
    EXPECT_TRUE(group->has_action("insert_image_equation"));
    Words names;
    // Collects the names in listing order, so that back() tells where the new action landed.
    // Finding "insert_line" as well shows that the view's own actions are still listed.
    for (const auto& [name, action] : list_pageview_actions(*view)) names.push_back(name);
    EXPECT_EQ(names.back(), "insert_image_equation") << "listed after the view's own";
    EXPECT_NE(std::find(names.begin(), names.end(), "insert_line"), names.end());
    group->activate_action("insert_image_equation");
    // Image types stand as images with their type.
    EXPECT_NE(page_text().find("type=equation"), std::string::npos) << page_text();
    inserted_object_types().unregister_object(type);
    EXPECT_FALSE(group->has_action("insert_image_equation"));
}

TEST_F(PageViewCommandsTest, InsertMenuItemsInsertIntoTheView) {
    auto uimanager = uimanager_with_insert_menu();
    // Built before the type is registered, so its action group has to follow later changes of the
    // registry and not just read it once. After unregistering, get_action gives an empty pointer.
    InsertedObjectUI ui(uimanager, *view);
    EquationType type;
    inserted_object_types().register_object(type);
    ui.actiongroup()->get_action("insert_image_equation")->activate();
    inserted_object_types().unregister_object(type);
    EXPECT_NE(page_text().find("type=equation"), std::string::npos) << page_text();
    EXPECT_FALSE(ui.actiongroup()->get_action("insert_image_equation"));
}

TEST_F(PageViewCommandsTest, EditObjectEditsTheImageAtOrBeforeTheCursor) {
    int edited = 0;
    // Stands in for the image dialog and counts the calls. It captures a local by reference and
    // the hooks are shared, so it is cleared again below.
    pageview_command_dialogs().edit_image = [&](PageView&) { ++edited; };
    // The image takes one character in the buffer: "a" is at offset 0, the space at 1, the image
    // at 2, and 3 is the position just after it. Two of the three calls therefore reach the hook.
    view->textbuffer()->set_parsetree(wiki("a {{./pic.png}} b\n"));
    view->edit_object(view->textbuffer()->get_iter_at_offset(2));  // on the image
    view->edit_object(view->textbuffer()->get_iter_at_offset(3));  // just after it
    view->edit_object(view->textbuffer()->get_iter_at_offset(0));  // plain text: nothing
    pageview_command_dialogs().edit_image = nullptr;
    EXPECT_EQ(edited, 2);
    // The last call was made at offset 0, where there is no image, and still moved the cursor
    // there.
    EXPECT_EQ(view->textbuffer()->get_insert_iter().get_offset(), 0) << "the position becomes the cursor";
}

TEST_F(PageViewCommandsTest, LinksOpenByKind) {
    // Must be in place before the mail link is followed. The call is read back as a list of
    // arguments, in which the address has gained its "mailto:" prefix.
    xdg.fake_program("xdg-email");
    // From page Home, "+Child" resolves to Home:Child and "#part" becomes the anchor. The leading
    // colon of ":Home" names a page from the top, and a notebook link is split at "?" into
    // location and page link.
    view->activate_link("+Child#part");
    view->activate_link(":Home", true);
    view->activate_link("quenzo+file:///x/other?Some:Page");
    EXPECT_EQ(window.calls, (Words{"page Home:Child#part", "window Home#", "notebook file:///x/other?Some:Page"}));
    view->activate_link("a@b.org");
    EXPECT_EQ(xdg.wait_for_calls("xdg-email"), (std::vector<Words>{{"mailto:a@b.org"}}));
}

TEST_F(PageViewCommandsTest, UnknownInterwikiShowsAnErrorAndEmitsNothing) {
    Words emitted;
    // Returning no value leaves the link to the default handling, so this handler only watches.
    view->connect("activate-link", [&](const std::string& link, const Attributes&) -> std::optional<bool> {
        emitted.push_back(link);
        return std::nullopt;
    });
    std::string shown;
    // The driver has to exist before activate_link, because the dialog is opened and answered
    // within that call. The text is copied out before the response closes the dialog.
    DialogDriver driver({[&] {
        auto* error = find_shown<ErrorDialog>();
        ASSERT_NE(error, nullptr);
        shown = error->property_text().get_value();
        error->response(Gtk::RESPONSE_CLOSE);
    }});
    view->activate_link("foo?Bar");
    EXPECT_EQ(shown, "No such wiki defined: foo");
    // The interwiki name is looked up before the signal is sent, so handlers do not see a link
    // that cannot be resolved.
    EXPECT_TRUE(emitted.empty());
}

TEST_F(PageViewCommandsTest, HandlersTakeLinksOverOrRunAfterTheDefault) {
    Words order;
    // Notes how many pages were opened by the time it runs. A count of 1 proves that the default
    // handler came first.
    view->connect_after("activate-link", [&](const std::string& link, const Attributes&) -> std::optional<bool> {
        order.push_back("after " + link + " (" + std::to_string(window.calls.size()) + " opened)");
        return std::nullopt;
    });
    view->activate_link("+Child");
    EXPECT_EQ(order, (Words{"after +Child (1 opened)"}));
    // Returning true ends the handling: neither the default nor the handler connected after it
    // runs. The window therefore still has one call, and no second "after" entry appears. The new
    // window request arrives in the hints.
    auto taker = view->connect("activate-link", [&](const std::string& link, const Attributes& hints)
                                                     -> std::optional<bool> {
        order.push_back("took " + link + (hints.find("new_window")->as_bool() ? " new" : ""));
        return true;
    });
    view->activate_link("+Child", true);
    EXPECT_EQ(order, (Words{"after +Child (1 opened)", "took +Child new"}));
    EXPECT_EQ(window.calls.size(), 1u);
}

TEST_F(PageViewCommandsTest, NewAttachmentMenuListsTheTemplatesFolder) {
    xdg.write("tpl/Meeting_Notes.txt", "agenda");
    // Kept so the setting can be put back. That happens before the first ASSERT, which could
    // otherwise leave the test with the changed folder still set.
    Value saved = view->preferences().get("file_templates_folder");
    view->preferences().set("file_templates_folder", Value(xdg.path("tpl")));
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    auto action = view->actiongroup()->get_action("insert_new_file_menu");
    Gtk::MenuItem item("New _Attachment", true);
    auto* submenu = Gtk::make_managed<Gtk::Menu>();
    submenu->append(*Gtk::make_managed<Gtk::MenuItem>("File _Templates..."));
    item.set_submenu(*submenu);
    // Set before the action is attached, so that the item keeps its own label instead of taking
    // over the action's.
    item.set_use_action_appearance(false);
    // Makes the item a proxy of the action, which is how activating the action can reach this
    // submenu and fill it.
    item.set_related_action(action);
    action->activate();
    G_GNUC_END_IGNORE_DEPRECATIONS
    view->preferences().set("file_templates_folder", saved);
    auto children = submenu->get_children();
    // One template entry, the separator and the item that was there before. The entry's label
    // comes from "Meeting_Notes.txt" without its extension and with the underscore as a space.
    ASSERT_EQ(children.size(), 3u);
    auto* entry = dynamic_cast<Gtk::MenuItem*>(children[0]);
    EXPECT_EQ(entry->get_label(), "Meeting Notes");
    // Accepts the proposed name unchanged, as a user would by just confirming the dialog.
    pageview_command_dialogs().new_file_name = [](PageView&, const std::string& proposed) {
        return std::optional<std::string>(proposed);
    };
    entry->activate();
    pageview_command_dialogs().new_file_name = nullptr;
    EXPECT_EQ(page_text(), "[[./Meeting_Notes.txt]] \n");
}

TEST_F(PageViewCommandsTest, NewAttachmentWithoutNameIsNotMade) {
    xdg.write("tpl/Report.txt", "template");
    pageview_command_dialogs().new_file_name = [](PageView&, const std::string& proposed) {
        EXPECT_EQ(proposed, "Report.txt");
        // An empty name counts as giving up: no link is inserted, so the page text at the end
        // holds only the link from the second call.
        return std::optional<std::string>("");
    };
    view->insert_new_file(FilePath(xdg.path("tpl/Report.txt")));
    pageview_command_dialogs().new_file_name = [](PageView&, const std::string&) {
        return std::optional<std::string>("Mine.txt");
    };
    view->insert_new_file(FilePath(xdg.path("tpl/Report.txt")));
    pageview_command_dialogs().new_file_name = nullptr;
    EXPECT_EQ(page_text(), "[[./Mine.txt]] \n");
    // The new file lands in the folder of page Home with the template's content, and the page
    // links to it relative to itself.
    EXPECT_EQ(xdg.read("nb/Home/Mine.txt"), "template");
}

}  // namespace
}  // namespace quenzo::gui
