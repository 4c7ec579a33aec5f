// Each backend against a real repository of its tool: creating it with the
// ignore rule, committing, listing, comparing, restoring, following the
// files that the program creates, moves and removes, paths that look like
// options, and the programs a repository names for its tool to run.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/strings.h"
#include "newfs/watcher.h"
#include "plugins/versioncontrol/backends.h"
#include "plugins/versioncontrol/versioncontrol.h"
#include "vcs_fixture.h"

namespace quenzo {
namespace {

using testing::local_folder;
using testing::merge_with_conflict;
using testing::TempDir;

// The backends return output as lines that keep their own newline, so the empty separator rebuilds
// the text exactly. That is what lets the tests compare cat with "first text\n".
std::string joined(const std::vector<std::string>& lines) { return join(lines, ""); }

// Runs each test once for every tool in the instantiation at the end, with the tool's name as the
// parameter. The notebook sits one level below the temporary folder, which leaves room beside it
// for files that must stay outside the repository.
class BackendTest : public ::testing::TestWithParam<std::string> {
protected:
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so a missing tool leaves
    // notebook null without anything using it.
    void SetUp() override {
        if (!VCS::check_dependencies(GetParam())) GTEST_SKIP() << GetParam() << " is not installed";
        notebook = local_folder(dir.str() + "/notebook");
        // Set before make() builds a backend, because the backend learns of file changes through
        // the watcher of this folder.
        notebook->set_watcher(std::make_shared<FileTreeWatcher>());
        // Both files exist before any backend does, so no watcher event announces them. The first
        // commit has to find Home.txt by itself and pass over the cache.
        notebook->file("Home.txt")->write("first text\n");
        notebook->file(".quenzo/index.db")->write("cache");
    }

    VCSBackendPtr make(const std::shared_ptr<LocalFolder>& root) { return VCS::create(GetParam(), root, notebook); }

