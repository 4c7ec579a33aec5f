// The icon view of a folder: its rows and their images, the item layout,
// thumbnails arriving from the worker, following the folder on disk, the
// file actions with their dialogs, the tooltip and dropped files. The
// thumbnail cache is a temporary folder of each test.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/basedirs.h"
#include "gui/dialog_driver.h"
#include "gui/images.h"
#include "gui/navigation.h"
#include "gui/xdg_fixture.h"
#include "notebook/main_loop.h"
#include "support/gui/layout.h"
#include "gui/messagedialogs.h"
#include "newfs/errors.h"
#include "plugins/attachmentbrowser/cache_home.h"
#include "plugins/attachmentbrowser/gui/fileactions.h"
#include "plugins/attachmentbrowser/gui/iconview.h"
#include "plugins/attachmentbrowser/gui/pointer_events.h"
#include "plugins/key_events.h"
#include "support/tempdir.h"
#include "support/gui/no_window.h"

namespace quenzo::gui {
namespace {

using quenzo::testing::TempDir;
using testing::DialogDriver;
using testing::find_shown;

// Runs the main loop until `done` holds; the deadline only keeps a broken
// view from hanging the test.
bool run_until(const std::function<bool()>& done) {
    return quenzo::testing::run_main_loop_until(done, std::chrono::seconds(20));
}

// A monitor of the test's own on a folder, made while the view watches it
// and so with the history of the view's monitor: a folder removed is looked
// for again every few seconds, and its return reported to both in the same
// round. Reports reach the monitors in the order of the changes, so once a
// file written now is reported here, every earlier report has reached a
// monitor the view kept. A test shows that the view heard nothing by
// waiting for that, not for a while.
class FolderSentinel {
public:
    explicit FolderSentinel(const std::string& folder)
        : folder_(Gio::File::create_for_path(folder)), monitor_(folder_->monitor()) {
        monitor_->signal_changed().connect(
            [this](const Glib::RefPtr<Gio::File>& file, const Glib::RefPtr<Gio::File>&, Gio::FileMonitorEvent event) {
                if (!file->equal(folder_)) {
                    reported_.push_back(file->get_basename());
                } else if (event == Gio::FILE_MONITOR_EVENT_DELETED) {
                    folder_gone_ = true;
                } else if (event == Gio::FILE_MONITOR_EVENT_CREATED) {
                    folder_gone_ = false;
                }
            });
    }

    // Whether the folder's removal was reported, and not its return since.
    bool folder_gone() const { return folder_gone_; }

    // Turns the main loop until the changes made so far have all been
    // reported: the folder's return when it was removed and is back, then
    // a hidden file (not shown by the view) written now.
    bool all_reported() {
        if (std::filesystem::is_directory(folder_->get_path()) &&
            !quenzo::testing::run_main_loop_until([this] { return !folder_gone_; }, std::chrono::seconds(20)))
            return false;
        const std::string name = ".sentinel-" + std::to_string(++written_);
        LocalFile(folder_->get_path() + "/" + name).write("");
        return quenzo::testing::run_main_loop_until(
            [&] { return std::find(reported_.begin(), reported_.end(), name) != reported_.end(); },
            std::chrono::seconds(20));
    }

private:
    Glib::RefPtr<Gio::File> folder_;
    Glib::RefPtr<Gio::FileMonitor> monitor_;
    bool folder_gone_ = false;
    std::vector<std::string> reported_;
    int written_ = 0;
};

class IconViewTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (view_) view_->teardown_folder();
        window_.reset();
    }

    // The view in a scrolled window in a box of the given width, as a pane
    // holds it.
    FileBrowserIconView& make_view(int icon_size = 128, int width = 600) {
        window_ = std::make_unique<Gtk::Window>();
        box_ = Gtk::make_managed<Gtk::Box>();
        box_->set_size_request(width, 300);
        window_->add(*box_);
        view_ = Gtk::make_managed<FileBrowserIconView>(navigation_, icon_size);
        auto* scrolled = Gtk::make_managed<Gtk::ScrolledWindow>();
        scrolled->add(*view_);
        box_->pack_start(*scrolled, true, true);
        window_->show_all();
        while (g_main_context_iteration(nullptr, FALSE)) {}
        return *view_;
    }

