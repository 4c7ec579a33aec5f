/*
 * Turns the links around one page into Graphviz DOT text and describes the plugin that shows them.
 * A recursive walk gathers links into one Walk, which carries both the result and the links
 * already met through the recursion. graph() then chooses the pages to draw in walk order and
 * writes their nodes and edges. Each call walks the index anew, as no result is kept in the
 * object.
 */
#include "plugins/linkmap/linkmap.h"

#include <limits>
#include <set>
#include <utility>

#include "applications/applications.h"
#include "base/i18n.h"
#include "notebook/index/reader.h"
#include "notebook/notebook.h"
#include "plugins/linkmap/dotlayout.h"

namespace quenzo {

PluginDescriptor linkmap_plugin_descriptor() {
    PluginDescriptor d;
    d.key = LINKMAP_PLUGIN_KEY;
    d.config_key = "LinkMapPlugin";
    d.info = PluginInfo{tr("Link Map"),
                        tr("This plugin provides a dialog with a graphical\n"
                           "representation of the linking structure of the\n"
                           "notebook. It can be used as a kind of \"mind map\"\n"
                           "showing how pages relate.\n"
                           "\n"
                           "This is a core plugin shipping with quenzo.\n"),
                        "The Quenzo developers", "Plugins:Link Map"};
    d.preferences = {
        {"button_in_headerbar", "bool", tr("Show linkmap button in headerbar"), Value(true)},
        {"zoom_fit", "bool", tr("Autozoom to fit map"), Value(false)},
        {"sticky", "bool", tr("Follow main window"), Value(false)},
        {"new_window", "bool", tr("Always open links in new windows"), Value(false)},
    };
    d.check_dependencies = [] {
        // The graph widget is built into the program; the layout needs
        // Graphviz.
        const bool fdp = Application(LINKMAP_LAYOUT_PROGRAM).tryexec();
        return DependencyCheck{fdp, {{"Quenzo DOT viewer", true, false}, {"GraphViz", fdp, false}}};
    };
    return d;
}

LinkMap::LinkMap(Notebook& notebook, Path path, int depth)
    : notebook_(notebook), path_(std::move(path)), depth_(depth) {}

std::vector<IndexLink> LinkMap::links(GCancellable* cancellable) const {
    Walk walk;
    walk_from(path_, depth_, walk, cancellable);
    // found is a member of a local, which a plain return would copy, so the move is spelled out.
    return std::move(walk.found);
}

void LinkMap::walk_from(const Path& path, int depth, Walk& walk, GCancellable* cancellable) const {
    // Throwing unwinds the whole recursion at once, and the partial list is lost with the Walk in
    // links().
    if (cancellable && g_cancellable_is_cancelled(cancellable)) throw DotLayoutCancelled("link map cancelled");
    for (const IndexLink& link : LinksView(reading_db(*notebook_.index())).list_links(path, LINK_DIR_BOTH)) {
        // A link is listed from both of its ends: A to B, met at A, comes again at B and is
        // dropped here. The pair is ordered, so B to A counts as another link.
        if (!walk.seen.emplace(link.source.name(), link.target.name()).second) continue;
        walk.found.push_back(link);
        const Path& other = link.source.name() == path.name() ? link.target : link.source;
        // Links are collected before the depth is tested, so the map reaches one step beyond it:
        // with depth 2, links of pages two steps away are still listed and may name pages three
        // steps away.
        if (depth > 0) walk_from(other, depth - 1, walk, cancellable);
    }
}

std::string LinkMap::get_dotcode() const { return graph(std::numeric_limits<std::size_t>::max()).dotcode; }

LinkMapGraph LinkMap::graph(std::size_t max_pages, GCancellable* cancellable) const {
    const std::vector<IndexLink> found = links(cancellable);
    auto quoted = [](const Path& page) { return "\"" + page.name() + "\""; };
    // The pages drawn: the first ones met, the centre first.
    std::set<std::string> pages = {path_.name()};
    // With max_pages 3 and links A to B, B to C and C to D, walked from A, pages ends with four
    // names and shown with A, B and C; the edge to D is left out. The centre goes in before the
    // limit is tested, so a limit of 0 still shows one page.
    std::set<std::string> shown = {path_.name()};
    for (const IndexLink& link : found)
        for (const Path* page : {&link.source, &link.target})
            if (pages.insert(page->name()).second && shown.size() < max_pages) shown.insert(page->name());
    std::vector<std::string> lines = {
        "digraph LINKS {",
        "  size=\"6,6\";",
        "  node [shape=note, style=\"filled\", color=\"#204a87\", fillcolor=\"#729fcf\"];",
        "  " + quoted(path_) + " [color=\"#4e9a06\", fillcolor=\"#8ae234\", URL=" + quoted(path_) + "]",
    };
    // Pages already declared, so that a page in several links gets one node line; the centre's is
    // written above.
    std::set<std::string> nodes = {path_.name()};
    for (const IndexLink& link : found) {
        if (!shown.contains(link.source.name()) || !shown.contains(link.target.name())) continue;
        for (const Path* page : {&link.source, &link.target})
            if (nodes.insert(page->name()).second)
                lines.push_back("  " + quoted(*page) + " [URL=" + quoted(*page) + "];");
        lines.push_back("  " + quoted(link.source) + " -> " + quoted(link.target) + ";");
    }
    lines.push_back("}");
    LinkMapGraph graph;
    for (const std::string& line : lines) graph.dotcode += line + "\n";
    graph.n_pages = pages.size();
    graph.n_shown = shown.size();
    return graph;
}

}  // namespace quenzo
