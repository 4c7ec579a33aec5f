// The thumbnail cache: where thumbnails live and how large they are, when a
// stored one counts as valid, what a failed source gives, and the worker
// queue's bookkeeping of pending requests. The cache home is a temporary
// folder of each test, never the user's cache.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/glib_ptr.h"
#include "base/log.h"
#include "config/basedirs.h"
#include "newfs/mock.h"
#include "plugins/attachmentbrowser/cache_home.h"
#include "plugins/attachmentbrowser/thumbnails/thumbnails.h"
#include "support/blocked_thread.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

using quenzo::testing::TempDir;

class ThumbnailTest : public ::testing::Test {
protected:

    // A PNG of the given size below the test folder.
    FilePtr image(const std::string& relpath, int width, int height) {
        auto path = dir.write(relpath, "");
        auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, width, height);
        pixbuf->fill(0x3366ccff);
        pixbuf->save(path.string(), "png");
        return std::make_shared<LocalFile>(path.string());
    }
    FilePtr text(const std::string& relpath) {
        return std::make_shared<LocalFile>(dir.write(relpath, "not an image\n").string());
    }
    std::string cache(const std::string& relpath) const { return (dir.path() / "cache" / relpath).string(); }

    static unsigned mode_of(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 0777;
    }
    static std::string option(const std::string& png, const char* key) {
        auto pixbuf = Gdk::Pixbuf::create_from_file(png);
        const char* value = gdk_pixbuf_get_option(pixbuf->gobj(), key);
        return value ? value : "<none>";
    }

    TempDir dir;
    quenzo::testing::PrivateCacheHome cache_home{(dir.path() / "cache").string()};
};

TEST_F(ThumbnailTest, SizeClassesFoldersNamesAndImageSizes) {
    // A space in the path: the name is the digest of the escaped URI.
    FilePtr source = image("my pics/wide.png", 300, 100);
    const std::string uri = "file://" + dir.str() + "/my%20pics/wide.png";
    ASSERT_EQ(source->uri(), uri);
    const std::string name =
        take_gchar(g_compute_checksum_for_string(G_CHECKSUM_MD5, uri.c_str(), -1)) + ".png";
    EXPECT_EQ(thumbnail_basename(*source), name);

    struct Case {
        int size;
        const char* folder;
        int width, height;         // of the image handed back
        int stored_w, stored_h;    // of the file in the cache
    };
    const Case cases[] = {
        {64, "normal", 64, 21, 128, 42},  // 128 x 100 / 300 = 42, then 64 x 42 / 128 = 21
        {128, "normal", 128, 42, 128, 42},
        {129, "large", 129, 42, 256, 85},  // 129 x 85 / 256 = 42
        {256, "large", 256, 85, 256, 85},
    };
    ThumbnailManager manager;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Thumbnail thumbnail = manager.get_thumbnail(*source, c.size);
        ASSERT_TRUE(thumbnail);
        const std::string expected = cache(std::string("thumbnails/") + c.folder + "/" + name);
        EXPECT_EQ(thumbnail.file->path(), expected);
        EXPECT_EQ(manager.get_thumbnail_file(*source, c.size)->path(), expected);
        EXPECT_EQ(thumbnail.image->get_width(), c.width);
        EXPECT_EQ(thumbnail.image->get_height(), c.height);
        auto stored = Gdk::Pixbuf::create_from_file(expected);
        EXPECT_EQ(stored->get_width(), c.stored_w);
        EXPECT_EQ(stored->get_height(), c.stored_h);
        EXPECT_EQ(option(expected, "tEXt::Thumb::URI"), uri);
        EXPECT_EQ(option(expected, "tEXt::Thumb::MTime"),
                  std::to_string(static_cast<long long>(source->mtime())));
        EXPECT_EQ(mode_of(expected), 0600u);
        EXPECT_FALSE(std::filesystem::exists(cache(std::string("thumbnails/") + c.folder + "/quenzo-thumb.new~")));
    }
    for (const char* folder : {"thumbnails", "thumbnails/normal", "thumbnails/large"})
        EXPECT_EQ(mode_of(cache(folder)), 0700u) << folder;

    // Tall and small sources: the longer side becomes the class size.
    Thumbnail tall = manager.get_thumbnail(*image("tall.png", 10, 40), 128);
    ASSERT_TRUE(tall);
    EXPECT_EQ(tall.image->get_width(), 32);
    EXPECT_EQ(tall.image->get_height(), 128);
}

