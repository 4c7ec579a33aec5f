// Known notebooks: the "notebooks.list" file in each layout it has had, the
// default notebook, names and interwiki keys, and "urls.list".

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/log.h"
#include "config/manager.h"
#include "config/test_basedirs.h"
#include "newfs/local.h"
#include "notebook/info.h"
#include "notebook/notebook.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

// Base folders in the test's own tree: the user's configuration in
// "config", system defaults in "etc" and the data folders "data" and
// "share". Notebook folders go below "nb"; the cache stays inside them.
class KnownNotebooksTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The first entry spells out std::pair so that the element type can be deduced; the braced
        // entries after it follow that type. A variable left out would let the user's own folders
        // into the tests.
        for (auto [var, sub] : {std::pair{"XDG_CONFIG_HOME", "config"}, {"XDG_CONFIG_DIRS", "etc"},
                                {"XDG_DATA_HOME", "data"}, {"XDG_DATA_DIRS", "share"}, {"XDG_CACHE_HOME", "cache"}}) {
            std::filesystem::create_directories(dir.path() / sub);
            testing::ScopedBaseDirs::set(var, (dir.path() / sub).string());
        }
        // Comes after the loop, so that the base folders are set up from the variables just
        // changed.
        set_basedirs();
    }

    std::string at(const std::string& relpath) const { return (dir.path() / relpath).string(); }
    std::string uri(const std::string& relpath) const { return FilePath(at(relpath)).uri(); }

    // A notebook folder with its configuration.
    std::string make_notebook(const std::string& relpath, const std::string& section_lines) {
        dir.write(relpath + "/notebook.quenzo", "[Notebook]\nshared=False\n" + section_lines);
        return at(relpath);
    }

    void write_list(const std::string& text) { dir.write("config/quenzo/notebooks.list", text); }
    std::string list_text() const { return dir.read("config/quenzo/notebooks.list"); }
    bool list_exists() const { return std::filesystem::exists(dir.path() / "config/quenzo/notebooks.list"); }

    static std::vector<std::string> names(const NotebookInfoList& list) {
        std::vector<std::string> result;
        // The placeholder keeps a record without a name apart from one whose name is empty.
        for (const auto& info : list) result.push_back(info->name.value_or("<none>"));
        return result;
    }
    static std::vector<std::string> uris(const NotebookInfoList& list) {
        std::vector<std::string> result;
        for (const auto& info : list) result.push_back(info->uri);
        return result;
    }

    // Members are destroyed in reverse order, so the temporary folder goes first and the scope of
    // the base folders ends after it.
    testing::ScopedBaseDirs scoped_basedirs;
    testing::TempDir dir;
};

// --- NotebookInfo ---------------------------------------------------------------------

TEST_F(KnownNotebooksTest, RecordOfAFolderAndOfAUrl) {
    // Nothing is created at this place in the home folder: the record is built from the location
    // alone.
    const std::string below_home = home_path().path() + "/Quenzo Test Notes";
    NotebookInfo home_notes(below_home, std::nullopt, "icons/nb.png");
    EXPECT_EQ(home_notes.uri, FilePath(below_home).uri());
    EXPECT_EQ(home_notes.userpath, "~/Quenzo Test Notes");
    EXPECT_EQ(home_notes.location(), "~/Quenzo Test Notes");
    EXPECT_EQ(home_notes.name, "Quenzo Test Notes");
    EXPECT_EQ(home_notes.icon_path, "icons/nb.png");
    // A relative icon is looked for in the notebook folder, here below_home, while icon_path keeps
    // the text as configured. The absolute icon further down is used as it stands.
    EXPECT_EQ(home_notes.icon, FilePath(below_home + "/icons/nb.png").uri());
    EXPECT_FALSE(home_notes.mtime);
    EXPECT_FALSE(home_notes.active);

    NotebookInfo from_uri(uri("nb/Work"), "Job", "/usr/share/pixmaps/x.png", 12.5, "job");
    EXPECT_EQ(from_uri.userpath, at("nb/Work"));
    EXPECT_EQ(from_uri.name, "Job");
    EXPECT_EQ(from_uri.icon, "file:///usr/share/pixmaps/x.png");
    EXPECT_EQ(from_uri.mtime, 12.5);
    EXPECT_EQ(from_uri.interwiki, "job");

    // Starts before the record is made, because the warning is logged by the constructor.
    LogCapture capture;
    NotebookInfo web("http://example.org/wiki", std::nullopt, "icon.png");
    EXPECT_EQ(web.uri, "http://example.org/wiki");
    EXPECT_FALSE(web.userpath);
    EXPECT_FALSE(web.name);
    // A web notebook has no folder to find the icon in. The configured text is kept, but no icon
    // location comes of it.
    EXPECT_EQ(web.icon_path, "icon.png");
    EXPECT_FALSE(web.icon);
    EXPECT_TRUE(capture.contains("Not a valid path for notebook icon: icon.png"));

    EXPECT_THROW(NotebookInfo("relative/Notes"), std::invalid_argument);
}