    // Declared before notebook, so it is destroyed after it and the directory outlives the folder
    // object.
    TempDir dir;
    std::shared_ptr<LocalFolder> notebook;
};

// One history from the first version to a restored page.
TEST_P(BackendTest, SavesListsComparesAndRestoresVersions) {
    VCSBackendPtr vcs = make(notebook);
    EXPECT_FALSE(vcs->repo_exists());
    vcs->init_repo();
    EXPECT_TRUE(vcs->repo_exists());
    // A fresh repository has recorded nothing yet, so the existing Home.txt already counts as a
    // change.
    EXPECT_TRUE(vcs->is_modified());

    vcs->commit_version("first version");
    EXPECT_FALSE(vcs->is_modified()) << joined(vcs->status());
    // An empty commit is reported as an exception, not as a silent success, so callers can tell
    // the two apart.
    EXPECT_THROW(vcs->commit_version("nothing"), NoChangesError);

    // The cache folder is kept out of the repository.
    notebook->file(".quenzo/index.db")->write("other cache");
    EXPECT_FALSE(vcs->is_modified()) << joined(vcs->status());

    FSObjectPtr page = notebook->file("Home.txt");
    notebook->file("Home.txt")->write("second text\n");
    EXPECT_TRUE(vcs->is_modified());
    // Without versions, diff shows the uncommitted edit of the working files.
    EXPECT_NE(joined(vcs->diff()).find("second text"), std::string::npos);
    vcs->commit_version("second version");

    VersionRecords versions = vcs->list_versions();
    // A lower bound, since a tool may record a version of its own when the repository is created,
    // as fossil does. It must be an ASSERT: the fallback in find takes the front of this list.
    ASSERT_GE(versions.size(), 2u);
    // Looks versions up by message because their order and revision format differ between tools.
    // The messages are stripped since a tool may leave white space around them. The result refers
    // into versions, which must stay unchanged while first and second are in use.
    auto find = [&](const std::string& message) -> const VersionRecord& {
        for (const VersionRecord& record : versions)
            if (strip(record.message) == message) return record;
        // Records the failure without leaving the lambda, which still has to return a reference.
        ADD_FAILURE() << "no version " << message;
        return versions.front();
    };
    const VersionRecord& first = find("first version");
    const VersionRecord& second = find("second version");
    EXPECT_FALSE(first.date.empty());
    EXPECT_FALSE(second.author.empty());
    EXPECT_GE(vcs->list_versions(page).size(), 2u);

    // The working file holds "second text" by now, so the old text can come only from the
    // repository.
    EXPECT_EQ(joined(vcs->cat(page, {first.revision})), "first text\n");
    // A change from the first to the second version has to mention both texts, one as the removed
    // line and one as the added line.
    const std::string changes = joined(vcs->diff({first.revision, second.revision}, page));
    EXPECT_NE(changes.find("first text"), std::string::npos);
    EXPECT_NE(changes.find("second text"), std::string::npos);
    EXPECT_NE(joined(vcs->annotate(page)).find("second text"), std::string::npos);

    // Restoring rewrites the working file itself, which the next line reads back from disk.
    vcs->revert(page, {first.revision});
    EXPECT_EQ(notebook->file("Home.txt")->read(), "first text\n");
}

// What the program does to the files reaches the repository through the
// folder's watcher, and the next version records it.
TEST_P(BackendTest, FollowsCreatedMovedAndRemovedFiles) {
    VCSBackendPtr vcs = make(notebook);
    vcs->init_repo();
    vcs->commit_version("start");

    // Neither file is added explicitly. The commit below contains them because the backend reacts
    // to their creation.
    notebook->file("New.txt")->write("new page\n");
    notebook->file("Old.txt")->write("old page\n");
    vcs->commit_version("added");
    const VersionRecords added = vcs->list_versions(notebook->file("New.txt"));
    // An ASSERT, because front() on an empty list is undefined.
    ASSERT_FALSE(added.empty()) << joined(vcs->log(notebook->file("New.txt")));
    EXPECT_EQ(joined(vcs->cat(notebook->file("New.txt"), {added.front().revision})), "new page\n");

    // Sub does not exist yet, so the move also has to create the folder and bring it under version
    // control.
    notebook->file("New.txt")->moveto(*notebook->file("Sub/Moved.txt"));
    notebook->file("Old.txt")->remove();
    vcs->commit_version("moved and removed");
    // A clean status covers both halves of the move: an old path left behind would show as
    // missing, and a new path not taken up would show as unknown.
    EXPECT_FALSE(vcs->is_modified()) << joined(vcs->status());
    const auto moved = vcs->list_versions(notebook->file("Sub/Moved.txt"));
    EXPECT_FALSE(moved.empty());

    // A file moved out of the repository counts as removed.
    notebook->file("Sub/Moved.txt")->moveto(LocalFile(dir.str() + "/outside.txt"));
    vcs->commit_version("moved out");
    EXPECT_FALSE(vcs->is_modified()) << joined(vcs->status());
}

// Folder names and messages that look like options reach every tool as the
// path or text they are. The notebook folders lie below the repository
// root, so that git sees their names at the start of relative paths too.
TEST_P(BackendTest, KeepsTheHistoryOfNotebookFoldersNamedLikeOptions) {
    // The repository root is the parent of both notebooks, unlike in the tests that use one folder
    // for both roles.
    auto root = local_folder(dir.str() + "/repo");
    std::vector<VCSBackendPtr> backends;
    std::vector<std::shared_ptr<LocalFolder>> folders;
    for (const std::string name : {"-x", "--output=f"}) {
        folders.push_back(local_folder(root->path() + "/" + name));
        folders.back()->set_watcher(std::make_shared<FileTreeWatcher>());
        // Two backends share one repository, each bound to its own notebook folder. One init_repo
        // is therefore enough.
        backends.push_back(VCS::create(GetParam(), root, folders.back()));
    }
    backends[0]->init_repo();
    for (const auto& folder : folders) folder->file("Home.txt")->write("first text\n");
    // The message is itself a git option. Passed on as an option, it would ask to rewrite a commit
    // instead of naming this one.
    backends[0]->commit_version("--amend");
    for (const auto& folder : folders) folder->file("Home.txt")->write("second text\n");
    backends[1]->add();  // git adds the notebook folder of the committing backend only
    backends[0]->commit_version("second");

    for (std::size_t i = 0; i < folders.size(); ++i) {
        SCOPED_TRACE(folders[i]->basename());
        const VCSBackendPtr& vcs = backends[i];
        FSObjectPtr page = folders[i]->file("Home.txt");
        const VersionRecords history = vcs->list_versions(page);
        // Exactly two here: the history is limited to one page, so a version that a tool makes at
        // creation does not count.
        ASSERT_EQ(history.size(), 2u) << joined(vcs->log(page));
        // Picks the older record by its message, so the test holds whether a tool lists the newest
        // or the oldest version first.
        const VersionRecord& first = strip(history[0].message) == "--amend" ? history[0] : history[1];
        EXPECT_EQ(strip(first.message), "--amend");
        EXPECT_EQ(joined(vcs->cat(page, {first.revision})), "first text\n");
        // With one revision the other side is the working file, which still holds "second text"
        // because the revert comes afterwards.
        EXPECT_NE(joined(vcs->diff({first.revision}, page)).find("second text"), std::string::npos);
        EXPECT_NE(joined(vcs->annotate(page)).find("second text"), std::string::npos);
        vcs->revert(page, {first.revision});
        EXPECT_EQ(folders[i]->file("Home.txt")->read(), "first text\n");
    }

    folders[0]->file("Home.txt")->moveto(*folders[0]->file("Sub/Moved.txt"));
    backends[0]->commit_version("moved");
    EXPECT_FALSE(backends[0]->is_modified()) << joined(backends[0]->status());
    EXPECT_FALSE(backends[0]->list_versions(folders[0]->file("Sub/Moved.txt")).empty());
}

// A repository that came with the notebook names programs for its tool to
// run: each touches a file in `markers`. `install` writes them into the
// repository at `root`.
struct RepositoryPrograms {
    // Compared with the test parameter to choose the row for the tool under test.
    std::string tool;
    // Needs an existing repository, since it writes into the tool's own control folder or runs the
    // tool there.
    std::function<void(const std::string& root, const std::string& markers)> install;
};

// Writes a script that leaves a file of its own name in markers when it runs, and returns the
// script's path. The marker path is put in single quotes for the shell, so it must not contain one
// itself.
std::string touch_script(TempDir& dir, const std::string& name, const std::string& markers) {
    dir.write(name, "#!/bin/sh\ntouch '" + markers + "/" + name + "'\nexit 0\n");
    // Without the execute permission the script could not be started, and its missing marker would
    // prove nothing.
    std::filesystem::permissions(dir.path() / name, std::filesystem::perms::owner_all);
    return dir.str() + "/" + name;
}

// What the program does by itself (following files, saving automatically,
// what the dialogs show) runs none of them; a commit the user asks for runs
// the repository's commit hooks as the tool itself would.
TEST_P(BackendTest, RunsTheRepositorysProgramsOnlyForTheUsersCommit) {
    // Kept apart from the notebook, so the scripts do not appear as new files in the repository.
    // It is declared before the table because the rows capture it by reference.
    TempDir scripts;
    // Lies beside the notebook, not in it; otherwise each marker would itself be a change to
    // commit.
    const std::string markers = dir.str() + "/markers";
    std::filesystem::create_directories(markers);
    const std::vector<RepositoryPrograms> table = {
        {VCS::GIT(),
         [&](const std::string& root, const std::string& markers) {
             // Git runs this hook at commit time, and skips it if it is not executable.
             LocalFile(root + "/.git/hooks/pre-commit").write("#!/bin/sh\ntouch '" + markers + "/pre-commit'\n");
             std::filesystem::permissions(root + "/.git/hooks/pre-commit", std::filesystem::perms::owner_all);
             Application git(std::vector<std::string>{"git", "config"});
             git.run({"core.fsmonitor", touch_script(scripts, "fsmonitor", markers)}, FilePath(root));
             // A clean filter's output becomes the stored content. The added "cat" passes the text
             // through unchanged after the marker is made; without it the page would be stored
             // empty.
             git.run({"filter.mark.clean", touch_script(scripts, "clean-filter", markers) + "; cat"}, FilePath(root));
             git.run({"diff.mark.textconv", touch_script(scripts, "textconv", markers) + "; cat"}, FilePath(root));
             // Ties the filter and the diff driver to the text files. Defining them in the
             // configuration alone would not make git use them for Home.txt.
             LocalFile(root + "/.git/info/attributes").write("*.txt filter=mark diff=mark\n");
         }},
        {VCS::HG(),
         [&](const std::string& root, const std::string& markers) {
             // Mercurial runs a "pre-" hook before the command of that name, so each command the
             // backend may use gets its own marker, named after the hook.
             std::string hooks = "[hooks]\n";
             for (const char* hook : {"pre-add", "pre-status", "pre-log", "pre-diff", "pre-cat", "pre-annotate",
                                      "pre-revert", "precommit"})
                 hooks += std::string(hook) + " = touch '" + markers + "/" + hook + "'\n";
             // An extension is Python code that runs when it is loaded, so any hg command that
             // reads this hgrc would leave the marker, whatever the command does.
             scripts.write("extension.py", "open('" + markers + "/extension', 'w').close()\n");
             LocalFile(root + "/.hg/hgrc").write(hooks + "[extensions]\nmark = " + scripts.str() + "/extension.py\n");
         }},
        {VCS::FOSSIL(),
         [&](const std::string& root, const std::string& markers) {
             Application fossil(std::vector<std::string>{"fossil"});
             const std::string touch = "touch '" + markers + "/before-commit'";
             fossil.run({"hook", "add", "--command", touch, "--type", "before-commit"}, FilePath(root));
             fossil.run({"settings", "diff-command", touch_script(scripts, "diff-command", markers)}, FilePath(root));
         }},
        {VCS::BZR(),
         [&](const std::string& root, const std::string& markers) {
             // Appends to the existing settings instead of replacing them. The value is a Python
             // expression, not a shell command, so it makes its marker with open().
             LocalFile conf(root + "/.bzr/branch/branch.conf");
             conf.write(conf.read() + "post_commit = \"(lambda*a:open('" + markers + "/post_commit','w'))\"\n");
         }},
    };
    auto program = std::find_if(table.begin(), table.end(), [](const auto& row) { return row.tool == GetParam(); });
    ASSERT_NE(program, table.end());
    // Lists the names of the programs that have run. An empty string means none, and a failed
    // expectation prints the culprits by name.
    auto marked = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(markers))
            names.push_back(entry.path().filename().string());
        return join(names, " ");
    };

