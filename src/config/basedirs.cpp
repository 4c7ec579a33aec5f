/*
 * Resolves the XDG base folders from the environment into one BaseDirs snapshot and searches those
 * folders for data files. set_basedirs() builds a new snapshot and swaps it in under
 * basedirs_mutex; callers of basedirs() hold their own shared pointer, so a later re-read leaves
 * the folders they already have unchanged. data_dir() and data_file() both go through data_dirs(),
 * which goes through basedirs(), so the first lookup may be what reads the environment.
 */
#include "config/basedirs.h"

#include <glib.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "base/log.h"
#include "base/process.h"
#include "base/strings.h"
#include "base/value.h"

namespace quenzo {

namespace {

const Logger basedirs_log("quenzo.config");

constexpr std::string_view kDataCheckFile = "quenzo.png";

std::mutex basedirs_mutex;
// Guarded by basedirs_mutex and null until set_basedirs() first runs. It is replaced as a whole
// and never goes back to null, which basedirs() relies on.
std::shared_ptr<const BaseDirs> current_basedirs;

std::optional<std::string> environ_value(const char* name) {
    const char* value = g_getenv(name);
    if (!value) return std::nullopt;
    // Copied at once, since a later change of the environment may invalidate the pointer from
    // g_getenv().
    return std::string(value);
}

// A folder from a path text, or nothing when the text is no absolute path.
LocalFolderPtr folder_from_text(std::string_view text) {
    try {
        return std::make_shared<LocalFolder>(FilePath(text));
    } catch (const std::invalid_argument&) {
        return nullptr;
    }
}

// An unset, empty or blank variable silently gives the default; an unusable one gives the default
// after a warning.
LocalFolderPtr environ_folder(const char* name, std::string_view default_path) {
    std::string value = strip(environ_value(name).value_or(""));
    if (!value.empty()) {
        if (auto folder = folder_from_text(value)) return folder;
        basedirs_log.warning("Invalid folder in XDG environ: %s", value);
    }
    return folder_from_text(default_path);
}

// Keeps the order of the entries, which is the search order. Empty entries are skipped, so
// "/a::/b" gives /a and /b. An unusable entry is dropped on its own; the defaults step in only
// when no entry at all is left.
std::vector<LocalFolderPtr> environ_folder_list(const char* name,
                                                const std::vector<std::string_view>& default_paths) {
    std::vector<LocalFolderPtr> folders;
    for (const auto& item : split(strip(environ_value(name).value_or("")), G_SEARCHPATH_SEPARATOR_S)) {
        if (item.empty()) continue;
        if (auto folder = folder_from_text(item))
            folders.push_back(std::move(folder));
        else
            basedirs_log.warning("Invalid folder in XDG environ: %s", item);
    }
    if (folders.empty()) {
        for (auto path : default_paths)
            if (auto folder = folder_from_text(path)) folders.push_back(std::move(folder));
    }
    return folders;
}

// The "data" folder beside the program file, when it exists.
LocalFolderPtr program_data_folder() {
    const std::string& executable = quenzo_executable();
    if (executable.empty()) return nullptr;  // not started through the launcher
    try {
        auto folder = std::make_shared<LocalFolder>(FilePath(executable).get_abspath("../data"));
        return folder->exists() ? folder : nullptr;
    } catch (const std::invalid_argument&) {
        basedirs_log.warning("Could not access data folder for: %r", Value(executable).repr());
        return nullptr;
    }
}

// Leading, doubled and trailing slashes vanish: "/icons//a/" gives "icons" and "a". An empty
// relpath gives no names, which subfolder() takes as the base folder itself.
std::vector<std::string> relpath_names(std::string_view relpath) {
    std::vector<std::string> names;
    for (auto& name : split(relpath, "/"))
        if (!name.empty()) names.push_back(std::move(name));
    return names;
}

LocalFolderPtr subfolder(const LocalFolder& base, const std::vector<std::string>& names) {
    if (names.empty()) return std::make_shared<LocalFolder>(static_cast<const FilePath&>(base));
    return std::make_shared<LocalFolder>(base.get_childpath(names));
}

std::string quoted_paths(const std::vector<LocalFolderPtr>& folders) {
    std::vector<std::string> quoted;
    for (const auto& folder : folders) quoted.push_back("\"" + folder->path() + "\"");
    return join(quoted, ", ");
}

}  // namespace

void set_basedirs() {
    auto dirs = std::make_shared<BaseDirs>();
    dirs->QUENZO_DATA_DIR = program_data_folder();
    dirs->XDG_DATA_HOME = environ_folder("XDG_DATA_HOME", "~/.local/share/");
    // "/usr/share/" before "/usr/local/share/": packaged files win over
    // locally installed copies.
    dirs->XDG_DATA_DIRS = environ_folder_list("XDG_DATA_DIRS", {"/usr/share/", "/usr/local/share/"});
    dirs->XDG_CONFIG_HOME = environ_folder("XDG_CONFIG_HOME", "~/.config/");
    dirs->XDG_CONFIG_DIRS = environ_folder_list("XDG_CONFIG_DIRS", {"/etc/xdg/"});
    dirs->XDG_CACHE_HOME = environ_folder("XDG_CACHE_HOME", "~/.cache");
    dirs->XDG_TEMPLATES_DIR = environ_folder("XDG_TEMPLATES_DIR", "~/Templates");
    // Locked only for the swap, so the environment and the disk are read without holding up
    // callers of basedirs(). When two threads get here together, the later one's snapshot stays.
    std::lock_guard lock(basedirs_mutex);
    current_basedirs = std::move(dirs);
}

// The first lock must be released before set_basedirs() is called, because that takes the same
// non-recursive mutex. Two threads may both find no snapshot and both read the environment; each
// then returns whichever snapshot is in force.
std::shared_ptr<const BaseDirs> basedirs() {
    {
        std::lock_guard lock(basedirs_mutex);
        if (current_basedirs) return current_basedirs;
    }
    set_basedirs();
    std::lock_guard lock(basedirs_mutex);
    return current_basedirs;
}

void log_basedirs() {
    // One snapshot for all the lines, so they agree even if another thread calls set_basedirs()
    // meanwhile.
    auto dirs = basedirs();
    if (dirs->QUENZO_DATA_DIR)
        basedirs_log.debug("Running from a source dir: \"%s\"", dirs->QUENZO_DATA_DIR->FilePath::parent()->path());
    else
        basedirs_log.debug("Not running from a source dir");
    basedirs_log.debug("Set XDG_DATA_HOME to: \"%s\"", dirs->XDG_DATA_HOME->path());
    basedirs_log.debug("Set XDG_DATA_DIRS to: (%s)", quoted_paths(dirs->XDG_DATA_DIRS));
    basedirs_log.debug("Set XDG_CONFIG_HOME to: \"%s\"", dirs->XDG_CONFIG_HOME->path());
    basedirs_log.debug("Set XDG_CONFIG_DIRS to: (%s)", quoted_paths(dirs->XDG_CONFIG_DIRS));
    basedirs_log.debug("Set XDG_CACHE_HOME to: \"%s\"", dirs->XDG_CACHE_HOME->path());
}

std::vector<LocalFolderPtr> data_dirs(const std::vector<std::string>& names, bool include_non_existing) {
    // The roots below already end in the product folder, so names starting with it would search
    // "quenzo/quenzo/...".
    if (!names.empty() && names.front() == kProductFolder)
        throw std::invalid_argument("data_dirs() takes a path below the \"quenzo\" folder");
    auto dirs = basedirs();
    std::vector<LocalFolderPtr> roots;
    // The order decides which copy wins: data_dir() and data_file() take the first hit, so a
    // user's own file hides the one beside the program, and that one hides the system's.
    roots.push_back(subfolder(*dirs->XDG_DATA_HOME, {std::string(kProductFolder)}));
    if (dirs->QUENZO_DATA_DIR) roots.push_back(dirs->QUENZO_DATA_DIR);
    for (const auto& folder : dirs->XDG_DATA_DIRS) roots.push_back(subfolder(*folder, {std::string(kProductFolder)}));

    std::vector<LocalFolderPtr> out;
    for (const auto& root : roots) {
        auto folder = subfolder(*root, names);
        // The disk is asked on each call and nothing is cached, so a folder created later is found
        // by the next lookup.
        if (include_non_existing || folder->exists()) out.push_back(std::move(folder));
    }
    return out;
}

std::vector<LocalFolderPtr> data_dirs(std::string_view relpath, bool include_non_existing) {
    return data_dirs(relpath_names(relpath), include_non_existing);
}

LocalFolderPtr data_dir(std::string_view relpath) {
    auto folders = data_dirs(relpath);
    return folders.empty() ? nullptr : folders.front();
}

// Tests for the file in each root separately, so a root that has the parent folder but lacks the
// file does not end the search.
LocalFilePtr data_file(const std::vector<std::string>& names) {
    for (const auto& folder : data_dirs()) {
        auto file = std::make_shared<LocalFile>(folder->get_childpath(names));
        if (file->exists()) return file;
    }
    return nullptr;
}

LocalFilePtr data_file(std::string_view relpath) { return data_file(relpath_names(relpath)); }

std::string data_files_check_message() {
    if (data_file(kDataCheckFile)) return {};
    ValueList searched;
    // Folders that do not exist are listed too, so the message shows each place that was
    // considered. The vector type is spelled out because a bare {} would fit both overloads of
    // data_dirs().
    for (const auto& folder : data_dirs(std::vector<std::string>{}, true)) searched.emplace_back(folder->path());
    return "ERROR: Could not find data files in path:\n" + Value(std::move(searched)).repr() +
           "\n\nTry setting XDG_DATA_DIRS\n";
}

void check_data_files() {
    std::string message = data_files_check_message();
    // The message brings its own line ends; fputs() adds none.
    if (!message.empty()) std::fputs(message.c_str(), stderr);
}

}  // namespace quenzo
