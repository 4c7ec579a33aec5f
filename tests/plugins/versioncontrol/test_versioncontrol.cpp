// Finding the repository around a notebook, the plugin's settings, and when
// versions are saved: at once, at intervals on a worker thread that holds
// the notebook, and on the calling thread at close.

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "base/log.h"
#include "base/strings.h"
#include "config/manager.h"
#include "pluginframework/manager.h"
#include "plugins/notebook_fixture.h"
#include "plugins/versioncontrol/backends.h"
#include "plugins/versioncontrol/versioncontrol.h"
#include "vcs_fixture.h"

namespace quenzo {
namespace {

using testing::local_folder;
using testing::PluginNotebook;
using testing::TempDir;

// Checks version control from the outside in: which backend is found for a notebook folder, which
// backend calls follow from writing, moving and removing files, and when a version is saved. The
// saving tests run real Git on a temporary notebook: a page is changed, VersionSaver commits on
// the calling thread or on a worker, and the number of versions tells whether a commit was made.
// They make the repository before the notebook's extension is first asked for. Timer ticks and the
// end of an operation need the main loop, which iterate_until() runs.
TEST(VCSDetection, TakesTheNearestRepositoryAndNoneForSubversion) {
    struct Case {
        const char* name;
        std::vector<std::string> folders;  // made below the test folder
        std::vector<std::string> files;
        std::optional<std::string> label;  // expected backend, nullopt: none
        std::string root;                  // relative to the test folder
    };
    // The search goes from the notebook folder upwards and stops at the first match. In "svn
    // nearer than git" the notebook is a/nb: a/.svn ends the search with no backend, although .git
    // lies one folder further up. Within one folder Mercurial comes before Git. An empty root
    // stands for the test folder itself.
    const std::vector<Case> cases = {
        {"bazaar", {"nb/.bzr"}, {}, VCS::BZR(), "nb"},
        {"hg before git", {"nb/.hg", "nb/.git"}, {}, VCS::HG(), "nb"},
        {"git folder three up", {".git", "a/b/nb"}, {}, VCS::GIT(), ""},
        {"git file (worktree)", {"nb"}, {"nb/.git"}, VCS::GIT(), "nb"},
        {"svn nearer than git", {".git", "a/.svn", "a/nb"}, {}, std::nullopt, ""},
        {"fossil checkout", {"nb"}, {"nb/.fslckout"}, VCS::FOSSIL(), "nb"},
        {"old fossil checkout", {"x/nb"}, {"x/_FOSSIL_"}, VCS::FOSSIL(), "x"},
        {"nothing", {"nb"}, {}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const auto& folder : c.folders) std::filesystem::create_directories(dir.path() / folder);
        // The Fossil files get this Git text too, so for them it is the file's name that counts
        // and not what is in it.
        for (const auto& file : c.files) dir.write(file, "gitdir: elsewhere\n");
        // The notebook is nb unless the case made one of the deeper folders. The test folder is
        // new for each case and no case makes two of them, so at most one of these lines changes
        // the path.
        std::string notebook = dir.str() + "/nb";
        if (std::filesystem::exists(dir.path() / "a/b/nb")) notebook = dir.str() + "/a/b/nb";
        if (std::filesystem::exists(dir.path() / "a/nb")) notebook = dir.str() + "/a/nb";
        if (std::filesystem::exists(dir.path() / "x/nb")) notebook = dir.str() + "/x/nb";
        VCSBackendPtr vcs = VCS::detect_in_folder(local_folder(notebook));
        if (!c.label) {
            EXPECT_FALSE(vcs);
            continue;
        }
        ASSERT_TRUE(vcs);
        // The root is the folder that holds the repository, which may lie above the notebook: for
        // "old fossil checkout" it is x while the notebook is x/nb.
        EXPECT_EQ(vcs->root()->path(), c.root.empty() ? dir.str() : dir.str() + "/" + c.root);
        EXPECT_EQ(vcs->notebook_dir()->path(), notebook);
        const VCSSystem& expected = VCS::get_backend(*c.label);
        const auto made = expected.create(vcs->root(), vcs->notebook_dir());
        // typeid on a reference to a class with virtual methods gives the class of the object
        // itself. Comparing with a backend made from the expected label checks the kind found
        // without naming the classes here.
        const auto& found = *vcs;
        const auto& wanted = *made;
        EXPECT_EQ(typeid(found), typeid(wanted));
    }
}

// The two folders are siblings, so the notebook is not below the root. The factory and the
// constructor both refuse this, and an unknown label throws too instead of giving back nothing.
TEST(VCSDetection, RefusesANotebookOutsideTheRoot) {
    TempDir dir;
    auto root = local_folder(dir.str() + "/repo");
    auto notebook = local_folder(dir.str() + "/notebook");
    EXPECT_THROW(VCS::create(VCS::GIT(), root, notebook), std::invalid_argument);
    EXPECT_THROW(GITApplicationBackend(root, notebook), std::invalid_argument);
    EXPECT_THROW(VCS::get_backend("Subversion"), std::invalid_argument);
}

// Records which operations the file hooks ask for.
class RecordingBackend : public VCSApplicationBase {
public:
    using VCSApplicationBase::VCSApplicationBase;
    // The calls as text in the order they came, so that one comparison covers what was called, in
    // which order, and what was not called.
    std::vector<std::string> calls;
    // Relative to the root, which keeps the changing path of the temporary folder out of the
    // expected text.
    std::string name(const FSObjectPtr& path) const { return path->relpath(*root(), true); }

