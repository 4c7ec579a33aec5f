#include "plugins/builtin_gui/builtin_gui.h"

#include <vector>

#include "plugins/backlinkpane/gui/backlinkpane_gui.h"
#include "plugins/bookmarksbar/gui/bookmarksbar_gui.h"
#include "plugins/builtin/builtin.h"
#include "plugins/distractionfree/gui/distractionfree_gui.h"
#include "plugins/journal/gui/journalpane.h"
#include "plugins/pageindex/gui/pageindexpane.h"
#include "plugins/pathbar/gui/pathbar_gui.h"
#include "plugins/plugin.h"
#include "plugins/sourceview/gui/sourceview_gui.h"
#include "plugins/tableeditor/gui/tableobjecttype.h"
#include "plugins/tasklist/gui/tasklistextension.h"
#include "plugins/tableofcontents/gui/tableofcontents_gui.h"
#include "plugins/toolbar/gui/toolbar_gui.h"

namespace quenzo {

namespace {

// Each adds the GUI extension classes of one plugin to its entry.
using GuiExtensionsFunction = void (*)(PluginRegistry&);

const std::vector<GuiExtensionsFunction>& gui_plugin_extensions() {
    static const std::vector<GuiExtensionsFunction> table = {
        gui::add_pageindex_gui_extensions,
        add_sourceview_gui_extensions,
        add_tableeditor_gui_extensions,
        gui::add_tasklist_gui_extensions,
        gui::add_journal_gui_extensions,
        add_backlinkpane_gui_extensions,
        add_sourceview_gui_extensions,
        add_tableofcontents_gui_extensions,
        gui::add_pathbar_gui_extensions,
        gui::add_bookmarksbar_gui_extensions,
        gui::add_distractionfree_gui_extensions,
        gui::add_toolbar_gui_extensions,
    };
    return table;
}

}  // namespace

void register_builtin_gui_plugins() {
    static const bool registered = [] {
        register_builtin_plugins();
        for (GuiExtensionsFunction add : gui_plugin_extensions()) add(PluginRegistry::builtin());
        return true;
    }();
    (void)registered;
}

}  // namespace quenzo
