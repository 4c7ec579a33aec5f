#include "search/content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <iterator>

#include "base/errors_report.h"
#include "newfs/errors.h"
#include "newfs/local.h"
#include "newfs/status.h"
#include "notebook/page_format.h"
#include "parse/tokens.h"

namespace quenzo::search {

int count_matches(const ParseTree& tree, const Regex& pattern) {
    return count_matches(tree_to_text(tree), pattern);
}

int count_matches(std::string_view plain_text, const Regex& pattern) {
    RegexMatch match;
    return count_matches(plain_text, pattern, match);
}

// As find_all() finds them, without keeping them: one match object serves
// every step (and every page of a reader), and the text is checked as
// UTF-8 once.
int count_matches(std::string_view plain_text, const Regex& pattern, RegexMatch& match) {
    int count = 0;
    Regex::Utf8 utf8 = Regex::Utf8::Check;
    for (std::size_t pos = 0; pos <= plain_text.size() && pattern.search(plain_text, pos, utf8, match); ++count) {
        utf8 = Regex::Utf8::Valid;
        pos = match.end();
        // An empty match steps over one whole character.
        if (pos == match.start()) {
            ++pos;
            while (pos < plain_text.size() && (static_cast<unsigned char>(plain_text[pos]) & 0xC0) == 0x80) ++pos;
        }
    }
    return count;
}

namespace {

// The content check of a text as the page file holds it. The format of
// the page is asked for only when the raw text matches: most pages of a
// search for a rare word need no more than the look for it.
template <typename FormatOf>
void scan_text(std::string_view text, const Regex& pattern, Regex::Utf8 utf8, const FormatOf& format_of,
               RegexMatch& match, ContentScan& scan) {
    if (!pattern.search(text, 0, utf8, match)) {
        scan.outcome = ContentScan::Outcome::NoMatch;
        return;
    }
    const PageFormatPtr format = format_of();
    scan.outcome = ContentScan::Outcome::Counted;
    // Most pages hold little markup: their text is had without building
    // a tree, and the count is the same.
    if (auto plain = format->text_without_parse(text, utf8))
        scan.count = count_matches(*plain, pattern, match);
    else
        scan.count = count_matches(tree_to_text(format->parse_file(text)), pattern, match);
}

ContentScan scan_through_file(const FilesLayout& layout, const Path& path, const Regex& pattern, RegexMatch& match) {
    ContentScan scan;
    try {
        // Most pages have their file under the default extension: reading it
        // straight away spares the look for it that mapping the page makes.
        FilePtr file = layout.root()->file(encode_filename(path.name()) + layout.default_extension());
        // Bytes that are no UTF-8 read as U+FFFD, as the index and the
        // page parsers read them: such a page is still searched.
        std::string text;
        try {
            text = file->read_replacing_invalid();
        } catch (const FileNotFoundError&) {
            file = layout.map_page(path).first;
            try {
                text = file->read_replacing_invalid();
            } catch (const FileNotFoundError&) {
                return scan;
            }
        }
        scan_text(text, pattern, Regex::Utf8::Check, [&] { return get_page_format(layout.get_format(*file)); }, match,
                  scan);
    } catch (...) {
        scan.outcome = ContentScan::Outcome::Failed;
        scan.failure = describe_failure(std::current_exception());
    }
    return scan;
}

// Whether bytes read from a page file are the text that reading it as a
// page gives, unchanged: valid UTF-8 with no carriage return, NUL or
// byte-order mark (which reading it would drop, convert or replace).
// Regex::valid_utf8 accepts what g_utf8_validate accepts but NUL, which is
// looked for apart, at a third of its cost on page text.
bool read_as_is(std::string_view bytes) {
    return bytes.size() <= static_cast<std::size_t>(newfs::MAX_TEXT_FILE_SIZE) &&
           std::memchr(bytes.data(), '\r', bytes.size()) == nullptr &&
           std::memchr(bytes.data(), '\0', bytes.size()) == nullptr && !bytes.starts_with("\xEF\xBB\xBF") &&
           Regex::valid_utf8(bytes);
}

// The pages of a run mostly share their folder, and most page files hold
// plain UTF-8 text: such a file is opened by its name in the folder that
// stays open (the kernel then walks one name, not the whole path), read
// in one call into a buffer that serves every page, and searched there.
// Anything else (no such file, another file type, text that reading would
// change, a notebook not on the local disk) takes the way through the
// file objects, which gives the same outcome. The time of each file read
// so goes to the index check under way, if any, from the status that the
// read needs anyway.
class PageFileReader {
public:
    explicit PageFileReader(const FilesLayout& layout, SplitFilesCheck* files = nullptr)
        : layout_(layout), files_(files) {
        if (const auto* root = dynamic_cast<const LocalFolder*>(layout.root().get())) root_ = root->path();
    }
    ~PageFileReader() { close_folder(); }
    PageFileReader(const PageFileReader&) = delete;
    PageFileReader& operator=(const PageFileReader&) = delete;

