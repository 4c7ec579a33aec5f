/*
 * Makes thumbnails of local image files, keeps them as PNG files in a cache folder per size class
 * and hands them out either directly or through a background worker. A lookup accepts a cached PNG
 * only if the modification time stored in it matches the source; otherwise the creator can make a
 * new one. The queue runs the same lookup on its own thread: requests are queued first, start()
 * then launches a worker if none is alive, and finished results wait until the caller collects
 * them. Requests and results have separate mutexes, while a third lock keeps queueing, collecting
 * and clearing apart.
 */
#include "plugins/attachmentbrowser/thumbnails/thumbnails.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <pthread.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <system_error>

#include "base/glib_ptr.h"
#include "base/log.h"
#include "config/basedirs.h"
#include "gui/images.h"
#include "newfs/errors.h"

namespace quenzo {

namespace {

const Logger thumbnails_log("quenzo.plugins.attachmentbrowser.thumbnails");

constexpr const char* SIDE_FILE_NAME = "quenzo-thumb.new~";
constexpr const char* URI_OPTION = "tEXt::Thumb::URI";
constexpr const char* MTIME_OPTION = "tEXt::Thumb::MTime";

// The worker and a direct creation on the GUI thread (a tooltip) may make
// thumbnails in one class folder at once; they share its side file, so
// creations take turns.
std::mutex& creation_mutex() {
    static std::mutex mutex;
    return mutex;
}

const LocalFile* as_local_file(const File& file) { return fs_cast<LocalFile>(file); }

// Cuts off the fraction, so 1234.9 becomes 1234. The time is written into the PNG and compared in
// this form, so both sides must go through here.
long long whole_seconds(double mtime) { return static_cast<long long>(mtime); }

// The longer side becomes `size`, the shorter keeps the aspect ratio
// (truncated, at least one pixel).
std::pair<int, int> fitted_size(int width, int height, int size) {
    // The product is formed in long long so that it cannot overflow int. For size 128, a 400 by
    // 300 image gives 128 * 300 / 400 = 96, and a 1000 by 3 image gives 0, raised to 1 because a
    // pixbuf cannot have an empty side.
    if (width >= height) return {size, std::max(1, static_cast<int>(static_cast<long long>(size) * height / width))};
    return {std::max(1, static_cast<int>(static_cast<long long>(size) * width / height)), size};
}

// Fitted within size by size with the aspect ratio kept.
Glib::RefPtr<Gdk::Pixbuf> load_at_size(const LocalFile& file, int size) {
    try {
        return Gdk::Pixbuf::create_from_file(file.path(), size, size, true);
    } catch (const Glib::Error& e) {
        throw Error("Could not read thumbnail: " + file.path(), e.what());
    }
}

}  // namespace

int thumbnail_class_size(int size) { return size <= THUMB_SIZE_NORMAL ? THUMB_SIZE_NORMAL : THUMB_SIZE_LARGE; }

LocalFolder thumbnail_class_folder(int size) {
    const char* name = thumbnail_class_size(size) == THUMB_SIZE_NORMAL ? "normal" : "large";
    return LocalFolder(basedirs()->XDG_CACHE_HOME->get_childpath(std::vector<std::string>{"thumbnails", name}));
}

// The name depends on the file's URI alone: both size classes use the same name in different
// folders, and editing the file does not change it. Staleness therefore has to be detected from
// the time stored inside the PNG.
std::string thumbnail_basename(const FilePath& file) {
    std::string uri = file.uri();
    return take_gchar(g_compute_checksum_for_string(G_CHECKSUM_MD5, uri.c_str(), static_cast<gssize>(uri.size()))) +
           ".png";
}

Glib::RefPtr<Gdk::Pixbuf> pixbufThumbnailCreator(const File& source, const LocalFile& thumbnail, int class_size) {
    const LocalFile* local = as_local_file(source);
    if (!local || !thumbnail.islocal()) throw ThumbnailCreatorFailure("Can only create thumbnails for local files");
    Glib::RefPtr<Gdk::Pixbuf> image;
    double mtime = 0;
    try {
        // Read before the pixels: if the file changes during loading, the stored time is the older
        // one, and a later lookup sees a mismatch instead of taking an outdated picture for
        // current.
        mtime = local->mtime();
        image = gui::image_file_load_pixels(*local, -1, -1, true);
    } catch (const Error& e) {
        throw ThumbnailCreatorFailure(e.msg(), e.description());
    }
    auto [width, height] = fitted_size(image->get_width(), image->get_height(), class_size);
    image = image->scale_simple(width, height, Gdk::INTERP_BILINEAR);

    // The PNG is first written under a name no lookup asks for, in the same folder as its target.
    // Lookups do not take the creation mutex, so they must not find a half-written file under the
    // final name.
    FilePath side = thumbnail.parent()->get_childpath(SIDE_FILE_NAME);
    std::string uri = source.uri();
    std::string mtime_text = std::to_string(whole_seconds(mtime));
    GError* raw_error = nullptr;
    // The options are key and value pairs ended by the null pointer. The time stored here is what
    // get_thumbnail() reads back.
    if (!gdk_pixbuf_save(image->gobj(), side.path().c_str(), "png", &raw_error, URI_OPTION, uri.c_str(), MTIME_OPTION,
                         mtime_text.c_str(), nullptr)) {
        GErrorPtr error(raw_error);
        throw ThumbnailCreatorFailure("Could not write thumbnail: " + side.path(), error ? error->message : "");
    }
    ::chmod(side.path().c_str(), 0600);
    try {
        replace_file(side, thumbnail);
    } catch (const std::system_error& e) {
        throw ThumbnailCreatorFailure("Could not write thumbnail: " + thumbnail.path(), e.what());
    }
    return image;
}

ThumbnailManager::ThumbnailManager(ThumbnailCreator creator) : creator_(std::move(creator)) {}

std::shared_ptr<LocalFile> ThumbnailManager::get_thumbnail_file(const FilePath& file, int size) const {
    return std::make_shared<LocalFile>(thumbnail_class_folder(size).get_childpath(thumbnail_basename(file)));
}

// Gives an empty thumbnail for a file that is not local, for a missing or stale one when `create`
// is false, and when creation fails with ThumbnailCreatorFailure, which is logged at debug level
// only.
Thumbnail ThumbnailManager::get_thumbnail(const File& file, int size, bool create) const {
    if (!as_local_file(file)) return {};
    auto thumbfile = get_thumbnail_file(file, size);
    if (thumbfile->exists()) {
        Glib::RefPtr<Gdk::Pixbuf> image = load_at_size(*thumbfile, size);
        const char* stored = gdk_pixbuf_get_option(image->gobj(), MTIME_OPTION);
        if (stored && *stored) {
            char* end = nullptr;
            long long value = std::strtoll(stored, &end, 10);
            // The whole text must be a number: "1234" can match, "1234x" cannot. A PNG without the
            // option is treated as stale too.
            if (end && *end == '\0' && value == whole_seconds(file.mtime())) return {thumbfile, image};
        }
    }
    if (!create) return {};
    try {
        return create_thumbnail(file, size);
    } catch (const ThumbnailCreatorFailure& e) {
        thumbnails_log.debug("No thumbnail for %s: %s", file.path(), e.msg());
        return {};
    }
}

// Unlike get_thumbnail(), this makes the thumbnail without looking at the cache and lets failures
// reach the caller.
Thumbnail ThumbnailManager::create_thumbnail(const File& file, int size) const {
    if (!as_local_file(file)) throw ThumbnailCreatorFailure("Can only create thumbnails for local files");
    const int class_size = thumbnail_class_size(size);
    auto thumbfile = get_thumbnail_file(file, class_size);
    // Comes before the creator runs, as the creator writes its side file into this folder.
    std::static_pointer_cast<LocalFolder>(thumbfile->parent())->touch(0700);
    Glib::RefPtr<Gdk::Pixbuf> image;
    {
        std::lock_guard guard(creation_mutex());
        image = creator_(file, *thumbfile, class_size);
        ::chmod(thumbfile->path().c_str(), 0600);
    }
    // A creator may return no image and only leave the file behind; the picture is then read back
    // from there at the requested size.
    if (!image) {
        image = load_at_size(*thumbfile, size);
    } else if (size != class_size) {
        // The file keeps the class size; only the returned image is shrunk. For size 64, a 128 by
        // 85 image becomes 64 by 64 * 85 / 128 = 42.
        int width = image->get_width(), height = image->get_height();
        if (width > height)
            height = static_cast<int>(static_cast<long long>(size) * height / width), width = size;
        else
            width = static_cast<int>(static_cast<long long>(size) * width / height), height = size;
        image = image->scale_simple(std::max(width, 1), std::max(height, 1), Gdk::INTERP_NEAREST);
    }
    return {thumbfile, image};
}

// --- Queue ---------------------------------------------------------------

ThumbnailQueue::ThumbnailQueue(ThumbnailCreator creator) : manager_(std::move(creator)) {}

// The worker uses this object's members, and destroying a joinable std::thread ends the program,
// so the worker is joined first.
ThumbnailQueue::~ThumbnailQueue() { clear_queue(); }

// Only queues; start() must follow, since a worker that ran out of requests has ended. The worker
// reads through its own clone, while the caller's object is carried along to be returned with the
// result.
void ThumbnailQueue::queue_thumbnail_request(const FilePtr& file, int size, std::optional<double> mtime) {
    std::lock_guard guard(lock_);
    ++pending_;
    auto copy = std::static_pointer_cast<File>(file->clone());
    std::lock_guard queue_guard(requests_mutex_);
    requests_.push_back(Request{file, std::move(copy), size, mtime});
}

void ThumbnailQueue::start() {
    std::lock_guard guard(requests_mutex_);
    // run() clears alive_ under this same mutex, in the step where it finds no requests. A request
    // queued before start() is thus either seen by the living worker or served by a new one.
    // Joining under the mutex cannot block on it either, as an ended worker does not take it
    // again.
    if (alive_) return;
    // A worker that ended on its own is joined before the next one starts.
    if (worker_.joinable()) worker_.join();
    running_ = true;
    alive_ = true;
    worker_ = std::thread([this] { run(); });
}

std::optional<ThumbnailResult> ThumbnailQueue::get_ready_thumbnail(bool block) {
    std::lock_guard guard(lock_);
    std::unique_lock results_guard(results_mutex_);
    if (block) results_ready_.wait(results_guard, [this] { return !results_.empty(); });
    if (results_.empty()) return std::nullopt;
    ThumbnailResult result = std::move(results_.front());
    results_.pop_front();
    // A stored result still counts as pending until it is taken here.
    --pending_;
    return result;
}

void ThumbnailQueue::clear_queue() {
    std::lock_guard guard(lock_);
    std::thread worker;
    {
        std::lock_guard queue_guard(requests_mutex_);
        running_ = false;
        requests_.clear();
        // The thread is moved out so that it can be joined without requests_mutex_, which run()
        // needs in order to notice the stop and return.
        worker = std::move(worker_);
    }
    wake_.notify_all();
    if (worker.joinable()) worker.join();
    {
        std::lock_guard queue_guard(requests_mutex_);
        alive_ = false;
    }
    {
        std::lock_guard results_guard(results_mutex_);
        // Emptied only after the join, because a request being served during the stop may still
        // add its result.
        results_.clear();
    }
    pending_ = 0;
}

void ThumbnailQueue::run() {
    pthread_setname_np(pthread_self(), "ThumbnailQueue");
    while (true) {
        Request request;
        {
            std::unique_lock queue_guard(requests_mutex_);
            // The pause keeps a folder of many images from loading the
            // machine; clear_queue() cuts it short.
            wake_.wait_for(queue_guard, std::chrono::milliseconds(100), [this] { return !running_.load(); });
            // Reached after the full pause, or early on a stop. As the pause precedes every
            // request, at most about ten are served per second.
            if (!running_ || requests_.empty()) {
                running_ = false;
                alive_ = false;
                return;
            }
            // Taken out under the lock but served after its release, so new requests can be queued
            // while an image loads.
            request = std::move(requests_.front());
            requests_.pop_front();
        }
        serve(request);
        report_progress();
    }
}

// Exceptions are caught here because one leaving the thread function would end the program. Each
// request ends in a stored result or in drop().
void ThumbnailQueue::serve(const Request& request) {
    try {
        const File& file = *request.worker;
        if (request.mtime && file.mtime() == *request.mtime) {
            // The caller's thumbnail is still current.
            drop();
            return;
        }
        // Taken before the lookup, so a change made meanwhile leaves the result with the older
        // time.
        double mtime = file.mtime();
        Thumbnail thumbnail = manager_.get_thumbnail(file, request.size, true);
        if (!thumbnail) {
            drop();
            return;
        }
        {
            std::lock_guard results_guard(results_mutex_);
            results_.push_back(
                ThumbnailResult{request.file, request.size, thumbnail.file, std::move(thumbnail.image), mtime});
        }
        results_ready_.notify_all();
    } catch (const std::exception& e) {
        thumbnails_log.error("Exception in thumbnail queue: %s", std::string(e.what()));
        drop();
    } catch (const Glib::Error& e) {
        thumbnails_log.error("Exception in thumbnail queue: %s", std::string(e.what()));
        drop();
    }
}

}  // namespace quenzo