TEST_F(KnownNotebooksTest, RecordsAreEqualByUri) {
    NotebookInfo a(at("nb/A"), "One");
    // One record is made from a path and the other from a URI, with different names. Both end up
    // with the same URI, and that alone decides.
    NotebookInfo same(uri("nb/A"), "Two");
    EXPECT_TRUE(a == same);
    EXPECT_TRUE(a == std::string_view(uri("nb/A")));
    EXPECT_FALSE(a == NotebookInfo(at("nb/B")));
    EXPECT_FALSE(a == std::string_view(at("nb/A")));  // a path is not the URI
}

TEST_F(KnownNotebooksTest, UpdateReadsTheNotebookConfigurationWhenItChanged) {
    make_notebook("nb/Work", "name=Real name\ninterwiki=real\nicon=pic.png\n");
    // Starts with outdated values and no mtime, so the first update() has to read the
    // configuration.
    NotebookInfo info(at("nb/Work"), "Old name", "old.png");
    ASSERT_TRUE(info.update());
    EXPECT_EQ(info.name, "Real name");
    EXPECT_EQ(info.interwiki, "real");
    EXPECT_EQ(info.icon_path, "pic.png");
    EXPECT_EQ(info.icon, uri("nb/Work/pic.png"));
    EXPECT_TRUE(info.mtime);
    EXPECT_FALSE(info.update()) << "unchanged file";

    make_notebook("nb/Work", "name=\n");
    // Both versions of the file may be written within the same tick of the file clock. Moving the
    // time on by 10 seconds makes sure that update() sees a change.
    LocalFile(at("nb/Work/notebook.quenzo")).set_mtime(*info.mtime + 10);
    ASSERT_TRUE(info.update());
    // An empty name falls back to the name of the folder. The interwiki key and icon are no longer
    // in the file, so they are cleared and not kept from before.
    EXPECT_EQ(info.name, "Work");
    EXPECT_FALSE(info.interwiki);
    EXPECT_FALSE(info.icon_path);
    EXPECT_FALSE(info.icon);

    // A location without a configuration to read is no error: update() answers false for a missing
    // folder and for a web address alike.
    EXPECT_FALSE(NotebookInfo(at("nb/Missing")).update());
    EXPECT_FALSE(NotebookInfo("http://example.org/wiki").update());
}

TEST_F(KnownNotebooksTest, NotebookInfoOfAFolder) {
    make_notebook("nb/Work", "name=Daily\ninterwiki=day\n");
    NotebookInfoPtr info = get_notebook_info(FilePath(at("nb/Work")));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->uri, uri("nb/Work"));
    EXPECT_EQ(info->name, "Daily");
    EXPECT_EQ(info->interwiki, "day");
    std::filesystem::create_directories(dir.path() / "nb/Plain");
    // The folder exists but holds no notebook.quenzo, so there is no record for it.
    EXPECT_FALSE(get_notebook_info(FilePath(at("nb/Plain"))));
}

TEST_F(KnownNotebooksTest, NotebookRecordFromItsSection) {
    make_notebook("nb/Work", "name=Daily\ninterwiki=my day\nicon=pic.png\n");
    NotebookPtr notebook = Notebook::new_from_dir(FilePath(at("nb/Work")));
    NotebookInfo info = notebook->info();
    EXPECT_EQ(info.uri, notebook->uri());
    EXPECT_EQ(info.name, "Daily");
    EXPECT_EQ(info.interwiki, "my day");  // as configured; the notebook's key is made valid
    EXPECT_EQ(notebook->interwiki(), "my_day");
    EXPECT_EQ(info.icon, uri("nb/Work/pic.png"));
}