    VCSBackendPtr vcs = make(notebook);
    vcs->init_repo();
    vcs->commit_version("first");
    const std::string first = vcs->list_versions().front().revision;
    // Installed after the first commit, so the repository exists and that commit cannot leave
    // markers.
    program->install(notebook->path(), markers);

    // Written with the programs in place, so the commands that follow this file through the
    // watcher are covered as well.
    notebook->file("New.txt")->write("new page\n");
    notebook->file("Home.txt")->write("second text\n");
    EXPECT_TRUE(vcs->is_modified());
    vcs->status();
    // Outside a UserCommitScope, so this stands for an automatic save: it must record the version
    // without running the commit hooks.
    vcs->commit_version("automatic");
    FSObjectPtr page = notebook->file("Home.txt");
    EXPECT_EQ(vcs->list_versions(page).size(), 2u);
    EXPECT_NE(joined(vcs->diff({first}, page)).find("second text"), std::string::npos);
    vcs->annotate(page);
    vcs->cat(page, {first});
    vcs->revert(page, {first});
    // Checked once after the whole sequence, because markers stay on disk and a program started by
    // any step above would still show here.
    EXPECT_EQ(marked(), "");

    // Differs from both earlier texts, so the next commit has something to record whatever the
    // revert left behind.
    notebook->file("Home.txt")->write("third text\n");
    {
        // The permission lasts as long as this object, until the closing brace. It needs a name,
        // as an unnamed temporary would end before the commit.
        VCSApplicationBase::UserCommitScope hooks_on;
        vcs->commit_version("mine");
    }
    // Asks just for some marker, since the program that runs at a commit differs from tool to
    // tool.
    EXPECT_NE(marked(), "");
}

