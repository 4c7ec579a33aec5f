#pragma once
// Where the quick note meets the GUI: the "Quick Note..." action of main
// windows, and the GUI end of "--plugin quicknote" (the dialog as a window
// of its own that keeps the GUI process running while open, and the
// clipboard that "--input clipboard" reads in the starting process).
//
// Main thread only.

#include <memory>

#include "gui/mainwindow/mainwindow.h"
#include "pluginframework/plugin.h"
#include "plugins/quicknote/quicknote.h"

namespace quenzo::gui {

class QuickNoteDialog;

class QuickNoteMainWindowExtension : public MainWindowExtension {
    QUENZO_ACTIONS(QuickNoteMainWindowExtension)
public:
    QuickNoteMainWindowExtension(PluginClass& plugin, MainWindow& window);

    // The action: the window's one dialog, for its notebook, not modal.
    void show_quick_note();
};

// A dialog with no parent window that belongs to the application of this
// process (when there is one) until it closes; used by the command line
// and the tray icon.
QuickNoteDialog& show_quick_note_dialog(const QuickNoteRequest& request);

// Joins the action to the plugin's entry and installs the command's dialog
// and clipboard reader.
void add_quicknote_gui_extensions(PluginRegistry& registry);

}  // namespace quenzo::gui