TEST(VirtualFileTest, GivesItsLinesAndCannotBeWritten) {
    VirtualFile file({"[A]\n", "b=c\n"});
    EXPECT_EQ(file.readlines(), (std::vector<std::string>{"[A]\n", "b=c\n"}));
    EXPECT_EQ(file.change_emitter(), nullptr);
    // Throws even when there are no lines to write.
    EXPECT_THROW(file.writelines({}), std::logic_error);
    INIConfigFile ini(std::make_shared<VirtualFile>(file));
    // Nothing has defined a setting "b" in this section, so its value waits there as raw input,
    // one entry for the one line.
    EXPECT_EQ(ini["A"].kept_input().size(), 1u);
}

// --- The list file ---------------------------------------------------------------------

TEST_F(KnownNotebooksTest, WritesTheCurrentLayout) {
    const std::string below_home = home_path().path() + "/Quenzo Test Notes";
    NotebookInfoList list = get_notebook_list();
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(list_exists()) << "reading writes nothing";

    list.append(std::make_shared<NotebookInfo>(below_home));
    list.append(std::make_shared<NotebookInfo>(at("nb/Work"), "Work", "icon.png", std::nullopt, "job"));
    list.append(std::make_shared<NotebookInfo>("http://example.org/wiki", "Web"));
    // The path belongs to a record already in the list, so that one becomes the default and no
    // fourth entry is added.
    list.set_default(below_home);
    list.write();
    // Fixes the layout to the byte: folders below home are shortened to "~/", others are plain
    // paths and not URIs, and absent values are spelled None. The first record was given no name
    // and shows that of its folder.
    EXPECT_EQ(list_text(),
              "[NotebookList]\n"
              "Default=~/Quenzo Test Notes\n"
              "1=~/Quenzo Test Notes\n"
              "2=" + at("nb/Work") + "\n"
              "3=http://example.org/wiki\n"
              "\n"
              "[Notebook 1]\n"
              "uri=~/Quenzo Test Notes\n"
              "name=Quenzo Test Notes\n"
              "interwiki=None\n"
              "icon=None\n"
              "\n"
              "[Notebook 2]\n"
              "uri=" + at("nb/Work") + "\n"
              "name=Work\n"
              "interwiki=job\n"
              "icon=icon.png\n"
              "\n"
              "[Notebook 3]\n"
              "uri=http://example.org/wiki\n"
              "name=Web\n"
              "interwiki=None\n"
              "icon=None\n");

    NotebookInfoList again = get_notebook_list();
    EXPECT_EQ(uris(again), uris(list));
    EXPECT_EQ(names(again), names(list));
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[1]->interwiki, "job");
    EXPECT_EQ(again[1]->icon_path, "icon.png");
    // The None in the file must come back as no value, not as a key with that text.
    EXPECT_FALSE(again[2]->interwiki);
    // Compares pointers: the default is the very record in the list, not an equal copy.
    EXPECT_EQ(again.default_notebook(), again[0]);

    // default_notebook() gives access to the held pointer itself, so reset() takes the default
    // away. It is kept apart from the records, which need their own clear().
    list.default_notebook().reset();
    list.records().clear();
    list.write();
    EXPECT_EQ(list_text(), "[NotebookList]\nDefault=\n");
}

TEST_F(KnownNotebooksTest, ValuesStayOnTheirLine) {
    NotebookInfoList list = get_notebook_list();
    // Written as it is, this name would open a second [Notebook 1] section with another uri. The
    // line breaks turn into spaces, so one record comes back with the whole text as its name.
    list.append(std::make_shared<NotebookInfo>(at("nb/A"), "Evil\n[Notebook 1]\nuri=/etc"));
    list.write();
    NotebookInfoList again = get_notebook_list();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0]->name, "Evil [Notebook 1] uri=/etc");
}