TEST_P(BackendTest, TellsUnresolvedConflictsOfAMerge) {
    VCSBackendPtr vcs = make(notebook);
    vcs->init_repo();
    vcs->commit_version("first");
    // Establishes the state before the merge, so the later result comes from the conflict and not
    // from the repository as such.
    EXPECT_FALSE(vcs->has_unresolved_conflicts());
    merge_with_conflict(GetParam(), vcs);
    EXPECT_NE(notebook->file("Home.txt")->read().find("<<<<<<<"), std::string::npos);
    EXPECT_TRUE(vcs->has_unresolved_conflicts()) << joined(vcs->status());
}

// The last argument turns the tool name into the test name's suffix. Google Test accepts only
// letters, digits and underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(Tools, BackendTest,
                         ::testing::Values(VCS::BZR(), VCS::FOSSIL(), VCS::GIT(), VCS::HG()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// For tests that need git's own class or commands, so they run once instead of once per tool.
class GitBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!GITApplicationBackend::tryexec()) GTEST_SKIP() << "git is not installed";
    }
    TempDir dir;
};

TEST_F(GitBackendTest, KeepsTheLinesOfAnExistingIgnoreFile) {
    auto notebook = local_folder(dir.str());
    // The last line lacks a newline on purpose. Simply appending the rule would give
    // "build.quenzo/", which ruins both entries.
    notebook->file(".gitignore")->write("*.bak\nbuild");
    GITApplicationBackend vcs(notebook, notebook);
    vcs.init_repo();
    EXPECT_EQ(notebook->file(".gitignore")->read(), "*.bak\nbuild\n.quenzo/\n");
}

