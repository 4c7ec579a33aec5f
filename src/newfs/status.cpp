#include "newfs/status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "newfs/local.h"

namespace quenzo {

namespace {

std::optional<double> mtime_of(const struct stat& st, bool is_folder) {
    if (is_folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return std::nullopt;
    return mtime_of_status(st);
}

}  // namespace

double mtime_of_status(const struct stat& st) {
    // The same sum as the file layer's, so that stored times compare equal.
    return static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
}

std::optional<double> mtime_if_exists(const FSObjectBase& object) {
    const bool is_folder = fs_isinstance<Folder>(object);
    if (!fs_isinstance<LocalFSObjectBase>(object)) {
        if (!object.exists()) return std::nullopt;
        return object.mtime();
    }
    struct stat st {};
    if (::stat(object.path().c_str(), &st) != 0) return std::nullopt;
    return mtime_of(st, is_folder);
}

ChildrenStatus::ChildrenStatus(FolderPtr folder) : folder_(std::move(folder)) {
    // A folder that cannot be opened (gone, or not readable) is asked by
    // path, child by child, which gives the same answers.
    if (fs_isinstance<LocalFSObjectBase>(*folder_))
        fd_ = ::open(folder_->path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

ChildrenStatus::~ChildrenStatus() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<double> ChildrenStatus::mtime_if_exists(const std::string& name, bool is_folder) const {
    if (fd_ < 0) {
        if (is_folder) return quenzo::mtime_if_exists(*folder_->folder(name));
        return quenzo::mtime_if_exists(*folder_->file(name));
    }
    struct stat st {};
    if (::fstatat(fd_, name.c_str(), &st, 0) != 0) return std::nullopt;
    return mtime_of(st, is_folder);
}

}  // namespace quenzo