    std::string folder_path(const std::string& relpath = {}) const {
        return relpath.empty() ? (dir.path() / "attachments").string() : (dir.path() / "attachments" / relpath).string();
    }
    FolderPtr folder() const { return std::make_shared<LocalFolder>(folder_path()); }
    void image(const std::string& relpath, int width, int height) {
        auto path = dir.write("attachments/" + relpath, "");
        auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, width, height);
        pixbuf->fill(0x228833ff);
        pixbuf->save(path.string(), "png");
    }

    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& item : view_->items()) result.push_back(item.basename);
        return result;
    }
    const FileBrowserIconView::Item& row(const std::string& name) const {
        for (const auto& item : view_->items())
            if (item.basename == name) return item;
        ADD_FAILURE() << "no row " << name;
        return view_->items().front();
    }
    std::optional<double> mtime_of(const std::string& name) const { return row(name).mtime; }
    int image_width(const std::string& name) const {
        const Glib::RefPtr<Gdk::Pixbuf>& pixbuf = row(name).image;
        return pixbuf ? pixbuf->get_width() : -1;
    }
    // Until the listing out is back and its rows show.
    bool listed() const {
        return run_until([this] { return !view_->listing(); });
    }
    bool thumbnails_done() const { return !view_->polling() && view_->thumbnail_queue().queue_empty(); }
    // Until the view is done with whatever reached it: the reports the
    // sentinel vouches for, the listings they asked for.
    bool settled(FolderSentinel& sentinel) const {
        if (!sentinel.all_reported()) return false;
        quenzo::testing::run_pending_events();
        return run_until([this] { return view_->listings_out() == 0; });
    }

    TempDir dir;
    quenzo::testing::PrivateCacheHome cache_home_{(dir.path() / "cache").string()};
    quenzo::testing::NoWindow stub_;
    NavigationModel navigation_{stub_};
    std::unique_ptr<Gtk::Window> window_;
    Gtk::Box* box_ = nullptr;
    FileBrowserIconView* view_ = nullptr;
};

TEST(IconViewLayout, ItemWidthsAndColumns) {
    struct Case {
        int icon_size, longest;
        bool horizontal;
        int width;
    } cases[] = {
        {32, 20, true, 142},   // 32 + (220 + 1) / 2
        {16, 20, true, 236},   // small icons keep the name on one line
        {32, 15, true, 197},   // a short name too
        {64, 20, false, 76},   // from 64 up the label stands under the icon
        {256, 3, false, 268},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::make_pair(c.icon_size, c.longest)));
        IconViewItemLayout layout = iconview_item_layout(c.icon_size, c.longest);
        EXPECT_EQ(layout.horizontal, c.horizontal);
        EXPECT_EQ(layout.item_width, c.width);
    }
    EXPECT_EQ(iconview_columns(600, 76, 0, 6), 5);  // 450 / 88
    EXPECT_EQ(iconview_columns(50, 76, 0, 6), 1);
    EXPECT_EQ(iconview_columns(0, 76, 0, 6), 1);
}

