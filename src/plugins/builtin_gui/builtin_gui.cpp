/*
 * Joins the toolkit-dependent extension classes to plugins that a registry already holds. A table
 * lists one function per plugin GUI, and each function receives the registry and adds its classes
 * to its own plugin's entry. For the built-in registry the work runs in two stages under a single
 * once-only guard: first the plain descriptors, then the extensions. With another registry the
 * caller has to do the first stage itself.
 */
#include "plugins/builtin_gui/builtin_gui.h"

#include <vector>

#include "plugins/arithmetic/gui/arithmetic_gui.h"
#include "plugins/attachmentbrowser/gui/attachmentbrowser_gui.h"
#include "plugins/backlinkpane/gui/backlinkpane_gui.h"
#include "plugins/bookmarksbar/gui/bookmarksbar_gui.h"
#include "plugins/builtin/builtin.h"
#include "plugins/imagegenerator/gui/imagegenerator_gui.h"
#include "plugins/commandpalette/gui/commandpalette_gui.h"
#include "plugins/insertsymbol/gui/insertsymbol_gui.h"
#include "plugins/inlinecalculator/gui/inlinecalculator_gui.h"
#include "plugins/distractionfree/gui/distractionfree_gui.h"
#include "plugins/journal/gui/journalpane.h"
#include "plugins/linesorter/gui/linesorter_gui.h"
#include "plugins/osx_menubar/gui/osx_menubar_gui.h"
#include "plugins/linkmap/gui/linkmap_gui.h"
#include "plugins/pageindex/gui/pageindexpane.h"
#include "plugins/pathbar/gui/pathbar_gui.h"
#include "pluginframework/plugin.h"
#include "plugins/printtobrowser/gui/printtobrowser_gui.h"
#include "plugins/quicknote/gui/quicknote_gui.h"
#include "plugins/screenshot/gui/screenshot_gui.h"
#include "plugins/sourceview/gui/sourceview_gui.h"
#include "plugins/spell/gui/spell_gui.h"
#include "plugins/tableeditor/gui/tableobjecttype.h"
#include "plugins/tasklist/gui/tasklistextension.h"
#include "plugins/tableofcontents/gui/tableofcontents_gui.h"
#include "plugins/versioncontrol/gui/versioncontrol_gui.h"
#include "plugins/windowtitleeditor/gui/windowtitleeditor_gui.h"
#include "plugins/zeitgeist_logger/gui/zeitgeist_logger_gui.h"
#include "plugins/trayicon/gui/trayicon_gui.h"
#include "plugins/tags/gui/tagspane.h"
#include "plugins/toolbar/gui/toolbar_gui.h"

namespace quenzo {

namespace {

// Each adds the GUI extension classes of one plugin to its entry.
using GuiExtensionsFunction = void (*)(PluginRegistry&);

// Hands out a reference to the one table, which lives until the program ends, so callers iterate
// over it without copying.
const std::vector<GuiExtensionsFunction>& gui_plugin_extensions() {
    // Built on the first call rather than at program start. The entries differ in namespace, some
    // in gui and some directly in quenzo, but share one signature.
    static const std::vector<GuiExtensionsFunction> table = {
        gui::add_pageindex_gui_extensions,
        add_sourceview_gui_extensions,
        add_tableeditor_gui_extensions,
        gui::add_tasklist_gui_extensions,
        gui::add_journal_gui_extensions,
        gui::add_linkmap_gui_extensions,
        add_backlinkpane_gui_extensions,
        add_tableofcontents_gui_extensions,
        gui::add_versioncontrol_gui_extensions,
        add_imagegenerator_gui_extensions,
        add_insertsymbol_gui_extensions,
        add_linesorter_gui_extensions,
        add_commandpalette_gui_extensions,
        add_windowtitleeditor_gui_extensions,
        add_zeitgeist_logger_gui_extensions,
        add_osx_menubar_gui_extensions,
        add_arithmetic_gui_extensions,
        add_inlinecalculator_gui_extensions,
        gui::add_quicknote_gui_extensions,
        gui::add_trayicon_gui_extensions,
        gui::add_screenshot_gui_extensions,
        gui::add_printtobrowser_gui_extensions,
        gui::add_spell_gui_extensions,
        gui::add_tags_gui_extensions,
        add_attachmentbrowser_gui_extensions,
        gui::add_pathbar_gui_extensions,
        gui::add_bookmarksbar_gui_extensions,
        gui::add_distractionfree_gui_extensions,
        gui::add_toolbar_gui_extensions,
    };
    return table;
}

}  // namespace

// Runs the functions in table order on the given registry. An exception from one of them ends the
// loop, and the extensions added before it stay in the registry.
void add_builtin_gui_extensions(PluginRegistry& registry) {
    for (GuiExtensionsFunction add : gui_plugin_extensions()) add(registry);
}

void register_builtin_gui_plugins() {
    // Guards both stages together. If either throws, the static is not set and a later call runs
    // the lambda again; the descriptors are then not entered twice, because
    // register_builtin_plugins() has its own guard.
    static const bool registered = [] {
        // Must come first: the extension functions look for plugins that are already entered, and
        // would end in PluginNotFoundError on an empty registry. It does nothing if the
        // descriptors were registered earlier.
        register_builtin_plugins();
        add_builtin_gui_extensions(PluginRegistry::builtin());
        return true;
    }();
    (void)registered;
}

}  // namespace quenzo