TEST_F(KnownNotebooksTest, ReadsTheOlderLayouts) {
    struct Case {
        std::string name;
        std::string text;
        std::vector<std::string> uris;
        std::vector<std::string> names;
        std::string default_uri;  // "" for none
    };
    // None of these folders exists, so a load has no notebook configuration to refresh from and
    // the names come from the list file or the folder name. The space in c matters to the oldest
    // layout, where a blank separates the fields.
    const std::string a = at("nb/A"), b = at("nb/B"), c = at("nb/My B");
    // The word before a path in the oldest layout is not used as the notebook's name: "Ay" with
    // nb/A gives "A". In the sectioned layouts None, null and an empty value all mean absent. A
    // section applies only when its uri matches the entry, which is why "Not B" is not given to
    // nb/B.
    const Case cases[] = {
        {"numbered, with absent values",
         "[NotebookList]\nDefault=\n1=" + a + "\n2=" + b + "\n\n[Notebook 1]\nuri=" + a +
             "\nname=None\ninterwiki=null\nicon=\n\n[Notebook 2]\nuri=" + b + "\nname=Bee\n",
         {uri("nb/A"), uri("nb/B")},
         {"A", "Bee"},
         ""},
        {"bare lines and unnumbered sections",
         "[NotebookList]\nDefault=" + b + "\n" + a + "\n  " + b + "\n\n[Notebook]\nuri=" + a +
             "\nname=First\nmtime=1234.5\n\n[Notebook]\nuri=/some/where/else\nname=Not B\n",
         {uri("nb/A"), uri("nb/B")},
         {"First", "B"},
         uri("nb/B")},
        {"a section that names another location is not used",
         "[NotebookList]\n1=" + a + "\n\n[Notebook 1]\nuri=" + b + "\nname=Wrong\n",
         {uri("nb/A")},
         {"A"},
         ""},
        {"a default not in the list comes first",
         "[NotebookList]\nDefault=" + c + "\n1=" + a + "\n",
         {uri("nb/My B"), uri("nb/A")},
         {"My B", "A"},
         uri("nb/My B")},
        {"oldest: _default_ names a later line",
         "# comment\nAy " + a + "\n\n_default_ Cee\nthree fields here\nlonely\nCee " +
             replace_all(c, " ", "\\ ") + "\n",
         {uri("nb/A"), uri("nb/My B")},
         {"A", "My B"},
         uri("nb/My B")},
        {"oldest: _default_ value taken as path",
         "Ay " + a + "\n_default_ " + b + "\nBee " + replace_all(c, " ", "\\ ") + "\nunescaped " + c + "\n",
         {uri("nb/B"), uri("nb/A"), uri("nb/My B")},
         {"B", "A", "My B"},
         uri("nb/B")},
        // The name of an earlier line is taken as a (relative, so invalid) path.
        {"oldest: _default_ naming an earlier line", "Ay " + a + "\n_default_ Ay\n", {}, {}, ""},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        write_list(t.text);
        // A case without names is one whose load must fail.
        if (t.names.empty()) {
            EXPECT_THROW(get_notebook_list(), NotebookListError);
            continue;
        }
        NotebookInfoList list = get_notebook_list();
        EXPECT_EQ(uris(list), t.uris);
        EXPECT_EQ(names(list), t.names);
        const NotebookInfoPtr& default_notebook = list.default_notebook();
        EXPECT_EQ(default_notebook ? default_notebook->uri : std::string(), t.default_uri);
        // A default missing from the list must have been added to it, so it has to be found there
        // by its URI.
        if (default_notebook) {
            EXPECT_TRUE(list.index(default_notebook->uri));
        }
    }
}

TEST_F(KnownNotebooksTest, MtimeOfAnOldSectionIsKept) {
    // The folder does not exist, so the load cannot replace this time with that of a real
    // configuration file.
    write_list("[NotebookList]\n1=" + at("nb/A") + "\n\n[Notebook 1]\nuri=" + at("nb/A") + "\nmtime=1234.5\n");
    NotebookInfoList list = get_notebook_list();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->mtime, 1234.5);
}

TEST_F(KnownNotebooksTest, LoadingRefreshesFromTheNotebooksAndWritesBack) {
    make_notebook("nb/Work", "name=Real\ninterwiki=real\n");
    // The section still has the old name and no interwiki key, so the load has something to
    // refresh and a reason to write.
    const std::string text = "[NotebookList]\nDefault=\n1=" + at("nb/Work") + "\n2=http://example.org/wiki\n\n" +
                             "[Notebook 1]\nuri=" + at("nb/Work") + "\nname=Old\n";
    write_list(text);
    LogCapture capture;
    NotebookInfoList list = get_notebook_list();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->name, "Real");
    EXPECT_EQ(list[0]->interwiki, "real");
    EXPECT_NE(list_text().find("name=Real\ninterwiki=real\n"), std::string::npos) << list_text();
    // The current layout has no mtime line, although times from older files are still read.
    EXPECT_EQ(list_text().find("mtime"), std::string::npos);
    EXPECT_TRUE(capture.messages(LogLevel::Error).empty()) << "a web notebook has nothing to refresh";

    // Refreshed again, but the file would stay the same: not written.
    const std::string written = list_text();
    // Sets the file's time far back, so that any write would show as a newer time, even one with
    // the same content.
    LocalFile(at("config/quenzo/notebooks.list")).set_mtime(1000);
    NotebookInfoList again = get_notebook_list();
    EXPECT_EQ(again[0]->name, "Real");
    EXPECT_EQ(LocalFile(at("config/quenzo/notebooks.list")).mtime(), 1000);
    EXPECT_EQ(list_text(), written);

    // Nothing to refresh: nothing written.
    std::filesystem::remove_all(dir.path() / "nb/Work");
    write_list(text);
    get_notebook_list();
    EXPECT_EQ(list_text(), text);
}

