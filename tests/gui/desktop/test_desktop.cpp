// Desktop entries, default applications and association files, against
// fixture XDG folders.

#include <gtest/gtest.h>

#include <filesystem>

#include "gui/xdg_fixture.h"
#include "gui/applicationdialogs.h"
#include "gui/applicationmanager.h"
#include "gui/desktopentry.h"

using namespace quenzo;
using namespace quenzo::gui;
using quenzo::testing::XdgFixture;

namespace {

// The pairs in `more` are applied by a second update() after Name and Exec, so a case can add keys
// such as Icon or Terminal on top of a minimal entry. The entry lives in memory only, with no file
// behind it. An Exec that update() rejects makes this helper throw.
DesktopEntryDict entry(const std::string& exec, const std::vector<std::pair<std::string, std::string>>& more = {}) {
    DesktopEntryDict e;
    e.update({{"Name", "App"}, {"Exec", exec}});
    e.update(more);
    return e;
}

// `more` is appended as it stands after the Exec line, so it has to be whole lines that each end
// in "\n". It lands in the [Desktop Entry] group, for example "NoDisplay=true\n".
std::string desktop_file(const std::string& name, const std::string& exec, const std::string& more = "") {
    return "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + name + "\nExec=" + exec + "\n" + more;
}

using Words = std::vector<std::string>;

}  // namespace

