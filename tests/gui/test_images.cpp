/*
 * Tests loading images from disk at a wanted size, turned upright by their EXIF orientation, and
 * reading their stored size without that turn. A small JPEG with a red and a blue half shows by
 * its colours which way up the result is, and PNG files written on the spot cover plain scaling.
 * The rest covers the errors and log messages for missing or broken files, and loading from
 * several threads.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "gui/images.h"
#include "newfs/errors.h"
#include "support/tempdir.h"

namespace quenzo::gui {
namespace {

using testing::TempDir;

// 40 wide and 30 high as stored, left half red and right half blue, with
// EXIF orientation 6: upright it is 30 wide and 40 high, red on top.
std::string rotated_jpeg() { return (testing::source_dir() / "tests/gui/data/rotated6.jpg").string(); }

std::string write_png(const TempDir& dir, const std::string& name, int width, int height) {
    auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, width, height);
    pixbuf->fill(0x336699ff);
    std::string path = (dir.path() / name).string();
    pixbuf->save(path, "png");
    return path;
}

// Red or blue at a point, as far as JPEG keeps them.
char colour_at(const Glib::RefPtr<Gdk::Pixbuf>& pixbuf, int x, int y) {
    // Rows may be padded, so y steps by the rowstride in bytes and x by the number of channels.
    const guint8* p = pixbuf->get_pixels() + y * pixbuf->get_rowstride() + x * pixbuf->get_n_channels();
    // The gap between 100 and 150 leaves blended colours as '?', which matches neither half.
    if (p[0] > 150 && p[2] < 100) return 'r';
    if (p[2] > 150 && p[0] < 100) return 'b';
    return '?';
}

TEST(ImageFileLoadPixels, ExifOrientationAndScaling) {
    struct Case {
        int width, height;
        int want_width, want_height;
    } cases[] = {
        {-1, -1, 30, 40},  // upright, not scaled
        {15, -1, 15, 20},  // width given: height from the upright ratio
        {-1, 20, 15, 20},  // height given
        {40, 30, 30, 40},  // both: the stored image is scaled, then turned
        {20, 0, 20, 26},   // 0 is "not given"; 26.67 truncated
    };
    // With only a width of 15 the upright 30x40 is halved, giving a height of 40 * 15 / 30 = 20.
    LocalFile file(rotated_jpeg());
    for (const auto& c : cases) {
        auto pixbuf = image_file_load_pixels(file, c.width, c.height);
        EXPECT_EQ(pixbuf->get_width(), c.want_width) << c.width << "x" << c.height;
        EXPECT_EQ(pixbuf->get_height(), c.want_height) << c.width << "x" << c.height;
        // The size alone would not tell a turn the wrong way. Red two rows below the top and blue
        // near the bottom do.
        EXPECT_EQ(colour_at(pixbuf, pixbuf->get_width() / 2, 2), 'r');
        EXPECT_EQ(colour_at(pixbuf, pixbuf->get_width() / 2, pixbuf->get_height() - 3), 'b');
    }
    // The stored size, not the upright one.
    EXPECT_EQ(image_file_get_dimensions(rotated_jpeg()), std::make_pair(40, 30));
}

TEST(ImageFileLoadPixels, PngScaledWithTruncatedHeight) {
    TempDir dir;
    auto path = write_png(dir, "wide.png", 100, 67);
    // 67 * 10 / 100 is 6.7, cut to 6 and not rounded to 7.
    auto pixbuf = image_file_load_pixels(LocalFile(path), 10);
    EXPECT_EQ(pixbuf->get_width(), 10);
    EXPECT_EQ(pixbuf->get_height(), 6);
    EXPECT_EQ(image_file_get_dimensions(path), std::make_pair(100, 67));
}

TEST(ImageFileLoadPixels, Failures) {
    TempDir dir;
    auto missing = (dir.path() / "missing.png").string();
    EXPECT_THROW(image_file_load_pixels(LocalFile(missing)), FileNotFoundError);
    auto broken = dir.write("broken.png", "not an image").string();
    {
        LogCapture log;
        try {
            image_file_load_pixels(LocalFile(broken));
            FAIL() << "a broken file was loaded";
        } catch (const ImageLoadError& e) {
            EXPECT_EQ(e.msg(), "No available fallback for load this image: " + broken);
        }
        EXPECT_TRUE(log.contains("No available fallback for load this image"));
    }
    {
        // A fresh capture keeps the message of the block above out of the check. The last argument
        // silences the log, but the load still throws.
        LogCapture log;
        EXPECT_THROW(image_file_load_pixels(LocalFile(broken), 10, 10, true), ImageLoadError);
        EXPECT_TRUE(log.messages().empty());
    }
    // Here a missing file gives the same ImageLoadError as a broken one, unlike loading, which
    // throws FileNotFoundError for it.
    for (const auto& path : {missing, broken}) {
        try {
            image_file_get_dimensions(path);
            FAIL() << path;
        } catch (const ImageLoadError& e) {
            EXPECT_EQ(e.msg(), "Could not get size for: " + path);
        }
    }
    EXPECT_TRUE(supports_image_format("png"));
    EXPECT_FALSE(supports_image_format("no-such-format"));
}

TEST(ImageFileLoadPixels, ThreadsLoadAtTheSameTime) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so each writes to its own element without a lock and nothing
    // is moved under them.
    std::vector<int> widths(4, 0);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&widths, i] {
            // The wanted box is square, so the quarter turn does not change the width: thread 2
            // asks for 12x12 and gets 12.
            widths[i] = image_file_load_pixels(LocalFile(rotated_jpeg()), 10 + i, 10 + i, true)->get_width();
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(widths, (std::vector<int>{10, 11, 12, 13}));
}

}  // namespace
}  // namespace quenzo::gui