TEST_F(KnownNotebooksTest, ADamagedLocationFailsTheLoadAndKeepsTheFile) {
    make_notebook("nb/Work", "name=Real\n");
    // The first entry could be refreshed and written back. Writing before the second one is
    // checked would replace the file and lose the damaged line.
    const std::string text = "[NotebookList]\n1=" + at("nb/Work") + "\n2=relative/Notes\n";
    write_list(text);
    try {
        get_notebook_list();
        FAIL() << "expected NotebookListError";
    } catch (const NotebookListError& e) {
        EXPECT_EQ(e.msg(), "Not a valid notebook location: relative/Notes");
    }
    EXPECT_EQ(list_text(), text);
}

TEST_F(KnownNotebooksTest, ListFromTheDefaultCopyWrittenToTheUserFolder) {
    const std::string text = "[NotebookList]\n1=" + at("nb/A") + "\n";
    // Only the system folder has a list here, so the load falls back to it. write() must leave
    // that copy alone and create one in the user's folder.
    dir.write("etc/quenzo/notebooks.list", text);
    NotebookInfoList list = get_notebook_list();
    ASSERT_EQ(list.size(), 1u);
    list.set_default(at("nb/A"));
    list.write();
    EXPECT_EQ(dir.read("etc/quenzo/notebooks.list"), text);
    // rfind() with position 0 can match only at the start, so this checks that the text begins
    // with these lines.
    EXPECT_EQ(list_text().rfind("[NotebookList]\nDefault=" + at("nb/A") + "\n", 0), 0u);
}

TEST_F(KnownNotebooksTest, ListOperations) {
    NotebookInfoList list = get_notebook_list();
    list.append(std::make_shared<NotebookInfo>(at("nb/A")));
    list.insert(0, std::make_shared<NotebookInfo>(at("nb/B")));
    // A position past the end, here 99 in a list of two, appends.
    list.insert(99, std::make_shared<NotebookInfo>(at("nb/C")));
    EXPECT_EQ(names(list), (std::vector<std::string>{"B", "A", "C"}));
    EXPECT_EQ(list.index(uri("nb/C")), 2u);
    // index() compares URIs only, so the plain path of a listed notebook finds nothing.
    // set_default() accepts paths as well.
    EXPECT_FALSE(list.index(at("nb/C")));
    list.set_default(uri("nb/A"));
    EXPECT_EQ(list.default_notebook(), list[1]);
    // This location is not in the list yet, so a record for it is put in front, the size goes from
    // 3 to 4, and it becomes the default.
    list.set_default("~/Quenzo Test Other");
    EXPECT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0]->userpath, "~/Quenzo Test Other");
    EXPECT_EQ(list.default_notebook(), list[0]);
}

// --- Names and interwiki keys ------------------------------------------------------------

TEST_F(KnownNotebooksTest, GetByNamePrefersTheExactCase) {
    NotebookInfoList list = get_notebook_list();
    // A record without a name must be passed over, also by the search for an empty name at the
    // end.
    list.append(std::make_shared<NotebookInfo>("http://example.org/a"));  // no name
    list.append(std::make_shared<NotebookInfo>(at("nb/one"), "notes"));
    list.append(std::make_shared<NotebookInfo>(at("nb/two"), "Notes"));
    EXPECT_EQ(list.get_by_name("Notes"), list[2]);
    EXPECT_EQ(list.get_by_name("notes"), list[1]);
    // No name matches exactly, so case is ignored and the first such record wins: "notes" stands
    // before "Notes".
    EXPECT_EQ(list.get_by_name("NOTES"), list[1]);
    EXPECT_FALSE(list.get_by_name("Other"));
    EXPECT_FALSE(list.get_by_name(""));
}

