/*
 * Tests the notebook properties dialog against notebooks on disk: a test acts on the form from
 * inside the running dialog, presses OK and reads notebook.quenzo back to see what was stored. The
 * read-only case compares checksums of that file instead, and the plugin case looks at which pages
 * the dialog builds. The keyword pattern for interwiki names is checked without a dialog.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "gui/dialog_driver.h"
#include "gui/inputentry.h"
#include "gui/mainwindow/dialog_notebook.h"
#include "gui/mainwindow/fake_plugins.h"
#include "gui/mainwindow/propertiesdialog.h"
#include "pluginframework/manager.h"

namespace quenzo::gui {
namespace {

using quenzo::testing::DialogNotebook;

// An unreadable file gives an empty string; nothing was allocated then, so the early return frees
// nothing. On success GLib hands over both buffers, which are released after the copy.
std::string md5sum(const std::string& path) {
    gchar* text = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(path.c_str(), &text, &size, nullptr)) return {};
    gchar* sum = g_compute_checksum_for_data(G_CHECKSUM_MD5, reinterpret_cast<const guchar*>(text), size);
    std::string out = sum;
    g_free(sum);
    g_free(text);
    return out;
}

// Runs the dialog, lets `steps` act on it and presses OK.
void run_with(PropertiesDialog& dialog, std::function<void()> step) {
    // dialog.run() blocks until a response arrives, so the driver must be set up before it and act
    // from inside that loop.
    gui::testing::DialogDriver driver({[&] {
        step();
        dialog.response(Gtk::RESPONSE_OK);
    }});
    dialog.run();
}

TEST(InterwikiKeyword, Pattern) {
    // The signs +, - and . may stand inside a keyword but not first: a+b-c.d passes, +a fails. The
    // empty string counts as valid.
    for (const char* good : {"", "a", "_x", "wp", "a+b-c.d", "9", "é"}) EXPECT_TRUE(is_valid_interwiki_keyword(good)) << good;
    for (const char* bad : {"+a", "-", ".x", "a b", "a/b", "a:b"}) EXPECT_FALSE(is_valid_interwiki_keyword(bad)) << bad;
}

TEST(PropertiesDialogTest, NameIsWritten) {
    DialogNotebook nb;
    nb.open();
    PropertiesDialog dialog(nullptr, nb.notebook);
    run_with(dialog, [&] { dialog.page_form("notebook")->set("name", Value("X")); });
    // The newlines on both sides make this match a whole line, so name=XY would not pass.
    EXPECT_NE(quenzo::testing::read_text_file(nb.root + "/notebook.quenzo").find("\nname=X\n"), std::string::npos)
        << quenzo::testing::read_text_file(nb.root + "/notebook.quenzo");
    EXPECT_EQ(nb.notebook->properties().get("name"), Value("X"));
}

TEST(PropertiesDialogTest, PathsInsideTheNotebookAreStoredRelative) {
    DialogNotebook nb;
    nb.dir.write("notebook/icons/icon.png", "not really an image");
    std::filesystem::create_directories(nb.root + "/docs");
    nb.open();
    PropertiesDialog dialog(nullptr, nb.notebook);
    run_with(dialog, [&] {
        auto& icon = dynamic_cast<FSPathEntry&>(*dialog.page_form("notebook")->widgets.at("icon"));
        icon.set_path(LocalFile(nb.root + "/icons/icon.png"));
        EXPECT_EQ(icon.get_text(), "./icons/icon.png");
        auto& root = dynamic_cast<FSPathEntry&>(*dialog.page_form("notebook")->widgets.at("document_root"));
        root.set_path(LocalFolder(nb.root + "/docs"));
    });
    const std::string text = quenzo::testing::read_text_file(nb.root + "/notebook.quenzo");
    EXPECT_NE(text.find("icon=./icons/icon.png\n"), std::string::npos) << text;
    // A folder is stored with a closing slash, unlike the icon file above.
    EXPECT_NE(text.find("document_root=./docs/\n"), std::string::npos) << text;
}

// Root passes every permission check: the immutable flag makes the folder
// read-only for root as well.
struct ReadOnlyFolder {
    explicit ReadOnlyFolder(std::string path) : path_(std::move(path)) {
        if (geteuid() == 0)
            ok_ = std::system(("chattr +i '" + path_ + "' 2>/dev/null").c_str()) == 0;
        else
            ok_ = ::chmod(path_.c_str(), 0555) == 0;
    }
    // Gives write access back so that the folder can be deleted. A lock declared after its
    // notebook is destroyed first, before the notebook cleans up.
    ~ReadOnlyFolder() {
        if (geteuid() == 0)
            (void)std::system(("chattr -i '" + path_ + "' 2>/dev/null").c_str());
        else
            ::chmod(path_.c_str(), 0755);
    }
    bool ok() const { return ok_; }
    std::string path_;
    bool ok_ = false;
};

TEST(PropertiesDialogTest, ReadOnlyNotebookIsShownInsensitiveAndNotWritten) {
    DialogNotebook nb;
    nb.write_page("Home", "home\n");
    const std::string config = nb.root + "/notebook.quenzo";
    const std::string before = md5sum(config);
    // The page and the checksum are made while writing still works; the lock comes before
    // nb.open() so that the notebook finds its folder read-only when it opens.
    ReadOnlyFolder lock(nb.root);
    if (!lock.ok()) GTEST_SKIP() << "cannot make a folder read-only here";
    nb.open();
    ASSERT_TRUE(nb.notebook->readonly());
    PropertiesDialog dialog(nullptr, nb.notebook);
    run_with(dialog, [&] {
        InputForm* form = dialog.page_form("notebook");
        EXPECT_FALSE(form->widgets.at("name")->get_sensitive());
        EXPECT_FALSE(form->widgets.at("short_links")->get_sensitive());
        // The value is set through the form although the widget is insensitive, so OK is pressed
        // after an attempted change.
        form->set("name", Value("Changed"));
    });
    EXPECT_EQ(md5sum(config), before);
}

TEST(PropertiesDialogTest, AChosenPluginShowsItsPageOnly) {
    DialogNotebook nb;
    nb.open();
    auto preferences = std::make_shared<SectionedConfigDict>();
    PluginManagerClass plugins(quenzo::testing::fake_plugin_registry(), preferences);
    {
        PropertiesDialog dialog(nullptr, nb.notebook, std::nullopt, &plugins);
        // Not enabled: no page.
        EXPECT_EQ(dialog.page_names(), (std::vector<std::string>{"notebook"}));
    }
    plugins.load_plugin("alpha");
    plugins.load_plugin("beta");
    {
        PropertiesDialog dialog(nullptr, nb.notebook, std::nullopt, &plugins);
        // beta is loaded too but adds no page: being enabled is not enough to be listed.
        EXPECT_EQ(dialog.page_names(), (std::vector<std::string>{"notebook", "alpha"}));
    }
    PropertiesDialog dialog(nullptr, nb.notebook, std::string("alpha"), &plugins);
    EXPECT_EQ(dialog.page_names(), (std::vector<std::string>{"alpha"}));
    run_with(dialog, [] {});
    EXPECT_NE(quenzo::testing::read_text_file(nb.root + "/notebook.quenzo").find("[AlphaPlugin]\nlevel=3\n"), std::string::npos);
}

}  // namespace
}  // namespace quenzo::gui
