// A drawing plugin in the page editor: an image object of its kind loads as
// the plugin's object, shows in its widget, is written back unchanged, and
// has its insert command. In a main window, as a user meets them: opening a
// received page runs no program and writes nothing outside the notebook; a
// newer source shows a mark whose click redraws, in the format the image's
// name says, and a failed redraw keeps the old image and says why.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/glib_ptr.h"
#include "base/log.h"
#include "base/process.h"
#include "base/strings.h"
#include "config/basedirs.h"
#include "formats/registry.h"
#include "gui/dialog_driver.h"
#include "gui/errordialog.h"
#include "gui/icons.h"
#include "gui/images.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/pageview/pageview.h"
#include "gui/pageview/textview.h"
#include "gui/pageview/insertobjectactions.h"
#include "gui/pageview/objectanchors.h"
#include "gui/pageview/textbuffer.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "plugins/imagegenerator/gui/imagegenerator_gui.h"
#include "pluginframework/manager.h"
#include "notebook/main_loop.h"
#include "plugins/key_events.h"
#include "plugins/notebook_fixture.h"
#include "config/manager.h"
#include "gui/messagedialogs.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

using gui::PluginInsertedObjectAnchor;
using gui::TextBuffer;

void run_pending_events() {
    while (g_main_context_iteration(nullptr, FALSE)) {}
}

// A page file as the notebook writes it.
std::string page_file(const std::string& body) {
    return "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n" + body;
}

bool installed(const char* program) { return static_cast<bool>(GCharPtr(g_find_program_in_path(program))); }

// A small real PNG, so that the widgets have something to load.
std::string one_pixel_png() {
    auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 1, 1);
    pixbuf->fill(0xff0000ff);
    gchar* buffer = nullptr;
    gsize size = 0;
    pixbuf->save_to_buffer(buffer, size, "png");
    GCharPtr owned(buffer);
    return std::string(buffer, size);
}

class DrawingsInPagesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        set_quenzo_executable((testing::source_dir() / "quenzo").string());
        set_basedirs();
        gui::init_gui_toolkit();
        register_builtin_gui_plugins();
        if (!inserted_object_types().registered()) PluginManager().register_new_extendable(inserted_object_types());
    }
};

TEST_F(DrawingsInPagesTest, DiagramLoadsShowsAndSavesUnchanged) {
    GCharPtr dot(g_find_program_in_path("dot"));
    if (!dot) GTEST_SKIP() << "GraphViz is not installed";
    testing::PluginNotebook fixture({"diagrameditor"});
    PluginManager()["diagrameditor"].preferences().set("prefer_svg", Value(false));
    const std::string text = "a {{./flow.png?type=diagram&width=80}} b\n";
    fixture.write_page("Page", text);
    NotebookPtr notebook = fixture.open();
    PagePtr page = notebook->get_page(Path("Page"));
    FolderPtr attachments = notebook->get_attachments_dir(*page);
    attachments->file("flow.dot")->write("digraph { a -> b }\n");
    attachments->file("flow.png")->write_binary(one_pixel_png());
    attachments->file("flow.png")->set_mtime(attachments->file("flow.dot")->mtime());

    auto buffer = TextBuffer::create(notebook.get(), page.get());
    buffer->set_parsetree(get_parser("wiki")->parse(text));
    PluginInsertedObjectAnchor* anchor = nullptr;
    for (const auto& [iter, found] : buffer->list_objectanchors())
        if (auto* plugin = dynamic_cast<PluginInsertedObjectAnchor*>(found.operator->())) anchor = plugin;
    ASSERT_NE(anchor, nullptr);
    ASSERT_NE(anchor->objecttype(), nullptr);
    EXPECT_EQ(anchor->objecttype()->name(), "image+diagram");
    EXPECT_TRUE(anchor->is_inline());

    auto widget = std::dynamic_pointer_cast<ImageGeneratorWidget>(anchor->create_widget());
    ASSERT_TRUE(widget);
    EXPECT_EQ(widget->image().get_storage_type(), Gtk::IMAGE_PIXBUF);
    EXPECT_FALSE(widget->redraw_button().get_visible());
    EXPECT_FALSE(widget->broken_label().get_visible());

    EXPECT_EQ(join(get_dumper("wiki")->dump(*buffer->get_parsetree()), ""), text);

    auto actions = gui::insert_object_action_table(inserted_object_types());
    EXPECT_EQ(actions.at("insert_image_diagram"), "image+diagram");
    EXPECT_EQ(inserted_object_types()["image+diagram"].label(), "Diagram");
}

