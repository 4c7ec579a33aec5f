#include "plugins/builtin/builtin.h"

#include "plugins/backlinkpane/backlinkpane.h"
#include "plugins/bookmarksbar/bookmarksbar.h"
#include "plugins/distractionfree/distractionfree.h"
#include "plugins/indexed_fts/indexed_fts.h"
#include "plugins/journal/journal.h"
#include "plugins/pageindex/pageindex.h"
#include "plugins/pathbar/pathbar.h"
#include "plugins/plugin.h"
#include "plugins/sourceview/sourceview.h"
#include "plugins/tableeditor/tableeditor.h"
#include "plugins/tableofcontents/tableofcontents.h"
#include "plugins/tasklist/tasklist.h"
#include "plugins/toolbar/toolbar.h"

namespace quenzo {

namespace {

using DescriptorFunction = PluginDescriptor (*)();

const DescriptorFunction BUILTIN_PLUGINS[] = {
    backlinkpane_plugin_descriptor,
    bookmarksbar_plugin_descriptor,
    distractionfree_plugin_descriptor,
    indexed_fts_plugin_descriptor,
    journal_plugin_descriptor,
    pageindex_plugin_descriptor,
    pathbar_plugin_descriptor,
    sourceview_plugin_descriptor,
    tableeditor_plugin_descriptor,
    tableofcontents_plugin_descriptor,
    tasklist_plugin_descriptor,
    toolbar_plugin_descriptor,
};

}  // namespace

void register_builtin_plugins() {
    static const bool registered = [] {
        for (DescriptorFunction describe : BUILTIN_PLUGINS) PluginRegistry::builtin().add(describe());
        return true;
    }();
    (void)registered;
}

}  // namespace quenzo
