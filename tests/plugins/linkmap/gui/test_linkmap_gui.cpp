// The link map dialog in a main window: opened by its action for the shown
// page, drawn by Graphviz, zoomed, and pages opened by clicking them in the
// map, in the main window or in a window of their own.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "actions/actions.h"
#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/mainwindow/private_config.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "plugins/linkmap/gui/linkmap_gui.h"
#include "pluginframework/manager.h"

namespace quenzo::testing {
namespace {

using gui::LinkMapDialog;
using gui::LinkMapPageViewExtension;

std::vector<std::string> node_names(const DotLayout& layout) {
    std::vector<std::string> names;
    for (const DotNode& node : layout.nodes) names.push_back(node.name);
    std::sort(names.begin(), names.end());
    return names;
}

// A press of a mouse button at a widget point.
GdkEventButton button_press(gui::DotViewerWidget& widget, double x, double y, guint button) {
    GdkEventButton event{};
    event.type = GDK_BUTTON_PRESS;
    event.window = widget.get_window()->gobj();
    event.x = x;
    event.y = y;
    event.button = button;
    return event;
}

class LinkMapGuiTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        write_page("Alpha", "[[Beta]]\n");
        write_page("Beta", "[[Gamma]]\n");
        write_page("Gamma", "[[Delta]]\n");
        write_page("Delta", "[[Epsilon]]\n");
        register_builtin_gui_plugins();
        preferences = &PluginManager().load_plugin("linkmap").preferences();
        for (const char* key : {"zoom_fit", "sticky", "new_window"}) preferences->set(key, false);
    }
    void TearDown() override {
        MainWindowFixture::TearDown();
        PluginManager().remove_plugin("linkmap");
    }

    LinkMapPageViewExtension& extension() { return find_extension<LinkMapPageViewExtension>(*window->pageview()); }
    LinkMapDialog& open_dialog() {
        get_action(extension(), "show_linkmap").activate();
        run_pending_events();
        LinkMapDialog& dialog = *extension().dialogs().back();
        wait_drawn(dialog);
        return dialog;
    }
    // The map is laid out beside the main loop: turns the loop until it is
    // shown (at most 20 s).
    static void wait_drawn(LinkMapDialog& dialog) {
        quenzo::testing::run_main_loop_until([&] { return !dialog.drawing(); }, std::chrono::seconds(20));
        run_pending_events();
    }
    // Where a node sits in the widget.
    std::pair<double, double> centre_of(LinkMapDialog& dialog, const std::string& name) {
        for (const DotNode& node : dialog.xdotview().layout().nodes)
            if (node.name == name) return dialog.xdotview().to_widget(node.x, node.y);
        throw std::invalid_argument(name);
    }

    PrivateConfigFolder config;
    ConfigDict* preferences = nullptr;
};

TEST_F(LinkMapGuiTest, DialogDrawsTheMapOfTheShownPage) {
    make_window(Path("Alpha"));
    LinkMapDialog& dialog = open_dialog();
    EXPECT_EQ(dialog.get_title(), "Alpha - Demo - LinkMap");
    EXPECT_TRUE(dialog.get_visible());
    EXPECT_FALSE(dialog.get_modal());
    EXPECT_EQ(node_names(dialog.xdotview().layout()), (std::vector<std::string>{"Alpha", "Beta", "Delta", "Gamma"}));

    gui::DotViewerWidget& view = dialog.xdotview();
    EXPECT_DOUBLE_EQ(view.zoom(), 1.0);
    view.zoom_in();
    EXPECT_DOUBLE_EQ(view.zoom(), 1.25);
    view.zoom_100();
    view.zoom_out();
    EXPECT_DOUBLE_EQ(view.zoom(), 0.8);
    view.zoom_to_fit();
    EXPECT_LE(view.layout().width() * view.zoom(), view.get_allocated_width());
    EXPECT_LE(view.layout().height() * view.zoom(), view.get_allocated_height());
    EXPECT_TRUE(view.layout().width() * view.zoom() > view.get_allocated_width() - 30 ||
                view.layout().height() * view.zoom() > view.get_allocated_height() - 30)
        << "fits one side";

    // With "zoom_fit" a new map fits the dialog as soon as it shows.
    preferences->set("zoom_fit", true);
    LinkMapDialog& fitted = open_dialog();
    EXPECT_LE(fitted.xdotview().layout().width() * fitted.xdotview().zoom(), fitted.xdotview().get_allocated_width());
    EXPECT_GT(fitted.xdotview().zoom(), 0.1);
    fitted.response(Gtk::RESPONSE_CLOSE);
    EXPECT_TRUE(fitted.destroyed());
    EXPECT_EQ(extension().dialogs().size(), 1u);
    preferences->set("zoom_fit", false);

    // Each action opens a dialog of its own.
    window->open_page(Path("Gamma"));
    LinkMapDialog& second = open_dialog();
    EXPECT_EQ(extension().dialogs().size(), 2u);
    EXPECT_EQ(second.get_title(), "Gamma - Demo - LinkMap");
    // Without "sticky" a refresh keeps the page of the opening.
    dialog.refresh_xdotview();
    wait_drawn(dialog);
    EXPECT_EQ(dialog.get_title(), "Alpha - Demo - LinkMap");
}