TEST_F(DrawingsInPagesTest, SvgIsTheDefaultWhereImagesCanBeSvg) {
    for (const char* key : {"diagrameditor", "sequencediagrameditor"}) {
        for (const PreferenceRow& row : PluginRegistry::builtin().get(key).preferences) {
            if (row.key == "prefer_svg") {
                EXPECT_EQ(row.default_value.truthy(), gui::supports_image_format("svg")) << key;
            }
        }
    }
}

// A main window on a notebook with drawing plugins, as the user has it.
class DrawingsInWindowTest : public DrawingsInPagesTest {
protected:
    void TearDown() override { close(); }

    // A notebook with these plugins loaded; the one before goes.
    testing::PluginNotebook& notebook(const std::vector<std::string>& plugins) {
        close();
        fixture.reset();
        fixture.emplace(plugins);
        return *fixture;
    }
    std::filesystem::path at(const std::string& relpath) const { return fixture->dir.path() / relpath; }
    // Writes a file below the notebook's temporary folder, `age` seconds old.
    void write(const std::string& relpath, const std::string& content, int age = 0) const {
        fixture->dir.write(relpath, content);
        if (age) {
            std::filesystem::last_write_time(
                at(relpath), std::filesystem::last_write_time(at(relpath)) - std::chrono::seconds(age));
        }
    }
    // The content and time of a file.
    std::pair<std::string, std::filesystem::file_time_type> state(const std::string& relpath) const {
        return {fixture->dir.read(relpath), std::filesystem::last_write_time(at(relpath))};
    }

    // Opens the page in a main window and waits for its drawings to show.
    std::vector<ImageGeneratorWidget*> open(const std::string& page, std::size_t count) {
        window = std::make_unique<gui::MainWindow>(fixture->open(), Path(page));
        window->show_all();
        std::vector<ImageGeneratorWidget*> found;
        quenzo::testing::run_main_loop_until(
            [&] {
                found.clear();
                for (InsertedObjectWidget* widget : window->pageview()->textview().get_inserted_object_widgets())
                    if (auto* drawing = dynamic_cast<ImageGeneratorWidget*>(widget)) found.push_back(drawing);
                return found.size() >= count;
            },
            std::chrono::seconds(10));
        run_pending_events();
        return found;
    }
    void close() {
        window.reset();
        run_pending_events();
    }

