#include "newfs/notebookfolders.h"

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "newfs/errors.h"
#include "newfs/realpath.h"

namespace quenzo {

namespace {

struct OpenFolder {
    std::uint64_t id;
    std::string given;
    std::string real;
};

struct Registry {
    std::shared_mutex mutex;
    std::vector<OpenFolder> folders;
    std::uint64_t next_id = 0;
};

// Never destroyed: a notebook held by a static object closes after the
// statics of this file are gone.
Registry& registry() {
    static Registry* const folders = new Registry;
    return *folders;
}

bool is_within(const std::string& path, const std::string& folder) {
    return path == folder || resolved_path_is_below(path, folder);
}

// The real folders of the open notebooks that govern the path: it lies in
// or below the folder as given or as it lies on disk; with `strictly`
// below it only.
std::vector<std::string> governing(const std::string& path, bool strictly) {
    const auto lies_in = [&](const std::string& folder) {
        return strictly ? resolved_path_is_below(path, folder) : is_within(path, folder);
    };
    std::vector<std::string> reals;
    Registry& folders = registry();
    const std::shared_lock lock(folders.mutex);
    for (const OpenFolder& folder : folders.folders)
        if (lies_in(folder.given) || lies_in(folder.real)) reals.push_back(folder.real);
    return reals;
}

// Where the name lies when a notebook that governs it does not hold it
// there; nullopt when all of them do (or none governs it).
std::optional<std::string> name_outside(const FilePath& path) {
    if (!path.islocal()) return std::nullopt;
    const std::vector<std::string> reals = governing(path.path(), true);
    if (reals.empty()) return std::nullopt;
    const std::optional<std::string> name = name_leads_to(path);
    for (const std::string& real : reals)
        if (!name || !resolved_path_is_below(*name, real)) return name.value_or(path.path());
    return std::nullopt;
}

}  // namespace

OpenNotebookFolder::OpenNotebookFolder(const FilePath& folder) {
    OpenFolder entry{0, folder.path(), resolved_path(folder.path()).value_or(folder.path())};
    Registry& folders = registry();
    const std::unique_lock lock(folders.mutex);
    entry.id = id_ = ++folders.next_id;
    folders.folders.push_back(std::move(entry));
}

OpenNotebookFolder::~OpenNotebookFolder() {
    Registry& folders = registry();
    const std::unique_lock lock(folders.mutex);
    std::erase_if(folders.folders, [this](const OpenFolder& folder) { return folder.id == id_; });
}

namespace open_notebook_folders {

void check(const FilePath& path) {
    if (!path.islocal()) return;
    const std::vector<std::string> reals = governing(path.path(), false);
    if (reals.empty()) return;
    const std::optional<std::string> leads_to = path_leads_to(path);
    for (const std::string& real : reals)
        if (!resolved_path_is_within(leads_to, real)) throw OutsideNotebookError(path, leads_to.value_or(path.path()));
}

void check_name(const FilePath& path) {
    if (const std::optional<std::string> lies = name_outside(path)) throw OutsideNotebookError(path, *lies);
}

bool may_clean_up(const FilePath& folder) {
    {
        Registry& folders = registry();
        const std::shared_lock lock(folders.mutex);
        for (const OpenFolder& open : folders.folders)
            if (folder.path() == open.given || folder.path() == open.real) return false;
    }
    return !name_outside(folder);
}

}  // namespace open_notebook_folders

}  // namespace quenzo
