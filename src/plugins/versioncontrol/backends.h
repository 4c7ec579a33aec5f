#pragma once
// The four version-control tools behind VCSApplicationBase: Bazaar,
// Fossil, Git and Mercurial. Each turns the operations into its tool's
// command lines and reads the tool's log output into version records. The
// readers and the revision arguments are free of any process, so their
// rules are tested on captured output.
//
// Commands whose output is read run through pipe(), which never fails on
// the exit status: a failing status reads as "not modified", a failing log
// as an empty history.

#include <string>
#include <vector>

#include "plugins/versioncontrol/vcsbackend.h"

namespace quenzo {

// The entries of a Bazaar log (each opened by a "----" line) in the other
// order, lines within an entry kept.
std::vector<std::string> reverse_bzr_log_entries(const std::vector<std::string>& lines);

// Log readers, one per tool's output format.
VersionRecords bzr_log_to_revision_list(const std::vector<std::string>& lines);
// Oldest first, as the other tools that number their versions.
VersionRecords git_log_to_revision_list(const std::vector<std::string>& lines);
// VCSLogError "Could not parse log" when the root element is not "log";
// malformed XML fails the parse too.
VersionRecords hg_log_to_revision_list(const std::vector<std::string>& lines);
VersionRecords fossil_log_to_revision_list(const std::vector<std::string>& lines);

QUENZO_DECLARE_ERROR(VCSLogError, Error, "");

class BZRApplicationBackend : public VCSApplicationBase {
public:
    BZRApplicationBackend(std::shared_ptr<LocalFolder> root, std::shared_ptr<LocalFolder> notebook_dir);
    // "bzr", or its successor "brz" where only that one is installed.
    static Application build_bin_application_instance();
    static bool tryexec() { return build_bin_application_instance().tryexec(); }
    // "-r N" or "-r A..B" (ascending); VCSRevisionError for an id that is
    // no whole number (a dotted revision of a merged branch).
    static std::vector<std::string> build_revision_arguments(const Versions& versions);

    void add(const FSObjectPtr& path = nullptr) override;
    std::vector<std::string> annotate(const FSObjectPtr& file, const Versions& version = {}) override;
    std::vector<std::string> cat(const FSObjectPtr& file, const Versions& version) override;
    void commit(const FSObjectPtr& file, const std::string& message) override;
    std::vector<std::string> diff(const Versions& versions = {}, const FSObjectPtr& file = nullptr) override;
    void ignore(const std::string& pattern) override;
    void init_repo() override;
    bool repo_exists() override;
    void init() override;
    bool is_modified() override;
    std::vector<std::string> log(const FSObjectPtr& file = nullptr) override;
    VersionRecords log_to_revision_list(const std::vector<std::string>& lines) override {
        return bzr_log_to_revision_list(lines);
    }
    void move(const FSObjectPtr& oldpath, const FSObjectPtr& newpath) override;
    void remove(const FSObjectPtr& path) override;
    void revert(const FSObjectPtr& file = nullptr, const Versions& version = {}) override;
    std::vector<std::string> status() override;
    bool has_unresolved_conflicts() override;

    // Sets the identity the tool records in commits.
    std::vector<std::string> whoami(const std::string& user);
    // True when the tool knows an identity.
    bool test_whoami();

protected:
    // A branch's configuration may name Python code to run after a commit,
    // and signing.
    std::vector<std::string> args_with_hooks_off(std::vector<std::string> args) const override;
};

class FOSSILApplicationBackend : public VCSApplicationBase {
public:
    FOSSILApplicationBackend(std::shared_ptr<LocalFolder> root, std::shared_ptr<LocalFolder> notebook_dir);
    static Application build_bin_application_instance();
    static bool tryexec() { return build_bin_application_instance().tryexec(); }
    // "-r A" or "-r A --to B" in the given order.
    static std::vector<std::string> build_revision_arguments(const Versions& versions);

    void add(const FSObjectPtr& path = nullptr) override;
    std::vector<std::string> annotate(const FSObjectPtr& file, const Versions& version = {}) override;
    std::vector<std::string> cat(const FSObjectPtr& file, const Versions& version) override;
    void commit(const FSObjectPtr& file, const std::string& message) override;
    std::vector<std::string> diff(const Versions& versions = {}, const FSObjectPtr& file = nullptr) override;
    void ignore(const std::string& pattern) override;
    void init_repo() override;
    bool repo_exists() override;
    void init() override;
    bool is_modified() override;
    std::vector<std::string> log(const FSObjectPtr& file = nullptr) override;
    VersionRecords log_to_revision_list(const std::vector<std::string>& lines) override {
        return fossil_log_to_revision_list(lines);
    }
    bool lists_newest_first() const override { return true; }
    void move(const FSObjectPtr& oldpath, const FSObjectPtr& newpath) override;
    void remove(const FSObjectPtr& path) override;
    void revert(const FSObjectPtr& file = nullptr, const Versions& version = {}) override;
    std::vector<std::string> status() override;
    bool has_unresolved_conflicts() override;