    // Presses and releases the primary button over a button, as the pointer
    // does.
    static void click(Gtk::Button& button) {
        GdkWindow* target = gtk_button_get_event_window(button.gobj());
        ASSERT_NE(target, nullptr);
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
        for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
            std::unique_ptr<GdkEvent, decltype(&gdk_event_free)> event(gdk_event_new(type), &gdk_event_free);
            event->button.window = GDK_WINDOW(g_object_ref(target));
            event->button.button = 1;
            event->button.x = 3;
            event->button.y = 3;
            event->button.time = GDK_CURRENT_TIME;
            gdk_event_set_device(event.get(), pointer);
            gtk_main_do_event(event.get());
            run_pending_events();
        }
    }

    // A key as the window gets it.
    void press(guint keyval, guint state = 0) {
        testing::send_key_press(*window, window->get_window(), keyval, state);
        run_pending_events();
    }
    // Types in the page text at the end of its first line.
    void type_at_line_end(const std::string& text) {
        gui::TextView& view = window->pageview()->textview();
        view.grab_focus();
        press(GDK_KEY_Home, GDK_CONTROL_MASK);
        press(GDK_KEY_End);
        testing::type_text(*window, window->get_window(), text);
        run_pending_events();
    }
    // The autosave writes within a second.
    static void autosave_soon() {
        ConfigManager().get_config_file("preferences.conf")->write("[GtkInterface]\nautosave_timeout=1\n");
    }
    // Runs the main loop until the page file holds `text`, for at most
    // five seconds, and returns the file.
    std::string page_file_once_it_holds(const std::string& text) {
        std::string now;
        quenzo::testing::run_main_loop_until([&] {
            now = fixture->dir.read("notebook/Page.txt");
            return now.find(text) != std::string::npos;
        });
        return now;
    }

    // In the dialog on top: the whole text replaced by typing, then OK (or
    // Preview and Cancel).
    static void write_in_dialog(const std::string& source, bool ok) {
        auto* dialog = gui::testing::find_shown<ImageGeneratorDialog>();
        ASSERT_NE(dialog, nullptr);
        dialog->textview().grab_focus();
        testing::send_key_press(*dialog, dialog->get_window(), GDK_KEY_a, GDK_CONTROL_MASK);
        testing::type_text(*dialog, dialog->get_window(), source);
        if (ok) {
            dynamic_cast<Gtk::Button*>(dialog->get_widget_for_response(Gtk::RESPONSE_OK))->clicked();
        } else {
            dialog->preview_button().clicked();
            EXPECT_TRUE(dialog->image_file() && dialog->image_file()->exists()) << "the preview drew";
            dynamic_cast<Gtk::Button*>(dialog->get_widget_for_response(Gtk::RESPONSE_CANCEL))->clicked();
        }
    }

    // A right click on the drawing and its menu's "_Edit...", with `source`
    // written in the dialog and OK.
    static void edit_by_menu(ImageGeneratorWidget& drawing, const std::string& source) {
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
        std::unique_ptr<GdkEvent, decltype(&gdk_event_free)> event(gdk_event_new(GDK_BUTTON_PRESS), &gdk_event_free);
        event->button.window = GDK_WINDOW(g_object_ref(drawing.get_window()->gobj()));
        event->button.button = 3;
        event->button.time = GDK_CURRENT_TIME;
        gdk_event_set_device(event.get(), pointer);
        gtk_widget_event(GTK_WIDGET(drawing.gobj()), event.get());
        run_pending_events();
        GList* menus = gtk_menu_get_for_attach_widget(GTK_WIDGET(drawing.gobj()));
        ASSERT_NE(menus, nullptr) << "no context menu";
        Gtk::Menu* menu = Glib::wrap(GTK_MENU(g_list_last(menus)->data));
        ASSERT_TRUE(menu->get_visible());
        Gtk::MenuItem* edit = nullptr;
        for (Gtk::Widget* child : menu->get_children())
            if (auto* item = dynamic_cast<Gtk::MenuItem*>(child); item && item->get_label() == "_Edit...") edit = item;
        ASSERT_NE(edit, nullptr);
        gui::testing::DialogDriver driver({[&] { write_in_dialog(source, true); }});
        menu->popdown();
        edit->activate();
        EXPECT_TRUE(driver.done());
        run_pending_events();
    }

    std::optional<testing::PluginNotebook> fixture;
    std::unique_ptr<gui::MainWindow> window;
};