    void add(const FSObjectPtr& path) override { calls.push_back("add " + name(path)); }
    void move(const FSObjectPtr& from, const FSObjectPtr& to) override {
        calls.push_back("move " + name(from) + " " + name(to));
    }
    void remove(const FSObjectPtr& path) override { calls.push_back("remove " + name(path)); }
    // From here on the methods just complete the interface with empty answers; the hooks under
    // test are seen through add, move and remove.
    std::vector<std::string> annotate(const FSObjectPtr&, const Versions&) override { return {}; }
    std::vector<std::string> cat(const FSObjectPtr&, const Versions&) override { return {}; }
    void commit(const FSObjectPtr&, const std::string&) override {}
    std::vector<std::string> diff(const Versions&, const FSObjectPtr&) override { return {}; }
    void ignore(const std::string&) override {}
    void init_repo() override {}
    bool repo_exists() override { return true; }
    void init() override {}
    bool is_modified() override { return false; }
    std::vector<std::string> log(const FSObjectPtr&) override { return {}; }
    VersionRecords log_to_revision_list(const std::vector<std::string>&) override { return {}; }
    void revert(const FSObjectPtr&, const Versions&) override {}
    std::vector<std::string> status() override { return {}; }
    bool has_unresolved_conflicts() override { return false; }
};

TEST(VCSFileHooks, FollowFilesInsideTheRootAndOutsideTheCacheFolder) {
    TempDir dir;
    auto root = local_folder(dir.str() + "/repo");
    auto notebook = local_folder(root->path() + "/notebook");
    auto outside = local_folder(dir.str() + "/outside");
    // The standard command "true" does nothing and succeeds, so this backend needs no version
    // control tool to be installed.
    RecordingBackend vcs(Application("true"), root, notebook);
    // Reports of file changes travel through this watcher; without it the list of calls would stay
    // empty.
    ASSERT_TRUE(notebook->watcher());
    auto file = [&](const std::string& relpath) { return notebook->file(relpath); };

    file("Page.txt")->write("page\n");
    file(".quenzo/index.db")->write("cache");
    file("Page.txt")->moveto(*file("Sub/Moved.txt"));
    // A move into the cache folder counts as a removal, since the file leaves what is under
    // version control. Sub is then empty and is removed as well.
    file("Sub/Moved.txt")->moveto(*file(".quenzo/Hidden.txt"));
    file(".quenzo/Hidden.txt")->moveto(*file("Back.txt"));
    file("Back.txt")->moveto(LocalFile(outside->path() + "/Out.txt"));
    // A file outside the notebook would not report by itself, so it is given the notebook's
    // watcher. Its writing then reaches the hooks and must be ignored because of its path; the
    // move below, into the root, must come out as an add.
    LocalFile(outside->path() + "/In.txt", DEFAULT_EOL, notebook->watcher()).write("in\n");
    LocalFile(outside->path() + "/In.txt", DEFAULT_EOL, notebook->watcher()).moveto(*file("In.txt"));
    file("In.txt")->remove();
    file(".quenzo/index.db")->remove();

    EXPECT_EQ(vcs.calls, (std::vector<std::string>{
                             "add notebook/Page.txt",
                             "add notebook/Sub",  // the new folder of the move
                             "move notebook/Page.txt notebook/Sub/Moved.txt",
                             "remove notebook/Sub/Moved.txt",
                             "remove notebook/Sub",  // left empty
                             // From the cache folder: inside the root, so a move.
                             "move notebook/.quenzo/Hidden.txt notebook/Back.txt",
                             "remove notebook/Back.txt",
                             "add notebook/In.txt",
                             "remove notebook/In.txt",
                             // The last file gone, its empty folders go:
                             // the cache folder unreported.
                             "remove notebook",
                         }));
}

TEST(VersionControlPluginEntry, ReportsTheFourToolsAsOptional) {
    const PluginDescriptor descriptor = versioncontrol_plugin_descriptor();
    const DependencyCheck check = descriptor.run_check_dependencies();
    std::vector<std::string> names;
    bool any = false;
    for (const Dependency& dependency : check.dependencies) {
        names.push_back(dependency.description);
        EXPECT_TRUE(dependency.optional);
        any = any || dependency.found;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"bzr", "hg", "git", "fossil"}));
    // Though each tool is optional, the plugin needs at least one: with none of the four found,
    // any stays false and the check must fail.
    EXPECT_EQ(check.ok, any);
    EXPECT_EQ(descriptor.config_key, "VersionControlPlugin");
}

