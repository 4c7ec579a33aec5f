/*
 * Tests ImageView inside a real window, since the scale and position of its image follow from the
 * size GTK gives the view. ViewWindow runs the main loop until that size has arrived, and the
 * tests then compare the shown image, its place or the painted pixels with worked-out values.
 * Renders after a resize are delayed, so the test for them waits separately for the new size and
 * for the new picture. StatusPage is checked by its child widgets alone.
 */
#include <gtest/gtest.h>
#include <gdkmm/pixbuf.h>
#include <gtkmm/label.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <functional>
#include <string>

#include "base/log.h"
#include "gui/imageview.h"
#include "notebook/main_loop.h"
#include "support/tempdir.h"

namespace quenzo::gui {
namespace {

using quenzo::testing::run_main_loop_until;

Glib::RefPtr<Gdk::Pixbuf> image(int width, int height) {
    auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, width, height);
    pixbuf->fill(0x3366ccff);
    return pixbuf;
}

// An ImageView filling a window of a given size.
struct ViewWindow {
    Gtk::Window window;
    ImageView view;

    ViewWindow(int width, int height) {
        window.set_default_size(width, height);
        window.add(view);
        window.show_all();
        resize(width, height);
    }
    void resize(int width, int height) {
        window.resize(width, height);
        // A resize is only a request that GTK carries out in the main loop. Without this wait the
        // tests would work with the view's old size.
        EXPECT_TRUE(run_main_loop_until([&] { return view.get_allocated_width() == width && view.get_allocated_height() == height; }))
            << "the view was not given " << width << "x" << height;
    }
    // Position and size of the shown image.
    std::string shown() {
        int x = 0, y = 0;
        // The position is a child property of the layout, not of the image widget; the null ends
        // the argument list.
        gtk_container_child_get(GTK_CONTAINER(view.gobj()), GTK_WIDGET(view.image().gobj()), "x", &x, "y", &y, nullptr);
        auto pixbuf = view.image().get_pixbuf();
        return std::to_string(pixbuf->get_width()) + "x" + std::to_string(pixbuf->get_height()) + " at " +
               std::to_string(x) + "," + std::to_string(y);
    }
    std::string virtual_size() {
        guint w = 0, h = 0;
        view.get_size(w, h);
        return std::to_string(w) + "x" + std::to_string(h);
    }
};

TEST(ImageView, FitsCentredAndNeverEnlarges) {
    struct Case {
        // The smaller of the two ratios counts and is never above 1. For 800x1200 in 400x300 it is
        // 300/1200 = 0.25, giving 200x300 at x = (400 - 200) / 2 = 100. For 120x40 in 80x200 the
        // height 26.67 is cut to 26, and y is (200 - 26) / 2 = 87.
        int area_w, area_h, image_w, image_h;
        const char* shown;
    } cases[] = {
        {400, 300, 50, 50, "50x50 at 175,125"},
        {60, 300, 100, 50, "60x30 at 0,135"},      // width-limited
        {400, 300, 800, 1200, "200x300 at 100,0"},  // height-limited
        {80, 200, 120, 40, "80x26 at 0,87"},        // the width does not fit
    };
    for (const auto& c : cases) {
        ViewWindow w(c.area_w, c.area_h);
        w.view.set_pixbuf(image(c.image_w, c.image_h));
        EXPECT_EQ(w.shown(), c.shown) << c.image_w << "x" << c.image_h << " in " << c.area_w << "x" << c.area_h;
    }
}

// The colour on screen at a point of a shown window, as "#rrggbb".
std::string painted_at(Gtk::Window& window, int x, int y) {
    auto pixbuf = Gdk::Pixbuf::create(window.get_window(), x, y, 1, 1);
    const guint8* p = pixbuf->get_pixels();
    // Room for "#", six hex digits and the closing zero.
    char text[8];
    g_snprintf(text, sizeof text, "#%02x%02x%02x", p[0], p[1], p[2]);
    return text;
}

TEST(ImageView, DrawsTheImageOnTheBackground) {
    ViewWindow w(400, 300);
    w.view.set_bgcolor("#ff0000");
    w.view.set_pixbuf(image(50, 50));
    run_main_loop_until([&] { return painted_at(w.window, 200, 150) == "#3366cc"; });
    // The centred 50x50 image covers x 175 to 224 and y 125 to 174, so these points lie just
    // outside and just inside two opposite corners.
    EXPECT_EQ(painted_at(w.window, 174, 124), "#ff0000");
    EXPECT_EQ(painted_at(w.window, 175, 125), "#3366cc");
    EXPECT_EQ(painted_at(w.window, 224, 174), "#3366cc");
    EXPECT_EQ(painted_at(w.window, 225, 175), "#ff0000");
}

TEST(ImageView, StaticScalingMakesTheLayoutScroll) {
    ViewWindow w(100, 80);
    w.view.set_pixbuf(image(60, 50));
    // Twice 60x50 is larger than the 100x80 view, so the image starts at 0,0 and the layout's own
    // size grows to hold it.
    w.view.set_scaling(ImageView::SCALE_STATIC, 2);
    EXPECT_EQ(w.shown(), "120x100 at 0,0");
    EXPECT_EQ(w.virtual_size(), "120x100");
    EXPECT_THROW(w.view.set_scaling(3), std::invalid_argument);
    EXPECT_THROW(w.view.set_bgcolor("white"), std::invalid_argument);
    w.view.set_bgcolor("#336699");
}

TEST(ImageView, ABurstOfResizesRendersOnceAfterTheLast) {
    ViewWindow w(400, 300);
    w.view.set_pixbuf(image(800, 600));
    EXPECT_TRUE(run_main_loop_until([&] { return w.shown() == "400x300 at 0,0"; })) << w.shown();
    for (int width : {300, 250}) {
        w.window.resize(width, 300);
        // Waits for the new width only, not for a render, so that the next resize still falls into
        // the same burst.
        run_main_loop_until([&] { return w.view.get_allocated_width() == width; });
    }
    w.resize(200, 300);
    // Not yet: the render waits for the burst to end.
    EXPECT_EQ(w.shown(), "400x300 at 0,0");
    // The 800x600 image is now limited by the width: 200/800 gives 200x150, and y is (300 - 150) /
    // 2 = 75.
    EXPECT_TRUE(run_main_loop_until([&] { return w.shown() == "200x150 at 0,75"; })) << w.shown();
}

TEST(ImageView, MissingOrBrokenFileShowsTheMissingImageIcon) {
    testing::TempDir dir;
    auto broken = dir.write("broken.png", "not an image");
    ViewWindow w(200, 200);
    w.view.set_pixbuf(image(10, 10));
    LocalFile missing((dir.path() / "missing.png").string());
    w.view.set_file(&missing);
    auto icon = w.view.get_pixbuf();
    EXPECT_NE(icon->get_width(), 10);
    // Puts a known image back, so that the icon left from the missing file cannot pass for the
    // result of the broken one.
    w.view.set_pixbuf(image(10, 10));
    LogCapture log;
    LocalFile broken_file(broken.string());
    w.view.set_file(&broken_file);
    EXPECT_EQ(w.view.get_pixbuf()->get_width(), icon->get_width());
    EXPECT_TRUE(log.contains("Could not load image \"" + broken.string() + "\""));
}

TEST(StatusPage, OnlyTheGivenPartsDimmedAndCentred) {
    // The title holds markup characters and must come out as plain text. The empty icon name and
    // the left-out info text add no widgets, hence a single child.
    StatusPage title_only({}, "No results for <b> & co");
    auto children = title_only.box().get_children();
    ASSERT_EQ(children.size(), 1u);
    auto* label = dynamic_cast<Gtk::Label*>(children[0]);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->get_text(), "No results for <b> & co");
    EXPECT_TRUE(label->get_style_context()->has_class(GTK_STYLE_CLASS_DIM_LABEL));
    EXPECT_EQ(title_only.box().get_halign(), Gtk::ALIGN_CENTER);
    EXPECT_EQ(title_only.box().get_valign(), Gtk::ALIGN_CENTER);

    StatusPage full("edit-find-symbolic", "Nothing found", "Try other words");
    children = full.box().get_children();
    ASSERT_EQ(children.size(), 3u);
    // The children stand in the order icon, title, info text, which the index 2 below relies on.
    EXPECT_NE(dynamic_cast<Gtk::Image*>(children[0]), nullptr);
    auto* info = dynamic_cast<Gtk::Label*>(children[2]);
    EXPECT_TRUE(info->get_line_wrap());
    EXPECT_EQ(info->get_justify(), Gtk::JUSTIFY_CENTER);
}

}  // namespace
}  // namespace quenzo::gui