TEST_F(IconViewTest, RowsImagesAndThumbnailsAsTheyArrive) {
    image("photo.png", 300, 100);
    image("DRAWING.SVG", 20, 20);  // any case but ".svg" counts as a plain image
    dir.write("attachments/drawing.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>");
    dir.write("attachments/notes.txt", "text\n");
    dir.write("attachments/.hidden", "");
    dir.write("attachments/backup~", "");
    FileBrowserIconView& view = make_view(128, 600);
    view.set_folder(folder());
    ASSERT_TRUE(listed());
    EXPECT_EQ(names(), (std::vector<std::string>{"DRAWING.SVG", "drawing.svg", "notes.txt", "photo.png"}));
    ASSERT_TRUE(run_until([&] { return view.grid_columns() == 2; })) << "450 / (128 + 12 + 12) for a box 600 wide";
    EXPECT_FALSE(view.horizontal_items());
    // Type icons first; images are asked for.
    EXPECT_EQ(mtime_of("photo.png"), std::nullopt);
    EXPECT_NE(image_width("photo.png"), -1);
    EXPECT_FALSE(view.thumbnail_queue().queue_empty());

    ASSERT_TRUE(run_until([&] { return thumbnails_done(); }));
    const double photo_mtime = LocalFile(folder_path("photo.png")).mtime();
    EXPECT_EQ(mtime_of("photo.png"), photo_mtime);
    EXPECT_EQ(image_width("photo.png"), 128);
    EXPECT_EQ(mtime_of("DRAWING.SVG"), LocalFile(folder_path("DRAWING.SVG")).mtime());
    EXPECT_EQ(mtime_of("drawing.svg"), std::nullopt) << "svg thumbnails are off by default";
    EXPECT_EQ(mtime_of("notes.txt"), std::nullopt);

    // A plain refresh sends the shown thumbnails' times: nothing is made
    // again, the rows keep their thumbnails.
    const std::string stored = ThumbnailManager().get_thumbnail_file(LocalFile(folder_path("photo.png")), 128)->path();
    const auto written = std::filesystem::last_write_time(stored);
    view.refresh();
    ASSERT_TRUE(listed());
    EXPECT_EQ(mtime_of("photo.png"), photo_mtime);
    ASSERT_TRUE(run_until([&] { return thumbnails_done(); }));
    EXPECT_EQ(std::filesystem::last_write_time(stored), written);
    EXPECT_EQ(image_width("photo.png"), 128);

    // A file gone and one come: the others keep theirs all the same.
    std::filesystem::remove(folder_path("notes.txt"));
    dir.write("attachments/new.txt", "");
    view.refresh();
    ASSERT_TRUE(listed());
    EXPECT_EQ(names(), (std::vector<std::string>{"DRAWING.SVG", "drawing.svg", "new.txt", "photo.png"}));
    EXPECT_EQ(mtime_of("photo.png"), photo_mtime);
    EXPECT_EQ(image_width("photo.png"), 128);
    ASSERT_TRUE(run_until([&] { return thumbnails_done(); }));
    EXPECT_EQ(std::filesystem::last_write_time(stored), written);

    // A new size asks again without times.
    view.set_icon_size(256);
    ASSERT_TRUE(listed());
    ASSERT_TRUE(run_until([&] { return thumbnails_done(); }));
    EXPECT_EQ(image_width("photo.png"), 256);

    // Small icons: no thumbnails at all, labels beside the icons.
    view.set_icon_size(32);
    ASSERT_TRUE(listed());
    EXPECT_TRUE(view.thumbnail_queue().queue_empty());
    EXPECT_FALSE(view.polling());
    EXPECT_EQ(mtime_of("photo.png"), std::nullopt);
    EXPECT_LE(image_width("photo.png"), 32);
    EXPECT_TRUE(view.horizontal_items());

    // Turned off: type icons at any size.
    view.set_use_thumbnails(false);
    ASSERT_TRUE(listed());
    view.set_icon_size(128);
    ASSERT_TRUE(listed());
    EXPECT_TRUE(view.thumbnail_queue().queue_empty());
    EXPECT_EQ(mtime_of("photo.png"), std::nullopt);

    view.set_use_thumbnails(true);
    ASSERT_TRUE(listed());
    view.set_thumbnail_svg(true);
    ASSERT_TRUE(listed());
    if (supports_image_format("svg")) {
        ASSERT_TRUE(run_until([&] { return thumbnails_done(); }));
        EXPECT_TRUE(mtime_of("drawing.svg").has_value());
    }
}