// A notebook in a Git repository, with the plugin loaded.
class VersionControlNotebookTest : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, but TearDown still runs. The fixture is
    // therefore an optional that is filled only after the check, and resetting an empty one does
    // nothing.
    void SetUp() override {
        if (!GITApplicationBackend::tryexec()) GTEST_SKIP() << "git is not installed";
        fixture.emplace(std::vector<std::string>{VERSIONCONTROL_PLUGIN_KEY});
        fixture->write_page("Home", "home\n");
        // The preferences outlive a test.
        preferences().set("autosave", Value(false));
        preferences().set("autosave_at_interval", Value(false));
        preferences().set("autosave_interval", Value(10));
    }
    void TearDown() override { fixture.reset(); }

    // Uses backends of its own, with the notebook folder as root, and not the extension's. The
    // history then holds one version, "start", from which the tests count.
    void make_repository() {
        GITApplicationBackend(fixture->folder, fixture->folder).init_repo();
        GITApplicationBackend(fixture->folder, fixture->folder).commit(nullptr, "start");
    }
    VersionControlNotebookExtension& extension() {
        return find_extension<VersionControlNotebookExtension>(*fixture->open());
    }
    ConfigDict& preferences() { return PluginManager()[VERSIONCONTROL_PLUGIN_KEY].preferences(); }
    // Asks Git for the log at each call. It uses vcs() unchecked, so it is for tests that have a
    // repository.
    std::size_t version_count() { return extension().vcs()->list_versions().size(); }

    // Runs the default main context without blocking and sleeps 5 ms when there is nothing to do.
    // It gives up after 30 seconds without a failure, so a caller has to check the condition again
    // afterwards.
    static void iterate_until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::optional<PluginNotebook> fixture;
};

