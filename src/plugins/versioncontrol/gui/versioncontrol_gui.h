#pragma once
// Where version control meets the main window: the "Save Version" and
// "Versions" commands, and the moments a version is saved by itself (when
// the window opens or the autosave settings change, at intervals, and when
// the window closes). The saving itself is the notebook-level
// VersionSaver's; this class wires it to the window, the plugin
// preferences and the notebook's plugin properties.
//
// Main thread only.

#include <memory>

#include "gui/mainwindow/mainwindow.h"
#include "plugins/versioncontrol/gui/versioncontroldialogs.h"
#include "plugins/versioncontrol/versioncontrol.h"

namespace quenzo::gui {

class VersionControlMainWindowExtension : public MainWindowExtension {
    QUENZO_ACTIONS(VersionControlMainWindowExtension)
public:
    using plugin_type = VersionControlPlugin;
    VersionControlMainWindowExtension(VersionControlPlugin& plugin, MainWindow& window);
    ~VersionControlMainWindowExtension() override;

    // Actions. Saving offers to make a repository first when the notebook
    // has none.
    void save_version();
    void show_versions();

    VersionControlNotebookExtension& notebook_extension() const { return notebook_extension_; }
    VersionSaver& saver() { return *saver_; }
    // The versions dialog while it is open, else null.
    VersionsDialog* versions_dialog() const;

protected:
    void teardown() override;

private:
    // Errors of the notebook's guard are logged: other handlers still run.
    void on_settings_changed();
    void on_properties_changed();
    void on_window_close();
    // The notebook's own settings would save versions by themselves: asks
    // the user once the window is up (not while it is being built), and
    // again only when those settings change.
    void ask_to_confirm_own_autosave();

    VersionControlNotebookExtension& notebook_extension_;
    std::unique_ptr<VersionSaver> saver_;
    sigc::connection close_connection_;
    sigc::connection confirmation_idle_;
    bool confirmation_asked_ = false;
    // One per window: asking again brings it to the front.
    std::unique_ptr<VersionsDialog> versions_dialog_;
};

// Adds the window class to the plugin's entry.
void add_versioncontrol_gui_extensions(PluginRegistry& registry);

}  // namespace quenzo::gui
