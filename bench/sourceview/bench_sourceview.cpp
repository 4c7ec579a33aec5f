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
#include "common/timing.h"
#include "formats/registry.h"
#include "gui/icons.h"
#include "gui/pageview/objectanchors.h"
#include "gui/pageview/textbuffer.h"
#include "insertedobjects/insertedobjects.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "plugins/manager.h"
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
    gui::init_gui_toolkit();
    register_builtin_gui_plugins();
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

    const ParseTree tree = get_parser("wiki")->parse(page_of(blocks));
    Glib::RefPtr<gui::TextBuffer> buffer;
    auto load = bench::timed([&] {
        buffer = gui::TextBuffer::create(nullptr, nullptr);
        buffer->set_parsetree(tree);
    });
    std::printf("page of %d blocks into a page buffer: %s\n", blocks, load.text().c_str());

    view.set_buffer(buffer);
    std::vector<std::shared_ptr<InsertedObjectWidget>> widgets;
    auto make = bench::timed([&] {
        for (const auto& [iter, anchor] : buffer->list_objectanchors()) {
            auto widget = anchor->create_widget();
            view.add_child_at_anchor(*widget, anchor);
            widget->show_all();
            widgets.push_back(widget);
        }
    });
    std::printf("%d widgets made: %s, %.3f ms each\n", blocks, make.text().c_str(), make.wall * 1000 / blocks);
    auto layout = bench::timed(flush_events);
    std::printf("first layout and drawing: %s\n", layout.text().c_str());
    auto save = bench::timed([&] { join(get_dumper("wiki")->dump(*buffer->get_parsetree()), ""); });
    std::printf("page dumped back to wiki text: %s\n", save.text().c_str());
    widgets.clear();
    return 0;
}