// The notebook's own settings that save by themselves wait for the user's
// consent, kept in the user's configuration and not in the notebook; the
// user's preferences hold till then.
TEST_F(VersionControlNotebookTest, NotebookSettingsOverrideThePreferencesOnlyWhenAskedAndAllowed) {
    make_repository();
    VersionControlNotebookExtension& ext = extension();
    struct Case {
        bool override_, global, own;
        bool unconfirmed, confirmed;  // the setting in effect
    };
    // The third row shows the consent at work: the notebook wants autosave and the preference is
    // off, so the result is off before the consent and on after it. In the fourth the notebook
    // switches autosave off, which needs no consent and holds in both rounds.
    const std::vector<Case> cases = {{false, true, false, true, true}, {false, false, true, false, false},
                                     {true, false, true, false, true}, {true, true, false, false, false},
                                     {true, true, true, true, true}};
    // The unconfirmed round has to come first, because the consent is stored and holds from then
    // on.
    for (bool confirmed : {false, true}) {
        if (confirmed) ext.confirm_own_autosave();
        for (const Case& c : cases) {
            ext.properties().set("notebook_override", Value(c.override_));
            ext.properties().set("notebook_autosave", Value(c.own));
            preferences().set("autosave", Value(c.global));
            EXPECT_EQ(ext.get_preference("autosave").truthy(), confirmed ? c.confirmed : c.unconfirmed)
                << confirmed << ": " << c.override_ << " " << c.global << " " << c.own;
            EXPECT_EQ(ext.own_autosave_awaits_confirmation(), !confirmed && c.override_ && c.own);
        }
    }
    ext.properties().set("notebook_override", Value(true));
    ext.properties().set("notebook_autosave_interval", Value(3));
    // The notebook's 3 wins over the 10 that SetUp put into the preferences.
    EXPECT_EQ(ext.get_preference("autosave_interval").as_int(), 3);

    const std::string allowed = ConfigManager().get_config_file(AUTOSAVE_CONFIRMED_LIST)->read();
    // The newline is part of the search, so that a longer path beginning with this one does not
    // count as a match.
    EXPECT_NE(allowed.find(fixture->folder->path() + "\n"), std::string::npos) << allowed;
    EXPECT_EQ(fixture->folder->file("notebook.quenzo")->read().find("confirm"), std::string::npos);
}

TEST_F(VersionControlNotebookTest, FindsTheRepositoryOrMakesOne) {
    // No repository was made before the notebook was opened, so there is no backend yet.
    EXPECT_FALSE(extension().vcs());
    extension().init_vcs(VCS::GIT());
    ASSERT_TRUE(extension().vcs());
    EXPECT_TRUE(fixture->folder->folder(".git")->exists());
    // Pages written from now on reach the repository.
    fixture->open()->folder()->file("New.txt")->write("new page\n");
    // "--cached" lists what is staged: writing the file was enough to add it, without a commit.
    EXPECT_NE(join(extension().vcs()->pipe({"diff", "--cached", "--name-only"}), "").find("New.txt"),
              std::string::npos);
}

TEST_F(VersionControlNotebookTest, SavesAtOnceOnAWorkerThreadThatHoldsTheNotebook) {
    make_repository();
    fixture->write_page("Home", "changed\n");
    VersionSaver saver(extension());
    EXPECT_TRUE(saver.do_save_version_async("by hand"));
    ASSERT_TRUE(saver.last_commit());
    // The commit is registered with the notebook as its ongoing operation, which is how other code
    // that wants to change the notebook knows to wait.
    EXPECT_EQ(ongoing_operation(*fixture->open()), saver.last_commit());
    // A second start while the first runs is skipped, not queued.
    const auto first = saver.last_commit();
    if (saver.commit_running()) {
        EXPECT_TRUE(saver.do_save_version_async());
        EXPECT_EQ(saver.last_commit(), first);
    }
    // A change of the notebook waits for the commit.
    { NotebookState guard(*fixture->open()); }
    // The guard above did the waiting, with no call of wait_for_commit(). The two versions are
    // "start" and "by hand".
    EXPECT_FALSE(saver.commit_running());
    EXPECT_EQ(version_count(), 2u);
    // Git's list is oldest first, so back() is the newest version; the newline comes from the log
    // reader.
    EXPECT_EQ(extension().vcs()->list_versions().back().message, "by hand\n");
    // The finished operation leaves the notebook through the main loop, so the loop has to run
    // before the notebook is free again.
    iterate_until([&] { return !ongoing_operation(*fixture->open()); });
    EXPECT_FALSE(ongoing_operation(*fixture->open()));
}