// A notebook from someone else: a diagram that names a file outside the
// notebook, a gnuplot script that runs a shell command, both newer than
// their images. Opening the page draws neither.
TEST_F(DrawingsInWindowTest, OpeningAReceivedPageRunsNothingAndWritesNothingOutside) {
    if (!installed("dot") || !installed("gnuplot")) GTEST_SKIP() << "GraphViz or gnuplot is not installed";
    notebook({"diagrameditor", "gnuplot_ploteditor"});
    const std::string marker = at("marker").string();
    write("victim.png", "victim image", 3600);
    write("victim.dot", "digraph { a -> b }\n");
    write("notebook/Page/plot.png", one_pixel_png(), 3600);
    write("notebook/Page/plot.gnu", "ran = system(\"touch '" + marker + "'\")\nplot sin(x)\n");
    const std::string text = "Received {{../../victim.png?type=diagram}} and {{./plot.png?type=gnuplot}}\n";
    fixture->write_page("Page", text);
    const auto victim = state("victim.png");
    const auto plot = state("notebook/Page/plot.png");

    std::vector<ImageGeneratorWidget*> drawings = open("Page", 2);
    ASSERT_EQ(drawings.size(), 2u);
    if (drawings[0]->model().image_file()->basename() == "plot.png") std::swap(drawings[0], drawings[1]);
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the script ran";
    EXPECT_EQ(state("victim.png"), victim);
    EXPECT_EQ(state("notebook/Page/plot.png"), plot);

    // The diagram is broken, and says why.
    ImageGeneratorWidget& outside = *drawings[0];
    EXPECT_TRUE(outside.broken_label().get_visible());
    EXPECT_NE(outside.broken_label().get_text().find("lies outside the notebook"), std::string::npos)
        << std::string(outside.broken_label().get_text());
    EXPECT_EQ(outside.image().get_storage_type(), Gtk::IMAGE_ICON_NAME);
    EXPECT_FALSE(outside.redraw_button().get_visible());
    Gtk::Menu menu;
    outside.populate_popup(menu);
    EXPECT_FALSE(menu.get_children().at(0)->get_sensitive()) << "no editor for it";
    // The plot shows its old image with the mark.
    EXPECT_TRUE(drawings[1]->redraw_button().get_visible());
    EXPECT_EQ(drawings[1]->image().get_storage_type(), Gtk::IMAGE_PIXBUF);

    close();
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(state("victim.png"), victim);
    EXPECT_EQ(fixture->dir.read("notebook/Page.txt"), page_file(text));
}

// The mark redraws on click, as PNG for an image named ".png" while the
// preference asks for SVG, and goes once the image is new.
TEST_F(DrawingsInWindowTest, RedrawMarkRedrawsOnClickInTheFormatOfTheName) {
    if (!installed("dot")) GTEST_SKIP() << "GraphViz is not installed";
    notebook({"diagrameditor"});
    PluginManager()["diagrameditor"].preferences().set("prefer_svg", Value(true));
    const std::string old_image = one_pixel_png();
    write("notebook/Page/diagram.png", old_image, 3600);
    write("notebook/Page/diagram.dot", "digraph { a -> b }\n");
    const std::string text = "A drawing: {{./diagram.png?type=diagram}}\n";
    fixture->write_page("Page", text);

    std::vector<ImageGeneratorWidget*> drawings = open("Page", 1);
    ASSERT_EQ(drawings.size(), 1u);
    ImageGeneratorWidget& drawing = *drawings[0];
    EXPECT_EQ(fixture->dir.read("notebook/Page/diagram.png"), old_image);
    ASSERT_TRUE(drawing.redraw_button().get_visible());
    EXPECT_TRUE(drawing.redraw_button().get_sensitive());
    EXPECT_EQ(drawing.redraw_button().get_label(), "source changed: Redraw");

    click(drawing.redraw_button());
    const std::string image = fixture->dir.read("notebook/Page/diagram.png");
    EXPECT_TRUE(image.starts_with("\x89PNG")) << image.substr(0, 20);
    EXPECT_NE(image, old_image);
    EXPECT_EQ(LocalFile(FilePath(at("notebook/Page/diagram.png").string())).mtime(),
              LocalFile(FilePath(at("notebook/Page/diagram.dot").string())).mtime());
    EXPECT_FALSE(drawing.redraw_button().get_visible());
    EXPECT_EQ(drawing.image().get_storage_type(), Gtk::IMAGE_PIXBUF);
    EXPECT_GT(drawing.image().get_pixbuf()->get_width(), 1);
    close();
    EXPECT_EQ(fixture->dir.read("notebook/Page.txt"), page_file(text));
}

