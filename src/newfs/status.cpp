#include "newfs/status.h"

#include <sys/stat.h>

#include "newfs/local.h"

namespace quenzo {

std::optional<double> mtime_if_exists(const FSObjectBase& object) {
    const bool is_folder = fs_isinstance<Folder>(object);
    if (!fs_isinstance<LocalFSObjectBase>(object)) {
        if (!object.exists()) return std::nullopt;
        return object.mtime();
    }
    struct stat st {};
    if (::stat(object.path().c_str(), &st) != 0) return std::nullopt;
    if (is_folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
}

}  // namespace quenzo