TEST(DesktopEntryDict, FieldCodes) {
    struct Case {
        std::string exec;
        Words args;
        Words expected;
        std::vector<std::pair<std::string, std::string>> more = {};
    };
    // %U turns paths into file URIs and percent-encodes them ("a b.png" becomes "a%20b.png"),
    // while %F passes them unchanged. %f takes only the first of two files. Without files, a lone
    // %f vanishes but "--file=%f" stays as "--file=". %i gives two words, or none without an Icon.
    // In the %d case the codes up to %m yield nothing, "100%%" becomes "100%", the unknown %x
    // stays, and "/a" goes at the end because no code there takes a file.
    const std::vector<Case> cases = {
        {"app %U", {"/x/a b.png", "/x/c.txt"}, {"app", "file:///x/a%20b.png", "file:///x/c.txt"}},
        {"app %F", {"/x/a b.png", "http://h/"}, {"app", "/x/a b.png", "http://h/"}},
        {"app --file=%f", {}, {"app", "--file="}},
        {"app --file=%f", {"/x/a", "/x/b"}, {"app", "--file=/x/a"}},
        {"app %u", {"/x/a"}, {"app", "file:///x/a"}},
        {"app %f", {}, {"app"}},
        {"app", {"/x/a"}, {"app", "/x/a"}},
        {"app %i %c", {}, {"app", "--icon", "myicon", "App"}, {{"Icon", "myicon"}}},
        {"app %i %c", {}, {"app", "App"}},
        {"app %d %D %n %N %v %m 100%% %x", {"/a"}, {"app", "100%", "%x", "/a"}},
        {"app \"two words\" %k", {}, {"app", "two words", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(entry(c.exec, c.more).parse_exec(c.args), c.expected) << c.exec;
}

TEST(DesktopEntryDict, ReadAndWriteKeepsWhatItDoesNotKnow) {
    DesktopEntryDict e;
    // The doubled escapes put two backslashes in the line, which is read as one and written as two
    // again. The second group has an Exec of its own, which must not replace "app %f" from the
    // first.
    e.parse({"[Desktop Entry]\n", "Name=A \\\\ B\n", "Exec=app %f\n", "Categories=Office;\n", "Terminal=True\n",
             "Name[de]=Ä\n", "\n", "[Desktop Action new]\n", "Exec=app --new\n"});
    EXPECT_EQ(e.name(), "A \\ B");
    EXPECT_TRUE(e.needsterminal());
    EXPECT_TRUE(e.isvalid());
    std::string text;
    for (const auto& l : e.dump()) text += l;
    // dump() writes the keys it knows in its own order, not the input's: Terminal comes before
    // Categories here, though it was read after it. Known keys that were absent appear empty or
    // with a default, and "True" is normalised to "true". The unknown Name[de] follows at the end
    // of its group, and the other group is carried over.
    EXPECT_EQ(text,
              "[Desktop Entry]\nType=Application\nVersion=1.0\nGenericName=\nName=A \\\\ B\nComment=\n"
              "Exec=app %f\nTryExec=\nIcon=\nMimeType=\nTerminal=true\nNoDisplay=false\n"
              "Categories=Office;\nName[de]=Ä\n\n[Desktop Action new]\nExec=app --new\n\n");
}

TEST(DesktopEntryDict, InvalidValuesFallBack) {
    DesktopEntryDict e;
    // The same bad Exec is treated in two ways: parse() drops it and reads on, so that a faulty
    // file still loads, while update() throws. These lines also lack the line end that the test
    // above gives them, and parse() accepts both forms.
    e.parse({"[Desktop Entry]", "Exec=äpp", "Terminal=yes", "Name=X"});
    EXPECT_FALSE(e.get("Exec"));
    EXPECT_FALSE(e.needsterminal());
    EXPECT_FALSE(e.isvalid());
    EXPECT_THROW(e.update({{"Exec", "äpp"}}), Error);
}

TEST(DesktopEntryDict, TerminalWrapping) {
    XdgFixture xdg;
    auto e = entry("top -d 1", {{"Terminal", "true"}});
    // This must run before the fake programs are made: with no terminal to be found, spawn()
    // throws instead of starting the program bare.
    EXPECT_THROW(e.spawn(), TerminalLookUpError);
    xdg.fake_program("gnome-terminal");
    xdg.fake_program("xterm");
    e.spawn();
    // With both terminals present, gnome-terminal is taken. The recorded words are its arguments:
    // "-x", then the entry's own command split into words.
    EXPECT_EQ(xdg.wait_for_calls("gnome-terminal"), (std::vector<Words>{{"-x", "top", "-d", "1"}}));
}

TEST(DesktopEntryDict, TryExecLooksAtTryExecElseFirstWord) {
    XdgFixture xdg;
    xdg.fake_program("present");
    EXPECT_TRUE(entry("present %f").tryexec());
    EXPECT_FALSE(entry("absent %f").tryexec());
    // TryExec takes precedence: the entry counts as not installed although the program in its Exec
    // exists.
    EXPECT_FALSE(entry("present %f", {{"TryExec", "absent"}}).tryexec());
}

TEST(ApplicationManager, LookupByIdWithSubfolders) {
    XdgFixture xdg;
    // The subfolder becomes part of the id, joined by a dash: kde4/kate.desktop is found as
    // "kde4-kate". The lookup below omits the ".desktop" ending, which the failing one includes.
    xdg.write("sysdata/applications/kde4/kate.desktop", desktop_file("Kate", "kate %U"));
    auto app = ApplicationManager::get_application("kde4-kate");
    ASSERT_TRUE(app);
    EXPECT_EQ(app->name(), "Kate");
    EXPECT_FALSE(ApplicationManager::get_application("nothing.desktop"));
    // No desktop file was written for this name, so the manager has to supply the entry itself.
    EXPECT_TRUE(ApplicationManager::get_application(ApplicationManager::WEBBROWSER_NAME));
}

TEST(ApplicationManager, DefaultsAndLists) {
    XdgFixture xdg;
    xdg.write("sysdata/applications/a.desktop", desktop_file("A", "a %f"));
    xdg.write("sysdata/applications/b.desktop", desktop_file("B", "b %f"));
    xdg.write("sysdata/applications/hidden.desktop", desktop_file("H", "h %f", "NoDisplay=true\n"));
    xdg.write("sysdata/applications/mimeinfo.cache",
              "[MIME Cache]\ntext/plain=b.desktop;hidden.desktop;gone.desktop;\ntext/html=a.desktop;b.desktop;\n");
    // The first default names an entry with no desktop file, so the lookup must pass over
    // gone.desktop and settle on a.desktop.
    xdg.write("sysconfig/mimeapps.list", "[Default Applications]\ntext/plain=gone.desktop;a.desktop\n");

    auto def = std::dynamic_pointer_cast<const DesktopEntryFile>(ApplicationManager::get_default_application("text/plain"));
    ASSERT_TRUE(def);
    EXPECT_EQ(def->key(), "a");

    auto keys = [](const std::vector<DesktopEntryPtr>& list) {
        std::vector<std::string> k;
        for (const auto& e : list) k.push_back(e->key());
        return k;
    };
    // "a" is listed first although the cache has no such association for text/plain: it comes from
    // the defaults line. "gone" is dropped for want of a file, and "hidden" for its NoDisplay,
    // unless the second argument is true as in the next check.
    EXPECT_EQ(keys(ApplicationManager::list_applications("text/plain")), (Words{"a", "b"}));
    EXPECT_EQ(keys(ApplicationManager::list_applications("text/plain", true)), (Words{"a", "b", "hidden"}));
    // No entry of its own: the web-page applications serve.
    EXPECT_EQ(keys(ApplicationManager::list_applications("x-scheme-handler/https")), (Words{"a", "b"}));

    // The user removes an association that only the system cache lists.
    xdg.write("config/mimeapps.list", "[Removed Associations]\ntext/plain=b.desktop;\n");
    // Only "b" goes, as "a" is still named by the defaults in sysconfig. The file was written
    // after the earlier listings, so this also fails if a list from before is reused.
    EXPECT_EQ(keys(ApplicationManager::list_applications("text/plain")), (Words{"a"}));
}

TEST(ApplicationManager, DesktopSpecificFilesComeFirst) {
    XdgFixture xdg;
    xdg.write("sysdata/applications/a.desktop", desktop_file("A", "a"));
    xdg.write("sysdata/applications/b.desktop", desktop_file("B", "b"));
    xdg.write("config/mimeapps.list", "[Default Applications]\ntext/plain=a.desktop\n");
    xdg.write("config/xfce-mimeapps.list", "[Default Applications]\ntext/plain=b.desktop\n");
    // The variable has to be set before the lookup. Its value is upper case while the file is
    // xfce-mimeapps.list, so the name is matched in lower case.
    setenv("XDG_CURRENT_DESKTOP", "XFCE", 1);
    EXPECT_EQ(ApplicationManager::get_default_application("text/plain")->name(), "B");
}

TEST(ApplicationManager, SetDefaultWritesAndRemovesTheLine) {
    XdgFixture xdg;
    xdg.write("sysdata/applications/a.desktop", desktop_file("A", "a"));
    xdg.write("config/mimeapps.list", "[Added Associations]\ntext/html=x.desktop;\n");
    auto a = std::dynamic_pointer_cast<const DesktopEntryFile>(ApplicationManager::get_application("a"));
    // The group does not exist yet, so it is added after a blank line, and the association already
    // in the file is left alone.
    ApplicationManager::set_default_application("text/plain", a);
    EXPECT_EQ(xdg.read("config/mimeapps.list"),
              "[Added Associations]\ntext/html=x.desktop;\n\n[Default Applications]\ntext/plain=a.desktop\n");
    // This compares pointers, not keys: both lookups must hand out the same object.
    EXPECT_EQ(ApplicationManager::get_default_application("text/plain"), a);

    // A null entry removes the line but leaves the group's header. The application stays
    // installed, yet that alone does not make it a default, so the last check finds none.
    ApplicationManager::set_default_application("text/plain", nullptr);
    EXPECT_EQ(xdg.read("config/mimeapps.list"),
              "[Added Associations]\ntext/html=x.desktop;\n\n[Default Applications]\n");
    EXPECT_FALSE(ApplicationManager::get_default_application("text/plain"));
}

TEST(ApplicationManager, CreateTwiceNumbersTheFileAndListsItFirst) {
    XdgFixture xdg;
    // No fake "myedit" exists, and create() does not mind, unlike add_application(), which looks
    // for the program first.
    auto first = ApplicationManager::create("text/plain", "My Editor", "myedit %f");
    auto second = ApplicationManager::create("text/plain", "My Editor", "myedit %f");
    EXPECT_EQ(first->key(), "my editor-usercreated");
    // The key is the lower-cased name plus "-usercreated". As that file is taken by the first
    // call, the second gets "-1" rather than overwriting it.
    EXPECT_EQ(second->key(), "my editor-usercreated-1");
    // The newer entry is put in front in both the association file and the cache, so the latest
    // one added is preferred.
    EXPECT_EQ(xdg.read("config/mimeapps.list"),
              "[Added Associations]\ntext/plain=my editor-usercreated-1.desktop;my editor-usercreated.desktop\n");
    EXPECT_EQ(xdg.read("data/applications/mimeinfo.cache"),
              "[MIME Cache]\ntext/plain=my editor-usercreated-1.desktop;my editor-usercreated.desktop\n");
    EXPECT_EQ(xdg.read("data/applications/my editor-usercreated.desktop"),
              "[Desktop Entry]\nType=Application\nVersion=1.0\nGenericName=\nName=My Editor\nComment=\n"
              "Exec=myedit %f\nTryExec=\nIcon=\nMimeType=text/plain\nTerminal=false\nNoDisplay=true\n\n");
    // create() writes NoDisplay=true, so both entries appear only when hidden ones are asked for.
    EXPECT_EQ(ApplicationManager::list_applications("text/plain", true).size(), 2u);
    EXPECT_TRUE(ApplicationManager::list_applications("text/plain").empty());
}

TEST(UpdateAssociationFile, Cases) {
    XdgFixture xdg;
    struct Case {
        std::string before;
        // An empty optional with `replace` off leaves the file as it was, as the last case shows.
        std::optional<std::string> value;
        // When true, the new value takes the place of the old one ("x.desktop" becomes
        // "a.desktop"). When false, it is put in front ("a.desktop;x.desktop;"). If the group
        // lacks the key, a line is added at the group's end, before the blank line. The same key
        // in another group is not touched.
        bool replace;
        std::string after;
    };
    const std::vector<Case> cases = {
        // A last line without line end gets a line of its own after it.
        {"[Default Applications]\ntext/html=x.desktop", "a.desktop", true,
         "[Default Applications]\ntext/html=x.desktop\ntext/plain=a.desktop\n"},
        {"[Default Applications]\ntext/plain=x.desktop\n\n[Other]\nk=v\n", "a.desktop", true,
         "[Default Applications]\ntext/plain=a.desktop\n\n[Other]\nk=v\n"},
        {"[Default Applications]\ntext/html=y\n\n[Other]\nk=v\n", "a.desktop", false,
         "[Default Applications]\ntext/html=y\ntext/plain=a.desktop\n\n[Other]\nk=v\n"},
        {"[Other]\ntext/plain=z\n[Default Applications]\ntext/plain=x.desktop;\n", "a.desktop", false,
         "[Other]\ntext/plain=z\n[Default Applications]\ntext/plain=a.desktop;x.desktop;\n"},
        {"[Default Applications]\ntext/plain=x.desktop\n", std::nullopt, false,
         "[Default Applications]\ntext/plain=x.desktop\n"},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same file, so none depends on the result of the one before.
        xdg.write("f.list", c.before);
        update_association_file(xdg.path("f.list"), "[Default Applications]", "text/plain", c.value, c.replace);
        EXPECT_EQ(xdg.read("f.list"), c.after) << c.before;
    }
}

TEST(AddApplication, MissingProgramWritesNothing) {
    XdgFixture xdg;
    // The error is caught by hand because its text is checked too. ADD_FAILURE() covers the path
    // where nothing is thrown.
    try {
        add_application("text/plain", "My Editor", "notinstalled --edit %f", true);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.msg(), "Could not find executable \"notinstalled\"");
    }
    // Not even the folder may exist, which shows that the program is looked up before anything is
    // created.
    EXPECT_FALSE(std::filesystem::exists(xdg.path("data/applications")));
    EXPECT_FALSE(std::filesystem::exists(xdg.path("config/mimeapps.list")));
    EXPECT_THROW(add_application("text/plain", "", "x", true), Error);
}

TEST(AddApplication, DefaultIsHiddenFromMenusOtherwiseShown) {
    XdgFixture xdg;
    xdg.fake_program("myedit");
    auto as_default = add_application("text/plain", "Default Editor", "myedit %f", true);
    auto shown = add_application("text/plain", "Other Editor", "myedit --other %f", false);
    auto def = std::dynamic_pointer_cast<const DesktopEntryFile>(ApplicationManager::get_default_application("text/plain"));
    ASSERT_TRUE(def);
    // The second call passed false, so it must leave the default set by the first in place.
    EXPECT_EQ(def->key(), as_default->key());
    auto listed = ApplicationManager::list_applications("text/plain");
    // Both entries are associated with text/plain, but the one added as default is hidden from
    // this listing, which leaves only the other.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front()->key(), shown->key());
}