// A source that no longer draws: the click shows why in an error dialog
// (the program's error output, or the end of its log) and the old image
// stays, with the mark.
TEST_F(DrawingsInWindowTest, FailedRedrawKeepsTheOldImageAndSaysWhy) {
    struct Case {
        const char* plugin;
        const char* program;
        const char* type;
        const char* script;
        const char* source;
        const char* why;
    };
    const Case cases[] = {
        {"diagrameditor", "dot", "diagram", "fig.dot", "digraph { a -> \n", "syntax error"},
        {"equationeditor", "latex", "equation", "fig.tex", "\\frac{a}{\n", "! "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
        if (!installed(c.program)) continue;
        notebook({c.plugin});
        const std::string old_image = one_pixel_png();
        write("notebook/Page/fig.png", old_image, 3600);
        write(std::string("notebook/Page/") + c.script, c.source);
        fixture->write_page("Page", std::string("{{./fig.png?type=") + c.type + "}}\n");

        std::vector<ImageGeneratorWidget*> drawings = open("Page", 1);
        ASSERT_EQ(drawings.size(), 1u);
        std::string message, description;
        gui::testing::DialogDriver driver({[&] {
            auto* error = gui::testing::find_shown<gui::ErrorDialog>();
            ASSERT_NE(error, nullptr);
            message = error->property_text().get_value();
            description = error->property_secondary_text().get_value();
            error->response(Gtk::RESPONSE_CLOSE);
        }});
        LogCapture quiet;
        click(drawings[0]->redraw_button());
        EXPECT_TRUE(driver.done());
        EXPECT_EQ(message, "Could not redraw the image");
        EXPECT_NE(description.find(c.why), std::string::npos) << description;
        EXPECT_EQ(fixture->dir.read("notebook/Page/fig.png"), old_image);
        EXPECT_TRUE(drawings[0]->redraw_button().get_visible());
        EXPECT_EQ(drawings[0]->image().get_storage_type(), Gtk::IMAGE_PIXBUF);
    }
}

// An edit through the dialog is one step of the page's history: Ctrl+Z puts
// the source and the image back as they were and leaves the words typed
// before it; Ctrl+Y brings the edit back.
TEST_F(DrawingsInWindowTest, EditThroughTheDialogIsOneUndoStep) {
    struct Case {
        const char* plugin;
        const char* program;
        const char* type;
        const char* script;
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"equationeditor", "latex", "equation", "fig.tex", "a+b", "c+d"},
        {"diagrameditor", "dot", "diagram", "fig.dot", "digraph { a -> b }\n", "digraph { c -> d }"},
    };
    autosave_soon();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
        ASSERT_TRUE(installed(c.program)) << c.program << " comes with tools/setup-debian";
        notebook({c.plugin});
        const std::string old_image = one_pixel_png();
        write(std::string("notebook/Page/") + c.script, c.before);
        write("notebook/Page/fig.png", old_image);
        LocalFile(FilePath(at("notebook/Page/fig.png").string()))
            .set_mtime(LocalFile(FilePath(at(std::string("notebook/Page/") + c.script).string())).mtime());
        const std::string text = std::string("Before {{./fig.png?type=") + c.type + "}}\n";
        fixture->write_page("Page", text);
        std::vector<ImageGeneratorWidget*> drawings = open("Page", 1);
        ASSERT_EQ(drawings.size(), 1u);
        type_at_line_end(" typed");

        edit_by_menu(*drawings[0], c.after);
        const std::string script = std::string("notebook/Page/") + c.script;
        ASSERT_EQ(fixture->dir.read(script), c.after);
        const std::string new_image = fixture->dir.read("notebook/Page/fig.png");
        ASSERT_NE(new_image, old_image);

        press(GDK_KEY_z, GDK_CONTROL_MASK);
        EXPECT_EQ(fixture->dir.read(script), c.before);
        EXPECT_EQ(fixture->dir.read("notebook/Page/fig.png"), old_image);
        EXPECT_NE(window->pageview()->textbuffer()->get_text().find(" typed"), std::string::npos)
            << "the typing before the edit is a step of its own";
        press(GDK_KEY_y, GDK_CONTROL_MASK);
        EXPECT_EQ(fixture->dir.read(script), c.after);
        EXPECT_EQ(fixture->dir.read("notebook/Page/fig.png"), new_image);
        press(GDK_KEY_z, GDK_CONTROL_MASK);
        EXPECT_EQ(fixture->dir.read(script), c.before);
        press(GDK_KEY_z, GDK_CONTROL_MASK);  // the typing
        press(GDK_KEY_y, GDK_CONTROL_MASK);

        const std::string saved = page_file_once_it_holds(" typed");
        EXPECT_EQ(saved, page_file(std::string("Before {{./fig.png?type=") + c.type + "}} typed\n"));
        EXPECT_FALSE(drawings[0]->redraw_button().get_visible()) << "the old image is not older than its source";
        close();
    }
    ConfigManager().get_config_file("preferences.conf")->remove();
}

