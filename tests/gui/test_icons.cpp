#include <gdkmm/pixbuf.h>
#include <gtest/gtest.h>
#include <gtkmm/iconset.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/window.h>

#include <filesystem>
#include <string>

#include "base/log.h"
#include "base/process.h"
#include "config/test_basedirs.h"
#include "gui/icons.h"
#include "support/tempdir.h"

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace quenzo::gui {
namespace {

using testing::ScopedBaseDirs;
using testing::TempDir;

// Writes a solid 4x4 PNG of one colour (0xRRGGBBAA).
void write_png(const std::filesystem::path& path, guint32 rgba, int size = 4) {
    std::filesystem::create_directories(path.parent_path());
    auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, size, size);
    pixbuf->fill(rgba);
    pixbuf->save(path.string(), "png");
}

// The colour of the middle pixel (0xRRGGBBAA, alpha left out).
guint32 middle_colour(const Glib::RefPtr<Gdk::Pixbuf>& pixbuf) {
    const guint8* p = pixbuf->get_pixels() + (pixbuf->get_height() / 2) * pixbuf->get_rowstride() +
                      (pixbuf->get_width() / 2) * pixbuf->get_n_channels();
    return (guint32(p[0]) << 24) | (guint32(p[1]) << 16) | (guint32(p[2]) << 8) | 0xff;
}

// The colour of the middle pixel of a stock icon rendered at menu size.
guint32 stock_colour(const std::string& stock) {
    auto set = Gtk::IconSet::lookup_default(Gtk::StockID(stock));
    if (!set) return 0;
    Gtk::Window window;
    return middle_colour(set->render_icon_pixbuf(window.get_style_context(), Gtk::ICON_SIZE_MENU));
}

// The system data folder of the test goes first; the real ones stay, since
// the shared MIME database there tells image formats apart.
void set_system_data_dirs(const TempDir& system) {
    ScopedBaseDirs::set("XDG_DATA_DIRS", system.str() + ":/usr/local/share:/usr/share");
}

// An empty data folder of the user and one of the system for the length of
// a test.
struct TestDataFolders {
    TestDataFolders() {
        ScopedBaseDirs::set("XDG_DATA_HOME", home.str());
        set_system_data_dirs(system);
        set_basedirs();
    }
    ScopedBaseDirs scope;
    TempDir home, system;
};

constexpr guint32 RED = 0xff0000ff, BLUE = 0x0000ffff, GREEN = 0x00ff00ff;

TEST(StockIcons, FirstDataFolderWinsAndThemeIconsArePreferred) {
    TestDataFolders folders;
    TempDir& home = folders.home;
    TempDir& system = folders.system;
    write_png(home.path() / "quenzo/pixmaps/testlink.png", RED);
    write_png(system.path() / "quenzo/pixmaps/testlink.png", BLUE);
    write_png(system.path() / "quenzo/pixmaps/testonly.png", BLUE);
    home.write("quenzo/pixmaps/notes.txt", "not an image");
    home.write("quenzo/pixmaps/testbroken.png", "not an image");
    // An icon of the stock name in the theme wins over the file.
    write_png(home.path() / "quenzo/icons/quenzo-testtheme.png", GREEN, 24);
    write_png(home.path() / "quenzo/pixmaps/testtheme.png", RED);

    set_icon_search_path();
    LogCapture log;
    load_quenzo_stock_icons();
    EXPECT_EQ(stock_colour("quenzo-testlink"), RED);
    EXPECT_EQ(stock_colour("quenzo-testonly"), BLUE);
    EXPECT_EQ(stock_colour("quenzo-testtheme"), GREEN);
    EXPECT_FALSE(Gtk::IconSet::lookup_default(Gtk::StockID("quenzo-notes")));
    // An unreadable file is reported and the loop goes on.
    EXPECT_FALSE(Gtk::IconSet::lookup_default(Gtk::StockID("quenzo-testbroken")));
    EXPECT_TRUE(log.contains("Got exception while loading application icons"));
}

// Renders are kept per name and size, but every caller gets a picture of
// its own, and registering the icons again renders them anew.
TEST(StockIcons, RenderedStockIconsAreCopiesOfTheCurrentPicture) {
    TestDataFolders folders;
    TempDir& home = folders.home;
    write_png(home.path() / "quenzo/pixmaps/testrender.png", RED, 16);
    load_quenzo_stock_icons();
    auto middle = middle_colour;
    auto first = render_stock_icon("quenzo-testrender", Gtk::ICON_SIZE_MENU);
    auto second = render_stock_icon("quenzo-testrender", Gtk::ICON_SIZE_MENU);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(middle(first), RED);
    EXPECT_EQ(middle(second), RED);
    first->fill(BLUE);  // a caller's picture is its own
    EXPECT_EQ(middle(render_stock_icon("quenzo-testrender", Gtk::ICON_SIZE_MENU)), RED);

    write_png(home.path() / "quenzo/pixmaps/testrender.png", GREEN, 16);
    load_quenzo_stock_icons();
    EXPECT_EQ(middle(render_stock_icon("quenzo-testrender", Gtk::ICON_SIZE_MENU)), GREEN);
    EXPECT_FALSE(render_stock_icon("quenzo-nosuchicon", Gtk::ICON_SIZE_MENU));
}

TEST(StockIcons, ShippedImagesCoverTheNamesTheCodeUses) {
    for (const char* name : {"attachment", "link", "checked-box", "unchecked-box", "xchecked-box", "migrated-box",
                             "transmigrated-box", "pilcrow", "insert-table"}) {
        auto path = testing::source_dir() / "data/pixmaps" / (std::string(name) + ".png");
        auto pixbuf = Gdk::Pixbuf::create_from_file(path.string());
        EXPECT_EQ(pixbuf->get_width(), 24) << name;
        EXPECT_EQ(pixbuf->get_height(), 24) << name;
        EXPECT_TRUE(pixbuf->get_has_alpha()) << name;
    }
}

TEST(ApplicationIcon, SizedThemeIconsElseTheDataFile) {
    TestDataFolders folders;
    TempDir& home = folders.home;
    TempDir& system = folders.system;
    write_png(home.path() / "quenzo/quenzo.png", RED, 48);
    {
        LogCapture log;
        gtk_window_set_default_icon();
        auto icons = Gtk::Window::get_default_icon_list();
        ASSERT_EQ(icons.size(), 1u);
        EXPECT_EQ(icons[0]->get_width(), 48);
        EXPECT_TRUE(log.contains("Could not find all icon sizes for the application icon", LogLevel::Warning));
        EXPECT_TRUE(Gtk::IconSet::lookup_default(Gtk::StockID("quenzo")));
    }
    std::filesystem::path icon_name = APPLICATION_ID;
    icon_name += ".png";
    for (int size : {16, 32, 48}) {
        auto folder = std::to_string(size) + "x" + std::to_string(size);
        write_png(system.path() / "icons/hicolor" / folder / "apps" / icon_name, BLUE, size);
    }
    LogCapture log;
    gtk_window_set_default_icon();
    auto icons = Gtk::Window::get_default_icon_list();
    ASSERT_EQ(icons.size(), 3u);
    EXPECT_EQ(icons[2]->get_width(), 48);
    EXPECT_FALSE(log.contains("Could not find all icon sizes"));
}

TEST(ApplicationIcon, FromTheSourceTreeTheIconsBesideTheDataFolder) {
    ScopedBaseDirs scope;
    TempDir tree, home;
    ScopedBaseDirs::set("XDG_DATA_HOME", home.str());
    tree.write("quenzo", "");  // the program, with "data" beside it
    std::filesystem::create_directories(tree.path() / "data");
    set_quenzo_executable((tree.path() / "quenzo").string());
    set_basedirs();
    ASSERT_TRUE(basedirs()->QUENZO_DATA_DIR);
    for (int size : {16, 32, 48})
        write_png(tree.path() / "icons" / ("quenzo" + std::to_string(size) + ".png"), GREEN, size);
    LogCapture log;
    gtk_window_set_default_icon();
    auto icons = Gtk::Window::get_default_icon_list();
    ASSERT_EQ(icons.size(), 3u);
    EXPECT_EQ(icons[0]->get_width(), 16);
    EXPECT_FALSE(log.contains("Could not find all icon sizes"));
}

}  // namespace
}  // namespace quenzo::gui

G_GNUC_END_IGNORE_DEPRECATIONS
