// A drawing plugin in the page editor: an image object of its kind loads as
// the plugin's object, redraws a missing image from its script, shows in
// its widget, is written back unchanged, and has its insert command.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <glib.h>

#include "base/glib_ptr.h"
#include "base/process.h"
#include "base/strings.h"
#include "config/basedirs.h"
#include "formats/registry.h"
#include "gui/icons.h"
#include "gui/images.h"
#include "gui/pageview/insertobjectactions.h"
#include "gui/pageview/objectanchors.h"
#include "gui/pageview/textbuffer.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "plugins/imagegenerator/gui/imagegenerator_gui.h"
#include "plugins/manager.h"
#include "plugins/notebook_fixture.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

using gui::PluginInsertedObjectAnchor;
using gui::TextBuffer;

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

TEST_F(DrawingsInPagesTest, DiagramLoadsRedrawsShowsAndSavesUnchanged) {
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

    auto buffer = TextBuffer::create(notebook.get(), page.get());
    buffer->set_parsetree(get_parser("wiki")->parse(text));
    PluginInsertedObjectAnchor* anchor = nullptr;
    for (const auto& [iter, found] : buffer->list_objectanchors())
        if (auto* plugin = dynamic_cast<PluginInsertedObjectAnchor*>(found.operator->())) anchor = plugin;
    ASSERT_NE(anchor, nullptr);
    ASSERT_NE(anchor->objecttype(), nullptr);
    EXPECT_EQ(anchor->objecttype()->name(), "image+diagram");
    EXPECT_TRUE(anchor->is_inline());

    // The missing image was drawn from its script on load.
    ASSERT_TRUE(attachments->file("flow.png")->exists());
    EXPECT_TRUE(attachments->file("flow.png")->read_binary().starts_with("\x89PNG"));

    auto widget = std::dynamic_pointer_cast<ImageGeneratorWidget>(anchor->create_widget());
    ASSERT_TRUE(widget);
    EXPECT_EQ(widget->image().get_storage_type(), Gtk::IMAGE_PIXBUF);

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

}  // namespace
}  // namespace quenzo