TEST_F(IconViewTest, FollowsTheFolderOnDisk) {
    FileBrowserIconView& view = make_view(64);
    int changes = 0;
    view.signal_folder_changed().connect([&] { ++changes; });
    // Missing folder: empty, no error; its creation is noticed.
    view.set_folder(folder());
    ASSERT_TRUE(listed());
    EXPECT_EQ(view.n_rows(), 0u);
    dir.write("attachments/a.txt", "a\n");
    ASSERT_TRUE(run_until([&] { return view.n_rows() == 1; }));
    EXPECT_GE(changes, 1);

    // A file added from outside.
    const int before = changes;
    dir.write("attachments/b.txt", "b\n");
    ASSERT_TRUE(run_until([&] { return view.n_rows() == 2; }));
    EXPECT_GT(changes, before);
    EXPECT_EQ(names(), (std::vector<std::string>{"a.txt", "b.txt"}));

    // Removed: empty and no longer watched; the refresh (button) brings the
    // files back and watches again.
    FolderSentinel sentinel(folder_path());
    std::filesystem::remove_all(folder_path());
    ASSERT_TRUE(run_until([&] { return view.n_rows() == 0 && sentinel.folder_gone(); }));
    const int changes_removed = changes;
    dir.write("attachments/d.txt", "d\n");
    ASSERT_TRUE(settled(sentinel));
    EXPECT_EQ(view.n_rows(), 0u);
    EXPECT_EQ(changes, changes_removed);
    view.refresh();
    ASSERT_TRUE(listed());
    EXPECT_EQ(names(), (std::vector<std::string>{"d.txt"}));
    dir.write("attachments/e.txt", "e\n");
    ASSERT_TRUE(run_until([&] { return view.n_rows() == 2; }));

    // Many files at once: all of them show.
    for (int i = 0; i < 50; ++i) dir.write("attachments/many-" + std::to_string(i) + ".txt", "");
    ASSERT_TRUE(run_until([&] { return view.n_rows() == 52; }));

    // teardown_folder empties the view and stops following the folder.
    view.teardown_folder();
    EXPECT_EQ(view.n_rows(), 0u);
    EXPECT_EQ(view.folder()->path(), folder_path());
    const int changes_down = changes;
    dir.write("attachments/c.txt", "c\n");
    ASSERT_TRUE(settled(sentinel));
    EXPECT_EQ(view.n_rows(), 0u);
    EXPECT_EQ(changes, changes_down);
}

// Thousands of files are listed beside the main loop: the rows come with
// the listing, and files written while listings are out show once each.
TEST_F(IconViewTest, ThousandsOfFilesListedBesideTheLoopShowOnceEach) {
    constexpr std::size_t n = 5000;
    for (std::size_t i = 0; i < n; ++i) dir.write("attachments/f" + std::to_string(10000 + i) + ".txt", "");
    FileBrowserIconView& view = make_view(64);
    std::size_t rows_changed = 0;
    view.signal_rows_changed().connect([&] { ++rows_changed; });
    view.set_folder(folder());
    FolderSentinel sentinel(folder_path());
    EXPECT_TRUE(view.listing());
    EXPECT_EQ(view.n_rows(), 0u);
    dir.write("attachments/late-a.txt", "");
    view.refresh();
    dir.write("attachments/late-b.txt", "");
    ASSERT_TRUE(run_until([&] { return view.n_rows() == n + 2 && !view.listing(); }));
    // The reports of the late files, and the listings they bring, too.
    ASSERT_TRUE(settled(sentinel));
    std::vector<std::string> shown = names();
    EXPECT_EQ(shown.size(), n + 2);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end()) << "a file shown twice";
    EXPECT_TRUE(std::binary_search(shown.begin(), shown.end(), "late-a.txt"));
    EXPECT_TRUE(std::binary_search(shown.begin(), shown.end(), "late-b.txt"));
    EXPECT_GE(rows_changed, 1u);
    // Taken down while a listing is out: it comes back to nothing.
    view.refresh();
    view.teardown_folder();
    const std::size_t rows_changed_down = rows_changed;
    ASSERT_TRUE(run_until([&] { return view.listings_out() == 0; }));
    EXPECT_EQ(view.n_rows(), 0u);
    EXPECT_EQ(rows_changed, rows_changed_down);
}

// Clicks in the middle of a file's cells; two make a double click.
void click_item(FileBrowserIconView& view, std::size_t index, int clicks = 1) {
    const Gdk::Rectangle area = view.item_area(index);
    const double x = area.get_x() + area.get_width() / 2.0, y = area.get_y() + area.get_height() / 2.0;
    for (int i = 0; i < clicks; ++i) {
        send_pointer(view, GDK_BUTTON_PRESS, x, y);
        if (i == 1) send_pointer(view, GDK_2BUTTON_PRESS, x, y);
        send_pointer(view, GDK_BUTTON_RELEASE, x, y);
    }
}

