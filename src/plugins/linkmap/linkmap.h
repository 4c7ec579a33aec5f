#pragma once
// The link map plugin (key "linkmap"): a dialog that draws the pages around
// the current page and the links between them, as a "mind map" of the
// notebook. LinkMap walks the index's links and writes the graph as DOT
// text; the dialog lays it out with Graphviz (plugins/linkmap/dotlayout.h).
//
//   std::string dot = LinkMap(notebook, Path("Projects")).get_dotcode();
//
// It reads the index through reading_db() (notebook/index/reader.h): on
// the main thread, or on a worker thread with a reader bound.

#include <gio/gio.h>

#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "notebook/index/links.h"
#include "notebook/path.h"
#include "pluginframework/plugin.h"

namespace quenzo {

class Notebook;

inline constexpr const char* LINKMAP_PLUGIN_KEY = "linkmap";
// The Graphviz program that lays the map out.
inline constexpr const char* LINKMAP_LAYOUT_PROGRAM = "fdp";

// The plugin's entry in the table of built-in plugins.
PluginDescriptor linkmap_plugin_descriptor();

// A map cut to a number of pages, for drawing.
struct LinkMapGraph {
    std::string dotcode;
    std::size_t n_pages = 0;  // met by the walk
    std::size_t n_shown = 0;  // in the DOT text
    bool cut() const { return n_shown < n_pages; }
};

class LinkMap {
public:
    LinkMap(Notebook& notebook, Path path, int depth = 2);

    // The links met by walking outward from the page in both directions,
    // depth first, each link once: a link already seen is skipped with the
    // walk behind it. IndexNotFoundError for a page not in the index.
    // A cancellable, when given and cancelled (from any thread), ends the
    // walk at the next page with DotLayoutCancelled, as it ends a layout:
    // a dialog closed during a long walk must not wait for it.
    std::vector<IndexLink> links(GCancellable* cancellable = nullptr) const;
    // The map as DOT text: the page green, the others blue, each node with
    // its page name as URL, one edge per link.
    std::string get_dotcode() const;
    // The same with at most `max_pages` pages: the first ones the walk
    // meets, and the links between them. A graph of thousands of pages
    // takes Graphviz minutes to lay out and shows nothing a user can read.
    LinkMapGraph graph(std::size_t max_pages, GCancellable* cancellable = nullptr) const;

private:
    struct Walk {
        std::vector<IndexLink> found;
        // (source, target) of every link met.
        std::set<std::pair<std::string, std::string>> seen;
    };
    void walk_from(const Path& path, int depth, Walk& walk, GCancellable* cancellable) const;

    Notebook& notebook_;
    Path path_;
    int depth_;
};

}  // namespace quenzo
