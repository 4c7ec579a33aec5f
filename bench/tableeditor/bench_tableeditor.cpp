// Tables in the page editor, on a page like the GUI benchmark's 1 MB mixed
// page (456 sections, each with a table of five rows): the time to load the
// page into a buffer, to dump it for a save, and to make the object
// widgets, with the table editor plugin enabled and without it.
//
//   xvfb-run -a build/bench/tableeditor/bench_tableeditor

#include <gtkmm.h>

#include <cstdio>
#include <memory>
#include <string>

#include "base/process.h"
#include "bench/common/timing.h"
#include "config/basedirs.h"
#include "formats/registry.h"
#include "gui/icons.h"
#include "gui/pageview/textbuffer.h"
#include "gui/pageview/objectanchors.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "pluginframework/manager.h"

namespace quenzo::bench {
namespace {

std::string mixed_page(int sections) {
    std::string out = "====== Mixed ======\n\n";
    for (int n = 1; n <= sections; ++n) {
        out += "===== Section " + std::to_string(n) + " =====\n\n";
        for (int p = 0; p < 12; ++p)
            out += "the notes of a meeting **about** garden river //plans and// some [[Page:Link]] ideas "
                   "for later __with__ friends small tools and more words to fill the line.\n\n";
        for (int i = 0; i < 8; ++i) out += (i % 2 ? "[*] " : "[ ] ") + std::string("task item words here\n");
        out += "\n| Name | Amount | Note |\n|:-----|-------:|------|\n";
        for (int r = 0; r < 5; ++r)
            out += "| river " + std::to_string(r) + " | " + std::to_string(n * 7 % 1000) + " | **some** note |\n";
        out += "\n'''\nverbatim text here\n  indented\n'''\n\n";
    }
    return out;
}

void settle() {
    while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
}

void run(const std::string& label, const std::string& text) {
    ParseTree tree = get_parser("wiki")->parse(text);
    Glib::RefPtr<gui::TextBuffer> buffer;
    Timing load = timed([&] {
        buffer = gui::TextBuffer::create(nullptr, nullptr);
        buffer->set_parsetree(tree);
    });
    Timing dump = timed([&] { buffer->get_parsetree(); });
    // The table models alone, as the loader makes them.
    Timing models{};
    if (auto* type = dynamic_cast<gui::TableObjectTypeInterface*>(inserted_object_types().get("table"))) {
        models = timed([&] {
            for (const Element& child : tree.root()->children)
                if (child.tag == TABLE) type->model_from_element(child.attrib, child);
        });
    }
    auto anchors = buffer->list_objectanchors();
    std::vector<std::shared_ptr<InsertedObjectWidget>> widgets;
    Timing make = timed([&] {
        for (auto& [iter, anchor] : anchors) widgets.push_back(anchor->create_widget());
    });
    Gtk::Window window;
    Gtk::Box box;
    for (auto& widget : widgets)
        if (widget) box.pack_start(*widget, false, false);
    window.add(box);
    Timing shown = timed([&] {
        window.show_all();
        settle();
    });
    std::printf("%-22s %zu objects, %zu bytes\n", label.c_str(), anchors.size(), text.size());
    std::printf("  load into buffer     %s\n", load.text().c_str());
    std::printf("  dump for a save      %s\n", dump.text().c_str());
    if (models.wall > 0) std::printf("  table models alone   %s\n", models.text().c_str());
    std::printf("  make all widgets     %s  (%.1f us each)\n", make.text().c_str(),
                anchors.empty() ? 0.0 : make.wall * 1e6 / anchors.size());
    std::printf("  show and lay out all %s\n", shown.text().c_str());
}

}  // namespace
}  // namespace quenzo::bench

int main(int argc, char** argv) {
    using namespace quenzo;
    Gtk::Main kit(argc, argv);
    // The icons of checkboxes come from the source tree's data folder.
    set_quenzo_executable(std::string(QUENZO_SOURCE_ROOT) + "/quenzo");
    set_basedirs();
    gui::init_gui_toolkit();
    register_builtin_gui_plugins();
    const std::string text = bench::mixed_page(456);
    bench::run("without table editor", text);
    PluginManagerClass manager(PluginRegistry::builtin(), std::make_shared<SectionedConfigDict>());
    manager.register_new_extendable(inserted_object_types());
    manager.load_plugin("tableeditor");
    bench::run("with table editor", text);
    // Once more each way: the first run of a process pays for warming up.
    manager.remove_plugin("tableeditor");
    bench::run("without table editor", text);
    manager.load_plugin("tableeditor");
    bench::run("with table editor", text);
    return 0;
}