    // `name`: the page's; a Path is made of it only off the common way.
    ContentScan scan(std::string_view name, const Regex& pattern) {
        if (root_.empty()) return scan_through_file(layout_, Path(name), pattern, match_);
        std::string relpath;
        try {
            // The name a Path of it holds, without making one.
            relpath = encode_filename(strip_view(name, ":"));
            relpath += layout_.default_extension();
        } catch (...) {
            return scan_through_file(layout_, Path(name), pattern, match_);
        }
        if (!read(relpath) || !read_as_is(buffer_)) return scan_through_file(layout_, Path(name), pattern, match_);
        ContentScan scan;
        try {
            scan_text(buffer_, pattern, Regex::Utf8::Valid, [&] { return default_format(relpath); }, match_, scan);
        } catch (...) {
            scan.outcome = ContentScan::Outcome::Failed;
            scan.failure = describe_failure(std::current_exception());
        }
        return scan;
    }

private:
    // The format of a page file under the default extension, which its
    // extension alone tells: the same for every such file.
    PageFormatPtr default_format(const std::string& relpath) {
        if (!default_format_) default_format_ = get_page_format(layout_.get_format(*layout_.root()->file(relpath)));
        return default_format_;
    }

    // The whole of a regular file into buffer_; false when it could not
    // be had so.
    bool read(std::string_view relpath) {
        const std::size_t slash = relpath.rfind('/');
        const std::string_view folder = slash == std::string_view::npos ? std::string_view() : relpath.substr(0, slash);
        const std::string name(slash == std::string_view::npos ? relpath : relpath.substr(slash + 1));
        if (!open_folder(folder)) return false;
        // Opened without waiting, and only a regular file read: a named pipe
        // or a device never ends.
        const int fd = ::openat(folder_fd_, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool whole = read_regular(fd, relpath);
        ::close(fd);
        return whole;
    }

    bool read_regular(int fd, std::string_view relpath) {
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
        if (files_) files_->saw(relpath, mtime_of_status(status));
        if (status.st_size > newfs::MAX_TEXT_FILE_SIZE) return false;
        // One byte more than the file holds: a read that fills less than
        // asked has met the end, and no second read is needed to see it.
        const std::size_t expected = static_cast<std::size_t>(status.st_size);
        buffer_.resize(expected + 1);
        std::size_t have = 0;
        while (true) {
            const ssize_t n = ::read(fd, buffer_.data() + have, buffer_.size() - have);
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            have += static_cast<std::size_t>(n);
            if (n == 0 || have < buffer_.size()) break;
            // The file grew while it was read.
            if (buffer_.size() > static_cast<std::size_t>(newfs::MAX_TEXT_FILE_SIZE)) return false;
            buffer_.resize(buffer_.size() * 2);
        }
        buffer_.resize(have);
        return true;
    }

    bool open_folder(std::string_view folder) {
        if (folder_fd_ >= 0 && folder == folder_) return true;
        close_folder();
        folder_ = folder;
        const std::string full = folder.empty() ? root_ : root_ + "/" + std::string(folder);
        folder_fd_ = ::open(full.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return folder_fd_ >= 0;
    }

    void close_folder() {
        if (folder_fd_ >= 0) ::close(folder_fd_);
        folder_fd_ = -1;
    }

    const FilesLayout& layout_;
    SplitFilesCheck* files_;
    std::string root_;
    std::string folder_;
    int folder_fd_ = -1;
    std::string buffer_;
    PageFormatPtr default_format_;
    RegexMatch match_;
};

}  // namespace

ContentScan scan_page_file(const FilesLayout& layout, const Path& path, const Regex& pattern) {
    return PageFileReader(layout).scan(path.name(), pattern);
}

bool passes(const ContentScan& scan, bool negate) {
    switch (scan.outcome) {
    case ContentScan::Outcome::NoText:
    case ContentScan::Outcome::NoMatch:
        return negate;
    case ContentScan::Outcome::Failed:
        return false;
    case ContentScan::Outcome::Counted:
        break;
    }
    return (scan.count > 0) != negate;
}

std::vector<ScannedPage> scan_pages(const FilesLayout& layout, const std::vector<PagesViewInternal::WalkedName>& pages,
                                    const Regex& pattern, bool negate, SplitFilesCheck* files) {
    std::vector<ScannedPage> passed;
    PageFileReader reader(layout, files);
    for (std::size_t place = 0; place < pages.size(); ++place) {
        const std::string& name = pages[place].name;
        // A row without file (a placeholder, a folder of pages) has no text.
        const ContentScan scan = pages[place].hascontent ? reader.scan(name, pattern) : ContentScan{};
        if (scan.outcome == ContentScan::Outcome::Failed)
            passed.push_back({place, std::make_shared<PageSearchResult>(Path(name)), scan.failure});
        else if (passes(scan, negate))
            passed.push_back({place, std::make_shared<PageSearchResult>(Path(name), 1 + scan.count), std::nullopt});
    }
    return passed;
}

// A run of pages per job: big enough that handing over costs little beside
// reading the files, small enough to keep every worker busy from the
// start. Jobs under way per worker.
constexpr std::size_t SCAN_RUN = 64;
constexpr std::size_t SCAN_JOBS_PER_WORKER = 4;

NotebookScan::NotebookScan(std::vector<PagesViewInternal::WalkedName> walk, std::shared_ptr<const FilesLayout> layout,
                           std::shared_ptr<const Regex> pattern, bool negate, std::shared_ptr<SplitFilesCheck> files,
                           std::function<void()> meanwhile)
    : walk_(std::move(walk)), layout_(std::move(layout)), pattern_(std::move(pattern)), negate_(negate),
      files_(std::move(files)), meanwhile_(std::move(meanwhile)) {
    hand_out();
}

void NotebookScan::hand_out() {
    while (next_page_ < walk_.size() && !(jobs_ && jobs_->full())) {
        const std::size_t end = std::min(walk_.size(), next_page_ + SCAN_RUN);
        std::vector<PagesViewInternal::WalkedName> pages(std::make_move_iterator(walk_.begin() + next_page_),
                                                         std::make_move_iterator(walk_.begin() + end));
        next_page_ = end;
        // Started only now: the walk read the index while the process had
        // no other thread, and so each of its calls into the database
        // locked cheaply.
        if (!jobs_) jobs_.emplace(WorkerPool::shared(), SCAN_JOBS_PER_WORKER * WorkerPool::shared().size());
        // The job owns what it reads: it may outlive the scan.
        jobs_->submit([layout = layout_, pattern = pattern_, negate = negate_, files = files_, pages = std::move(pages)] {
            return Run{pages.size(), scan_pages(*layout, pages, *pattern, negate, files.get())};
        });
    }
}

std::optional<NotebookScan::Run> NotebookScan::next() {
    hand_out();
    if (!jobs_ || jobs_->empty()) return std::nullopt;
    return jobs_->take(meanwhile_);
}

}  // namespace quenzo::search
