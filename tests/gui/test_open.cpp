// Opening files, folders and URLs, the "Open With" menu and the dialog that
// chooses default applications, against fixture XDG folders and fake
// programs that record their arguments.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <filesystem>

#include "config/manager.h"
#include "gui/applicationdialogs.h"
#include "gui/dialog_driver.h"
#include "gui/errordialog.h"
#include "gui/messagedialogs.h"
#include "gui/open.h"
#include "gui/xdg_fixture.h"
#include "notebook/main_loop.h"
#include "newfs/errors.h"

namespace quenzo::gui {
namespace {

using quenzo::testing::run_main_loop_until;
using quenzo::testing::XdgFixture;
using testing::DialogDriver;
using testing::find_shown;
using Words = std::vector<std::string>;

// Returns the text of a small desktop entry. The extra part is appended as it is, so each line in
// it needs its own line break at the end.
std::string desktop_file(const std::string& name, const std::string& exec, const std::string& more = "") {
    return "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + name + "\nExec=" + exec + "\n" + more;
}

// A fake program with a desktop entry "<program>.desktop" that is the
// default for the type.
void default_application(XdgFixture& xdg, const std::string& program, const std::string& exec,
                         const std::string& mimetype) {
    // The three parts belong together: the program itself, the entry that names it, and the line
    // in mimeapps.list that ties the entry to the type.
    xdg.fake_program(program);
    xdg.write("data/applications/" + program + ".desktop", desktop_file(program, exec));
    xdg.write("config/mimeapps.list", "[Default Applications]\n" + mimetype + "=" + program + ".desktop\n");
}

// Flattens a menu into words that can be compared at once, for example "---" for a separator and "
// (off)" after an item that cannot be chosen.
std::vector<std::string> labels(Gtk::Menu& menu) {
    std::vector<std::string> result;
    for (auto* child : menu.get_children()) {
        // A separator is itself a Gtk::MenuItem, so it has to be tested first; the other way round
        // it would be listed as an item with an empty label.
        if (dynamic_cast<Gtk::SeparatorMenuItem*>(child))
            result.push_back("---");
        else if (auto* item = dynamic_cast<Gtk::MenuItem*>(child))
            result.push_back(item->get_label() + (item->get_sensitive() ? "" : " (off)"));
    }
    return result;
}

TEST(OpenFile, FolderOpensAsItsPath) {
    XdgFixture xdg;
    xdg.fake_program("xdg-open");
    xdg.write("folder/x.txt", "x");
    open_file(nullptr, FilePath(xdg.path("folder")));
    // A folder is handed over as a plain path, where a file goes to the same opener as a URI. The
    // program runs on its own, so the test has to wait for its record of the call.
    EXPECT_EQ(xdg.wait_for_calls("xdg-open"), (std::vector<Words>{{xdg.path("folder")}}));
}

TEST(OpenFile, WithoutDefaultTheOpenerGetsTheUri) {
    XdgFixture xdg;
    xdg.fake_program("xdg-open");
    xdg.write("a b.pdf", "%PDF");
    FilePath pdf(xdg.path("a b.pdf"));
    open_file(nullptr, pdf);
    EXPECT_EQ(xdg.wait_for_calls("xdg-open"), (std::vector<Words>{{pdf.uri()}}));
    // Asking for a type by name means an application for that type. The general opener is no
    // substitute then, and the call throws.
    EXPECT_THROW(open_file(nullptr, pdf, "text/plain"), NoApplicationFoundError);
    EXPECT_THROW(open_file(nullptr, FilePath(xdg.path("missing.pdf"))), FileNotFoundError);
}

TEST(OpenFile, DefaultApplicationGetsTheFile) {
    XdgFixture xdg;
    // In a desktop entry %U stands for a list of URIs, so the one file arrives as a single URI
    // behind the fixed "--open" argument.
    default_application(xdg, "viewer", "viewer --open %U", "application/pdf");
    xdg.write("a.pdf", "%PDF");
    FilePath pdf(xdg.path("a.pdf"));
    open_file(nullptr, pdf);
    EXPECT_EQ(xdg.wait_for_calls("viewer"), (std::vector<Words>{{"--open", pdf.uri()}}));
}

TEST(OpenFile, FailedExitShowsAnErrorUnlessTheCallerWatches) {
    XdgFixture xdg;
    xdg.fake_program("xdg-open", 3);
    xdg.write("a.pdf", "%PDF");
    FilePath pdf(xdg.path("a.pdf"));

    // The -1 stands for "not ended yet"; an exit status is never negative here, so the wait below
    // stops at the first report.
    int status = -1;
    open_file(nullptr, pdf, std::nullopt, [&](int s) { status = s; });
    // The end of the program is reported through the main loop, so the loop has to run for the
    // callback to be called.
    EXPECT_TRUE(run_main_loop_until([&] { return status >= 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(status, 3);

    // The error dialog comes when the program has ended.
    std::string shown;
    // open_file returns while the program is still running, so this step waits until an error
    // dialog is shown instead of expecting one right away.
    DialogDriver driver({testing::when_shown<ErrorDialog>([&](ErrorDialog& error) {
        shown = error.property_text().get_value();
        error.response(Gtk::RESPONSE_CLOSE);
    })});
    // Without a callback nobody else would learn of the failed exit, so this time the error dialog
    // has to appear.
    open_file(nullptr, pdf);
    EXPECT_TRUE(run_main_loop_until([&] { return driver.done(); }, std::chrono::seconds(10)));
    EXPECT_EQ(shown, "Could not open: " + pdf.path());
}

TEST(OpenUrl, BySchemeAndFallbacks) {
    XdgFixture xdg;
    default_application(xdg, "browser", "browser %u", "x-scheme-handler/http");
    xdg.fake_program("xdg-email");
    open_url(nullptr, "www.x.org");
    EXPECT_EQ(xdg.wait_for_calls("browser"), (std::vector<Words>{{"http://www.x.org"}}));
    open_url(nullptr, "mailto:a@b.org");
    EXPECT_EQ(xdg.wait_for_calls("xdg-email"), (std::vector<Words>{{"mailto:a@b.org"}}));
    // Caught by hand because the message is checked too. ADD_FAILURE covers the case where nothing
    // is thrown, which would otherwise pass unnoticed.
    try {
        open_url(nullptr, "word");
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Not an URL: word");
    }
}

TEST(OpenFolderPromptCreate, AsksWhenThePreferenceIsOff) {
    XdgFixture xdg;
    xdg.fake_program("xdg-open");
    // Held for the whole test: the manager keeps a dictionary only while
    // someone uses it.
    auto preferences = ConfigManager().preferences();
    auto& section = (*preferences)["Application"];
    // The default is true, so the question below can only come from the value set to false
    // afterwards.
    section.setdefault(ALWAYS_CREATE_MISSING_DIRS, true);
    section.set(ALWAYS_CREATE_MISSING_DIRS, false);
    FilePath folder(xdg.path("new/sub"));
    {
        // The driver lives in a block of its own, so each prompt is answered by its own driver:
        // first No, then Yes.
        DialogDriver driver({[] { find_shown<QuestionDialog>()->answer_no(); }});
        open_folder_prompt_create(nullptr, folder);
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path()));
    {
        DialogDriver driver({[] {
            auto* question = find_shown<QuestionDialog>();
            EXPECT_EQ(question->question(), "Create folder?");
            question->answer_yes();
        }});
        open_folder_prompt_create(nullptr, folder);
    }
    // Neither "new" nor "sub" existed, so the missing parent has been created along with the
    // folder.
    EXPECT_TRUE(std::filesystem::is_directory(folder.path()));
    // One call in all: the folder was opened after Yes, and the answer No opened nothing.
    EXPECT_EQ(xdg.wait_for_calls("xdg-open"), (std::vector<Words>{{folder.path()}}));
}

TEST(EditFile, DialogClosesWhenTheEditorChangedTheFile) {
    XdgFixture xdg;
    // The pause of 1.1 seconds puts the change into a later second than the first write of the
    // page, so it shows even where modification times are kept in whole seconds.
    auto script = xdg.dir.write("bin/editor", "#!/bin/sh\nsleep 1.1\necho changed >> \"$1\"\n");
    // The script was written as a plain file and needs the execute permission before it can be
    // started.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    xdg.write("data/applications/editor.desktop", desktop_file("Editor", "editor %f"));
    xdg.write("config/mimeapps.list", "[Default Applications]\ntext/plain=editor.desktop\n");
    xdg.write("page.txt", "text\n");
    // No step answers the dialog: only the editor's exit may close it.
    DialogDriver driver({});
    // Returns only after the editor has ended, so the file can be read straight away on the next
    // line.
    edit_file(nullptr, FilePath(xdg.path("page.txt")), true);
    EXPECT_EQ(xdg.read("page.txt"), "text\nchanged\n");
}

// Reads the names from the store in row order, so a test can check the sorting as well as the
// contents.
std::vector<std::string> rows(ApplicationComboBox& combo) {
    std::vector<std::string> names;
    for (const auto& row : combo.store()->children()) {
        Glib::ustring name;
        row.get_value(ApplicationComboBox::NAME_COL, name);
        names.push_back(name);
    }
    return names;
}

TEST(OpenWithMenu, ListsApplicationsThenCustomize) {
    XdgFixture xdg;
    Gtk::Window window;
    // Built before any application exists for the scheme. The placeholder cannot be chosen, but
    // "Customize..." stays available, as it is the way to add one.
    OpenWithMenu empty(&window, std::string("foo://bar"));
    EXPECT_EQ(empty.mimetype(), "x-scheme-handler/foo");
    EXPECT_EQ(labels(empty), (Words{"No Applications Found (off)", "---", "Customize..."}));

    xdg.fake_program("fooapp");
    xdg.write("data/applications/fooapp.desktop", desktop_file("Foo App", "fooapp %u"));
    // An added association lists the application for the type without making it the default, which
    // is why "System Default" still comes first in the dialog below.
    xdg.write("config/mimeapps.list", "[Added Associations]\nx-scheme-handler/foo=fooapp.desktop;\n");
    OpenWithMenu menu(&window, std::string("foo://bar"));
    EXPECT_EQ(labels(menu), (Words{"Open with \"Foo App\"", "---", "Customize..."}));
    static_cast<Gtk::MenuItem*>(menu.get_children().front())->activate();
    EXPECT_EQ(xdg.wait_for_calls("fooapp"), (std::vector<Words>{{"foo://bar"}}));

    // The driver is set up before "Customize..." is activated, because activate does not return
    // until the dialog has been closed.
    DialogDriver driver({[&] {
        auto* dialog = find_shown<CustomizeOpenWithDialog>();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->get_transient_for(), &window);
        EXPECT_EQ(rows(dialog->combobox()), (Words{"System Default", "Foo App"}));
        dialog->response(Gtk::RESPONSE_CLOSE);
    }});
    static_cast<Gtk::MenuItem*>(menu.get_children().back())->activate();
    EXPECT_TRUE(driver.done());
}

TEST(CustomizeOpenWithDialog, HeadingForSchemes) {
    EXPECT_EQ(application_dialog_heading("x-scheme-handler/https"),
              "<b>Configure an application to open &quot;https://&quot; links</b>");
    EXPECT_EQ(application_dialog_heading("text/plain"),
              "<b>Configure an application to open files\nof type &quot;text/plain&quot;</b>");
}

TEST(CustomizeOpenWithDialog, ChoosingWritesTheDefaultAtOnce) {
    XdgFixture xdg;
    xdg.write("data/applications/a.desktop", desktop_file("A", "a %f"));
    // An entry with NoDisplay is kept out of ordinary menus, but it can still be chosen here as an
    // application for its type.
    xdg.write("data/applications/b.desktop", desktop_file("B", "b %f", "NoDisplay=true\n"));
    xdg.write("data/applications/mimeinfo.cache", "[MIME Cache]\ntext/plain=a.desktop;b.desktop;\n");
    {
        CustomizeOpenWithDialog dialog(nullptr, "text/plain");
        EXPECT_EQ(rows(dialog.combobox()), (Words{"System Default", "A", "B"}));
        // Row 2 is "B". The dialog is never run or answered, so the choice alone must write the
        // file.
        dialog.combobox().set_active(2);
    }
    EXPECT_EQ(xdg.read("config/mimeapps.list"), "[Default Applications]\ntext/plain=b.desktop\n");

    CustomizeOpenWithDialog dialog(nullptr, "text/plain");
    // The chosen default has moved to the top and "System Default" to the bottom, so row 2 now
    // means something else than in the first dialog.
    EXPECT_EQ(rows(dialog.combobox()), (Words{"B", "A", "System Default"}));
    dialog.combobox().set_active(2);
    // Choosing "System Default" takes the line for the type out and leaves the group heading. The
    // dialog is still open at this point, so the write did not wait for it to close.
    EXPECT_EQ(xdg.read("config/mimeapps.list"), "[Default Applications]\n");
    EXPECT_FALSE(ApplicationManager::get_default_application("text/plain"));
}

TEST(AddApplicationDialog, MissingProgramWritesNothingAndKeepsTheInputs) {
    XdgFixture xdg;
    DialogDriver driver({[&] {
                             auto* dialog = find_shown<AddApplicationDialog>();
                             ASSERT_TRUE(dialog);
                             EXPECT_EQ(dialog->get_title(), "Add Application");
                             // The box that makes the new application the default is ticked from
                             // the start.
                             EXPECT_TRUE(dialog->get_input("default").truthy());
                             // Empty inputs: nothing happens, no error shows.
                             dialog->response_ok();
                             EXPECT_TRUE(dialog->get_visible());
                             // The command is well formed, but no such program exists, so the
                             // second OK gets past the empty check and fails on the program.
                             dialog->set_input({{"name", "Ghost"}, {"exec", "no-such-program %f"}});
                             dialog->response_ok();
                         },
                         [&] {
                             auto* error = find_shown<ErrorDialog>();
                             ASSERT_TRUE(error);
                             EXPECT_EQ(error->property_text().get_value(),
                                       "Could not find executable \"no-such-program\"");
                             error->response(Gtk::RESPONSE_CLOSE);
                         },
                         [&] {
                             auto* dialog = find_shown<AddApplicationDialog>();
                             ASSERT_TRUE(dialog);
                             // The first dialog is still there behind the error, with the command
                             // as it was typed, so the user can correct it.
                             EXPECT_EQ(dialog->get_input("exec").to_string(), "no-such-program %f");
                             dialog->response(Gtk::RESPONSE_CANCEL);
                         }});
    AddApplicationDialog dialog(nullptr, "text/plain");
    // Cancel leaves the result empty, so the caller can tell that no application was added.
    EXPECT_FALSE(dialog.run().has_value());
    EXPECT_TRUE(driver.done());
    // The folder may have been created on the way; what matters is that no desktop entry was left
    // in it.
    EXPECT_FALSE(std::filesystem::exists(xdg.path("data/applications")) &&
                 !std::filesystem::is_empty(xdg.path("data/applications")));
    EXPECT_FALSE(std::filesystem::exists(xdg.path("config/mimeapps.list")));
}

TEST(CustomizeOpenWithDialog, AddedApplicationShowsInTheList) {
    XdgFixture xdg;
    xdg.fake_program("myedit");
    // Three steps across two dialogs: the list is empty and Add is clicked, the second dialog is
    // filled in and accepted, and the first one, still open, must then show the new row.
    DialogDriver driver({[&] {
                             auto* customize = find_shown<CustomizeOpenWithDialog>();
                             ASSERT_TRUE(customize);
                             EXPECT_EQ(rows(customize->combobox()), (Words{"System Default"}));
                             customize->add_button().clicked();
                         },
                         [&] {
                             auto* dialog = find_shown<AddApplicationDialog>();
                             ASSERT_TRUE(dialog);
                             // The box is ticked by default, so it is cleared here to add the
                             // application without making it the default.
                             dialog->set_input({{"name", "My Editor"}, {"exec", "myedit %f"}, {"default", false}});
                             dialog->response_ok();
                         },
                         [&] {
                             auto* customize = find_shown<CustomizeOpenWithDialog>();
                             ASSERT_TRUE(customize);
                             EXPECT_EQ(rows(customize->combobox()), (Words{"System Default", "My Editor"}));
                             customize->response(Gtk::RESPONSE_CLOSE);
                         }});
    // The dialog is a temporary and is gone at the end of this statement, so the checks below read
    // only what was stored.
    CustomizeOpenWithDialog(nullptr, "text/plain").run();
    EXPECT_TRUE(driver.done());
    // Not made the default: shown in "Open With" menus, no default line.
    EXPECT_FALSE(ApplicationManager::get_default_application("text/plain"));
    auto listed = ApplicationManager::list_applications("text/plain");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front()->name(), "My Editor");
}

TEST(EditFile, WithoutEditorTheUserAddsOne) {
    XdgFixture xdg;
    xdg.fake_program("myedit");
    xdg.write("page.txt", "text\n");
    // Nothing is registered for the text type, so edit_file first asks for an application and then
    // goes on to start the one just added.
    DialogDriver driver({[&] {
                             auto* dialog = find_shown<AddApplicationDialog>();
                             ASSERT_TRUE(dialog);
                             dialog->set_input({{"name", "My Editor"}, {"exec", "myedit %f"}});
                             dialog->response_ok();
                         },
                         [&] {
                             // The editor leaves the file as it was: the
                             // user closes the message.
                             EXPECT_EQ(xdg.wait_for_calls("myedit"), (std::vector<Words>{{xdg.path("page.txt")}}));
                             // Here the message stays open after the editor has ended, since an
                             // unchanged file gives no sign that the user is finished.
                             auto* message = find_shown<MessageDialog>();
                             ASSERT_TRUE(message);
                             message->response(Gtk::RESPONSE_CLOSE);
                         }});
    edit_file(nullptr, FilePath(xdg.path("page.txt")), true);
    EXPECT_TRUE(driver.done());
    // The box for the default was left ticked, so the application added for this one edit is now
    // used for the type from then on.
    auto application = ApplicationManager::get_default_application("text/plain");
    ASSERT_TRUE(application);
    EXPECT_EQ(application->name(), "My Editor");
}

TEST(EditFile, CancelledAddDialogReturnsAtOnce) {
    XdgFixture xdg;
    xdg.write("page.txt", "text\n");
    DialogDriver driver({[&] {
        auto* dialog = find_shown<AddApplicationDialog>();
        ASSERT_TRUE(dialog);
        // Without an application there is nothing to wait for, so edit_file has to return without
        // starting an editor.
        dialog->response(Gtk::RESPONSE_CANCEL);
    }});
    // No step answers a message dialog: showing one would fail the test.
    edit_file(nullptr, FilePath(xdg.path("page.txt")), true);
    EXPECT_TRUE(driver.done());
}

TEST(MimeDescription, UserLanguageElseUnmarked) {
    XdgFixture xdg;
    xdg.write("sysdata/mime/text/x-test.xml",
              "<?xml version=\"1.0\"?>\n<mime-type xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\" "
              "type=\"text/x-test\">\n  <comment>Test file</comment>\n  <comment xml:lang=\"zz\">Zz file</comment>\n"
              "</mime-type>\n");
    // The description marked "zz" is for another language, so the one without a language mark is
    // used.
    EXPECT_EQ(get_mime_description("text/x-test"), "Test file");
    // A type without a description file gives an empty result, not an error.
    EXPECT_FALSE(get_mime_description("text/x-none"));
}

}  // namespace
}  // namespace quenzo::gui