// Thousands of files in a window: the grid scrolls within it (the window
// keeps its size), a click selects one file, keys move the selection to the
// last file and scroll it into sight, a double click or Enter opens one.
TEST_F(IconViewTest, ThousandsOfFilesInAGridThatScrollsClicksAndKeysReachEach) {
    quenzo::testing::XdgFixture xdg;
    xdg.fake_program("viewer");
    xdg.write("data/applications/viewer.desktop",
              "[Desktop Entry]\nType=Application\nName=viewer\nExec=viewer %U\n");
    xdg.write("config/mimeapps.list", "[Default Applications]\ntext/plain=viewer.desktop\n");
    constexpr std::size_t n = 5000;
    for (std::size_t i = 0; i < n; ++i) dir.write("attachments/f" + std::to_string(10000 + i) + ".txt", "x\n");
    FileBrowserIconView& view = make_view(64, 600);
    view.set_folder(folder());
    ASSERT_TRUE(listed());
    ASSERT_EQ(view.n_rows(), n);
    ASSERT_TRUE(run_until([&] { return view.grid_columns() == 5 && view.get_bin_window(); })) << view.grid_columns();
    ASSERT_TRUE(quenzo::testing::wait_for_layout(view));
    EXPECT_LT(window_->get_allocated_height(), 1000) << "the window grew with the files";
    EXPECT_LT(view.get_allocated_height(), 1000);

    click_item(view, 7);
    EXPECT_EQ(view.selected(), std::optional<std::size_t>(7));
    EXPECT_TRUE(view.is_focus());
    EXPECT_EQ(view.selected_uris(), std::vector<std::string>{LocalFile(folder_path("f10007.txt")).uri()});
    // The second button selects the file under the pointer and shows its
    // menu there.
    const Gdk::Rectangle third = view.item_area(3);
    send_pointer(view, GDK_BUTTON_PRESS, third.get_x() + 10, third.get_y() + 10, 3);
    EXPECT_EQ(view.selected(), std::optional<std::size_t>(3));
    Gtk::Menu* shown = nullptr;
    ASSERT_TRUE(run_until([&] {
        for (Gtk::Window* toplevel : Gtk::Window::list_toplevels())
            if (auto* menu = dynamic_cast<Gtk::Menu*>(toplevel->get_child()); menu && toplevel->get_visible()) shown = menu;
        return shown != nullptr;
    }));
    EXPECT_EQ(dynamic_cast<Gtk::MenuItem*>(shown->get_children().front())->get_label(), "_Open");
    shown->popdown();

    click_item(view, 8, 2);
    EXPECT_EQ(view.selected(), std::optional<std::size_t>(8));
    EXPECT_EQ(xdg.wait_for_calls("viewer"),
              (std::vector<std::vector<std::string>>{{LocalFile(folder_path("f10008.txt")).uri()}}));

    struct Key {
        guint keyval;
        std::size_t selected;
    } keys[] = {{GDK_KEY_Right, 9}, {GDK_KEY_Down, 14}, {GDK_KEY_Left, 13}, {GDK_KEY_Up, 8},
                {GDK_KEY_Home, 0},  {GDK_KEY_Left, 0},  {GDK_KEY_End, n - 1}, {GDK_KEY_Right, n - 1}};
    for (const Key& key : keys) {
        SCOPED_TRACE(gdk_keyval_name(key.keyval));
        quenzo::testing::send_key_press(*window_, window_->get_window(), key.keyval);
        EXPECT_EQ(view.selected(), std::optional<std::size_t>(key.selected));
    }
    // The last file scrolled into sight (the areas are in the window of
    // rows, which shows the visible part), where a click reaches it.
    ASSERT_TRUE(run_until([&] {
        Gdk::Rectangle visible;
        view.get_visible_rect(visible);
        const Gdk::Rectangle last = view.item_area(n - 1);
        return visible.get_y() > 0 && last.get_y() >= 0 && last.get_y() + last.get_height() <= visible.get_height();
    }));
    EXPECT_EQ(view.item_at(view.item_area(n - 1).get_x() + 5, view.item_area(n - 1).get_y() + 5),
              std::optional<std::size_t>(n - 1));
    click_item(view, n - 2);
    EXPECT_EQ(view.selected(), std::optional<std::size_t>(n - 2));
    quenzo::testing::send_key_press(*window_, window_->get_window(), GDK_KEY_Return);
    EXPECT_EQ(xdg.wait_for_calls("viewer", 2)[1], std::vector<std::string>{LocalFile(folder_path("f14998.txt")).uri()});
    EXPECT_LT(window_->get_allocated_height(), 1000);
}

