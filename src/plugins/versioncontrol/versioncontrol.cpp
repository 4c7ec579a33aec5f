/*
 * Finds or creates the version control backend of a notebook and drives commits on it, by hand or
 * by timer. The notebook extension looks for a repository once, in its constructor, and the saver
 * asks it for the backend again at each start, so a backend set later by init_vcs is picked up.
 * Saver and extension both work on the main thread; the worker's lambdas capture the backend, the
 * message and a failure slot, never the saver itself. Both waiting paths join the previous commit
 * before they take the notebook's guard.
 */
#include "plugins/versioncontrol/versioncontrol.h"

#include <stdexcept>

#include "base/errors_report.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "config/manager.h"
#include "plugins/versioncontrol/backends.h"

namespace quenzo {

namespace {

const Logger versioncontrol_log("quenzo.plugins.versioncontrol");

// Turns a backend class into a table row. Backend needs a static tryexec() and a constructor
// taking the root and then the notebook folder; the lambdas hide the class, so rows of different
// tools fit in one vector.
template <class Backend>
VCSSystem vcs_system(std::string label, std::string key) {
    return VCSSystem{std::move(label), std::move(key), [] { return Backend::tryexec(); },
                     [](std::shared_ptr<LocalFolder> root, std::shared_ptr<LocalFolder> notebook_dir) -> VCSBackendPtr {
                         return std::make_shared<Backend>(std::move(root), std::move(notebook_dir));
                     }};
}

bool has_folder(const LocalFolder& folder, const char* name) { return folder.folder(name)->exists(); }
bool has_file(const LocalFolder& folder, const char* name) { return folder.file(name)->exists(); }

// Runs on the commit's worker thread (or the main thread at close): only
// the tool runs, no notebook object is touched.
void commit_step(const VCSBackendPtr& vcs, const std::optional<std::string>& message) {
    try {
        // The default replaces an absent message, not an empty one: an empty string that was
        // passed in goes to the tool as it is.
        vcs->commit_version(message ? *message : automatic_version_message());
    } catch (const NoChangesError&) {
        versioncontrol_log.debug("No autosave version needed - no changes");
    }
}

// A version saved by itself waits while a merge is not finished: it would
// record the conflict markers as a version of the notebook.
void automatic_commit_step(const VCSBackendPtr& vcs, const std::optional<std::string>& message) {
    // Asked here, right before the commit, and not when the save was scheduled, so a merge begun
    // in between is still noticed. The skip returns normally and so does not count as a failure.
    if (vcs->has_unresolved_conflicts()) {
        versioncontrol_log.warning("Version not saved: the repository %s has unresolved conflicts",
                                   vcs->root()->path());
        return;
    }
    commit_step(vcs, message);
}

// The commit the user asked for in the save dialog: the repository's hooks
// run, as for a commit made with the tool itself. A failure is kept for
// the dialog to show.
void user_commit_step(const VCSBackendPtr& vcs, const std::optional<std::string>& message,
                      std::exception_ptr& failure) {
    // Must be constructed before the commit and live until the function returns, since the scope's
    // lifetime is what marks the commit as the user's.
    VCSApplicationBase::UserCommitScope hooks_on;
    try {
        commit_step(vcs, message);
    } catch (...) {
        // Catches everything, so nothing thrown by the commit leaves the worker's function.
        // NoChangesError does not get here, as commit_step has already handled it: a commit
        // without changes leaves the failure null, like a successful one.
        failure = std::current_exception();
    }
}

}  // namespace

std::string automatic_version_message() { return tr("Automatically saved version from quenzo"); }

// ---------------------------------------------------------------- VCS

std::string VCS::BZR() { return tr("Bazaar"); }
std::string VCS::HG() { return tr("Mercurial"); }
std::string VCS::GIT() { return tr("Git"); }
std::string VCS::FOSSIL() { return tr("Fossil"); }

const std::vector<VCSSystem>& VCS::systems() {
    // Built on the first call and kept for the life of the process, so the references get_backend
    // returns stay valid. The labels are translated at that moment.
    static const std::vector<VCSSystem> table = {
        vcs_system<BZRApplicationBackend>(BZR(), "bzr"),
        vcs_system<HGApplicationBackend>(HG(), "hg"),
        vcs_system<GITApplicationBackend>(GIT(), "git"),
        vcs_system<FOSSILApplicationBackend>(FOSSIL(), "fossil"),
    };
    return table;
}

// Matches the translated label exactly, not the key: with untranslated labels "Git" finds the row,
// while "git" throws.
const VCSSystem& VCS::get_backend(const std::string& label) {
    for (const VCSSystem& system : systems())
        if (system.label == label) return system;
    throw std::invalid_argument("No such version control system: " + label);
}

VCSBackendPtr VCS::create(const std::string& label, std::shared_ptr<LocalFolder> root,
                          std::shared_ptr<LocalFolder> notebook_dir) {
    // Compares folders before looking up the label, so a folder outside the root is reported first
    // when both are wrong. A notebook in /a/b is accepted for root /a or /a/b and refused for root
    // /a/b/c.
    if (!(notebook_dir->path() == root->path() || notebook_dir->ischild(*root)))
        throw std::invalid_argument(
            format("Notebook %s is not part of version control dir %s", notebook_dir->path(), root->path()));
    return get_backend(label).create(std::move(root), std::move(notebook_dir));
}

VCSBackendPtr VCS::detect_in_folder(const std::shared_ptr<LocalFolder>& folder) {
    auto found = [&](const std::string& label, const FilePath& root) {
        versioncontrol_log.info("VCS detected: %s - %s", get_backend(label).key, root.path());
        return create(label, std::make_shared<LocalFolder>(root), folder);
    };
    // The folder goes in front of its parents so that the innermost repository wins. For a
    // notebook in /home/u/repo/notes with .git in /home/u/repo, the first candidate has no match
    // and the second gives a Git backend rooted at /home/u/repo, with the notebook folder passed
    // along separately.
    std::vector<FilePath> candidates{FilePath(folder->path())};
    for (const FilePath& parent : folder->parents()) candidates.push_back(parent);
    for (const FilePath& path : candidates) {
        const LocalFolder here(path);
        // Within one folder the order of these checks decides: a folder holding both .hg and .git
        // is taken as Mercurial.
        if (has_folder(here, ".bzr")) return found(BZR(), path);
        if (has_folder(here, ".hg")) return found(HG(), path);
        // In linked worktrees and submodules Git keeps .git as a plain file, so both kinds count.
        if (has_folder(here, ".git") || has_file(here, ".git")) return found(GIT(), path);
        // Leaves the whole search, not just this folder. Going on to the parents could attach the
        // notebook to an outer repository that merely contains the Subversion working copy.
        if (has_folder(here, ".svn")) break;  // Subversion: not supported
        if (has_file(here, ".fslckout") || has_file(here, "_FOSSIL_")) return found(FOSSIL(), path);
    }
    versioncontrol_log.info("No VCS detected");
    return nullptr;
}

// ---------------------------------------------------------------- the notebook extension

VersionControlNotebookExtension::VersionControlNotebookExtension(VersionControlPlugin& plugin, Notebook& notebook)
    : NotebookExtension(plugin, notebook), properties_(plugin.properties(notebook)) {
    // Without a local folder the backend stays null, and the saver's methods then return without
    // saving.
    if (notebook.folder() && notebook.folder()->islocal()) vcs_ = VCS::detect_in_folder(notebook.folder());
}

VersionControlNotebookExtension::~VersionControlNotebookExtension() {
    // Needed here as well as in teardown, because a commit lambda may share the backend and keep
    // it alive after this extension is gone.
    if (vcs_) vcs_->disconnect_watcher();
}

// A pending confirmation holds back all of the notebook's settings, not just the saving ones: with
// notebook_autosave on and unconfirmed, "autosave_interval" also comes from the user's
// preferences. An override that turns on neither kind of autosave applies without confirmation.
Value VersionControlNotebookExtension::get_preference(const std::string& name) const {
    // Until the user allows them, the notebook's own settings give way to
    // the user's.
    if (!properties_.get("notebook_override").truthy() || own_autosave_awaits_confirmation())
        return plugin().preferences().get(name);
    return properties_.get("notebook_" + name);
}

// Reads the raw notebook properties. Going through get_preference would recurse, since that method
// asks own_autosave_awaits_confirmation, which calls this one.
bool VersionControlNotebookExtension::own_setting_saves(const std::string& name) const {
    return (name == "autosave" || name == "autosave_at_interval") &&
           properties_.get("notebook_override").truthy() && properties_.get("notebook_" + name).truthy();
}

bool VersionControlNotebookExtension::own_autosave_awaits_confirmation() const {
    return (own_setting_saves("autosave") || own_setting_saves("autosave_at_interval")) && !own_autosave_confirmed();
}

// Reads the list anew on each call, so a confirmation counts at once. The whole path must match,
// so a notebook that was moved has to be confirmed again.
bool VersionControlNotebookExtension::own_autosave_confirmed() const {
    const std::string folder = notebook().folder()->path();
    for (const std::string& line : ConfigManager().get_config_file(AUTOSAVE_CONFIRMED_LIST)->readlines(false))
        if (rstrip(line, "\r\n") == folder) return true;
    return false;
}

void VersionControlNotebookExtension::confirm_own_autosave() {
    if (own_autosave_confirmed()) return;
    const auto file = ConfigManager().get_config_file(AUTOSAVE_CONFIRMED_LIST);
    std::vector<std::string> lines = file->readlines(false);
    // Without this, a last line lacking its newline would merge with the new entry: "/a" followed
    // by "/b" would become the single path "/a/b", and neither notebook would be found.
    if (!lines.empty() && !lines.back().ends_with("\n")) lines.back() += "\n";
    lines.push_back(notebook().folder()->path() + "\n");
    file->writelines(lines);
}

void VersionControlNotebookExtension::init_vcs(const std::string& label) {
    const auto& folder = notebook().folder();
    // The notebook folder is both root and notebook folder, so the containment check passes. The
    // result stays in a local until the end: if creating the backend or the repository throws, the
    // previous backend remains in use.
    auto vcs = VCS::create(label, folder, folder);
    if (!vcs->repo_exists()) {
        NotebookState guard(notebook());
        vcs->init_repo();
    }
    // The old backend's watcher is cut before the pointer is replaced; afterwards this extension
    // could no longer reach it.
    if (vcs_) vcs_->disconnect_watcher();
    vcs_ = std::move(vcs);
}

void VersionControlNotebookExtension::teardown() {
    if (vcs_) vcs_->disconnect_watcher();
}

// ---------------------------------------------------------------- VersionSaver

unsigned VersionSaver::minute_ms = 60000;

VersionSaver::VersionSaver(VersionControlNotebookExtension& extension) : extension_(extension) {}

VersionSaver::~VersionSaver() {
    // Signals and timer both lead back to this object, the timer through a raw pointer, so both
    // must be gone before the members are destroyed.
    disconnect_all();
    stop_timer();
}

bool VersionSaver::commit_running() const { return last_commit_ && last_commit_->thread_alive(); }

void VersionSaver::wait_for_commit() {
    if (commit_running()) last_commit_->wait();
}

void VersionSaver::stop_timer() {
    if (timer_id_) g_source_remove(timer_id_);
    timer_id_ = 0;
}

void VersionSaver::on_settings_changed() {
    // Stopping first keeps it to one timer per saver, and a changed interval is counted from now.
    stop_timer();
    if (!extension_.vcs()) return;
    const bool at_interval = extension_.get_preference("autosave_at_interval").truthy();
    if (extension_.get_preference("autosave").truthy() || at_interval) do_save_version_async();
    if (at_interval) {
        const Value minutes = extension_.get_preference("autosave_interval");
        // A value that is not a number gives 10 minutes, fractions are cut off and anything below
        // 1 becomes 1. With the default minute_ms, 10 gives 600000 ms, and the preference's
        // maximum of 3600 gives 216000000 ms, which still fits a guint.
        const long long interval = minutes.is_number() ? static_cast<long long>(minutes.as_double()) : 10;
        timer_id_ = g_timeout_add(static_cast<guint>(std::max<long long>(interval, 1) * minute_ms), on_timer, this);
    }
}

gboolean VersionSaver::on_timer(gpointer data) {
    auto* self = static_cast<VersionSaver*>(data);
    // GLib calls this from C code, which exceptions must not cross, so each one ends here. Failed
    // ticks keep the timer running.
    try {
        if (self->do_save_version_async()) return G_SOURCE_CONTINUE;
    } catch (const NotebookOperationOngoing& busy) {
        // Another operation holds the notebook: this tick is skipped, the
        // next one tries again.
        versioncontrol_log.info("Autosave version skipped: %s", busy.msg());
        return G_SOURCE_CONTINUE;
    } catch (...) {
        log_error(std::current_exception());
        return G_SOURCE_CONTINUE;
    }
    // Returning G_SOURCE_REMOVE destroys the source, so its id is forgotten first; otherwise
    // stop_timer would later remove a source that no longer exists.
    self->timer_id_ = 0;
    return G_SOURCE_REMOVE;
}

std::shared_ptr<SimpleAsyncOperation> VersionSaver::new_commit_operation(const std::optional<std::string>& message) {
    VCSBackendPtr vcs = extension_.vcs();
    if (!vcs) return nullptr;
    wait_for_commit();
    NotebookState guard(extension_.notebook());
    // Each commit gets its own slot, shared by the lambda that writes it and the saver that reads
    // it, so a new commit cannot overwrite the result of an earlier one.
    auto failure = std::make_shared<std::exception_ptr>();
    last_commit_failure_ = failure;
    last_commit_ = std::make_shared<SimpleAsyncOperation>(
        extension_.notebook(), tr("Saving version in progress"),
        [vcs, message, failure] { user_commit_step(vcs, message, *failure); });
    return last_commit_;
}

bool VersionSaver::do_save_version_async(const std::optional<std::string>& message) {
    VCSBackendPtr vcs = extension_.vcs();
    if (!vcs) return false;
    // Reports true although nothing is started, because false would make on_timer end the timer.
    if (commit_running()) return true;
    NotebookState guard(extension_.notebook());
    // Drops the failure of an earlier user commit, so that it is not taken for the result of this
    // automatic one. The guard above comes first: if it throws, the previous operation and its
    // failure are left as they were.
    last_commit_failure_.reset();
    last_commit_ = std::make_shared<SimpleAsyncOperation>(
        extension_.notebook(), tr("Saving version in progress"),
        [vcs, message] { automatic_commit_step(vcs, message); });
    last_commit_->run_on_idle();
    return true;
}

void VersionSaver::do_save_version(const std::optional<std::string>& message) {
    VCSBackendPtr vcs = extension_.vcs();
    if (!vcs) return;
    // Unlike the asynchronous save this waits instead of skipping, so the notebook's latest state
    // gets its own commit. The guard is then held until the commit is done, and errors other than
    // "no changes" reach the caller.
    wait_for_commit();
    NotebookState guard(extension_.notebook());
    automatic_commit_step(vcs, message);
}

std::exception_ptr VersionSaver::last_commit_failure() const {
    // The running check must come before the slot is read, since the worker may still be writing
    // it. No slot means the last asynchronous commit was automatic; a slot holding null means that
    // no failure was recorded.
    if (!last_commit_failure_ || commit_running()) return nullptr;
    return *last_commit_failure_;
}

// ---------------------------------------------------------------- descriptor

PluginDescriptor versioncontrol_plugin_descriptor() {
    PluginDescriptor d;
    d.key = VERSIONCONTROL_PLUGIN_KEY;
    d.config_key = "VersionControlPlugin";
    d.info = PluginInfo{tr("Version Control"),
                        tr("This plugin adds version control for notebooks.\n"
                           "\n"
                           "This plugin supports the Bazaar, Git and Mercurial version control systems.\n"
                           "\n"
                           "This is a core plugin shipping with quenzo.\n"),
                        "The Quenzo developers", "Plugins:Version Control"};
    const ConfigCheck minutes = ConfigCheck::range(1, 3600);
    d.preferences = {
        {"autosave", "bool", tr("Autosave version when the notebook is closed"), Value(false)},
        {"autosave_at_interval", "bool", tr("Autosave version on regular intervals"), Value(false)},
        {"autosave_interval", "int", tr("Autosave interval in minutes"), Value(10), minutes},
    };
    // These keys must be the global ones with "notebook_" in front, as get_preference builds them
    // that way: "autosave_interval" is looked up as "notebook_autosave_interval".
    d.notebook_properties = {
        {"notebook_override", "bool", tr("Override global preferences"), Value(false)},
        {"notebook_autosave", "bool", tr("Autosave version when the notebook is closed"), Value(false)},
        {"notebook_autosave_at_interval", "bool", tr("Autosave version on regular intervals"), Value(false)},
        {"notebook_autosave_interval", "int", tr("Autosave interval in minutes"), Value(10), minutes},
    };
    d.extension_classes = {ExtensionClass::of<VersionControlNotebookExtension>()};
    d.check_dependencies = [] {
        DependencyCheck check;
        check.ok = false;
        // Tries all the tools without stopping at the first hit, so the list shows the state of
        // each. One is enough for the plugin: with just Git installed there are four entries and
        // ok is true.
        for (const VCSSystem& system : VCS::systems()) {
            const bool found = system.tryexec();
            check.dependencies.push_back(Dependency{system.key, found, true});
            check.ok = check.ok || found;
        }
        return check;
    };
    d.factory = [](const PluginContext& context) { return std::make_unique<VersionControlPlugin>(context); };
    return d;
}

}  // namespace quenzo
