#pragma once
// Thumbnails of image files, kept in the per-user thumbnail cache that
// desktop programs share ("thumbnails/normal" and "thumbnails/large" below
// the cache home), so that later runs and other programs reuse them. A
// stored thumbnail names its source's URI and modification time in PNG
// text chunks and counts as valid while the source keeps that time.
//
// ThumbnailManager looks thumbnails up and makes missing or stale ones,
// on the thread that calls it. ThumbnailQueue serves requests one at a
// time on a worker thread so that a folder of thousands of images never
// stalls the window: the GUI thread queues a batch, starts the worker and
// takes the results as they come (from an idle callback); the worker
// never touches a widget.
//
// Thread rules: a ThumbnailManager may be used from any thread. A
// ThumbnailQueue is driven from one thread (the GUI thread); only its own
// worker runs beside it. Requests are added only while no worker runs
// (after clear_queue(), or once queue_empty() is true), and start() follows
// each batch.

#include <gdkmm/pixbuf.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/error.h"
#include "newfs/local.h"

namespace quenzo {

// The two size classes of the cache, in pixels.
inline constexpr int THUMB_SIZE_NORMAL = 128;
inline constexpr int THUMB_SIZE_LARGE = 256;

// A creator could not make a thumbnail (not an image, unreadable, cache
// not writable).
QUENZO_DECLARE_ERROR(ThumbnailCreatorFailure, Error, "");

// Renders one thumbnail: reads the source, writes the thumbnail file (with
// its text chunks) scaled so its longer side is the class size, and gives
// the image (or null, when the caller is to read the file). Throws
// ThumbnailCreatorFailure. Replaceable for tests and other renderers.
using ThumbnailCreator =
    std::function<Glib::RefPtr<Gdk::Pixbuf>(const File& source, const LocalFile& thumbnail, int class_size)>;

// The default creator, through the program's image loader (images come
// upright by their orientation tag); bilinear scaling, smaller sources
// scaled up; written to a side file in the class folder, then moved over
// the thumbnail in one step.
Glib::RefPtr<Gdk::Pixbuf> pixbufThumbnailCreator(const File& source, const LocalFile& thumbnail, int class_size);

// The size class of a requested size: 128 up to and including 128, else 256.
int thumbnail_class_size(int size);
// The cache folder of a size class; read from the environment's cache home
// at each call.
LocalFolder thumbnail_class_folder(int size);
// Lower-case hex MD5 of the file's URI, and ".png".
std::string thumbnail_basename(const FilePath& file);

// A thumbnail file with its image; both null for none.
struct Thumbnail {
    std::shared_ptr<LocalFile> file;
    Glib::RefPtr<Gdk::Pixbuf> image;
    explicit operator bool() const { return file && image; }
};

class ThumbnailManager {
public:
    explicit ThumbnailManager(ThumbnailCreator creator = pixbufThumbnailCreator);

    // Where the thumbnail of `file` at this size lives; need not exist.
    std::shared_ptr<LocalFile> get_thumbnail_file(const FilePath& file, int size) const;
    // A valid stored thumbnail (read fitted within size by size), else with
    // `create` a new one; none for files not on the local disk, or when
    // the creator failed. A stored thumbnail that cannot be read, or a
    // class folder that cannot be made, throws.
    Thumbnail get_thumbnail(const File& file, int size, bool create = true) const;
    // Makes the thumbnail anew, whatever is stored; the image comes at
    // `size` (nearest-neighbour from the class size). Throws
    // ThumbnailCreatorFailure, also for files not on the local disk.
    Thumbnail create_thumbnail(const File& file, int size) const;

private:
    ThumbnailCreator creator_;
};

// One served request: the file as it was queued, the size asked for, the
// thumbnail and the source's modification time when it was taken.
struct ThumbnailResult {
    FilePtr file;
    int size = 0;
    std::shared_ptr<LocalFile> thumbnail;
    Glib::RefPtr<Gdk::Pixbuf> image;
    double mtime = 0;
};

class ThumbnailQueue {
public:
    explicit ThumbnailQueue(ThumbnailCreator creator = pixbufThumbnailCreator);
    // Stops and joins the worker.
    ~ThumbnailQueue();
    // Called on the worker thread each time it finished a request (a result
    // is ready or the request was dropped), so that the GUI thread can be
    // woken instead of polling without pause (a Glib::Dispatcher's emit).
    // Set it before start(); it must not touch widgets.
    void set_progress_callback(std::function<void()> callback) { progress_ = std::move(callback); }
    ThumbnailQueue(const ThumbnailQueue&) = delete;
    ThumbnailQueue& operator=(const ThumbnailQueue&) = delete;

    // `mtime` is the modification time at which the caller's current
    // thumbnail of the file was taken: while the file still has it the
    // worker drops the request without work.
    void queue_thumbnail_request(const FilePtr& file, int size, std::optional<double> mtime = std::nullopt);
    // No request waiting or in work, and no result waiting to be taken.
    bool queue_empty() const { return pending_.load() == 0; }
    // Starts a worker thread ("ThumbnailQueue") unless one is alive; it
    // ends when the requests run out.
    void start();
    // The oldest result; none when nothing is ready, unless `block` waits
    // for one (only sensible while requests are pending).
    std::optional<ThumbnailResult> get_ready_thumbnail(bool block = false);
    // Stops the worker after the request in hand and forgets every request
    // and result of the batch; queue_empty() is true afterwards.
    void clear_queue();

private:
    struct Request {
        FilePtr file;    // the caller's object, handed back in the result
        FilePtr worker;  // a copy of it that only the worker touches
        int size;
        std::optional<double> mtime;
    };
    void run();
    void serve(const Request& request);
    void drop() { --pending_; }
    void report_progress() const {
        if (progress_) progress_();
    }

    ThumbnailManager manager_;
    std::function<void()> progress_;
    // Serialises the GUI thread's compound steps with clear_queue(); the
    // worker never takes it, since clear_queue() holds it while it joins.
    std::mutex lock_;
    std::atomic<int> pending_{0};
    std::atomic<bool> running_{false};

    // The requests, the worker's life and its pause: the worker decides to
    // end under this mutex, so that start() never misses a worker that is
    // just leaving with requests still queued.
    std::mutex requests_mutex_;
    std::condition_variable wake_;
    std::deque<Request> requests_;
    bool alive_ = false;
    std::thread worker_;

    std::mutex results_mutex_;
    std::condition_variable results_ready_;
    std::deque<ThumbnailResult> results_;
};

}  // namespace quenzo