TEST_F(IconViewTest, DroppedFilesAreMovedOrCopiedUnderFreeNames) {
    dir.write("attachments/a.png", "old");
    dir.write("outside/a.png", "moved");
    dir.write("outside/b.txt", "copied");
    FileBrowserIconView& view = make_view(64);
    view.set_folder(folder());
    ASSERT_TRUE(listed());
    const std::string outside = "file://" + (dir.path() / "outside").string();
    view.receive_uris({outside + "/a.png", "http://example.com/x.png", "ftp://host/y.txt"}, true);
    ASSERT_TRUE(listed());
    EXPECT_EQ(dir.read("attachments/a-001.png"), "moved");
    EXPECT_EQ(dir.read("attachments/a.png"), "old");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "outside/a.png"));
    view.receive_uris({outside + "/b.txt"}, false);
    ASSERT_TRUE(listed());
    EXPECT_EQ(dir.read("attachments/b.txt"), "copied");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "outside/b.txt"));
    EXPECT_EQ(names(), (std::vector<std::string>{"a-001.png", "a.png", "b.txt"}));
    // The view's own files dropped back on it stay as they are.
    view.receive_uris({LocalFile(folder_path("a.png")).uri()}, true);
    ASSERT_TRUE(listed());
    EXPECT_EQ(names(), (std::vector<std::string>{"a-001.png", "a.png", "b.txt"}));
    // Asked: the menu offers both; copying leaves the source.
    dir.write("outside/c.txt", "asked");
    Gtk::Menu& menu = view.drop_menu({outside + "/c.txt"});
    std::vector<Gtk::Widget*> items = menu.get_children();
    ASSERT_EQ(items.size(), 4u);
    std::vector<std::string> labels;
    for (Gtk::Widget* item : items)
        labels.push_back(dynamic_cast<Gtk::SeparatorMenuItem*>(item) ? "--" : dynamic_cast<Gtk::MenuItem*>(item)->get_label());
    EXPECT_EQ(labels, (std::vector<std::string>{"_Move Here", "_Copy Here", "--", "Cancel"}));
    dynamic_cast<Gtk::MenuItem*>(items[3])->activate();
    EXPECT_FALSE(std::filesystem::exists(folder_path("c.txt")));
    dynamic_cast<Gtk::MenuItem*>(items[1])->activate();
    ASSERT_TRUE(listed());
    EXPECT_EQ(dir.read("attachments/c.txt"), "asked");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "outside/c.txt"));
    view.drop_uris({outside + "/c.txt"}, Gdk::ACTION_MOVE);
    ASSERT_TRUE(listed());
    EXPECT_EQ(dir.read("attachments/c-001.txt"), "asked");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "outside/c.txt"));
    EXPECT_EQ(names(), (std::vector<std::string>{"a-001.png", "a.png", "b.txt", "c-001.txt", "c.txt"}));

    // A failure stops the drop and reaches the caller.
    EXPECT_THROW(view.receive_uris({outside + "/gone.txt"}, true), FileNotFoundError);

    // Dragged out and dropped in as file URIs, not as the grid's rows.
    for (GtkTargetList* targets : {gtk_drag_source_get_target_list(GTK_WIDGET(view.gobj())),
                                   gtk_drag_dest_get_target_list(GTK_WIDGET(view.gobj()))}) {
        ASSERT_NE(targets, nullptr);
        EXPECT_TRUE(gtk_target_list_find(targets, gdk_atom_intern_static_string("text/uri-list"), nullptr));
    }
    // Dragged out: the selected files as URIs.
    view.select_item(std::nullopt);
    EXPECT_EQ(view.selected_uris(), std::vector<std::string>{});
    view.select_item(1);
    EXPECT_EQ(view.selected_uris(), (std::vector<std::string>{LocalFile(folder_path("a.png")).uri()}));
}