    // Opens the repository file in the root, keeping the working files.
    void checkout(const FilePath& file);
    // The repository file the backend makes: "notebook.fossil" in the root.
    std::shared_ptr<LocalFile> repository_file() const;

protected:
    // The repository's settings may name commit hooks, a signing program,
    // a remote to synchronise with, and a program that shows differences.
    std::vector<std::string> args_with_hooks_off(std::vector<std::string> args) const override;
};

class GITApplicationBackend : public VCSApplicationBase {
public:
    GITApplicationBackend(std::shared_ptr<LocalFolder> root, std::shared_ptr<LocalFolder> notebook_dir);
    static Application build_bin_application_instance();
    static bool tryexec() { return build_bin_application_instance().tryexec(); }
    // The ids as they are, in order.
    static std::vector<std::string> build_revision_arguments(const Versions& versions);
    // For diff: "B..A" for two, "A^" for one.
    static std::vector<std::string> build_diff_revision_arguments(const Versions& versions);
    // The path relative to the root with "/" separators.
    std::string path_arg(const FilePath& path) const;

    void add(const FSObjectPtr& path = nullptr) override;
    std::vector<std::string> annotate(const FSObjectPtr& file, const Versions& version = {}) override;
    std::vector<std::string> cat(const FSObjectPtr& file, const Versions& version) override;
    void commit(const FSObjectPtr& file, const std::string& message) override;
    std::vector<std::string> diff(const Versions& versions = {}, const FSObjectPtr& file = nullptr) override;
    void ignore(const std::string& pattern) override;
    void init_repo() override;
    bool repo_exists() override;
    void init() override;
    bool is_modified() override;
    std::vector<std::string> log(const FSObjectPtr& file = nullptr) override;
    VersionRecords log_to_revision_list(const std::vector<std::string>& lines) override {
        return git_log_to_revision_list(lines);
    }
    void move(const FSObjectPtr& oldpath, const FSObjectPtr& newpath) override;
    // Nothing: the next add of the whole notebook records removals.
    void remove(const FSObjectPtr&) override {}
    void revert(const FSObjectPtr& file = nullptr, const Versions& version = {}) override;
    void stage() override { add(); }
    std::vector<std::string> status() override;
    bool has_unresolved_conflicts() override;

protected:
    // The repository's configuration may name hooks, a file-system monitor,
    // signing programs and filters for files.
    std::vector<std::string> args_with_hooks_off(std::vector<std::string> args) const override;

private:
    // The filter drivers that the repository's own configuration defines.
    std::vector<std::string> repository_filter_drivers() const;
};

class HGApplicationBackend : public VCSApplicationBase {
public:
    HGApplicationBackend(std::shared_ptr<LocalFolder> root, std::shared_ptr<LocalFolder> notebook_dir);
    static Application build_bin_application_instance();
    static bool tryexec() { return build_bin_application_instance().tryexec(); }
    // As Bazaar's.
    static std::vector<std::string> build_revision_arguments(const Versions& versions);

    void add(const FSObjectPtr& path = nullptr) override;
    std::vector<std::string> annotate(const FSObjectPtr& file, const Versions& version = {}) override;
    std::vector<std::string> cat(const FSObjectPtr& file, const Versions& version) override;
    void commit(const FSObjectPtr& file, const std::string& message) override;
    std::vector<std::string> diff(const Versions& versions = {}, const FSObjectPtr& file = nullptr) override;
    void ignore(const std::string& pattern) override;
    void init_repo() override;
    bool repo_exists() override;
    void init() override;
    bool is_modified() override;
    std::vector<std::string> log(const FSObjectPtr& file = nullptr) override;
    VersionRecords log_to_revision_list(const std::vector<std::string>& lines) override {
        return hg_log_to_revision_list(lines);
    }
    bool lists_newest_first() const override { return true; }
    void move(const FSObjectPtr& oldpath, const FSObjectPtr& newpath) override;
    // A folder: nothing (its files report their own removal).
    void remove(const FSObjectPtr& path) override;
    void revert(const FSObjectPtr& file = nullptr, const Versions& version = {}) override;
    std::vector<std::string> status() override;
    bool has_unresolved_conflicts() override;

protected:
    // The repository's configuration may name hooks, extensions (Python
    // code) and aliases that run shell commands: it is not read at all, but
    // for the user name it may hold.
    const Application& application_with_hooks_off() const override { return without_repository_config_; }
    std::vector<std::string> args_with_hooks_off(std::vector<std::string> args) const override;

private:
    Application without_repository_config_;
};

}  // namespace quenzo
