// Code blocks in the editor: the first block (which reads the library's
// languages and schemes), then a page of many blocks loaded into a page
// buffer and their widgets made and laid out in a text view.
// Run: xvfb-run -a build/bench/sourceview/bench_sourceview [BLOCKS]

#include <gtkmm.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/strings.h"
#include "bench/common/timing.h"
#include "formats/registry.h"
#include "gui/icons.h"
#include "gui/insertedobjectwidget.h"
#include "gui/pageview/objectanchors.h"
#include "gui/pageview/textbuffer.h"
#include "insertedobjects/insertedobjects.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "pluginframework/manager.h"
#include "plugins/sourceview/sourceview.h"

using namespace quenzo;

namespace {

std::string page_of(int blocks) {
    std::string page;
    for (int i = 0; i < blocks; ++i)
        page += "Block " + std::to_string(i) + "\n{{{code: lang=\"python\"\ndef f" + std::to_string(i) +
                "(x):\n    return x * " + std::to_string(i) + "  # times\n}}}\n";
    return page;
}

void flush_events() {
    while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
}

}  // namespace

int main(int argc, char** argv) {
    const int blocks = argc > 1 ? std::atoi(argv[1]) : 500;
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "No display: run under xvfb-run\n");
        return 1;
    }
    Gtk::Main::init_gtkmm_internals();
    gui::init_gui_toolkit();
    // At every start of the GUI: the colour schemes become the choices of
    // the "theme" preference.
    auto registration = bench::timed([] { register_builtin_gui_plugins(); });
    std::printf("plugins registered with the GUI (schemes read): %s\n", registration.text().c_str());
    PluginManager().register_new_extendable(inserted_object_types());
    PluginManager().load_plugin(SOURCEVIEW_PLUGIN_KEY);

    Gtk::Window window;
    window.set_default_size(800, 600);
    Gtk::ScrolledWindow scrolled;
    Gtk::TextView view;
    scrolled.add(view);
    window.add(scrolled);
    window.show_all();
    flush_events();

    auto first = bench::timed([&] {
        auto buffer = gui::TextBuffer::create(nullptr, nullptr);
        buffer->set_parsetree(get_parser("wiki")->parse(page_of(1)));
        for (const auto& [iter, anchor] : buffer->list_objectanchors()) anchor->create_widget();
    });
    std::printf("first code block (languages and schemes read): %s\n", first.text().c_str());

    // Each unknown object's header names the plugin that provides its type,
    // found by making every plugin's object types once.
    auto lookup = bench::timed([] { find_plugin_for_object_type("nosuch"); }, 100);
    std::printf("plugin looked up for an unknown object type: %.3f ms\n", lookup.wall * 1000);

    // The same page with a type no plugin provides: plain text views in
    // the same frames, for comparison.
    for (const char* type : {"code", "nosuch"}) {
        std::string text = replace_all(page_of(blocks), "{{{code:", std::string("{{{") + type + ":");
        const ParseTree tree = get_parser("wiki")->parse(text);
        Glib::RefPtr<gui::TextBuffer> buffer;
        auto load = bench::timed([&] {
            buffer = gui::TextBuffer::create(nullptr, nullptr);
            buffer->set_parsetree(tree);
        });
        std::printf("[%s] page of %d blocks into a page buffer: %s\n", type, blocks, load.text().c_str());
        view.set_buffer(buffer);
        flush_events();
        std::vector<std::shared_ptr<InsertedObjectWidget>> widgets;
        auto make = bench::timed([&] {
            for (const auto& [iter, anchor] : buffer->list_objectanchors()) widgets.push_back(anchor->create_widget());
        });
        std::printf("[%s] %d widgets made: %s, %.3f ms each\n", type, blocks, make.text().c_str(),
                    make.wall * 1000 / blocks);
        auto place = bench::timed([&] {
            auto anchors = buffer->list_objectanchors();
            for (std::size_t i = 0; i < anchors.size(); ++i) {
                view.add_child_at_anchor(*widgets[i], anchors[i].second);
                widgets[i]->show_all();
            }
        });
        std::printf("[%s] placed in the view: %s\n", type, place.text().c_str());
        auto layout = bench::timed(flush_events);
        std::printf("[%s] first layout and drawing: %s\n", type, layout.text().c_str());
        auto save = bench::timed([&] { join(get_dumper("wiki")->dump(*buffer->get_parsetree()), ""); });
        std::printf("[%s] page dumped back to wiki text: %s\n", type, save.text().c_str());
        view.set_buffer(Gtk::TextBuffer::create());
        widgets.clear();
        flush_events();
    }
    return 0;
}