// A file pressed and dragged: the drag starts with that file, as its URI.
TEST_F(IconViewTest, AFileDraggedOutGoesAsItsUri) {
    dir.write("attachments/a.txt", "a");
    dir.write("attachments/b.txt", "b");
    FileBrowserIconView& view = make_view(64);
    view.set_folder(folder());
    ASSERT_TRUE(listed());
    ASSERT_TRUE(run_until([&] { return view.grid_columns() == 5 && view.get_bin_window(); }));
    ASSERT_TRUE(quenzo::testing::wait_for_layout(view));
    Glib::RefPtr<Gdk::DragContext> drag;
    bool drag_ended = false;
    view.signal_drag_begin().connect([&](const Glib::RefPtr<Gdk::DragContext>& context) { drag = context; });
    view.signal_drag_end().connect([&](const Glib::RefPtr<Gdk::DragContext>&) { drag_ended = true; });
    const Gdk::Rectangle area = view.item_area(1);
    const double x = area.get_x() + 10, y = area.get_y() + 10;
    send_pointer(view, GDK_BUTTON_PRESS, x, y);
    for (int i = 1; i <= 10 && !drag; ++i) {
        send_pointer(view, GDK_MOTION_NOTIFY, x + 8 * i, y);
        while (g_main_context_iteration(nullptr, FALSE)) {}
    }
    ASSERT_TRUE(drag);
    EXPECT_EQ(view.selected_uris(), std::vector<std::string>{LocalFile(folder_path("b.txt")).uri()});
    gtk_drag_cancel(drag->gobj());
    EXPECT_TRUE(run_until([&] { return drag_ended; }));
}

TEST_F(IconViewTest, AMovedInFileLeavesTheFolderItCameFromInPlace) {
    // The only file of a folder of the user's, dropped on a page that has
    // no attachments folder yet.
    dir.write("downloads/only/x.txt", "x");
    FileBrowserIconView& view = make_view(64);
    view.set_folder(folder());
    ASSERT_TRUE(listed());
    view.receive_uris({LocalFile((dir.path() / "downloads/only/x.txt").string()).uri()}, true);
    ASSERT_TRUE(listed());
    EXPECT_EQ(dir.read("attachments/x.txt"), "x");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "downloads/only/x.txt"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "downloads/only"));
    EXPECT_EQ(names(), (std::vector<std::string>{"x.txt"}));
}

TEST_F(IconViewTest, AMoveDraggedOutLeavesTheRowsToTheFolder) {
    image("a.png", 40, 20);
    dir.write("attachments/b.txt", "b");
    FileBrowserIconView& view = make_view(64);
    view.set_folder(folder());
    ASSERT_TRUE(listed());
    // The receiver of a move asks the source to delete the dragged file
    // (the first one, selected).
    view.select_item(0);
    Glib::RefPtr<Gdk::DragContext> context =
        Glib::wrap(GDK_DRAG_CONTEXT(g_object_new(GDK_TYPE_DRAG_CONTEXT, nullptr)));
    g_signal_emit_by_name(view.gobj(), "drag-data-delete", context->gobj());
    EXPECT_EQ(names(), (std::vector<std::string>{"a.png", "b.txt"}));
    // The thumbnail due for the dragged file still finds its row.
    ASSERT_TRUE(run_until([&] { return thumbnails_done(); }));
    EXPECT_EQ(image_width("a.png"), 64);
}

TEST_F(IconViewTest, ContextMenuAndTooltip) {
    dir.write("attachments/R&D <plan>.txt", "12345");
    FileBrowserIconView& view = make_view(64);
    view.set_folder(folder());
    ASSERT_TRUE(listed());
    Gtk::Menu& menu = view.context_menu(0);
    std::vector<std::string> labels;
    for (Gtk::Widget* child : menu.get_children())
        if (auto* item = dynamic_cast<Gtk::MenuItem*>(child)) labels.push_back(item->get_label());
    EXPECT_EQ(labels, (std::vector<std::string>{"_Open", "Open With...", "_Rename...", "_Delete..."}));

    auto [markup, icon] = view.tooltip_for(*view.file_at(0));
    EXPECT_TRUE(markup.starts_with("R&amp;D &lt;plan&gt;.txt\n\n<b>Type:</b> ")) << markup;
    EXPECT_NE(markup.find("(text/plain)\n<b>Size:</b> 5b\n<b>Modified:</b>\n"), std::string::npos) << markup;
    EXPECT_TRUE(icon) << "not an image: the type icon";
    // Valid markup: Pango takes it.
    EXPECT_NO_THROW(Pango::Layout::create(view.get_pango_context())->set_markup(markup));

    // An image gets its large thumbnail.
    image("photo.png", 300, 100);
    view.refresh();
    ASSERT_TRUE(listed());
    auto [photo_markup, photo] = view.tooltip_for(LocalFile(folder_path("photo.png")));
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->get_width(), 256);
}