TEST_F(ThumbnailTest, StoredThumbnailIsReusedUntilTheSourceChanges) {
    FilePtr source = image("photo.png", 200, 200);
    int created = 0;
    ThumbnailManager manager([&](const File& file, const LocalFile& thumbnail, int size) {
        ++created;
        return pixbufThumbnailCreator(file, thumbnail, size);
    });
    EXPECT_FALSE(manager.get_thumbnail(*source, 128, false)) << "nothing stored yet, nothing made";
    EXPECT_EQ(created, 0);
    ASSERT_TRUE(manager.get_thumbnail(*source, 128));
    EXPECT_EQ(created, 1);
    // Stored and valid: read, not made again, fitted within the size.
    Thumbnail again = manager.get_thumbnail(*source, 100, false);
    ASSERT_TRUE(again);
    EXPECT_EQ(again.image->get_width(), 100);
    ASSERT_TRUE(manager.get_thumbnail(*source, 128));
    EXPECT_EQ(created, 1);

    // A new modification time makes the stored one stale.
    source->set_mtime(source->mtime() + 10);
    EXPECT_FALSE(manager.get_thumbnail(*source, 128, false));
    ASSERT_TRUE(manager.get_thumbnail(*source, 128));
    EXPECT_EQ(created, 2);
    EXPECT_TRUE(manager.get_thumbnail(*source, 128, false));

    // A thumbnail without the time chunk (written by some other program)
    // is made again.
    const std::string stored = manager.get_thumbnail_file(*source, 128)->path();
    Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 128, 128)->save(stored, "png");
    EXPECT_FALSE(manager.get_thumbnail(*source, 128, false));
    ASSERT_TRUE(manager.get_thumbnail(*source, 128));
    EXPECT_EQ(created, 3);
    EXPECT_EQ(option(stored, "tEXt::Thumb::MTime"), std::to_string(static_cast<long long>(source->mtime())));

    // create_thumbnail ignores what is stored.
    manager.create_thumbnail(*source, 128);
    EXPECT_EQ(created, 4);
}

TEST_F(ThumbnailTest, SourcesWithoutThumbnails) {
    ThumbnailManager manager;
    FilePtr notimage = text("notes.png");
    auto missing = std::make_shared<LocalFile>((dir.path() / "gone.png").string());
    MockFile mock("/mock/picture.png");
    mock.write("data");
    for (const File* file : {static_cast<const File*>(notimage.get()), static_cast<const File*>(missing.get()),
                             static_cast<const File*>(&mock)}) {
        SCOPED_TRACE(file->path());
        EXPECT_FALSE(manager.get_thumbnail(*file, 128));
        EXPECT_THROW(manager.create_thumbnail(*file, 128), ThumbnailCreatorFailure);
    }
    // Nothing is recorded for a failed source.
    EXPECT_FALSE(std::filesystem::exists(manager.get_thumbnail_file(*notimage, 128)->path()));
    // A creator that writes the file but hands no image back: the file is read.
    ThumbnailManager file_only([](const File& file, const LocalFile& thumbnail, int size) {
        pixbufThumbnailCreator(file, thumbnail, size);
        return Glib::RefPtr<Gdk::Pixbuf>();
    });
    Thumbnail read = file_only.get_thumbnail(*image("square.png", 50, 50), 64);
    ASSERT_TRUE(read);
    EXPECT_EQ(read.image->get_width(), 64);
}

// Takes results until nothing is pending any more; the deadline only keeps
// a broken queue from hanging the test.
std::vector<ThumbnailResult> collect(ThumbnailQueue& queue) {
    std::vector<ThumbnailResult> results;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!queue.queue_empty() && std::chrono::steady_clock::now() < deadline) {
        if (auto result = queue.get_ready_thumbnail())
            results.push_back(std::move(*result));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return results;
}

