/*
 * Enters the compiled-in plugins in a registry by walking a fixed table of functions, each
 * returning one plugin's descriptor. The table holds only function addresses, so a descriptor is
 * built when the walk calls its function. One entry point fills whatever registry the caller
 * passes; the other does so for the shared built-in registry, guarded so that a completed fill is
 * not repeated. GUI extensions join plugins that are already entered, so this fill has to come
 * before theirs.
 */
#include "plugins/builtin/builtin.h"

#include "plugins/arithmetic/arithmetic.h"
#include "plugins/attachmentbrowser/attachmentbrowser.h"
#include "plugins/backlinkpane/backlinkpane.h"
#include "plugins/diagrameditor/diagrameditor.h"
#include "plugins/ditaaeditor/ditaaeditor.h"
#include "plugins/equationeditor/equationeditor.h"
#include "plugins/gnu_r_ploteditor/gnu_r_ploteditor.h"
#include "plugins/gnuplot_ploteditor/gnuplot_ploteditor.h"
#include "plugins/mermaiddiagrameditor/mermaiddiagrameditor.h"
#include "plugins/scoreeditor/scoreeditor.h"
#include "plugins/sequencediagrameditor/sequencediagrameditor.h"
#include "plugins/commandpalette/commandpalette.h"
#include "plugins/bookmarksbar/bookmarksbar.h"
#include "plugins/distractionfree/distractionfree.h"
#include "plugins/indexed_fts/indexed_fts.h"
#include "plugins/insertsymbol/insertsymbol.h"
#include "plugins/inlinecalculator/inlinecalculator.h"
#include "plugins/journal/journal.h"
#include "plugins/linesorter/linesorter.h"
#include "plugins/osx_menubar/osx_menubar.h"
#include "plugins/linkmap/linkmap.h"
#include "plugins/pageindex/pageindex.h"
#include "plugins/pathbar/pathbar.h"
#include "pluginframework/plugin.h"
#include "plugins/printtobrowser/printtobrowser.h"
#include "plugins/quicknote/quicknote.h"
#include "plugins/screenshot/screenshot.h"
#include "plugins/sourceview/sourceview.h"
#include "plugins/spell/spell.h"
#include "plugins/tableeditor/tableeditor.h"
#include "plugins/tableofcontents/tableofcontents.h"
#include "plugins/tags/tags.h"
#include "plugins/tasklist/tasklist.h"
#include "plugins/versioncontrol/versioncontrol.h"
#include "plugins/windowtitleeditor/windowtitleeditor.h"
#include "plugins/zeitgeist_logger/zeitgeist_logger.h"
#include "plugins/trayicon/trayicon.h"
#include "plugins/toolbar/toolbar.h"

namespace quenzo {

namespace {

using DescriptorFunction = PluginDescriptor (*)();

// The order here is the order in which plugins enter the registry. An entry must match
// DescriptorFunction: no arguments, and the descriptor returned by value.
const DescriptorFunction BUILTIN_PLUGINS[] = {
    arithmetic_plugin_descriptor,
    attachmentbrowser_plugin_descriptor,
    backlinkpane_plugin_descriptor,
    diagrameditor_plugin_descriptor,
    ditaaeditor_plugin_descriptor,
    equationeditor_plugin_descriptor,
    gnu_r_ploteditor_plugin_descriptor,
    gnuplot_ploteditor_plugin_descriptor,
    mermaiddiagrameditor_plugin_descriptor,
    scoreeditor_plugin_descriptor,
    sequencediagrameditor_plugin_descriptor,
    commandpalette_plugin_descriptor,
    bookmarksbar_plugin_descriptor,
    distractionfree_plugin_descriptor,
    indexed_fts_plugin_descriptor,
    insertsymbol_plugin_descriptor,
    inlinecalculator_plugin_descriptor,
    journal_plugin_descriptor,
    linesorter_plugin_descriptor,
    osx_menubar_plugin_descriptor,
    linkmap_plugin_descriptor,
    pageindex_plugin_descriptor,
    printtobrowser_plugin_descriptor,
    quicknote_plugin_descriptor,
    screenshot_plugin_descriptor,
    pathbar_plugin_descriptor,
    sourceview_plugin_descriptor,
    spell_plugin_descriptor,
    tableeditor_plugin_descriptor,
    tableofcontents_plugin_descriptor,
    tags_plugin_descriptor,
    tasklist_plugin_descriptor,
    versioncontrol_plugin_descriptor,
    windowtitleeditor_plugin_descriptor,
    zeitgeist_plugin_descriptor,
    trayicon_plugin_descriptor,
    toolbar_plugin_descriptor,
};

}  // namespace

// Keeps no record of earlier calls: a second call with the same registry runs add() again for the
// whole table. Callers that may come more than once for the built-in registry go through
// register_builtin_plugins().
void add_builtin_plugins(PluginRegistry& registry) {
    for (DescriptorFunction describe : BUILTIN_PLUGINS) registry.add(describe());
}

void register_builtin_plugins() {
    // The initialiser of a local static runs on the first call only, and concurrent callers wait
    // until it has finished. If it throws, the static stays uninitialised and the next call starts
    // again at the head of the table.
    static const bool registered = [] {
        add_builtin_plugins(PluginRegistry::builtin());
        return true;
    }();
    (void)registered;
}

}  // namespace quenzo
