/*
 * Follows an export from the user's choices to the files written. The first tests use no window:
 * they turn ExportChoices into an ExportRoute, read choices back from stored state, propose file
 * names and collect log records. The dialog tests then walk the export dialog over a copy of the
 * demo notebook, and the last one starts from the menus of a main window. In each dialog run the
 * driver's steps are queued first, because run() and the menu action return after the dialogs have
 * closed; the outcome is checked after that.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <gtkmm/comboboxtext.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <memory>
#include <string>

#include "base/log.h"
#include "base/tmpdir.h"
#include "config/configdict.h"
#include "gui/errordialog.h"
#include "gui/mainwindow/exportdialog.h"
#include "gui/mainwindow/exportroute.h"
#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/pageview/insertimagedialog.h"
#include "gui/pageview/pageview.h"
#include "base/regex.h"
#include "newfs/local.h"
#include "notebook/index/index.h"
#include "notebook/notebook.h"
#include "support/run_program.h"
#include "support/tempdir.h"
#include "parse/encode.h"
#include "plugins/key_events.h"
#include "templates/lookup.h"

#include "../dialog_driver.h"

namespace quenzo::gui {
namespace {

namespace fs = std::filesystem;
using quenzo::gui::testing::DialogDriver;
using quenzo::gui::testing::when_shown;
using quenzo::gui::testing::find_shown;
using quenzo::gui::testing::NotebookTestWindow;

// A file that cannot be opened reads as an empty string, the same as an empty file, so check that
// it exists where the two must be told apart.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Fills in the selected page and the index page whatever the selection is. The routing tests can
// then show that a value which does not apply is left out of the route, not merely that it was
// never given.
ExportChoices choices(const std::string& selection, const std::string& output, const std::string& format = "html") {
    ExportChoices c;
    c.selection = selection;
    c.selected_page = Path("Projects");
    c.output = output;
    c.format = format;
    c.index_page = "Index";
    return c;
}

TEST(ExportRoute, ChoicesPickTheExporter) {
    struct Case {
        const char* what;
        ExportChoices choices;
        ExportKind kind;
        std::optional<Path> index_page;
        std::optional<Path> namespace_;
        std::optional<Path> page;
    };
    // The last three columns are the expected index page, namespace and page, with {} for none.
    // One page in multi_file mode is routed by `page`, but in single_file mode by `namespace_`.
    // MHTML has its own kind for both selections and leaves all three empty, even though the
    // choices name a page and an index.
    const Case cases[] = {
        {"notebook to a folder", choices("all", "multi_file"), ExportKind::Notebook, Path("Index"), {}, {}},
        {"page to a file", choices("page", "multi_file"), ExportKind::Page, {}, {}, Path("Projects")},
        {"page in one file", choices("page", "single_file"), ExportKind::SingleFile, {}, Path("Projects"), {}},
        {"notebook in one file", choices("all", "single_file"), ExportKind::SingleFile, {}, {}, {}},
        {"MHTML of a page", choices("page", "multi_file", "mhtml"), ExportKind::MHTML, {}, {}, {}},
        {"MHTML of the notebook", choices("all", "multi_file", "mhtml"), ExportKind::MHTML, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ExportRoute route = route_export(c.choices);
        EXPECT_EQ(route.kind, c.kind);
        EXPECT_EQ(route.to_folder(), c.kind == ExportKind::Notebook);
        EXPECT_EQ(route.index_page, c.index_page);
        EXPECT_EQ(route.namespace_, c.namespace_);
        EXPECT_EQ(route.page, c.page);
        EXPECT_EQ(route.template_ref, "Default");
        EXPECT_FALSE(route.document_root_url);
    }
}

TEST(ExportRoute, BlankIndexPageTemplateFileAndDocumentRoot) {
    ExportChoices c = choices("all", "multi_file");
    // An index page of blanks counts as none. A typed name is turned into a page name, so the
    // underscore in "My_index" becomes a space.
    c.index_page = "   ";
    EXPECT_FALSE(route_export(c).index_page);
    c.index_page = "My_index";
    EXPECT_EQ(route_export(c).index_page, Path("My index"));

    c.template_name = TEMPLATE_FILE_CHOICE;
    c.template_file = "/t/mine.html";
    EXPECT_TRUE(route_export(c).template_is_file);
    EXPECT_EQ(route_export(c).template_ref, "/t/mine.html");

    // The address alone has no effect; `document_root` must also be "url". With that set, a blank
    // address still gives no document root.
    c.document_root_url = "http://example.org/docs/";
    EXPECT_FALSE(route_export(c).document_root_url);
    c.document_root = "url";
    EXPECT_EQ(route_export(c).document_root_url, "http://example.org/docs/");
    c.document_root_url = " ";
    EXPECT_FALSE(route_export(c).document_root_url);
}

TEST(ExportRoute, StateLabelsAndProposedFiles) {
    ConfigDict state;
    // As read from the state file.
    state.input({{"format", "HTML"}, {"selection", "page"}, {"selected_page", "Projects:Big plan"}});
    // The defaults are set after the input and do not displace what was read: "Projects:Big plan"
    // survives the empty default. The stored label "HTML" comes out as the key "html".
    state.setdefault("format", "html");
    state.setdefault("selection", "all");
    state.setdefault("selected_page", "", {}, true);
    state.setdefault("selection_recursive", false);
    const ExportChoices c = ExportChoices::from_state(state);
    EXPECT_EQ(c.format, "html");
    EXPECT_EQ(c.selected_page, Path("Projects:Big plan"));
    EXPECT_FALSE(c.selection_recursive);
    EXPECT_EQ(ExportChoices::from_state(ConfigDict()).format, "html");

    // The file takes the last part of the page name, with spaces written as underscores, so
    // "Projects:Big plan" gives "Big_plan". The extension follows the format: .mht for mhtml, .md
    // for markdown and .tex for latex.
    EXPECT_EQ(proposed_output_file(Path("Home"), "mhtml", FilePath("/out")).path(), "/out/Home.mht");
    EXPECT_EQ(proposed_output_file(Path("Projects:Big plan"), "markdown", FilePath("/out")).path(),
              "/out/Big_plan.md");
    EXPECT_EQ(proposed_output_file(Path("A"), "latex", FilePath("/out")).path(), "/out/A.tex");
}

TEST(ExportLog, FileOnlyForRecordsOfTheExport) {
    {
        // The inner block ends this context before the next one starts. A record from "quenzo.gui"
        // is not taken, and with nothing to log no file is left behind.
        ExportLogContext log;
        Logger("quenzo.gui").warning("not about the export");
        log.close();
        EXPECT_FALSE(fs::exists(ExportLogContext::log_path()));
        EXPECT_EQ(log.n_warning(), 0);
    }
    ExportLogContext log;
    Logger("quenzo.export.linker").warning("missing link");
    Logger("quenzo.templates").error("bad template");
    Logger("quenzo.formats.html").error("bad page");
    log.close();
    // Logged after close(), so it is neither counted nor written. The totals stay at one warning
    // from the linker and two errors, from the templates and the formats, in the order they were
    // logged.
    Logger("quenzo.export").warning("after the export");
    EXPECT_EQ(log.n_warning(), 1);
    EXPECT_EQ(log.n_error(), 2);
    EXPECT_EQ(read_file(ExportLogContext::log_path()),
              "WARNING: missing link\nERROR: bad template\nERROR: bad page\n");
}

TEST(ExportLog, DoneSummary) {
    // A count of zero drops out of the sentence, and two zeros give an empty text. When both kinds
    // occurred, the errors come first.
    EXPECT_EQ(ExportDoneDialog::summary(0, 0), "");
    EXPECT_EQ(ExportDoneDialog::summary(2, 0), "2 errors occurred, see log");
    EXPECT_EQ(ExportDoneDialog::summary(0, 3), "3 warnings occurred, see log");
    EXPECT_EQ(ExportDoneDialog::summary(2, 3), "2 errors and 3 warnings occurred, see log");
}

// Gives each test a writable copy of the demo notebook, an index brought up to date and a window
// as the dialog's parent. The template folders are set through a provider function that is not
// tied to the fixture, so TearDown has to withdraw it for the tests that follow.
class ExportDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_template_data_dirs([] {
            return TemplateDataDirs{std::make_shared<LocalFolder>((quenzo::testing::source_dir() / "data").string())};
        });
        fs::copy(quenzo::testing::source_dir() / "demo/notebook", path("notebook"), fs::copy_options::recursive);
        install_index_opener();
        notebook = build_notebook(std::string_view(path("notebook"))).first;
        notebook->index()->check_and_update();
        window = std::make_unique<NotebookTestWindow>(notebook);
    }
    void TearDown() override { set_template_data_dirs({}); }

    std::string path(const std::string& name) const { return dir.str() + "/" + name; }

    // Members are destroyed in reverse order: the window goes first, then this reference to the
    // notebook, and the folder with the notebook's files last.
    quenzo::testing::TempDir dir;
    std::shared_ptr<Notebook> notebook;
    std::unique_ptr<NotebookTestWindow> window;
};

TEST_F(ExportDialogTest, HtmlExportEqualsTheCommandLine) {
    ExportDialog dialog(window.get(), notebook, Path("Home"));
    bool done_shown = false;
    DialogDriver driver({[&] {
                             ASSERT_TRUE(dialog.next_page());
                             ASSERT_TRUE(dialog.next_page());
                             // The output folder is the one value changed, so the comparison below
                             // is between the dialog's defaults and those of the command line. The
                             // folder lies beside the notebook, not in it, and so does the one for
                             // the command line.
                             dialog.get_page()->form()->set("output_folder", path("gui"));
                             dialog.response_ok();
                         },
                         // The export runs under its progress dialog first.
                         when_shown<ExportDoneDialog>([&](ExportDoneDialog& done) {
                             done_shown = true;
                             EXPECT_EQ(done.property_text().get_value(), "Export completed");
                             // Nothing was logged: no log to view.
                             EXPECT_FALSE(done.log_button().get_sensitive());
                             EXPECT_FALSE(fs::exists(ExportLogContext::log_path()));
                             done.response(Gtk::RESPONSE_OK);
                         })});
    dialog.run();
    EXPECT_TRUE(done_shown);
    EXPECT_EQ(notebook->state()["ExportDialog"].get("output_folder").to_string(), path("gui"));

    auto cli = quenzo::testing::run_program(
        {quenzo::testing::quenzo_program(), "--export", "--output", path("cli"), path("notebook")});
    ASSERT_EQ(cli.status, 0) << cli.err;
    auto diff = quenzo::testing::run_program({"/usr/bin/diff", "-r", path("gui"), path("cli")});
    EXPECT_EQ(diff.status, 0) << diff.out;
    // diff also returns 0 for two empty trees; this makes sure that pages were really exported.
    EXPECT_TRUE(fs::exists(path("gui/Home.html")));
}

TEST_F(ExportDialogTest, MhtmlLocksOnOneFileNamedAfterThePage) {
    ExportDialog dialog(window.get(), notebook, Path("Home"));
    dialog.show_all();
    dialog.set_page(0);
    dialog.get_page()->form()->set("selection", "page");
    dialog.next_page();
    dialog.get_page()->form()->set("format", "mhtml");
    dialog.next_page();
    // This is the form of the output page. The reference is used again after going back and forth,
    // so the test relies on the dialog keeping the same form and updating its widgets when the
    // page is entered.
    InputForm& form = *dialog.get_page()->form();
    // MHTML forces the single file and locks both choices, although the output mode was not
    // touched here. The proposed name comes from the selected page: "Home" gives "Home.mht".
    EXPECT_EQ(form.get("output").to_string(), "single_file");
    EXPECT_FALSE(form.widgets.at("output:multi_file")->get_sensitive());
    EXPECT_FALSE(form.widgets.at("output:single_file")->get_sensitive());
    EXPECT_TRUE(form.widgets.at("output_file")->get_visible());
    EXPECT_FALSE(form.widgets.at("output_folder")->get_visible());
    EXPECT_EQ(fs::path(form.get("output_file").to_string()).filename(), "Home.mht");

    // Back to HTML for the whole notebook: a folder again.
    dialog.previous_page();
    dialog.get_page()->form()->set("format", "html");
    dialog.previous_page();
    dialog.get_page()->form()->set("selection", "all");
    dialog.next_page();
    dialog.next_page();
    // The single file chosen for MHTML stays chosen, but can be changed now.
    EXPECT_TRUE(form.widgets.at("output:multi_file")->get_sensitive());
    EXPECT_TRUE(form.widgets.at("output_file")->get_visible());
    form.set("output", "multi_file");
    EXPECT_TRUE(form.widgets.at("output_folder")->get_visible());
    EXPECT_FALSE(form.widgets.at("output_file")->get_visible());
}

TEST_F(ExportDialogTest, RefusedOverwriteKeepsTheDialogOpen) {
    fs::create_directories(path("out"));
    // The stream is a temporary and closes at the end of the statement, so the folder already has
    // a complete file in it when the dialog checks for existing output.
    std::ofstream(path("out/old.txt")) << "old";
    ExportDialog dialog(window.get(), notebook, Path("Home"));
    std::string asked;
    DialogDriver driver({[&] {
                             dialog.next_page();
                             dialog.next_page();
                             dialog.get_page()->form()->set("output_folder", path("out"));
                             dialog.response_ok();
                         },
                         [&] {
                             auto* question = find_shown<QuestionDialog>();
                             ASSERT_NE(question, nullptr);
                             asked = question->question();
                             question->response(Gtk::RESPONSE_NO);
                         },
                         [&] {
                             // Answering No returns to the export dialog with run() still waiting,
                             // so this step has to cancel it or the test would not end.
                             EXPECT_TRUE(dialog.get_visible());
                             dialog.response(Gtk::RESPONSE_CANCEL);
                         }});
    dialog.run();
    EXPECT_EQ(asked, "Folder exists: " + path("out"));
    EXPECT_FALSE(fs::exists(path("out/Home.html")));
}

TEST_F(ExportDialogTest, WarningsAreCountedAndTheLogCanBeViewed) {
    ExportDialog dialog(window.get(), notebook, Path("Home"));
    std::string summary;
    std::string log_text;
    DialogDriver driver({[&] {
                             dialog.next_page();
                             dialog.next_page();
                             // The index page takes the place of the page of that name.
                             dialog.get_page()->form()->set("output_folder", path("out"));
                             // The notebook has a page "Home" too, so both would be written to the
                             // same file. That clash yields exactly one warning, which the summary
                             // counts and the log spells out.
                             dialog.get_page()->form()->set("index_page", "Home");
                             dialog.response_ok();
                         },
                         when_shown<ExportDoneDialog>([&](ExportDoneDialog& done) {
                             summary = done.property_secondary_text().get_value();
                             EXPECT_TRUE(done.log_button().get_sensitive());
                             // Opens the log on top of the summary. The next step reads and closes
                             // it, and the last step then finds the summary showing again and
                             // closes that with OK, so the order of the steps matters.
                             done.log_button().clicked();
                         }),
                         when_shown<LogFileDialog>([&](LogFileDialog& log) {
                             log_text = log.textview().get_buffer()->get_text();
                             log.response(Gtk::RESPONSE_CLOSE);
                         }),
                         when_shown<ExportDoneDialog>([](ExportDoneDialog& done) { done.response(Gtk::RESPONSE_OK); })});
    dialog.run();
    EXPECT_EQ(summary, "1 warnings occurred, see log");
    EXPECT_EQ(log_text, "WARNING: The index page \"Home\" replaces the export of page \"Home\"\n");
}

TEST_F(ExportDialogTest, AFailedExportIsShownAndKeepsTheDialogOpen) {
    ExportDialog dialog(window.get(), notebook, Path("Home"));
    std::string shown;
    DialogDriver driver({[&] {
                             dialog.next_page();
                             InputForm& format = *dialog.get_page()->form();
                             auto& templates = dynamic_cast<Gtk::ComboBoxText&>(*format.widgets.at("template"));
                             // Chooses by the visible label, while the form's value is the key
                             // "__file__". This choice is what enables the file field, so it has
                             // to come before the file is set.
                             templates.set_active_text("Other...");
                             EXPECT_TRUE(format.widgets.at("template_file")->get_sensitive());
                             format.set("template_file", path("missing.html"));
                             dialog.next_page();
                             dialog.get_page()->form()->set("output_folder", path("out"));
                             dialog.response_ok();
                         },
                         [&] {
                             auto* error = find_shown<ErrorDialog>();
                             ASSERT_NE(error, nullptr);
                             shown = error->property_text().get_value();
                             error->response(Gtk::RESPONSE_CLOSE);
                         },
                         [&] {
                             EXPECT_TRUE(dialog.get_visible());
                             dialog.response(Gtk::RESPONSE_CANCEL);
                         }});
    dialog.run();
    EXPECT_NE(shown.find("missing.html"), std::string::npos) << shown;
    // OK stored the choices before the export ran; "Other..." is stored by its key.
    EXPECT_EQ(notebook->state()["ExportDialog"].get("template").to_string(), "__file__");
}

// The editor as a new user meets it: an image of another page put into a
// page by Insert > Image, the page saved, and File > Export of that page
// alone to a folder. The exported page shows the image from a copy in the
// output, in HTML and in Markdown.
class ExportFromTheWindowTest : public quenzo::testing::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        set_template_data_dirs([] {
            return TemplateDataDirs{std::make_shared<LocalFolder>((quenzo::testing::source_dir() / "data").string())};
        });
    }
    // The base class closes the windows and releases the notebook first, while the template
    // folders can still be looked up.
    void TearDown() override {
        MainWindowFixture::TearDown();
        set_template_data_dirs({});
    }

    // For an item that opens a dialog this returns once the dialog has closed, so its driver must
    // be set up beforehand. A failed ASSERT here leaves only this helper and the test goes on;
    // callers therefore check the result of the action themselves.
    void choose(const std::string& menu_path) {
        ASSERT_TRUE(quenzo::testing::activate_menu_item(window->uimanager, menu_path)) << menu_path;
        quenzo::testing::run_pending_events();
    }
};

TEST_F(ExportFromTheWindowTest, AnImageInsertedFromAnotherPageIsCarriedIntoTheExport) {
    const std::string image = at("A/diagram.png");
    fs::create_directories(fs::path(image).parent_path());
    auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 4, 4);
    // The colour is given as RGBA. This pixbuf has no alpha channel, so the last byte is ignored.
    pixbuf->fill(0x3366ccff);
    pixbuf->save(image, "png");
    make_window(Path("Home"));
    window->pageview()->textview().grab_focus();

    // Looks the dialog up anew on each call and keeps no pointer, because the waiting step below
    // may ask before the dialog is showing. The file chooser takes up a file asynchronously: OK
    // right after set_file() could find nothing selected, so the second step waits until the
    // chooser has the image.
    const auto image_dialog = [] { return find_shown<InsertImageDialog>(); };
    DialogDriver insert({when_shown<InsertImageDialog>([&](InsertImageDialog& dialog) { dialog.set_file(LocalFile(image)); }),
                         testing::when(
                             "the image chosen",
                             [&] { return image_dialog() && testing::chooser_has(image_dialog()->filechooser(), {image}); },
                             [&] { image_dialog()->response_ok(); })});
    choose("/menubar/insert_menu/show_insert_image");
    // The link is relative to the folder "Home" that belongs to the page, not to where Home.txt
    // lies: one step up to the notebook's folder, then into "A".
    ASSERT_NE(save_and_read("Home").find("{{../A/diagram.png}}"), std::string::npos) << read("Home.txt");

    struct Case {
        const char* format;
        const char* file;
        const char* image_pattern;
    };
    // Group 1 of each pattern is the image's address. The raw strings need the delimiter "re"
    // because the HTML pattern contains a quote right after a parenthesis, which would end a plain
    // raw string.
    for (const Case& c : {Case{"html", "Home.html", R"re(<img src="([^"]*)")re"},
                          Case{"markdown", "Home.md", R"re(!\[[^\]]*\]\(([^)]*)\))re"}}) {
        SCOPED_TRACE(c.format);
        const std::string output = at(std::string("out-") + c.format + "/" + c.file);
        bool done = false;
        DialogDriver driver({when_shown<ExportDialog>([&](ExportDialog& dialog) {
                                 // The notebook's state keeps the choices of an earlier export, so
                                 // each turn sets its selection and format afresh instead of
                                 // counting on defaults.
                                 dialog.get_page()->form()->set("selection", "page");
                                 dialog.get_page()->form()->set("selection_recursive", false);
                                 ASSERT_TRUE(dialog.next_page());
                                 dialog.get_page()->form()->set("format", c.format);
                                 ASSERT_TRUE(dialog.next_page());
                                 dialog.get_page()->form()->set("output_file", output);
                                 dialog.response_ok();
                             }),
                             when_shown<ExportDoneDialog>([&](ExportDoneDialog& dialog) {
                                 done = true;
                                 dialog.response(Gtk::RESPONSE_OK);
                             })});
        choose("/menubar/file_menu/show_export");
        ASSERT_TRUE(done);

        const std::string text = read_file(output);
        const Regex image_re(c.image_pattern);
        const std::vector<RegexMatch> images = image_re.find_all(text);
        ASSERT_EQ(images.size(), 1u) << text;
        // The address is URL-encoded in the exported text and must be decoded before it can name a
        // file. It is then resolved against the folder of the exported page, as a reader of that
        // page would do; a "file:" address would lead back to the notebook instead of to the copy.
        const std::string src = url_decode(images[0].str(1));
        EXPECT_FALSE(src.starts_with("file:")) << src;
        const fs::path copy = fs::path(output).parent_path() / src;
        ASSERT_TRUE(fs::exists(copy)) << src;
        EXPECT_EQ(read_file(copy.string()), read_file(image));
    }
}

}  // namespace
}  // namespace quenzo::gui