TEST_F(VersionControlNotebookTest, SavesOnTheCallingThreadAndNotWithoutChanges) {
    make_repository();
    VersionSaver saver(extension());
    saver.do_save_version();
    // Nothing changed since "start", so no empty version is added.
    EXPECT_EQ(version_count(), 1u);
    fixture->write_page("Home", "changed\n");
    saver.do_save_version();
    EXPECT_EQ(version_count(), 2u);
    EXPECT_EQ(extension().vcs()->list_versions().back().message, automatic_version_message() + "\n");
}

TEST_F(VersionControlNotebookTest, FollowsTheAutosaveSettings) {
    make_repository();
    VersionSaver saver(extension());
    // With both settings off, a change of settings neither saves nor starts the timer.
    saver.on_settings_changed();
    EXPECT_FALSE(saver.last_commit());
    EXPECT_FALSE(saver.timer_running());

    fixture->write_page("Home", "changed\n");
    preferences().set("autosave", Value(true));
    // Switching autosave on saves at once, but does not start the timer; that belongs to the
    // interval setting.
    saver.on_settings_changed();
    ASSERT_TRUE(saver.last_commit());
    EXPECT_FALSE(saver.timer_running());
    saver.wait_for_commit();
    EXPECT_EQ(version_count(), 2u);

    // At intervals: each tick saves what changed since.
    const unsigned minute = VersionSaver::minute_ms;
    // An interval of one minute now takes 20 ms, so the test need not wait for real minutes.
    VersionSaver::minute_ms = 20;
    preferences().set("autosave", Value(false));
    preferences().set("autosave_at_interval", Value(true));
    preferences().set("autosave_interval", Value(1));
    saver.on_settings_changed();
    EXPECT_TRUE(saver.timer_running());
    // Lets an operation still under way end before the page is changed, so that the next change is
    // left for a tick to save.
    iterate_until([&] { return !ongoing_operation(*fixture->open()); });
    fixture->write_page("Home", "changed again\n");
    iterate_until([&] { return version_count() == 3u; });
    // Checked again because the loop above also ends, silently, when its time is up.
    EXPECT_EQ(version_count(), 3u);
    preferences().set("autosave_at_interval", Value(false));
    saver.on_settings_changed();
    EXPECT_FALSE(saver.timer_running());
    VersionSaver::minute_ms = minute;
    // A last tick may have started a commit; it has to end before the saver and the notebook are
    // destroyed.
    saver.wait_for_commit();
}

// A version saved by itself would record the conflict markers of an
// unfinished merge: it waits, with a warning.
TEST_F(VersionControlNotebookTest, SavesNothingByItselfWhileAMergeHasConflicts) {
    make_repository();
    VersionControlNotebookExtension& ext = extension();
    testing::merge_with_conflict(VCS::GIT(), ext.vcs());
    // Counted after the merge script, because the script makes commits of its own.
    const std::size_t before = version_count();
    LogCapture capture;
    VersionSaver saver(ext);
    saver.do_save_version();
    // True although no version comes of it: the result does not tell whether something was
    // committed.
    EXPECT_TRUE(saver.do_save_version_async());
    saver.wait_for_commit();
    EXPECT_EQ(version_count(), before);
    EXPECT_TRUE(capture.contains("unresolved conflicts", LogLevel::Warning));
    // The markers show that the conflict was real and that neither attempt to save touched the
    // file.
    EXPECT_NE(fixture->folder->file("Home.txt")->read().find("<<<<<<<"), std::string::npos);
}

TEST_F(VersionControlNotebookTest, DoesNothingWithoutRepository) {
    VersionSaver saver(extension());
    EXPECT_FALSE(saver.do_save_version_async());
    saver.do_save_version();
    // The interval setting alone does not start a timer; there must be a repository to save to.
    preferences().set("autosave_at_interval", Value(true));
    saver.on_settings_changed();
    EXPECT_FALSE(saver.timer_running());
    EXPECT_FALSE(saver.last_commit());
}

}  // namespace
}  // namespace quenzo