TEST_F(KnownNotebooksTest, InterwikiKeyWinsOverName) {
    NotebookInfoList list = get_notebook_list();
    list.append(std::make_shared<NotebookInfo>(at("nb/one"), "Work"));
    list.append(std::make_shared<NotebookInfo>(at("nb/two"), "Other", std::nullopt, std::nullopt, "work"));
    list.append(std::make_shared<NotebookInfo>(at("nb/three"), "My Notes"));
    list.append(std::make_shared<NotebookInfo>(at("nb/four"), "Four", std::nullopt, std::nullopt, "Shared Key"));
    // The first record is named "Work", but the second has that key. All keys are tried before
    // names, so the order in the list does not matter here.
    EXPECT_EQ(list.get_interwiki("work"), list[1]);
    EXPECT_EQ(list.get_interwiki("WORK"), list[1]);
    EXPECT_EQ(list.get_interwiki("other"), list[1]);
    // Names and configured keys are compared in the form of a key, with a space as an underscore:
    // "My Notes" is found as my_notes and "Shared Key" as shared_key.
    EXPECT_EQ(list.get_interwiki("my_notes"), list[2]);
    EXPECT_EQ(list.get_interwiki("shared_key"), list[3]);
    EXPECT_FALSE(list.get_interwiki("nothing"));
    // Malformed keys raise an error, while a well-formed key that nobody has, as above, just finds
    // nothing.
    for (const char* bad : {"my notes", "", "a?b", "-x"}) {
        SCOPED_TRACE(bad);
        try {
            list.get_interwiki(bad);
            FAIL() << "expected InterwikiKeyError";
        } catch (const InterwikiKeyError& e) {
            EXPECT_EQ(e.msg(), std::string("Not a valid interwiki key: ") + bad);
        }
    }
}