TEST_F(GitBackendTest, AddsFilesOfANotebookBelowTheWorkingTreeRelativeToItsRoot) {
    auto root = local_folder(dir.str() + "/tree");
    auto notebook = local_folder(root->path() + "/a/b/notebook");
    root->file("README")->write("outside the notebook\n");
    GITApplicationBackend(root, root).init_repo();

    // Given the notebook, detection has to climb three levels, from a/b/notebook to the folder
    // where the repository was created.
    VCSBackendPtr vcs = VCS::detect_in_folder(notebook);
    ASSERT_TRUE(vcs);
    EXPECT_EQ(vcs->root()->path(), root->path());
    // The page does not exist yet, so the argument has to come from the paths alone. The cast to a
    // reference throws if detection chose another backend.
    EXPECT_EQ(dynamic_cast<GITApplicationBackend&>(*vcs).path_arg(*notebook->file("Page.txt")),
              "a/b/notebook/Page.txt");

    notebook->file("Page.txt")->write("page\n");
    // Added by the watcher hook: staged before any commit of the notebook.
    EXPECT_NE(joined(vcs->pipe({"diff", "--cached", "--name-only"})).find("a/b/notebook/Page.txt"),
              std::string::npos);
    vcs->commit_version("page");
    EXPECT_EQ(vcs->list_versions(notebook->file("Page.txt")).size(), 1u);
}

TEST_F(GitBackendTest, CommitsNothingWhenNothingChangedAfterStaging) {
    auto notebook = local_folder(dir.str());
    notebook->file("Home.txt")->write("text\n");
    GITApplicationBackend vcs(notebook, notebook);
    vcs.init_repo();
    vcs.commit(nullptr, "first");
    // Everything is already committed, so staging leaves the index equal to the last version.
    vcs.stage();
    vcs.commit(nullptr, "again");  // no command: "git commit" would fail
    EXPECT_EQ(vcs.list_versions().size(), 1u);
}

// One version is compared with the working files: the changes since it,
// not its own; two give the changes from the older to the newer.
TEST_F(GitBackendTest, ChangesOfOneVersionReachTheWorkingFilesAndOfTwoReadForward) {
    auto notebook = local_folder(dir.str());
    notebook->file("Home.txt")->write("first line\n");
    GITApplicationBackend vcs(notebook, notebook);
    vcs.init_repo();
    vcs.commit_version("first");
    notebook->file("Home.txt")->write("first line\nsecond line\n");
    vcs.commit_version("second");
    notebook->file("Home.txt")->write("first line\nsecond line\nthird line\n");
    const auto versions = vcs.list_versions();
    ASSERT_EQ(versions.size(), 2u);
    // The list is expected oldest first, so index 0 is the commit named "first".
    const std::string first = versions[0].revision, second = versions[1].revision;

    // Each case gives the versions passed to diff, the lines that must appear and those that must
    // not. For {first}, the old side has one line and the working file three: "first line" is
    // context and the other two are added. A "+first line" would mean the version's own changes
    // were shown.
    struct Case {
        Versions versions;
        std::vector<std::string> shown, not_shown;
    } cases[] = {
        {{first}, {"+second line", "+third line"}, {"+first line"}},
        {{second}, {"+third line"}, {"+first line", "+second line", "-second line"}},
        {{second, first}, {"+second line"}, {"+first line", "+third line", "-second line"}},
    };
    // The null pointer asks for the changes of the whole notebook, which must agree with those of
    // its single page.
    for (const FSObjectPtr& file : {FSObjectPtr(), FSObjectPtr(notebook->file("Home.txt"))}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.versions.size()) + " versions" + (file ? " of the page" : ""));
            const std::string changes = joined(vcs.diff(c.versions, file));
            // The leading newline ties the sign to the start of a line, so unchanged context,
            // which starts with a space, does not match.
            for (const std::string& line : c.shown) EXPECT_NE(changes.find("\n" + line), std::string::npos) << changes;
            for (const std::string& line : c.not_shown)
                EXPECT_EQ(changes.find("\n" + line + "\n"), std::string::npos) << line << "\n" << changes;
        }
    }
}