TEST_F(ThumbnailTest, QueueServesRequestsAndDropsTheUnneeded) {
    FilePtr a = image("a.png", 40, 20), b = image("b.png", 20, 40), c = image("c.png", 30, 30);
    FilePtr notimage = text("d.png");
    ThumbnailQueue queue;
    std::atomic<int> progress{0};
    queue.set_progress_callback([&] { ++progress; });
    EXPECT_TRUE(queue.queue_empty());
    EXPECT_FALSE(queue.get_ready_thumbnail());
    queue.queue_thumbnail_request(a, 64);
    queue.queue_thumbnail_request(b, 128);
    queue.queue_thumbnail_request(notimage, 64);  // no thumbnail: dropped
    queue.queue_thumbnail_request(c, 64, c->mtime());  // the caller's is current: dropped
    queue.queue_thumbnail_request(a, 64);  // twice: both served
    EXPECT_FALSE(queue.queue_empty());
    queue.start();
    std::vector<ThumbnailResult> results = collect(queue);
    EXPECT_TRUE(queue.queue_empty());
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].file, a) << "the caller's own object comes back";
    EXPECT_EQ(results[0].size, 64);
    EXPECT_EQ(results[0].mtime, a->mtime());
    EXPECT_EQ(results[0].image->get_width(), 64);
    EXPECT_EQ(results[0].image->get_height(), 32);
    EXPECT_EQ(results[1].file, b);
    EXPECT_EQ(results[1].image->get_height(), 128);
    EXPECT_EQ(results[1].thumbnail->path(), ThumbnailManager().get_thumbnail_file(*b, 128)->path());
    EXPECT_EQ(results[2].file, a);
    EXPECT_EQ(progress, 5) << "each request served or dropped wakes the caller once";

    // A second batch after the worker ended: a new worker serves it; a stale
    // mtime is no reason to drop.
    queue.queue_thumbnail_request(c, 64, c->mtime() - 5);
    queue.start();
    results = collect(queue);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].file, c);
}

TEST_F(ThumbnailTest, AStoredThumbnailThatCannotBeReadIsAnError) {
    FilePtr source = image("photo.png", 20, 20);
    ThumbnailManager manager;
    ASSERT_TRUE(manager.get_thumbnail(*source, 128));
    const std::string stored = manager.get_thumbnail_file(*source, 128)->path();
    std::ofstream(stored, std::ios::trunc) << "not a png";
    EXPECT_THROW(manager.get_thumbnail(*source, 128), Error);

    // In the worker: logged, dropped, and the queue goes on.
    LogCapture log;
    ThumbnailQueue queue;
    queue.queue_thumbnail_request(source, 128);
    queue.queue_thumbnail_request(image("other.png", 20, 20), 128);
    queue.start();
    std::vector<ThumbnailResult> results = collect(queue);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].file->basename(), "other.png");
    EXPECT_TRUE(log.contains("Exception in thumbnail queue", LogLevel::Error));
}

TEST_F(ThumbnailTest, ClearQueueStopsAfterTheRequestInHandAndForgetsTheBatch) {
    std::atomic<int> calls{0};
    std::atomic<bool> release{false};
    ThumbnailQueue queue([&](const File& file, const LocalFile& thumbnail, int size) {
        ++calls;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return pixbufThumbnailCreator(file, thumbnail, size);
    });
    for (const char* name : {"1.png", "2.png", "3.png"}) queue.queue_thumbnail_request(image(name, 10, 10), 64);
    queue.start();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (calls == 0 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (calls != 1) {
        release = true;
        FAIL() << "the worker took no image";
    }
    // The first image is in hand: let it finish while clear_queue waits.
    const pid_t main_thread = testing::kernel_thread_id();
    std::thread releaser([&] {
        EXPECT_TRUE(testing::wait_until_blocked(main_thread)) << "clear_queue did not wait";
        release = true;
    });
    queue.clear_queue();
    releaser.join();
    EXPECT_EQ(calls, 1) << "waiting requests were discarded";
    EXPECT_TRUE(queue.queue_empty());
    EXPECT_FALSE(queue.get_ready_thumbnail()) << "the result of the old batch never arrives";

    // The queue works again afterwards.
    queue.queue_thumbnail_request(image("4.png", 10, 10), 64);
    queue.start();
    EXPECT_EQ(collect(queue).size(), 1u);
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace quenzo