TEST_F(KnownNotebooksTest, InterwikiLinks) {
    make_notebook("nb/Work", "name=Work\ninterwiki=job\n");
    // Neither entry has a section. The first gets its key from the notebook's configuration, and
    // the second, whose folder does not exist, is known by its folder name "Wiki".
    write_list("[NotebookList]\n1=" + at("nb/Work") + "\n2=" + at("nb/Wiki") + "\n");
    // Each line holds a key, blanks or a tab, and a template. Comments and empty lines are
    // skipped, and "nourl" has no template, so it leads nowhere.
    dir.write("config/quenzo/urls.list",
              "# key and template\n"
              "\n"
              "plain   http://plain.example/wiki/  \n"
              "named\thttps://named.example/?page={NAME}\n"
              "Encoded http://enc.example/{URL}/view\n"
              "both http://both.example/{NAME}/{URL}\n"
              "nourl\n"
              "wiki http://user.example/{URL}\n");
    // The keys overlap on purpose: "wiki" is also in the user's file and "sys" also in the data
    // folder, so the result tells which file was used.
    dir.write("etc/quenzo/urls.list", "wiki http://system.example/{URL}\nsys http://sys.example/\n");
    dir.write("share/quenzo/urls.list", "sys http://data.example/\ndata http://data.example/{NAME}\n");

    struct Case {
        std::string link;
        std::optional<std::string> url;
    };
    // {NAME} takes the page as written and {URL} takes it encoded, with slashes kept: "a b" gives
    // "a b" and "a%20b". A template without either gets the encoded page appended. Keys match
    // whatever their case, so "encoded" finds "Encoded".
    const Case cases[] = {
        // Known notebooks: by interwiki key, and by name; the page as written.
        {"job?Projects:Big plan#goals", "quenzo+" + uri("nb/Work") + "?Projects:Big plan#goals"},
        {"JOB?Home", "quenzo+" + uri("nb/Work") + "?Home"},
        {"wiki?Home", "quenzo+" + uri("nb/Wiki") + "?Home"},  // a notebook before "urls.list"
        {"plain?A b/c", "http://plain.example/wiki/A%20b/c"},
        {"named?A b&c", "https://named.example/?page=A b&c"},
        {"encoded?Ünï code", "http://enc.example/%C3%9Cn%C3%AF%20code/view"},
        {"both?a b", "http://both.example/a b/a%20b"},
        {"sys?x", "http://sys.example/x"},      // the system configuration before the data folders
        {"data?x y", "http://data.example/x y"},
        {"nourl?x", std::nullopt},
        {"unknown?x", std::nullopt},
        {"not valid?x", std::nullopt},
        {"?x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(interwiki_link(c.link), c.url);
    }
    // Text without a question mark is no interwiki link at all, which is an error of the caller;
    // an unknown key only gives no result.
    EXPECT_THROW(interwiki_link("no question mark"), std::invalid_argument);

    // The user's copy is read first.
    std::filesystem::remove(dir.path() / "config/quenzo/notebooks.list");
    EXPECT_EQ(interwiki_link("wiki?Home"), "http://user.example/Home");
    std::filesystem::remove(dir.path() / "config/quenzo/urls.list");
    EXPECT_EQ(interwiki_link("wiki?Home"), "http://system.example/Home");
}

TEST_F(KnownNotebooksTest, PlaceholdersInThePageAreNotExpanded) {
    dir.write("config/quenzo/urls.list", "both http://both.example/{NAME}/{URL}\n");
    // Filling in {NAME} and then searching the result for {URL} would also expand the text just
    // inserted, and give "%7BURL%7D" in both places.
    EXPECT_EQ(interwiki_link("both?{URL}"), "http://both.example/{URL}/%7BURL%7D");
}

// --- Resolving notebook arguments ----------------------------------------------------------

TEST_F(KnownNotebooksTest, ResolveNotebook) {
    // The folder itself is not created: the name "Daily" comes from the section in the list file.
    write_list("[NotebookList]\n1=" + at("nb/Work") + "\n\n[Notebook 1]\nuri=" + at("nb/Work") + "\nname=Daily\n");
    const FilePath pwd(at("nb"));

    NotebookInfoPtr by_name = resolve_notebook("Daily");
    ASSERT_TRUE(by_name);
    EXPECT_EQ(by_name->uri, uri("nb/Work"));
    ASSERT_TRUE(resolve_notebook("daily", pwd));
    // An argument without a slash is looked up by name only. The notebook in nb/Work is called
    // "Daily", so its folder name does not find it, and neither "." nor "~" is read as a path.
    EXPECT_FALSE(resolve_notebook("Work", pwd)) << "a folder in pwd is not a name";
    for (const char* no_path : {"..", ".", "~", "Nothing"}) EXPECT_FALSE(resolve_notebook(no_path, pwd)) << no_path;

    // A slash makes the argument a path, taken from pwd and cleaned up: from nb, "../nb/x/" leads
    // to nb/x. None of these folders has to exist.
    EXPECT_EQ(resolve_notebook("sub/Notes", pwd)->uri, uri("nb/sub/Notes"));
    EXPECT_EQ(resolve_notebook("../nb/x/", pwd)->uri, uri("nb/x"));
    EXPECT_EQ(resolve_notebook(at("nb/x"), pwd)->uri, uri("nb/x"));
    EXPECT_EQ(resolve_notebook("~/Quenzo Test", pwd)->userpath, "~/Quenzo Test");
    // A URI is kept whole, with the page after the question mark still in it.
    EXPECT_EQ(resolve_notebook("quenzo+file:///x/Notes?Page")->uri, "quenzo+file:///x/Notes?Page");
    EXPECT_EQ(resolve_notebook("http://example.org/wiki")->uri, "http://example.org/wiki");
    EXPECT_THROW(resolve_notebook("sub/Notes"), std::invalid_argument) << "relative without pwd";
}

TEST_F(KnownNotebooksTest, BuildNotebookOpensAKnownNotebookByName) {
    make_notebook("nb/Work", "name=Daily\n");
    // The list gives only the location. The name "Daily" becomes known when loading the list reads
    // the notebook's configuration.
    write_list("[NotebookList]\n1=" + at("nb/Work") + "\n");
    auto [notebook, link] = build_notebook("Daily");
    EXPECT_EQ(notebook->folder()->path(), at("nb/Work"));
    EXPECT_FALSE(link);
    // Compares pointers: opening the same folder again, this time through its record, gives the
    // notebook that is already open.
    EXPECT_EQ(build_notebook(*get_notebook_list()[0]).first, notebook);
    EXPECT_THROW(build_notebook("Unknown"), FileNotFoundError);
}

}  // namespace
}  // namespace quenzo