namespace quenzo::gui {
namespace {

TEST(DesktopEntryIcon, FilePathOrThemeName) {
    XdgFixture xdg;
    // Larger than a menu icon on purpose, so that the width check below shows the picture being
    // scaled from 64 down to 16 pixels.
    auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 64, 64);
    pixbuf->fill(0x00ff00ff);
    // Writing a file into the folder creates it; saving a pixbuf does not create missing folders.
    xdg.write("icons/.keep", "");
    pixbuf->save(xdg.path("icons/app.png"), "png");
    struct Case {
        std::string icon;
        bool found;
    } cases[] = {{xdg.path("icons/app.png"), true}, {xdg.path("icons/missing.png"), false}, {"no-such-icon-name", false}};
    // An icon may be a path or a theme name. One that cannot be found gives an empty pointer in
    // both forms, so a menu can still show the entry without it.
    for (const auto& c : cases) {
        DesktopEntryDict entry;
        entry.update({{"Name", "App"}, {"Exec", "app"}, {"Icon", c.icon}});
        auto icon = entry.get_pixbuf(Gtk::ICON_SIZE_MENU);
        EXPECT_EQ(static_cast<bool>(icon), c.found) << c.icon;
        if (icon) {
            EXPECT_EQ(icon->get_width(), 16);
        }
    }
    // An entry with no Icon key at all is handled the same way as one whose icon is missing.
    EXPECT_FALSE(DesktopEntryDict().get_pixbuf(Gtk::ICON_SIZE_MENU));
}

}  // namespace
}  // namespace quenzo::gui

