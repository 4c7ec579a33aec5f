/*
 * Turns a notebook's file events and the plugin's requests into runs of a version-control tool,
 * whose command lines come from the derived class's virtual methods. The constructor checks the
 * folders and connects to the notebook folder's watcher; from then on, created, moved and removed
 * files lead to add(), move() or remove(). Runs made through run() and pipe() get their program
 * and arguments from command(), which consults a per-thread counter to decide whether the
 * repository's hooks stay on.
 */
#include "plugins/versioncontrol/vcsbackend.h"

#include <algorithm>
#include <stdexcept>

#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "newfs/watcher.h"

namespace quenzo {

namespace {

const Logger vcsbackend_log("quenzo.plugins.versioncontrol");

// The runs of this thread that keep the repository's hooks.
thread_local int user_commit_scopes = 0;

// The notebook's own cache folder is never under version control.
bool in_cache_folder(const FilePath& path) {
    // Whole path components are compared, so "a/.quenzo/b" matches while "a/.quenzo-old/b" does
    // not.
    const auto& names = path.pathnames();
    return std::find(names.begin(), names.end(), ".quenzo") != names.end();
}

}  // namespace

NoChangesError::NoChangesError()
    : Error(tr("No changes since last version"),
            tr("There are no changes in this notebook since the last version that was saved")) {}

VCSApplicationBase::VCSApplicationBase(Application app, std::shared_ptr<LocalFolder> root, std::shared_ptr<LocalFolder> notebook_dir)
    : app_(std::move(app)), root_(std::move(root)), notebook_dir_(std::move(notebook_dir)) {
    if (!root_ || !notebook_dir_) throw std::invalid_argument("Version control needs a root and a notebook folder");
    if (!root_->islocal() || !(notebook_dir_->path() == root_->path() || notebook_dir_->ischild(*root_)))
        throw std::invalid_argument(
            format("Notebook %s is not part of version control dir %s", notebook_dir_->path(), root_->path()));
    // A watcher that is already set is kept, because replacing it would cut off whoever else
    // listens to it.
    if (!notebook_dir_->watcher()) notebook_dir_->set_watcher(std::make_shared<FileTreeWatcher>());
    watcher_ = notebook_dir_->watcher();
    connectto(*watcher_, "created", [this](const FSObjectPtr& path) { on_created(path); });
    connectto(*watcher_, "moved",
              [this](const FSObjectPtr& oldpath, const FSObjectPtr& newpath) { on_moved(oldpath, newpath); });
    connectto(*watcher_, "removed", [this](const FSObjectPtr& path) { on_removed(path); });
}

// The connected lambdas capture this, so they must be gone before the members are destroyed.
VCSApplicationBase::~VCSApplicationBase() { disconnect_all(); }

void VCSApplicationBase::disconnect_watcher() {
    if (watcher_) disconnect_from(*watcher_);
}

// A count instead of a flag lets scopes nest: two open scopes give 2, and closing the inner one
// leaves 1, so hooks stay on. The scope must be opened on the thread that runs the tool, since
// other threads have their own count.
VCSApplicationBase::UserCommitScope::UserCommitScope() { ++user_commit_scopes; }
VCSApplicationBase::UserCommitScope::~UserCommitScope() { --user_commit_scopes; }

// The returned pointer refers to app_ or to what the override returns by reference, so an override
// must return an object that outlives the run, not a temporary.
std::pair<const Application*, std::vector<std::string>> VCSApplicationBase::command(
    const std::vector<std::string>& args) const {
    if (user_commit_scopes > 0) return {&app_, args};
    return {&application_with_hooks_off(), args_with_hooks_off(args)};
}

void VCSApplicationBase::run(const std::vector<std::string>& args) const {
    const auto [program, words] = command(args);
    program->run(words, FilePath(*root_));
}

std::vector<std::string> VCSApplicationBase::pipe(const std::vector<std::string>& args) const {
    const auto [program, words] = command(args);
    return program->pipe(words, FilePath(*root_));
}

bool VCSApplicationBase::has_output(const std::vector<std::string>& lines) { return !is_blank(join(lines, "")); }

void VCSApplicationBase::commit_version(const std::string& message) {
    // Checked before add(), so an unchanged notebook is left without staging anything.
    if (!is_modified()) throw NoChangesError();
    add();
    commit(nullptr, message);
}

VersionRecords VCSApplicationBase::list_versions(const FSObjectPtr& file) { return log_to_revision_list(log(file)); }

bool VCSApplicationBase::follows(const FSObjectBase& path) const {
    return path.ischild(*root_) && !in_cache_folder(path);
}

// The hooks run inside a file operation of the program (possibly a page
// save on its worker thread): a failing tool is logged, the operation goes
// on, and the next commit of the whole notebook catches up.
void VCSApplicationBase::on_created(const FSObjectPtr& path) {
    if (!path || !follows(*path)) return;
    try {
        add(path);
    } catch (const std::exception& error) {
        vcsbackend_log.error("Version control could not add %s: %s", path->path(), error.what());
    }
}

// The case depends on which ends are followed: a new path that is followed becomes a move if the
// old one lay below the root, else an add; a file going from the repository to outside it, or into
// ".quenzo", becomes a remove.
void VCSApplicationBase::on_moved(const FSObjectPtr& oldpath, const FSObjectPtr& newpath) {
    if (!oldpath || !newpath) return;
    try {
        if (follows(*newpath)) {
            if (oldpath->ischild(*root_))
                move(oldpath, newpath);
            else
                add(newpath);
        } else if (follows(*oldpath)) {
            remove(oldpath);
        }
    } catch (const std::exception& error) {
        vcsbackend_log.error("Version control could not move %s: %s", oldpath->path(), error.what());
    }
}

void VCSApplicationBase::on_removed(const FSObjectPtr& path) {
    if (!path || !follows(*path)) return;
    try {
        remove(path);
    } catch (const std::exception& error) {
        vcsbackend_log.error("Version control could not remove %s: %s", path->path(), error.what());
    }
}

}  // namespace quenzo
