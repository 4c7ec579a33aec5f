/*
 * Puts two commands on a notebook window and turns preference changes, notebook property changes
 * and the window's closing into calls on one VersionSaver. Settings changes from either source run
 * through on_settings_changed(), which passes them to the saver and may queue a question to the
 * user. Both commands depend on the notebook extension's vcs() being non-null: save_version() can
 * create the repository, while show_versions() waits until there is one. Connections and the
 * queued question are dropped before the saver goes, because their callbacks use it.
 */
#include "plugins/versioncontrol/gui/versioncontrol_gui.h"

#include "base/errors_report.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "gui/messagedialogs.h"
#include "pluginframework/plugin.h"

namespace quenzo::gui {

namespace {

const Logger vcsgui_log("quenzo.plugins.versioncontrol");

}  // namespace

// The table is a function-local static, so it is built on the first call and shared by all
// windows; the window itself comes in through the member pointers.
const ActionTable& VersionControlMainWindowExtension::class_action_table() {
    static const ActionTable table(
        "VersionControlMainWindowExtension",
        {action("save_version", &VersionControlMainWindowExtension::save_version,
                {.label = tr("S_ave Version..."), .accelerator = "<Primary><shift>S", .menuhints = "notebook:edit"}),
         action("show_versions", &VersionControlMainWindowExtension::show_versions,
                {.label = tr("_Versions..."), .menuhints = "notebook"})});
    return table;
}

VersionControlMainWindowExtension::VersionControlMainWindowExtension(VersionControlPlugin& plugin, MainWindow& window)
    : MainWindowExtension(plugin, window),
      notebook_extension_(find_extension<VersionControlNotebookExtension>(*window.notebook())),
      saver_(std::make_unique<VersionSaver>(notebook_extension_)) {
    // With a repository in place the saver hears of the settings at once, without waiting for a
    // change. Without one the versions command is greyed out until save_version() has made a
    // repository.
    if (notebook_extension_.vcs())
        on_settings_changed();
    else
        get_action(*this, "show_versions").set_sensitive(false);
    close_connection_ = window.signal_close().connect([this] { on_window_close(); });
    connectto(plugin.preferences(), "changed", [this] { on_settings_changed(); });
    connectto(notebook_extension_.properties(), "changed", [this] { on_properties_changed(); });
}

VersionControlMainWindowExtension::~VersionControlMainWindowExtension() {
    // Callbacks go first, since they capture this object. The dialog goes next, and the saver is
    // still alive while its commit thread is waited for.
    confirmation_idle_.disconnect();
    close_connection_.disconnect();
    disconnect_all();
    versions_dialog_.reset();
    // A commit still running finishes before its saver goes.
    if (saver_) saver_->wait_for_commit();
}

void VersionControlMainWindowExtension::teardown() {
    // The interval timer stops before the connections are cut. The versions dialog and the saver
    // stay until the destructor, which repeats the disconnects; a second disconnect does nothing.
    saver_->stop_timer();
    confirmation_idle_.disconnect();
    close_connection_.disconnect();
    disconnect_all();
}

void VersionControlMainWindowExtension::on_settings_changed() {
    try {
        saver_->on_settings_changed();
    } catch (const NotebookOperationOngoing& busy) {
        vcsgui_log.error("Could not save version: %s", busy.msg());
    }
    // Runs even after a busy notebook was logged above. The asked flag and the connected() test
    // together keep a burst of changes from queueing more than one question.
    if (notebook_extension_.vcs() && notebook_extension_.own_autosave_awaits_confirmation() && !confirmation_asked_ &&
        !confirmation_idle_.connected())
        confirmation_idle_ = Glib::signal_idle().connect([this] {
            ask_to_confirm_own_autosave();
            // Returning false removes the idle handler after one run, so connected() is false
            // again and a later properties change can queue a new question.
            return false;
        });
}

void VersionControlMainWindowExtension::on_properties_changed() {
    // Clearing the flag first is what lets on_settings_changed() ask again. A change of the plugin
    // preferences leaves it set, so an answer of no holds until the notebook's properties change.
    confirmation_asked_ = false;
    on_settings_changed();
}

void VersionControlMainWindowExtension::ask_to_confirm_own_autosave() {
    // Checked again because the settings may have changed between queueing the idle handler and
    // its run.
    if (!notebook_extension_.own_autosave_awaits_confirmation()) return;
    // Set before the dialog runs, so that a preference change arriving while the question is open
    // does not queue a second one.
    confirmation_asked_ = true;
    const bool allowed =
        QuestionDialog(&window, tr("Save versions of this notebook automatically?"),
                       format(tr("The properties of the notebook \"%s\" ask to save versions automatically, which "
                                 "runs its version control program in the notebook's folder.\n\nAllow this only "
                                 "for a notebook you trust."),
                              window.notebook()->name()))
            .run();
    if (!allowed) return;
    // Confirm first, then pass the settings on: the saver then sees the confirmed state, and the
    // check in on_settings_changed() no longer finds anything waiting.
    notebook_extension_.confirm_own_autosave();
    on_settings_changed();
}

void VersionControlMainWindowExtension::on_window_close() {
    // Either kind of automatic saving is enough for a version on closing; with both off the close
    // handler does nothing.
    if (!notebook_extension_.get_preference("autosave").truthy() &&
        !notebook_extension_.get_preference("autosave_at_interval").truthy())
        return;
    try {
        saver_->do_save_version();
    } catch (...) {
        // Closing goes on.
        log_error(std::current_exception());
    }
}

void VersionControlMainWindowExtension::save_version() {
    if (!notebook_extension_.vcs()) {
        // No label means the user cancelled or no tool was available, and the notebook stays as it
        // was.
        const std::optional<std::string> label = VersionControlInitDialog(&window).run_for_label();
        if (!label) return;
        notebook_extension_.init_vcs(*label);
        if (notebook_extension_.vcs()) {
            get_action(*this, "show_versions").set_sensitive(true);
            on_settings_changed();
        }
    }
    // Tested again because init_vcs() may leave the notebook without a repository; the save dialog
    // needs one.
    if (!notebook_extension_.vcs()) return;
    // Held until the function returns, so it covers the whole run of the dialog, including its
    // commit.
    NotebookState guard(notebook_extension_.notebook());
    SaveVersionDialog(&window, *saver_, notebook_extension_.vcs()).run();
}

VersionsDialog* VersionControlMainWindowExtension::versions_dialog() const {
    // A dialog the user closed is still owned here but reports destroyed(), so it counts as absent
    // and show_versions() builds a new one.
    return versions_dialog_ && !versions_dialog_->destroyed() ? versions_dialog_.get() : nullptr;
}

void VersionControlMainWindowExtension::show_versions() {
    if (!notebook_extension_.vcs()) return;
    if (!versions_dialog()) {
        std::optional<Path> page;
        if (window.page()) page = Path(window.page()->name());
        // The closed dialog is deleted before its successor is built; assigning alone would
        // construct the new one while the old still existed.
        versions_dialog_.reset();
        versions_dialog_ = std::make_unique<VersionsDialog>(&window, notebook_extension_.vcs(), window.notebook(), page);
        versions_dialog_->show_all();
    }
    versions_dialog_->present();
}

void add_versioncontrol_gui_extensions(PluginRegistry& registry) {
    registry.add_extension_classes(VERSIONCONTROL_PLUGIN_KEY,
                                   {ExtensionClass::of<VersionControlMainWindowExtension>()});
}

}  // namespace quenzo::gui