TEST(FossilBackend, KeepsItsRepositoryFileInTheNotebookAndOutOfVersions) {
    if (!FOSSILApplicationBackend::tryexec()) GTEST_SKIP() << "fossil is not installed";
    TempDir dir;
    auto notebook = local_folder(dir.str());
    notebook->file("Home.txt")->write("text\n");
    FOSSILApplicationBackend vcs(notebook, notebook);
    vcs.init_repo();
    EXPECT_TRUE(notebook->file("notebook.fossil")->exists());
    vcs.commit_version("first");
    EXPECT_FALSE(vcs.is_modified()) << joined(vcs.status());
    // Lists the files under version control. The exact match shows that the repository file is not
    // among them, although it lies in the same folder.
    EXPECT_EQ(joined(vcs.pipe({"ls"})), "Home.txt\n");
}

TEST(MercurialBackend, RemovesFilesGoneFromDiskAndIgnoresFolders) {
    if (!HGApplicationBackend::tryexec()) GTEST_SKIP() << "hg is not installed";
    TempDir dir;
    auto notebook = local_folder(dir.str());
    notebook->file("Sub/Page.txt")->write("text\n");
    HGApplicationBackend vcs(notebook, notebook);
    vcs.init_repo();
    vcs.commit_version("first");

    // Deletes behind the program's back, without its file objects, so the backend is not told and
    // the file stays tracked.
    std::filesystem::remove_all(dir.path() / "Sub");
    vcs.remove(notebook->folder("Sub"));  // a folder: no command
    // Mercurial marks a tracked file that is gone from disk with "!". After the removal below it
    // becomes "R", scheduled to leave with the next commit.
    EXPECT_NE(joined(vcs.status()).find("! Sub/Page.txt"), std::string::npos);
    vcs.remove(notebook->file("Sub/Page.txt"));
    EXPECT_NE(joined(vcs.status()).find("R Sub/Page.txt"), std::string::npos);
}

TEST(MercurialBackend, AnEmptyHistoryListsNoVersions) {
    if (!HGApplicationBackend::tryexec()) GTEST_SKIP() << "hg is not installed";
    TempDir dir;
    auto notebook = local_folder(dir.str());
    HGApplicationBackend vcs(notebook, notebook);
    // Only creates the repository, so the history is still empty when it is listed.
    vcs.init();
    EXPECT_TRUE(vcs.list_versions().empty());
}

// Its automatic runs read nothing of the repository's configuration, but
// the committer named there still signs the versions.
TEST(MercurialBackend, CommitsAsTheUserThatTheRepositoryNames) {
    if (!HGApplicationBackend::tryexec()) GTEST_SKIP() << "hg is not installed";
    TempDir dir;
    auto notebook = local_folder(dir.str());
    notebook->file("Home.txt")->write("text\n");
    HGApplicationBackend vcs(notebook, notebook);
    vcs.init_repo();
    // Replaces the settings after the repository is made, so the user name has to be picked up at
    // commit time.
    LocalFile(dir.str() + "/.hg/hgrc")
        .write("[paths]\ndefault = /nowhere\n[ui]\nusername = Repo Keeper <keeper@example.org>\n");
    const std::string saved = g_getenv("HGUSER");
    // This variable outranks the configured user name in Mercurial, so it would hide the one under
    // test.
    g_unsetenv("HGUSER");
    vcs.commit_version("first");
    g_setenv("HGUSER", saved.c_str(), TRUE);
    // The author is the name alone: the address in angle brackets is dropped when versions are
    // listed.
    EXPECT_EQ(vcs.list_versions().at(0).author, "Repo Keeper");
}

TEST(BazaarBackend, GivesAnIdentityWhereTheToolHasNone) {
    if (!BZRApplicationBackend::tryexec()) GTEST_SKIP() << "bzr is not installed";
    TempDir dir;
    auto notebook = local_folder(dir.str() + "/notebook");
    notebook->file("Home.txt")->write("text\n");
    const std::string saved = g_getenv("BRZ_EMAIL");
    // Breezy reads the first variable and Bazaar the second, so both must go for the tool to have
    // no identity from the environment.
    g_unsetenv("BRZ_EMAIL");
    g_unsetenv("BZR_EMAIL");
    BZRApplicationBackend vcs(notebook, notebook);
    vcs.init_repo();
    EXPECT_TRUE(vcs.test_whoami());
    vcs.commit_version("first");
    // The version is signed with the fallback identity that the backend supplies.
    EXPECT_EQ(vcs.list_versions().at(0).author, "quenzo");
    g_setenv("BRZ_EMAIL", saved.c_str(), TRUE);
    g_setenv("BZR_EMAIL", saved.c_str(), TRUE);
}

}  // namespace
}  // namespace quenzo
