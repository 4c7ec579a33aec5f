#pragma once
// The interface every version-control tool implements for the plugin: one
// backend object per notebook, bound to the repository root and the
// notebook folder (the root itself or a folder below it). Each operation is
// one blocking run of the tool's command line in the root folder; the tools
// differ only in their command lines and log formats (backends.h).
//
// A backend follows what the program itself does to the notebook's files
// (the folder's FileTreeWatcher) and tells the tool about files that were
// created, moved and removed, so a later commit records them. These hooks
// run on the thread that did the file operation: a background page save
// waits for the tool's "add" of a new page file.
//
// The tool runs are stateless, so one backend may serve the main thread and
// a commit's worker thread at once; the watcher connections are made and
// dropped on the main thread.
//
// A notebook may come from someone else together with its repository, and
// a repository can name programs for its tool to run: hooks, a file-system
// monitor, filters, signing programs. Every run the program makes by itself
// (following file changes, saving versions automatically, what the dialogs
// show) keeps those off; only the commit the user asks for in the save
// dialog runs them (UserCommitScope).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "applications/applications.h"
#include "base/error.h"
#include "newfs/local.h"
#include "signals/signals.h"

namespace quenzo {

// One saved version as the tool prints it.
struct VersionRecord {
    std::string revision;
    std::string date;
    std::string author;
    std::string message;
    bool operator==(const VersionRecord&) const = default;
};
using VersionRecords = std::vector<VersionRecord>;

// The version argument of annotate, cat, diff and revert: empty for the
// working files, one revision id, or the first and last of a selection.
using Versions = std::vector<std::string>;

// A commit was asked for while nothing changed since the last version.
class NoChangesError : public Error {
public:
    NoChangesError();
    const char* class_name() const noexcept override { return "NoChangesError"; }
};

// A revision id that the tool wants as a whole number is none.
QUENZO_DECLARE_ERROR(VCSRevisionError, Error, "");

class VCSApplicationBase : public ConnectorMixin {
public:
    // std::invalid_argument "Notebook %s is not part of version control dir
    // %s" when the notebook folder is neither the root nor below it, and for
    // a root that is not local. Connects to the notebook folder's watcher,
    // setting one when it has none.
    VCSApplicationBase(Application app, std::shared_ptr<LocalFolder> root, std::shared_ptr<LocalFolder> notebook_dir);
    ~VCSApplicationBase() override;

    const Application& application() const { return app_; }
    const std::shared_ptr<LocalFolder>& root() const { return root_; }
    const std::shared_ptr<LocalFolder>& notebook_dir() const { return notebook_dir_; }

    // The tool in the root, waiting; output discarded. ApplicationError for
    // a non-zero exit status.
    void run(const std::vector<std::string>& args) const;
    // The tool in the root; its standard output as lines with their ends.
    // The exit status is not examined.
    std::vector<std::string> pipe(const std::vector<std::string>& args) const;

    // While one lives, the runs of its thread keep the repository's hooks
    // and programs: for the commit that the user asked for.
    class UserCommitScope {
    public:
        UserCommitScope();
        ~UserCommitScope();
        UserCommitScope(const UserCommitScope&) = delete;
        UserCommitScope& operator=(const UserCommitScope&) = delete;
    };

    // A null path means the whole notebook (add), or no file (the others).
    virtual void add(const FSObjectPtr& path = nullptr) = 0;
    virtual std::vector<std::string> annotate(const FSObjectPtr& file, const Versions& version = {}) = 0;
    virtual std::vector<std::string> cat(const FSObjectPtr& file, const Versions& version) = 0;
    // NoChangesError when nothing changed; else adds the whole notebook and
    // commits it.
    void commit_version(const std::string& message);
    virtual void commit(const FSObjectPtr& file, const std::string& message) = 0;
    // No version: the working files against the last version; one: against
    // that version; two (newest first): the changes from the older to the
    // newer.
    virtual std::vector<std::string> diff(const Versions& versions = {}, const FSObjectPtr& file = nullptr) = 0;
    virtual void ignore(const std::string& pattern) = 0;
    // Creates the repository, its ignore rule, and adds the existing files.
    virtual void init_repo() = 0;
    virtual bool repo_exists() = 0;
    virtual void init() = 0;
    virtual bool is_modified() = 0;
    VersionRecords list_versions(const FSObjectPtr& file = nullptr);
    // Whether list_versions() gives the newest version first (the tool's
    // own order) rather than the oldest.
    virtual bool lists_newest_first() const { return false; }
    virtual std::vector<std::string> log(const FSObjectPtr& file = nullptr) = 0;
    virtual VersionRecords log_to_revision_list(const std::vector<std::string>& lines) = 0;
    virtual void move(const FSObjectPtr& oldpath, const FSObjectPtr& newpath) = 0;
    virtual void remove(const FSObjectPtr& path) = 0;
    virtual void revert(const FSObjectPtr& file = nullptr, const Versions& version = {}) = 0;
    // Only tools with an index stage anything.
    virtual void stage() {}
    virtual std::vector<std::string> status() = 0;
    // A merge left conflicts that are not resolved: a commit of everything
    // would record the conflict markers.
    virtual bool has_unresolved_conflicts() = 0;

    // Drops the watcher connections (the notebook goes, or the plugin).
    void disconnect_watcher();

protected:
    // The whole output, joined and stripped, is not empty.
    static bool has_output(const std::vector<std::string>& lines);

    // A run with the repository's hooks and programs off: the program, and
    // the tool's options for that put in front of or into `args`.
    virtual const Application& application_with_hooks_off() const { return app_; }
    virtual std::vector<std::string> args_with_hooks_off(std::vector<std::string> args) const { return args; }

private:
    void on_created(const FSObjectPtr& path);
    void on_moved(const FSObjectPtr& oldpath, const FSObjectPtr& newpath);
    void on_removed(const FSObjectPtr& path);
    // Strictly below the root and not in a cache folder ".quenzo".
    bool follows(const FSObjectBase& path) const;
    // The program and the words of a run on this thread.
    std::pair<const Application*, std::vector<std::string>> command(const std::vector<std::string>& args) const;

    Application app_;
    std::shared_ptr<LocalFolder> root_;
    std::shared_ptr<LocalFolder> notebook_dir_;
    WatcherPtr watcher_;
};

using VCSBackendPtr = std::shared_ptr<VCSApplicationBase>;

}  // namespace quenzo