// Insert > Diagram cancelled, after a preview or on an empty dialog,
// inserts nothing and writes nothing. Two diagrams inserted then get files
// of their own, not those of an object the page names whose files are
// missing, and each shows its own source after a restart.
TEST_F(DrawingsInWindowTest, CancelledInsertInsertsNothingAndEachDiagramHasItsOwnFiles) {
    ASSERT_TRUE(installed("dot")) << "GraphViz comes with tools/setup-debian";
    autosave_soon();
    notebook({"diagrameditor"});
    const std::string text = "Left by an old cancel: {{./diagram.png?type=diagram}}\n";
    fixture->write_page("Page", text);
    const std::string extension = PluginManager()["diagrameditor"].preferences().get("prefer_svg").truthy()
                                      ? ".svg" : ".png";
    open("Page", 1);
    type_at_line_end("");
    const std::string insert = "/menubar/insert_menu/plugin_items/insert_image_diagram";
    auto insert_drawing = [&](const std::function<void()>& in_dialog) {
        gui::testing::DialogDriver driver({in_dialog});
        ASSERT_TRUE(testing::activate_menu_item(window->uimanager, insert));
        EXPECT_TRUE(driver.done());
        run_pending_events();
    };
    insert_drawing([] { write_in_dialog("digraph { cancelled }", false); });
    insert_drawing([] {
        auto* dialog = gui::testing::find_shown<ImageGeneratorDialog>();
        ASSERT_NE(dialog, nullptr);
        dialog->response(Gtk::RESPONSE_DELETE_EVENT);
    });
    EXPECT_FALSE(window->pageview()->page()->modified());
    EXPECT_FALSE(std::filesystem::exists(at("notebook/Page"))) << "nothing written";

    insert_drawing([] { write_in_dialog("digraph { first }", true); });
    insert_drawing([] { write_in_dialog("digraph { second }", true); });
    const std::string saved = page_file_once_it_holds("diagram-002");
    EXPECT_EQ(saved, page_file("Left by an old cancel: {{./diagram.png?type=diagram}}{{./diagram-001" + extension +
                               "?type=diagram}}{{./diagram-002" + extension + "?type=diagram}}\n"));
    EXPECT_EQ(fixture->dir.read("notebook/Page/diagram-001.dot"), "digraph { first }");
    EXPECT_EQ(fixture->dir.read("notebook/Page/diagram-002.dot"), "digraph { second }");
    EXPECT_NE(fixture->dir.read("notebook/Page/diagram-001" + extension),
              fixture->dir.read("notebook/Page/diagram-002" + extension));

    // After a restart each object shows its own file and source.
    close();
    std::vector<ImageGeneratorWidget*> drawings = open("Page", 3);
    ASSERT_EQ(drawings.size(), 3u);
    std::vector<std::string> shown;
    for (ImageGeneratorWidget* drawing : drawings)
        shown.push_back(drawing->model().image_file()->basename() + ": " + drawing->model().get_text());
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"diagram" + std::string("-001") + extension + ": digraph { first }",
                                               "diagram-002" + extension + ": digraph { second }",
                                               "diagram.png: "}));
    ConfigManager().get_config_file("preferences.conf")->remove();
}

}  // namespace
}  // namespace quenzo
