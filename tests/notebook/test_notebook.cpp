/*
 * Tests how a notebook reads its configuration, picks its cache folder and opens from a path, URI
 * or name. A global environment first points the XDG base folders into a temporary home, so that
 * the cache paths and automount settings used below resolve there. The tests write small notebook
 * folders to temporary directories of their own, then compare the properties, paths, links and
 * errors that come back. State that reaches beyond one test, such as the name resolver and
 * "automount.conf", is put back by the test or fixture that set it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "base/log.h"
#include "config/basedirs.h"
#include "newfs/local.h"
#include "notebook/info.h"
#include "notebook/notebook.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

using testing::TempDir;

// Two header lines, an empty line, then the body "Text". The header is what makes a .txt file
// count as a page.
const std::string WIKI_PAGE = "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\nText\n";

// Base folders in a temporary home for the whole test program, so that
// cache folders, "automount.conf" and templates are the test's own.
class NotebookEnvironment : public ::testing::Environment {
public:
    // Folders, variables and templates are in place before set_basedirs() runs as the last step.
    void SetUp() override {
        home_ = std::make_unique<TempDir>();
        // Only the first element names std::pair: the element type of the list is deduced from it,
        // and the other braces convert to that type.
        for (auto [var, sub] : {std::pair{"XDG_CACHE_HOME", "cache"}, {"XDG_CONFIG_HOME", "config"},
                                {"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_DIRS", "etc"},
                                {"XDG_DATA_DIRS", "share"}}) {
            std::filesystem::create_directories(home_->path() / sub);
            // The last argument makes setenv replace a value inherited from the user's shell.
            // setenv copies the string, so the temporary path may go at the end of the statement.
            setenv(var, (home_->path() / sub).c_str(), 1);
        }
        // InitNotebookWithMarkdown relies on "Default" being here: it asks for a template that
        // does not exist and expects this name instead.
        home_->write("data/quenzo/templates/wiki/Default.txt", "[% page.name %]\n");
        home_->write("data/quenzo/templates/wiki/Journal.txt", "[% page.name %]\n");
        set_basedirs();
    }
    // Drops the temporary home at the end of the run, while the program is still whole, not during
    // static destruction.
    void TearDown() override { home_.reset(); }

    // Valid only between SetUp and TearDown, as home_ is null outside them. Static initialisers
    // must not call it.
    static const TempDir& home() { return *home_; }

private:
    // Static, so that free functions such as cache_home() reach it without the environment object.
    static inline std::unique_ptr<TempDir> home_;
};

// The variable exists for its initialiser, which registers the environment before main() runs the
// tests. GoogleTest takes ownership of the pointer and deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new NotebookEnvironment);

// Computed at each call, since the temporary home does not exist yet when statics are initialised.
std::filesystem::path cache_home() { return NotebookEnvironment::home().path() / "cache" / "quenzo"; }

// --- Configuration ---------------------------------------------------------------

TEST(NotebookConfig, DefaultsOfEveryKey) {
    TempDir dir;
    // No notebook.quenzo exists in this folder, so the values checked below are defaults.
    NotebookConfig config(LocalFolder(dir.str()).file("notebook.quenzo"));
    const ConfigDict& p = config.properties();
    // Compares vectors, so the order of the keys counts too: a new key has to be added here in its
    // place.
    EXPECT_EQ(p.keys(), (std::vector<std::string>{"version", "name", "interwiki", "home", "icon", "document_root",
                                                  "short_links", "shared", "paste_image_template", "endofline",
                                                  "disable_trash", "default_file_format", "default_file_extension",
                                                  "default_page_template", "notebook_layout"}));
    EXPECT_EQ(p["version"], Value("0.4"));
    // The name is not a constant: without a setting it is the base name of the notebook's folder.
    EXPECT_EQ(p["name"], Value(dir.path().filename().string()));
    EXPECT_TRUE(p["interwiki"].is_null());
    EXPECT_EQ(config.home(), Path("Home"));
    EXPECT_TRUE(p["icon"].is_null());
    EXPECT_TRUE(p["document_root"].is_null());
    EXPECT_EQ(p["short_links"], Value(false));
    EXPECT_EQ(p["shared"], Value(true));
    EXPECT_EQ(p["paste_image_template"], Value("pasted_image_%y%m%d"));
    EXPECT_EQ(p["endofline"], Value("unix"));
    EXPECT_EQ(p["disable_trash"], Value(false));
    EXPECT_EQ(p["default_file_format"], Value("quenzo-wiki"));
    EXPECT_EQ(p["default_file_extension"], Value(".txt"));
    EXPECT_EQ(p["default_page_template"], Value("Default"));
    EXPECT_EQ(p["notebook_layout"], Value("files"));
}

TEST(NotebookConfig, ReadValuesCleanedOrDefaulted) {
    TempDir dir;
    // Values needing treatment: a home page with stray colons, a line ending and a format that are
    // not accepted, and a section the notebook itself does not define.
    dir.write("notebook.quenzo",
              "[Notebook]\nname=My Notes\nhome=:Projects::Plan:\nendofline=mac\nshared=False\n"
              "default_file_format=html\n\n[SomePlugin]\nkey=value\n");
    NotebookConfig config(LocalFolder(dir.str()).file("notebook.quenzo"));
    EXPECT_EQ(config.properties()["name"], Value("My Notes"));
    // The leading, doubled and trailing colons of ":Projects::Plan:" are dropped, which leaves
    // "Projects:Plan".
    EXPECT_EQ(config.home(), Path("Projects:Plan"));
    // "mac" is replaced by the default, and so is the format "html" below; neither makes reading
    // fail.
    EXPECT_EQ(config.properties()["endofline"], Value("unix"));
    EXPECT_EQ(config.properties()["default_file_format"], Value("quenzo-wiki"));
    EXPECT_FALSE(config.shared());

    // Writing back must keep the foreign section word for word, while the home page is saved in
    // its cleaned form.
    config.write();
    std::string written = dir.read("notebook.quenzo");
    EXPECT_NE(written.find("[SomePlugin]\nkey=value\n"), std::string::npos) << written;
    EXPECT_NE(written.find("home=Projects:Plan\n"), std::string::npos) << written;
}

// A bad extension would put page files outside the notebook folder or fail
// every page: it falls back to the default with a warning.
TEST(NotebookConfig, PageExtensionThatIsNoExtensionFallsBackToTheDefault) {
    // What the file says, what the property then holds, and whether a warning is expected.
    struct Case {
        std::string text, read;
        bool warned;
    } cases[] = {
        {"txt", "txt", false},
        {".md", ".md", false},
        {".wiki-page_1", ".wiki-page_1", false},
        {"/../../tmp/x", ".txt", true},
        {".txt/x", ".txt", true},
        {"..", ".txt", true},
        {".", ".txt", true},
        {".t xt", ".txt", true},
    };
    // "txt" and ".md" both pass and keep their spelling: a missing dot is not added to the
    // property. Separators, spaces and names made of dots alone are refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TempDir dir;
        dir.write("notebook.quenzo", "[Notebook]\ndefault_file_extension=" + c.text + "\n");
        // Must exist before the config is read, as the warning is logged then. A new capture for
        // each case keeps earlier warnings out.
        LogCapture logs;
        NotebookConfig config(LocalFolder(dir.str()).file("notebook.quenzo"));
        EXPECT_EQ(config.properties()["default_file_extension"], Value(c.read));
        // Checks both ways: accepted extensions must not warn either.
        EXPECT_EQ(logs.contains("Invalid config value for default_file_extension", LogLevel::Warning), c.warned);
    }
}

TEST(InterwikiKey, CharactersThatCannotStandBecomeUnderscores) {
    EXPECT_EQ(create_valid_interwiki_key("my notes"), "my_notes");
    // The position matters: "-" is replaced at the start, "+" and "." stay inside the key, and "?"
    // is replaced.
    EXPECT_EQ(create_valid_interwiki_key("-a+b.c?d"), "_a+b.c_d");
    // A dot is allowed inside a key, as in the line above, but not as its first character.
    EXPECT_EQ(create_valid_interwiki_key(".x"), "_x");
    // Letters outside ASCII take several bytes in UTF-8 and must pass through whole.
    EXPECT_EQ(create_valid_interwiki_key("Ünïcode"), "Ünïcode");
    EXPECT_EQ(create_valid_interwiki_key(""), "");
}

// --- Cache folder -----------------------------------------------------------------

TEST(CacheFolder, SharedNotebooksUseTheUserCache) {
    // The path without its first slash, with the other slashes turned into underscores, follows
    // the prefix "notebook-".
    EXPECT_EQ(user_cache_dir(FilePath("/home/ann/Notes"))->path(), (cache_home() / "notebook-home_ann_Notes").string());

    TempDir dir;
    LocalFolder notebook(dir.str());
    auto cache = open_cache_dir(notebook, true);
    EXPECT_TRUE(cache->ischild(FilePath(cache_home().string())));
    EXPECT_TRUE(cache->exists());
    // The owner file records which notebook the folder belongs to: its path and a line break.
    EXPECT_EQ(cache->file(CACHE_OWNER_FILE)->read(), notebook.path() + "\n");
    // Opening again finds the folder already owned by this notebook and returns it, not a second
    // one.
    EXPECT_EQ(open_cache_dir(notebook, true)->path(), cache->path());
}

TEST(CacheFolder, NotSharedNotebooksKeepTheirCacheInside) {
    TempDir dir;
    LocalFolder notebook(dir.str());
    auto cache = open_cache_dir(notebook, false);
    EXPECT_EQ(cache->path(), (dir.path() / ".quenzo").string());
    EXPECT_TRUE(cache->exists());
    // A cache inside the notebook folder can belong to no other notebook, so it carries no owner
    // file.
    EXPECT_FALSE(cache->file(CACHE_OWNER_FILE)->exists());
}

TEST(CacheFolder, NotSharedFallsBackWhenTheFolderCannotBeMade) {
    TempDir dir;
    // A regular file already has the name ".quenzo", so no directory of that name can be made.
    dir.write(".quenzo", "a file where the folder should be");
    LocalFolder notebook(dir.str());
    auto cache = open_cache_dir(notebook, false);
    EXPECT_TRUE(cache->ischild(FilePath(cache_home().string())));
}

TEST(CacheFolder, TwoNotebooksWithTheSameFolderNameNeverShare) {
    TempDir dir;
    // Both paths flatten to the same cache name: "/" becomes "_", so "My/Notes" reads as
    // "My_Notes".
    LocalFolder first((dir.path() / "My_Notes").string());
    LocalFolder second((dir.path() / "My" / "Notes").string());
    first.touch();
    second.touch();
    // The order decides the names: the first to open gets the plain name, the second finds it
    // owned by another notebook and gets a suffix after "-".
    auto first_cache = open_cache_dir(first, true);
    auto second_cache = open_cache_dir(second, true);
    EXPECT_NE(first_cache->path(), second_cache->path());
    EXPECT_TRUE(second_cache->basename().starts_with(first_cache->basename() + "-"));
    // Each keeps its own folder when opened again.
    EXPECT_EQ(open_cache_dir(first, true)->path(), first_cache->path());
    EXPECT_EQ(open_cache_dir(second, true)->path(), second_cache->path());
}

// --- Opening notebooks --------------------------------------------------------------

class BuildNotebookTest : public ::testing::Test {
protected:
    // "Plan.txt" is the page Projects:Plan, and the folder "Plan" beside it holds that page's
    // attachments.
    BuildNotebookTest() {
        dir.write("Notes/notebook.quenzo", "[Notebook]\nname=Notes\n");
        dir.write("Notes/Projects/Plan.txt", WIKI_PAGE);
        dir.write("Notes/Projects/Plan/photo.png", "png");
    }
    std::string notes() const { return (dir.path() / "Notes").string(); }

    TempDir dir;
};

TEST_F(BuildNotebookTest, SameObjectFromFolderSubFolderConfigAndPageFile) {
    // The result is a pair: the notebook, and a link that is set only when the location points to
    // something inside it.
    auto [notebook, link] = build_notebook(FilePath(notes()));
    ASSERT_TRUE(notebook);
    EXPECT_FALSE(link);
    EXPECT_EQ(notebook->folder()->path(), notes());
    for (std::string location : {notes() + "/Projects", notes() + "/Projects/Plan", notes() + "/notebook.quenzo",
                                 notes() + "/Projects/Plan.txt", FilePath(notes()).uri()}) {
        // Compares pointers. The notebook held above keeps the object alive, so each location must
        // lead to that same object.
        EXPECT_EQ(build_notebook(location).first, notebook) << location;
    }
    auto [same, page_link] = build_notebook(FilePath(notes() + "/Projects/Plan.txt"));
    ASSERT_TRUE(page_link);
    EXPECT_EQ(page_link->to_wiki_link(), "Projects:Plan");
}

TEST_F(BuildNotebookTest, NewObjectOnceTheOldOneIsGone) {
    // The returned pair is a temporary and dies with this statement. The weak pointer is expired
    // afterwards because nothing else keeps the notebook alive.
    std::weak_ptr<Notebook> first = build_notebook(notes()).first;
    EXPECT_TRUE(first.expired());
    auto again = build_notebook(notes()).first;
    EXPECT_TRUE(again);
}

TEST_F(BuildNotebookTest, LinksFromUrisAndAnchors) {
    const std::string uri = FilePath(notes()).uri();
    struct Case {
        std::string location;
        std::optional<std::string> link;
    };
    // After "?" comes the page, percent-decoded: "Projects%3ABig%20plan" gives "Projects:Big
    // plan". An anchor on the notebook folder itself yields no link, as there is no page to attach
    // it to. An attachment becomes a page name without its extension.
    const std::vector<Case> cases{
        {"quenzo+" + uri + "?Projects:Plan#goals", "Projects:Plan#goals"},
        {"quenzo+" + uri + "?Projects%3ABig%20plan", "Projects:Big plan"},
        {FilePath(notes() + "/Projects/Plan.txt").uri() + "#goals", "Projects:Plan#goals"},
        {uri + "#goals", std::nullopt},
        {notes() + "/Projects/Plan/photo.png", "Projects:Plan:photo"},
    };
    for (const auto& c : cases) {
        auto [notebook, link] = build_notebook(c.location);
        EXPECT_EQ(notebook->folder()->path(), notes()) << c.location;
        EXPECT_EQ(link ? std::optional(link->to_wiki_link()) : std::nullopt, c.link) << c.location;
    }
}

TEST_F(BuildNotebookTest, FolderWithoutConfigOpensWithDefaults) {
    dir.write("Loose/Page.txt", WIKI_PAGE);
    auto [notebook, link] = build_notebook((dir.path() / "Loose").string());
    EXPECT_EQ(notebook->folder()->path(), (dir.path() / "Loose").string());
    // As no notebook.quenzo names it, the notebook is called after its folder.
    EXPECT_EQ(notebook->name(), "Loose");
    EXPECT_EQ(notebook->layout()->default_extension(), ".txt");
}

TEST_F(BuildNotebookTest, MissingLocation) {
    try {
        build_notebook((dir.path() / "Nothing").string());
        // Reached only when nothing was thrown; without it the test would pass silently.
        FAIL() << "expected FileNotFoundError";
    } catch (const FileNotFoundError& e) {
        EXPECT_TRUE(e.msg().starts_with("No such file or folder: ")) << e.msg();
    }
}

TEST_F(BuildNotebookTest, KnownNotebookByName) {
    // Without a resolver a bare name is taken as a location, and none exists under it.
    EXPECT_THROW(build_notebook("Notes"), FileNotFoundError);
    set_notebook_name_resolver([this](std::string_view name) -> std::optional<std::string> {
        if (name == "Notes") return notes();
        return std::nullopt;
    });
    EXPECT_EQ(build_notebook("Notes").first->folder()->path(), notes());
    EXPECT_THROW(build_notebook("Unknown"), FileNotFoundError);
    // The resolver captures this fixture and is set through a free function, so it would otherwise
    // outlive the object it points to.
    set_notebook_name_resolver({});
}

TEST_F(BuildNotebookTest, FieldsFromTheNotebookSection) {
    // The empty name falls back to the folder name, the interwiki key is cleaned, and the icon is
    // resolved against the notebook folder.
    dir.write("Other/notebook.quenzo",
              "[Notebook]\nname=\ninterwiki=my notes\nicon=icon.png\ndocument_root=~/Documents\n");
    auto notebook = build_notebook((dir.path() / "Other").string()).first;
    EXPECT_EQ(notebook->name(), "Other");
    EXPECT_EQ(notebook->interwiki(), "my_notes");
    EXPECT_EQ(notebook->icon(), (dir.path() / "Other" / "icon.png").string());
    ASSERT_TRUE(notebook->document_root());
    EXPECT_EQ(notebook->document_root()->path(), FilePath("~/Documents").path());
    EXPECT_FALSE(notebook->readonly());
    EXPECT_EQ(notebook->uri(), FilePath((dir.path() / "Other").string()).uri());
    EXPECT_TRUE(notebook->folder()->watcher());
    EXPECT_EQ(notebook->emitter_description(), "<Notebook: Other>");

    // A new name shows at once, but the interwiki key set in the file stays. Only when that is
    // cleared does the key follow the name.
    notebook->properties().set("name", Value("Renamed"));
    EXPECT_EQ(notebook->name(), "Renamed");
    EXPECT_EQ(notebook->interwiki(), "my_notes");
    notebook->properties().set("interwiki", Value());
    EXPECT_EQ(notebook->interwiki(), "Renamed");
}

TEST_F(BuildNotebookTest, UnknownLayoutIsRefused) {
    dir.write("Odd/notebook.quenzo", "[Notebook]\nnotebook_layout=tree\n");
    try {
        build_notebook((dir.path() / "Odd").string());
        FAIL() << "expected invalid_argument";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Unkonwn notebook layout: tree");
    }
}

TEST_F(BuildNotebookTest, InitNotebookWithMarkdown) {
    LocalFolder folder((dir.path() / "New").string());
    // No name is given, so the folder's is used; the unknown template becomes "Default", and the
    // markdown format brings its own extension.
    init_notebook(folder, std::nullopt, "Nonexistent", "markdown");
    std::string written = dir.read("New/notebook.quenzo");
    EXPECT_NE(written.find("name=New\n"), std::string::npos) << written;
    EXPECT_NE(written.find("default_file_format=markdown\n"), std::string::npos) << written;
    EXPECT_NE(written.find("default_file_extension=md\n"), std::string::npos) << written;
    EXPECT_NE(written.find("default_page_template=Default\n"), std::string::npos) << written;

    auto notebook = build_notebook(folder.path()).first;
    // The file stores "md" without a dot; the layout supplies the dot, so page files are named
    // "Page.md".
    EXPECT_EQ(notebook->layout()->default_extension(), ".md");
    EXPECT_EQ(notebook->layout()->map_page(Path("Page")).first->basename(), "Page.md");

    EXPECT_THROW(init_notebook(folder, std::nullopt, "Default", "html"), std::invalid_argument);
}

TEST_F(BuildNotebookTest, StateFileInTheCacheFolder) {
    auto notebook = build_notebook(notes()).first;
    notebook->state()["MainWindow"].define("pane", std::make_shared<Boolean>(Value(true)));
    // The state lives in memory until written. It goes to the cache folder, which is the user's,
    // as notebooks are shared by default.
    notebook->state().write();
    EXPECT_TRUE(notebook->cache_dir()->file("state.conf")->exists());
    EXPECT_TRUE(notebook->cache_dir()->ischild(FilePath(cache_home().string())));
}

TEST_F(BuildNotebookTest, OperationsHoldTheNotebook) {
    auto notebook = build_notebook(notes()).first;
    auto op = std::make_shared<NotebookOperation>(*notebook, "Updating index", Steps());
    // Only schedules the operation: although it has no steps, it counts as ongoing until wait()
    // has finished it.
    op->run_on_idle();
    // Braces are needed: with parentheses the statement would declare a pointer named "notebook"
    // and construct nothing.
    EXPECT_THROW(NotebookState{*notebook}, NotebookOperationOngoing);
    op->wait();
    EXPECT_NO_THROW(NotebookState{*notebook});
}

// --- Automount --------------------------------------------------------------------------

class AutomountTest : public BuildNotebookTest {
protected:
    // Writes one section for the mount point with the command to run. The file lies in the home
    // shared by the whole program, hence the TearDown below.
    void write_automount(const std::string& mountpoint, const std::string& command) {
        NotebookEnvironment::home().write("config/quenzo/automount.conf",
                                          "[Path " + mountpoint + "]\nmount=" + command + "\n");
    }
    // Removing a file that does not exist is no error here, so this works even if the test wrote
    // none.
    void TearDown() override { std::filesystem::remove(NotebookEnvironment::home().path() / "config/quenzo/automount.conf"); }
};

TEST_F(AutomountTest, MountsAMissingLocation) {
    const std::string mountpoint = (dir.path() / "Encrypted").string();
    const std::string location = mountpoint + "/Notes";
    // Creating the folder stands in for a real mount; afterwards the location exists and opens.
    write_automount(mountpoint, "mkdir -p \"" + location + "\"");
    auto [notebook, link] = build_notebook(location);
    EXPECT_EQ(notebook->folder()->path(), location);
}

TEST_F(AutomountTest, LeavesMountedAndForeignLocationsAlone) {
    const std::string mountpoint = (dir.path() / "Encrypted").string();
    const std::string location = mountpoint + "/Notes";
    const std::string marker = (dir.path() / "ran").string();
    // The command leaves a file behind, so the test can tell whether it ran, whatever
    // mount_notebook returns.
    write_automount(mountpoint, "touch \"" + marker + "\"");

    dir.write("Encrypted/notebook.quenzo", "[Notebook]\n");  // mounted already
    EXPECT_FALSE(mount_notebook(FilePath(location)));
    EXPECT_FALSE(std::filesystem::exists(marker));

    std::filesystem::remove(dir.path() / "Encrypted/notebook.quenzo");
    dir.write("Encrypted/Other/file", "");  // an existing folder between: not this mount's business
    // The nearest existing folder is "Other", not the mount point, so the command must not run.
    EXPECT_FALSE(mount_notebook(FilePath(mountpoint + "/Other/Notes")));
    EXPECT_FALSE(std::filesystem::exists(marker));

    // "Encrypted" still holds "Other", yet the command runs: a mount point that merely has content
    // does not count as mounted.
    EXPECT_FALSE(mount_notebook(FilePath(location)));  // runs, but the location stays missing
    EXPECT_TRUE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace quenzo