TEST_F(LinkMapGuiTest, ClickingAPageOpensIt) {
    make_window(Path("Alpha"));
    LinkMapDialog& dialog = open_dialog();
    gui::DotViewerWidget& view = dialog.xdotview();
    std::vector<std::string> clicked;
    view.signal_clicked().connect(
        [&clicked](const std::string& url, GdkEventButton*) {
            clicked.push_back(url);
            return true;
        });

    // The first button on a page opens it here; with "sticky" the map
    // follows.
    preferences->set("sticky", true);
    auto [x, y] = centre_of(dialog, "Beta");
    GdkEventButton press = button_press(view, x, y, 1);
    gtk_widget_event(GTK_WIDGET(view.gobj()), reinterpret_cast<GdkEvent*>(&press));
    EXPECT_EQ(clicked, std::vector<std::string>{"Beta"});
    EXPECT_EQ(shown(), "Beta");
    EXPECT_EQ(dialog.get_title(), "Beta - Demo - LinkMap");
    wait_drawn(dialog);

    // Empty space is the viewer's own (it pans).
    clicked.clear();
    press = button_press(view, 1, 1, 1);
    gtk_widget_event(GTK_WIDGET(view.gobj()), reinterpret_cast<GdkEvent*>(&press));
    EXPECT_TRUE(clicked.empty());

    // The middle button opens a window of its own.
    std::tie(x, y) = centre_of(dialog, "Gamma");
    press = button_press(view, x, y, 2);
    gtk_widget_event(GTK_WIDGET(view.gobj()), reinterpret_cast<GdkEvent*>(&press));
    EXPECT_EQ(clicked, std::vector<std::string>{"Gamma"});
    EXPECT_EQ(shown(), "Beta");
    ASSERT_EQ(gui::PageWindow::page_windows().size(), 1u);

    // A URL in the printed form of a byte string is read as its text.
    preferences->set("sticky", false);
    dialog.on_node_clicked("b'Delta'", nullptr);
    EXPECT_EQ(shown(), "Delta");
    EXPECT_EQ(dialog.get_title(), "Beta - Demo - LinkMap") << "no redraw without sticky";
}

TEST_F(LinkMapGuiTest, ABigMapIsLaidOutBesideTheWindowAndCutWithANote) {
    // A hub linked with more pages than the map draws.
    std::string hub;
    for (int i = 0; i < 260; ++i) {
        const std::string name = "Spoke " + std::to_string(i);
        write_page(name, "[[Rim " + std::to_string(i) + "]]\n");
        hub += "[[" + name + "]]\n";
    }
    write_page("Hub", hub);
    make_window(Path("Hub"));
    notebook->index()->check_and_update();

    // The action returns at once: the window turns its main loop while
    // the map is walked and laid out, with the spinner going.
    get_action(extension(), "show_linkmap").activate();
    LinkMapDialog& dialog = *extension().dialogs().back();
    EXPECT_TRUE(dialog.drawing());
    int turns = 0;
    Glib::signal_timeout().connect_once([&turns] { ++turns; }, 0);
    wait_drawn(dialog);
    EXPECT_EQ(turns, 1) << "the main loop ran during the layout";
    ASSERT_FALSE(dialog.drawing());
    EXPECT_EQ(dialog.xdotview().layout().nodes.size(), LinkMapDialog::MAX_PAGES);
    EXPECT_EQ(dialog.note(), "The map shows 200 of the 521 pages linked around this page.");

    // Closing during a layout stops it; nothing arrives afterwards.
    dialog.refresh_xdotview();
    EXPECT_TRUE(dialog.drawing());
    dialog.response(Gtk::RESPONSE_CLOSE);
    EXPECT_FALSE(dialog.drawing());
    run_pending_events();

    // A small map has no note.
    window->open_page(Path("Alpha"));
    EXPECT_EQ(open_dialog().note(), "");
}

TEST_F(LinkMapGuiTest, PlainViewerReportsOnlyTheFirstButton) {
    gui::DotViewerWidget view("fdp");
    Gtk::Window top;
    top.add(view);
    top.set_default_size(300, 300);
    top.show_all();
    view.set_dotcode("digraph { a [URL=\"A\"]; b; a -> b; }");
    run_pending_events();
    std::vector<std::string> clicked;
    view.signal_clicked().connect([&clicked](const std::string& url, GdkEventButton*) {
        clicked.push_back(url);
        return true;
    });
    for (const DotNode& node : view.layout().nodes) {
        auto [x, y] = view.to_widget(node.x, node.y);
        for (guint button : {1u, 2u, 3u}) {
            GdkEventButton press = button_press(view, x, y, button);
            gtk_widget_event(GTK_WIDGET(view.gobj()), reinterpret_cast<GdkEvent*>(&press));
        }
    }
    EXPECT_EQ(clicked, std::vector<std::string>{"A"}) << "b has no URL; buttons 2 and 3 are not reported";
    EXPECT_THROW(view.set_dotcode("digraph {"), DotLayoutError);
    EXPECT_EQ(view.layout().nodes.size(), 2u) << "the old graph stays";
}

}  // namespace
}  // namespace quenzo::testing