TEST_F(IconViewTest, RenameDialogChecksTheName) {
    dir.write("attachments/a.png", "a");
    dir.write("attachments/sub/taken.png", "t");
    LocalFile file(folder_path("a.png"));
    FileRenameDialog dialog(nullptr, file);
    EXPECT_EQ(dialog.entry().get_text(), "a.png");
    EXPECT_FALSE(dialog.ok_sensitive());
    const std::string blank = "File name should not be blank.";
    const std::string exists = "A file with that name already exists.";
    const std::string path = "File name should not contain path declaration.";
    struct Case {
        const char* name;
        std::string message;  // empty: valid
    } cases[] = {
        {"", blank},                {"a.png", exists},     {"sub/x.png", path}, {"sub/taken.png", exists},
        {"..", path},               {"../a.png", path},    {"/etc/passwd", path}, {"sub", exists},
        {"b.png", ""},              {"with space.png", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialog.entry().set_text(c.name);
        if (c.message.empty()) {
            EXPECT_TRUE(dialog.ok_sensitive());
            EXPECT_FALSE(dialog.error_label().get_visible());
        } else {
            EXPECT_FALSE(dialog.ok_sensitive());
            EXPECT_TRUE(dialog.error_label().get_visible());
            EXPECT_EQ(dialog.error_label().get_text(), c.message);
        }
    }
}

TEST_F(IconViewTest, RenameAndDeleteAskFirst) {
    dir.write("attachments/a.png", "a");
    dir.write("attachments/b.png", "b");
    // Cancelled: nothing moves.
    {
        DialogDriver driver({[] { find_shown<FileRenameDialog>()->response(Gtk::RESPONSE_CANCEL); }});
        rename_file(nullptr, FilePath(folder_path("a.png")));
    }
    EXPECT_TRUE(std::filesystem::exists(folder_path("a.png")));
    {
        DialogDriver driver({[] {
            auto* dialog = find_shown<FileRenameDialog>();
            dialog->entry().set_text("renamed.png");
            dialog->response_ok();
        }});
        rename_file(nullptr, FilePath(folder_path("a.png")));
    }
    EXPECT_FALSE(std::filesystem::exists(folder_path("a.png")));
    EXPECT_EQ(dir.read("attachments/renamed.png"), "a");

    {
        DialogDriver driver({[] {
            auto* question = find_shown<QuestionDialog>();
            EXPECT_EQ(question->question(), "Are you sure you want to delete the file 'b.png'?");
            EXPECT_EQ(question->get_title(), "Delete file");
            question->answer_no();
        }});
        delete_file(nullptr, FilePath(folder_path("b.png")));
    }
    EXPECT_TRUE(std::filesystem::exists(folder_path("b.png")));
    {
        DialogDriver driver({[] { find_shown<QuestionDialog>()->answer_yes(); }});
        delete_file(nullptr, FilePath(folder_path("b.png")));
    }
    EXPECT_FALSE(std::filesystem::exists(folder_path("b.png")));

    // A file that vanished, or a folder: the not-found error, no dialog.
    for (const char* name : {"gone.png", "sub"}) {
        SCOPED_TRACE(name);
        std::filesystem::create_directories(folder_path("sub"));
        EXPECT_THROW(rename_file(nullptr, FilePath(folder_path(name))), FileNotFoundError);
        EXPECT_THROW(delete_file(nullptr, FilePath(folder_path(name))), FileNotFoundError);
    }
}

TEST_F(IconViewTest, GenericFileIconSizes) {
    Gtk::Label widget;
    for (int size : {16, 32, 64, 128}) {
        SCOPED_TRACE(size);
        auto icon = render_file_icon(widget, size);
        ASSERT_TRUE(icon);
        EXPECT_LE(icon->get_width(), size);
        EXPECT_LE(icon->get_height(), size);
    }
}

}  // namespace
}  // namespace quenzo::gui
