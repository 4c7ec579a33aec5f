#pragma once
// The version-control plugin (key "versioncontrol"): keeps versions of a
// notebook folder in a Bazaar, Mercurial, Git or Fossil repository.
//
// VCS finds the repository around a notebook folder, or makes a backend by
// the tool's label. The notebook extension owns the backend of one open
// notebook. VersionSaver decides when a version is saved (at once when the
// settings ask for autosaving, every N minutes, at window close, or on
// demand) and runs commits on a worker thread watched by a notebook
// operation, so that the editor stays responsive and notebook changes wait
// for the commit; the window extension of the GUI owns one per window.
// Versions saved by themselves wait while a merge has unresolved
// conflicts; a failure of the commit the user asked for is kept for the
// dialog to show.
//
// Main thread only, except the commit itself (see VersionSaver).

#include <glib.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "notebook/notebook.h"
#include "notebook/operations.h"
#include "pluginframework/plugin.h"
#include "plugins/versioncontrol/vcsbackend.h"

namespace quenzo {

inline constexpr const char* VERSIONCONTROL_PLUGIN_KEY = "versioncontrol";

class VersionControlPlugin : public PluginClass {
public:
    explicit VersionControlPlugin(const PluginContext& context) : PluginClass(context) {}
    // The plugin's section of the notebook's configuration.
    ConfigDict& properties(Notebook& notebook) const { return notebook_properties(notebook.config()); }
};

// One supported tool: its label (what the user picks), the system's short
// key, and how to find and build its backend.
struct VCSSystem {
    std::string label;
    std::string key;
    std::function<bool()> tryexec;
    std::function<VCSBackendPtr(std::shared_ptr<LocalFolder> root, std::shared_ptr<LocalFolder> notebook_dir)> create;
};

class VCS {
public:
    static std::string BZR();
    static std::string HG();
    static std::string GIT();
    static std::string FOSSIL();
    // In the order Bazaar, Mercurial, Git, Fossil.
    static const std::vector<VCSSystem>& systems();

    // The backend of the repository that holds the folder, or null: the
    // nearest folder (the folder itself, then its parents) with a
    // repository decides; a Subversion working copy there means none.
    static VCSBackendPtr detect_in_folder(const std::shared_ptr<LocalFolder>& folder);
    // std::invalid_argument for a folder outside the root, or an unknown
    // label.
    static VCSBackendPtr create(const std::string& label, std::shared_ptr<LocalFolder> root,
                                std::shared_ptr<LocalFolder> notebook_dir);
    static const VCSSystem& get_backend(const std::string& label);
    static bool check_dependencies(const std::string& label) { return get_backend(label).tryexec(); }
};

// The message of automatic versions.
std::string automatic_version_message();

// The backend of one open notebook, found when the notebook opens.
class VersionControlNotebookExtension : public NotebookExtension {
public:
    using plugin_type = VersionControlPlugin;
    VersionControlNotebookExtension(VersionControlPlugin& plugin, Notebook& notebook);
    ~VersionControlNotebookExtension() override;

    ConfigDict& properties() const { return properties_; }
    // Null while the notebook is not under version control.
    const VCSBackendPtr& vcs() const { return vcs_; }

    // The notebook's own setting when it overrides the global preferences,
    // else the plugin preference ("autosave", "autosave_at_interval",
    // "autosave_interval"). Notebook settings that save versions by
    // themselves count only once the user allowed them for this notebook,
    // the user's preferences hold till then: a notebook received from
    // someone else must not run the tool just by being opened.
    Value get_preference(const std::string& name) const;
    // The notebook's own settings would save versions by themselves, and
    // the user has not allowed that yet.
    bool own_autosave_awaits_confirmation() const;
    // Allows them, from now on, in the user's own configuration (never in
    // the notebook).
    void confirm_own_autosave();

    // Puts the notebook folder under version control with the tool of that
    // label (a repository there is used as it is).
    void init_vcs(const std::string& label);

protected:
    void teardown() override;

private:
    // The notebook's own setting asks to save by itself.
    bool own_setting_saves(const std::string& name) const;
    bool own_autosave_confirmed() const;

    ConfigDict& properties_;
    VCSBackendPtr vcs_;
};

// The user's list of notebook folders whose own autosave settings are
// allowed: one path per line, in the user's configuration folder.
inline constexpr const char* AUTOSAVE_CONFIRMED_LIST = "versioncontrol_autosave.list";

// Saving versions of one notebook for one window. Commits run one at a
// time: a timed save is skipped while this saver's last commit still runs,
// a close-time or dialog commit waits for it, and every start passes the
// notebook's guard (which waits for commits of other windows).
class VersionSaver : public ConnectorMixin {
public:
    explicit VersionSaver(VersionControlNotebookExtension& extension);
    ~VersionSaver() override;

    VersionControlNotebookExtension& extension() const { return extension_; }

    // Follows the autosave settings: stops the timer, saves at once when
    // autosaving is on, and starts the timer when saving at intervals.
    void on_settings_changed();
    // Starts a commit on a worker thread; false without a backend (so that
    // a timer calling it ends), true otherwise, also when the previous
    // commit still runs and this one is skipped.
    // NotebookOperationOngoing while another operation holds the notebook.
    bool do_save_version_async(const std::optional<std::string>& message = std::nullopt);
    // Commits on the calling thread after the last commit thread ended.
    void do_save_version(const std::optional<std::string>& message = std::nullopt);
    // The commit the user asked for, an operation not yet started, for a
    // progress dialog to run; waits for the last commit first and remembers
    // the new one. Unlike the automatic ones it runs the repository's hooks.
    std::shared_ptr<SimpleAsyncOperation> new_commit_operation(const std::optional<std::string>& message);

    bool commit_running() const;
    // Joins the last commit thread when it is alive.
    void wait_for_commit();
    // Why the last commit the user asked for failed (the tool's message),
    // once it ended; null when it succeeded, runs, or was automatic.
    std::exception_ptr last_commit_failure() const;
    const std::shared_ptr<SimpleAsyncOperation>& last_commit() const { return last_commit_; }

    bool timer_running() const { return timer_id_ != 0; }
    void stop_timer();

    // Milliseconds per interval minute; tests shorten it.
    static unsigned minute_ms;

private:
    static gboolean on_timer(gpointer data);

    VersionControlNotebookExtension& extension_;
    std::shared_ptr<SimpleAsyncOperation> last_commit_;
    // Written by the commit's thread, read after it ended.
    std::shared_ptr<std::exception_ptr> last_commit_failure_;
    guint timer_id_ = 0;
};

// The plugin's entry in the table of built-in plugins.
PluginDescriptor versioncontrol_plugin_descriptor();

}  // namespace quenzo
